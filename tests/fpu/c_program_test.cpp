// Compiled C on the 68020 with 68881: a numeric kernel
// (tests/m68k/fpu_kernel_881.c) gives the host build of the same source,
// word for word; the idioms of compiled floating-point code
// (tests/m68k/fpu_idioms_oracle_881.c) give what the same program gives on
// the oracle, qemu-m68k standing in for the real processor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/oracle.h"

namespace host_kernel {
#include "tests/m68k/fpu_kernel_881.c"
}

namespace {

using namespace cpu_test;

// Both tests take their output at this address; it has to agree with where the loaded program
// stores its results.
constexpr uint32_t RESULTS_ADDRESS = 0x40000;

TEST(FpuCProgram, MatchesTheHostBuild) {
    setup(3);
    ASSERT_TRUE(load_program("fpu_kernel_881")) << "fpu_kernel_881.bin not built";
    // The finish marker is the long right after the last of the KERNEL_WORDS result longs.
    const uint32_t done_address = RESULTS_ADDRESS + 4 * KERNEL_WORDS;
    long long executed = 0;
    // Runs in slices of 100000 and looks at the marker between them, so the program may run on
    // past its end by part of a slice. The limit of 100000000 turns a hang into a failure at the
    // check after the loop.
    while (peek_long(done_address) != KERNEL_DONE && executed < 100000000) {
        run(100000);
        executed += 100000;
        ASSERT_EQ(exception_taken(), -1) << "the kernel took an exception";
    }
    ASSERT_EQ(peek_long(done_address), KERNEL_DONE) << "the kernel did not finish";
    const int words = host_kernel::kernel_run();
    // Keeps the comparison from passing with next to nothing compared.
    ASSERT_GT(words, 500);
    int mismatches = 0;
    for (int i = 0; i < words; i++) {
        const uint32_t emulated = peek_long(RESULTS_ADDRESS + 4 * (uint32_t)i);
        const uint32_t host = host_kernel::kernel_results[i];
        // The counter moves only when the words differ, since && stops early. With 25 differing
        // words, 20 are printed and the final check still reports 25.
        if (emulated != host && mismatches++ < 20)
            ADD_FAILURE() << "word " << i << ": emulated " << std::hex << emulated << ", host " << host;
    }
    EXPECT_EQ(mismatches, 0);
}

// The rows of the idioms program (its enum row), and why a row is left out
// of the comparison (null: compared).
struct idiom_row {
    const char* name;
    const char* left_out;
};
// Indexed by the row number in the upper half of a record's tag, so the order must follow the
// program's enum. Row 0 is a placeholder.
const idiom_row idiom_rows[] = {
    {"none", nullptr},
    {"absolute value by a branch on the value just moved: if (x < 0) x = -x", nullptr},
    {"__builtin_fabs", nullptr},
    {"negation -x", nullptr},
    {"x < 0", nullptr},
    {"x == 0", nullptr},
    {"x > 0", nullptr},
    {"if (x) on a double", nullptr},
    {"(long long)x through libgcc", nullptr},
    {"(unsigned long long)x through libgcc", nullptr},
    {"(int)x", nullptr},
    {"(unsigned)x", nullptr},
    {"(double) of a long long through libgcc", nullptr},
    {"(double) of an unsigned long long through libgcc", nullptr},
    {"(float) of a long long through libgcc", nullptr},
    {"<, <=, >, >=, ==, !=, unordered and the quiet relations of doubles", nullptr},
    {"the relations of floats", nullptr},
    {"a < b ? a : b and a > b ? a : b", nullptr},
    {"absolute value of a float by a branch", nullptr},
    {"negation of a float", nullptr},
    {"clamp to [-1, 1] by two branches", nullptr},
};
// Layout from here: the count of record longs at +0, the finish marker at +4, then from +8 records
// of three longs: tag, high half, low half. The oracle's output has the same layout.
constexpr uint32_t IDIOMS_ADDRESS = 0x40000;
constexpr uint32_t IDIOMS_DONE = 0x1D10D0E5;

TEST(FpuCProgram, IdiomsAgreeWithTheOracle) {
    const std::string elf = std::string(TYX_M68K_DIR) + "/fpu_idioms_oracle_881.linux.elf";
    // A missing tool skips the test, unless the oracle is required, when it fails.
    if (!oracle::oracle_available(3) || access(elf.c_str(), R_OK) != 0) {
        if (oracle::oracle_required()) FAIL() << "qemu-m68k or fpu_idioms_oracle_881.linux.elf is missing";
        GTEST_SKIP() << "qemu-m68k or fpu_idioms_oracle_881.linux.elf is missing";
    }
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(oracle::run_program_on_oracle(elf, 3, out, error)) << error;
    // The header's two longs must be there before they are read.
    ASSERT_GE(out.size(), 8u);
    ASSERT_EQ(read_be32(out.data() + 4), IDIOMS_DONE) << "the oracle's run did not finish";
    const uint32_t words = read_be32(out.data());
    // Ties the count to the bytes received, so the record loop stays inside the buffer: 6 longs,
    // two records, need 32 bytes.
    ASSERT_EQ(out.size(), 4 * (size_t)(words + 2));

    setup(3);
    ASSERT_TRUE(load_program("fpu_idioms_oracle_881")) << "fpu_idioms_oracle_881.bin not built";
    for (long long executed = 0; peek_long(IDIOMS_ADDRESS + 4) != IDIOMS_DONE && executed < 20000000;
         executed += 100000) {
        run(100000);
        ASSERT_EQ(exception_taken(), -1) << "the program took an exception";
    }
    ASSERT_EQ(peek_long(IDIOMS_ADDRESS + 4), IDIOMS_DONE) << "the program did not finish on tyx";
    // With equal counts, one index can walk both record lists.
    ASSERT_EQ(peek_long(IDIOMS_ADDRESS), words) << "tyx and the oracle made different numbers of records";

    const size_t row_count = sizeof idiom_rows / sizeof idiom_rows[0];
    std::vector<int> compared(row_count);
    int mismatches = 0;
    for (uint32_t k = 0; k + 3 <= words; k += 3) {
        const uint8_t* o = out.data() + 8 + 4 * k;
        const uint32_t tag = read_be32(o);
        const uint32_t t = IDIOMS_ADDRESS + 8 + 4 * k;
        // Stops at the first differing tag, because later records would no longer describe the
        // same cases.
        ASSERT_EQ(peek_long(t), tag) << "record " << k / 3 << ": tyx and the oracle took different paths";
        // The lower half is the case number: tag 0x00070012 is case 0x12 of row 7, "if (x) on a
        // double".
        const uint32_t row = tag >> 16;
        ASSERT_LT(row, row_count);
        if (idiom_rows[row].left_out) continue;
        compared[row]++;
        const uint32_t want_high = read_be32(o + 4), want_low = read_be32(o + 8);
        const uint32_t got_high = peek_long(t + 4), got_low = peek_long(t + 8);
        // The halves are compared as bits, so the sign of a zero and the payload of a NaN count
        // too.
        if ((want_high != got_high || want_low != got_low) && mismatches++ < 30) {
            char b[96];
            std::snprintf(b, sizeof b, "case %#x: oracle %08x %08x, tyx %08x %08x", tag & 0xFFFF, want_high,
                          want_low, got_high, got_low);
            ADD_FAILURE() << idiom_rows[row].name << ", " << b;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A compared row without any record fails, so an idiom that drops out of the program is
    // noticed. Row 0 is exempt.
    for (size_t row = 1; row < row_count; row++) {
        if (!idiom_rows[row].left_out) {
            EXPECT_GT(compared[row], 0) << idiom_rows[row].name << ": no record";
        }
    }
}

}  // namespace
