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

namespace {

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// Xvfb of the given depth on a display it picks itself; -1 when it cannot
// be started.
pid_t start_xvfb(int depth, char (&display)[64]) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 2);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = "1024x768x" + std::to_string(depth);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[32] = {};
    size_t got = 0;
    while (got < sizeof text - 1) {
        const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
        if (std::strchr(text, '\n')) break;
    }
    close(fds[0]);
    if (pid < 0 || got == 0) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        return -1;
    }
    text[std::strcspn(text, "\n")] = 0;
    std::snprintf(display, sizeof display, ":%s", text);
    return pid;
}

struct Depth {
    int depth, bytes_per_pixel, formats;
};

class CardX11 : public testing::TestWithParam<Depth> {};

}  // namespace

TEST_P(CardX11, ModesAndImageFromTheServer) {
    const Depth p = GetParam();
    char display_name[64] = {};
    const pid_t xvfb = start_xvfb(p.depth, display_name);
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
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, CardX11,
                         testing::Values(Depth{8, 1, 0x0002}, Depth{16, 2, 0x0010}, Depth{24, 4, 0x0200}),
                         [](const testing::TestParamInfo<Depth>& info) {
                             return "depth" + std::to_string(info.param.depth);
                         });
