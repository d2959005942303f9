// The built-in Kickstart replacement.
#pragma once

#include <cstdint>

// kickstart.cpp
void build_replacement_rom(uint8_t* rom);
void replacement_rom_call(uint32_t function_number);
void replacement_boot();
void DoIO();
