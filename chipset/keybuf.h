// Ring of raw Amiga key codes between the host front end and the CIA.
#pragma once

// keybuf.cpp
void key_buffer_reset();
void feed_key_event(int code);
