// ABCD, SBCD, NBCD, PACK and UNPK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Runs the decimal instructions of an emulated 68000-family CPU and compares registers, memory,
// program counter and flags with expected values. The table tests share one path: setup picks the
// CPU model, code words and operands are put in place, set_ccr presets the flags, run(1) executes
// one instruction, and the checks follow. In the ABCD and SBCD loops N, V and C start opposite to
// the expected values, so an instruction that fails to write one of them is caught. The last test
// runs a whole loaded program instead and compares its result area with 64-bit arithmetic modulo
// 10^16.
constexpr uint32_t DATA = 0x4000;

// One row describes dst + src + X or dst - src - X, with the result replacing dst. The same rows
// drive both the register test and the predecrement test, so a new row must hold for both forms.
struct DecimalCase {
    const char* name;
    bool add;  // ABCD, else SBCD
    uint8_t src, dst;
    // Z is an input as well as a result: a nonzero result clears it and a zero result leaves it as
    // it was. Rows that give 0x00 therefore appear in pairs, with z_before 1 and 0.
    int x, z_before;
    uint8_t want;
    // want_c is also the expected X, because these instructions set both flags to the same carry
    // or borrow.
    int want_c, want_z, want_n, want_v;
};

// Worked digit by digit, 0x99 + 0x99 + X gives 9 + 9 + 1 = 19 in the low digit, so 9 and carry 1,
// then 19 again in the high digit, so 0x99 with C set. In 0x10 - 0x09 - X the low digit is 0 - 10,
// so 0 with a borrow, and the high digit is 1 - 1 = 0. The digit 0x0A is corrected like a sum
// above 9: 0x0A + 6 = 0x10.
const DecimalCase decimal_cases[] = {
    {"ABCD 0x38+0x45", true, 0x38, 0x45, 0, 1, 0x83, 0, 0, 1, 0},
    {"ABCD 0x01+0x99 carries, Z kept set", true, 0x01, 0x99, 0, 1, 0x00, 1, 1, 0, 1},
    {"ABCD 0x01+0x99 carries, Z kept clear", true, 0x01, 0x99, 0, 0, 0x00, 1, 0, 0, 1},
    {"ABCD 0x99+0x99+X", true, 0x99, 0x99, 1, 1, 0x99, 1, 0, 1, 0},
    {"ABCD src 0x90 dst 0x05 sets V", true, 0x90, 0x05, 0, 0, 0x95, 0, 0, 1, 1},
    {"ABCD src 0x05 dst 0x90 leaves V clear", true, 0x05, 0x90, 0, 0, 0x95, 0, 0, 1, 0},
    {"ABCD 0+0+X", true, 0x00, 0x00, 1, 1, 0x01, 0, 0, 0, 0},
    {"ABCD non-decimal digit 0x0A+0x00", true, 0x0A, 0x00, 0, 0, 0x10, 0, 0, 0, 0},
    {"SBCD 0x00-0x01 borrows", false, 0x01, 0x00, 0, 0, 0x99, 1, 0, 1, 0},
    {"SBCD 0x80-0x01 sets V", false, 0x01, 0x80, 0, 0, 0x79, 0, 0, 0, 1},
    {"SBCD 0x10-0x09-X gives 0, Z kept set", false, 0x09, 0x10, 1, 1, 0x00, 0, 1, 0, 0},
    {"SBCD 0x10-0x09-X gives 0, Z kept clear", false, 0x09, 0x10, 1, 0, 0x00, 0, 0, 0, 0},
    {"SBCD 0x45-0x38", false, 0x38, 0x45, 0, 1, 0x07, 0, 0, 0, 0},
    {"SBCD 0x00-0x00-X", false, 0x00, 0x00, 1, 1, 0x99, 1, 0, 1, 0},
};

void check_decimal_flags(const DecimalCase& t) {
    EXPECT_EQ(cpu_flags.c, t.want_c);
    EXPECT_EQ(cpu_flags.x, t.want_c);
    EXPECT_EQ(cpu_flags.z, t.want_z);
    EXPECT_EQ(cpu_flags.n, t.want_n);
    // In these rows V is 1 exactly where bit 7 of src differs from bit 7 of dst and the result's
    // bit 7 also differs from that of dst. That makes V depend on operand order: src 0x90 with dst
    // 0x05 gives 0x95 and V set, while src 0x05 with dst 0x90 gives the same 0x95 and V clear.
    EXPECT_EQ(cpu_flags.v, t.want_v);
}

