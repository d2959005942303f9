// Host keyboard and mouse input from the X11 window: what the X11 event loop
// calls per poll and per event, and at the window's open and close.
#pragma once

#include <X11/Xlib.h>

// x11_input.cpp
// The window is shown: input state cleared, the window's cursors taken over
// (the blank one defined at once with -x).
void x11_input_open(Display* display, Window window, Cursor crosshair, Cursor blank);
// Keyboard auto-repeat back on if this program switched it off.
void x11_input_close();
void x11_input_poll_begin();
// One event of the queue; 1 when it was an input event and is done with.
int x11_input_event(const XEvent& event);
// After the queue is empty: hides an idle pointer, the reset combination.
void x11_input_poll_end();
// The host key code of a key event, or -1: its symbols tried in index order.
int x_key_event_to_raw_key(const XKeyEvent& event);
