// Game ports: the mouse counters in relative, free and follow-sprite mode,
// JOYxDAT, JOYTEST, POTGO/POTGOR with the extra buttons, POT0DAT, the
// mouse-position trap and its hold, the mode switches.
#include "chipset/gameports.h"

#include <gtest/gtest.h>

#include <string>

#include "chipset/custom.h"
#include "chipset/display.h"
#include "chipset/keybuf.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/frontend.h"
#include "host/input.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t JOY0DAT = 0x00A, JOY1DAT = 0x00C, POT0DAT = 0x012, POTGOR = 0x016, POTGO = 0x034,
                   JOYTEST = 0x036;

class GamePorts : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        current_options.joystick_modes = 0x0002;  // port 0 mouse, port 1 host joystick
    }
    void relative_mode_at(int x, int y) {
        mouse_mode = 0;
        pointer_x = mouse_last_x = x;
        pointer_y = mouse_last_y = y;
        mouse_counter_x = mouse_counter_y = 0;
    }
};

TEST_F(GamePorts, RunsInTheFreeModeAfterTheFirstReset) {
    EXPECT_EQ(mouse_mode, 1);
    EXPECT_EQ(mouse_scale_x, 0x10000);
}

TEST_F(GamePorts, RelativeModeSpreadsALargeMoveOverReads) {
    relative_mode_at(100, 50);
    pointer_x = 400;
    pointer_y = 40;
    const int expected_x[] = {127, 254, 300, 300};
    for (int i = 0; i < 4; i++) {
        custom_read(JOY0DAT);
        EXPECT_EQ(mouse_counter_x, expected_x[i]) << "read " << i;
    }
    EXPECT_EQ(mouse_counter_y, (-10) & 0xFFFF);
    EXPECT_EQ(custom_read(JOY0DAT), (uint16_t)(((-10) << 8) + (300 & 0xFF)));
}

TEST_F(GamePorts, RelativeModeAbsorbsTheMoveOfTheEnteringPointer) {
    relative_mode_at(0, 0);
    input_pointer_enter(500, 300);
    custom_read(JOY0DAT);
    EXPECT_EQ(mouse_counter_x, 0);
    EXPECT_EQ(mouse_counter_y, 0);
    EXPECT_EQ(mouse_last_x, 500);
    input_poll_begin();  // the next poll: the pointer moves on normally
    pointer_x = 510;
    custom_read(JOY0DAT);
    EXPECT_EQ(mouse_counter_x, 10);
}

TEST_F(GamePorts, FreeModeScalesTheHostDelta) {
    struct Case {
        int scale, dx, dy, step_x, step_y;
    };
    const Case cases[] = {
        {0x10000, 5, -3, 5, -3},
        {0x8000, 10, -10, 5, -5},
        {0x10000, 1000, -1000, 127, -127},
        {0x20000, 50000, 0, 127, 0},  // beyond 32 bits before the shift
    };
    for (const Case& c : cases) {
        set_mouse_mode_free();
        mouse_scale_x = mouse_scale_y = c.scale;
        mouse_counter_x = mouse_counter_y = 0;
        pointer_x = mouse_ref_x + c.dx;
        pointer_y = mouse_ref_y + c.dy;
        custom_read(JOY0DAT);
        EXPECT_EQ((int16_t)mouse_counter_x, c.step_x) << c.scale << " " << c.dx;
        EXPECT_EQ((int16_t)mouse_counter_y, c.step_y) << c.scale << " " << c.dy;
        EXPECT_EQ(mouse_ref_x, pointer_x);
    }
}

TEST_F(GamePorts, MouseWordAndPortsInOtherModes) {
    mouse_hold_frames = 0;
    relative_mode_at(0, 0);
    mouse_counter_y = 0x1FF;
    mouse_counter_x = 0x180;
    EXPECT_EQ(custom_read(JOY0DAT), 0xFF80);
    joy1_direction = 0x0303;
    EXPECT_EQ(custom_read(JOY1DAT), 0x0303);  // port 1 is a joystick
    current_options.joystick_modes = 0x0200;  // the mouse on port 1
    joy0_direction = 0x0102;
    EXPECT_EQ(custom_read(JOY0DAT), 0x0102);
    EXPECT_EQ(custom_read(JOY1DAT), 0xFF80);
}

