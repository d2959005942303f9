// Differential test of the general operations: seeded random operands run
// through a short FPU sequence on tyx (68020 with 68881) and on the
// black-box oracle (qemu-m68k -cpu m68020), the result compared after
// rounding to double and the FPSR condition bits N, Z and NAN compared.
//
// The sequence, in the oracle driver's instruction area, with A0 at the
// sandbox (d at +0, s at +8, the result at +16) and D6 = 0x80:
//   fmove.l d6,fpcr       double precision, round to nearest on the oracle
//   fmove.d (a0)+,fp0     d
//   fmove.d (a0)+,fp1     s
//   <op>.x  fp1,fp0
//   fmove.l fpsr,d7
//   fmove.d fp0,(a0)      (after the FPSR read: the oracle sets the
//                          condition bits on FMOVE out, which the processor
//                          does not)
//   jmp     back
//
// Besides the random operands every operation meets the special values
// (both zeros, both infinities, a NaN) against each other and against
// random values.
//
// Size and seed: TYX_DIFF_CASES (cases per operation, default 200) and
// TYX_DIFF_SEED (default 1). Rows whose operation departs from the
// processor on purpose are kept out or partly masked, each with the reason
// and the test that pins tyx's own behaviour.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fpu/fpu.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/oracle.h"

