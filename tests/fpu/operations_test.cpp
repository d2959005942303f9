// The general operations through the real handler (opclass 0, FPn,FP0):
// each result against the host mathematics library and the FPSR after it;
// the constant ROM; and the refused command words.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fpu/fpu.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The rows compare the whole FPSR, so an expected N means that bit set and the other 31 clear, and
// an expected 0 means that no condition bit is left either.
constexpr uint32_t N = FPSR_N, Z = FPSR_Z, NAN_BIT = FPSR_NAN;

// Compares bit patterns, so 0.0 and -0.0 differ although == calls them equal, and a result that is
// off in its last bit fails. Two NaNs match whatever their sign or payload, because a NaN does not
// equal even itself under ==.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

class FpuOperations : public ::testing::Test {
protected:
    // setup(3) gives the 68020 with 68881. With setup(2) there is no FPU, and the instructions
    // tested here would take the F-line exception.
    void SetUp() override { setup(3); }
    // <op>.x FP1,FP0 with FP0 = d and FP1 = s; FPSR starts with every bit set.
    void run_operation(unsigned opmode, double d, double s) {
        // Set up again for each call: one test sends dozens of rows through here, and a row must
        // not start from the state the one before it left.
        setup(3);
        cpu_state.fp_reg[0] = d;
        cpu_state.fp_reg[1] = s;
        // Starting from zeros, a handler that left old bits standing would pass unnoticed.
        // Starting from ones, it has to clear whatever the result does not set.
        cpu_state.fpsr = 0xFFFFFFFF;
        // In the command word the source register is in bits 12-10 (FP1 gives 0x0400), the
        // destination in bits 9-7 (FP0 gives 0) and the opmode in bits 6-0. FADD, opmode 0x22,
        // becomes 0x0422.
        load_code({0xF200, (uint16_t)(0x0400 | opmode)});
        run(1);
    }
};

