// The 64 KB page table, the banks of plain memory (chip RAM, slow RAM, the
// Kickstart ROM), unmapped space, and the default address map.
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chipset/cia.h"
#include "chipset/custom.h"
#include "core/host_stubs.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "expansion/autoconf.h"
#include "expansion/kickstart.h"
#include "expansion/traps.h"
#include "host/log.h"

memory_bank* memory_bank_table[65536];

uint8_t* chip_ram;
uint32_t chip_ram_mask;
uint8_t* slow_ram;
uint32_t slow_ram_mask;
uint8_t* rom_image;
int rom_replacement_active;
uint32_t chip_ram_allocated;
uint32_t slow_ram_allocated;
size_t chip_ram_allocation_limit;

constexpr uint32_t PAGE_SHIFT = 16;
constexpr uint32_t PAGE_COUNT = 65536;
constexpr uint32_t PAGES_24BIT = 0x100;  // the low 16 MB
constexpr uint32_t MIN_CHIP_RAM = 0x80000;
constexpr uint32_t ROM_BASE = 0xF80000;

// ---------------------------------------------------------------------------
// Host blocks: every buffer the program counter may point into

struct host_block_entry {
    uint8_t* lo;
    uint8_t* hi;  // end of the block, where its guard begins
};

constexpr int HOST_BLOCK_SLOTS = 32;
static host_block_entry host_blocks[HOST_BLOCK_SLOTS];

// Zeroed size bytes plus the guard, registered; null when the host has no
// memory for it.
uint8_t* try_alloc_host_block(size_t size) {
    int slot = -1;
    for (int i = 0; i < HOST_BLOCK_SLOTS; i++)
        if (!host_blocks[i].lo) {
            slot = i;
            break;
        }
    if (slot < 0) failed_assertion(__FILE__, __LINE__, "slot < HOST_BLOCK_SLOTS");
    uint8_t* p = static_cast<uint8_t*>(std::calloc(1, size + HOST_BLOCK_GUARD));
    if (!p) return nullptr;
    std::memset(p + size, 0xF0, HOST_BLOCK_GUARD);
    host_blocks[slot] = {p, p + size};
    return p;
}

uint8_t* alloc_host_block(size_t size) {
    uint8_t* p = try_alloc_host_block(size);
    if (!p) {
        log_message("virtual memory exhausted\n");
        std::abort();
    }
    return p;
}

// Only blocks of alloc_host_block are released; anything else is left alone.
void free_host_block(uint8_t* p) {
    if (!p) return;
    for (host_block_entry& b : host_blocks)
        if (b.lo == p) {
            b = {nullptr, nullptr};
            std::free(p);
            // load_new_pc trusts the program counter's block range without a
            // search; empty it so that the freed block is looked up afresh.
            pc_block_lo = pc_block_hi = nullptr;
            return;
        }
}

int find_host_block(const uint8_t* p, uint8_t** lo, uint8_t** hi) {
    for (const host_block_entry& b : host_blocks)
        if (b.lo && p >= b.lo && p < b.hi) {
            *lo = b.lo;
            *hi = b.hi;
            return 1;
        }
    return 0;
}

int in_host_block_guard(const uint8_t* p) {
    for (const host_block_entry& b : host_blocks)
        if (b.lo && p >= b.hi && p < b.hi + HOST_BLOCK_GUARD) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The page table

plain_page_map plain_pages;

// The bytes of the 64 KB page at address in a buffer mirrored by mask, or
// null when the buffer is missing or the page does not lie wholly inside it.
static uint8_t* page_bytes(uint8_t* buffer, uint32_t mask, uint32_t allocated, uint32_t address) {
    const uint32_t offset = address & mask;
    if (!buffer || mask < 0xFFFF || (uint64_t)offset + 0x10000 > allocated) return nullptr;
    return buffer + offset;
}

// The host bytes of emulated address 0 through a page whose 64 KB are at
// bytes, 0 for none (also for bytes at an odd host address, whose base
// would clash with the mark).
static uintptr_t plain_base(uint8_t* bytes, uint32_t page) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    return at && !(at & PLAIN_RUNS_ON) ? at - ((uintptr_t)page << PAGE_SHIFT) : 0;
}

// PLAIN_RUNS_ON on page exactly when the next page lies in the same bank and
// its bytes follow this page's (the same base), and the address space does
// not wrap in between.
static void mark_runs_on(uintptr_t* column, uint32_t page) {
    const uint32_t next = (page + 1) & (PAGE_COUNT - 1);
    const uintptr_t base = column[page] & ~PLAIN_RUNS_ON;
    const bool runs_on = base != 0 && next != 0 && memory_bank_table[next] == memory_bank_table[page] &&
                         (column[next] & ~PLAIN_RUNS_ON) == base;
    column[page] = base + (runs_on ? PLAIN_RUNS_ON : 0);
}

