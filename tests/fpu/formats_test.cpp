// The 68881 data formats: each conversion both ways with its edge values,
// round trips, integer saturation, packed decimal, and the operand of FMOVE
// in every addressing mode with its register step and PC advance.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "fpu/fpu.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

constexpr double INF = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so expected values that may be NaN are compared through same().
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal bit for bit, or both NaN.
bool same(double a, double b) {
    // Two NaNs match whatever their payloads, since the conversions do not preserve them.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Comparing the bits tells -0.0 from 0.0, which == would treat as equal.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

const char* const format_names[] = {"L", "S", "X", "P", "W", "D", "B", "?"};

struct Case {
    const char* what;
    int format;
    // The longs stand in memory order, the most significant first. A word or byte sits in the low
    // bits of w[0] with zeros above, so -32768 as a word is 0x8000 and not 0xFFFF8000.
    uint32_t w[3];
    double value;
    // A row is one-way where several patterns share a value or a value has to be rounded: single
    // 0xFFC00001 reads as NaN, but NaN is written as 0x7FFFFFFF, and 1e39 can be written only as
    // infinity.
    bool read, write;  // directions the row holds for
};

// 1 + 2^-24 lies halfway between 0x3F800000 and 0x3F800001 and goes to the even one, below; 1 + 3
// * 2^-24 goes up to 0x3F800002. The extended exponent is biased by 16383, so 0x3BCD is 15309 -
// 16383 = -1074, the smallest double denormal written as a normal number. Packed -250.0 is -2.5e2:
// the sign in the top bit, exponent digits 002, the integer digit 2 at the low end of the first
// long, and the fraction 5 leading the second.
const Case conversion_cases[] = {
    {"single 1.0", ff::S, {0x3F800000}, 1.0, true, true},
    {"single -1.5", ff::S, {0xBFC00000}, -1.5, true, true},
    {"single -0.0 keeps its sign", ff::S, {0x80000000}, -0.0, true, true},
    {"single +0.0", ff::S, {0x00000000}, 0.0, true, true},
    {"single smallest denormal", ff::S, {0x00000001}, 0x1p-149, true, true},
    {"single largest denormal", ff::S, {0x007FFFFF}, 0x0.fffffep-126, true, true},
    {"single largest finite", ff::S, {0x7F7FFFFF}, 0x1.fffffep127, true, true},
    {"single +inf", ff::S, {0x7F800000}, INF, true, true},
    {"single -inf", ff::S, {0xFF800000}, -INF, true, true},
    {"single NaN", ff::S, {0x7FFFFFFF}, NaN, true, true},
    {"single NaN, other payload", ff::S, {0xFFC00001}, NaN, true, false},
    {"single overflow rounds to inf", ff::S, {0x7F800000}, 1e39, false, true},
    {"single tie rounds to even (down)", ff::S, {0x3F800000}, 1.0 + 0x1p-24, false, true},
    {"single tie rounds to even (up)", ff::S, {0x3F800002}, 1.0 + 3 * 0x1p-24, false, true},
    {"single rounds up into the next exponent", ff::S, {0x40000000}, 2.0 - 0x1p-30, false, true},
    {"single underflow to zero", ff::S, {0x80000000}, -1e-50, false, true},
    {"double 1.0", ff::D, {0x3FF00000, 0}, 1.0, true, true},
    {"double -2.5", ff::D, {0xC0040000, 0}, -2.5, true, true},
    {"double pi", ff::D, {0x400921FB, 0x54442D18}, 3.141592653589793, true, true},
    {"double -0.0", ff::D, {0x80000000, 0}, -0.0, true, true},
    {"double smallest denormal", ff::D, {0, 1}, 0x1p-1074, true, true},
    {"double largest denormal", ff::D, {0x000FFFFF, 0xFFFFFFFF}, 0x0.fffffffffffffp-1022, true, true},
    {"double largest finite", ff::D, {0x7FEFFFFF, 0xFFFFFFFF}, 0x1.fffffffffffffp1023, true, true},
    {"double 1 + ulp, last bit exact", ff::D, {0x3FF00000, 1}, 1.0 + 0x1p-52, true, true},
    {"double -inf", ff::D, {0xFFF00000, 0}, -INF, true, true},
    {"double NaN", ff::D, {0x7FFFFFFF, 0xFFFFFFFF}, NaN, true, true},
    {"double NaN pattern stays NaN", ff::D, {0x7FF00000, 1}, NaN, true, false},
    {"extended 1.0", ff::X, {0x3FFF0000, 0x80000000, 0}, 1.0, true, true},
    {"extended 0.0", ff::X, {0, 0, 0}, 0.0, true, true},
    {"extended -0.0", ff::X, {0x80000000, 0, 0}, -0.0, true, true},
    {"extended low bits ignored on input", ff::X, {0x3FFFABCD, 0x80000000, 0}, 1.0, true, false},
    {"extended -3.0", ff::X, {0xC0000000, 0xC0000000, 0}, -3.0, true, true},
    {"extended 1 + double ulp", ff::X, {0x3FFF0000, 0x80000000, 0x00000800}, 1.0 + 0x1p-52, true, true},
    {"extended double denormal", ff::X, {0x3BCD0000, 0x80000000, 0}, 0x1p-1074, true, true},
    {"extended beyond double range", ff::X, {0x7FFE0000, 0x80000000, 0}, INF, true, false},
    {"extended +inf", ff::X, {0x7FFF0000, 0, 0}, INF, true, true},
    {"extended -inf", ff::X, {0xFFFF0000, 0, 0}, -INF, true, true},
    {"extended NaN", ff::X, {0x7FFF0000, 0xFFFFFFFF, 0xFFFFFFFF}, NaN, true, true},
    {"packed 1.5", ff::P, {0x00000001, 0x50000000, 0}, 1.5, true, true},
    {"packed -250.0", ff::P, {0x80020002, 0x50000000, 0}, -250.0, true, true},
    {"packed 1e-300", ff::P, {0x43000001, 0, 0}, 1e-300, true, false},
    {"packed 0.1", ff::P, {0x40010001, 0, 0}, 0.1, true, false},
    {"packed non-decimal integer digit reads 0", ff::P, {0x0000000A, 0x50000000, 0}, 0.0, true, false},
    {"packed digit above 9 ends the number", ff::P, {0x00000001, 0x5C000000, 0}, 1.5, true, false},
    {"packed +inf", ff::P, {0x7FFF0000, 0, 0}, INF, true, true},
    {"packed NaN", ff::P, {0x7FFF0000, 0xFFFFFFFF, 0xFFFFFFFF}, NaN, true, true},
    {"long", ff::L, {0xFFFFFFFB}, -5.0, true, true},
    {"word sign-extends", ff::W, {0x8000}, -32768.0, true, true},
    {"byte sign-extends", ff::B, {0xFF}, -1.0, true, true},
};

TEST(FpuFormats, ConversionTable) {
    for (const Case& c : conversion_cases) {
        SCOPED_TRACE(c.what);
        if (c.read) {
            EXPECT_TRUE(same(fpu_value_of(c.format, c.w), c.value)) << fpu_value_of(c.format, c.w);
        }
        if (c.write) {
            // The filler makes a long that the encoder fails to write show up as a mismatch.
            uint32_t out[3] = {0xDEAD, 0xDEAD, 0xDEAD};
            fpu_encode(c.format, c.value, out);
            // Only the longs that the format occupies are compared; what the encoder leaves in the
            // others is not tested.
            const int longs = (c.format == ff::X || c.format == ff::P) ? 3 : c.format == ff::D ? 2 : 1;
            for (int i = 0; i < longs; i++) EXPECT_EQ(out[i], c.w[i]) << std::hex << "long " << i;
        }
    }
}

// Every double survives double and extended, every non-NaN single survives
// single, bit for bit.
TEST(FpuFormats, RoundTripsAreBitExact) {
    // A fixed seed repeats the same values on each run, so a failure can be reproduced. Random bit
    // patterns, unlike random numbers, reach denormals, both signs and the whole exponent range.
    std::mt19937_64 rng(14);
    for (int i = 0; i < 200000; i++) {
        const uint64_t bits = rng();
        const double v = std::bit_cast<double>(bits);
        if (std::isnan(v)) continue;
        uint32_t w[3];
        fpu_to_double(v, w);
        ASSERT_EQ(((uint64_t)w[0] << 32 | w[1]), bits) << v;
        ASSERT_TRUE(same(fpu_from_double(w[0], w[1]), v)) << v;
        fpu_to_extended(v, w);
        // Extended has a wider exponent and a longer mantissa than double, so even a double
        // denormal comes back without rounding.
        ASSERT_TRUE(same(fpu_from_extended(w[0], w[1], w[2]), v)) << v;
        const uint32_t s = (uint32_t)bits;
        // An exponent of all ones with a nonzero fraction is a NaN, whose payload would be lost;
        // the infinities, with a zero fraction, stay in the test.
        if ((s & 0x7F800000) == 0x7F800000 && (s & 0x7FFFFF)) continue;
        ASSERT_EQ(fpu_to_single(fpu_from_single(s)), s) << std::hex << s;
    }
}

// The writer of a single agrees with the host's own correctly rounded
// conversion (round to nearest, ties to even).
TEST(FpuFormats, SingleRoundsLikeTheHost) {
    std::mt19937_64 rng(881);
    for (int i = 0; i < 200000; i++) {
        const double v = std::bit_cast<double>(rng());
        if (std::isnan(v)) continue;
        // Of the 2048 double exponents, 277 lie between 2^-149 and 2^127, so roughly one draw in
        // seven tests real rounding, single denormals included, and nearly all the others test
        // overflow to infinity or underflow to a signed zero.
        ASSERT_EQ(fpu_to_single(v), std::bit_cast<uint32_t>((float)v)) << v;
    }
}

// Integer formats go toward zero and clamp at the format's limits; NaN
// counts as above the range.
TEST(FpuFormats, IntegersSaturate) {
    struct Row {
        double value;
        // The word and byte columns are patterns of their own width with zeros above: -2 is 0xFFFE
        // in w and 0xFE in b.
        uint32_t l, w, b;
    };
    // The same value can fit one format and clamp in another: 300.0 is exact as long and word but
    // 127 as a byte, and -129.5 becomes -129, or 0xFF7F, as a word but clamps to -128 as a byte.
    // 2147483647.9 and -2147483648.9 drop their fractions and land exactly on the limits of a
    // long.
    const Row rows[] = {
        {NaN, 0x7FFFFFFF, 0x7FFF, 0x7F},           {INF, 0x7FFFFFFF, 0x7FFF, 0x7F},
        {-INF, 0x80000000, 0x8000, 0x80},          {1e10, 0x7FFFFFFF, 0x7FFF, 0x7F},
        {-1e10, 0x80000000, 0x8000, 0x80},         {2147483647.9, 0x7FFFFFFF, 0x7FFF, 0x7F},
        {-2147483648.9, 0x80000000, 0x8000, 0x80}, {300.0, 300, 300, 0x7F},
        {-129.5, 0xFFFFFF7F, 0xFF7F, 0x80},        {127.9, 127, 127, 127},
        {-2.7, 0xFFFFFFFE, 0xFFFE, 0xFE},          {-0.5, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        uint32_t w[3];
        fpu_encode(ff::L, r.value, w);
        EXPECT_EQ(w[0], r.l);
        fpu_encode(ff::W, r.value, w);
        EXPECT_EQ(w[0], r.w);
        fpu_encode(ff::B, r.value, w);
        EXPECT_EQ(w[0], r.b);
    }
}

TEST(FpuFormats, PackedRoundTripsSeventeenDigits) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; i++) {
        const double v = std::bit_cast<double>(rng());
        if (std::isnan(v)) continue;
        uint32_t w[3];
        fpu_to_packed(v, w);
        // Seventeen significant digits are enough to identify any double, so the value must return
        // bit for bit, not just nearly.
        ASSERT_TRUE(same(fpu_from_packed(w[0], w[1], w[2]), v)) << v;
    }
}

