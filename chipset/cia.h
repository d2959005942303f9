// The two 8520 CIAs (timers, interrupt control, time of day, ports, the
// keyboard serial line, the printer on the parallel port) and the battery
// clock page.
#pragma once

#include <ctime>

#include "core/memory.h"

// CIA-A (0xBFE001, odd bytes) and CIA-B (0xBFD000, even bytes): twin sets of
// plain ints, as the registers hold them.
extern int ciaata, ciaatb, ciaala, ciaalb, ciaacra, ciaacrb, ciaaicr, ciaaimask;
extern int ciabta, ciabtb, ciabla, ciablb, ciabcra, ciabcrb, ciabicr, ciabimask;
extern int ciaatod, ciaatol, ciaatlatch, ciaaalarm, ciaatodon;
extern int ciabtod, ciabtol, ciabtlatch, ciabalarm, ciabtodon;
extern int ciaapra, ciaaprb, ciaadra, ciaadrb, ciaasdr;
extern int ciabpra, ciabprb, ciabdra, ciabdrb, ciabsdr;
// Colour clocks past the last whole E-clock tick at the latest timer update,
// and the value it had before that update.
extern int eclock_remainder, eclock_remainder_old;
extern int serial_poll_enabled;

// The keyboard's serial transfer into CIA-A's SDR.
extern int keyboard_send_state;  // 0 ready, 1 byte sent and waiting, 2 byte taken
extern int keyboard_handshake_seen, keyboard_init_step, keyboard_line_count, keyboard_wait_count;

// A print job is open on the parallel port (host/printer has its command).
extern int printer_open;

extern memory_bank cia_register_bank;
extern memory_bank battery_clock_bank;
extern int battery_clock_control_regs[3];  // registers D, E and F
// The host's local time for the battery clock; tests put a fixed one in.
extern int (*battery_clock_time_source)(struct tm* out);

// cia.cpp: timers and interrupts
void cia_advance_timers();
void cia_schedule_timers();
void cia_timer_event();
void cia_a_update_interrupt();
void cia_b_update_interrupt();
void cia_set_clear_bits(int* mask, int value);
// cia.cpp: registers, time of day, ticks, reset
int cia_a_read(int reg);
int cia_b_read(int reg);
void cia_a_write(int reg, int value);
void cia_b_write(int reg, int value);
void cia_line_tick();
void cia_frame_tick();
void disk_index_event();
void cia_chips_reset();
void cia_power_on();
void dump_cia_state();
// cia.cpp: battery clock
int host_local_time(struct tm* out);
