// The AutoConfig board chain and expansion memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

constexpr int BOARD_SLOTS = 8;

extern uint8_t expamem[65536];
extern memory_bank expamem_space_bank;
extern void (*board_init_table[BOARD_SLOTS])();
extern void (*board_map_table[BOARD_SLOTS])();
extern int current_board;
extern uint16_t board_base_high;
extern uint8_t board_base_low;

extern uint8_t* fast_board_host;
// The sizes as allocated at start-up; later option changes never alter them.
extern uint32_t fast_board_mask, fast_board_start, fast_board_size;
extern uint8_t* z3_board_host;
extern uint32_t z3_board_mask, z3_board_start, z3_board_size;
extern uint8_t* card_memory_host;
extern uint32_t card_memory_mask, card_memory_start, card_memory_size;
// The card unit's memory bank; the card board maps it once the card unit has
// filled it in.
extern memory_bank* card_memory_bank;
extern uint8_t filesys_board_rom[65536];
extern uint32_t filesys_board_start;
// Address of the JMP target of the board's diagnostic entry (the diag stub
// in the emulator ROM), set by the file system's trap set-up.
extern uint32_t filesys_diag_stub;
extern memory_bank fast_board_bank, z3_board_bank, filesys_board_bank;

// Largest board memory the host is asked for, 0 for no limit; a test lowers
// it to see a refused allocation.
extern size_t expansion_allocation_limit;

// autoconf.cpp
void expamem_write_nibbles(uint32_t offset, uint32_t value);
void expamem_fill_empty();
void expansion_alloc_memory();
void board_chain_reset();
