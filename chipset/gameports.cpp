// Game ports. A port in mouse mode is fed from the host pointer: as raw
// deltas (relative), as scaled deltas (free), or by steering the Amiga's
// pointer sprite toward the host pointer (follow sprite), learning the
// scale from how far the sprite moved for the steps sent.
#include "chipset/gameports.h"

#include "chipset/custom.h"
#include "chipset/display.h"
#include "chipset/keybuf.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/frontend.h"
#include "host/input.h"
#include "host/log.h"
#include "rtg/card.h"

int mouse_mode;
int mouse_counter_x, mouse_counter_y;
int mouse_last_x, mouse_last_y;
int mouse_ref_x, mouse_ref_y;
int mouse_scale_x = 0x10000, mouse_scale_y = 0x10000;
int follow_prev_dx, follow_prev_dy;
int follow_sprite_pos, follow_sprite_ctl, follow_count;
int mouse_hold_frames;
uint16_t potgo_reg, pot0dat_value;

constexpr int PORT_MODE_MOUSE = 2;
constexpr int UNIT_SCALE = 0x10000;
constexpr int STEP_LIMIT = 127;        // counter steps per update at most
constexpr int CALIBRATION_STEPS = 60;  // a follow step larger than this calibrates the scale
constexpr int HOLD_FRAMES = 10;        // frames the trap's x query holds the counters

static int port_mode(int port) { return (current_options.joystick_modes >> (8 * port)) & 0xFF; }

static int clamp_step(int64_t d) {
    return (int)(d < -STEP_LIMIT ? -STEP_LIMIT : d > STEP_LIMIT ? STEP_LIMIT : d);
}

static void add_to_counters(int dx, int dy) {
    // Only the low bytes are seen; keeping 16 bits lets the sums never overflow.
    mouse_counter_x = (mouse_counter_x + dx) & 0xFFFF;
    mouse_counter_y = (mouse_counter_y + dy) & 0xFFFF;
}

void set_mouse_mode_free() {
    log_message("Don't care mouse mode set\n");
    mouse_mode = 1;
    mouse_scale_x = mouse_scale_y = UNIT_SCALE;
    mouse_ref_x = pointer_x;
    mouse_ref_y = pointer_y;
}

void set_mouse_mode_follow_sprite() {
    log_message("Follow sprite mode set\n");
    mouse_mode = 2;
    follow_prev_dx = follow_prev_dy = follow_count = follow_sprite_pos = follow_sprite_ctl = 0;
    mouse_scale_x = mouse_scale_y = UNIT_SCALE;
}

void cycle_mouse_mode() {
    if (mouse_mode == 1)
        set_mouse_mode_follow_sprite();
    else if (mouse_mode == 2)
        set_mouse_mode_free();
}

// Where the host pointer lies in the doubled sprite coordinates: tx, ty.
// The pointer row is kept inside the host image (and stored back).
static void pointer_target(int* tx, int* ty) {
    const int height = host_frame_buffer.height;
    if (pointer_y >= height) pointer_y = height - 1;
    if (pointer_y < 0) pointer_y = 0;
    const int line = (row_to_line && height > 0) ? row_to_line[pointer_y] : 0;
    *tx = (int)(((int64_t)pointer_x + display_h_offset) * (1 << (1 - pixel_shift)) + 112);
    *ty = (line + display_v_offset - 21) * 2;
}

// A calibration: the scale moves a third of the way toward the one the
// last step showed.
static void calibrate(int prev_step, int seen, int ref, int low, int high, int* scale) {
    if ((prev_step >= -CALIBRATION_STEPS && prev_step <= CALIBRATION_STEPS) || seen == ref) return;
    if (!(low < seen && seen < high)) return;
    const int64_t q = ((int64_t)prev_step << 16) / ((int64_t)seen - ref);
    if (q > 0x7FFF) *scale = (int)((2 * (int64_t)*scale + q) / 3);
}

static void follow_sprite_update() {
    const int sx = ((follow_sprite_pos & 0xFF) << 2) | ((follow_sprite_ctl & 1) << 1);
    const int sy = (((follow_sprite_pos >> 8) & 0xFF) | ((follow_sprite_ctl & 4) << 6)) << 1;
    if (follow_count == 0) return;
    if (follow_count-- == 1) return;
    calibrate(follow_prev_dx, sx, mouse_ref_x, fetch_start * 4 + 74, fetch_stop * 4 - 40, &mouse_scale_x);
    calibrate(follow_prev_dy, sy, mouse_ref_y, display_window_vstart + 20, display_window_vstop - 20,
              &mouse_scale_y);
    int tx, ty;
    pointer_target(&tx, &ty);
    const int dx = clamp_step((((int64_t)tx - sx) & ~(int64_t)1) * mouse_scale_x >> 16);
    const int dy = clamp_step((((int64_t)ty - sy) & ~(int64_t)1) * mouse_scale_y >> 16);
    mouse_ref_x = sx;
    mouse_ref_y = sy;
    follow_prev_dx = dx;
    follow_prev_dy = dy;
    add_to_counters(dx, dy);
}

