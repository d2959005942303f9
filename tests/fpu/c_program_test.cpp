// A compiled C numeric kernel (tests/m68k/fpu_kernel_881.c) run on the
// 68020 with 68881 gives the host build of the same source, word for word.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/cpu_fixture.h"

namespace host_kernel {
#include "tests/m68k/fpu_kernel_881.c"
}

namespace {

using namespace cpu_test;

constexpr uint32_t RESULTS_ADDRESS = 0x40000;

TEST(FpuCProgram, MatchesTheHostBuild) {
    setup(3);
    ASSERT_TRUE(load_program("fpu_kernel_881")) << "fpu_kernel_881.bin not built";
    const uint32_t done_address = RESULTS_ADDRESS + 4 * KERNEL_WORDS;
    long long executed = 0;
    while (peek_long(done_address) != KERNEL_DONE && executed < 100000000) {
        run(100000);
        executed += 100000;
        ASSERT_EQ(exception_taken(), -1) << "the kernel took an exception";
    }
    ASSERT_EQ(peek_long(done_address), KERNEL_DONE) << "the kernel did not finish";
    const int words = host_kernel::kernel_run();
    ASSERT_GT(words, 500);
    int mismatches = 0;
    for (int i = 0; i < words; i++) {
        const uint32_t emulated = peek_long(RESULTS_ADDRESS + 4 * (uint32_t)i);
        const uint32_t host = host_kernel::kernel_results[i];
        if (emulated != host && mismatches++ < 20)
            ADD_FAILURE() << "word " << i << ": emulated " << std::hex << emulated << ", host " << host;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