// A locale with a decimal comma does not change packed decimal.
TEST(FpuFormats, PackedIgnoresTheLocale) {
    // Systems spell the same locale differently, so the first name that setlocale accepts is used;
    // a null return means that it is not installed and changes nothing.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) {
            chosen = n;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
    uint32_t w[3];
    fpu_to_packed(1.5, w);
    // The input is a literal and not the words just written, so that a writer and a reader wrong
    // in the same way cannot hide each other.
    const double back = fpu_from_packed(0x00000001, 0x50000000, 0);
    // The locale belongs to the whole process, so it goes back to "C" before anything is compared,
    // and the tests that run later do not inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0x50000000u);
    EXPECT_EQ(back, 1.5);
}

// FMOVE.<format> <ea>,FPn through the real handlers: the value read, the
// address register afterwards and the PC advance.
class FpuOperands : public ::testing::Test {
protected:
    void SetUp() override { setup(3); }
};

// Memory for the operand rows: the double 1.5 at 0x3000 (so the byte there
// reads 0x3F, the word 0x3FF8, the single 1.9375 and the long 0x3FF80000),
// the extended -3.0 at 0x3010 and a pointer to 0x2FF0 at 0x3108.
void poke_operand_memory() {
    poke_long(0x3000, 0x3FF80000);
    poke_long(0x3004, 0);
    poke_long(0x3010, 0xC0000000);
    poke_long(0x3014, 0xC0000000);
    poke_long(0x3018, 0);
    poke_long(0x3108, 0x2FF0);
}

