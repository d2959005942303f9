// Single-bit instructions (BTST, BCHG, BCLR, BSET in their dynamic and static
// forms) and MOVEP.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

template <int FAMILY>
constexpr bool is_bit_family =
    FAMILY == MN_BTST || FAMILY == MN_BCHG || FAMILY == MN_BCLR || FAMILY == MN_BSET;

// BTST, BCHG, BCLR and BSET. The bit number sits in the source slot: Dx
// (bits 11-9) or the word after the opcode (imm1). The operand is the
// destination slot: all of Dn (SIZE long, bit number modulo 32) or one byte
// (SIZE byte, modulo 8), including the low byte of an immediate word for
// BTST and the PC-relative bytes, which BCHG, BCLR and BSET write back.
// Z tells the bit as it was; no other flag changes.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_bit_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static_assert((DMODE == am::Dreg) == (SIZE == sz::L), "bit instructions: long for Dn, byte otherwise");
    static_assert(SMODE == am::Dreg || SMODE == am::imm1, "bit instructions: unknown bit number form");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        uint32_t number;
        if constexpr (SMODE == am::Dreg) {
            number = cpu_state.data_reg[field3<SPOS>(opcode)];
        } else {
            number = ext_word<P>(off);
            off += 2;
        }
        operand<P, DMODE, SIZE> dst;
        dst.decode(field3<DPOS>(opcode), off);
        const uint32_t mask = 1u << (number & (size_bits<SIZE> - 1));
        dst.commit();
        const uint32_t value = dst.read();
        cpu_flags.z = (value & mask) == 0;
        if constexpr (FAMILY == MN_BCHG)
            finish_and_write<P>(dst, value ^ mask, off);
        else if constexpr (FAMILY == MN_BCLR)
            finish_and_write<P>(dst, value & ~mask, off);
        else if constexpr (FAMILY == MN_BSET)
            finish_and_write<P>(dst, value | mask, off);
        else
            finish<P>(off);
    }
};

// MOVEP.W and MOVEP.L, memory to register: the bytes at (d16,Ay), +2, +4, +6
// fill Dx from its most significant byte of the size down; each byte goes
// through the bank of its own page. No flags.
INSN_FAMILY(MN_MVPMR) {
    static_assert(SMODE == am::Ad16 && DMODE == am::Dreg, "MOVEP: (d16,Ay),Dx");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        const uint32_t a = ea_address<P, am::Ad16, SIZE>(field3<SPOS>(opcode), off);
        uint32_t value = 0;
        for (int i = 0; i < size_bytes<SIZE>; i++)
            value = value << 8 | (mem_read<P, sz::B>(a + 2u * (uint32_t)i) & 0xFF);
        set_dreg<SIZE>(field3<DPOS>(opcode), value);
        finish<P>(off);
    }
};

// MOVEP.W and MOVEP.L, register to memory: the most significant byte of the
// size first, to (d16,Ay), then +2, +4, +6; the bytes between stay.
INSN_FAMILY(MN_MVPRM) {
    static_assert(SMODE == am::Dreg && DMODE == am::Ad16, "MOVEP: Dx,(d16,Ay)");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        const uint32_t value = cpu_state.data_reg[field3<SPOS>(opcode)];
        const uint32_t a = ea_address<P, am::Ad16, SIZE>(field3<DPOS>(opcode), off);
        for (int i = 0; i < size_bytes<SIZE>; i++) {
            const int shift = 8 * (size_bytes<SIZE> - 1 - i);
            mem_write<P, sz::B>(a + 2u * (uint32_t)i, (value >> shift) & 0xFF);
        }
        finish<P>(off);
    }
};
