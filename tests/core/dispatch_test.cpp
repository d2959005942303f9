// The MOVEM bit tables, the start-up build of the CPU tables, the dispatch
// table of every processor configuration and its rebuild at run time.
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "core/insn_table.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "tests/support/cpu_fixture.h"

namespace {

// Counts the places where start opens a line, meaning at offset 0 or right after a newline; a
// match in mid-line is passed over. The search moves on by the length of start, so start must not
// be empty or the loop would not advance.
int count_lines(const std::string& text, const std::string& start) {
    int n = 0;
    size_t at = 0;
    while ((at = text.find(start, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') n++;
        at += start.size();
    }
    return n;
}

// Every test here starts from the bench's 68020 tables and leaves the same
// configuration behind, so the bench's own bookkeeping stays true.
class Dispatch : public testing::Test {
protected:
    void SetUp() override { cpu_test::setup(2); }
    // The current options are set before they are copied to the requested ones, so the two agree
    // and a later apply_cpu_options finds no difference left over from a test. The capture keeps
    // the rebuild's log line out of the test output.
    void TearDown() override {
        current_options.cpu_model = 2;
        current_options.compatible_core = 0;
        current_options.use_24bit_addressing = 1;
        requested_options = current_options;
        testing::internal::CaptureStderr();
        build_handler_table();
        testing::internal::GetCapturedStderr();
    }
    // Builds the table of one configuration; returns the log text.
    static std::string configure(int model, int compatible) {
        // Only the model and the compatible flag are set here. The addressing flag keeps the value
        // the test gave it, and it shows up as the third number of the log line.
        current_options.cpu_model = model;
        current_options.compatible_core = compatible;
        testing::internal::CaptureStderr();
        build_handler_table();
        return testing::internal::GetCapturedStderr();
    }
};

// Scans the list up to the entry with a null handler, which ends it. A missing opcode gives
// nullptr, whereas an unserved slot of opcode_handler_table holds illegal_opcode, so the two
// results must not be mixed up.
opcode_handler list_handler(const cpu_handler_list* list, uint32_t base) {
    for (const cpu_handler_list* e = list; e->handler; e++)
        if (e->base_opcode == base) return e->handler;
    return nullptr;
}

struct Config {
    const char* name;
    int model, compatible;
    const cpu_handler_list* list;
};
// The order matters: EdgeOpcodesOfEveryModel uses the position in this array as the index into its
// has columns.
const Config configs[] = {
    {"68000", 0, 0, handler_list_68000},
    {"68000 compatible", 0, 1, handler_list_68000_compat},
    {"68010", 1, 0, handler_list_68010},
    {"68020", 2, 0, handler_list_68020},
    {"68020 with 68881", 3, 0, handler_list_68020_fpu},
};

TEST(MovemTables, Values) {
    struct Case {
        // For 0x90, bits 7 and 4 are set: the lowest is 4, reversed 7 - 4 = 3, and 0x80 remains
        // without it; the highest is 7, reversed 0, and 0x10 remains. An empty mask gives 8 as
        // lowest and -1 as highest, and the reversed values still follow 7 - n.
        int b, lowest, lowest_rev, without_lowest, highest, highest_rev, without_highest;
    } cases[] = {
        {0x00, 8, -1, 0x00, -1, 8, 0x00}, {0x01, 0, 7, 0x00, 0, 7, 0x00}, {0x80, 7, 0, 0x00, 7, 0, 0x00},
        {0x90, 4, 3, 0x80, 7, 0, 0x10},   {0xFF, 0, 7, 0xFE, 7, 0, 0x7F}, {0x06, 1, 6, 0x04, 2, 5, 0x02},
        {0x28, 3, 4, 0x20, 5, 2, 0x08},
    };
    cpu_test::setup(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        EXPECT_EQ(mask_lowest_bit[c.b], c.lowest);
        EXPECT_EQ(mask_lowest_bit_rev[c.b], c.lowest_rev);
        EXPECT_EQ(mask_without_lowest[c.b], c.without_lowest);
        EXPECT_EQ(mask_highest_bit[c.b], c.highest);
        EXPECT_EQ(mask_highest_bit_rev[c.b], c.highest_rev);
        EXPECT_EQ(mask_without_highest[c.b], c.without_highest);
    }
    // Walking a mask bit by bit from either end visits each set bit once.
    for (int b = 1; b < 256; b++) {
        SCOPED_TRACE(b);
        int lo = mask_lowest_bit[b], hi = mask_highest_bit[b];
        ASSERT_TRUE(b & (1 << lo));
        // No bit may be set below lo. For 0x28, lo is 3 and 0x28 & 7 is 0.
        ASSERT_EQ(b & ((1 << lo) - 1), 0);
        ASSERT_EQ(mask_without_lowest[b] | (1 << lo), b);
        ASSERT_TRUE(b & (1 << hi));
        // Nothing may be left above hi. For 0x28, hi is 5 and 0x28 >> 6 is 0.
        ASSERT_EQ(b >> (hi + 1), 0);
        ASSERT_EQ(mask_without_highest[b] | (1 << hi), b);
        ASSERT_EQ(mask_lowest_bit_rev[b], 7 - lo);
        ASSERT_EQ(mask_highest_bit_rev[b], 7 - hi);
    }
}

TEST_F(Dispatch, StartUpLines) {
    set_default_options();
    // These three defaults are the numbers expected in brackets in the log, so a changed default
    // stops the test here and not at a puzzling text mismatch.
    ASSERT_EQ(current_options.cpu_model, 0);
    ASSERT_EQ(current_options.compatible_core, 0);
    ASSERT_EQ(current_options.use_24bit_addressing, 1);
    testing::internal::CaptureStderr();
    build_cpu_tables();
    std::string log = testing::internal::GetCapturedStderr();
    // The whole log is compared, so the order of the two lines counts and an extra line fails too.
    EXPECT_EQ(log, "Building CPU table... 1852 CPU functions\nBuilding CPU function table (0 0 1).\n");
    EXPECT_EQ(cpu_handler_count, 1852);
}

// The numbers in the log line are the model, the compatible flag and the 24-bit addressing flag,
// in that order.
TEST_F(Dispatch, LogLineNamesTheConfiguration) {
    current_options.use_24bit_addressing = 0;
    EXPECT_EQ(configure(3, 0), "Building CPU function table (3 0 0).\n");
    current_options.use_24bit_addressing = 1;
    EXPECT_EQ(configure(0, 1), "Building CPU function table (0 1 1).\n");
}

// The -C option chooses the list, and the log line shows what it chose.
TEST_F(Dispatch, ProcessorOptionSelectsTheList) {
    struct Case {
        const char* argument;
        const char* line;
        const cpu_handler_list* list;
    };
    const Case cases[] = {
        {"0", "Building CPU function table (0 0 1).\n", handler_list_68000},
        {"0c", "Building CPU function table (0 1 1).\n", handler_list_68000_compat},
        {"1", "Building CPU function table (1 0 1).\n", handler_list_68010},
        {"2", "Building CPU function table (2 0 0).\n", handler_list_68020},
        {"3a", "Building CPU function table (3 0 1).\n", handler_list_68020_fpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Each case starts again from the defaults, so that a flag set by the previous argument
        // cannot carry over into this one.
        set_default_options();
        // argv needs writable characters, hence the arrays and the string copy in place of
        // literals. The closing null pointer is not counted in the 3 passed on.
        char program[] = "tyx", option[] = "-C";
        std::string value = c.argument;
        char* argv[] = {program, option, value.data(), nullptr};
        parse_arguments(3, argv);
        testing::internal::CaptureStderr();
        build_handler_table();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        // Covers just the base opcodes named in the list; EveryOpcodeFollowsItsClass checks the
        // remaining slots.
        for (const cpu_handler_list* e = c.list; e->handler; e++)
            ASSERT_EQ(opcode_handler_table[e->base_opcode], e->handler) << std::hex << e->base_opcode;
    }
}

TEST_F(Dispatch, EdgeOpcodesOfEveryModel) {
    // has[i]: whether the opcode has a handler with configs[i].
    struct Case {
        uint32_t opcode;
        const char* what;
        bool has[5];
    } cases[] = {
        {0x4E7A, "MOVEC", {0, 0, 1, 1, 1}},       {0x42C0, "MOVE from CCR", {0, 0, 1, 1, 1}},
        {0x4C00, "MULL", {0, 0, 0, 1, 1}},        {0xE8C0, "BFTST", {0, 0, 0, 1, 1}},
        {0x0AD0, "CAS.B", {0, 0, 0, 1, 1}},       {0x0E10, "MOVES.B", {0, 0, 0, 1, 1}},
        {0xF200, "FPU general", {0, 0, 0, 0, 1}}, {0xF280, "FBcc", {0, 0, 0, 0, 1}},
        {0x4AFC, "ILLEGAL", {0, 0, 0, 0, 0}},     {0xF000, "MMUOP", {0, 0, 0, 0, 0}},
        {0xA000, "line A", {0, 0, 0, 0, 0}},      {0x40C0, "MOVE from SR", {1, 1, 1, 1, 1}},
        {0x49C0, "EXTB.L", {1, 1, 1, 1, 1}},      {0x4E74, "RTD", {1, 1, 1, 1, 1}},
        {0x60FF, "BRA.L", {1, 1, 1, 1, 1}},       {0x61FF, "BSR.L", {1, 1, 1, 1, 1}},
    };
    for (int i = 0; i < 5; i++) {
        const Config& k = configs[i];
        SCOPED_TRACE(k.name);
        configure(k.model, k.compatible);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            opcode_handler h = opcode_handler_table[c.opcode];
            if (!c.has[i]) {
                EXPECT_EQ(h, illegal_opcode);
                continue;
            }
            EXPECT_NE(h, illegal_opcode);
            // The lookup uses the opcode itself, so an opcode marked 1 in the table above must be
            // a base opcode in that configuration's list. For example, 0x4C00 is illegal with the
            // 68010 list and must match the list entry from the 68020 on.
            EXPECT_EQ(h, list_handler(k.list, c.opcode));
        }
    }
}

TEST_F(Dispatch, LongBranchHandlers) {
    opcode_handler bra020 = list_handler(handler_list_68020, 0x60FF);
    opcode_handler bsr020 = list_handler(handler_list_68020, 0x61FF);
    // Without these checks a missing list entry would give nullptr, and the comparisons below
    // would no longer say anything about the long forms.
    ASSERT_NE(bra020, nullptr);
    ASSERT_NE(bsr020, nullptr);
    for (const Config& k : configs) {
        if (k.compatible) continue;
        SCOPED_TRACE(k.name);
        configure(k.model, 0);
        // BSR keeps the 32-bit form on every model.
        EXPECT_EQ(opcode_handler_table[0x61FF], bsr020);
        // Stepping by 0x100 keeps the low byte at FF and runs through the 16 values of the
        // condition field. 0x61FF is BSR, checked above, which leaves 15 branches.
        for (uint32_t op = 0x60FF; op <= 0x6FFF; op += 0x100) {
            if (op == 0x61FF) continue;
            SCOPED_TRACE(op);
            opcode_handler h020 = list_handler(handler_list_68020, op);
            if (k.model >= 2)
                EXPECT_EQ(opcode_handler_table[op], h020);
            else
                EXPECT_NE(opcode_handler_table[op], h020) << "the 68000/68010 variant serves it";
            // Needed beside the inequality above, which illegal_opcode would satisfy as well.
            EXPECT_NE(opcode_handler_table[op], illegal_opcode);
        }
    }
}

TEST_F(Dispatch, AllMoveqOpcodesShareOneHandler) {
    for (const Config& k : configs) {
        SCOPED_TRACE(k.name);
        configure(k.model, k.compatible);
        opcode_handler h = opcode_handler_table[0x7000];
        ASSERT_NE(h, illegal_opcode);
        int shared = 0;
        for (uint32_t op = 0x7000; op <= 0x7FFF; op++) {
            // Bit 8 must be clear in MOVEQ. That halves the 4096 opcodes of this range to 8
            // registers times 256 data bytes, the 2048 expected below.
            if (op & 0x100) {
                EXPECT_EQ(opcode_handler_table[op], illegal_opcode) << std::hex << op;
                continue;
            }
            if (opcode_handler_table[op] == h) shared++;
        }
        EXPECT_EQ(shared, 2048);
    }
}

// Every opcode dispatches to the list handler of its class when the class
// is in the chosen list and its level within the model, else is illegal.
TEST_F(Dispatch, EveryOpcodeFollowsItsClass) {
    for (const Config& k : configs) {
        SCOPED_TRACE(k.name);
        configure(k.model, k.compatible);
        static opcode_handler by_base[65536];
        // The array is static, which keeps 65536 pointers off the stack, but its contents outlive
        // each pass. Without clearing, handlers of the previous configuration's list would be
        // expected here.
        for (auto& h : by_base) h = nullptr;
        for (const cpu_handler_list* e = k.list; e->handler; e++) by_base[e->base_opcode] = e->handler;
        int mismatches = 0;
        for (uint32_t op = 0; op < 65536; op++) {
            const decoded_insn& r = decoded_insn_table[op];
            opcode_handler expected = illegal_opcode;
            if (r.mnemonic && (int)r.cpu_level <= k.model) {
                // A negative base_opcode marks an opcode that is its own class, so it is looked up
                // under its own number.
                uint32_t base = r.base_opcode < 0 ? op : (uint32_t)r.base_opcode;
                if (by_base[base]) expected = by_base[base];
            }
            // The counter moves only when the handlers differ, because && stops early otherwise.
            // The first 10 opcodes are reported one by one, and the total is checked after the
            // loop.
            if (opcode_handler_table[op] != expected && mismatches++ < 10)
                ADD_FAILURE() << std::hex << "opcode " << op;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(Dispatch, RunTimeChangeRebuildsOnce) {
    configure(0, 0);
    // Makes the request equal to what is running, so that each step below changes just the fields
    // it sets.
    requested_options = current_options;
    opcode_handler moveq000 = opcode_handler_table[0x7000];

    // Nothing changed: no rebuild, but the speed is taken over.
    requested_options.cpu_speed = 7;
    testing::internal::CaptureStderr();
    apply_cpu_options();
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), "Building CPU function table"), 0);
    EXPECT_EQ(current_options.cpu_speed, 7);

    // The compatible core requested: one rebuild at the next drawn frame, from
    // the compatible list, and none at the frames after it.
    requested_options.compatible_core = 1;
    testing::internal::CaptureStderr();
    // Three calls stand for three frames: the first takes the request over, and the other two must
    // find nothing left to do.
    apply_cpu_options();
    apply_cpu_options();
    apply_cpu_options();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(log, "Building CPU function table"), 1);
    EXPECT_EQ(log, "Building CPU function table (0 1 1).\n");
    EXPECT_EQ(current_options.compatible_core, 1);
    EXPECT_EQ(opcode_handler_table[0x7000], list_handler(handler_list_68000_compat, 0x7000));
    EXPECT_NE(opcode_handler_table[0x7000], moveq000);

    // A model change rebuilds too; 24-bit addressing is never taken over.
    requested_options.cpu_model = 2;
    requested_options.compatible_core = 0;
    requested_options.use_24bit_addressing = 0;
    testing::internal::CaptureStderr();
    apply_cpu_options();
    apply_cpu_options();
    log = testing::internal::GetCapturedStderr();
    // The final 1 is the running addressing flag, kept although 0 was requested.
    EXPECT_EQ(log, "Building CPU function table (2 0 1).\n");
    EXPECT_EQ(current_options.cpu_model, 2);
    EXPECT_EQ(current_options.use_24bit_addressing, 1);
    EXPECT_NE(opcode_handler_table[0x4C00], illegal_opcode);

    // Only the addressing differs: nothing to rebuild.
    testing::internal::CaptureStderr();
    // The request still says 0 for addressing while the current value is 1. If that counted as a
    // change, the table would be rebuilt at every call.
    apply_cpu_options();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