namespace {

using oracle::test_case;

constexpr uint32_t FPSR_COMPARED = FPSR_N | FPSR_Z | FPSR_NAN;  // I: never set here

enum domain { ANY, POSITIVE, UNIT, ABOVE_MINUS_ONE, SMALL, NOT_HALF };

struct operation {
    const char* name;
    unsigned opmode;
    domain source;
    int ulps;               // allowed distance of the results, 0 exact
    const char* departure;  // non-null: kept out, and why
    const char* zero_sign =
        nullptr;  // non-null: the sign of a zero result (and N with it) is not compared, and why
    const char* no_specials = nullptr;    // non-null: the special operands are kept out, and why
    const char* no_nan_source = nullptr;  // non-null: a NaN source is kept out, and why
};

const char* const ZERO_THROUGH_INTEGER =
    "FINT and FINTRZ go through a 32-bit integer, so a zero result is +0.0 where the processor keeps the "
    "source's sign (FpuOperations.EveryOperationAgainstTheHost)";
const char* const SATURATING_INTEGER =
    "FINT and FINTRZ saturate infinities and NaNs to the 32-bit range (FpuOperations."
    "EveryOperationAgainstTheHost)";
const char* const LOG_OF_NAN_IN_ORACLE =
    "the oracle gives +inf for the logarithm of a NaN, where a NaN comes out here as on the processor "
    "(FpuOperations.EveryOperationAgainstTheHost)";
const char* const FREXP_OF_SPECIALS =
    "FGETEXP and FGETMAN are computed with frexp, which gives an exponent of 0 for zeros and no NaN for "
    "infinities, where the processor signals an operand error (FpuOperations.EveryOperationAgainstTheHost)";

// N is not compared for two kinds of value: the result of an operation, or
// the operand of FTST (FCMP's condition is that of the comparison). A NaN:
// the host's arithmetic does not keep the 68881's sign of a NaN (the x86
// default NaN is negative), and the sign of a NaN means nothing to a
// comparison. A negative zero: FPSR gives Z alone for -0.0
// (FpuOperations.EveryOperationAgainstTheHost), where the processor also
// sets N; no predicate looks at N when Z is set.
bool n_compared(unsigned opmode, double oracle_result, double s) {
    if (opmode == 0x38) return true;
    const double v = opmode == 0x3A ? s : oracle_result;
    return !std::isnan(v) && !(v == 0 && std::signbit(v));
}

const operation operations[] = {
    {"FADD", 0x22, ANY, 0, nullptr},
    {"FSUB", 0x28, ANY, 0, nullptr},
    {"FMUL", 0x23, ANY, 0, nullptr},
    {"FDIV", 0x20, ANY, 0, nullptr},
    {"FSQRT", 0x04, POSITIVE, 0, nullptr},
    {"FABS", 0x18, ANY, 0, nullptr},
    {"FNEG", 0x1A, ANY, 0, nullptr},
    {"FCMP", 0x38, ANY, 0, nullptr},
    {"FTST", 0x3A, ANY, 0, nullptr},
    {"FINTRZ", 0x03, SMALL, 0, nullptr, ZERO_THROUGH_INTEGER, SATURATING_INTEGER},
    {"FINT", 0x01, NOT_HALF, 0, nullptr, ZERO_THROUGH_INTEGER, SATURATING_INTEGER},
    {"FGETEXP", 0x1E, ANY, 0, nullptr, nullptr, FREXP_OF_SPECIALS},
    {"FGETMAN", 0x1F, ANY, 0, nullptr, nullptr, FREXP_OF_SPECIALS},
    {"FMOVE", 0x00, ANY, 0, nullptr},
    {"FSIN", 0x0E, SMALL, 2, nullptr},
    {"FCOS", 0x1D, SMALL, 2, nullptr},
    {"FTAN", 0x0F, UNIT, 2, nullptr},
    {"FATAN", 0x0A, ANY, 2, nullptr},
    {"FASIN", 0x0C, UNIT, 2, nullptr},
    {"FACOS", 0x1C, UNIT, 2, nullptr},
    {"FETOX", 0x10, SMALL, 2, nullptr},
    {"FTWOTOX", 0x11, SMALL, 2, nullptr},
    {"FTENTOX", 0x12, SMALL, 2, nullptr},
    {"FLOGN", 0x14, POSITIVE, 2, nullptr, nullptr, nullptr, LOG_OF_NAN_IN_ORACLE},
    {"FLOG10", 0x15, POSITIVE, 2, nullptr, nullptr, nullptr, LOG_OF_NAN_IN_ORACLE},
    {"FLOG2", 0x16, POSITIVE, 2, nullptr, nullptr, nullptr, LOG_OF_NAN_IN_ORACLE},
    {"FSINH", 0x02, SMALL, 2, nullptr},
    {"FCOSH", 0x19, SMALL, 2, nullptr},
    {"FTANH", 0x09, SMALL, 2, nullptr},
    {"FATANH", 0x0D, UNIT, 0,
     "FATANH is log((s + 1) / (1 - s)) / 2, which loses digits near 0 "
     "(FpuOperations.EveryOperationAgainstTheHost)"},
    {"FETOXM1", 0x08, SMALL, 0,
     "FETOXM1 is exp(s) - 1, which loses digits near 0 (FpuOperations.EveryOperationAgainstTheHost)"},
    {"FLOGNP1", 0x06, ABOVE_MINUS_ONE, 0,
     "FLOGNP1 is log(s + 1), which loses digits near 0 (FpuOperations.EveryOperationAgainstTheHost)"},
    {"FMOD", 0x21, ANY, 0,
     "FMOD computes d - q * s in doubles and sets no quotient byte "
     "(FpuOperations.EveryOperationAgainstTheHost)"},
    {"FREM", 0x25, ANY, 0,
     "FREM rounds the quotient halves upward, in doubles (FpuOperations.EveryOperationAgainstTheHost)"},
    {"FSCALE", 0x26, ANY, 0,
     "FSCALE multiplies by exp(log(2) * s), s not truncated (FpuOperations.EveryOperationAgainstTheHost)"},
    {"FSGLDIV", 0x24, ANY, 0, "FSGLDIV and FSGLMUL compute in double precision (FpuOperations)"},
    {"FSGLMUL", 0x27, ANY, 0, "FSGLDIV and FSGLMUL compute in double precision (FpuOperations)"},
};

const double special_values[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

double random_double(std::mt19937_64& rng, domain d) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    const double mantissa = 1.0 + std::ldexp((double)(rng() >> 12), -52);
    switch (d) {
        case POSITIVE:
            return std::ldexp(mantissa, (int)(rng() % 61) - 30);
        case UNIT:
            return unit(rng);
        case ABOVE_MINUS_ONE:
            return std::ldexp(mantissa, (int)(rng() % 20) - 10) - 0.999;
        case SMALL:
            return sign * std::ldexp(mantissa, (int)(rng() % 10) - 6);
        case NOT_HALF: {
            double v = sign * std::ldexp(mantissa, (int)(rng() % 30) - 6);
            return v - std::floor(v) == 0.5 ? v + 0.25 : v;
        }
        default:
            return sign * std::ldexp(mantissa, (int)(rng() % 61) - 30);
    }
}

void put_double(uint8_t* p, double v) {
    uint32_t w[2];
    fpu_to_double(v, w);
    write_be32(p, w[0]);
    write_be32(p + 4, w[1]);
}

double get_double(const uint8_t* p) { return fpu_from_double(read_be32(p), read_be32(p + 4)); }

test_case make_case(unsigned opmode, double d, double s) {
    test_case c{};
    c.in.regs[8] = oracle::SANDBOX;  // A0
    c.in.regs[6] = 0x80;             // D6: FPCR
    c.in.regs[15] = oracle::SANDBOX + oracle::SANDBOX_SIZE - 16;
    put_double(c.in.sandbox, d);
    put_double(c.in.sandbox + 8, s);
    const uint16_t words[] = {0xF206, 0x9000,
                              0xF218, 0x5400,
                              0xF218, 0x5480,
                              0xF200, (uint16_t)(0x0400 | opmode),
                              0xF207, 0xA800,
                              0xF210, 0x7400,
                              0x4EF8, (uint16_t)oracle::RETURN_ADDRESS};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) write_be16(c.insn + 2 * i, words[i]);
    c.opcode = 0xF200;
    c.length = 4;
    return c;
}

