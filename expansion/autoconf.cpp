// The AutoConfig space at 0xE80000 and the chain of boards that answer in it:
// Zorro II fast memory, Zorro III fast memory, the graphics card and the
// file-system board, each presented in turn until the system maps it or
// tells it to shut up.
#include "expansion/autoconf.h"

#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/startup.h"
#include "expansion/traps.h"
#include "host/log.h"

// At reset the boards that have memory, and the file-system board if wanted, are entered in two
// parallel tables, and the first one's config function fills expamem with its description. The
// system reads that through expamem_space_bank and writes back a base address, which runs the
// board's map function and then the next board's config function. The shared state is
// current_board, the base address registers and expamem itself, whose first byte also decides how
// writes are understood. expansion_alloc_memory has to run before board_chain_reset, because the
// host pointers it sets decide which boards join the chain.
constexpr uint16_t MANUFACTURER = 0x07DB;
constexpr uint32_t FILESYS_BOOT_ENTRY = 0xF00020;
constexpr uint32_t DIAG_AREA = 0x1000;
constexpr uint32_t FILESYS_ROM_COPY = 0x3000;
constexpr uint32_t OPCODE_JMP_LONG = 0x4EF9;

uint8_t expamem[65536];
void (*board_init_table[BOARD_SLOTS])();
void (*board_map_table[BOARD_SLOTS])();
int current_board;
uint16_t board_base_high;
uint8_t board_base_low;

uint8_t* fast_board_host;
uint32_t fast_board_mask, fast_board_start, fast_board_size;
uint8_t* z3_board_host;
uint32_t z3_board_mask, z3_board_start, z3_board_size;
uint8_t* card_memory_host;
uint32_t card_memory_mask, card_memory_start, card_memory_size;
memory_bank* card_memory_bank;
uint8_t filesys_board_rom[65536];
uint32_t filesys_board_start;
uint32_t filesys_diag_stub;
size_t expansion_allocation_limit;

// The high part supplies address bits 16 and up, and the low register's upper nibble fills bits 16
// to 19. A Zorro II base with high 0xE0 and low 0x90 gives 0xE90000.
static uint32_t board_base() { return ((uint32_t)board_base_high | (board_base_low >> 4)) << 16; }
// Reads the type back from the board being presented, which works because byte 0 is stored
// uninverted. 0xC0 means Zorro II and 0x80 Zorro III; the 0xFF of an empty space also counts as
// Zorro II.
static int expamem_board_type() { return expamem[0] & 0xC0; }
static const char* zorro_name() { return expamem_board_type() == 0xC0 ? "II" : "III"; }

// ---------------------------------------------------------------------------
// Configuration bytes

void expamem_write_nibbles(uint32_t offset, uint32_t value) {
    // Each nibble sits in the upper half of its own byte, two addresses apart, and is stored
    // inverted except at the type and control offsets. Value 0x07 at offset 0x10 becomes 0xFF
    // there and 0x8F at 0x12, while 0xE5 at offset 0 becomes 0xE0 and 0x50.
    const uint8_t high = (uint8_t)(value & 0xF0), low = (uint8_t)((value & 0x0F) << 4);
    const bool plain = offset == 0x00 || offset == 0x02 || offset == 0x40 || offset == 0x42;
    expamem[offset & 0xFFFF] = plain ? high : (uint8_t)~high;
    expamem[(offset + 2) & 0xFFFF] = plain ? low : (uint8_t)~low;
}

// Also serves as the init function of unused slots, so an empty slot looks like a space where no
// board answers.
void expamem_fill_empty() { std::memset(expamem, 0xFF, sizeof expamem); }

// The bytes every emulated board shares: manufacturer, serial number 1, the
// ROM vector and the control byte.
static void write_common_bytes(uint32_t type, uint32_t product, uint32_t flags, uint32_t rom_vector) {
    expamem_write_nibbles(0x00, type);
    expamem_write_nibbles(0x04, product);
    expamem_write_nibbles(0x08, flags);
    expamem_write_nibbles(0x10, MANUFACTURER >> 8);
    expamem_write_nibbles(0x14, MANUFACTURER & 0xFF);
    expamem_write_nibbles(0x18, 0);
    expamem_write_nibbles(0x1C, 0);
    expamem_write_nibbles(0x20, 0);
    expamem_write_nibbles(0x24, 1);
    expamem_write_nibbles(0x28, rom_vector >> 8);
    expamem_write_nibbles(0x2C, rom_vector & 0xFF);
    expamem_write_nibbles(0x40, 0);
}

