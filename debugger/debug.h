// The monitor on the terminal and the sound-module finder.
#pragma once

#include <csignal>
#include <cstdint>

extern volatile int debugger_active;
extern volatile int debugger_requested;
extern volatile int silent_stepping;
// Set by a request while the monitor already has the machine: a Ctrl-C in
// the middle of a long listing ends it.
extern volatile sig_atomic_t debugger_listing_stop;
extern uint32_t skip_to_address;

constexpr int PC_HISTORY_SIZE = 10000;
extern uint32_t pc_history[PC_HISTORY_SIZE];
extern int pc_history_first, pc_history_next;

// debug.cpp
void request_debugger();
void debugger_power_on();
void debugger_command_loop();
void record_pc_history(uint32_t address);
void show_pc_history(uint32_t count);
void memory_dump(uint32_t address, uint32_t* next, uint32_t lines);
// The argument reader: hexadecimal numbers without prefix, blanks between.
void skip_blanks(const char** text);
// False when the number does not fit 32 bits (the text is still passed).
bool parse_hex(const char** text, uint32_t* value);
char next_command_char(const char** text);
bool has_more_args(const char** text);

// sound_modules.cpp
void find_sound_modules();
void report_tracker_module(uint32_t offset, const char* format_name);