TEST_F(GamePorts, JoytestSetsTheCountersOfAMousePortZero) {
    custom_write(JOYTEST, 0x1234);
    EXPECT_EQ(mouse_counter_x, 0x34);
    EXPECT_EQ(mouse_counter_y, 0x10);
    current_options.joystick_modes = 0x0003;
    custom_write(JOYTEST, 0xFFFF);
    EXPECT_EQ(mouse_counter_x, 0x34);
}

TEST_F(GamePorts, PotgorShowsTheDrivenLinesAndTheExtraButtons) {
    struct Case {
        int modes;
        uint16_t potgo;
        int middle, right, joy0, joy1;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x0002, 0xFF00, 0, 0, 0, 0, 0xFF00},
        {0x0002, 0xFF00, 0, 1, 0, 0, 0xFB00},  // right mouse button
        {0x0002, 0xFF00, 1, 0, 0, 0, 0xFE00},  // middle mouse button
        {0x0002, 0x0000, 0, 0, 0, 0, 0x0000},
        {0x0002, 0x0100, 0, 0, 0, 0, 0x0300},  // OUT bit of one line: both its bits
        {0x0002, 0x0200, 0, 0, 0, 0, 0x0300},  // DAT bit likewise
        {0x0002, 0xFF00, 0, 0, 6, 0, 0xFF00},  // a mouse port ignores joy0_buttons
        {0x0000, 0xFF00, 0, 1, 2, 0, 0xFB00},  // joystick port 0: second button
        {0x0000, 0xFF00, 0, 0, 4, 0, 0xFE00},  // third button
        {0x0000, 0xFF00, 0, 0, 0, 6, 0xAF00},  // port 1's two extra buttons
        {0x0200, 0xFF00, 1, 1, 0, 6, 0xFF00},  // a mouse on port 1 has none here
    };
    for (const Case& c : cases) {
        current_options.joystick_modes = c.modes;
        custom_write(POTGO, c.potgo);
        button_down[2] = c.middle;
        button_down[3] = c.right;
        joy0_buttons = c.joy0;
        joy1_buttons = c.joy1;
        EXPECT_EQ(custom_read(POTGOR), c.expected)
            << std::hex << c.modes << " " << c.potgo << " " << c.middle << c.right << c.joy0 << c.joy1;
    }
}

TEST_F(GamePorts, Pot0datCountsWhileTheButtonsAreHeld) {
    pot0dat_value = 0x12FF;
    button_down[3] = 1;
    EXPECT_EQ(custom_read(POT0DAT), 0x1200);  // the low byte wraps alone
    button_down[3] = 0;
    button_down[2] = 1;
    pot0dat_value = 0xFF05;
    EXPECT_EQ(custom_read(POT0DAT), 0x0005);
    current_options.joystick_modes = 0x0000;
    EXPECT_EQ(custom_read(POT0DAT), 0x0005);  // counts only in mouse mode
}

// The trap's x query holds the counters at 0 for ten frames.
TEST_F(GamePorts, PositionTrapHoldsTheCounters) {
    relative_mode_at(10, 10);
    cpu_state.regs[0] = 0;
    EXPECT_EQ(mouse_position_trap(), 1u);
    cpu_state.regs[0] = 1;
    mouse_position_trap();
    EXPECT_EQ(mouse_hold_frames, 10);
    cpu_state.regs[0] = 0;
    EXPECT_EQ(mouse_position_trap(), 0xFFFFFFFFu);
    cpu_state.regs[0] = 7;
    EXPECT_EQ(mouse_position_trap(), 0u);
    pointer_x = 50;
    EXPECT_EQ(custom_read(JOY0DAT), 0);
    run_frames(9);
    EXPECT_EQ(mouse_hold_frames, 1);
    EXPECT_EQ(custom_read(JOY0DAT), 0);
    run_frames(1);
    cpu_state.regs[0] = 0;
    EXPECT_EQ(mouse_position_trap(), 1u);
    pointer_x = 60;
    custom_read(JOY0DAT);
    EXPECT_NE(mouse_counter_x, 0);
}

