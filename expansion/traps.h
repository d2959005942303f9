// The emulator ROM area at 0xF00000, its builder and the trap table.
#pragma once

#include <cstdint>

#include "core/memory.h"

constexpr uint32_t EMULATOR_ROM_BASE = 0xF00000;
constexpr uint32_t EMULATOR_ROM_SIZE = 0x10000;
constexpr int TRAP_TABLE_SIZE = 4096;

constexpr int TRAP_FLAG_NO_RESULT = 0x2;  // the result is not stored in D0
constexpr int TRAP_FLAG_OWN_STACK = 0x4;  // separate stack: a stub that runs nothing
constexpr int TRAP_FLAG_RETURN = 0x8;     // return from subroutine after the call

// Fixed stub addresses that Amiga tools and the emulator's own tables use.
constexpr uint32_t NOOP_STUB = 0xF0FF00;
constexpr uint32_t CONTROL_STUB = 0xF0FF60;
constexpr uint32_t MOUSE_POSITION_STUB = 0xF0FF70;
constexpr uint32_t CHIP_MEMORY_SIZE_STUB = 0xF0FF80;
constexpr uint32_t REMOTE_CLI_STUB = 0xF0FF90;
constexpr uint32_t INTERRUPT_FLAG_OFFSET = 0xFFFB;
constexpr uint32_t BOARD_BASE_LONG = 0xF0FFFC;

using trap_function = uint32_t (*)();

extern memory_bank emulator_rom_bank;
extern uint8_t* emulator_rom;
extern int emulator_rom_code_offset;
extern int emulator_rom_string_top;

extern trap_function trap_handler[TRAP_TABLE_SIZE];
extern int trap_flags[TRAP_TABLE_SIZE];
extern const char* trap_name[TRAP_TABLE_SIZE];
extern uint32_t trap_fallback_address[TRAP_TABLE_SIZE];
extern int trap_count;
extern int trap_trace_enabled;

// Set when the file system wants the Amiga side served (EXTER at a line end).
extern int filesys_interrupt_requested;

// traps.cpp
inline uint32_t emulator_rom_address(int offset) { return EMULATOR_ROM_BASE + (uint32_t)offset; }
void rom_emit_byte(uint32_t b);
void rom_emit_word(uint32_t w);
void rom_emit_long(uint32_t l);
uint32_t rom_emit_string(const char* text);
void rom_emit_trap_call(int n);
void rom_set_position(uint32_t address);
uint32_t rom_position();
void rom_align(int n);
int define_trap_with_flags(trap_function handler, int flags, const char* name);
int define_trap(trap_function handler);
// Emits a trap call of a new trap for handler followed by RTS at the given
// fixed address, keeping the builder's position; returns the trap number.
int rom_emit_fixed_stub(uint32_t address, trap_function handler);
// A long from the Amiga stack: n = 0 is the first long above the return
// address of the stub's caller.
uint32_t trap_stack_argument(int n);
void publish_interrupt_flag();
void emulator_rom_init();
void emulator_traps_hook();
void run_emulator_trap(uint32_t number);