void set_plain_page_bytes(uint32_t page, uint8_t* read_bytes, uint8_t* write_bytes) {
    page &= PAGE_COUNT - 1;
    const uint32_t before = (page - 1) & (PAGE_COUNT - 1);
    plain_pages.read[page] = plain_base(read_bytes, page);
    plain_pages.write[page] = plain_base(write_bytes, page);
    for (uintptr_t* column : {plain_pages.read, plain_pages.write}) {
        mark_runs_on(column, page);
        mark_runs_on(column, before);
    }
}

// The plain entries of bank on page: chip and slow RAM are read and written
// in place, the ROM only read; every other bank goes through its calls.
static void set_plain_page(memory_bank* bank, uint32_t page) {
    const uint32_t address = page << PAGE_SHIFT;
    uint8_t* bytes = nullptr;
    bool writable = true;
    if (bank == &chip_ram_bank) {
        bytes = page_bytes(chip_ram, chip_ram_mask, chip_ram_allocated, address);
    } else if (bank == &slow_ram_bank) {
        bytes = page_bytes(slow_ram, slow_ram_mask, slow_ram_allocated, address);
    } else if (bank == &rom_bank) {
        bytes = page_bytes(rom_image, rom_mask, ROM_SIZE, address);
        writable = false;
    }
    set_plain_page_bytes(page, bytes, writable ? bytes : nullptr);
}

void set_bank_pages(memory_bank* bank, uint32_t first_page, uint32_t page_count) {
    const bool mirror = first_page < PAGES_24BIT && current_options.use_24bit_addressing;
    for (uint32_t i = 0; i < page_count; i++) {
        const uint32_t page = (first_page + i) & (PAGE_COUNT - 1);
        memory_bank_table[page] = bank;
        set_plain_page(bank, page);
        if (!mirror) continue;
        for (uint32_t k = 1; k < 256; k++) {
            const uint32_t mirrored = (page + PAGES_24BIT * k) & (PAGE_COUNT - 1);
            memory_bank_table[mirrored] = bank;
            set_plain_page(bank, mirrored);
        }
    }
}

// The host bytes of a checked access: plain page and the access inside it.
static uint8_t* checked_bytes(const uintptr_t* column, uint32_t a, uint32_t size) {
    const uintptr_t base = column[a >> PAGE_SHIFT] & ~PLAIN_RUNS_ON;
    if (!base || (a & 0xFFFF) > 0x10000 - size) return nullptr;
    return reinterpret_cast<uint8_t*>(base + a);
}

uint32_t checked_lget(uint32_t a) {
    const uint8_t* h = checked_bytes(plain_pages.read, a, 4);
    return h ? read_be32(h) : get_long(a);
}
uint32_t checked_wget(uint32_t a) {
    const uint8_t* h = checked_bytes(plain_pages.read, a, 2);
    return h ? read_be16(h) : get_word(a);
}
uint32_t checked_bget(uint32_t a) {
    const uint8_t* h = checked_bytes(plain_pages.read, a, 1);
    return h ? h[0] : get_byte(a);
}
void checked_lput(uint32_t a, uint32_t v) {
    if (uint8_t* h = checked_bytes(plain_pages.write, a, 4))
        write_be32(h, v);
    else
        put_long(a, v);
}
void checked_wput(uint32_t a, uint32_t v) {
    if (uint8_t* h = checked_bytes(plain_pages.write, a, 2))
        write_be16(h, v);
    else
        put_word(a, v);
}
void checked_bput(uint32_t a, uint32_t v) {
    if (uint8_t* h = checked_bytes(plain_pages.write, a, 1))
        h[0] = (uint8_t)v;
    else
        put_byte(a, v);
}

// Whether [offset, offset + size) lies in a buffer of the given size, one
// byte short of its end. Summed in 64 bits, so a huge size cannot wrap
// around into the buffer.
static int range_in_buffer(uint32_t offset, uint32_t size, uint32_t buffer_size) {
    return (uint64_t)offset + size < buffer_size;
}