void update_mouse_counters() {
    if (mouse_hold_frames > 0) {
        mouse_counter_x = mouse_counter_y = 0;
        return;
    }
    if (mouse_mode == 0) {
        // A large move reaches the counters over several reads; the move the
        // pointer entered the window with is absorbed.
        const int dx = pointer_x - mouse_last_x;
        const int dy = pointer_y - mouse_last_y;
        const int sx = clamp_step(dx), sy = clamp_step(dy);
        if (!pointer_entered) add_to_counters(sx, sy);
        mouse_last_x += pointer_entered ? dx : sx;
        mouse_last_y += pointer_entered ? dy : sy;
    } else if (mouse_mode == 1) {
        const int dx = clamp_step(((int64_t)pointer_x - mouse_ref_x) * mouse_scale_x >> 16);
        const int dy = clamp_step(((int64_t)pointer_y - mouse_ref_y) * mouse_scale_y >> 16);
        mouse_ref_x = pointer_x;
        mouse_ref_y = pointer_y;
        add_to_counters(dx, dy);
    } else {
        follow_sprite_update();
    }
}

uint32_t mouse_position_trap() {
    int x, y;
    if (card_screen_shown) {
        x = pointer_x + card_state.x_offset;
        y = pointer_y + card_state.y_offset;
    } else {
        pointer_target(&x, &y);
    }
    switch (cpu_state.regs[0]) {
        case 0:
            return mouse_hold_frames ? 0xFFFFFFFFu : (uint32_t)pointer_tracking_available();
        case 1:
            mouse_hold_frames = HOLD_FRAMES;
            return (uint32_t)x;
        case 2:
            return (uint32_t)y;
        default:
            return 0;
    }
}

static uint16_t mouse_word() { return (uint16_t)((mouse_counter_y << 8) + (mouse_counter_x & 0xFF)); }

uint16_t read_joy0dat() {
    if (port_mode(0) != PORT_MODE_MOUSE) return (uint16_t)joy0_direction;
    update_mouse_counters();
    return mouse_word();
}

uint16_t read_joy1dat() {
    if (port_mode(1) != PORT_MODE_MOUSE) return (uint16_t)joy1_direction;
    update_mouse_counters();
    return mouse_word();
}

void write_joytest(uint16_t value, int) {
    if (port_mode(0) != PORT_MODE_MOUSE) return;
    mouse_counter_x = value & 0xFC;
    mouse_counter_y = (value >> 8) & 0xFC;
}

void write_potgo(uint16_t value, int) { potgo_reg = value; }

constexpr int POT_RIGHT_BUTTON_0 = 0x0400, POT_MIDDLE_BUTTON_0 = 0x0100;
constexpr int POT_RIGHT_BUTTON_1 = 0x4000, POT_MIDDLE_BUTTON_1 = 0x1000;
constexpr int BUTTON_SECOND = 0x02, BUTTON_THIRD = 0x04;

// Each pot line reads 1 in both its bits when POTGO sets its OUT or DAT bit;
// a pressed extra button pulls its line low.
uint16_t read_potgor() {
    int g = potgo_reg;
    g = (g | (g << 1)) & 0xAA00;
    int r = g | ((g & 0xFFFF) >> 1);
    const int mode0 = port_mode(0), mode1 = port_mode(1);
    if (mode0 == PORT_MODE_MOUSE) {
        if (button_down[3]) r &= ~POT_RIGHT_BUTTON_0;
        if (button_down[2]) r &= ~POT_MIDDLE_BUTTON_0;
    } else if (mode0 == 0 || mode0 == 1) {
        if (joy0_buttons & BUTTON_SECOND) r &= ~POT_RIGHT_BUTTON_0;
        if (joy0_buttons & BUTTON_THIRD) r &= ~POT_MIDDLE_BUTTON_0;
    }
    if (mode1 == 0 || mode1 == 1) {
        if (joy1_buttons & BUTTON_SECOND) r &= ~POT_RIGHT_BUTTON_1;
        if (joy1_buttons & BUTTON_THIRD) r &= ~POT_MIDDLE_BUTTON_1;
    }
    return (uint16_t)r;
}

uint16_t read_pot0dat() {
    if (port_mode(0) == PORT_MODE_MOUSE) {
        if (button_down[3])
            pot0dat_value = (uint16_t)((pot0dat_value & 0xFF00) | ((pot0dat_value + 1) & 0xFF));
        if (button_down[2]) pot0dat_value = (uint16_t)(pot0dat_value + 0x100);
    }
    return pot0dat_value;
}

void gameports_power_on() {
    mouse_mode = 0;
    mouse_counter_x = mouse_counter_y = mouse_last_x = mouse_last_y = mouse_ref_x = mouse_ref_y = 0;
    mouse_scale_x = mouse_scale_y = UNIT_SCALE;
    follow_prev_dx = follow_prev_dy = follow_sprite_pos = follow_sprite_ctl = follow_count = 0;
    mouse_hold_frames = 0;
    potgo_reg = pot0dat_value = 0;
}

static const custom_register_def gameport_rows[] = {
    {0x00A, {"JOY0DAT", read_joy0dat, nullptr, 0}}, {0x00C, {"JOY1DAT", read_joy1dat, nullptr, 0}},
    {0x012, {"POT0DAT", read_pot0dat, nullptr, 0}}, {0x016, {"POTGOR", read_potgor, nullptr, 0}},
    {0x034, {"POTGO", nullptr, write_potgo, 0}},    {0x036, {"JOYTEST", nullptr, write_joytest, 0}},
};

void gameports_define_registers() {
    define_custom_registers(gameport_rows, sizeof gameport_rows / sizeof gameport_rows[0]);
}
