// The emulator ROM area at 0xF00000 and its traps.
#pragma once

#include <cstdint>

#include "core/memory.h"

extern memory_bank emulator_rom_bank;

// traps.cpp
void emulator_rom_init();
void emulator_traps_hook();
void run_emulator_trap(uint32_t number);