TEST_F(FpuOperations, EveryOperationAgainstTheHost) {
    struct Row {
        const char* name;
        unsigned opmode;
        // One-operand operations take nothing from d. Several FMOVE rows put 9.0 there so that an
        // FP0 left unchanged shows up.
        double d, s;
        // For FCMP and FTST this repeats d, since they set the condition and store no result.
        double result;  // in FP0
        uint32_t fpsr;
    };
    // FLOG2 and FSCALE are expected through the natural logarithm and exponential because same()
    // checks the last bit, and another route to the same mathematical value may round differently.
    const double ln2 = std::log(2.0);
    // FINT acts as floor(x + 0.5): 2.5 gives 3, -2.5 gives -2, and -0.3 gives floor(0.2) = +0.0
    // with Z alone. FMOD truncates the quotient: -7.4 / 2 = -3.7 becomes -3, leaving -1.4. FREM
    // takes the nearest integer, ties to even: -3.7 becomes -4, leaving 0.6, and 7 / 2 = 3.5
    // becomes 4, leaving -1. The FINT and FINTRZ rows beyond the signed 32-bit range expect its
    // nearest end.
    const Row rows[] = {
        {"FMOVE sets the condition of the value moved", 0x00, 9.0, -2.0, -2.0, N},
        {"FMOVE 0.0", 0x00, 9.0, 0.0, 0.0, Z},
        {"FMOVE -0.0", 0x00, 9.0, -0.0, -0.0, Z},
        {"FMOVE -inf", 0x00, 9.0, -INF, -INF, N},
        {"FINT 2.5", 0x01, 0, 2.5, 3.0, 0},
        {"FINT -2.5 rounds the half upward", 0x01, 0, -2.5, -2.0, N},
        {"FINT -2.7", 0x01, 0, -2.7, -3.0, N},
        {"FINT -0.3", 0x01, 0, -0.3, 0.0, Z},
        {"FINT 1e10 saturates", 0x01, 0, 1e10, 2147483647.0, 0},
        {"FINT -1e10 saturates", 0x01, 0, -1e10, -2147483648.0, N},
        {"FINT NaN", 0x01, 0, NaN, 2147483647.0, 0},
        {"FMOVE NaN", 0x00, 0, NaN, NaN, NAN_BIT},
        {"FSINH", 0x02, 0, 0.75, std::sinh(0.75), 0},
        {"FINTRZ -2.7", 0x03, 0, -2.7, -2.0, N},
        {"FINTRZ 2.99", 0x03, 0, 2.99, 2.0, 0},
        {"FINTRZ -inf", 0x03, 0, -INF, -2147483648.0, N},
        {"FSQRT", 0x04, 0, 2.0, std::sqrt(2.0), 0},
        {"FSQRT -1 is NaN, FPSR NAN alone", 0x04, 0, -1.0, NaN, NAN_BIT},
        {"FLOGNP1", 0x06, 0, 0.5, std::log(1.5), 0},
        {"FETOXM1", 0x08, 0, -0.5, std::exp(-0.5) - 1.0, N},
        {"FTANH", 0x09, 0, -0.25, std::tanh(-0.25), N},
        {"FATAN", 0x0A, 0, 1.0, std::atan(1.0), 0},
        {"FASIN", 0x0C, 0, 0.5, std::asin(0.5), 0},
        {"FATANH", 0x0D, 0, 0.5, std::log(1.5 / 0.5) / 2.0, 0},
        {"FSIN", 0x0E, 0, 1.0, std::sin(1.0), 0},
        {"FTAN", 0x0F, 0, 1.0, std::tan(1.0), 0},
        {"FETOX", 0x10, 0, 1.0, std::exp(1.0), 0},
        {"FTWOTOX", 0x11, 0, 10.0, 1024.0, 0},
        {"FTENTOX", 0x12, 0, -2.0, std::pow(10.0, -2.0), 0},
        {"FLOGN", 0x14, 0, 10.0, std::log(10.0), 0},
        {"FLOGN 0 is -inf", 0x14, 0, 0.0, -INF, N},
        {"FLOG10", 0x15, 0, 1000.0, std::log10(1000.0), 0},
        {"FLOG2", 0x16, 0, 8.0, std::log(8.0) / ln2, 0},
        {"FABS", 0x18, 0, -3.5, 3.5, 0},
        {"FABS -0.0", 0x18, 0, -0.0, 0.0, Z},
        {"FCOSH", 0x19, 0, 1.0, std::cosh(1.0), 0},
        {"FNEG", 0x1A, 0, 2.0, -2.0, N},
        {"FNEG 0.0 gives -0.0, Z", 0x1A, 0, 0.0, -0.0, Z},
        {"FACOS", 0x1C, 0, 0.0, std::acos(0.0), 0},
        {"FCOS", 0x1D, 0, 1.0, std::cos(1.0), 0},
        {"FGETEXP 12.0", 0x1E, 0, 12.0, 3.0, 0},
        {"FGETEXP 0.1", 0x1E, 0, 0.1, -4.0, N},
        {"FGETMAN 12.0", 0x1F, 0, 12.0, 1.5, 0},
        {"FDIV", 0x20, 1.0, 3.0, 1.0 / 3.0, 0},
        {"FDIV by zero is inf", 0x20, -1.0, 0.0, -INF, N},
        {"FMOD 7 by 2", 0x21, 7.0, 2.0, 1.0, 0},
        {"FMOD -7.4 by 2", 0x21, -7.4, 2.0, -7.4 + 3 * 2.0, N},
        {"FADD", 0x22, 0.1, 0.2, 0.1 + 0.2, 0},
        {"FADD to zero", 0x22, 1.5, -1.5, 0.0, Z},
        {"FMUL", 0x23, 1.1, 1.1, 1.1 * 1.1, 0},
        {"FSGLDIV", 0x24, 2.0, 3.0, 2.0 / 3.0, 0},
        {"FREM 7 by 2", 0x25, 7.0, 2.0, -1.0, N},
        {"FREM -7.4 by 2", 0x25, -7.4, 2.0, -7.4 + 4 * 2.0, 0},
        {"FREM 5 by 3", 0x25, 5.0, 3.0, -1.0, N},
        {"FSCALE", 0x26, 3.0, 4.0, 3.0 * std::exp(ln2 * 4.0), 0},
        {"FSCALE does not truncate", 0x26, 1.0, 0.5, std::exp(ln2 * 0.5), 0},
        {"FSGLMUL", 0x27, 1.1, 3.0, 1.1 * 3.0, 0},
        {"FSUB", 0x28, 1.0, 3.0, -2.0, N},
        {"FSUB inf - inf is NaN", 0x28, INF, INF, NaN, NAN_BIT},
        {"FADD inf is neither N nor I", 0x22, 1.0, INF, INF, 0},
        {"FCMP with a NaN is unordered", 0x38, 5.0, NaN, 5.0, NAN_BIT},
        {"FTST NaN", 0x3A, 5.0, NaN, 5.0, NAN_BIT},
        {"FCMP leaves the destination", 0x38, 5.0, 7.0, 5.0, N},
        {"FCMP equal", 0x38, 5.0, 5.0, 5.0, Z},
        {"FCMP NaN with a value is unordered", 0x38, NaN, 5.0, NaN, NAN_BIT},
        {"FCMP inf with inf is equal", 0x38, INF, INF, INF, Z},
        {"FCMP -inf with -inf is equal", 0x38, -INF, -INF, -INF, Z},
        {"FCMP -inf with inf is below", 0x38, -INF, INF, -INF, N},
        {"FCMP inf with -inf is above", 0x38, INF, -INF, INF, 0},
        {"FCMP 1e300 with inf is below", 0x38, 1e300, INF, 1e300, N},
        {"FCMP -inf with -1e300 is below", 0x38, -INF, -1e300, -INF, N},
        {"FCMP -0.0 with 0.0 is equal", 0x38, -0.0, 0.0, -0.0, Z},
        {"FCMP 0.0 with -0.0 is equal", 0x38, 0.0, -0.0, 0.0, Z},
        {"FCMP -0.0 with -0.0 is equal", 0x38, -0.0, -0.0, -0.0, Z},
        {"FCMP 0.0 with a small value is below", 0x38, 0.0, 0x1p-1074, 0.0, N},
        {"FTST -inf", 0x3A, 5.0, -INF, 5.0, N},
        {"FTST inf", 0x3A, 5.0, INF, 5.0, 0},
        {"FTST", 0x3A, 5.0, -1.0, 5.0, N},
        {"FTST zero", 0x3A, 5.0, 0.0, 5.0, Z},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        run_operation(r.opmode, r.d, r.s);
        // -1 stands for no exception; a refused instruction would give 11 here.
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_TRUE(same(cpu_state.fp_reg[0], r.result)) << cpu_state.fp_reg[0] << " != " << r.result;
        EXPECT_EQ(cpu_state.fpsr, r.fpsr) << std::hex;
        // Checked with same() because some sources are NaN or -0.0, which == could not verify.
        EXPECT_TRUE(same(cpu_state.fp_reg[1], r.s)) << "the source stays";
    }
}

