// The emulator ROM area at 0xF00000: 64 KB that Amiga code can read and run
// but not write, holding the stubs through which it calls host functions.
#include "expansion/traps.h"

#include <cstdio>
#include <cstring>

#include "core/newcpu.h"
#include "core/options.h"
#include "expansion/filesys.h"
#include "host/log.h"

// Builds a 64 KB ROM image in host memory and dispatches the trap opcodes placed in it to host
// functions. The emit functions write code upward from a shared offset while strings are stacked
// downward from a fixed top, and defining a trap yields the number that its opcode carries. When
// that number comes back to run_emulator_trap, it indexes the parallel trap arrays to find the
// handler and the flags that decide what happens to D0 and the program counter. emulator_rom_init
// resets both positions and the trap count, so anything emitted earlier is lost and must be
// emitted again.
constexpr uint32_t EMULATOR_ROM_MASK = EMULATOR_ROM_SIZE - 1;
// Stopping here keeps strings clear of the fixed stubs from offset 0xFF00 upward.
constexpr int STRING_TOP = 0xFEFE;  // strings grow down from here
constexpr uint32_t OPCODE_RTS = 0x4E75;
constexpr int version_number = 69;

uint8_t* emulator_rom;
int emulator_rom_code_offset;
int emulator_rom_string_top = STRING_TOP;

// These four arrays share one index, the trap number; only entries below trap_count are valid.
trap_function trap_handler[TRAP_TABLE_SIZE];
int trap_flags[TRAP_TABLE_SIZE];
const char* trap_name[TRAP_TABLE_SIZE];
uint32_t trap_fallback_address[TRAP_TABLE_SIZE];
int trap_count;
int trap_trace_enabled = 1;
int filesys_interrupt_requested;

// The area before emulator_rom_init has run reads as zeros. The block has
// the host guard behind it, so a prefetch at its last word stays inside.
static uint8_t* emulator_rom_bytes() {
    // Allocated on first use, since a bank access can come before initialisation; later calls
    // reuse the same block.
    if (!emulator_rom) emulator_rom = alloc_host_block(EMULATOR_ROM_SIZE);
    return emulator_rom;
}

static uint32_t emulator_rom_bget(uint32_t a) { return emulator_rom_bytes()[a & EMULATOR_ROM_MASK]; }
static uint32_t emulator_rom_wget(uint32_t a) {
    // The second byte's address is masked again in the byte read, so a word at offset 0xFFFF takes
    // its low byte from offset 0.
    return emulator_rom_bget(a) << 8 | emulator_rom_bget((a & EMULATOR_ROM_MASK) + 1);
}
static uint32_t emulator_rom_lget(uint32_t a) {
    return emulator_rom_wget(a) << 16 | emulator_rom_wget((a & EMULATOR_ROM_MASK) + 2);
}
static void emulator_rom_lput(uint32_t, uint32_t) {}
static void emulator_rom_wput(uint32_t, uint32_t) {}
static void emulator_rom_bput(uint32_t, uint32_t) {}
static uint8_t* emulator_rom_host_pointer(uint32_t a) {
    return emulator_rom_bytes() + (a & EMULATOR_ROM_MASK);
}

memory_bank emulator_rom_bank = {emulator_rom_lget,         emulator_rom_wget, emulator_rom_bget,
                                 emulator_rom_lput,         emulator_rom_wput, emulator_rom_bput,
                                 emulator_rom_host_pointer, check_never};

// ---------------------------------------------------------------------------
// The builder

void rom_emit_byte(uint32_t b) {
    emulator_rom_bytes()[emulator_rom_code_offset & EMULATOR_ROM_MASK] = (uint8_t)b;
    emulator_rom_code_offset++;
}

void rom_emit_word(uint32_t w) {
    rom_emit_byte(w >> 8);
    rom_emit_byte(w);
}

void rom_emit_long(uint32_t l) {
    rom_emit_word(l >> 16);
    rom_emit_word(l);
}

uint32_t rom_emit_string(const char* text) {
    const size_t length = std::strlen(text) + 1;
    // The terminating zero is counted: "dos.library" moves the top down by 12, and the new top is
    // the string's address.
    emulator_rom_string_top -= (int)length;
    std::memcpy(emulator_rom_bytes() + emulator_rom_string_top, text, length);
    return emulator_rom_address(emulator_rom_string_top);
}

// The number sits in the low 12 bits, so trap 5 becomes 0xA005; the table size of 4096 keeps the
// top digit at A.
void rom_emit_trap_call(int n) { rom_emit_word((0xA000u + (uint32_t)n) & 0xFFFF); }

void rom_set_position(uint32_t address) { emulator_rom_code_offset = (int)(address - EMULATOR_ROM_BASE); }

uint32_t rom_position() { return emulator_rom_address(emulator_rom_code_offset); }

