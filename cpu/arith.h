// Integer arithmetic: ADD, SUB and CMP in all their forms (register and
// memory, immediate, quick), ADDA, SUBA, CMPA, ADDX, SUBX, CMPM, NEG and
// NEGX. The two-operand body (alu_binary) is shared with OR, AND and EOR in
// cpu/logic.h.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// The operations of the two-operand body.
enum class alu_op { add, sub, cmp, addx, subx, or_, and_, eor };

// Result of OP at the operation size, with its flags in cpu_flags.
template <alu_op OP, int SIZE>
CPU_INLINE uint32_t alu_compute(uint32_t s, uint32_t d) {
    if constexpr (OP == alu_op::add) {
        return add_with_flags<SIZE>(s, d);
    } else if constexpr (OP == alu_op::sub) {
        return sub_with_flags<SIZE>(s, d);
    } else if constexpr (OP == alu_op::cmp) {
        compare_flags<SIZE>(s, d);
        return 0;
    } else if constexpr (OP == alu_op::addx) {
        return addx_with_flags<SIZE>(s, d);
    } else if constexpr (OP == alu_op::subx) {
        return subx_with_flags<SIZE>(s, d);
    } else {
        uint32_t r;
        if constexpr (OP == alu_op::or_)
            r = d | s;
        else if constexpr (OP == alu_op::and_)
            r = d & s;
        else
            r = d ^ s;
        r &= size_mask<SIZE>;
        flags_logic<SIZE>(r);
        return r;
    }
}

// Source value of a two-operand instruction: a quick value (ADDQ/SUBQ, immi
// field j at SPOS), or the operand of mode SMODE, decoded and read before
// the destination is decoded. ok turns false when the source's address test
// failed (compatible core only).
template <class P, int SIZE, int SMODE, int SPOS>
CPU_INLINE uint32_t alu_source(uint32_t opcode, unsigned& off, bool& ok) {
    if constexpr (SMODE == am::immi) {
        return (uint32_t)quick_value_table[field3<SPOS>(opcode)];
    } else {
        operand<P, SMODE, SIZE> src;
        src.decode(field3<SPOS>(opcode), off);
        ok = src.check(opcode, off);
        if (!ok) return 0;
        src.commit();
        const uint32_t value = src.read();
        return value;
    }
}

// D = D op S for every form whose destination is a data register or memory:
// s,Dr; Dr,d; #imm,d; #quick,d; the register and -(Ay),-(Ax) forms of ADDX
// and SUBX; CMPM (Ay)+,(Ax)+. The destination is decoded once and, except
// for compares, written back at the same place.
template <alu_op OP, class P, int SIZE, int SMODE, int DMODE, int SPOS, int DPOS>
CPU_INLINE void alu_binary(uint32_t opcode) {
    unsigned off = 2;
    bool ok = true;
    const uint32_t s = alu_source<P, SIZE, SMODE, SPOS>(opcode, off, ok);
    if (!ok) return;
    operand<P, DMODE, SIZE> dst;
    dst.decode(field3<DPOS>(opcode), off);
    if (!dst.check(opcode, off)) return;
    dst.commit();
    uint32_t r = alu_compute<OP, SIZE>(s, dst.read());
    if constexpr (OP != alu_op::cmp)
        finish_and_write<P>(dst, r, off);
    else
        finish<P>(off);
}

// ADDA, SUBA and CMPA: all 32 bits of the address register at DPOS against
// the source sign-extended from the operation size (ADDQ and SUBQ to An: the
// quick value, whatever the size). The register is taken after the source's
// own (An)+ or -(An) change. ADDA and SUBA change no flag.
template <alu_op OP, class P, int SIZE, int SMODE, int SPOS, int DPOS>
CPU_INLINE void alu_address(uint32_t opcode) {
    unsigned off = 2;
    bool ok = true;
    const uint32_t s = sign_extend<SIZE>(alu_source<P, SIZE, SMODE, SPOS>(opcode, off, ok));
    if (!ok) return;
    uint32_t& a = cpu_state.addr_reg[field3<DPOS>(opcode)];
    if constexpr (OP == alu_op::add)
        a += s;
    else if constexpr (OP == alu_op::sub)
        a -= s;
    else
        compare_flags<sz::L>(s, a);
    finish<P>(off);
}

// One-operand forms that take the operand as the source of a subtraction
// from zero: NEG (subtract rule) and NEGX (extended rule).
template <alu_op OP, class P, int SIZE, int MODE, int POS>
CPU_INLINE void alu_negate(uint32_t opcode) {
    unsigned off = 2;
    operand<P, MODE, SIZE> x;
    x.decode(field3<POS>(opcode), off);
    if (!x.check(opcode, off)) return;
    x.commit();
    const uint32_t r = alu_compute<OP, SIZE>(x.read(), 0);
    finish_and_write<P>(x, r, off);
}

INSN_FAMILY(MN_ADD) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::add, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_SUB) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::sub, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_CMP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::cmp, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
// CMPM (Ay)+,(Ax)+: source slot Ay, destination slot Ax, both (An)+.
INSN_FAMILY(MN_CMPM) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::cmp, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
// ADDX and SUBX: Dy,Dx or -(Ay),-(Ax) (Ay lowered and read first).
INSN_FAMILY(MN_ADDX) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::addx, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_SUBX) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::subx, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_ADDA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_address<alu_op::add, P, SIZE, SMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_SUBA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_address<alu_op::sub, P, SIZE, SMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_CMPA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_address<alu_op::cmp, P, SIZE, SMODE, SPOS, DPOS>(opcode); }
};
// NEG.z d and NEGX.z d: the operand is in the source slot.
INSN_FAMILY(MN_NEG) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_negate<alu_op::sub, P, SIZE, SMODE, SPOS>(opcode); }
};
INSN_FAMILY(MN_NEGX) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_negate<alu_op::subx, P, SIZE, SMODE, SPOS>(opcode); }
};
