// Host keyboard and mouse input without a window: the common key table and
// the table of every keyboard language, the symbol order of a key, the
// command keys, auto-repeat suppression, buttons, the pointer and the reset
// combination.
#include "host/input.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

#include "chipset/custom.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/keymap.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

std::vector<int> drain() {
    std::vector<int> keys;
    while (key_buffer_not_empty()) keys.push_back(key_buffer_take());
    return keys;
}

TEST(KeyTables, CommonTable) {
    struct Case {
        unsigned long keysym;
        int code;
    };
    const Case cases[] = {
        {XK_b, 0x35},
        {XK_B, 0x35},
        {XK_x, 0x32},
        {XK_1, 0x01},
        {XK_0, 0x0A},
        {XK_space, 0x40},
        {XK_BackSpace, 0x41},
        {XK_Return, 0x44},
        {XK_Escape, 0x45},
        {XK_Delete, 0x46},
        {XK_Prior, 0x67},
        {XK_Next, 0x66},
        {XK_Insert, 0x5F},
        {XK_Home, 0x5A},
        {XK_End, 0x5B},
        {XK_KP_Home, 0x3D},
        {XK_KP_Begin, 0x2E},
        {XK_KP_0, 0x0F},
        {XK_KP_9, 0x3F},
        {XK_F1, 0x50},
        {XK_F10, 0x59},
        {XK_F11, 0x0D},
        {XK_F12, 0x100},
        {XK_F14, 0x101},
        {XK_Scroll_Lock, 0x101},
        {XK_Control_L, 0x63},
        {XK_Control_R, 0x103},
        {XK_Hyper_L, 0x66},
        {XK_Meta_R, 0x67},
        {XK_Alt_R, 0x65},
        {XK_a, -1},
        {XK_m, -1},
        {XK_comma, -1},
        {XK_F13, -1},
        {0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(keysym_to_raw_key(c.keysym), c.code) << std::hex << c.keysym;
}

// Rows of the language tables, every language, both cases of the letters.
TEST(KeyTables, EveryLanguageTable) {
    constexpr int N = -1;
    struct Case {
        unsigned long keysym;
        int code[KEYBOARD_LAYOUTS];  // us, de, se, fr, it, es
    };
    const Case cases[] = {
        {XK_numbersign, {N, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B}},
        {XK_apostrophe, {0x2A, 0x0C, N, N, 0x0B, 0x0B}},
        {XK_comma, {0x38, 0x38, 0x38, 0x37, 0x38, 0x38}},
        {XK_minus, {0x0B, 0x3A, 0x3A, 0x0C, 0x3A, 0x3A}},
        {XK_slash, {0x3A, N, N, 0x39, N, N}},
        {XK_at, {N, N, 0x00, N, N, N}},
        {XK_a, {0x20, 0x20, 0x20, 0x10, 0x20, 0x20}},
        {XK_Q, {0x10, 0x10, 0x10, 0x20, 0x10, 0x10}},
        {XK_w, {0x11, 0x11, 0x11, 0x31, 0x11, 0x11}},
        {XK_y, {0x15, 0x31, 0x15, 0x15, 0x15, 0x15}},
        {XK_z, {0x31, 0x15, 0x31, 0x11, 0x31, 0x31}},
        {XK_m, {0x37, 0x37, 0x37, 0x29, 0x37, 0x37}},
        {XK_backslash, {0x0D, N, 0x0B, 0x0D, 0x00, 0x00}},
        {XK_grave, {0x00, N, N, N, N, N}},
        {XK_onehalf, {N, N, 0x00, N, N, N}},
        {XK_agrave, {N, N, N, N, 0x2A, N}},
        {XK_Adiaeresis, {N, 0x2A, 0x2A, N, N, N}},
        {XK_aring, {N, N, 0x1A, N, N, N}},
        {XK_ntilde, {N, N, N, N, N, 0x29}},
        {XK_odiaeresis, {N, 0x29, 0x29, N, N, N}},
        {XK_udiaeresis, {N, 0x1A, N, N, N, N}},
        {XK_ssharp, {N, 0x0B, N, N, N, N}},
        {XK_dead_acute, {N, N, N, N, N, 0x2A}},
        {XK_dead_circumflex, {N, N, N, N, N, 0x1A}},
        {XK_division, {N, N, N, N, N, N}},  // no letter: not folded onto a capital
    };
    int (*const tables[KEYBOARD_LAYOUTS])(unsigned long) = {
        keysym_to_raw_key_us, keysym_to_raw_key_de, keysym_to_raw_key_se,
        keysym_to_raw_key_fr, keysym_to_raw_key_it, keysym_to_raw_key_es,
    };
    for (const Case& c : cases) {
        for (int l = 0; l < KEYBOARD_LAYOUTS; l++) {
            EXPECT_EQ(tables[l](c.keysym), c.code[l]) << std::hex << c.keysym << " layout " << l;
            current_options.keyboard_layout = l;
            const unsigned long symbols[] = {c.keysym, 0};
            EXPECT_EQ(raw_key_of_key_symbols(symbols, 2), c.code[l])
                << std::hex << c.keysym << " layout " << l;
        }
    }
    current_options.keyboard_layout = 6;  // no language: the common table alone
    const unsigned long a[] = {XK_a, 0};
    EXPECT_EQ(raw_key_of_key_symbols(a, 2), -1);
    current_options.keyboard_layout = 0;
}

TEST(KeyTables, SymbolsOfAKeyAreTriedInOrder) {
    current_options.keyboard_layout = 0;
    struct Case {
        std::vector<unsigned long> symbols;
        int code;
    };
    const Case cases[] = {
        {{XK_F13, XK_plus, 0}, -1},                 // nothing maps before NoSymbol
        {{XK_numbersign, XK_apostrophe, 0}, 0x2A},  // the shifted symbol maps
        {{XK_2, XK_at, 0}, 0x02},                   // the unshifted symbol first
        {{XK_F13, 0, XK_a}, -1},                    // nothing after NoSymbol
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw_key_of_key_symbols(c.symbols.data(), (int)c.symbols.size()), c.code) << c.symbols[0];
}

class HostInput : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        input_reset();
    }
};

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