static void fast_board_config() {
    expamem_fill_empty();
    uint32_t type;
    // The low three bits of the type are the size code: 5, 6 and 7 for 1, 2 and 4 MB, and 0 for 8
    // MB.
    switch (fast_board_size >> 20) {
        case 1:
            type = 0xE5;
            break;
        case 2:
            type = 0xE6;
            break;
        case 4:
            type = 0xE7;
            break;
        case 8:
            type = 0xE0;
            break;
        default:
            type = 0xFF;
            break;
    }
    write_common_bytes(type, 1, 0x80, 0);
    // The nibble writer has left 0xF0 in both bytes; setting them to 0xFF makes the space look
    // empty.
    if (type == 0xFF) expamem[0] = expamem[2] = 0xFF;  // nothing for other sizes
}

// The codes are used twice: 5 is 1 MB or 512 MB, 0 is 8 MB or 16 MB. The flags byte chosen in
// z3_board_config tells the two ranges apart, so both must change together.
static uint32_t z3_size_code() {
    switch (z3_board_size >> 20) {
        case 1:
            return 5;
        case 2:
            return 6;
        case 4:
            return 7;
        case 8:
            return 0;
        case 16:
            return 0;
        case 32:
            return 1;
        case 64:
            return 2;
        case 128:
            return 3;
        case 256:
            return 4;
        case 512:
            return 5;
        default:
            return 6;
    }
}

static void z3_board_config() {
    expamem_fill_empty();
    // Above 8 MB the flags have bit 0x20 set, which selects the extended meaning of the size code.
    // A 16 MB board thus gets type 0xA0 with flags 0x70, an 8 MB board the same type with 0x51.
    write_common_bytes(0xA0 | z3_size_code(), 3, z3_board_size > 0x800000 ? 0x70 : 0x51, 0);
}

static void card_board_config() {
    expamem_fill_empty();
    uint32_t flags;
    // The type byte is the same for each size here; the card's size shows only in the low nibble
    // of the flags.
    switch (card_memory_size >> 20) {
        case 1:
            flags = 0x56;
            break;
        case 2:
            flags = 0x57;
            break;
        case 4:
            flags = 0x58;
            break;
        case 8:
            flags = 0x5A;
            break;
        default:
            flags = 0;
            break;
    }
    write_common_bytes(0x80, 0x60, flags, 0);
    if (!flags) expamem[0x08] = expamem[0x0A] = 0xFF;
}

static void filesys_board_config() {
    expamem_fill_empty();
    write_common_bytes(0xD1, 2, 0x40, DIAG_AREA);
    static const uint8_t header[] = {0x90, 0x00, 0x01, 0x0C, 0x01, 0x00, 0x01, 0x06};
    std::memcpy(expamem + DIAG_AREA, header, sizeof header);
    // Each jump takes six bytes, an opcode word and a long target, so the second starts 0x106
    // bytes into the area. filesys_diag_stub must be set before this runs, as its value is copied
    // into the first jump.
    uint8_t* jump = expamem + DIAG_AREA + 0x100;
    write_be16(jump, OPCODE_JMP_LONG);
    write_be32(jump + 2, filesys_diag_stub);
    write_be16(jump + 6, OPCODE_JMP_LONG);
    write_be32(jump + 8, FILESYS_BOOT_ENTRY);
    // The board answers from its own copy once mapped, because the next board's description
    // overwrites expamem. The copy must come after the jumps are written, and it reaches past the
    // diagnostic area at 0x1000.
    std::memcpy(filesys_board_rom, expamem, FILESYS_ROM_COPY);
}

// ---------------------------------------------------------------------------
// Map functions

static void fast_board_map() {
    fast_board_start = board_base();
    // Banks are set in 64 KB pages: 8 MB at 0x200000 is 128 pages from page 0x20.
    set_bank_pages(&fast_board_bank, fast_board_start >> 16, fast_board_size >> 16);
    log_format("Fastcard: mapped @$%lx: %dMB fast memory\n", (unsigned long)fast_board_start,
               (int)(fast_board_size >> 20));
}

