/*
 * Gives each 16-bit opcode a handler for the selected CPU model and precomputes bit lookups for
 * MOVEM register masks. build_cpu_tables has to run first, because handlers are assigned through
 * the classes that decoding and folding leave in the decoded table. After that, apply_cpu_options
 * refills just the handler table when the model or core changes.
 */
#include "core/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "core/insn_table.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/log.h"

opcode_handler opcode_handler_table[65536];

// Indexed by one byte of a register mask. For 0x0C the lowest bit is 2, reversed 5, and 0x08
// remains; the highest is 3, reversed 4, and 0x04 remains. An empty mask gives 8 and -1 as lowest
// and highest, with nothing remaining.
int mask_lowest_bit[256];
int mask_lowest_bit_rev[256];
int mask_without_lowest[256];
int mask_highest_bit[256];
int mask_highest_bit_rev[256];
int mask_without_highest[256];

static void build_movem_tables() {
    for (int b = 0; b < 256; b++) {
        int lowest = 8, highest = -1;
        for (int i = 0; i < 8; i++)
            if (b & (1 << i)) {
                lowest = i;
                break;
            }
        for (int i = 7; i >= 0; i--)
            if (b & (1 << i)) {
                highest = i;
                break;
            }
        mask_lowest_bit[b] = lowest;
        mask_lowest_bit_rev[b] = 7 - lowest;
        mask_without_lowest[b] = lowest < 8 ? b & ~(1 << lowest) : 0;
        mask_highest_bit[b] = highest;
        mask_highest_bit_rev[b] = 7 - highest;
        mask_without_highest[b] = highest >= 0 ? b & ~(1 << highest) : 0;
    }
}

void build_cpu_tables() {
    build_movem_tables();
    log_message("Building CPU table... ");
    build_decoded_insn_table();
    fold_all_register_variants();
    log_format("%d CPU functions\n", cpu_handler_count);
    build_handler_table();
}

static const cpu_handler_list* chosen_list() {
    switch (current_options.cpu_model) {
    case 3: return handler_list_68020_fpu;
    case 2: return handler_list_68020;
    case 1: return handler_list_68010;
    default: return current_options.compatible_core ? handler_list_68000_compat : handler_list_68000;
    }
}

void build_handler_table() {
    const cpu_handler_list* list = chosen_list();
    log_format("Building CPU function table (%d %d %d).\n", current_options.cpu_model,
               current_options.compatible_core, current_options.use_24bit_addressing);
    // Clears out the previous model's handlers, so opcodes it alone supported become illegal.
    for (auto& h : opcode_handler_table) h = illegal_opcode;
    for (const cpu_handler_list* e = list; e->handler; e++) opcode_handler_table[e->base_opcode] = e->handler;
    for (int op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        // A base of -1 marks a class leader, whose handler came directly from the list; the other
        // members copy theirs.
        if (r.mnemonic == 0 || (int)r.cpu_level > current_options.cpu_model || r.base_opcode == -1) continue;
        opcode_handler h = opcode_handler_table[r.base_opcode];
        // A class without a handler means list and definitions disagree, so startup stops here.
        if (h == illegal_opcode) {
            std::fprintf(stderr, "build_handler_table: no handler for class %04x of opcode %04x\n",
                         (unsigned)r.base_opcode, (unsigned)op);
            std::abort();
        }
        opcode_handler_table[op] = h;
    }
}

void apply_cpu_options() {
    if (requested_options.cpu_model != current_options.cpu_model ||
        requested_options.compatible_core != current_options.compatible_core) {
        current_options.cpu_model = requested_options.cpu_model;
        current_options.compatible_core = requested_options.compatible_core;
        build_handler_table();
    }
    current_options.cpu_speed = requested_options.cpu_speed;
    // The run loop holds cpu_speed until its next look between instructions.
    event_countdown = 0;
}
