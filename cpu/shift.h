// Shifts and rotates: ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR on a data
// register (count 1-8 from the opcode or 0-63 from a register) and the
// one-bit memory forms ASLW ... ROXRW on a word.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// One shift or rotate of the low SIZE bits of value by n (0-63); OP is the
// register-form mnemonic (MN_ASR ... MN_ROXR). Sets every flag the operation
// defines and returns the result at the operation size.
template <int OP, int SIZE>
CPU_INLINE uint32_t shift_with_flags(uint32_t value, unsigned n) {
    constexpr unsigned S = (unsigned)size_bits<SIZE>;
    constexpr uint32_t mask = size_mask<SIZE>;
    value &= mask;
    const uint32_t msb = (value >> (S - 1)) & 1;
    uint32_t r = value;
    int v = 0;
    if constexpr (OP == MN_ASR || OP == MN_LSR) {
        if (n == 0) {
            cpu_flags.c = 0;
        } else {
            uint32_t out;
            if (n < S) {
                out = (value >> (n - 1)) & 1;
                r = value >> n;
                if (OP == MN_ASR && msb) r |= mask & ~(mask >> n);  // fill with the sign
            } else if (OP == MN_ASR) {
                out = msb;
                r = msb ? mask : 0;
            } else {
                out = n == S ? msb : 0;
                r = 0;
            }
            cpu_flags.c = cpu_flags.x = (int)out;
        }
    } else if constexpr (OP == MN_ASL || OP == MN_LSL) {
        if (n == 0) {
            cpu_flags.c = 0;
        } else {
            uint32_t out;
            if (n < S) {
                out = (value >> (S - n)) & 1;
                r = (value << n) & mask;
                if constexpr (OP == MN_ASL) {
                    // The top n+1 bits must be all 0 or all 1 for the sign to survive.
                    const uint64_t ones = ((uint64_t)1 << (n + 1)) - 1;
                    const uint64_t top = ((uint64_t)value >> (S - 1 - n)) & ones;
                    v = top != 0 && top != ones;
                }
            } else {
                out = n == S ? value & 1 : 0;
                r = 0;
                if constexpr (OP == MN_ASL) v = value != 0;
            }
            cpu_flags.c = cpu_flags.x = (int)out;
        }
    } else if constexpr (OP == MN_ROL || OP == MN_ROR) {
        // n rotations by one are one rotation by n modulo S (a power of
        // two); both shift counts stay below S, and a count of 0 gives value.
        const unsigned k = n & (S - 1);
        if constexpr (OP == MN_ROL)
            r = ((value << k) | (value >> ((S - k) & (S - 1)))) & mask;
        else
            r = ((value >> k) | (value << ((S - k) & (S - 1)))) & mask;
        if (n == 0)
            cpu_flags.c = 0;
        else if constexpr (OP == MN_ROL)
            cpu_flags.c = (int)(r & 1);
        else
            cpu_flags.c = (int)((r >> (S - 1)) & 1);
    } else {
        static_assert(OP == MN_ROXL || OP == MN_ROXR, "shift_with_flags: not a shift mnemonic");
        uint32_t x = cpu_flags.x ? 1 : 0;
        for (unsigned i = 0; i < n; i++) {
            uint32_t out;
            if constexpr (OP == MN_ROXL) {
                out = (r >> (S - 1)) & 1;
                r = ((r << 1) | x) & mask;
            } else {
                out = r & 1;
                r = (r >> 1) | (x << (S - 1));
            }
            x = out;
        }
        cpu_flags.x = (int)x;
        cpu_flags.c = (int)x;
    }
    cpu_flags.v = v;
    cpu_flags.n = (int)((r >> (S - 1)) & 1);
    cpu_flags.z = r == 0;
    return r;
}

// Register form: SMODE immi (count from the quick field) or Dreg (count in
// that register, modulo 64); the shifted register is the destination slot.
template <int OP, class P, int SIZE, int SMODE, int SPOS, int DPOS>
CPU_INLINE void shift_register(uint32_t opcode) {
    unsigned n;
    if constexpr (SMODE == am::immi) {
        n = (unsigned)quick_value_table[field3<SPOS>(opcode)];
        // Quick counts are 1-8: lets the compiler drop the other count cases.
        if (n - 1 > 7) __builtin_unreachable();
    } else {
        n = cpu_state.data_reg[field3<SPOS>(opcode)] & 63;
    }
    const unsigned d = field3<DPOS>(opcode);
    set_dreg<SIZE>(d, shift_with_flags<OP, SIZE>(cpu_state.data_reg[d], n));
    finish<P>(2);
}

// Memory form: one word, shifted by one, read and written at one address.
template <int OP, class P, int SMODE, int SPOS>
CPU_INLINE void shift_memory(uint32_t opcode) {
    unsigned off = 2;
    operand<P, SMODE, sz::W> x;
    x.decode(field3<SPOS>(opcode), off);
    if (!x.check(opcode, off)) return;
    x.commit();
    const uint32_t r = shift_with_flags<OP, sz::W>(x.read(), 1);
    finish_and_write<P>(x, r, off);
}

template <int FAMILY>
constexpr bool is_shift_register_family =
    FAMILY == MN_ASR || FAMILY == MN_ASL || FAMILY == MN_LSR || FAMILY == MN_LSL || FAMILY == MN_ROL ||
    FAMILY == MN_ROR || FAMILY == MN_ROXL || FAMILY == MN_ROXR;

// The register operation whose one-bit shift a memory form (MN_ASRW ...
// MN_ROXRW) is; 0 for any other mnemonic.
template <int FAMILY>
constexpr int shift_memory_operation = FAMILY == MN_ASRW    ? MN_ASR
                                       : FAMILY == MN_ASLW  ? MN_ASL
                                       : FAMILY == MN_LSRW  ? MN_LSR
                                       : FAMILY == MN_LSLW  ? MN_LSL
                                       : FAMILY == MN_ROLW  ? MN_ROL
                                       : FAMILY == MN_RORW  ? MN_ROR
                                       : FAMILY == MN_ROXLW ? MN_ROXL
                                       : FAMILY == MN_ROXRW ? MN_ROXR
                                                            : 0;

// Register forms: the mnemonic is the operation parameter.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_shift_register_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { shift_register<FAMILY, P, SIZE, SMODE, SPOS, DPOS>(opcode); }
};

// Memory forms: the one-bit shift of the register operation of the same name.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires(shift_memory_operation<FAMILY> != 0) struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { shift_memory<shift_memory_operation<FAMILY>, P, SMODE, SPOS>(opcode); }
};
