// The flag rules of the integer instructions, each written once.
#pragma once

#include <cstdint>

#include "cpu/access.h"

// Logical and move rule: N, Z from the result; V = C = 0; X unchanged.
template <int SIZE> CPU_INLINE void flags_logic(uint32_t result) {
    cpu_flags.n = (result & sign_bit<SIZE>) != 0;
    cpu_flags.z = (result & size_mask<SIZE>) == 0;
    cpu_flags.v = 0;
    cpu_flags.c = 0;
}

// Add flag rule; returns D + S at the operation size.
template <int SIZE> CPU_INLINE uint32_t add_with_flags(uint32_t s, uint32_t d) {
    s &= size_mask<SIZE>;
    d &= size_mask<SIZE>;
    uint32_t r = (s + d) & size_mask<SIZE>;
    constexpr uint32_t m = sign_bit<SIZE>;
    cpu_flags.n = (r & m) != 0;
    cpu_flags.z = r == 0;
    cpu_flags.v = ((~(s ^ d) & (r ^ d)) & m) != 0;
    cpu_flags.c = r < d;  // carry out of the top bit
    cpu_flags.x = cpu_flags.c;
    return r;
}

// Compare flag rule: the subtract rule with X unchanged and no result.
template <int SIZE> CPU_INLINE void compare_flags(uint32_t s, uint32_t d) {
    s &= size_mask<SIZE>;
    d &= size_mask<SIZE>;
    uint32_t r = (d - s) & size_mask<SIZE>;
    constexpr uint32_t m = sign_bit<SIZE>;
    cpu_flags.n = (r & m) != 0;
    cpu_flags.z = r == 0;
    cpu_flags.v = (((s ^ d) & (r ^ d)) & m) != 0;
    cpu_flags.c = d < s;
}

// Subtract flag rule; returns D - S at the operation size.
template <int SIZE> CPU_INLINE uint32_t sub_with_flags(uint32_t s, uint32_t d) {
    compare_flags<SIZE>(s, d);
    cpu_flags.x = cpu_flags.c;
    return (d - s) & size_mask<SIZE>;
}

// Extended add/subtract flag rule (ADDX, SUBX, NEGX): Z only ever cleared.
template <int SIZE> CPU_INLINE uint32_t addx_with_flags(uint32_t s, uint32_t d) {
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

template <int SIZE> CPU_INLINE uint32_t subx_with_flags(uint32_t s, uint32_t d) {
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
