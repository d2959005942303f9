// The copper: the display co-processor running its list in step with the
// beam on event slot 1.
#pragma once

#include <cstdint>

extern uint32_t cop1lc_reg, cop2lc_reg;
extern int copcon_reg;  // bit 1 (CDANG) lets a MOVE reach the blitter registers
extern uint32_t copper_pc;
extern int copper_ir1, copper_ir2;
// 0 stopped, 1 fetch, 2 decode, 3 fetch to skip, 4 discard, 5 WAIT,
// 6 waiting, 7 MOVE, 8 SKIP
extern int copper_state;
extern int copper_running;
extern int copper_waits_for_blitter;

// copper.cpp
void copper_define_registers();
void copper_reset();
void copper_power_on();
void write_copjmp1(uint16_t value);
void write_copjmp2(uint16_t value);
void copper_event();
void copper_blitter_done();
int copper_wait_cycles(int vpos, int hpos);
int copper_wait_quick(int vpos, int hpos);
int copper_slot_cycles(int n);