// The sequence on tyx, in user state like the oracle.
oracle::machine_state run_sequence_on_tyx(const test_case& c, int instructions) {
    for (uint32_t i = 0; i < oracle::SANDBOX_SIZE; i++) cpu_test::ram[oracle::SANDBOX + i] = c.in.sandbox[i];
    for (uint32_t i = 0; i < oracle::INSN_AREA; i++) cpu_test::ram[oracle::INSN_ADDRESS + i] = c.insn[i];
    cpu_test::set_sr(0x2700);
    cpu_state.addr_reg[7] = 0x00F00000;
    cpu_test::set_sr(0x0000);
    for (int i = 0; i < 16; i++) cpu_state.regs[i] = c.in.regs[i];
    cpu_state.fpcr = cpu_state.fpsr = 0;
    cpu_test::set_pc(oracle::INSN_ADDRESS);
    cpu_test::run(instructions);
    oracle::machine_state out{};
    for (int i = 0; i < 16; i++) out.regs[i] = cpu_state.regs[i];
    for (uint32_t i = 0; i < oracle::SANDBOX_SIZE; i++) out.sandbox[i] = cpu_test::ram[oracle::SANDBOX + i];
    return out;
}

// Distance in units in the last place, or a large number when the two are
// not comparable (one NaN, different signs of infinity); -0.0 lies one unit
// below +0.0, so the sign of a zero counts.
int64_t ulp_distance(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0 : INT64_MAX;
    auto key = [](double v) {
        const int64_t i = std::bit_cast<int64_t>(v);
        return i < 0 ? INT64_MIN - i - 1 : i;
    };
    const int64_t ka = key(a), kb = key(b);
    return ka > kb ? ka - kb : kb - ka;
}

