// The custom chips' side of the floppy controller: disk DMA registers and
// the end of a transfer.
#pragma once

#include <cstdint>

extern uint32_t dskpt_reg;
extern uint16_t dsklen_reg, dsksync_reg;
extern int disk_word_count;
extern int dsklen_writes;

// disk.cpp
void disk_define_registers();
void disk_registers_reset();
void disk_dma_event();
void disk_dma_transfer();