TEST(Decimal, AbcdSbcdRegisters) {
    for (const DecimalCase& t : decimal_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_code({(uint16_t)(t.add ? 0xC101 : 0x8101)});  // ABCD/SBCD D1,D0
        // The upper 24 bits of both registers hold a pattern that must survive, so a write wider
        // than a byte shows up in the comparisons after the run.
        cpu_state.data_reg[1] = 0xABCDEF00 | t.src;
        cpu_state.data_reg[0] = 0x12345600 | t.dst;
        // The arguments are X, N, Z, V, C in that order. X is an operand and Z comes from the row.
        set_ccr(t.x, !t.want_n, t.z_before, !t.want_v, !t.want_c);
        run(1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
        EXPECT_EQ(cpu_state.data_reg[0], 0x12345600u | t.want);
        EXPECT_EQ(cpu_state.data_reg[1], 0xABCDEF00u | t.src);
        check_decimal_flags(t);
    }
}

TEST(Decimal, AbcdSbcdPredecrement) {
    for (const DecimalCase& t : decimal_cases) {
        SCOPED_TRACE(t.name);
        setup(0);
        load_code({(uint16_t)(t.add ? 0xC109 : 0x8109)});  // ABCD/SBCD -(A1),-(A0)
        // Both pointers start one past their byte and are odd. Each must step down by exactly 1
        // before its access, to DATA + 0x100 for the source and DATA for the destination.
        cpu_state.addr_reg[1] = DATA + 0x101;
        cpu_state.addr_reg[0] = DATA + 1;
        poke_bytes(DATA + 0x100, {t.src});
        poke_bytes(DATA, {t.dst});
        set_ccr(t.x, !t.want_n, t.z_before, !t.want_v, !t.want_c);
        run(1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
        EXPECT_EQ(peek_byte(DATA), t.want);
        // The source byte is only read, so it must still hold src after the run.
        EXPECT_EQ(peek_byte(DATA + 0x100), t.src);
        EXPECT_EQ(cpu_state.addr_reg[0], DATA);
        EXPECT_EQ(cpu_state.addr_reg[1], DATA + 0x100);
        check_decimal_flags(t);
    }
}

// ABCD -(A0),-(A0): src at A0 - 1, dst at A0 - 2, result at A0 - 2; and A7
// steps by 2.
TEST(Decimal, PredecrementSameRegisterAndA7) {
    setup(2);
    load_code({0xC108});
    cpu_state.addr_reg[0] = DATA + 2;
    // The first decrement reaches 0x17 at DATA + 1 as the source and the second reaches 0x25 at
    // DATA as the destination, giving 17 + 25 = 42. No set_ccr comes before the run, so 0x42 also
    // depends on X being clear after setup.
    poke_bytes(DATA, {0x25, 0x17});
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[0], DATA);
    EXPECT_EQ(peek_byte(DATA), 0x42u);
    EXPECT_EQ(peek_byte(DATA + 1), 0x17u);

    setup(2);
    load_code({0x8F0F});  // SBCD -(A7),-(A7)
    cpu_state.addr_reg[7] = DATA + 4;
    // The operands sit at even offsets with 0xEE between them. A step of 1 instead of 2 would
    // fetch an 0xEE and spoil the difference.
    poke_bytes(DATA, {0x50, 0xEE, 0x20, 0xEE});
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], DATA);
    EXPECT_EQ(peek_byte(DATA), 0x30u);  // 0x50 - 0x20
}

// A multi-byte addition begun with Z set and X clear keeps Z only while
// every byte is 0: 0x0099 + 0x0001 = 0x0100 (Z clear).
TEST(Decimal, ChainKeepsZOnlyForZero) {
    setup(2);
    load_code({0xC109, 0xC109});  // ABCD -(A1),-(A0) twice
    // The numbers are stored with the high byte first, and the pointers start just past the low
    // bytes, because predecrement addressing works from the least significant byte upwards.
    poke_bytes(DATA, {0x00, 0x99});
    poke_bytes(DATA + 0x10, {0x00, 0x01});
    cpu_state.addr_reg[0] = DATA + 2;
    cpu_state.addr_reg[1] = DATA + 0x12;
    set_ccr(0, 0, 1, 0, 0);
    // The first ABCD computes 0x99 + 0x01 = 0x00 with carry, so Z stays set and X becomes 1. The
    // second computes 0x00 + 0x00 + 1 = 0x01, which clears both Z and X.
    run(2);
    EXPECT_EQ(peek_byte(DATA), 0x01u);
    EXPECT_EQ(peek_byte(DATA + 1), 0x00u);
    EXPECT_EQ(cpu_flags.z, 0);
    EXPECT_EQ(cpu_flags.x, 0);
}

