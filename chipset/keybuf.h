// Ring of raw Amiga key codes between the host front end and the CIA.
#pragma once

// The joystick states of the game ports, read at every frame end.
extern int joy0_direction, joy0_buttons, joy1_direction, joy1_buttons;

// keybuf.cpp
void port_joystick_state(int port, int* direction, int* buttons);
void assign_keyboard_joysticks();
void key_buffer_reset();
void feed_key_event(int code);
