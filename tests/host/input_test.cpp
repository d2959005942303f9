// Host keyboard and mouse input without a window: the command keys,
// auto-repeat suppression, buttons, the pointer and the reset combination.
#include "host/input.h"

#include <gtest/gtest.h>

#include <vector>

#include "chipset/custom.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "core/options.h"
#include "core/startup.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

std::vector<int> drain() {
    std::vector<int> keys;
    while (key_buffer_not_empty()) keys.push_back(key_buffer_take());
    return keys;
}

class HostInput : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        input_reset();
    }
};

// The drawing toggle flips its own bit of display_inhibit and leaves the
// others alone: toggled while the card screen is shown, the Amiga picture
// comes back once the card screen is left and the toggle pressed again.
TEST_F(HostInput, DrawingToggleFlipsOnlyItsOwnBit) {
    display_inhibit = DISPLAY_INHIBIT_CARD;  // the frame end showed the card screen
    input_key_press(HOST_KEY_DRAWING);
    input_key_release(HOST_KEY_DRAWING);
    EXPECT_EQ(display_inhibit, DISPLAY_INHIBIT_CARD | DISPLAY_INHIBIT_TOGGLE);
    display_inhibit &= ~DISPLAY_INHIBIT_CARD;  // the card screen is left
    EXPECT_EQ(display_inhibit, DISPLAY_INHIBIT_TOGGLE);
    input_key_press(HOST_KEY_DRAWING);
    EXPECT_EQ(display_inhibit, 0) << "drawing is back";
    display_inhibit = DISPLAY_INHIBIT_QUIT;
    input_key_press(HOST_KEY_DRAWING);
    input_key_press(HOST_KEY_DRAWING);
    EXPECT_EQ(display_inhibit, DISPLAY_INHIBIT_QUIT);
}

TEST_F(HostInput, RepeatedPressesReachTheBufferOnce) {
    input_key_press(0x20);
    input_key_press(0x20);  // the server's auto-repeat
    input_key_press(0x20);
    input_key_release(0x20);
    EXPECT_EQ(drain(), (std::vector<int>{0x40, 0x41}));
    input_key_press(-1);  // unmapped
    input_key_release(-1);
    EXPECT_TRUE(drain().empty());
}

TEST_F(HostInput, CommandKeysNeverReachTheBuffer) {
    testing::internal::CaptureStderr();
    const int mode = mouse_mode;
    input_key_press(HOST_KEY_MOUSE_MODE);
    input_key_release(HOST_KEY_MOUSE_MODE);
    EXPECT_EQ(mouse_mode, 2);
    EXPECT_NE(mouse_mode, mode);
    input_key_press(HOST_KEY_DRAWING);
    input_key_release(HOST_KEY_DRAWING);
    EXPECT_NE(display_inhibit, 0);
    input_key_press(HOST_KEY_DRAWING);
    EXPECT_EQ(display_inhibit, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(drain().empty());
}

// Keys held when the focus leaves get their release codes, right Ctrl
// included; keys already up and the command keys get none, and a second
// release of all gives nothing.
TEST_F(HostInput, ReleasingAllKeysReleasesOnlyTheKeysHeld) {
    input_key_press(0x20);
    input_key_press(0x60);
    input_key_press(HOST_KEY_RIGHT_CONTROL);
    input_key_press(0x33);
    input_key_release(0x33);
    input_key_press(HOST_KEY_MOUSE_MODE);
    EXPECT_EQ(drain(), (std::vector<int>{0x40, 0xC0, 0xC6, 0x66, 0x67}));  // right Ctrl: the Amiga's Ctrl
    input_release_all_keys();
    EXPECT_EQ(drain(), (std::vector<int>{0x41, 0xC1, 0xC7}));
    for (int code = 0; code < HOST_KEY_CODES; code++) EXPECT_EQ(key_down[code], 0) << code;
    input_release_all_keys();
    EXPECT_TRUE(drain().empty());
    input_key_press(0x20);  // pressed again: a press, as after any release
    EXPECT_EQ(drain(), (std::vector<int>{0x40}));
}

TEST_F(HostInput, LeftControlWithBothAmigaKeysRequestsAReset) {
    struct Case {
        std::vector<int> held;
        bool reset;
    };
    const Case cases[] = {
        {{0x63, 0x66, 0x67}, true},    // left Ctrl, Page Down, Page Up
        {{0x103, 0x66, 0x67}, false},  // right Ctrl is another key
        {{0x63, 0x66}, false},
    };
    for (const Case& c : cases) {
        input_reset();
        quit_state = 0;
        for (int k : c.held) input_key_press(k);
        input_poll_end();
        EXPECT_EQ(quit_state == -2, c.reset) << c.held.size() << " " << c.held[0];
        input_poll_end();  // again at every poll while held
        EXPECT_EQ(quit_state == -2, c.reset);
        drain();
    }
    quit_state = 0;
}

TEST_F(HostInput, ButtonsAndPointer) {
    for (int b : {1, 2, 3}) {
        input_button(b, 1);
        EXPECT_EQ(button_down[b], 1) << b;
        input_button(b, 0);
        EXPECT_EQ(button_down[b], 0) << b;
    }
    input_button(4, 1);  // wheel
    input_button(5, 1);
    input_button(0, 1);
    for (int b : button_down) EXPECT_EQ(b, 0);

    EXPECT_EQ(input_pointer_motion(5, 5), 0);  // not in the window
    input_pointer_enter(10, 20);
    EXPECT_EQ(pointer_entered, 1);
    EXPECT_EQ(input_pointer_motion(30, 40), 1);
    EXPECT_EQ(pointer_x, 30);
    input_pointer_leave();
    EXPECT_EQ(input_pointer_motion(99, 99), 0);
    EXPECT_EQ(pointer_x, 30);
    EXPECT_EQ(pointer_y, 40);
    input_poll_begin();
    EXPECT_EQ(pointer_entered, 0);
}

}  // namespace
