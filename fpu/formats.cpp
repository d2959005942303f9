// The seven 68881 data formats and host doubles. Every value is computed
// from its fields with frexp/ldexp; the host's own bit patterns are never
// looked at. Single, double and extended keep the sign of zero and encode
// infinities and NaNs as the 68881 does (a NaN is written with all
// mantissa bits set); a double survives a round trip through double or
// extended bit for bit, and a single through single.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fpu/fpu.h"

const int fpu_operand_size_table[2][8] = {
    {4, 4, 12, 12, 2, 8, 1, 0},
    {4, 4, 12, 12, 2, 8, 2, 0},
};

const uint32_t fpu_idle_frame[7] = {0x1F180000, 0, 0, 0, 0, 0, 0x70000000};

namespace {

constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

constexpr uint32_t SIGN_BIT = 0x80000000;
constexpr int SINGLE_BIAS = 127;
constexpr int DOUBLE_BIAS = 1023;
constexpr int EXTENDED_BIAS = 16383;
// The 68881's NaN: sign 0, largest exponent, every mantissa bit set.
constexpr uint32_t SINGLE_NAN = 0x7FFFFFFF;
constexpr uint32_t SINGLE_INF = 0x7F800000;
constexpr uint32_t DOUBLE_INF_HIGH = 0x7FF00000;
constexpr uint32_t EXTENDED_INF_HIGH = 0x7FFF0000;
// Packed decimal: exponent field all ones (with both sign bits 30 and
// 29-28 set) marks an infinity (zero digits) or a NaN.
constexpr uint32_t PACKED_SPECIAL = 0x7FFF0000;

uint32_t sign_of(double v) { return std::signbit(v) ? SIGN_BIT : 0; }

double with_sign(uint32_t w0, double magnitude) { return (w0 & SIGN_BIT) ? -magnitude : magnitude; }

// Packed decimal is formatted and parsed in the "C" numeric locale
// whatever the program's own locale is.
locale_t c_numeric_locale() {
    static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return loc;
}

}  // namespace

double fpu_from_single(uint32_t w) {
    const int e = (int)((w >> 23) & 0xFF);
    const uint32_t f = w & 0x7FFFFF;
    double v;
    if (e == 0xFF)
        v = f ? QUIET_NAN : INF;
    else if (e == 0)
        v = std::ldexp((double)f, 1 - SINGLE_BIAS - 23);
    else
        v = std::ldexp((double)(f | 0x800000), e - SINGLE_BIAS - 23);
    return with_sign(w, v);
}

// Rounds to nearest, ties to even (the 68881's default rounding); overflow
// gives an infinity, underflow a denormal or zero.
uint32_t fpu_to_single(double v) {
    if (std::isnan(v)) return SINGLE_NAN;
    const uint32_t s = sign_of(v);
    const double a = std::fabs(v);
    if (std::isinf(a)) return s | SINGLE_INF;
    if (a == 0) return s;
    int e;
    const double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    int biased = e + SINGLE_BIAS - 1;
    if (biased < 1) {
        // Denormal: the fraction counts units of 2^-149; 2^23 of them is
        // the smallest normal number, which the same bits encode.
        return s | (uint32_t)std::nearbyint(std::ldexp(a, SINGLE_BIAS - 1 + 23));
    }
    uint32_t mantissa = (uint32_t)std::nearbyint(std::ldexp(m, 24));  // 2^23 .. 2^24
    if (mantissa == 0x1000000) {
        mantissa = 0x800000;
        biased++;
    }
    if (biased >= 0xFF) return s | SINGLE_INF;
    return s | (uint32_t)biased << 23 | (mantissa & 0x7FFFFF);
}

double fpu_from_double(uint32_t w0, uint32_t w1) {
    const int e = (int)((w0 >> 20) & 0x7FF);
    const double f = std::ldexp((double)(w0 & 0xFFFFF), 32) + (double)w1;  // exact, 52 bits
    double v;
    if (e == 0x7FF)
        v = ((w0 & 0xFFFFF) | w1) ? QUIET_NAN : INF;
    else if (e == 0)
        v = std::ldexp(f, 1 - DOUBLE_BIAS - 52);
    else
        v = std::ldexp(f + 0x1p52, e - DOUBLE_BIAS - 52);
    return with_sign(w0, v);
}

void fpu_to_double(double v, uint32_t w[2]) {
    if (std::isnan(v)) {
        w[0] = 0x7FFFFFFF;
        w[1] = 0xFFFFFFFF;
        return;
    }
    const uint32_t s = sign_of(v);
    const double a = std::fabs(v);
    w[1] = 0;
    if (std::isinf(a)) {
        w[0] = s | DOUBLE_INF_HIGH;
        return;
    }
    if (a == 0) {
        w[0] = s;
        return;
    }
    int e;
    const double m = std::frexp(a, &e);
    const int biased = e + DOUBLE_BIAS - 1;
    if (biased < 1) {
        const uint64_t f = (uint64_t)std::ldexp(a, DOUBLE_BIAS - 1 + 52);  // exact, below 2^52
        w[0] = s | (uint32_t)(f >> 32);
        w[1] = (uint32_t)f;
        return;
    }
    const uint64_t mantissa = (uint64_t)std::ldexp(m, 53);  // exact, 2^52 .. 2^53 - 1
    w[0] = s | (uint32_t)biased << 20 | ((uint32_t)(mantissa >> 32) & 0xFFFFF);
    w[1] = (uint32_t)mantissa;
}