struct NbcdCase {
    const char* name;
    uint8_t operand;
    int x;
    uint8_t want;
    int want_c;
    // The test sets Z beforehand, so this is true for a nonzero result; a zero result must leave Z
    // at 1.
    bool z_cleared;
};

// NBCD computes 0 - operand - X in two decimal digits. For 0x99 that is 100 - 99 = 1 with a
// borrow, and with X set it is 0, still with a borrow. Only operand 0x00 with X clear ends without
// one.
const NbcdCase nbcd_cases[] = {
    {"0x00, X clear", 0x00, 0, 0x00, 0, false}, {"0x00, X set", 0x00, 1, 0x99, 1, true},
    {"0x01", 0x01, 0, 0x99, 1, true},           {"0x99", 0x99, 0, 0x01, 1, true},
    {"0x99, X set", 0x99, 1, 0x00, 1, false},   {"0x50", 0x50, 0, 0x50, 1, true},
};

struct NbcdForm {
    const char* name;
    // Model 0 is the 68000, 1 the 68010 and 2 the 68020.
    int model;
    std::vector<uint16_t> code;
    uint32_t a0;  // A0 before (D0 holds 0x55555500 | operand for Dn)
    uint32_t a7;
    // Zero doubles as the marker for the register form, so a memory row can't place its operand at
    // address 0.
    uint32_t at;  // address of the operand (0: D0)
    uint32_t length;
    uint32_t want_a0, want_a7;
};

// The bases are chosen so that each memory form ends at DATA. For the indexed rows, A0 = DATA -
// 0x12, D1.W = 0x10 and the displacement 2 from the low byte of 0x1002 add up to DATA. In the
// (d16,A0) row, 0xFFF0 is -16 and cancels the + 0x10.
const NbcdForm nbcd_forms[] = {
    {"NBCD D0", 2, {0x4800}, 0, STACK_ADDRESS, 0, 2, 0, STACK_ADDRESS},
    {"NBCD (A0)+", 2, {0x4818}, DATA, STACK_ADDRESS, DATA, 2, DATA + 1, STACK_ADDRESS},
    {"NBCD -(A7)", 2, {0x4827}, 0, DATA + 2, DATA, 2, 0, DATA},
    {"NBCD (d16,A0)", 2, {0x4828, 0xFFF0}, DATA + 0x10, STACK_ADDRESS, DATA, 4, DATA + 0x10, STACK_ADDRESS},
    {"NBCD (d8,A0,D1.W) 68020",
     2,
     {0x4830, 0x1002},
     DATA - 0x12,
     STACK_ADDRESS,
     DATA,
     4,
     DATA - 0x12,
     STACK_ADDRESS},
    {"NBCD (d8,A0,D1.W) 68000",
     0,
     {0x4830, 0x1002},
     DATA - 0x12,
     STACK_ADDRESS,
     DATA,
     4,
     DATA - 0x12,
     STACK_ADDRESS},
    {"NBCD abs.L 68010", 1, {0x4839, 0x0000, 0x4000}, 0, STACK_ADDRESS, DATA, 6, 0, STACK_ADDRESS},
};

TEST(Decimal, Nbcd) {
    for (const NbcdForm& f : nbcd_forms) {
        for (const NbcdCase& t : nbcd_cases) {
            // V is run both clear and set because it is expected to come through NBCD unchanged; a
            // single pass could not tell preserving it from forcing it to that value.
            for (int v = 0; v < 2; v++) {
                SCOPED_TRACE(std::string(f.name) + " " + t.name + (v ? " V set" : " V clear"));
                setup(f.model);
                for (size_t i = 0; i < f.code.size(); i++)
                    poke_word(CODE_ADDRESS + 2 * (uint32_t)i, f.code[i]);
                set_pc(CODE_ADDRESS);
                cpu_state.addr_reg[0] = f.a0;
                cpu_state.addr_reg[7] = f.a7;
                // D1 is the index of the (d8,A0,D1.W) rows; the other forms don't use it.
                cpu_state.data_reg[1] = 0x10;
                cpu_state.data_reg[0] = 0x55555500 | t.operand;
                if (f.at) poke_bytes(f.at, {t.operand});
                // N and C start opposite to what is expected and Z starts set, so clearing,
                // setting and keeping are all visible.
                set_ccr(t.x, !(t.want & 0x80), 1, v, !t.want_c);
                run(1);
                EXPECT_EQ(current_pc(), CODE_ADDRESS + f.length);
                if (f.at) {
                    EXPECT_EQ(peek_byte(f.at), t.want);
                } else {
                    EXPECT_EQ(cpu_state.data_reg[0], 0x55555500u | t.want);
                }
                EXPECT_EQ(cpu_flags.c, t.want_c);
                EXPECT_EQ(cpu_flags.x, t.want_c);
                EXPECT_EQ(cpu_flags.z, t.z_cleared ? 0 : 1);
                EXPECT_EQ(cpu_flags.n, (t.want & 0x80) != 0);
                EXPECT_EQ(cpu_flags.v, v);
                EXPECT_EQ(cpu_state.addr_reg[0], f.want_a0);
                EXPECT_EQ(cpu_state.addr_reg[7], f.want_a7);
            }
        }
    }
}

