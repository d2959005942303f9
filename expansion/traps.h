// The emulator ROM area at 0xF00000 and its traps.
#pragma once

#include <cstdint>

#include "core/memory.h"

extern memory_bank emulator_rom_bank;

// Set when the file system wants the Amiga side served (EXTER at a line end).
extern int filesys_interrupt_requested;

// traps.cpp
void publish_interrupt_flag();
void emulator_rom_init();
void emulator_traps_hook();
void run_emulator_trap(uint32_t number);