// FSINCOS writes two registers from one source. The rows cover separate destinations, one shared
// destination, and a shared destination that is also the source.
TEST_F(FpuOperations, SineAndCosine) {
    struct Row {
        const char* what;
        // Bits 12-10 hold the source, bits 9-7 the sine register and bits 2-0 the cosine register.
        // 0x0433 therefore reads FP1 and puts the sine in FP0 and the cosine in FP3.
        uint16_t command;
        // sin_reg is -1 where both results go to one register: the cosine overwrites the sine, so
        // there is no sine left to check.
        int sin_reg, cos_reg;
        uint32_t fpsr;
    };
    // The opposite signs let FPSR tell which result set it. The first row expects 0, from a sine
    // of about 0.91; the shared-register rows expect N, from the cosine of about -0.42 that stays
    // in the register.
    const double s = 2.0;  // sin > 0, cos < 0
    const Row rows[] = {
        {"fsincos fp1,fp3:fp0", 0x0433, 0, 3, 0},
        {"fsincos fp1,fp2:fp2 keeps the cosine", 0x0532, -1, 2, N},
        {"fsincos fp2,fp2:fp2 uses the old source", 0x0932, -1, 2, N},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.fp_reg[1] = cpu_state.fp_reg[2] = s;
        load_code({0xF200, r.command});
        run(1);
        if (r.sin_reg >= 0) {
            EXPECT_EQ(cpu_state.fp_reg[r.sin_reg], std::sin(s));
        }
        EXPECT_EQ(cpu_state.fp_reg[r.cos_reg], std::cos(s));
        EXPECT_EQ(cpu_state.fpsr, r.fpsr);
    }
}

