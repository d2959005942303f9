// Handler lists, the opcode dispatch table and the MOVEM bit tables.
#pragma once

#include <cstdint>

typedef void (*opcode_handler)(uint32_t opcode);

struct cpu_handler_list {
    opcode_handler handler;
    uint16_t base_opcode;
};

extern opcode_handler opcode_handler_table[65536];

// The five lists (generated at build time), each ended by a null handler.
extern const cpu_handler_list handler_list_68020_fpu[];
extern const cpu_handler_list handler_list_68020[];
extern const cpu_handler_list handler_list_68010[];
extern const cpu_handler_list handler_list_68000[];
extern const cpu_handler_list handler_list_68000_compat[];

// Placeholder report (generated beside the lists): for every list, the base
// opcodes whose family is not built yet and whose handler therefore behaves
// as illegal_opcode. Each array ends with -1.
extern const int32_t placeholders_68020_fpu[];
extern const int32_t placeholders_68020[];
extern const int32_t placeholders_68010[];
extern const int32_t placeholders_68000[];
extern const int32_t placeholders_68000_compat[];

extern int mask_lowest_bit[256];
extern int mask_lowest_bit_rev[256];
extern int mask_without_lowest[256];
extern int mask_highest_bit[256];
extern int mask_highest_bit_rev[256];
extern int mask_without_highest[256];

// dispatch.cpp
void build_cpu_tables();
void build_handler_table();
void apply_cpu_options();
