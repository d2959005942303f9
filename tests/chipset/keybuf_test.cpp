// The key buffer and the keyboard joysticks: queueing, the overrun, the
// three key sets in every -J mode, the direction words, the right Ctrl key.
#include "chipset/keybuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/options.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

class KeyBuffer : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    void set_modes(int port0, int port1) {
        current_options.joystick_modes = port0 | port1 << 8;
        assign_keyboard_joysticks();
    }
};

std::vector<int> drain() {
    std::vector<int> keys;
    while (key_buffer_not_empty()) keys.push_back(key_buffer_take());
    return keys;
}

TEST_F(KeyBuffer, HoldsAtMost255KeysAndReportsEachOverrun) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 255; i++) feed_key_event((i % 0x60) << 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    feed_key_event(0x20 << 1);
    feed_key_event(0x21 << 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Keyboard buffer overrun. Congratulations.\nKeyboard buffer overrun. Congratulations.\n");
    const std::vector<int> keys = drain();
    ASSERT_EQ(keys.size(), 255u);
    for (int i = 0; i < 255; i++) ASSERT_EQ(keys[(size_t)i], (i % 0x60) << 1) << i;
    // The ring goes on across its end.
    feed_key_event(0x33 << 1 | 1);
    EXPECT_EQ(drain(), std::vector<int>{0x33 << 1 | 1});
}

TEST_F(KeyBuffer, FullBufferDropsJoystickKeysToo) {
    set_modes(3, 2);
    for (int i = 0; i < 255; i++) feed_key_event(0x20 << 1);
    testing::internal::CaptureStderr();
    feed_key_event(0x3E << 1);  // pad 8: port 0's up, but the buffer is full
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(keyboard_joysticks[0].up, 0);
}

// Every key of every set, with its set active (on port 1) and not: active,
// it moves the field and is not queued; otherwise it is queued unchanged
// (the right Ctrl key as the Amiga Ctrl key).
TEST_F(KeyBuffer, KeySetsDriveTheirJoystickOrQueueTheKey) {
    struct Case {
        int mode, code;
        int keyboard_joystick::*field;
        int queued_press;  // when the set is not active
    };
    const Case cases[] = {
        {3, 0x3E, &keyboard_joystick::up, 0x7C},    {3, 0x2D, &keyboard_joystick::left, 0x5A},
        {3, 0x2F, &keyboard_joystick::right, 0x5E}, {3, 0x1E, &keyboard_joystick::down, 0x3C},
        {3, 0x0F, &keyboard_joystick::fire, 0x1E},  {3, 0x2E, &keyboard_joystick::fire, 0x5C},
        {4, 0x4C, &keyboard_joystick::up, 0x98},    {4, 0x4F, &keyboard_joystick::left, 0x9E},
        {4, 0x4E, &keyboard_joystick::right, 0x9C}, {4, 0x4D, &keyboard_joystick::down, 0x9A},
        {4, 0x103, &keyboard_joystick::fire, 0xC6}, {5, 0x14, &keyboard_joystick::up, 0x28},
        {5, 0x23, &keyboard_joystick::left, 0x46},  {5, 0x25, &keyboard_joystick::right, 0x4A},
        {5, 0x35, &keyboard_joystick::down, 0x6A},  {5, 0x64, &keyboard_joystick::fire, 0xC8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << std::hex << c.code);
        set_modes(2, c.mode);
        feed_key_event(c.code << 1);
        EXPECT_EQ(keyboard_joysticks[1].*c.field, 1);
        EXPECT_EQ(keyboard_joysticks[0].*c.field, 0);
        feed_key_event(c.code << 1 | 1);
        EXPECT_EQ(keyboard_joysticks[1].*c.field, 0);
        EXPECT_TRUE(drain().empty());
        // Another keyboard mode on port 1: this set is not active.
        set_modes(2, c.mode == 3 ? 4 : 3);
        feed_key_event(c.code << 1);
        feed_key_event(c.code << 1 | 1);
        EXPECT_EQ(drain(), (std::vector<int>{c.queued_press, c.queued_press | 1}));
    }
}

TEST_F(KeyBuffer, DirectionWordsAndButtonsOfEveryMode) {
    struct Case {
        int mode;
        keyboard_joystick held;
        int direction, buttons;
    };
    const Case cases[] = {
        {3, {0, 0, 1, 1, 0}, 0x0002, 0},  // right and down: bit 0 = right XOR down = 0
        {3, {0, 1, 0, 0, 0}, 0x0300, 0},  // left alone
        {4, {1, 0, 0, 0, 1}, 0x0100, 1},  // up, fire
        {5, {0, 0, 1, 0, 0}, 0x0003, 0},  // right alone
        {5, {0, 0, 0, 1, 0}, 0x0001, 0},  // down alone
        {2, {1, 1, 1, 1, 1}, 0, 0},       // a mouse port: nothing, whatever is held
        {0, {1, 1, 1, 1, 1}, 0, 0},       // host joysticks: none exists
        {1, {1, 1, 1, 1, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        for (int port = 0; port < 2; port++) {
            set_modes(port == 0 ? c.mode : 2, port == 1 ? c.mode : 2);
            keyboard_joysticks[port] = c.held;
            int direction = -1, buttons = -1;
            port_joystick_state(port, &direction, &buttons);
            EXPECT_EQ(direction, c.direction) << "mode " << c.mode << " port " << port;
            EXPECT_EQ(buttons, c.buttons) << "mode " << c.mode << " port " << port;
        }
    }
}

TEST_F(KeyBuffer, SameModeOnBothPortsDrivesPortZeroOnly) {
    set_modes(5, 5);
    feed_key_event(0x25 << 1);  // H: right
    EXPECT_EQ(keyboard_joysticks[0].right, 1);
    EXPECT_EQ(keyboard_joysticks[1].right, 0);
    int direction = -1, buttons = -1;
    port_joystick_state(1, &direction, &buttons);
    EXPECT_EQ(direction, 0);
}

TEST_F(KeyBuffer, RightControlIsTheAmigaControlKeyWithoutTheCursorSet) {
    set_modes(2, 0);
    feed_key_event(0x103 << 1);
    feed_key_event(0x103 << 1 | 1);
    EXPECT_EQ(drain(), (std::vector<int>{0xC6, 0xC7}));
    set_modes(4, 0);
    feed_key_event(0x103 << 1);
    EXPECT_EQ(keyboard_joysticks[0].fire, 1);
    EXPECT_TRUE(drain().empty());
}

// A key held while the modes change stays pressed in its record.
TEST_F(KeyBuffer, ModeChangeKeepsTheRecords) {
    set_modes(3, 0);
    feed_key_event(0x3E << 1);
    set_modes(2, 0);
    EXPECT_EQ(keyboard_joysticks[0].up, 1);
    EXPECT_EQ(keyboard_joystick_a, nullptr);
    feed_key_event(0x3E << 1 | 1);  // now queued, the record keeps its 1
    EXPECT_EQ(keyboard_joysticks[0].up, 1);
    EXPECT_EQ(drain(), std::vector<int>{0x7D});
}

TEST(KeyBufferDeath, TakingFromAnEmptyBufferIsAnInternalError) {
    power_on();
    EXPECT_DEATH(key_buffer_take(), "keybuf.c:[0-9]+: failed assertion `kpb_first != kpb_last'");
}

}  // namespace
