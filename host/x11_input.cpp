// Host keyboard and mouse input from the X11 window. Focus switches the
// server's keyboard auto-repeat (off while the window has it), and losing it
// releases every key still down; a press of a key already down is a repeat
// and never reaches the Amiga. The pointer is
// a crosshair while it moves and blank after a second at rest.
#include "host/x11_input.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <sys/time.h>

#include "core/options.h"
#include "host/input.h"

static Display* input_display;
static Window input_window;
static Cursor crosshair_cursor, blank_cursor;
static int cursor_shown;
static int autorepeat_off;
static struct timeval last_motion_time;

constexpr int MAX_KEY_SYMBOLS = 8;  // symbols per key tried at most
constexpr long IDLE_POINTER_US = 1000000;

void x11_input_open(Display* display, Window window, Cursor crosshair, Cursor blank) {
    input_display = display;
    input_window = window;
    input_reset();
    crosshair_cursor = crosshair;
    blank_cursor = blank;
    XDefineCursor(display, window, current_options.hide_host_cursor ? blank_cursor : crosshair_cursor);
    cursor_shown = 1;
    gettimeofday(&last_motion_time, nullptr);
}

void x11_input_close() {
    if (input_display && autorepeat_off) XAutoRepeatOn(input_display);
    autorepeat_off = 0;
}

void x11_input_poll_begin() { input_poll_begin(); }

int x_key_event_to_raw_key(const XKeyEvent& event) {
    XKeyEvent copy = event;
    unsigned long symbols[MAX_KEY_SYMBOLS];
    int count = 0;
    while (count < MAX_KEY_SYMBOLS) {
        symbols[count] = XLookupKeysym(&copy, count);
        if (symbols[count++] == NoSymbol) break;
    }
    return raw_key_of_key_symbols(symbols, count);
}

int x11_input_event(const XEvent& event) {
    switch (event.type) {
        case KeyPress:
            input_key_press(x_key_event_to_raw_key(event.xkey));
            return 1;
        case KeyRelease:
            input_key_release(x_key_event_to_raw_key(event.xkey));
            return 1;
        case ButtonPress:
        case ButtonRelease:
            input_button((int)event.xbutton.button, event.type == ButtonPress);
            return 1;
        case MotionNotify:
            if (input_pointer_motion(event.xmotion.x, event.xmotion.y)) {
                if (!cursor_shown && !current_options.hide_host_cursor) {
                    XDefineCursor(input_display, input_window, crosshair_cursor);
                    cursor_shown = 1;
                }
                gettimeofday(&last_motion_time, nullptr);
            }
            return 1;
        case EnterNotify:
            input_pointer_enter(event.xcrossing.x, event.xcrossing.y);
            return 1;
        case LeaveNotify:
            input_pointer_leave();
            return 1;
        case FocusIn:
            if (!autorepeat_off) XAutoRepeatOff(input_display);
            autorepeat_off = 1;
            return 1;
        case FocusOut:
            if (autorepeat_off) XAutoRepeatOn(input_display);
            autorepeat_off = 0;
            input_release_all_keys();
            return 1;
        default:
            return 0;
    }
}

void x11_input_poll_end() {
    if (cursor_shown && !current_options.hide_host_cursor) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        const long long idle = (long long)(now.tv_sec - last_motion_time.tv_sec) * 1000000 +
                               (now.tv_usec - last_motion_time.tv_usec);
        if (idle > IDLE_POINTER_US) {
            XDefineCursor(input_display, input_window, blank_cursor);
            cursor_shown = 0;
        }
    }
    input_poll_end();
}
