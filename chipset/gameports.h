// Game ports: the mouse counters in three modes, the joystick directions,
// the pot lines with the extra buttons, and the mouse-position trap.
#pragma once

#include <cstdint>

extern int mouse_mode;  // 0 relative, 1 free (scaled deltas), 2 follow the pointer sprite
extern int mouse_counter_x, mouse_counter_y;
extern int mouse_last_x, mouse_last_y;    // mode 0: the host position already passed on
extern int mouse_ref_x, mouse_ref_y;      // mode 1: previous host position; mode 2: previous sprite position
extern int mouse_scale_x, mouse_scale_y;  // 16.16 counter steps per unit of distance
extern int follow_prev_dx, follow_prev_dy;
// Sprite 0's SPR0POS and SPR0CTL as the sprite DMA last sampled them; the
// count is 2 after a sample and counted down by the updates.
extern int follow_sprite_pos, follow_sprite_ctl, follow_count;
extern int mouse_hold_frames;  // frames left in which the counters read 0
extern uint16_t potgo_reg, pot0dat_value;

// gameports.cpp
void gameports_define_registers();
void set_mouse_mode_free();
void set_mouse_mode_follow_sprite();
void cycle_mouse_mode();
void update_mouse_counters();
uint32_t mouse_position_trap();  // D0 selects the function; the result for D0
uint16_t read_joy0dat();
uint16_t read_joy1dat();
void write_joytest(uint16_t value, int unit);
void write_potgo(uint16_t value, int unit);
uint16_t read_potgor();
uint16_t read_pot0dat();
// The state of a fresh process.
void gameports_power_on();
