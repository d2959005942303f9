// Quit and reset requests and their take-over at the end of a frame, and
// whole runs of run_program in-process on a stand-in front end.
#include "core/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/dispatch.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/frontend.h"

namespace {

class QuitAndReset : public testing::Test {
protected:
    void SetUp() override {
        set_default_options();
        requested_options = current_options;
        quit_state = 0;
        clear_pending(0xFFFFFFFF);
    }
    void TearDown() override {
        quit_state = 0;
        clear_pending(0xFFFFFFFF);
    }
};

TEST_F(QuitAndReset, RequestsAreTakenOverAtTheFrameEnd) {
    enum Request { QUIT, RESET };
    struct Case {
        const char* what;
        int state_before;
        std::vector<Request> requests;
        int requested;  // quit_state after the requests
        int taken;      // after the frame end
    };
    const Case cases[] = {
        {"quit", 0, {QUIT}, -1, 1},
        {"reset", 0, {RESET}, -2, 2},
        {"reset after a quit leaves the quit in force", 0, {QUIT, RESET}, -1, 1},
        {"quit after a reset replaces the reset", 0, {RESET, QUIT}, -1, 1},
        {"reset during the first start", 2, {RESET}, -2, 2},
        {"reset after a quit was taken over", 1, {RESET}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quit_state = c.state_before;
        clear_pending(0xFFFFFFFF);
        for (Request r : c.requests) r == QUIT ? request_quit() : request_reset();
        EXPECT_EQ(quit_state, c.requested);
        beam_frame_end();
        EXPECT_EQ(quit_state, c.taken);
        const bool was_request = c.requested < 0;
        EXPECT_EQ((get_pending() & PENDING_BREAK) != 0, was_request);
        EXPECT_TRUE(get_pending() & PENDING_CHECK_INTERRUPT);
    }
}

// Drives the chips through emulated time, cycle by cycle as the run loop
// does when an event is near.
void run_cycles(uint32_t cycles) {
    current_options.cpu_speed = 1;
    for (uint32_t i = 0; i < cycles; i++) event_step();
}

TEST_F(QuitAndReset, AQuitDuringAFrameWaitsForThatFramesEnd) {
    requested_options.cpu_speed = 1;
    custom_chips_reset();
    const uint32_t frame = CYCLES_PER_LINE * LINES_PER_FRAME;
    run_cycles(CYCLES_PER_LINE * 100 + 5);
    request_quit();
    // The rest of the frame end is skipped: no settings are applied.
    requested_options.joystick_modes = 0x0302;
    run_cycles(frame - (CYCLES_PER_LINE * 100 + 5) - 1);
    EXPECT_EQ(quit_state, -1);
    EXPECT_FALSE(get_pending() & PENDING_BREAK);
    run_cycles(1);
    EXPECT_EQ(quit_state, 1);
    EXPECT_TRUE(get_pending() & PENDING_BREAK);
    EXPECT_NE(current_options.joystick_modes, 0x0302);
    // A reset now cannot undo the quit.
    request_reset();
    run_cycles(frame);
    EXPECT_EQ(quit_state, 1);
}

// ---------------------------------------------------------------------------
// run_program on a stand-in front end

int display_opens;
int display_closes;
int polls;
int display_result;
bool quit_on_first_poll;

int fake_open_x_display() { return 1; }
int fake_display_open() {
    display_opens++;
    return display_result;
}
void fake_display_close() { display_closes++; }
void fake_poll() {
    if (polls++ == 0 && quit_on_first_poll) request_quit();
}

class WholeRun : public testing::Test {
protected:
    std::string home;
    std::string old_home;
    bool had_home = false;
    std::vector<opcode_handler> saved_table;

    void SetUp() override {
        // Other suites keep the dispatch table they built; put it back after.
        saved_table.assign(opcode_handler_table, opcode_handler_table + 65536);
        if (const char* h = std::getenv("HOME")) {
            had_home = true;
            old_home = h;
        }
        char dir[] = "/tmp/tyx-home-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        setenv("HOME", home.c_str(), 1);
        host_frontend = {fake_open_x_display, fake_display_open, fake_display_close, fake_poll};
        display_opens = display_closes = polls = 0;
        display_result = 1;
        quit_on_first_poll = false;
        quit_state = 0;
    }
    void TearDown() override {
        host_frontend = headless_frontend;
        if (had_home)
            setenv("HOME", old_home.c_str(), 1);
        else
            unsetenv("HOME");
        rmdir(home.c_str());
        std::copy(saved_table.begin(), saved_table.end(), opcode_handler_table);
        quit_state = 0;
        clear_pending(0xFFFFFFFF);
    }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "tyx");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int status = run_program((int)args.size(), argv.data());
        testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string err;
};

TEST_F(WholeRun, AWindowThatCannotBeMadeIsAFailureAfterTheShutDown) {
    display_result = 0;
    EXPECT_EQ(run({"-r", "/nonexistent/tyx-test/kick.rom"}), 1);
    EXPECT_EQ(display_opens, 1);
    EXPECT_EQ(display_closes, 1);  // the shut-down ran
    EXPECT_EQ(quit_state, 0);      // the machine never started
    EXPECT_EQ(polls, 0);
}

TEST_F(WholeRun, AKickstartThatGivesUpIsAFailure) {
    EXPECT_EQ(run({"-r", std::string(TYX_M68K_DIR) + "/giveup_rom.rom"}), 1);
    EXPECT_NE(err.find("Your Kickstart requires a 68020 CPU. Giving up.\n"
                       "Illegal instruction: 4e7b at 00f80034\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(display_closes, 1);
}

TEST_F(WholeRun, AQuitFromTheFrontEndEndsTheRunWithSuccess) {
    quit_on_first_poll = true;
    EXPECT_EQ(run({"-r", "/nonexistent/tyx-test/kick.rom"}), 0);
    EXPECT_NE(err.find("No Kickstart ROM found.\nTrying to use Kickstart replacement.\n"), std::string::npos)
        << err;
    EXPECT_EQ(polls, 1);  // taken over at the end of the first frame
    EXPECT_EQ(quit_state, 1);
    EXPECT_EQ(display_closes, 1);
}

// The program powers the machine on through the same list as the tests: a
// run starts from the power-on state whatever ran before it in the process.
TEST_F(WholeRun, ARunStartsFromThePowerOnState) {
    frames_completed = 1000;  // a power-on count; a reset keeps it
    quit_on_first_poll = true;
    EXPECT_EQ(run({"-r", "/nonexistent/tyx-test/kick.rom"}), 0);
    EXPECT_EQ(frames_completed, 1u);
}

}  // namespace
