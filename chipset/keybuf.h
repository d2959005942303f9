// The key buffer between the host front end and CIA-A's keyboard line, and
// the joysticks driven by keys.
#pragma once

// A ring of key values, (Amiga raw key code << 1) | release bit; it holds
// KEY_BUFFER_SIZE - 1 keys at most.
constexpr int KEY_BUFFER_SIZE = 256;
extern int key_buffer[KEY_BUFFER_SIZE];
extern int kpb_first;  // the next free entry
extern int kpb_last;   // the oldest key

// A game port driven by keys: each field 0 or 1.
struct keyboard_joystick {
    int up, left, right, down, fire;
};
extern keyboard_joystick keyboard_joysticks[2];  // port 0, port 1
// The records the numeric pad (mode 3), the cursor keys (mode 4) and the
// letters (mode 5) drive, or null.
extern keyboard_joystick *keyboard_joystick_a, *keyboard_joystick_b, *keyboard_joystick_c;

// The joystick states of the game ports, read at every frame end.
extern int joy0_direction, joy0_buttons, joy1_direction, joy1_buttons;

// keybuf.cpp
void feed_key_event(int value);
int key_buffer_not_empty();
int key_buffer_take();
void port_joystick_state(int port, int* direction, int* buttons);
void assign_keyboard_joysticks();
void key_buffer_reset();
// The joystick records and port states of a fresh process.
void keybuf_power_on();
