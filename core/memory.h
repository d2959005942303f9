// Memory banks, the 64 KB page table and the RAM and ROM areas.
#pragma once

#include <cstddef>
#include <cstdint>

struct memory_bank {
    uint32_t (*lget)(uint32_t address);
    uint32_t (*wget)(uint32_t address);
    uint32_t (*bget)(uint32_t address);
    void (*lput)(uint32_t address, uint32_t value);
    void (*wput)(uint32_t address, uint32_t value);
    void (*bput)(uint32_t address, uint32_t value);
    uint8_t* (*host_pointer)(uint32_t address);
    int (*check)(uint32_t address, uint32_t size);
    // Set on banks whose reads change what they read (chip registers, the
    // clock, the AutoConfig space): listings that only look leave them alone.
    int reads_have_effects = 0;
};

extern memory_bank* memory_bank_table[65536];

// Plain memory pages for the processor's inline access path: the bank that
// was installed on the page together with the host bytes of the whole 64 KB
// page: read_bank for reads, write_bank (null for the ROM) for writes. An
// entry counts only while memory_bank_table still holds that bank for the
// page; every page that is not plain memory has both null.
struct plain_page {
    const memory_bank* read_bank;
    const memory_bank* write_bank;
    uint8_t* bytes;
};
extern plain_page plain_page_table[65536];

extern memory_bank unmapped_bank, chip_ram_bank, slow_ram_bank, rom_bank;

extern uint8_t* chip_ram;
extern uint32_t chip_ram_mask;
extern uint8_t* slow_ram;
extern uint32_t slow_ram_mask;
extern uint8_t* rom_image;
constexpr uint32_t rom_mask = 0x7FFFF;
constexpr uint32_t ROM_SIZE = 0x80000;
extern int rom_replacement_active;

// Sizes of the buffers as allocated; the checks use these, never the options.
extern uint32_t chip_ram_allocated;
extern uint32_t slow_ram_allocated;
// Largest chip RAM block build_memory_map accepts from the host, 0 for no
// limit; a test lowers it to see the halving of a refused allocation.
extern size_t chip_ram_allocation_limit;

// Every host memory block that pc_host may point into is followed by this
// many guard bytes, filled with 0xF0 (opcode 0xF0F0 at any alignment, which no
// configuration has a handler for), so fetches and accesses that run over the
// end of a block stay inside host memory.
constexpr size_t HOST_BLOCK_GUARD = 64;

// Big-endian assembly of host bytes.
inline uint32_t read_be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
inline uint32_t read_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline void write_be16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
inline void write_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// 1 when a read at a may change the machine's state or print a message.
inline int read_has_effects(uint32_t a) { return memory_bank_table[a >> 16]->reads_have_effects; }

// Processor data accesses: one table load and one indirect call.
inline uint32_t get_long(uint32_t a) { return memory_bank_table[a >> 16]->lget(a); }
inline uint32_t get_word(uint32_t a) { return memory_bank_table[a >> 16]->wget(a); }
inline uint32_t get_byte(uint32_t a) { return memory_bank_table[a >> 16]->bget(a); }
inline void put_long(uint32_t a, uint32_t v) { memory_bank_table[a >> 16]->lput(a, v); }
inline void put_word(uint32_t a, uint32_t v) { memory_bank_table[a >> 16]->wput(a, v); }
inline void put_byte(uint32_t a, uint32_t v) { memory_bank_table[a >> 16]->bput(a, v); }

// memory.cpp
// Installs bank on the pages (repeated over the whole space with 24-bit
// addressing) and their plain_page_table entries.
void set_bank_pages(memory_bank* bank, uint32_t first_page, uint32_t page_count);
void build_memory_map();
uint8_t* default_host_pointer(uint32_t address);
int check_never(uint32_t address, uint32_t size);
// Allocates size zeroed bytes plus the guard and registers the block, so that
// load_new_pc can find which block a host pointer belongs to.
uint8_t* alloc_host_block(size_t size);
// The same, but null when the host has no memory for it.
uint8_t* try_alloc_host_block(size_t size);
// Releases a block of alloc_host_block; anything else is left alone.
void free_host_block(uint8_t* p);
// The registered block holding p: its start and end (guard excluded); returns
// 0 when p lies in no block.
int find_host_block(const uint8_t* p, uint8_t** lo, uint8_t** hi);
// 1 when p lies in the guard area behind a registered block.
int in_host_block_guard(const uint8_t* p);

uint32_t chip_ram_lget(uint32_t a);
uint32_t chip_ram_wget(uint32_t a);
uint32_t chip_ram_bget(uint32_t a);
void chip_ram_lput(uint32_t a, uint32_t v);
void chip_ram_wput(uint32_t a, uint32_t v);
void chip_ram_bput(uint32_t a, uint32_t v);
uint8_t* chip_ram_host_pointer(uint32_t a);
int chip_ram_check(uint32_t a, uint32_t size);

// rom.cpp
int load_rom_image();
uint32_t rom_checksum(const uint8_t* image);
