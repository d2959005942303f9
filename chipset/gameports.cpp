// Game ports. No host input reaches them yet: the counters stand still and
// no button is pressed.
#include "chipset/gameports.h"

#include "chipset/custom.h"

int mouse_mode;
int mouse_hold_frames;

constexpr uint16_t POTGOR_NO_BUTTONS = 0xFF00;  // pulled-up pot lines: no right or middle button

void set_mouse_mode_free() { mouse_mode = 0; }
void set_mouse_mode_follow_sprite() { mouse_mode = 1; }

static const custom_register_def gameport_rows[] = {
    {0x00A, {"JOY0DAT", [] { return (uint16_t)0; }, nullptr, 0}},
    {0x00C, {"JOY1DAT", [] { return (uint16_t)0; }, nullptr, 0}},
    {0x012, {"POT0DAT", [] { return (uint16_t)0; }, nullptr, 0}},
    {0x016, {"POTGOR", [] { return POTGOR_NO_BUTTONS; }, nullptr, 0}},
    {0x034, {"POTGO", nullptr, [](uint16_t, int) {}, 0}},
    {0x036, {"JOYTEST", nullptr, [](uint16_t, int) {}, 0}},
};

void gameports_define_registers() {
    define_custom_registers(gameport_rows, sizeof gameport_rows / sizeof gameport_rows[0]);
}
