// The self-checking 68000 programs of tests/m68k/selfcheck_*.s on the 68000,
// 68010 and 68020 models and on the compatible 68000 core. Each runs in supervisor state and ends in STOP
// with D0 = 0 and D5 = 0x5E1FC4EC when all its checks passed, otherwise with
// D0 = the number of the first failing check and D1 = the value found.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

constexpr uint32_t PASS_MARK = 0x5E1FC4EC;
constexpr int STEP = 10000;
constexpr int BUDGET = 2000000;  // instructions; the longest program needs far fewer

const char* const programs[] = {"selfcheck_alu", "selfcheck_memory", "selfcheck_control"};

TEST(Selfcheck, EveryProgramOnEveryModel) {
    for (const char* name : programs) {
        // Model 3 here stands for the compatible 68000 core.
        for (int model = 0; model <= 3; model++) {
            SCOPED_TRACE(testing::Message() << name << " on model " << model);
            if (model == 3)
                setup(0, true);
            else
                setup(model);
            ASSERT_TRUE(load_program(name)) << "missing " << TYX_M68K_DIR << "/" << name << ".bin";
            // The control program enters the illegal-instruction vector on
            // purpose; keep its messages out of the test output.
            testing::internal::CaptureStderr();
            int executed = 0;
            while (!cpu_state.stopped && executed < BUDGET) {
                run(STEP);
                executed += STEP;
            }
            const std::string messages = testing::internal::GetCapturedStderr();
            ASSERT_EQ(cpu_state.stopped, 1) << "did not reach its STOP; PC " << std::hex << current_pc();
            EXPECT_EQ(cpu_state.data_reg[0], 0u)
                << "check " << cpu_state.data_reg[0] << " failed, value found 0x" << std::hex
                << cpu_state.data_reg[1] << "\n"
                << messages;
            EXPECT_EQ(cpu_state.data_reg[5], PASS_MARK);
        }
    }
}

}  // namespace
