// The emulator ROM area at 0xF00000: 64 KB that Amiga code can read and run
// but not write. No trap is defined yet.
#include "expansion/traps.h"

#include <cstdio>
#include <cstring>

#include "core/newcpu.h"

constexpr uint32_t EMULATOR_ROM_SIZE = 0x10000;
constexpr uint32_t EMULATOR_ROM_MASK = EMULATOR_ROM_SIZE - 1;
constexpr uint32_t STRING_TOP = 0xFEFE;  // strings grow down from here
constexpr int version_number = 69;

static uint8_t* emulator_rom;

// The area before emulator_rom_init has run reads as zeros.
static uint8_t* emulator_rom_bytes() {
    if (!emulator_rom) emulator_rom = alloc_host_block(EMULATOR_ROM_SIZE);
    return emulator_rom;
}

static uint32_t emulator_rom_bget(uint32_t a) { return emulator_rom_bytes()[a & EMULATOR_ROM_MASK]; }
static uint32_t emulator_rom_wget(uint32_t a) {
    return emulator_rom_bget(a) << 8 | emulator_rom_bget((a & EMULATOR_ROM_MASK) + 1);
}
static uint32_t emulator_rom_lget(uint32_t a) {
    return emulator_rom_wget(a) << 16 | emulator_rom_wget((a & EMULATOR_ROM_MASK) + 2);
}
static void emulator_rom_put(uint32_t, uint32_t) {}
static uint8_t* emulator_rom_host_pointer(uint32_t a) {
    return emulator_rom_bytes() + (a & EMULATOR_ROM_MASK);
}

memory_bank emulator_rom_bank = {emulator_rom_lget,         emulator_rom_wget, emulator_rom_bget,
                                 emulator_rom_put,          emulator_rom_put,  emulator_rom_put,
                                 emulator_rom_host_pointer, check_never};

void emulator_rom_init() {
    uint8_t* rom = emulator_rom_bytes();
    char version[32];
    std::snprintf(version, sizeof version, "tyx-%d.%d.%d", (version_number / 100) % 10,
                  (version_number / 10) % 10, version_number % 10);
    const size_t length = std::strlen(version) + 1;
    std::memcpy(rom + STRING_TOP - length, version, length);
}

int filesys_interrupt_requested;

void emulator_traps_hook() {}

void publish_interrupt_flag() { filesys_interrupt_requested = 0; }

void run_emulator_trap(uint32_t) {
    std::fputs("illegal emulator trap\n", stderr);
    cpu_state.data_reg[0] = 0;
}