// Big-endian words and longs of a buffer mirrored by mask (its size - 1):
// an access whose first byte lies in the last bytes of the buffer takes its
// later bytes from the start, as the mask gives, and never touches the
// guard behind the buffer.
template <int BYTES>
static inline uint32_t masked_read(const uint8_t* buffer, uint32_t mask, uint32_t a) {
    const uint32_t offset = a & mask;
    if (offset <= mask - (BYTES - 1)) [[likely]]
        return BYTES == 4 ? read_be32(buffer + offset) : read_be16(buffer + offset);
    uint32_t v = 0;
    for (uint32_t i = 0; i < BYTES; i++) v = v << 8 | buffer[(a + i) & mask];
    return v;
}
template <int BYTES>
static inline void masked_write(uint8_t* buffer, uint32_t mask, uint32_t a, uint32_t v) {
    const uint32_t offset = a & mask;
    if (offset <= mask - (BYTES - 1)) [[likely]] {
        if constexpr (BYTES == 4)
            write_be32(buffer + offset, v);
        else
            write_be16(buffer + offset, v);
        return;
    }
    for (uint32_t i = 0; i < BYTES; i++) buffer[(a + i) & mask] = (uint8_t)(v >> (8 * (BYTES - 1 - i)));
}

// ---------------------------------------------------------------------------
// Unmapped space

static void report_illegal(const char* what, uint32_t a) {
    if (current_options.log_illegal_accesses) log_format("Illegal %s at %08lx\n", what, (unsigned long)a);
}

static uint32_t unmapped_lget(uint32_t a) {
    report_illegal("lget", a);
    return 0;
}
static uint32_t unmapped_wget(uint32_t a) {
    report_illegal("wget", a);
    return 0;
}
static uint32_t unmapped_bget(uint32_t a) {
    report_illegal("bget", a);
    return 0;
}
static void unmapped_lput(uint32_t a, uint32_t) { report_illegal("lput", a); }
static void unmapped_wput(uint32_t a, uint32_t) { report_illegal("wput", a); }
static void unmapped_bput(uint32_t a, uint32_t) { report_illegal("bput", a); }
static int unmapped_check(uint32_t a, uint32_t) {
    report_illegal("check", a);
    return 0;
}

memory_bank unmapped_bank = {unmapped_lget, unmapped_wget, unmapped_bget,        unmapped_lput,
                             unmapped_wput, unmapped_bput, default_host_pointer, unmapped_check};

uint8_t* default_host_pointer(uint32_t) {
    log_message("Your Amiga program just did something terribly stupid\n");
    request_reset();
    const uint32_t target = memory_bank_table[ROM_BASE >> PAGE_SHIFT]->lget(ROM_BASE);
    return rom_bank.host_pointer(target);
}

int check_never(uint32_t, uint32_t) { return 0; }

// ---------------------------------------------------------------------------
// Chip RAM (also called by name from the DMA code)

uint32_t chip_ram_lget(uint32_t a) { return masked_read<4>(chip_ram, chip_ram_mask, a); }
uint32_t chip_ram_wget(uint32_t a) { return masked_read<2>(chip_ram, chip_ram_mask, a); }
uint32_t chip_ram_bget(uint32_t a) { return chip_ram[a & chip_ram_mask]; }
void chip_ram_lput(uint32_t a, uint32_t v) { masked_write<4>(chip_ram, chip_ram_mask, a, v); }
void chip_ram_wput(uint32_t a, uint32_t v) { masked_write<2>(chip_ram, chip_ram_mask, a, v); }
void chip_ram_bput(uint32_t a, uint32_t v) { chip_ram[a & chip_ram_mask] = (uint8_t)v; }
uint8_t* chip_ram_host_pointer(uint32_t a) { return chip_ram + (a & chip_ram_mask); }
int chip_ram_check(uint32_t a, uint32_t size) {
    return range_in_buffer(a & chip_ram_mask, size, chip_ram_allocated);
}

memory_bank chip_ram_bank = {chip_ram_lget, chip_ram_wget, chip_ram_bget,         chip_ram_lput,
                             chip_ram_wput, chip_ram_bput, chip_ram_host_pointer, chip_ram_check};

// ---------------------------------------------------------------------------
// Slow RAM at 0xC00000

static uint32_t slow_ram_lget(uint32_t a) { return masked_read<4>(slow_ram, slow_ram_mask, a); }
static uint32_t slow_ram_wget(uint32_t a) { return masked_read<2>(slow_ram, slow_ram_mask, a); }
static uint32_t slow_ram_bget(uint32_t a) { return slow_ram[a & slow_ram_mask]; }
static void slow_ram_lput(uint32_t a, uint32_t v) { masked_write<4>(slow_ram, slow_ram_mask, a, v); }
static void slow_ram_wput(uint32_t a, uint32_t v) { masked_write<2>(slow_ram, slow_ram_mask, a, v); }
static void slow_ram_bput(uint32_t a, uint32_t v) { slow_ram[a & slow_ram_mask] = (uint8_t)v; }
static uint8_t* slow_ram_host_pointer(uint32_t a) { return slow_ram + (a & slow_ram_mask); }
static int slow_ram_check(uint32_t a, uint32_t size) {
    return range_in_buffer(a & slow_ram_mask, size, slow_ram_allocated);
}

