// The card's mode list from a real X server: an Xvfb server of the test's
// own at 1024 x 768 and depths 8, 16 and 24, the X11 front end opened on
// it, and the first card reset taking the modes and the pixel format from
// the server.
// The test framework before the X headers, whose None macro would break it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/rtg/card_fixture.h"
#include "tests/support/xvfb.h"

namespace {

using xvfb_test::under_ci;

struct Depth {
    int depth, bytes_per_pixel, formats;
};

class CardX11 : public testing::TestWithParam<Depth> {};

}  // namespace

TEST_P(CardX11, ModesAndImageFromTheServer) {
    const Depth p = GetParam();
    char display_name[64] = {};
    const pid_t xvfb = xvfb_test::start_xvfb(("1024x768x" + std::to_string(p.depth)).c_str(), display_name);
    if (xvfb < 0) {
        if (under_ci()) FAIL() << "Xvfb could not be started";
        GTEST_SKIP() << "no Xvfb";
    }
    setenv("DISPLAY", display_name, 1);
    card_test::power_on_with_card();
    install_x11_frontend();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool opened = open_x_display() && host_display_open();
    card_first_reset = 1;
    card_reset();
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(opened);
    EXPECT_EQ(card_mode_count, 9);
    EXPECT_EQ(card_pixel_formats, p.formats);
    const int bits = 8 * p.bytes_per_pixel;
    const std::string first = "1024x768, " + std::to_string(bits) + "-bit, 75 Hz";
    const std::string last = "320x200, " + std::to_string(bits) + "-bit, 75 Hz";
    EXPECT_EQ(card_modes[0].name, first);
    EXPECT_EQ(card_modes[8].name, last);
    EXPECT_EQ(card_modes[3].width, 640u);
    EXPECT_EQ(card_modes[3].height, 480u);
    // The card image was made for the largest mode (its image line printed
    // a second time).
    EXPECT_NE(out.find("image buffer.\n"), std::string::npos);
    set_host_card_mode(640, 480, bits);
    EXPECT_EQ(card_host_mode.image_width, 1024);
    EXPECT_EQ(card_host_mode.image_height, 768);
    EXPECT_GE(card_host_mode.bytes_per_row, 1024 * p.bytes_per_pixel);
    EXPECT_NE(lock_card_image(), nullptr);
    host_display_close();
    host_frontend = headless_frontend;
    xvfb_test::stop_xvfb(xvfb);
}

INSTANTIATE_TEST_SUITE_P(Depths, CardX11,
                         testing::Values(Depth{8, 1, 0x0002}, Depth{16, 2, 0x0010}, Depth{24, 4, 0x0200}),
                         [](const testing::TestParamInfo<Depth>& info) {
                             return "depth" + std::to_string(info.param.depth);
                         });