struct PackCase {
    // In the register rows the address fields are 0 and both byte vectors are empty; want_dest
    // being empty is what makes the test check D1.
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0, d1;
    uint32_t a0, a1;              // also A7 when a register field is 7
    std::vector<uint8_t> source;  // bytes below A0 (ending at A0 - 1)
    uint32_t want_d1;
    std::vector<uint8_t> want_dest;  // bytes below the final A1, from it up
    uint32_t want_a0, want_a1;
};

// PACK adds the adjustment to 16 bits and then joins the low digits of the two bytes: 0x3334 +
// 0xCFD0 = 0x10304, cut to 0x0304, gives 0x34. UNPK spreads the digits first and adds afterwards:
// 0x34 becomes 0x0304, and + 0x3030 makes 0x3334. PACK replaces the low byte of D1 and UNPK the
// low word. The 0xA7 row shows that digits above 9 pass through as they are.
const PackCase pack_cases[] = {
    {"PACK D0,D1,#0", {0x8340, 0x0000}, 0x0304, 0x11111111, 0, 0, {}, 0x11111134, {}, 0, 0},
    {"PACK D0,D1,#-0x3030 from ASCII",
     {0x8340, 0xCFD0},
     0xFFFF3334,
     0x11111111,
     0,
     0,
     {},
     0x11111134,
     {},
     0,
     0},
    {"PACK -(A0),-(A1),#-0x3030",
     {0x8348, 0xCFD0},
     0,
     0,
     DATA + 2,
     DATA + 0x11,
     {0x33, 0x34},
     0,
     {0x34},
     DATA,
     DATA + 0x10},
    {"UNPK D0,D1,#0x3030", {0x8380, 0x3030}, 0xFFFFFF34, 0x11111111, 0, 0, {}, 0x11113334, {}, 0, 0},
    {"UNPK D0,D1,#0", {0x8380, 0x0000}, 0x000000A7, 0xFFFFFFFF, 0, 0, {}, 0xFFFF0A07, {}, 0, 0},
    {"UNPK -(A0),-(A1),#0x3030",
     {0x8388, 0x3030},
     0,
     0,
     DATA + 1,
     DATA + 0x12,
     {0x34},
     0,
     {0x33, 0x34},
     DATA,
     DATA + 0x10},
};

TEST(Decimal, PackUnpk) {
    for (const PackCase& t : pack_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        poke_word(CODE_ADDRESS, t.code[0]);
        poke_word(CODE_ADDRESS + 2, t.code[1]);
        set_pc(CODE_ADDRESS);
        cpu_state.data_reg[0] = t.d0;
        cpu_state.data_reg[1] = t.d1;
        cpu_state.addr_reg[0] = t.a0;
        cpu_state.addr_reg[1] = t.a1;
        // For register rows a0 is 0 and source is empty, so this call has no bytes to place.
        poke_bytes(t.a0 - (uint32_t)t.source.size(), t.source);
        // X, Z and C set with N and V clear make 0x15, the value that must still be there after
        // the run.
        set_ccr(1, 0, 1, 0, 1);
        run(1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_EQ(get_sr() & 0x1F, 0x15) << "no flag changes";
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
        EXPECT_EQ(cpu_state.addr_reg[1], t.want_a1);
        if (t.want_dest.empty()) {
            EXPECT_EQ(cpu_state.data_reg[1], t.want_d1);
        }
        for (size_t i = 0; i < t.want_dest.size(); i++)
            EXPECT_EQ(peek_byte(t.want_a1 + (uint32_t)i), t.want_dest[i]) << i;
    }
}

// With A7 both registers step by 2 per byte.
TEST(Decimal, PackUnpkStepA7ByTwo) {
    setup(2);
    load_code({0x8F4F, 0x0000});  // PACK -(A7),-(A7),#0
    cpu_state.addr_reg[7] = DATA + 6;
    // With 0xEE at the odd offsets, the source word is read as 0x0506 only when A7 moves by 2 for
    // each byte; it packs to 0x56, which lands at DATA.
    poke_bytes(DATA, {0xEE, 0xEE, 0x05, 0xEE, 0x06, 0xEE});  // high at +2, low at +4
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], DATA);
    EXPECT_EQ(peek_byte(DATA), 0x56u);

    setup(2);
    load_code({0x8F8F, 0x0000});  // UNPK -(A7),-(A7),#0
    cpu_state.addr_reg[7] = DATA + 6;
    poke_bytes(DATA + 4, {0x78});
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], DATA);
    EXPECT_EQ(peek_byte(DATA + 2), 0x08u);  // low byte first, at the higher address
    EXPECT_EQ(peek_byte(DATA), 0x07u);
}