TEST_F(FpuOperations, ConstantRom) {
    struct Row {
        unsigned offset;
        double value;  // NaN: no constant there
    };
    // From 0x33 on the constants are 10 to the power 2^(offset - 0x33): 0x35 gives 10^4 and 0x3B
    // gives 10^256. The refused offsets mostly sit right beside the defined ones, and 0x7F is the
    // largest the 7-bit field can hold.
    const Row rows[] = {
        {0x00, 3.141592653589793},
        {0x0B, std::log10(2.0)},
        {0x0C, std::exp(1.0)},
        {0x0D, std::log(std::exp(1.0)) / std::log(2.0)},
        {0x0E, std::log(std::exp(1.0)) / std::log(10.0)},
        {0x0F, 0.0},
        {0x30, std::log(2.0)},
        {0x31, std::log(10.0)},
        {0x32, 1.0},
        {0x33, 10.0},
        {0x34, 100.0},
        {0x35, 1e4},
        {0x36, 1e8},
        {0x37, 1e16},
        {0x38, 1e32},
        {0x39, 1e64},
        {0x3A, 1e128},
        {0x3B, 1e256},
        {0x01, NaN},
        {0x0A, NaN},
        {0x10, NaN},
        {0x2F, NaN},
        {0x3C, NaN},
        {0x7F, NaN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        setup(3);
        // No constant in the table is negative, so -9.0 still in FP1 proves that a refused offset
        // wrote nothing.
        cpu_state.fp_reg[1] = -9.0;
        cpu_state.fpsr = 0x0F000000;
        // The 0x80 in 0x5C80 is destination register 1 in bits 9-7, and the offset fills the seven
        // bits below it.
        load_code({0xF200, (uint16_t)(0x5C80 | r.offset)});  // fmovecr #offset,fp1
        run(1);
        // The condition of the constant (every one is positive, 0.0 gives
        // Z); a refused offset leaves FPSR.
        EXPECT_EQ(cpu_state.fpsr, std::isnan(r.value) ? 0x0F000000u : r.value == 0 ? Z : 0u);
        if (std::isnan(r.value)) {
            EXPECT_EQ(exception_taken(), 11);
            // The exception frame is 8 bytes: the status word at STACK_ADDRESS - 8, the PC at - 6
            // and the format and vector word at - 2. The saved PC is that of the refused
            // instruction, not of the next one.
            EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
            EXPECT_EQ(cpu_state.fp_reg[1], -9.0);
        } else {
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
            EXPECT_EQ(cpu_state.fp_reg[1], r.value);
        }
    }
}

// FMOVE.L #-5,FP0 sets N from the value moved (a branch may follow it
// directly, as compiled code does); FTST FP0 afterwards sets N alone too.
TEST_F(FpuOperations, MoveThenTest) {
    // Z is the wrong answer for -5, so the move has to clear it as well as set N.
    cpu_state.fpsr = FPSR_Z;
    load_code({0xF23C, 0x4000, 0xFFFF, 0xFFFB,  // fmove.l #-5,fp0
               0xF200, 0x003A});                // ftst.x fp0
    run(1);
    EXPECT_EQ(cpu_state.fpsr, 0x08000000u);
    // Cleared so that the N found after FTST comes from FTST and is not left over from the move.
    cpu_state.fpsr = 0;
    run(1);
    EXPECT_EQ(cpu_state.fpsr, 0x08000000u);
    // The move with its long immediate takes 8 bytes and FTST takes 4.
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 12);
}

// Refused command words take the F-line exception at the instruction;
// a (An)+ step made while fetching the source remains.
TEST_F(FpuOperations, RefusedCommands) {
    struct Row {
        const char* what;
        uint16_t opcode, command;
        uint32_t a0_out;
    };
    // A data register holds 32 bits, too few for the .x, .d and .p formats, and an address
    // register is not a valid source. In the last row the double is fetched before the opmode is
    // refused, so A0 has already moved by 8, from 0x3000 to 0x3008.
    const Row rows[] = {
        {"opclass 1", 0xF200, 0x2422, 0x3000},
        {"opmode 0x05", 0xF200, 0x0405, 0x3000},
        {"opmode 0x07", 0xF200, 0x0407, 0x3000},
        {"opmode 0x29", 0xF200, 0x0429, 0x3000},
        {"opmode 0x39", 0xF200, 0x0439, 0x3000},
        {"opmode 0x3B", 0xF200, 0x043B, 0x3000},
        {"opmode 0x40", 0xF200, 0x0440, 0x3000},
        {"opmode 0x7F", 0xF200, 0x047F, 0x3000},
        {"fmove.x d0,fp0", 0xF200, 0x4800, 0x3000},
        {"fmove.d d0,fp0", 0xF200, 0x5400, 0x3000},
        {"fmove.p d0,fp0", 0xF200, 0x4C00, 0x3000},
        {"fmove.l a0,fp0", 0xF208, 0x4000, 0x3000},
        {"(a0)+ with opmode 0x05 keeps the step", 0xF218, 0x5405, 0x3008},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.addr_reg[0] = 0x3000;
        // FP0 and FPSR get recognisable values, because a refused command must leave both as they
        // were.
        cpu_state.fp_reg[0] = 4.0;
        cpu_state.fpsr = 0x04000000;
        load_code({r.opcode, r.command});
        run(1);
        EXPECT_EQ(exception_taken(), 11);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
        // The low 12 bits hold the vector's offset in the table, 11 * 4 = 0x2C, and the top four
        // hold the frame format.
        EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x002Cu) << "format 0, vector 11";
        EXPECT_EQ(cpu_state.addr_reg[0], r.a0_out);
        EXPECT_EQ(cpu_state.fp_reg[0], 4.0);
        EXPECT_EQ(cpu_state.fpsr, 0x04000000u);
    }
}

}  // namespace
