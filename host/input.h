// Host keyboard and mouse input, as the front end's event loop hands it on:
// key presses and releases as host key codes (host/keymap.h), pointer
// buttons and positions in window coordinates.
#pragma once

#include "host/keymap.h"

extern int key_down[HOST_KEY_CODES];  // 1 while the key is held
extern int button_down[4];            // pointer buttons 1 left, 2 middle, 3 right (0 unused)
extern int pointer_x, pointer_y;      // window coordinates of the last motion or enter
extern int pointer_entered;           // the pointer entered the window during this poll
extern int pointer_in_window;

// input.cpp
int pointer_tracking_available();
// Everything released, the pointer at 0, 0 outside the window (at the
// window's open).
void input_reset();
// Start and end of one poll: the enter flag lives for one poll; the end
// requests a reset while Ctrl and both Amiga keys are held.
void input_poll_begin();
void input_poll_end();
void input_key_press(int code);
void input_key_release(int code);
// The focus left the window: every key still down is released, so that the
// Amiga gets the release codes of keys let go elsewhere.
void input_release_all_keys();
void input_button(int button, int down);  // other buttons than 1 to 3 are ignored
void input_pointer_enter(int x, int y);
void input_pointer_leave();
// A motion counts only inside the window; 1 when it was taken.
int input_pointer_motion(int x, int y);