// PACK and UNPK are 68020 instructions.
TEST(Decimal, PackUnpkIllegalBefore68020) {
    for (int model = 0; model < 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_code({0x8340, 0x0000});
        // Whatever run(1) prints to stderr is captured and dropped; the verdict comes from
        // exception number 4, the illegal-instruction vector, alone.
        testing::internal::CaptureStderr();
        run(1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(exception_taken(), 4);
    }
}

// Real code: sixteen-digit ASCII numbers packed with PACK, added, subtracted
// and negated with ABCD, SBCD and NBCD chains, unpacked with UNPK.
TEST(Decimal, SixteenDigitProgram) {
    setup(2);
    ASSERT_TRUE(load_program("bits_decimal_020"));
    run(20000);
    const char* const pairs[][2] = {
        {"1234567890123456", "8765432109876544"}, {"0000000000000000", "0000000000000000"},
        {"9999999999999999", "0000000000000001"}, {"5000000000000000", "5000000000000000"},
        {"0000000000000001", "0000000000000002"}, {"4711081512345678", "0815471187654321"},
    };
    constexpr uint64_t modulus = 10000000000000000ull;  // 10^16
    // Each pair owns 64 bytes, with three records of 18 bytes at its start: 16 ASCII digits and
    // then a word holding the CCR.
    const uint32_t results = 0x40000;
    // The marker lies right after the six blocks, at results + 384. If it is missing the test
    // stops here, before it compares incomplete results.
    ASSERT_EQ(peek_long(results + 64 * 6), 0x600DC0DEu) << "the program did not finish";
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        // stoull reads base 10 by default, so the leading zeros do not turn the text into octal.
        // The sum of two 16-digit values stays below 2 * 10^16 and fits in 64 bits.
        const uint64_t a = std::stoull(pairs[k][0]), b = std::stoull(pairs[k][1]);
        struct expected {
            uint64_t value;
            bool carry;
        };
        // The order is a + b, b - a, and the negation of a. Adding modulus before subtracting
        // keeps the unsigned value from wrapping: a = 9999999999999999 and b = 1 give a sum of 0
        // with carry and a difference of 2 with borrow.
        const expected want[3] = {
            {(a + b) % modulus, a + b >= modulus},
            {(b + modulus - a) % modulus, b < a},
            {(modulus - a) % modulus, a != 0},
        };
        for (int op = 0; op < 3; op++) {
            SCOPED_TRACE(op);
            const uint32_t at = results + 64 * (uint32_t)k + 18 * (uint32_t)op;
            // Sixteen digits and the terminating null fill this buffer exactly.
            char digits[17];
            std::snprintf(digits, sizeof digits, "%016llu", (unsigned long long)want[op].value);
            std::string got;
            for (uint32_t i = 0; i < 16; i++) got += (char)peek_byte(at + i);
            EXPECT_EQ(got, digits);
            // X is bit 4, Z bit 2 and C bit 0 of the saved word.
            const uint32_t ccr = peek_word(at + 16);
            EXPECT_EQ((ccr >> 4) & 1, want[op].carry ? 1u : 0u) << "X";
            EXPECT_EQ(ccr & 1, want[op].carry ? 1u : 0u) << "C";
            EXPECT_EQ((ccr >> 2) & 1, want[op].value == 0 ? 1u : 0u) << "Z over the whole chain";
        }
    }
}

}  // namespace
