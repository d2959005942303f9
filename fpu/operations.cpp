// The general operations on host doubles, the constant ROM, the condition
// predicates and the F-line exit of an FPU instruction. FPCR (rounding mode
// and precision) is never consulted and no 68881 exception is raised:
// faults give the host's infinities and NaNs.
#include <cmath>
#include <cstdint>

#include "core/newcpu.h"
#include "fpu/fpu.h"

// FPSR after an operation into a register: N, Z, or NAN for a NaN (so that
// an ordered comparison with a NaN is false); -0.0 gives Z. Every other bit
// is 0.
void fpu_set_condition(double v) {
    cpu_state.fpsr = (v < 0 ? FPSR_N : 0) | (v == 0 ? FPSR_Z : 0) | (std::isnan(v) ? FPSR_NAN : 0);
}

namespace {

// To the nearest integer with halves upward (-2.5 gives -2), saturated.
int32_t round_half_up(double v) { return fpu_to_integer(std::floor(v + 0.5), INT32_MIN, INT32_MAX); }
int32_t toward_zero(double v) { return fpu_to_integer(v, INT32_MIN, INT32_MAX); }

double op_int(double, double s) { return round_half_up(s); }
double op_sinh(double, double s) { return std::sinh(s); }
double op_intrz(double, double s) { return toward_zero(s); }
double op_sqrt(double, double s) { return std::sqrt(s); }
double op_lognp1(double, double s) { return std::log(s + 1.0); }
double op_etoxm1(double, double s) { return std::exp(s) - 1.0; }
double op_tanh(double, double s) { return std::tanh(s); }
double op_atan(double, double s) { return std::atan(s); }
double op_asin(double, double s) { return std::asin(s); }
double op_atanh(double, double s) { return std::log((s + 1.0) / (1.0 - s)) / 2.0; }
double op_sin(double, double s) { return std::sin(s); }
double op_tan(double, double s) { return std::tan(s); }
double op_etox(double, double s) { return std::exp(s); }
double op_twotox(double, double s) { return std::pow(2.0, s); }
double op_tentox(double, double s) { return std::pow(10.0, s); }
double op_logn(double, double s) { return std::log(s); }
double op_log10(double, double s) { return std::log10(s); }
double op_log2(double, double s) { return std::log(s) / std::log(2.0); }
double op_abs(double, double s) { return std::fabs(s); }
double op_cosh(double, double s) { return std::cosh(s); }
double op_neg(double, double s) { return -s; }
double op_acos(double, double s) { return std::acos(s); }
double op_cos(double, double s) { return std::cos(s); }
double op_getexp(double, double s) {
    int e;
    std::frexp(s, &e);
    return e - 1;
}
double op_getman(double, double s) {
    int e;
    return 2.0 * std::frexp(s, &e);
}
double op_div(double d, double s) { return d / s; }
double op_mod(double d, double s) { return d - toward_zero(d / s) * s; }
double op_add(double d, double s) { return d + s; }
double op_mul(double d, double s) { return d * s; }
double op_rem(double d, double s) { return d - round_half_up(d / s) * s; }
double op_scale(double d, double s) { return d * std::exp(std::log(2.0) * s); }
double op_sub(double d, double s) { return d - s; }
double op_move(double, double s) { return s; }
double op_test(double, double s) { return s; }

// The table's entries: the operation on the destination register named by
// command bits 9-7 and the source value, with its store and FPSR.
template <double (*F)(double, double)>
void store_with_condition(uint32_t command, double s) {
    double& d = cpu_state.fp_reg[(command >> 7) & 7];
    d = F(d, s);
    fpu_set_condition(d);
}
template <double (*F)(double, double)>
void condition_only(uint32_t command, double s) {
    fpu_set_condition(F(cpu_state.fp_reg[(command >> 7) & 7], s));
}
// FCMP: the condition of the comparison itself, not of d - s (which is a
// NaN for equal infinities): Z when equal (infinities of one sign and zeros
// of either sign too), N when d is below s, NAN alone when either is a NaN.
void compare(uint32_t command, double s) {
    const double d = cpu_state.fp_reg[(command >> 7) & 7];
    cpu_state.fpsr = std::isunordered(d, s) ? FPSR_NAN : d == s ? FPSR_Z : d < s ? FPSR_N : 0;
}
// FSINCOS: s is the value from before the sine was stored; the condition is
// that of the destination read after both stores.
void sine_and_cosine(uint32_t command, double s) {
    double& d = cpu_state.fp_reg[(command >> 7) & 7];
    d = std::sin(s);
    cpu_state.fp_reg[command & 7] = std::cos(s);
    fpu_set_condition(d);
}

struct operation_row {
    unsigned opmode;
    fpu_operation op;
};

constexpr operation_row operation_rows[] = {
    {0x00, store_with_condition<op_move>},
    {0x01, store_with_condition<op_int>},
    {0x02, store_with_condition<op_sinh>},
    {0x03, store_with_condition<op_intrz>},
    {0x04, store_with_condition<op_sqrt>},
    {0x06, store_with_condition<op_lognp1>},
    {0x08, store_with_condition<op_etoxm1>},
    {0x09, store_with_condition<op_tanh>},
    {0x0A, store_with_condition<op_atan>},
    {0x0C, store_with_condition<op_asin>},
    {0x0D, store_with_condition<op_atanh>},
    {0x0E, store_with_condition<op_sin>},
    {0x0F, store_with_condition<op_tan>},
    {0x10, store_with_condition<op_etox>},
    {0x11, store_with_condition<op_twotox>},
    {0x12, store_with_condition<op_tentox>},
    {0x14, store_with_condition<op_logn>},
    {0x15, store_with_condition<op_log10>},
    {0x16, store_with_condition<op_log2>},
    {0x18, store_with_condition<op_abs>},
    {0x19, store_with_condition<op_cosh>},
    {0x1A, store_with_condition<op_neg>},
    {0x1C, store_with_condition<op_acos>},
    {0x1D, store_with_condition<op_cos>},
    {0x1E, store_with_condition<op_getexp>},
    {0x1F, store_with_condition<op_getman>},
    {0x20, store_with_condition<op_div>},
    {0x21, store_with_condition<op_mod>},
    {0x22, store_with_condition<op_add>},
    {0x23, store_with_condition<op_mul>},
    {0x24, store_with_condition<op_div>},  // FSGLDIV
    {0x25, store_with_condition<op_rem>},
    {0x26, store_with_condition<op_scale>},
    {0x27, store_with_condition<op_mul>},  // FSGLMUL
    {0x28, store_with_condition<op_sub>},
    {0x30, sine_and_cosine},
    {0x31, sine_and_cosine},
    {0x32, sine_and_cosine},
    {0x33, sine_and_cosine},
    {0x34, sine_and_cosine},
    {0x35, sine_and_cosine},
    {0x36, sine_and_cosine},
    {0x37, sine_and_cosine},
    {0x38, compare},
    {0x3A, condition_only<op_test>},
};

constexpr std::array<fpu_operation, 128> build_operation_table() {
    std::array<fpu_operation, 128> table{};
    for (const operation_row& r : operation_rows) table[r.opmode] = r.op;
    return table;
}

// The sixteen predicates on N, Z and NAN; 16-31 repeat 0-15 (this FPU never
// signals the unordered branch those forms ask for).
constexpr bool predicate_holds(unsigned p, bool n, bool z, bool nan) {
    switch (p & 15) {
        case 0:
            return false;  // F
        case 1:
            return z;  // EQ
        case 2:
            return !nan && !z && !n;  // OGT
        case 3:
            return z || (!nan && !n);  // OGE
        case 4:
            return n && !nan && !z;  // OLT
        case 5:
            return z || (n && !nan);  // OLE
        case 6:
            return !nan && !z;  // OGL
        case 7:
            return !nan;  // OR
        case 8:
            return nan;  // UN
        case 9:
            return nan || z;  // UEQ
        case 10:
            return nan || (!n && !z);  // UGT
        case 11:
            return nan || z || !n;  // UGE
        case 12:
            return nan || (n && !z);  // ULT
        case 13:
            return nan || z || n;  // ULE
        case 14:
            return !z;  // NE
        default:
            return true;  // T
    }
}

// predicate_table[p] bit (NAN << 2 | Z << 1 | N) tells whether p holds.
constexpr std::array<uint8_t, 32> build_predicate_table() {
    std::array<uint8_t, 32> table{};
    for (unsigned p = 0; p < 32; p++)
        for (unsigned bits = 0; bits < 8; bits++)
            if (predicate_holds(p, bits & 1, bits & 2, bits & 4)) table[p] |= (uint8_t)(1u << bits);
    return table;
}
constexpr std::array<uint8_t, 32> predicate_table = build_predicate_table();

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};

}  // namespace

