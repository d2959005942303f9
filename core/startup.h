// Start-up, the emulation run, quit and reset requests, and shut-down.
#pragma once

// 0 running, 2 reset due, 1 quit, -1 quit requested, -2 reset requested.
extern volatile int quit_state;
extern int host_joystick_count;

// startup.cpp
int run_program(int argc, char** argv);  // returns the process exit status
void start_emulation();
void run_emulation();
void finish_emulation();
void shut_down();
void request_quit();
void request_reset();
void install_break_handler();
// Raises the soft limit of open descriptors to the hard one.
void raise_descriptor_limit();
void break_signal_handler(int signal_number);
void quit_signal_handler(int signal_number);  // SIGTERM, SIGHUP
void options_parsed_hook(int argc);
int sound_init_stub();
void init_host_joysticks();
void close_host_joysticks();
void sound_close_stub();
void shutdown_hook();
