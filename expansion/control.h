// The emulator-control trap and the remote command line.
#pragma once

#include <cstdint>

constexpr int CONTROL_BLOCK_SIZE = 1060;
constexpr int CARD_CALL_FIRST = 16;
constexpr int CARD_CALL_LAST = 35;

// The graphics card's calls 16-35 by control-call number, filled in by the
// card unit (card_calls_install) and dispatched through card_call; an empty
// entry (33) answers 0, which makes the Amiga-side driver do the work itself.
extern uint32_t (*card_call_table[CARD_CALL_LAST + 1])();

extern uint8_t remote_cli_running;

// control.cpp
uint32_t control_trap_dispatch();
void install_control_trap();
// 0 queued, 1 when the remote command line is not running, 2 out of memory.
int remote_cli_queue(const char* text);
// The oldest queued text, which the caller frees; null when there is none.
char* remote_cli_dequeue();
uint32_t remote_cli_trap();
void remote_cli_install();
// Empties the queue and stops the remote command line.
void remote_cli_reset();
