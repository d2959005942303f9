// The chips and the processor together: 68000 ROMs assembled from
// tests/m68k take the vertical-blank and copper interrupts through the
// real run loop.
#include <gtest/gtest.h>

#include <vector>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/newcpu.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t COUNT = 0x400;
constexpr uint32_t SAMPLES = 0x410;
constexpr int SAMPLE_LIMIT = 64;

std::vector<uint16_t> samples(int n) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n && i < SAMPLE_LIMIT; i++) v.push_back(peek_chip_word(SAMPLES + 2 * (uint32_t)i));
    return v;
}

TEST(ChipsetMachine, VerticalBlankOncePerFrameBusyAndStopped) {
    struct Case {
        const char* rom;
        bool stops;
    };
    const Case cases[] = {{"vertb_busy_rom", false}, {"vertb_stop_rom", true}};
    constexpr int FRAMES = 12;
    for (const Case& c : cases) {
        for (bool compatible : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rom << (compatible ? " on the compatible core" : ""));
            ASSERT_TRUE(power_on_with_rom(c.rom, 0, 4, compatible)) << "missing " << c.rom;
            run_frames(1);  // the program starts and enables VERTB inside the first frame
            const uint32_t before = peek_chip_long(COUNT);
            run_frames(FRAMES);
            EXPECT_EQ(peek_chip_long(COUNT) - before, (uint32_t)FRAMES);
            // Each interrupt is entered just after the frame end, at the top of
            // line 0.
            for (uint16_t vhpos : samples(FRAMES)) EXPECT_LT(vhpos, 0x0040) << std::hex << vhpos;
            // D7 counts loop passes; a stopped processor passes once per wake-up.
            if (c.stops)
                EXPECT_LE(cpu_state.data_reg[7], (uint32_t)FRAMES + 2);
            else
                EXPECT_GT(cpu_state.data_reg[7], 1000u * FRAMES);
        }
    }
}

TEST(ChipsetMachine, CopperMoveToIntreqInterruptsAtItsLine) {
    ASSERT_TRUE(power_on_with_rom("copper_irq_rom"));
    run_frames(6);
    const uint32_t count = peek_chip_long(COUNT);
    ASSERT_GE(count, 5u);
    for (uint16_t vhpos : samples((int)count)) {
        EXPECT_EQ(vhpos >> 8, 100) << std::hex << vhpos;
        EXPECT_LT(vhpos & 0xFF, 0x20) << std::hex << vhpos;  // a few instructions after the MOVE
    }
}

// A stopped processor jumps to its next event instead of stepping cpu_speed
// cycles a pass: the program sees the same interrupts at the same beam
// positions and the machine ends at the same cycle.
TEST(ChipsetMachine, StopWaitJumpMatchesStepping) {
    struct Run {
        std::vector<uint16_t> seen;
        uint32_t cycle, count, d7;
    };
    auto run_with = [](int jumps, int speed) {
        power_on_with_rom("vertb_stop_rom", 0, speed);
        stop_wait_jumps = jumps;
        run_frames(9);
        Run r{samples(SAMPLE_LIMIT), cycle_counter, peek_chip_long(COUNT), cpu_state.data_reg[7]};
        stop_wait_jumps = 1;
        return r;
    };
    for (int speed : {1, 3, 4, 7, 20}) {
        SCOPED_TRACE(speed);
        const Run stepped = run_with(0, speed);
        const Run jumped = run_with(1, speed);
        EXPECT_EQ(jumped.seen, stepped.seen);
        EXPECT_EQ(jumped.cycle, stepped.cycle);
        EXPECT_EQ(jumped.count, stepped.count);
        EXPECT_EQ(jumped.d7, stepped.d7);
        EXPECT_GE(stepped.count, 8u);
    }
}

}  // namespace
