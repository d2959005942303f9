// The key buffer: every host key press and release arrives here as a key
// value. A key of an active keyboard-joystick set moves that joystick;
// every other key is queued for CIA-A's keyboard line.
#include "chipset/keybuf.h"

#include "core/host_stubs.h"
#include "core/options.h"
#include "host/log.h"

int key_buffer[KEY_BUFFER_SIZE];
int kpb_first, kpb_last;
keyboard_joystick keyboard_joysticks[2];
keyboard_joystick *keyboard_joystick_a, *keyboard_joystick_b, *keyboard_joystick_c;
int joy0_direction, joy0_buttons, joy1_direction, joy1_buttons;

constexpr int HOST_RIGHT_CONTROL = 0x103;  // the host's right Ctrl key
constexpr int AMIGA_CONTROL = 0x63;
constexpr int PORT_MODE_MOUSE = 2;
constexpr int FIRST_KEYBOARD_MODE = 3;

// The keys of one set, in the record's field order; the numeric pad has a
// second fire key.
struct key_set {
    int up, left, right, down, fire, fire2;
};
static const key_set key_sets[3] = {
    {0x3E, 0x2D, 0x2F, 0x1E, 0x0F, 0x2E},                              // a: pad 8, 4, 6, 2; pad 0 or 5
    {0x4C, 0x4F, 0x4E, 0x4D, HOST_RIGHT_CONTROL, HOST_RIGHT_CONTROL},  // b: cursor keys, right Ctrl
    {0x14, 0x23, 0x25, 0x35, 0x64, 0x64},                              // c: T, F, H, B, left Alt
};

static keyboard_joystick** const set_records[3] = {&keyboard_joystick_a, &keyboard_joystick_b,
                                                   &keyboard_joystick_c};

// The field of the record that the code drives, or null.
static int* joystick_field(const key_set& s, keyboard_joystick& j, int code) {
    if (code == s.up) return &j.up;
    if (code == s.left) return &j.left;
    if (code == s.right) return &j.right;
    if (code == s.down) return &j.down;
    if (code == s.fire || code == s.fire2) return &j.fire;
    return nullptr;
}

void feed_key_event(int value) {
    const int next = (kpb_first + 1) % KEY_BUFFER_SIZE;
    if (next == kpb_last) {
        log_message("Keyboard buffer overrun. Congratulations.\n");
        return;
    }
    const int code = value >> 1;
    for (int i = 0; i < 3; i++) {
        keyboard_joystick* j = *set_records[i];
        if (!j) continue;
        if (int* field = joystick_field(key_sets[i], *j, code)) {
            *field = (value & 1) ? 0 : 1;
            return;
        }
    }
    if (code == HOST_RIGHT_CONTROL) value = (AMIGA_CONTROL << 1) | (value & 1);
    key_buffer[kpb_first] = value;
    kpb_first = next;
}

int key_buffer_not_empty() { return kpb_first != kpb_last; }

int key_buffer_take() {
    if (kpb_first == kpb_last) failed_assertion("keybuf.c", __LINE__, "kpb_first != kpb_last");
    const int value = key_buffer[kpb_last];
    kpb_last = (kpb_last + 1) % KEY_BUFFER_SIZE;
    return value;
}

static int port_mode(int port) { return (current_options.joystick_modes >> (8 * port)) & 0xFF; }

void port_joystick_state(int port, int* direction, int* buttons) {
    const int mode = port_mode(port);
    if (mode == 0 || mode == 1) {
        read_host_joystick(mode, direction, buttons);
    } else if (mode == PORT_MODE_MOUSE) {
        *direction = 0;
        *buttons = 0;
    } else {
        // The JOYxDAT layout: bit 0 right XOR down, bit 1 right, bit 8 left
        // XOR up, bit 9 left.
        const keyboard_joystick& j = keyboard_joysticks[port & 1];
        *direction = (j.right ^ j.down) | j.right << 1 | (j.left ^ j.up) << 8 | j.left << 9;
        *buttons = j.fire;
    }
}

void assign_keyboard_joysticks() {
    for (int i = 0; i < 3; i++) {
        const int mode = FIRST_KEYBOARD_MODE + i;
        *set_records[i] = port_mode(0) == mode   ? &keyboard_joysticks[0]
                          : port_mode(1) == mode ? &keyboard_joysticks[1]
                                                 : nullptr;
    }
}

void key_buffer_reset() {
    kpb_first = kpb_last = 0;
    assign_keyboard_joysticks();
}

void keybuf_power_on() {
    keyboard_joysticks[0] = keyboard_joysticks[1] = {};
    joy0_direction = joy0_buttons = joy1_direction = joy1_buttons = 0;
    key_buffer_reset();
}
