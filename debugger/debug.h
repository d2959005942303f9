// The monitor on the terminal.
#pragma once

extern volatile int debugger_active;

// debug.cpp
void request_debugger();
void debugger_power_on();
void debugger_command_loop();
