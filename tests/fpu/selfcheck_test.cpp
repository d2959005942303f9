// The self-checking 68881 program tests/m68k/selfcheck_fpu_881.s on the
// 68020 with 68881. It ends in STOP with D0 = 0 and D5 = 0x5E1FC4EC when all
// its checks passed, otherwise with D0 = the number of the first failing
// check and D1 = the value found. (Built for Linux it passes on qemu-m68k
// as well, where its semantics are the processor's.)
#include <gtest/gtest.h>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

TEST(FpuSelfcheck, PassesOnTheFpuModel) {
    setup(3);
    ASSERT_TRUE(load_program("selfcheck_fpu_881")) << "missing " << TYX_M68K_DIR << "/selfcheck_fpu_881.bin";
    for (int executed = 0; !cpu_state.stopped && executed < 1000000; executed += 10000) run(10000);
    ASSERT_EQ(cpu_state.stopped, 1) << "did not reach its STOP; PC " << std::hex << current_pc();
    EXPECT_EQ(cpu_state.data_reg[0], 0u) << "check " << cpu_state.data_reg[0] << " failed, value found 0x"
                                         << std::hex << cpu_state.data_reg[1];
    EXPECT_EQ(cpu_state.data_reg[5], 0x5E1FC4ECu);
}

// On the 68020 without FPU the first FPU instruction takes the F-line
// exception at its own address.
TEST(FpuSelfcheck, LineFWithoutTheFpu) {
    setup(2);
    ASSERT_TRUE(load_program("selfcheck_fpu_881"));
    run(2);
    EXPECT_EQ(exception_taken(), 11);
    EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS + 2) << "after suba.l a6,a6";
}

}  // namespace