memory_bank slow_ram_bank = {slow_ram_lget, slow_ram_wget, slow_ram_bget,         slow_ram_lput,
                             slow_ram_wput, slow_ram_bput, slow_ram_host_pointer, slow_ram_check};

// ---------------------------------------------------------------------------
// Kickstart ROM: reads mirror the 512 KB image, writes are ignored

static uint32_t rom_lget(uint32_t a) { return masked_read<4>(rom_image, rom_mask, a); }
static uint32_t rom_wget(uint32_t a) { return masked_read<2>(rom_image, rom_mask, a); }
static uint32_t rom_bget(uint32_t a) { return rom_image[a & rom_mask]; }
static void rom_lput(uint32_t a, uint32_t) { report_illegal("kickmem lput", a); }
static void rom_wput(uint32_t a, uint32_t) { report_illegal("kickmem wput", a); }
static void rom_bput(uint32_t a, uint32_t) { report_illegal("kickmem bput", a); }
static uint8_t* rom_host_pointer(uint32_t a) { return rom_image + (a & rom_mask); }
static int rom_check(uint32_t a, uint32_t size) { return range_in_buffer(a & rom_mask, size, ROM_SIZE); }

memory_bank rom_bank = {rom_lget, rom_wget, rom_bget,         rom_lput,
                        rom_wput, rom_bput, rom_host_pointer, rom_check};

// ---------------------------------------------------------------------------
// The default map

// Chip RAM of chip_ram_size bytes, halved while the host refuses it.
static void allocate_chip_ram() {
    bool reduced = false;
    for (;;) {
        const bool refused = chip_ram_allocation_limit != 0 && chip_ram_size > chip_ram_allocation_limit;
        chip_ram = refused ? nullptr : try_alloc_host_block(chip_ram_size);
        if (chip_ram) break;
        if (chip_ram_size <= MIN_CHIP_RAM) {
            log_message("virtual memory exhausted (chipmemory)!\n");
            std::abort();
        }
        chip_ram_size >>= 1;
        chip_ram_mask = chip_ram_size - 1;
        reduced = true;
    }
    if (reduced) std::fprintf(stderr, "Reducing chipmem size to %dkb\n", (int)(chip_ram_size / 1024));
    chip_ram_allocated = chip_ram_size;
}

void build_memory_map() {
    // A second build (tests, or a future rebuild at reset) starts afresh.
    free_host_block(rom_image);
    free_host_block(chip_ram);
    free_host_block(slow_ram);
    rom_image = chip_ram = slow_ram = nullptr;
    chip_ram_allocated = slow_ram_allocated = 0;

    chip_ram_mask = chip_ram_size - 1;
    slow_ram_mask = slow_ram_size - 1;
    rom_image = alloc_host_block(ROM_SIZE);
    allocate_chip_ram();

    for (memory_bank*& page : memory_bank_table) page = &unmapped_bank;
    plain_pages = {};
    set_bank_pages(&chip_ram_bank, 0x00, 0x100);
    set_bank_pages(&custom_chip_bank, 0xC0, 0x20);
    set_bank_pages(&cia_register_bank, 0xA0, 0x20);
    set_bank_pages(&battery_clock_bank, 0xDC, 1);
    uint32_t chip_pages = chip_ram_size >> PAGE_SHIFT;
    if (chip_pages < 0x20) chip_pages = 0x20;
    if (chip_pages < 0xA0) set_bank_pages(&unmapped_bank, chip_pages, 0xA0 - chip_pages);
    if (slow_ram_size != 0) {
        slow_ram = alloc_host_block(slow_ram_size);
        slow_ram_allocated = slow_ram_size;
        set_bank_pages(&slow_ram_bank, 0xC0, slow_ram_size >> PAGE_SHIFT);
    }
    set_bank_pages(&emulator_rom_bank, 0xF0, 1);
    rom_replacement_active = 0;
    if (!load_rom_image()) {
        build_replacement_rom(rom_image);
        rom_replacement_active = 1;
    }
    set_bank_pages(&rom_bank, ROM_BASE >> PAGE_SHIFT, 8);
    set_bank_pages(&expamem_space_bank, 0xE8, 1);
}
