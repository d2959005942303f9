// The machine's pace against the host clock, with a clock of the test's
// own: frame ends wait until each frame is due (long frames included), a
// host that falls far behind takes up the pace from then instead of running
// a burst, and the headless front end never waits.
#include "host/pace.h"

#include <gtest/gtest.h>

#include <vector>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "host/frontend.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint16_t BPLCON0 = 0x100;
constexpr uint16_t BPLCON0_LACE = 0x0004;
constexpr uint32_t SHORT_FRAME = LINES_PER_FRAME * CYCLES_PER_LINE;
constexpr uint32_t LONG_FRAME = (LINES_PER_FRAME + 1) * CYCLES_PER_LINE;
constexpr int64_t START_NS = 5000000000;  // the fake clock at the first frame end
constexpr int64_t WORK_NS = 1000000;      // host time a frame's emulation takes

// The fake host clock: each reading moves it on by the host work of one
// frame end; a sleep moves it to the due time.
struct fake_clock {
    int64_t now = START_NS;
    int readings = 0;
    std::vector<int64_t> sleeps;    // the due times slept until
    std::vector<int> sleep_frames;  // the frame end of each sleep
} clock_state;

int64_t fake_now() {
    clock_state.readings++;
    const int64_t t = clock_state.now;
    clock_state.now += WORK_NS;
    return t;
}

void fake_sleep_until(int64_t due) {
    EXPECT_GE(due, clock_state.now) << "a sleep into the past";
    clock_state.sleeps.push_back(due);
    clock_state.sleep_frames.push_back((int)frames_completed);
    clock_state.now = due;
}

// Host time of `clocks` colour clocks.
int64_t clocks_ns(int64_t clocks) { return (int64_t)((__int128)clocks * 1000000000 / COLOUR_CLOCK_HZ); }

class FramePace : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        clock_state = fake_clock();
        pace_clock = {fake_now, fake_sleep_until};
        frame_pace_reset();
    }
    void TearDown() override {
        pace_clock = monotonic_pace_clock;
        host_frontend = headless_frontend;
        frame_pace_reset();
    }
    // Chip time only, up to the end of frame n (counted from power-on).
    void run_to_frame_end(int n) {
        while ((int)frames_completed < n) run_cycles(CYCLES_PER_LINE);
    }
};

// Interlace makes every other frame long; over more than a second of frames
// each wait ends exactly when its frame is due, counted from the first frame
// end, with no drift.
TEST_F(FramePace, FrameEndsWaitUntilEachFrameIsDueLongFramesIncluded) {
    host_frontend.pace_host_frame = pace_frame;
    custom_write(BPLCON0, BPLCON0_LACE);
    const int frames = 120;
    run_to_frame_end(frames);
    ASSERT_EQ(clock_state.sleeps.size(), (size_t)(frames - 1)) << "every frame end after the first waits";
    int64_t clocks = 0;
    int longs = 0;
    for (int k = 0; k < frames - 1; k++) {
        // Frame 1 starts the pace; frame 2 is the first long one.
        const bool long_one = (k % 2) == 0;
        longs += long_one;
        clocks += long_one ? LONG_FRAME : SHORT_FRAME;
        EXPECT_EQ(clock_state.sleeps[k], START_NS + clocks_ns(clocks)) << "frame end " << k + 2;
    }
    EXPECT_EQ(longs, frames / 2);
    EXPECT_EQ(clock_state.sleeps[1] - clock_state.sleeps[0], 19967887);  // 312 lines: 19.97 ms
    EXPECT_EQ(clock_state.sleeps[2] - clock_state.sleeps[1], 20031887);  // 313 lines: 20.03 ms
    EXPECT_EQ(frame_pace.resyncs, 0);
}

// The host falls behind once, by `late_ns` before a frame end: within a few
// frames the machine catches up on its own time, further behind it takes up
// the pace from that frame end instead of running the missed frames flat out.
TEST_F(FramePace, ALateHostResynchronisesInsteadOfRunningABurst) {
    struct Case {
        const char* name;
        int64_t late_ns;
        bool resync;
    };
    // At frame end 11 the host is late_ns - frame_11 behind the machine.
    const int64_t frame_11 = clocks_ns(10 * (int64_t)SHORT_FRAME) - clocks_ns(9 * (int64_t)SHORT_FRAME);
    const Case cases[] = {
        {"one frame late: catches up", 20000000, false},
        {"late by the limit: catches up", PACE_LATE_LIMIT_NS + frame_11, false},
        {"just past the limit: resyncs", PACE_LATE_LIMIT_NS + frame_11 + 1, true},
        {"a second late (the debugger held it): resyncs", 1000000000, true},
        {"a minute late: resyncs", 60000000000, true},
    };
    for (const Case& c : cases) {
        SetUp();
        host_frontend.pace_host_frame = pace_frame;
        run_to_frame_end(10);
        const int64_t grid = START_NS + clocks_ns(9 * (int64_t)SHORT_FRAME);
        ASSERT_EQ(clock_state.sleeps.back(), grid) << c.name;
        clock_state.now += c.late_ns;  // the host stalls during frame 11
        const int64_t stalled = clock_state.now;
        const size_t sleeps_before = clock_state.sleeps.size();
        run_to_frame_end(11);
        EXPECT_EQ(clock_state.sleeps.size(), sleeps_before) << c.name << ": the late frame end does not wait";
        EXPECT_EQ(frame_pace.resyncs, c.resync ? 1 : 0) << c.name;
        run_to_frame_end(20);
        // The first frame end that waits again, and for what.
        ASSERT_GT(clock_state.sleeps.size(), sleeps_before) << c.name;
        const int frame = clock_state.sleep_frames[sleeps_before];
        const int64_t due = clock_state.sleeps[sleeps_before];
        if (c.resync) {
            EXPECT_EQ(frame, 12) << c.name << ": the next frame end waits already";
            EXPECT_EQ(due, stalled + clocks_ns(SHORT_FRAME)) << c.name;
        } else {
            EXPECT_EQ(due, START_NS + clocks_ns((frame - 1) * (int64_t)SHORT_FRAME))
                << c.name << ": still on the machine's own time";
        }
        EXPECT_EQ(clock_state.sleeps.back(), c.resync ? stalled + clocks_ns(9 * (int64_t)SHORT_FRAME)
                                                      : START_NS + clocks_ns(19 * (int64_t)SHORT_FRAME))
            << c.name;
        TearDown();
    }
}

// The headless front end (tests, benchmarks) runs flat out: it neither
// reads the clock nor sleeps.
TEST_F(FramePace, HeadlessFrontEndNeverWaits) {
    ASSERT_EQ(host_frontend.pace_host_frame, headless_frontend.pace_host_frame);
    run_to_frame_end(60);
    EXPECT_EQ(clock_state.readings, 0);
    EXPECT_TRUE(clock_state.sleeps.empty());
    EXPECT_EQ(frame_pace.started, 0);
}

}  // namespace
