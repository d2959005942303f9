// Host keyboard and mouse input, independent of the window system: the
// command keys, the key-down flags that keep the server's auto-repeat away
// from the Amiga, the pointer buttons and position, and the reset
// combination.
#include "host/input.h"

#include "chipset/custom.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "core/startup.h"
#include "host/gui.h"

// Set when a press is passed on and cleared by the release, so a held key's repeated presses stop
// at this flag.
int key_down[HOST_KEY_CODES];
int button_down[4];
int pointer_x, pointer_y;
int pointer_entered;
int pointer_in_window;

constexpr int AMIGA_CONTROL = 0x63, LEFT_AMIGA = 0x66, RIGHT_AMIGA = 0x67;

int pointer_tracking_available() { return 1; }

void input_reset() {
    for (int& k : key_down) k = 0;
    for (int& b : button_down) b = 0;
    pointer_x = pointer_y = 0;
    pointer_entered = pointer_in_window = 0;
}

void input_poll_begin() {
    pointer_entered = 0;
    gui_poll();
}

void input_poll_end() {
    if (key_down[AMIGA_CONTROL] && key_down[LEFT_AMIGA] && key_down[RIGHT_AMIGA]) request_reset();
}

void input_key_press(int code) {
    if (code < 0 || code >= HOST_KEY_CODES) return;
    if (code == HOST_KEY_MOUSE_MODE) {
        cycle_mouse_mode();
    } else if (code == HOST_KEY_DRAWING) {
        // Flips just this bit, so the other bits of display_inhibit stay as they are.
        display_inhibit ^= DISPLAY_INHIBIT_TOGGLE;
    } else if (!key_down[code]) {
        key_down[code] = 1;
        // Bit 0 marks a release and the raw code sits above it: Escape, 0x45, is fed as 0x8A when
        // pressed and 0x8B when let go.
        feed_key_event(code << 1);
    }
}

void input_key_release(int code) {
    // The two command keys never set a flag or feed a press, so their release must not reach the
    // Amiga either.
    if (code < 0 || code >= HOST_KEY_CODES || code == HOST_KEY_MOUSE_MODE || code == HOST_KEY_DRAWING) return;
    key_down[code] = 0;
    feed_key_event((code << 1) | 1);
}

void input_release_all_keys() {
    for (int code = 0; code < HOST_KEY_CODES; code++)
        if (key_down[code]) input_key_release(code);
}

void input_button(int button, int down) {
    if (button >= 1 && button <= 3) button_down[button] = down ? 1 : 0;
}

void input_pointer_enter(int x, int y) {
    // Leaving does not clear this flag, so an enter followed by a leave within one poll is still
    // seen.
    pointer_entered = 1;
    pointer_in_window = 1;
    pointer_x = x;
    pointer_y = y;
}

void input_pointer_leave() { pointer_in_window = 0; }

int input_pointer_motion(int x, int y) {
    if (!pointer_in_window) return 0;
    pointer_x = x;
    pointer_y = y;
    return 1;
}