TEST_F(FpuOperands, SourceInEveryMode) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d1;
        int areg;           // address register set before, -1 none
        uint32_t areg_in;   // its value before
        uint32_t areg_out;  // and after
        int fp;             // destination register
        double value;
        // Immediates count in full: a byte or word takes one extension word, so 6 bytes in all, a
        // long or single 8, a double 12, an extended or packed value 16.
        uint32_t length;
    };
    // The indexed rows all reach 0x3000. (4,a0,d1.l*4) is 0x2FF0 + 4 + 3 * 4, where the word
    // 0x3FF8 reads 16376. ([8,a0],d1.w*2,4) fetches the pointer 0x2FF0 from 0x3100 + 8, then adds
    // 6 * 2 and 4, and the long there is 1073217536. The PC rows count from the extension word at
    // CODE_ADDRESS + 4: 0x1FFC directly, or 4 plus the 0x1FF8 in D1.
    const Row rows[] = {
        {"fmove.l d1,fp0", {0xF201, 0x4000}, 0xFFFFFFF9, -1, 0, 0, 0, -7.0, 4},
        {"fmove.s d1,fp0", {0xF201, 0x4400}, 0xC0A00000, -1, 0, 0, 0, -5.0, 4},
        {"fmove.w d1,fp0", {0xF201, 0x5000}, 0x1234FFF9, -1, 0, 0, 0, -7.0, 4},
        {"fmove.b d1,fp0", {0xF201, 0x5800}, 0x123456F9, -1, 0, 0, 0, -7.0, 4},
        {"fmove.d (a0),fp0", {0xF210, 0x5400}, 0, 0, 0x3000, 0x3000, 0, 1.5, 4},
        {"fmove.d (a0)+,fp0", {0xF218, 0x5400}, 0, 0, 0x3000, 0x3008, 0, 1.5, 4},
        {"fmove.b (a7)+,fp0 steps A7 by 2", {0xF21F, 0x5800}, 0, 7, 0x3000, 0x3002, 0, 63.0, 4},
        {"fmove.b (a3)+,fp0 steps A3 by 1", {0xF21B, 0x5800}, 0, 3, 0x3000, 0x3001, 0, 63.0, 4},
        {"fmove.b -(a7),fp0 steps A7 by 2", {0xF227, 0x5800}, 0, 7, 0x3002, 0x3000, 0, 63.0, 4},
        {"fmove.x -(a1),fp0 steps by 12", {0xF221, 0x4800}, 0, 1, 0x301C, 0x3010, 0, -3.0, 4},
        {"fmove.x (a1)+,fp0 steps by 12", {0xF219, 0x4800}, 0, 1, 0x3010, 0x301C, 0, -3.0, 4},
        {"fmove.s (8,a2),fp1", {0xF22A, 0x4480, 0x0008}, 0, 2, 0x2FF8, 0x2FF8, 1, 1.9375, 6},
        {"fmove.w (4,a0,d1.l*4),fp2", {0xF230, 0x5100, 0x1C04}, 3, 0, 0x2FF0, 0x2FF0, 2, 16376.0, 6},
        {"fmove.l ([8,a0],d1.w*2,4),fp0 reads the pointer",
         {0xF230, 0x4000, 0x1326, 0x0008, 0x0004},
         6,
         0,
         0x3100,
         0x3100,
         0,
         1073217536.0,
         10},
        {"fmove.d 0x3000.w,fp0", {0xF238, 0x5400, 0x3000}, 0, -1, 0, 0, 0, 1.5, 6},
        {"fmove.d 0x3000.l,fp0", {0xF239, 0x5400, 0x0000, 0x3000}, 0, -1, 0, 0, 0, 1.5, 8},
        {"fmove.d (d16,pc),fp0", {0xF23A, 0x5400, 0x1FFC}, 0, -1, 0, 0, 0, 1.5, 6},
        {"fmove.d (4,pc,d1.l),fp0", {0xF23B, 0x5400, 0x1804}, 0x1FF8, -1, 0, 0, 0, 1.5, 6},
        {"fmove.l #-5,fp0", {0xF23C, 0x4000, 0xFFFF, 0xFFFB}, 0, -1, 0, 0, 0, -5.0, 8},
        {"fmove.b #5,fp3: the low byte of a word", {0xF23C, 0x5980, 0x0005}, 0, -1, 0, 0, 3, 5.0, 6},
        {"fmove.w #-3,fp0", {0xF23C, 0x5000, 0xFFFD}, 0, -1, 0, 0, 0, -3.0, 6},
        {"fmove.s #1.0,fp0", {0xF23C, 0x4400, 0x3F80, 0x0000}, 0, -1, 0, 0, 0, 1.0, 8},
        {"fmove.d #1.5,fp0", {0xF23C, 0x5400, 0x3FF8, 0, 0, 0}, 0, -1, 0, 0, 0, 1.5, 12},
        {"fmove.x #-3.0,fp0", {0xF23C, 0x4800, 0xC000, 0, 0xC000, 0, 0, 0}, 0, -1, 0, 0, 0, -3.0, 16},
        {"fmove.p #1.5,fp0", {0xF23C, 0x4C00, 0, 1, 0x5000, 0, 0, 0}, 0, -1, 0, 0, 0, 1.5, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        poke_operand_memory();
        cpu_state.data_reg[1] = r.d1;
        if (r.areg >= 0) cpu_state.addr_reg[r.areg] = r.areg_in;
        // Every byte of the FPSR starts with something in it, and the check below compares the
        // whole register, so after a load only the condition bits of the value may be left: just
        // FPSR_N for -7.0.
        cpu_state.fpsr = 0x12345678;
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + r.length);
        if (r.areg >= 0) {
            EXPECT_EQ(cpu_state.addr_reg[r.areg], r.areg_out);
        }
        EXPECT_EQ(cpu_state.fp_reg[r.fp], r.value);
        const uint32_t condition =
            (r.value < 0 ? FPSR_N : 0) | (r.value == 0 ? FPSR_Z : 0) | (std::isnan(r.value) ? FPSR_NAN : 0);
        EXPECT_EQ(cpu_state.fpsr, condition) << "FMOVE in sets the condition of the value";
    }
}

