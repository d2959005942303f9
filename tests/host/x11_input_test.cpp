// Host input through a real X11 window: an Xvfb server of the test's own,
// the tyx window opened by the X11 front end, and key, button and pointer
// events made by the XTest extension on a second connection, read by the
// front end's event poll.
// The test framework before the X headers, whose None macro would break it.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/frontend.h"
#include "host/input.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/xvfb.h"

namespace {

using namespace machine_test;

using xvfb_test::under_ci;

Window find_window(Display* d, const char* name) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char* window_name = nullptr;
        if (XFetchName(d, children[i], &window_name) && window_name && std::strcmp(window_name, name) == 0)
            found = children[i];
        if (window_name) XFree(window_name);
    }
    if (children) XFree(children);
    return found;
}

class X11Input : public testing::Test {
protected:
    void SetUp() override {
        xvfb = xvfb_test::start_xvfb("800x600x24", display_name);
        if (xvfb < 0) {
            if (under_ci()) FAIL() << "Xvfb could not be started";
            GTEST_SKIP() << "no Xvfb";
        }
        setenv("DISPLAY", display_name, 1);
        power_on();
        install_x11_frontend();
        ASSERT_TRUE(open_x_display());
        ASSERT_TRUE(host_display_open());
        tester = XOpenDisplay(display_name);
        ASSERT_NE(tester, nullptr);
        int event_base, error_base, major, minor;
        ASSERT_TRUE(XTestQueryExtension(tester, &event_base, &error_base, &major, &minor));
        for (int i = 0; i < 200 && !window; i++) {
            window = find_window(tester, "TYX");
            if (!window) usleep(10000);
        }
        ASSERT_NE(window, 0u);
        XWindowAttributes a;
        for (int i = 0; i < 200; i++) {
            XGetWindowAttributes(tester, window, &a);
            if (a.map_state == IsViewable) break;
            usleep(10000);
        }
        ASSERT_EQ(a.map_state, IsViewable);
    }
    void TearDown() override {
        if (xvfb < 0) return;
        host_display_close();
        if (tester) XCloseDisplay(tester);
        host_frontend = headless_frontend;
        xvfb_test::stop_xvfb(xvfb);
    }
    // Polls the front end until `done` holds (or two seconds pass).
    template <typename F>
    bool poll_until(F done) {
        XSync(tester, False);
        for (int i = 0; i < 200; i++) {
            poll_host_events();
            if (done()) return true;
            usleep(10000);
        }
        return false;
    }
    void key(unsigned long keysym, bool press) {
        const KeyCode code = XKeysymToKeycode(tester, keysym);
        ASSERT_NE(code, 0) << std::hex << keysym;
        XTestFakeKeyEvent(tester, code, press, CurrentTime);
    }
    int auto_repeat_mode() {
        XKeyboardState state;
        XGetKeyboardControl(tester, &state);
        return state.global_auto_repeat;
    }
    std::vector<int> drain() {
        std::vector<int> keys;
        while (key_buffer_not_empty()) keys.push_back(key_buffer_take());
        return keys;
    }

    pid_t xvfb = -1;
    char display_name[64] = {};
    Display* tester = nullptr;
    Window window = 0;
};

