// Packed-decimal arithmetic: ABCD, SBCD, NBCD, and the 68020 conversions
// PACK and UNPK.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// A decimal result and its carry (borrow), before the flags are set.
struct bcd_result {
    uint32_t value;  // 0 to 0xFF
    int carry;
};

// dst + src + X on two packed digits. The intermediates are plain ints; AND
// acts on their two's complement.
CPU_INLINE bcd_result bcd_add(uint32_t src, uint32_t dst) {
    const int s = (int)(src & 0xFF), d = (int)(dst & 0xFF);
    int lo = (s & 0x0F) + (d & 0x0F) + (cpu_flags.x ? 1 : 0);
    if (lo > 9) lo += 6;
    int sum = (s & 0xF0) + (d & 0xF0) + lo;
    const int carry = (sum & 0x1F0) > 0x90;
    if (carry) sum += 0x60;
    return {(uint32_t)sum & 0xFF, carry};
}

// dst - src - X on two packed digits (NBCD: dst = 0).
CPU_INLINE bcd_result bcd_sub(uint32_t src, uint32_t dst) {
    const int s = (int)(src & 0xFF), d = (int)(dst & 0xFF);
    int lo = (d & 0x0F) - (s & 0x0F) - (cpu_flags.x ? 1 : 0);
    int hi = (d & 0xF0) - (s & 0xF0);
    if ((uint16_t)lo > 9) {  // negative or above 9
        lo -= 6;
        hi -= 0x10;
    }
    int sum = hi + (lo & 0x0F);
    const int carry = (hi & 0x1F0) > 0x90;  // every negative hi too
    if (carry) sum -= 0x60;
    return {(uint32_t)sum & 0xFF, carry};
}

// Flags of every decimal instruction but V: C = X = carry; Z only ever
// cleared, so a chain over several bytes ends with Z set only if all were 0.
CPU_INLINE void bcd_flags(const bcd_result& r) {
    cpu_flags.c = cpu_flags.x = r.carry;
    if (r.value != 0) cpu_flags.z = 0;
    cpu_flags.n = (r.value & 0x80) != 0;
}

template <int FAMILY>
constexpr bool is_bcd_pair_family = FAMILY == MN_ABCD || FAMILY == MN_SBCD;

// ABCD and SBCD, Dy,Dx or -(Ay),-(Ax): the source slot is Dy/Ay (bits 2-0),
// the destination Dx/Ax (bits 11-9). The predecrement form lowers Ay, reads,
// lowers Ax, reads, and writes the result at Ax. V: bit 7 of src and dst
// differ and bit 7 of the result differs from dst's, for both instructions.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_bcd_pair_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static_assert(SMODE == DMODE && (SMODE == am::Dreg || SMODE == am::Apdi),
                  "ABCD/SBCD: Dy,Dx or -(Ay),-(Ax)");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::B> src;
        src.decode(field3<SPOS>(opcode), off);
        src.commit();
        const uint32_t s = src.read();
        operand<P, DMODE, sz::B> dst;
        dst.decode(field3<DPOS>(opcode), off);
        dst.commit();
        const uint32_t d = dst.read();
        const bcd_result r = FAMILY == MN_ABCD ? bcd_add(s, d) : bcd_sub(s, d);
        bcd_flags(r);
        cpu_flags.v = (((s ^ d) & (r.value ^ d)) & 0x80) != 0;
        finish_and_write<P>(dst, r.value, off);
    }
};

// NBCD: 0 - operand - X, written back; V unchanged.
INSN_FAMILY(MN_NBCD) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::B> op;
        op.decode(field3<SPOS>(opcode), off);
        op.commit();
        const bcd_result r = bcd_sub(op.read(), 0);
        bcd_flags(r);
        finish_and_write<P>(op, r.value, off);
    }
};

// The byte step of -(An) for PACK and UNPK, whose operation size is no byte.
CPU_INLINE uint32_t bcd_predecrement(unsigned n) {
    cpu_state.addr_reg[n] -= areg_step<sz::B>(n);
    return cpu_state.addr_reg[n];
}

// PACK Dy,Dx,#adj or -(Ay),-(Ax),#adj: two unpacked digits (a word) plus the
// adjustment become one packed byte. No flags.
INSN_FAMILY(MN_PACK) {
    static_assert(SMODE == DMODE && (SMODE == am::Dreg || SMODE == am::Apdi), "PACK: Dy,Dx or -(Ay),-(Ax)");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t adjustment = ext_word<P>(2);
        const unsigned y = field3<SPOS>(opcode), x = field3<DPOS>(opcode);
        uint32_t sum;
        if constexpr (SMODE == am::Dreg) {
            sum = cpu_state.data_reg[y] + adjustment;
        } else {
            const uint32_t low = mem_read<P, sz::B>(bcd_predecrement(y)) & 0xFF;
            const uint32_t high = mem_read<P, sz::B>(bcd_predecrement(y)) & 0xFF;
            sum = (high << 8 | low) + adjustment;
        }
        const uint32_t packed = ((sum >> 4) & 0xF0) | (sum & 0x0F);
        if constexpr (DMODE == am::Dreg)
            set_dreg<sz::B>(x, packed);
        else
            mem_write<P, sz::B>(bcd_predecrement(x), packed);
        finish<P>(4);
    }
};

// UNPK Dy,Dx,#adj or -(Ay),-(Ax),#adj: one packed byte becomes two digits in
// a word, plus the adjustment; the predecrement form writes the low byte
// first (at the higher address). No flags.
INSN_FAMILY(MN_UNPK) {
    static_assert(SMODE == DMODE && (SMODE == am::Dreg || SMODE == am::Apdi), "UNPK: Dy,Dx or -(Ay),-(Ax)");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t adjustment = ext_word<P>(2);
        const unsigned y = field3<SPOS>(opcode), x = field3<DPOS>(opcode);
        uint32_t packed;
        if constexpr (SMODE == am::Dreg)
            packed = cpu_state.data_reg[y];
        else
            packed = mem_read<P, sz::B>(bcd_predecrement(y));
        const uint32_t sum = (((packed << 4) & 0x0F00) | (packed & 0x000F)) + adjustment;
        if constexpr (DMODE == am::Dreg) {
            set_dreg<sz::W>(x, sum);
        } else {
            mem_write<P, sz::B>(bcd_predecrement(x), sum & 0xFF);
            mem_write<P, sz::B>(bcd_predecrement(x), (sum >> 8) & 0xFF);
        }
        finish<P>(4);
    }
};