// FMOVE FPn,<ea>: data registers keep the bits above the size; memory
// takes the format; what the FPU cannot write takes the F-line exception
// with the instruction's address stacked and nothing changed.
TEST_F(FpuOperands, DestinationsAndRefusals) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        double value;  // in FP0
        int dreg;      // data register checked, -1 none
        // D0 starts as 0xAABBCCDD, so a byte store of 300.0 leaves 0xAABBCC7F and a word store of
        // -2.7 leaves 0xAABBFFFE; long and single replace all 32 bits.
        uint32_t dreg_out;
        uint32_t mem[3];  // longs at 0x3000, checked when mem_longs > 0
        int mem_longs;    // -1: one long at a0_out
        uint32_t a0_out;
        bool refused;
    };
    // Extended and double are refused for D0 because they do not fit in 32 bits. Both PC-relative
    // rows would address 0x3000, so a store made in spite of the refusal would replace one of the
    // zeros expected there. The byte -1.0 fills only the first byte of its long, hence 0xFF000000.
    const Row rows[] = {
        {"fmove.b fp0,d0 clamps", {0xF200, 0x7800}, 300.0, 0, 0xAABBCC7F, {}, 0, 0x3000, false},
        {"fmove.w fp0,d0 toward zero", {0xF200, 0x7000}, -2.7, 0, 0xAABBFFFE, {}, 0, 0x3000, false},
        {"fmove.l fp0,d0 NaN", {0xF200, 0x6000}, NaN, 0, 0x7FFFFFFF, {}, 0, 0x3000, false},
        {"fmove.s fp0,d0", {0xF200, 0x6400}, -1.5, 0, 0xBFC00000, {}, 0, 0x3000, false},
        {"fmove.x fp0,d0 refused", {0xF200, 0x6800}, 1.0, 0, 0xAABBCCDD, {}, 0, 0x3000, true},
        {"fmove.d fp0,d0 refused", {0xF200, 0x7400}, 1.0, 0, 0xAABBCCDD, {}, 0, 0x3000, true},
        {"fmove.l fp0,a0 refused", {0xF208, 0x6000}, 1.0, -1, 0, {}, 0, 0x3000, true},
        {"fmove.d fp0,(a0)", {0xF210, 0x7400}, 1.0, -1, 0, {0x3FF00000, 0}, 2, 0x3000, false},
        {"fmove.x fp0,(a0)+", {0xF218, 0x6800}, 1.0, -1, 0, {0x3FFF0000, 0x80000000, 0}, 3, 0x300C, false},
        {"fmove.p fp0,(a0)", {0xF210, 0x6C00}, -250.0, -1, 0, {0x80020002, 0x50000000, 0}, 3, 0x3000, false},
        {"fmove.b fp0,(a0)+", {0xF218, 0x7800}, -1.0, -1, 0, {0xFF000000}, 1, 0x3001, false},
        {"fmove.l fp0,-(a0)", {0xF220, 0x6000}, 7.0, -1, 0, {0x00000007}, -1, 0x2FFC, false},
        {"format 7 refused", {0xF210, 0x7C00}, 1.0, -1, 0, {0, 0}, 2, 0x3000, true},
        {"fmove.l fp0,(d16,pc) refused", {0xF23A, 0x6000, 0x1FFC}, 1.0, -1, 0, {0, 0}, 2, 0x3000, true},
        {"fmove.l fp0,(d8,pc,xn) refused", {0xF23B, 0x6000, 0x1804}, 1.0, -1, 0, {0, 0}, 2, 0x3000, true},
        {"fmove.l fp0,#imm refused", {0xF23C, 0x6000, 0x1234, 0x5678}, 1.0, -1, 0, {}, 0, 0x3000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.data_reg[0] = 0xAABBCCDD;
        // This is the index for the (d8,pc,xn) row: CODE_ADDRESS + 4, plus 4, plus 0x1FF8 gives
        // 0x3000.
        cpu_state.data_reg[1] = 0x1FF8;
        cpu_state.addr_reg[0] = 0x3000;
        cpu_state.fp_reg[0] = r.value;
        // N is set beforehand although most of the stored values are positive. A store that set
        // the condition as a load does would clear it, and the last check in the loop would fail.
        cpu_state.fpsr = 0x08000000;
        load_words(r.code);
        run(1);
        if (r.refused) {
            EXPECT_EQ(exception_taken(), 11);
            EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS) << "stacked PC";
            // For the immediate row the last word is 0x5678; writing the long 1 over the operand
            // would turn it into 0x0001.
            EXPECT_EQ(peek_word(r.code.size() * 2 + CODE_ADDRESS - 2), r.code.back()) << "stream untouched";
        } else {
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 2 * r.code.size());
        }
        if (r.dreg >= 0) {
            EXPECT_EQ(cpu_state.data_reg[r.dreg], r.dreg_out) << std::hex;
        }
        // mem_longs -1: one long at the decremented A0.
        const uint32_t at = r.mem_longs < 0 ? r.a0_out : 0x3000;
        // The absolute value makes the -1 row compare a single long, here 7 at 0x2FFC.
        for (int i = 0; i < std::abs(r.mem_longs); i++)
            EXPECT_EQ(peek_long(at + 4 * (uint32_t)i), r.mem[i]) << i;
        // Each refused row expects A0 to be 0x3000 still, while the stores step it by their own
        // size: 12 for extended, 1 for a byte, 4 down for a long.
        EXPECT_EQ(cpu_state.addr_reg[0], r.a0_out);
        EXPECT_EQ(cpu_state.fpsr, 0x08000000u);
    }
}

}  // namespace