static void z3_board_map() {
    z3_board_start = board_base();
    set_bank_pages(&z3_board_bank, z3_board_start >> 16, z3_board_size >> 16);
    log_format("Fastmem (32bit): mapped @$%lx: %d MB Zorro III fast memory \n", (unsigned long)z3_board_start,
               (int)(z3_board_size >> 20));
}

static void card_board_map() {
    card_memory_start = board_base();
    // Without a bank the card still records its address and the chain moves on, but no pages are
    // mapped.
    if (card_memory_bank) set_bank_pages(card_memory_bank, card_memory_start >> 16, card_memory_size >> 16);
    log_format("TYXGFX-card: mapped @$%lx \n", (unsigned long)card_memory_start);
}

static void filesys_board_map() {
    filesys_board_start = board_base();
    set_bank_pages(&filesys_board_bank, filesys_board_start >> 16, 1);
    log_message("Filesystem: mapped memory.\n");
    // The base is known only now, so the long at BOARD_BASE_LONG is filled in at this point. The
    // emit position is saved and put back so that later ROM output continues where it was.
    const uint32_t saved = rom_position();
    rom_set_position(BOARD_BASE_LONG);
    rom_emit_long(filesys_board_start + 0x2000);
    rom_set_position(saved);
}

static void expamem_map_clear() { std::fputs("expamem_map_clear() got called. Shouldn't happen.\n", stderr); }

// Moves to the next slot and lets it overwrite expamem. Past the last slot the space stays empty.
static void advance_board() {
    current_board++;
    if (current_board < BOARD_SLOTS) {
        board_init_table[current_board]();
    } else {
        expamem_fill_empty();
    }
}

static void map_and_advance() {
    // An empty space has type bits 0xC0, so a base write after the last board still gets here;
    // without this test the tables would be read past their end.
    if (current_board >= BOARD_SLOTS) return;
    board_map_table[current_board]();
    // The name comes from expamem, so it has to be logged before advance_board replaces the
    // description.
    log_format("   Card %d (Zorro%s) done.\n", current_board + 1, zorro_name());
    advance_board();
}

// ---------------------------------------------------------------------------
// The configuration space

static uint32_t expamem_space_bget(uint32_t a) { return expamem[a & 0xFFFF]; }
// Only byte reads see the configuration data; word and long reads are logged and return all ones.
static uint32_t expamem_space_wget(uint32_t a) {
    log_format("warning: READ.W from address $%lx \n", (unsigned long)a);
    return 0xFFFF;
}
static uint32_t expamem_space_lget(uint32_t a) {
    log_format("warning: READ.L from address $%lx \n", (unsigned long)a);
    return 0xFFFFFFFF;
}
static void expamem_space_lput(uint32_t a, uint32_t v) {
    std::fprintf(stderr, "warning: WRITE.L to address $%lx : value $%lx\n", (unsigned long)a,
                 (unsigned long)v);
}
static void expamem_space_wput(uint32_t a, uint32_t v) {
    // Only a Zorro III board takes its base as a word, and the write to 0x44 completes its
    // configuration. Any low part must have been written to 0x48 before.
    if (expamem_board_type() != 0x80) {
        std::fprintf(stderr, "warning: WRITE.W to address $%lx : value $%x\n", (unsigned long)a, (unsigned)v);
        return;
    }
    if ((a & 0xFF) == 0x44) {
        board_base_high = (uint16_t)v;
        map_and_advance();
    }
}
static void expamem_space_bput(uint32_t a, uint32_t v) {
    const uint32_t o = a & 0xFF;
    const bool zorro2 = expamem_board_type() == 0xC0;
    const bool zorro3 = expamem_board_type() == 0x80;
    switch (o) {
        case 0x30:
        case 0x32:
            board_base_high = 0;
            board_base_low = 0;
            expamem_write_nibbles(0x48, 0);
            break;
        case 0x48:
            // Offset 0x48 means different things for the two bus types. For Zorro II it is the
            // final write and maps the board at once, so the low nibble at 0x4A must have come
            // first. For Zorro III it only stores the low part, and the word write to 0x44 does
            // the mapping.
            if (zorro2) {
                board_base_high = (uint16_t)(v & 0xFF);
                map_and_advance();
            } else if (zorro3) {
                board_base_low = (uint8_t)v;
            }
            break;
        case 0x4A:
            if (zorro2) board_base_low = (uint8_t)v;
            break;
        case 0x4C:
            // The system declines the board: its map function is not run, and the next one is
            // presented.
            if (current_board >= BOARD_SLOTS) break;
            log_format("   Card %d (Zorro %s) had no success.\n", current_board + 1, zorro_name());
            advance_board();
            break;
        default:
            break;
    }
}