TEST(FpuDifferential, GeneralOperationsAgainstTheOracle) {
    if (!oracle::oracle_available(3)) {
        if (oracle::oracle_required()) FAIL() << "qemu-m68k or the oracle driver is missing";
        GTEST_SKIP() << "qemu-m68k or the oracle driver is missing";
    }
    const int per_operation = env_int("TYX_DIFF_CASES", 200);
    std::mt19937_64 rng((uint64_t)env_int("TYX_DIFF_SEED", 1) * 881);
    cpu_test::setup(3);
    for (const operation& op : operations) {
        if (op.departure) continue;
        SCOPED_TRACE(op.name);
        std::vector<test_case> cases;
        std::vector<double> ds, ss;
        const auto add = [&](double d, double s) {
            if (op.no_nan_source && std::isnan(s)) return;
            ds.push_back(d);
            ss.push_back(s);
            cases.push_back(make_case(op.opmode, d, s));
        };
        for (int i = 0; i < per_operation; i++) add(random_double(rng, ANY), random_double(rng, op.source));
        if (!op.no_specials) {
            for (double d : special_values)
                for (double s : special_values) add(d, s);
            for (double v : special_values)
                for (int i = 0; i < 2; i++) {
                    add(v, random_double(rng, op.source));
                    add(random_double(rng, ANY), v);
                }
        }
        std::vector<oracle::machine_state> expected;
        size_t completed = 0;
        std::string error;
        ASSERT_TRUE(oracle::run_on_oracle(cases, 3, expected, completed, error)) << error;
        ASSERT_EQ(completed, cases.size()) << "the oracle stopped early";
        int failures = 0;
        for (size_t i = 0; i < cases.size() && failures < 5; i++) {
            const oracle::machine_state got = run_sequence_on_tyx(cases[i], 7);
            const double want_value = get_double(expected[i].sandbox + 16);
            const double got_value = get_double(got.sandbox + 16);
            uint32_t want_fpsr = expected[i].regs[7] & FPSR_COMPARED;
            uint32_t got_fpsr = got.regs[7] & FPSR_COMPARED;
            int64_t distance = ulp_distance(want_value, got_value);
            if ((op.zero_sign && want_value == 0 && got_value == 0) ||
                !n_compared(op.opmode, want_value, ss[i])) {
                if (want_value == 0 && got_value == 0) distance = 0;
                want_fpsr &= ~FPSR_N;
                got_fpsr &= ~FPSR_N;
            }
            if (distance > op.ulps || want_fpsr != got_fpsr) {
                failures++;
                ADD_FAILURE() << std::hexfloat << "d = " << ds[i] << ", s = " << ss[i] << ": oracle "
                              << want_value << " FPSR " << std::hex << want_fpsr << ", tyx " << got_value
                              << " FPSR " << got_fpsr;
            }
        }
    }
}

// The formats through FMOVE: in, from the sandbox into FP0 (FPSR read
// right after it) and out as a double; out, from a double in FP0 into the
// format. The bytes written are compared, and for FMOVE in the condition
// bits it set (N as for the operations above).
struct format_row {
    const char* name;
    int format;
    bool in;
    void (*make)(std::mt19937_64& rng, uint8_t* operand);  // the operand at the sandbox
    const char* departure;
};