TEST_F(X11Input, KeysButtonsPointerAndFocusReachTheMachine) {
    // The pointer moves into the window; focus on it switches auto-repeat off.
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 20, 30, CurrentTime);
    XSetInputFocus(tester, window, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return pointer_in_window && auto_repeat_mode() == AutoRepeatModeOff; }));

    // A key held while presses repeat: one press, one release.
    key(XK_c, true);
    key(XK_c, true);
    key(XK_c, true);
    key(XK_c, false);
    std::vector<int> keys;
    ASSERT_TRUE(poll_until([&] {
        for (int k : drain()) keys.push_back(k);
        return keys.size() >= 2;
    }));
    EXPECT_EQ(keys, (std::vector<int>{0x33 << 1, 0x33 << 1 | 1}));

    // F12 switches the mouse mode and feeds nothing.
    const int mode = mouse_mode;
    key(XK_F12, true);
    key(XK_F12, false);
    ASSERT_TRUE(poll_until([&] { return mouse_mode != mode; }));
    EXPECT_FALSE(key_buffer_not_empty());

    // Scroll_Lock toggles the drawing of frames.
    if (XKeysymToKeycode(tester, XK_Scroll_Lock)) {
        key(XK_Scroll_Lock, true);
        key(XK_Scroll_Lock, false);
        ASSERT_TRUE(poll_until([&] { return display_inhibit != 0; }));
        key(XK_Scroll_Lock, true);
        key(XK_Scroll_Lock, false);
        ASSERT_TRUE(poll_until([&] { return display_inhibit == 0; }));
    }

    // Pointer motion and the right button.
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 123, 77, CurrentTime);
    XTestFakeButtonEvent(tester, 3, True, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return pointer_x == 123 && pointer_y == 77 && button_down[3] == 1; }));
    XTestFakeButtonEvent(tester, 3, False, CurrentTime);
    XTestFakeButtonEvent(tester, 4, True, CurrentTime);  // the wheel changes nothing
    XTestFakeButtonEvent(tester, 4, False, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return button_down[3] == 0; }));
    for (int b : button_down) EXPECT_EQ(b, 0);

    // Left Ctrl with Page Down and Page Up (the two Amiga keys) resets.
    quit_state = 0;
    key(XK_Control_L, true);
    key(XK_Next, true);
    key(XK_Prior, true);
    ASSERT_TRUE(poll_until([&] { return quit_state == -2; }));
    key(XK_Prior, false);
    key(XK_Next, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(poll_until([&] { return !key_down[0x63] && !key_down[0x66] && !key_down[0x67]; }));
    quit_state = 0;

    // Focus elsewhere: auto-repeat on again.
    XSetInputFocus(tester, DefaultRootWindow(tester), RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return auto_repeat_mode() == AutoRepeatModeOn; }));
}

TEST_F(X11Input, ClosingTheWindowSwitchesAutoRepeatBackOn) {
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 20, 30, CurrentTime);
    XSetInputFocus(tester, window, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return auto_repeat_mode() == AutoRepeatModeOff; }));
    host_display_close();
    XSync(tester, False);
    EXPECT_EQ(auto_repeat_mode(), AutoRepeatModeOn);
}

// A key held while the focus moves away is released for the Amiga, even
// though its release goes to another window.
TEST_F(X11Input, KeysHeldWhenTheFocusLeavesAreReleased) {
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 20, 30, CurrentTime);
    XSetInputFocus(tester, window, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return auto_repeat_mode() == AutoRepeatModeOff; }));
    key(XK_Shift_L, true);
    key(XK_c, true);
    std::vector<int> keys;
    ASSERT_TRUE(poll_until([&] {
        for (int k : drain()) keys.push_back(k);
        return keys.size() >= 2;
    }));
    EXPECT_EQ(keys, (std::vector<int>{0x60 << 1, 0x33 << 1}));

    // Focus and pointer elsewhere (below the window).
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 400, 500, CurrentTime);
    XSetInputFocus(tester, DefaultRootWindow(tester), RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return auto_repeat_mode() == AutoRepeatModeOn; }));
    key(XK_c, false);  // let go elsewhere
    key(XK_Shift_L, false);
    XSync(tester, False);
    for (int i = 0; i < 10; i++) poll_host_events();
    EXPECT_EQ(drain(), (std::vector<int>{0x33 << 1 | 1, 0x60 << 1 | 1}));
    EXPECT_FALSE(key_down[0x33]);
    EXPECT_FALSE(key_down[0x60]);
}

// With a German layout the key whose symbol is y gives Z's place.
TEST_F(X11Input, LanguageTableOfTheLayoutOption) {
    current_options.keyboard_layout = 1;
    XTestFakeMotionEvent(tester, DefaultScreen(tester), 20, 30, CurrentTime);
    XSetInputFocus(tester, window, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(poll_until([&] { return pointer_in_window != 0; }));
    key(XK_y, true);
    key(XK_y, false);
    std::vector<int> keys;
    ASSERT_TRUE(poll_until([&] {
        for (int k : drain()) keys.push_back(k);
        return keys.size() >= 2;
    }));
    EXPECT_EQ(keys, (std::vector<int>{0x31 << 1, 0x31 << 1 | 1}));
    current_options.keyboard_layout = 0;
}

}  // namespace
