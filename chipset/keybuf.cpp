// Ring of raw Amiga key codes between the host front end and the keyboard
// line of CIA-A.
#include "chipset/keybuf.h"

constexpr int KEY_BUFFER_SIZE = 256;
static int key_buffer[KEY_BUFFER_SIZE];
static int key_buffer_head;
static int key_buffer_tail;

int joy0_direction, joy0_buttons, joy1_direction, joy1_buttons;

// No keyboard joystick and no host joystick: nothing is pushed.
void port_joystick_state(int, int* direction, int* buttons) {
    *direction = 0;
    *buttons = 0;
}

void assign_keyboard_joysticks() {}

void key_buffer_reset() { key_buffer_head = key_buffer_tail = 0; }

// A key event for a full ring is dropped.
void feed_key_event(int code) {
    const int next = (key_buffer_head + 1) % KEY_BUFFER_SIZE;
    if (next == key_buffer_tail) return;
    key_buffer[key_buffer_head] = code;
    key_buffer_head = next;
}