memory_bank expamem_space_bank = {expamem_space_lget,   expamem_space_wget, expamem_space_bget,
                                  expamem_space_lput,   expamem_space_wput, expamem_space_bput,
                                  default_host_pointer, check_never,        1};

// ---------------------------------------------------------------------------
// Board memories. A 16- or 32-bit access that runs past the end of a board
// wraps within the board, byte by byte, so it never leaves the buffer.

template <uint8_t** host, uint32_t* mask, uint32_t* start, uint32_t* size>
struct board_memory {
    // The mask is the size less one, so the size must be a power of two. The start is subtracted
    // because a board need not be aligned to its size: with 8 MB at 0x200000, address 0x9FFFFF
    // gives offset 0x7FFFFF, and the byte after it wraps to 0.
    static uint32_t offset(uint32_t a) { return (a - (*start & *mask)) & *mask; }
    static uint32_t byte(uint32_t a) { return (*host)[offset(a)]; }
    static void store(uint32_t a, uint32_t v) { (*host)[offset(a)] = (uint8_t)v; }
    static uint32_t lget(uint32_t a) {
        // Bytes are put together in big-endian order, whatever the host's own order, and each has
        // its offset masked separately.
        return byte(a) << 24 | byte(a + 1) << 16 | byte(a + 2) << 8 | byte(a + 3);
    }
    static uint32_t wget(uint32_t a) { return byte(a) << 8 | byte(a + 1); }
    static uint32_t bget(uint32_t a) { return byte(a); }
    static void lput(uint32_t a, uint32_t v) {
        store(a, v >> 24);
        store(a + 1, v >> 16);
        store(a + 2, v >> 8);
        store(a + 3, v);
    }
    static void wput(uint32_t a, uint32_t v) {
        store(a, v >> 8);
        store(a + 1, v);
    }
    static void bput(uint32_t a, uint32_t v) { store(a, v); }
    // Gives the address of one byte only; a caller that runs on from this pointer does not get the
    // wrap of the accessors.
    static uint8_t* host_pointer(uint32_t a) { return *host + offset(a); }
    static int check(uint32_t a, uint32_t n) { return (uint64_t)offset(a) + n < *size; }
    static memory_bank bank() { return {lget, wget, bget, lput, wput, bput, host_pointer, check}; }
};

using fast_board = board_memory<&fast_board_host, &fast_board_mask, &fast_board_start, &fast_board_size>;
using z3_board = board_memory<&z3_board_host, &z3_board_mask, &z3_board_start, &z3_board_size>;
memory_bank fast_board_bank = fast_board::bank();
memory_bank z3_board_bank = z3_board::bank();

// The file-system board's ROM: read-only, and a byte write means a
// Kickstart that does not know the board.
static uint32_t filesys_offset(uint32_t a) { return (a - (filesys_board_start & 0xFFFF)) & 0xFFFF; }
// Reads come from the copy made by filesys_board_config, so they stay valid while later boards use
// expamem.
static uint32_t filesys_bget(uint32_t a) { return filesys_board_rom[filesys_offset(a)]; }
static uint32_t filesys_wget(uint32_t a) { return filesys_bget(a) << 8 | filesys_bget(a + 1); }
static uint32_t filesys_lget(uint32_t a) { return filesys_wget(a) << 16 | filesys_wget(a + 2); }
static void filesys_lput(uint32_t, uint32_t) { log_message("filesys_lput called\n"); }
static void filesys_wput(uint32_t, uint32_t) { log_message("filesys_wput called\n"); }
static void filesys_bput(uint32_t, uint32_t) {
    std::fputs("filesys_bput called. This usually means that you are using\n", stderr);
    std::fputs("Kickstart 1.2. Please give TYX the \"-a\" option next time\n", stderr);
    std::fputs("you start it. If you are _not_ using Kickstart 1.2, then\n", stderr);
    std::fputs("there's a bug somewhere.\n", stderr);
    std::fputs("Exiting...\n", stderr);
    // A byte write does not change the ROM; it prints the advice and asks the emulator to quit,
    // whereas word and long writes are only logged.
    request_quit();
}

