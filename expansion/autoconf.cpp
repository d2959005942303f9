// The AutoConfig space at 0xE80000 and the board chain. No board is offered
// yet: the space behaves as unmapped memory and nothing is allocated.
#include "expansion/autoconf.h"

static uint32_t expamem_get(uint32_t) { return 0; }
static void expamem_put(uint32_t, uint32_t) {}

memory_bank expamem_space_bank = {expamem_get, expamem_get, expamem_get,          expamem_put,
                                  expamem_put, expamem_put, default_host_pointer, check_never};

void expansion_alloc_memory() {}
void board_chain_reset() {}