// Random bit patterns, one in eight a zero or an infinity of either sign.
// No NaN: a NaN is written back with every mantissa bit set, whatever its
// payload was (FpuFormats.ConversionTable).
void random_single_bits(std::mt19937_64& rng, uint8_t* p) {
    static const uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000};
    uint32_t w;
    if (rng() % 8 == 0) {
        w = specials[rng() % 4];
    } else {
        do w = (uint32_t)rng();
        while ((w & 0x7F800000) == 0x7F800000 && (w & 0x7FFFFF));
    }
    write_be32(p, w);
}
void random_double_bits(std::mt19937_64& rng, uint8_t* p) {
    static const uint64_t specials[] = {0, 0x8000000000000000, 0x7FF0000000000000, 0xFFF0000000000000};
    uint64_t w;
    if (rng() % 8 == 0) {
        w = specials[rng() % 4];
    } else {
        do w = rng();
        while (std::isnan(std::bit_cast<double>(w)));
    }
    write_be32(p, (uint32_t)(w >> 32));
    write_be32(p + 4, (uint32_t)w);
}
void random_extended(std::mt19937_64& rng, uint8_t* p) {
    const uint32_t exponent = 16383 - 1000 + (uint32_t)(rng() % 2001);
    write_be32(p, (uint32_t)(rng() & 0x80000000) | exponent << 16);
    write_be32(p + 4, (uint32_t)rng() | 0x80000000);
    write_be32(p + 8, (uint32_t)rng());
}
void random_packed(std::mt19937_64& rng, uint8_t* p) {
    auto digits = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v << 4 | (uint32_t)(rng() % 10);
        return v;
    };
    const uint32_t exponent = (uint32_t)(rng() % 300);
    const uint32_t e = (exponent / 100) << 8 | (exponent / 10 % 10) << 4 | exponent % 10;
    write_be32(p, (uint32_t)(rng() & 0xC0000000) | e << 16 | (1 + (uint32_t)(rng() % 9)));
    write_be32(p + 4, digits(8));
    write_be32(p + 8, digits(8));
}
void random_long(std::mt19937_64& rng, uint8_t* p) { write_be32(p, (uint32_t)rng()); }
void random_word(std::mt19937_64& rng, uint8_t* p) { write_be16(p, (uint32_t)rng()); }
void random_byte(std::mt19937_64& rng, uint8_t* p) { p[0] = (uint8_t)rng(); }
void any_double(std::mt19937_64& rng, uint8_t* p) { put_double(p, random_double(rng, ANY)); }
void float_range_double(std::mt19937_64& rng, uint8_t* p) {
    const double v = random_double(rng, ANY);
    put_double(p, (rng() % 4) ? v : std::ldexp(v, (int)(rng() % 400) - 200));
}
// Whole numbers, a third of them beyond the 32-bit range; and whole
// numbers within the word and the byte range.
void whole_double(std::mt19937_64& rng, uint8_t* p) {
    const int64_t v = (int64_t)(rng() % 20000000000ull) - 10000000000ll;
    put_double(p, (double)((rng() % 3 == 0) ? v : v % 2147483648ll));
}
void word_double(std::mt19937_64& rng, uint8_t* p) {
    put_double(p, (double)((int64_t)(rng() % 65536) - 32768));
}
void byte_double(std::mt19937_64& rng, uint8_t* p) { put_double(p, (double)((int64_t)(rng() % 256) - 128)); }

const char* const PACKED_IN_ORACLE =
    "the oracle has no packed decimal (it stops on the instruction); FpuFormats.ConversionTable and "
    "FpuFormats.PackedRoundTripsSeventeenDigits pin it";

const format_row format_rows[] = {
    {"fmove.s in", ff::S, true, random_single_bits, nullptr},
    {"fmove.d in", ff::D, true, random_double_bits, nullptr},
    {"fmove.x in", ff::X, true, random_extended, nullptr},
    {"fmove.p in", ff::P, true, random_packed, PACKED_IN_ORACLE},
    {"fmove.l in", ff::L, true, random_long, nullptr},
    {"fmove.w in", ff::W, true, random_word, nullptr},
    {"fmove.b in", ff::B, true, random_byte, nullptr},
    {"fmove.s out", ff::S, false, float_range_double, nullptr},
    {"fmove.d out", ff::D, false, any_double, nullptr},
    {"fmove.x out", ff::X, false, any_double, nullptr},
    {"fmove.l out", ff::L, false, whole_double, nullptr},
    {"fmove.w out", ff::W, false, word_double, nullptr},
    {"fmove.b out", ff::B, false, byte_double, nullptr},
    {"fmove.l, fmove.w and fmove.b out of a fraction", ff::L, false, any_double,
     "the processor rounds by FPCR; tyx converts toward zero (FpuFormats.IntegersSaturate)"},
    {"fmove.w and fmove.b out beyond their range", ff::W, false, whole_double,
     "the oracle writes the low bits of the clamped 32-bit value; tyx clamps to the format "
     "(FpuFormats.IntegersSaturate, FpuOperands.DestinationsAndRefusals)"},
    {"fmove.p out", ff::P, false, any_double, PACKED_IN_ORACLE},
};

