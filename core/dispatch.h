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

// Class report (generated beside the lists): for every list, each base
// opcode and whether its family is built; a class whose family is not built
// yet runs a placeholder that behaves as illegal_opcode. Ends with base -1.
struct handler_class_status {
    int32_t base_opcode;
    int built;
};
extern const handler_class_status list_status_68020_fpu[];
extern const handler_class_status list_status_68020[];
extern const handler_class_status list_status_68010[];
extern const handler_class_status list_status_68000[];
extern const handler_class_status list_status_68000_compat[];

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