// Rounds up to a multiple of n, which must be a power of two: offset 0x15 with n = 4 gives 0x18.
void rom_align(int n) { emulator_rom_code_offset = (emulator_rom_code_offset + n - 1) & -n; }

int define_trap_with_flags(trap_function handler, int flags, const char* name) {
    if (trap_count >= TRAP_TABLE_SIZE) return TRAP_TABLE_SIZE - 1;
    const int n = trap_count++;
    trap_handler[n] = handler;
    trap_flags[n] = flags;
    trap_name[n] = name;
    trap_fallback_address[n] = 0;
    return n;
}

int define_trap(trap_function handler) { return define_trap_with_flags(handler, 0, ""); }

int rom_emit_fixed_stub(uint32_t address, trap_function handler) {
    const uint32_t saved = rom_position();
    rom_set_position(address);
    const int n = define_trap(handler);
    rom_emit_trap_call(n);
    rom_emit_word(OPCODE_RTS);
    rom_set_position(saved);
    return n;
}

// The 4 skips the return address at A7, so n = 1 reads A7 + 8.
uint32_t trap_stack_argument(int n) { return get_long(cpu_state.addr_reg[7] + 4 + 4 * (uint32_t)n); }

// ---------------------------------------------------------------------------
// The traps of the area itself

static uint32_t null_function_trap() {
    std::fputs("Null function called\n", stderr);
    return 0;
}

static uint32_t noop_trap() { return 0; }

static uint32_t chip_memory_size_trap() { return chip_ram_size; }

// Building starts afresh each time, so the table holds the same numbers after
// a second initialisation.
void emulator_rom_init() {
    std::memset(emulator_rom_bytes(), 0, EMULATOR_ROM_SIZE);
    emulator_rom_code_offset = 0;
    emulator_rom_string_top = STRING_TOP;
    // Entries from an earlier build stay in the arrays, but run_emulator_trap rejects numbers at
    // or above the count.
    trap_count = 0;
    filesys_interrupt_requested = 0;

    char version[32];
    std::snprintf(version, sizeof version, "tyx-%d.%d.%d", (version_number / 100) % 10,
                  (version_number / 10) % 10, version_number % 10);
    rom_emit_string(version);
    const uint32_t expansion_name = rom_emit_string("expansion.library");
    const uint32_t dos_name = rom_emit_string("dos.library");
    rom_emit_string("tyx.device");

    define_trap(nullptr);  // trap 0: jumps to its fallback address 0

    // Must be the first code emitted: it lands at 0xF00000, the address hardfile.cpp puts in its
    // function table as NULL_FUNCTION_STUB.
    rom_emit_trap_call(define_trap(null_function_trap));
    rom_emit_word(OPCODE_RTS);

    uint32_t saved = rom_position();
    rom_set_position(NOOP_STUB);
    rom_emit_trap_call(define_trap_with_flags(noop_trap, TRAP_FLAG_NO_RESULT, ""));
    rom_set_position(CHIP_MEMORY_SIZE_STUB);
    // No RTS word follows because TRAP_FLAG_RETURN makes run_emulator_trap pop the return address
    // itself.
    rom_emit_trap_call(define_trap_with_flags(chip_memory_size_trap, TRAP_FLAG_RETURN, ""));
    rom_set_position(saved);

    emit_filesys_boot_code(expansion_name, dos_name);
}

void emulator_traps_hook() {}

void publish_interrupt_flag() {
    // Written straight into the block, as writes through the memory bank are dropped.
    emulator_rom_bytes()[INTERRUPT_FLAG_OFFSET] = (uint8_t)filesys_interrupt_requested;
}

void run_emulator_trap(uint32_t n) {
    if (n >= (uint32_t)trap_count) {
        std::fputs("illegal emulator trap\n", stderr);
        cpu_state.data_reg[0] = 0;
        return;
    }
    // Traps made by define_trap have an empty name and so are not logged.
    if (trap_name[n] && trap_name[n][0] && trap_trace_enabled) {
        log_message("TRAP: ");
        log_message(trap_name[n]);
        log_message("\n");
    }
    if (!trap_handler[n]) {
        // Control moves to the fallback address without touching D0 or the stack.
        load_new_pc(trap_fallback_address[n]);
        reload_prefetch();
        return;
    }
    if (trap_flags[n] & TRAP_FLAG_OWN_STACK) return;
    const uint32_t result = trap_handler[n]();
    if (!(trap_flags[n] & TRAP_FLAG_NO_RESULT)) cpu_state.data_reg[0] = result;
    if (trap_flags[n] & TRAP_FLAG_RETURN) {
        // Does the work of an RTS after the handler has run, so the handler still sees its
        // arguments above the return address.
        const uint32_t address = get_long(cpu_state.addr_reg[7]);
        load_new_pc(address);
        cpu_state.addr_reg[7] += 4;
        reload_prefetch();
    }
}
