// The AutoConfig board chain and expansion memory.
#pragma once

#include "core/memory.h"

extern memory_bank expamem_space_bank;

// autoconf.cpp
void expansion_alloc_memory();
void board_chain_reset();