TEST_F(GamePorts, PositionTrapGivesThePointerInSpriteCoordinates) {
    const int height = host_frame_buffer.height;
    ASSERT_GT(height, 10);
    display_h_offset = 8;
    display_v_offset = 30;
    pointer_x = 100;
    pointer_y = height + 50;  // below the image: the last row, stored back
    cpu_state.regs[0] = 1;
    const uint32_t x = mouse_position_trap();
    EXPECT_EQ(pointer_y, height - 1);
    EXPECT_EQ(x, (uint32_t)(((100 + 8) << (1 - pixel_shift)) + 112));
    cpu_state.regs[0] = 2;
    EXPECT_EQ(mouse_position_trap(), (uint32_t)((row_to_line[height - 1] + 30 - 21) << 1));
    pointer_y = -5;  // above the image: the first row
    mouse_position_trap();
    EXPECT_EQ(pointer_y, 0);
}

// Follow sprite: each sample of sprite 0 is used by one update; the steps go
// toward the pointer, clamped.
TEST_F(GamePorts, FollowSpriteSteersTowardThePointer) {
    set_mouse_mode_follow_sprite();
    display_h_offset = 0;
    display_v_offset = 0;
    pointer_x = 100;
    pointer_y = 100;
    mouse_counter_x = mouse_counter_y = 0;
    custom_read(JOY0DAT);  // no sample: nothing
    EXPECT_EQ(mouse_counter_x, 0);
    follow_sprite_pos = 0x6040;  // vstart 0x60, hstart 0x40
    follow_sprite_ctl = 0;
    follow_count = 2;
    custom_read(JOY0DAT);
    const int sx = 0x40 << 2, sy = 0x60 << 1;
    const int tx = (100 << (1 - pixel_shift)) + 112, ty = (row_to_line[100] - 21) << 1;
    auto clamp = [](int d) { return d < -127 ? -127 : d > 127 ? 127 : d; };
    EXPECT_EQ((int16_t)mouse_counter_x, clamp((tx - sx) & ~1));
    EXPECT_EQ((int16_t)mouse_counter_y, clamp((ty - sy) & ~1));
    EXPECT_EQ(mouse_ref_x, sx);
    EXPECT_EQ(mouse_ref_y, sy);
    EXPECT_EQ(follow_count, 1);
    const int cx = mouse_counter_x;
    custom_read(JOY0DAT);  // the same sample is not used twice
    custom_read(JOY0DAT);
    EXPECT_EQ(mouse_counter_x, cx);
    EXPECT_EQ(follow_count, 0);
}

// A large step whose effect on the sprite is seen moves the scale a third
// of the way toward what the step showed.
TEST_F(GamePorts, FollowSpriteCalibratesItsScale) {
    set_mouse_mode_follow_sprite();
    fetch_start = 0x38 / 2;
    fetch_stop = 0xD0;
    follow_prev_dx = 100;
    mouse_ref_x = 0x200;
    follow_sprite_pos = 0x0090 + 0x6000;  // sx = 0x240: the sprite moved 0x40 for 100 steps
    follow_count = 2;
    pointer_x = 0;
    custom_read(JOY0DAT);
    const int64_t q = ((int64_t)100 << 16) / 0x40;
    EXPECT_EQ(mouse_scale_x, (int)((2 * 0x10000 + q) / 3));
    EXPECT_EQ(mouse_scale_y, 0x10000);  // no vertical step to learn from
}

TEST_F(GamePorts, ModeKeyCyclesBetweenFreeAndFollowSprite) {
    testing::internal::CaptureStderr();
    cycle_mouse_mode();
    EXPECT_EQ(mouse_mode, 2);
    cycle_mouse_mode();
    EXPECT_EQ(mouse_mode, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Follow sprite mode set\nDon't care mouse mode set\n");
    mouse_mode = 0;
    cycle_mouse_mode();
    EXPECT_EQ(mouse_mode, 0);
}

}  // namespace