memory_bank filesys_board_bank = {filesys_lget, filesys_wget, filesys_bget,         filesys_lput,
                                  filesys_wput, filesys_bput, default_host_pointer, check_never};

// ---------------------------------------------------------------------------
// Start-up and reset

static uint8_t* try_board_memory(uint32_t size) {
    // A limit of 0 means no limit; otherwise a larger request fails as if the host had no memory.
    if (expansion_allocation_limit != 0 && size > expansion_allocation_limit) return nullptr;
    return try_alloc_host_block(size);
}

// The memories are allocated once; a second start-up (tests) gives the old
// blocks back first.
void expansion_alloc_memory() {
    // The old blocks go back before the pointers are cleared. Pointers and sizes then start from
    // zero, so a board whose allocation fails below stays out of the chain.
    free_host_block(fast_board_host);
    free_host_block(z3_board_host);
    free_host_block(card_memory_host);
    fast_board_host = z3_board_host = card_memory_host = nullptr;
    fast_board_size = z3_board_size = card_memory_size = 0;

    if (fast_ram_size != 0) {
        do {
            fast_board_mask = fast_ram_size - 1;
            fast_board_host = try_board_memory(fast_ram_size);
            // Fast memory is halved until a block is found or the size drops below 1 MB: from 8 MB
            // it tries 8, 4, 2 and 1. fast_ram_size itself changes, and the mask is recomputed for
            // each try. The other two boards get a single try.
            if (!fast_board_host) fast_ram_size >>= 1;
        } while (!fast_board_host && fast_ram_size >= 0x100000);
        if (fast_board_host) fast_board_size = fast_ram_size;
        if (!fast_board_host) log_message("Out of memory for fastmem card.\n");
    }
    if (zorro3_ram_size != 0) {
        z3_board_mask = zorro3_ram_size - 1;
        z3_board_host = try_board_memory(zorro3_ram_size);
        if (z3_board_host) z3_board_size = zorro3_ram_size;
        if (!z3_board_host) log_message("Out of memory for Fastmem.(32bit)\n");
    }
    if (gfx_card_ram_size != 0) {
        card_memory_mask = gfx_card_ram_size - 1;
        card_memory_host = try_board_memory(gfx_card_ram_size);
        if (card_memory_host) card_memory_size = gfx_card_ram_size;
        if (!card_memory_host) log_message("Out of memory for TYXGFX-card.\n");
    }
}

// Rebuilds both tables from the start. Boards take slots without gaps in a fixed order, and the
// same index must hold a board's config and map functions. Up to four boards can be entered, so
// BOARD_SLOTS must be at least 4.
void board_chain_reset() {
    current_board = 0;
    board_base_high = 0;
    board_base_low = 0;
    int k = 0;
    if (fast_board_host) {
        board_init_table[k] = fast_board_config;
        board_map_table[k++] = fast_board_map;
    }
    if (z3_board_host) {
        board_init_table[k] = z3_board_config;
        board_map_table[k++] = z3_board_map;
    }
    if (card_memory_host) {
        board_init_table[k] = card_board_config;
        board_map_table[k++] = card_board_map;
    }
    if (current_options.add_expansion_devices && !rom_replacement_active) {
        board_init_table[k] = filesys_board_config;
        board_map_table[k++] = filesys_board_map;
    }
    for (; k < BOARD_SLOTS; k++) {
        board_init_table[k] = expamem_fill_empty;
        board_map_table[k] = expamem_map_clear;
    }
    // Presents the first board; each later one appears when the system maps or declines the one
    // before it.
    board_init_table[0]();
}
