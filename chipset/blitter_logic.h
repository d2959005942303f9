// The minterm function: bit (4a + 2b + c) of the minterm byte gives the D
// bit for A, B and C bits a, b and c. Evaluated on whole words, for any
// word width the caller uses.
#pragma once

#include <cstdint>

// Any minterm, chosen at run time: the generic loop and line blits.
inline uint32_t minterm_generic(int minterm, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t d = 0;
    if (minterm & 0x01) d |= ~a & ~b & ~c;
    if (minterm & 0x02) d |= ~a & ~b & c;
    if (minterm & 0x04) d |= ~a & b & ~c;
    if (minterm & 0x08) d |= ~a & b & c;
    if (minterm & 0x10) d |= a & ~b & ~c;
    if (minterm & 0x20) d |= a & ~b & c;
    if (minterm & 0x40) d |= a & b & ~c;
    if (minterm & 0x80) d |= a & b & c;
    return d;
}

// One minterm fixed at compile time, reduced to the expression it stands
// for: at each operand the truth table splits into the halves for the
// operand set and clear; equal halves drop the operand, constant halves
// drop the select.
template <unsigned T>  // 2 entries over c
constexpr uint32_t minterm_of_c(uint32_t c) {
    if constexpr (T == 0)
        return 0;
    else if constexpr (T == 3)
        return ~0u;
    else if constexpr (T == 2)
        return c;
    else
        return ~c;
}

template <unsigned T>  // 4 entries over b, c
constexpr uint32_t minterm_of_bc(uint32_t b, uint32_t c) {
    constexpr unsigned set = T >> 2, clear = T & 3;
    if constexpr (set == clear)
        return minterm_of_c<set>(c);
    else
        return (b & minterm_of_c<set>(c)) | (~b & minterm_of_c<clear>(c));
}

template <unsigned M>  // 8 entries over a, b, c
constexpr uint32_t minterm_fixed(uint32_t a, uint32_t b, uint32_t c) {
    constexpr unsigned set = M >> 4, clear = M & 15;
    if constexpr (set == clear)
        return minterm_of_bc<set>(b, c);
    else
        return (a & minterm_of_bc<set>(b, c)) | (~a & minterm_of_bc<clear>(b, c));
}

// The operands a minterm depends on.
constexpr bool minterm_reads_a(unsigned m) { return (m >> 4) != (m & 15); }
constexpr bool minterm_reads_b(unsigned m) { return ((m >> 2) & 0x33) != (m & 0x33); }
constexpr bool minterm_reads_c(unsigned m) { return ((m >> 1) & 0x55) != (m & 0x55); }