double fpu_from_extended(uint32_t w0, uint32_t w1, uint32_t w2) {
    const int e = (int)((w0 >> 16) & 0x7FFF);
    if (e == 0x7FFF) return with_sign(w0, ((w1 & 0x7FFFFFFF) | w2) ? QUIET_NAN : INF);
    // The explicit integer bit is bit 31 of w1; the mantissa rounds once to
    // 53 bits.
    const double mantissa = std::ldexp((double)w1, -31) + std::ldexp((double)w2, -63);
    return with_sign(w0, std::ldexp(mantissa, e - EXTENDED_BIAS));
}

void fpu_to_extended(double v, uint32_t w[3]) {
    if (std::isnan(v)) {
        w[0] = EXTENDED_INF_HIGH;
        w[1] = w[2] = 0xFFFFFFFF;
        return;
    }
    const uint32_t s = sign_of(v);
    const double a = std::fabs(v);
    w[1] = w[2] = 0;
    if (std::isinf(a)) {
        w[0] = s | EXTENDED_INF_HIGH;
        return;
    }
    if (a == 0) {
        w[0] = s;
        return;
    }
    int e;
    const double m = std::frexp(a, &e);
    // 53 significant bits left-aligned in 64, the integer bit set; exact.
    const uint64_t mantissa = (uint64_t)std::ldexp(m, 64);
    w[0] = s | (uint32_t)(e + EXTENDED_BIAS - 1) << 16;
    w[1] = (uint32_t)(mantissa >> 32);
    w[2] = (uint32_t)mantissa;
}

double fpu_from_packed(uint32_t w0, uint32_t w1, uint32_t w2) {
    if ((w0 & PACKED_SPECIAL) == PACKED_SPECIAL) return with_sign(w0, (w1 | w2) ? QUIET_NAN : INF);
    // "-d.dddddddddddddddde-ddd": a digit above 9 becomes one of the
    // characters after '9' and ends the number there.
    char text[32];
    int n = 0;
    if (w0 & SIGN_BIT) text[n++] = '-';
    text[n++] = (char)('0' + (w0 & 0xF));
    text[n++] = '.';
    for (int i = 28; i >= 0; i -= 4) text[n++] = (char)('0' + ((w1 >> i) & 0xF));
    for (int i = 28; i >= 0; i -= 4) text[n++] = (char)('0' + ((w2 >> i) & 0xF));
    text[n++] = 'E';
    if (w0 & 0x40000000) text[n++] = '-';
    for (int i = 24; i >= 16; i -= 4) text[n++] = (char)('0' + ((w0 >> i) & 0xF));
    text[n] = 0;
    // A text that is no number (integer digit not decimal) converts to 0.0.
    return strtod_l(text, nullptr, c_numeric_locale());
}

// 17 significant digits, whatever the k-factor asks for.
void fpu_to_packed(double v, uint32_t w[3]) {
    if (std::isnan(v) || std::isinf(v)) {
        w[0] = (std::isnan(v) ? 0 : sign_of(v)) | PACKED_SPECIAL;
        w[1] = w[2] = std::isnan(v) ? 0xFFFFFFFF : 0;
        return;
    }
    char text[40];
    const locale_t previous = uselocale(c_numeric_locale());
    std::snprintf(text, sizeof text, "%.16e", v);
    uselocale(previous);
    const char* p = text;
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (*p == '-') {
        w0 |= SIGN_BIT;
        p++;
    } else if (*p == '+') {
        p++;
    }
    if (is_digit(*p)) w0 |= (uint32_t)(*p++ - '0');
    if (*p == '.') p++;
    for (uint32_t* word : {&w1, &w2})
        for (int i = 0; i < 8; i++) {
            *word <<= 4;
            if (is_digit(*p)) *word |= (uint32_t)(*p++ - '0');
        }
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '-') {
            w0 |= 0x40000000;
            p++;
        } else if (*p == '+') {
            p++;
        }
        uint32_t exponent = 0;
        for (int i = 0; i < 3 && is_digit(*p); i++) exponent = exponent << 4 | (uint32_t)(*p++ - '0');
        w0 |= exponent << 16;
    }
    w[0] = w0;
    w[1] = w1;
    w[2] = w2;
}

int32_t fpu_to_integer(double v, int32_t lo, int32_t hi) {
    if (!(v < (double)hi + 1.0)) return hi;  // NaN too
    if (!(v > (double)lo - 1.0)) return lo;
    return (int32_t)v;
}

double fpu_value_of(int format, const uint32_t w[3]) {
    switch (format) {
        case ff::L:
            return (double)(int32_t)w[0];
        case ff::S:
            return fpu_from_single(w[0]);
        case ff::X:
            return fpu_from_extended(w[0], w[1], w[2]);
        case ff::P:
            return fpu_from_packed(w[0], w[1], w[2]);
        case ff::W:
            return (double)(int16_t)w[0];
        case ff::D:
            return fpu_from_double(w[0], w[1]);
        default:
            return (double)(int8_t)w[0];
    }
}

void fpu_encode(int format, double v, uint32_t w[3]) {
    switch (format) {
        case ff::L:
            w[0] = (uint32_t)fpu_to_integer(v, INT32_MIN, INT32_MAX);
            break;
        case ff::S:
            w[0] = fpu_to_single(v);
            break;
        case ff::X:
            fpu_to_extended(v, w);
            break;
        case ff::P:
            fpu_to_packed(v, w);
            break;
        case ff::W:
            w[0] = (uint32_t)fpu_to_integer(v, INT16_MIN, INT16_MAX) & 0xFFFF;
            break;
        case ff::D:
            fpu_to_double(v, w);
            break;
        default:
            w[0] = (uint32_t)fpu_to_integer(v, INT8_MIN, INT8_MAX) & 0xFF;
            break;
    }
}