test_case make_format_case(const format_row& r, std::mt19937_64& rng) {
    test_case c{};
    c.in.regs[8] = oracle::SANDBOX;
    c.in.regs[6] = 0x80;
    c.in.regs[15] = oracle::SANDBOX + oracle::SANDBOX_SIZE - 16;
    r.make(rng, c.in.sandbox);
    const uint16_t fmt = (uint16_t)(r.format << 10);
    // in:  fmove.l d6,fpcr; fmove.<f> (a0),fp0; fmove.l fpsr,d7; fmove.d fp0,(16,a0)
    // out: fmove.l d6,fpcr; fmove.d (a0),fp0; fmove.<f> fp0,(16,a0)
    const uint16_t in[] = {0xF206, 0x9000, 0xF210, (uint16_t)(0x4000 | fmt),        0xF207, 0xA800, 0xF228,
                           0x7400, 0x0010, 0x4EF8, (uint16_t)oracle::RETURN_ADDRESS};
    const uint16_t out[] = {0xF206, 0x9000, 0xF210,
                            0x5400, 0xF228, (uint16_t)(0x6000 | fmt | 17),
                            0x0010, 0x4EF8, (uint16_t)oracle::RETURN_ADDRESS};
    if (r.in)
        for (size_t i = 0; i < std::size(in); i++) write_be16(c.insn + 2 * i, in[i]);
    else
        for (size_t i = 0; i < std::size(out); i++) write_be16(c.insn + 2 * i, out[i]);
    c.opcode = 0xF210;
    c.length = 4;
    return c;
}

TEST(FpuDifferential, FormatsAgainstTheOracle) {
    if (!oracle::oracle_available(3)) {
        if (oracle::oracle_required()) FAIL() << "qemu-m68k or the oracle driver is missing";
        GTEST_SKIP() << "qemu-m68k or the oracle driver is missing";
    }
    const int per_format = env_int("TYX_DIFF_CASES", 200);
    std::mt19937_64 rng((uint64_t)env_int("TYX_DIFF_SEED", 1) * 68881);
    cpu_test::setup(3);
    for (const format_row& r : format_rows) {
        if (r.departure) continue;
        SCOPED_TRACE(r.name);
        std::vector<test_case> cases;
        for (int i = 0; i < per_format; i++) cases.push_back(make_format_case(r, rng));
        std::vector<oracle::machine_state> expected;
        size_t completed = 0;
        std::string error;
        ASSERT_TRUE(oracle::run_on_oracle(cases, 3, expected, completed, error)) << error;
        ASSERT_EQ(completed, cases.size()) << "the oracle stopped early";
        const int bytes = r.in ? 8 : fpu_operand_size_table[0][r.format];
        int failures = 0;
        for (size_t i = 0; i < cases.size() && failures < 5; i++) {
            const oracle::machine_state got = run_sequence_on_tyx(cases[i], r.in ? 5 : 4);
            std::string want, have, operand;
            char hex[4];
            for (int k = 0; k < bytes; k++) {
                std::snprintf(hex, sizeof hex, "%02x", expected[i].sandbox[16 + k]);
                want += hex;
                std::snprintf(hex, sizeof hex, "%02x", got.sandbox[16 + k]);
                have += hex;
            }
            for (int k = 0; k < 12; k++) {
                std::snprintf(hex, sizeof hex, "%02x", cases[i].in.sandbox[k]);
                operand += hex;
            }
            uint32_t want_fpsr = 0, got_fpsr = 0;
            if (r.in) {
                want_fpsr = expected[i].regs[7] & FPSR_COMPARED;
                got_fpsr = got.regs[7] & FPSR_COMPARED;
                if (!n_compared(0x00, get_double(expected[i].sandbox + 16), 0)) {
                    want_fpsr &= ~FPSR_N;
                    got_fpsr &= ~FPSR_N;
                }
            }
            if (want != have || want_fpsr != got_fpsr) {
                failures++;
                ADD_FAILURE() << "operand " << operand << ": oracle " << want << " FPSR " << std::hex
                              << want_fpsr << ", tyx " << have << " FPSR " << got_fpsr;
            }
        }
    }
}

}  // namespace
