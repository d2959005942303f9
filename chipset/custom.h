// Custom chips: register bank, interrupt requests, beam and frame end.
#pragma once

#include <cstdint>

#include "core/memory.h"

extern memory_bank custom_chip_bank;
extern uint16_t intena_reg, intreq_reg, dmacon_reg;
extern int beam_vpos;
extern uint32_t frame_counter;

// custom.cpp
void custom_chips_init();
void custom_chips_reset();
void write_intreq(uint16_t value);
void write_intena(uint16_t value);
void write_dmacon(uint16_t value);
int pending_interrupt_level();
void disk_dma_transfer();
void beam_line_end();
void beam_frame_end();
void prepare_frame();
void apply_pending_settings();
