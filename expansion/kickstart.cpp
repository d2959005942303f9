// The built-in Kickstart replacement, for a machine without a ROM image.
// For now it only idles: the reset vectors point at a STOP loop.
#include "expansion/kickstart.h"

#include <cstdio>
#include <cstdlib>

#include "core/memory.h"

// Reset stack 0x80000, reset PC 0xF80008: STOP #$2000, BRA.S back to it.
static const uint8_t replacement_rom[] = {
    0x00, 0x08, 0x00, 0x00,  // initial supervisor stack pointer
    0x00, 0xF8, 0x00, 0x08,  // initial program counter
    0x4E, 0x72, 0x20, 0x00,  // 0xF80008: STOP #$2000
    0x60, 0xFA,              // 0xF8000C: BRA.S 0xF80008
};

void build_replacement_rom(uint8_t* rom) {
    std::fputs("Trying to use Kickstart replacement.\n", stderr);
    for (size_t i = 0; i < sizeof replacement_rom; i++) rom[i] = replacement_rom[i];
}

void replacement_rom_call(uint32_t) {
    std::fputs("Internal error. Giving up.\n", stderr);
    std::exit(1);
}
