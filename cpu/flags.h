// The flag rules of the integer instructions, each written once.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu/access.h"

// Logical and move rule: N, Z from the result; V = C = 0; X unchanged.
template <int SIZE>
CPU_INLINE void flags_logic(uint32_t result) {
    cpu_flags.n = (result & sign_bit<SIZE>) != 0;
    cpu_flags.z = (result & size_mask<SIZE>) == 0;
    cpu_flags.v = 0;
    cpu_flags.c = 0;
}

// Host integer types of an operation size, for the overflow builtins below:
// they take V straight from the host's signed add or subtract, where the
// formula from the sign bits costs several instructions.
template <int SIZE>
using size_uint =
    std::conditional_t<SIZE == sz::B, uint8_t, std::conditional_t<SIZE == sz::W, uint16_t, uint32_t>>;
template <int SIZE>
using size_int = std::make_signed_t<size_uint<SIZE>>;

// Add flag rule; returns D + S at the operation size.
template <int SIZE>
CPU_INLINE uint32_t add_with_flags(uint32_t s, uint32_t d) {
    using U = size_uint<SIZE>;
    using S = size_int<SIZE>;
    S r;
    const bool v = __builtin_add_overflow((S)(U)s, (S)(U)d, &r);
    const U u = (U)r;
    const int c = u < (U)d;  // carry out of the top bit
    cpu_flags.c = c;
    cpu_flags.z = u == 0;
    cpu_flags.n = r < 0;
    cpu_flags.v = v;
    cpu_flags.x = c;
    return u;
}

// Compare flag rule: the subtract rule with X unchanged and no result.
// Returns the borrow (C), which sub_with_flags copies to X.
template <int SIZE>
CPU_INLINE int compare_flags(uint32_t s, uint32_t d) {
    using U = size_uint<SIZE>;
    using S = size_int<SIZE>;
    S r;
    const bool v = __builtin_sub_overflow((S)(U)d, (S)(U)s, &r);
    const int c = (U)d < (U)s;
    cpu_flags.c = c;
    cpu_flags.z = (U)d == (U)s;
    cpu_flags.n = r < 0;
    cpu_flags.v = v;
    return c;
}

// Subtract flag rule; returns D - S at the operation size.
template <int SIZE>
CPU_INLINE uint32_t sub_with_flags(uint32_t s, uint32_t d) {
    cpu_flags.x = compare_flags<SIZE>(s, d);
    return (d - s) & size_mask<SIZE>;
}

// Extended add/subtract flag rule (ADDX, SUBX, NEGX): Z only ever cleared.
template <int SIZE>
CPU_INLINE uint32_t addx_with_flags(uint32_t s, uint32_t d) {
    s &= size_mask<SIZE>;
    d &= size_mask<SIZE>;
    uint64_t wide = (uint64_t)s + d + (uint64_t)cpu_flags.x;
    uint32_t r = (uint32_t)wide & size_mask<SIZE>;
    constexpr uint32_t m = sign_bit<SIZE>;
    cpu_flags.n = (r & m) != 0;
    if (r != 0) cpu_flags.z = 0;
    cpu_flags.v = ((~(s ^ d) & (r ^ d)) & m) != 0;
    cpu_flags.c = wide > size_mask<SIZE>;
    cpu_flags.x = cpu_flags.c;
    return r;
}

template <int SIZE>
CPU_INLINE uint32_t subx_with_flags(uint32_t s, uint32_t d) {
    s &= size_mask<SIZE>;
    d &= size_mask<SIZE>;
    uint64_t subtrahend = (uint64_t)s + (uint64_t)cpu_flags.x;
    uint32_t r = (uint32_t)((uint64_t)d - subtrahend) & size_mask<SIZE>;
    constexpr uint32_t m = sign_bit<SIZE>;
    cpu_flags.n = (r & m) != 0;
    if (r != 0) cpu_flags.z = 0;
    cpu_flags.v = (((s ^ d) & (r ^ d)) & m) != 0;
    cpu_flags.c = (uint64_t)d < subtrahend;
    cpu_flags.x = cpu_flags.c;
    return r;
}
