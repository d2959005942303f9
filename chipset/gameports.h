// Game ports: mouse and joystick counters, buttons and the pot lines.
#pragma once

#include <cstdint>

extern int mouse_mode;  // 0 free, 1 following the pointer sprite
extern int mouse_hold_frames;

// gameports.cpp
void gameports_define_registers();
void set_mouse_mode_free();
void set_mouse_mode_follow_sprite();
