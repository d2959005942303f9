// The two CIAs (register bank, ROM overlay) and the battery clock.
#pragma once

#include "core/memory.h"

extern memory_bank cia_register_bank;
extern memory_bank battery_clock_bank;

// cia.cpp
void cia_chips_reset();
void cia_line_tick();
void cia_frame_tick();
void cia_timer_event();
void disk_index_event();
