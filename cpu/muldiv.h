// Multiply and divide: MULU.W, MULS.W, DIVU.W, DIVS.W, and the 68020 long
// forms MULU.L/MULS.L (MULL) and DIVU.L/DIVS.L (DIVL), whose semantics live
// in multiply_long and divide_long (core/cpu_support.cpp).
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

template <int FAMILY>
constexpr bool is_word_multiply_family = FAMILY == MN_MULU || FAMILY == MN_MULS;
template <int FAMILY>
constexpr bool is_word_divide_family = FAMILY == MN_DIVU || FAMILY == MN_DIVS;

// MULU.W and MULS.W s,Dn: the low word of Dn times the word source, unsigned
// or signed, the whole 32-bit product into Dn (it cannot overflow). Flags by
// the logical rule on the 32-bit product.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_word_multiply_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static_assert(DMODE == am::Dreg, "MULU/MULS: destination Dn");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::W> src;
        src.decode(field3<SPOS>(opcode), off);
        if (!src.check(opcode, off)) return;
        src.commit();
        const uint32_t s = src.read();
        uint32_t& dn = cpu_state.data_reg[field3<DPOS>(opcode)];
        uint32_t product;
        if constexpr (FAMILY == MN_MULU)
            product = (dn & 0xFFFF) * s;
        else  // at most 2^30 in magnitude: no signed overflow
            product = (uint32_t)((int32_t)(int16_t)dn * (int32_t)(int16_t)s);
        flags_logic<sz::L>(product);
        dn = product;
        finish<P>(off);
    }
};

// Overflow of a word or long divide: N and V set, C clear, Z and the
// registers untouched.
CPU_INLINE void divide_overflow_flags() {
    cpu_flags.n = 1;
    cpu_flags.v = 1;
    cpu_flags.c = 0;
}

// DIVU.W and DIVS.W s,Dn: the 32 bits of Dn by the word source, remainder in
// the upper and quotient in the lower word. A zero divisor takes vector 5
// once pc_host is past the whole instruction, with the instruction's own
// address as fault address; (An)+ and -(An) keep their step.
template <int FAMILY, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS, int CC>
requires is_word_divide_family<FAMILY>
struct insn<FAMILY, P, SIZE, SMODE, DMODE, SPOS, DPOS, CC> {
    static_assert(DMODE == am::Dreg, "DIVU/DIVS: destination Dn");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t address = instruction_address();
        unsigned off = 2;
        operand<P, SMODE, sz::W> src;
        src.decode(field3<SPOS>(opcode), off);
        if (!src.check(opcode, off)) return;
        src.commit();
        const uint32_t s = src.read();
        if (s == 0) {
            // The compatible core stacks the divide's own address.
            if constexpr (!P::compatible) finish<P>(off);
            raise_exception(VECTOR_ZERO_DIVIDE, address);
            return;
        }
        uint32_t& dn = cpu_state.data_reg[field3<DPOS>(opcode)];
        uint32_t quotient, remainder;
        if constexpr (FAMILY == MN_DIVU) {
            quotient = dn / s;
            if (quotient > 0xFFFF) {
                divide_overflow_flags();
                finish<P>(off);
                return;
            }
            remainder = dn % s;
        } else {
            // 64-bit arithmetic, so that 0x80000000 / -1 cannot trap.
            const int64_t dividend = (int32_t)dn;
            const int64_t divisor = (int16_t)s;
            const int64_t q = dividend / divisor;
            if (q < -32768 || q > 32767) {
                divide_overflow_flags();
                finish<P>(off);
                return;
            }
            quotient = (uint32_t)q;
            remainder = (uint32_t)(dividend - q * divisor);  // sign of the dividend
        }
        dn = (remainder & 0xFFFF) << 16 | (quotient & 0xFFFF);
        cpu_flags.c = 0;
        cpu_flags.v = 0;
        cpu_flags.z = (quotient & 0xFFFF) == 0;
        cpu_flags.n = (quotient & 0x8000) != 0;
        finish<P>(off);
    }
};

// MULU.L and MULS.L #ext,s: the extension word (source slot, imm1) comes
// before the operand's words; the long operand is read, pc_host is moved past
// the instruction, and multiply_long does the rest.
INSN_FAMILY(MN_MULL) {
    static_assert(SMODE == am::imm1, "MULL: extension word first");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint16_t extension = (uint16_t)ext_word<P>(2);
        unsigned off = 4;
        operand<P, DMODE, sz::L> src;
        src.decode(field3<DPOS>(opcode), off);
        const uint32_t value = src.read();
        finish<P>(off);
        multiply_long(opcode, value, extension);
    }
};

// DIVU.L and DIVS.L #ext,s: as MULL; divide_long raises vector 5 for a zero
// divisor with pc_host already past the instruction.
INSN_FAMILY(MN_DIVL) {
    static_assert(SMODE == am::imm1, "DIVL: extension word first");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t address = instruction_address();
        const uint16_t extension = (uint16_t)ext_word<P>(2);
        unsigned off = 4;
        operand<P, DMODE, sz::L> src;
        src.decode(field3<DPOS>(opcode), off);
        const uint32_t divisor = src.read();
        finish<P>(off);
        divide_long(opcode, divisor, extension, address);
    }
};