const std::array<fpu_operation, 128> fpu_operation_table = build_operation_table();

int fpu_constant(unsigned offset, double* value) {
    switch (offset) {
        case 0x00:
            *value = std::atan(1.0) * 4.0;
            return 1;
        case 0x0B:
            *value = std::log10(2.0);
            return 1;
        case 0x0C:
            *value = std::exp(1.0);
            return 1;
        case 0x0D:
            *value = std::log(std::exp(1.0)) / std::log(2.0);
            return 1;
        case 0x0E:
            *value = std::log(std::exp(1.0)) / std::log(10.0);
            return 1;
        case 0x0F:
            *value = 0.0;
            return 1;
        case 0x30:
            *value = std::log(2.0);
            return 1;
        case 0x31:
            *value = std::log(10.0);
            return 1;
        default:
            if (offset < 0x32 || offset > 0x3B) return 0;
            *value = powers_of_ten[offset - 0x32];
            return 1;
    }
}

int fpu_condition(unsigned predicate) {
    if (predicate > 31) return -1;
    const uint32_t f = cpu_state.fpsr;
    const unsigned bits = ((f & FPSR_NAN) ? 4 : 0) | ((f & FPSR_Z) ? 2 : 0) | ((f & FPSR_N) ? 1 : 0);
    return (predicate_table[predicate] >> bits) & 1;
}

void fpu_illegal(uint32_t opcode) {
    load_new_pc(instruction_address());
    illegal_opcode(opcode);
}
