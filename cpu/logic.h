// Logic and data-register instructions: OR, AND and EOR in all their forms,
// ORI, ANDI and EORI to CCR and SR, CLR, NOT, TST, TAS, EXT, EXTB, SWAP and
// EXG.
#pragma once

#include "cpu/access.h"
#include "cpu/arith.h"
#include "cpu/flags.h"

INSN_FAMILY(MN_OR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::or_, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_AND) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::and_, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};
INSN_FAMILY(MN_EOR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { alu_binary<alu_op::eor, P, SIZE, SMODE, DMODE, SPOS, DPOS>(opcode); }
};

// ORI, ANDI and EORI to CCR (byte size) and to SR (word size, privileged).
// The immediate word follows the opcode; the CCR forms touch only the low
// byte of SR.
template <alu_op OP, class P, int SIZE>
CPU_INLINE void alu_status_register() {
    if constexpr (SIZE == sz::W) {
        if (!supervisor_or_trap()) return;
    }
    uint32_t w = ext_word<P>(2);
    if constexpr (SIZE == sz::B) w = OP == alu_op::and_ ? (w | 0xFF00u) : (w & 0x00FFu);
    compose_sr();
    uint32_t sr = cpu_state.sr;
    if constexpr (OP == alu_op::or_)
        sr |= w;
    else if constexpr (OP == alu_op::and_)
        sr &= w;
    else
        sr ^= w;
    cpu_state.sr = (uint16_t)sr;
    decompose_sr();
    finish<P>(4);
}

INSN_FAMILY(MN_ORSR) {
    static constexpr bool built = true;
    static void run(uint32_t) { alu_status_register<alu_op::or_, P, SIZE>(); }
};
INSN_FAMILY(MN_ANDSR) {
    static constexpr bool built = true;
    static void run(uint32_t) { alu_status_register<alu_op::and_, P, SIZE>(); }
};
INSN_FAMILY(MN_EORSR) {
    static constexpr bool built = true;
    static void run(uint32_t) { alu_status_register<alu_op::eor, P, SIZE>(); }
};

// CLR.z d: writes 0 without reading the operand.
INSN_FAMILY(MN_CLR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, SIZE> x;
        x.decode(field3<SPOS>(opcode), off);
        if (!x.check(opcode, off)) return;
        x.commit();
        flags_logic<SIZE>(0);
        finish_and_write<P>(x, 0, off);
    }
};

// NOT.z d.
INSN_FAMILY(MN_NOT) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, SIZE> x;
        x.decode(field3<SPOS>(opcode), off);
        if (!x.check(opcode, off)) return;
        x.commit();
        uint32_t r = ~x.read() & size_mask<SIZE>;
        flags_logic<SIZE>(r);
        finish_and_write<P>(x, r, off);
    }
};

// TST.z s: every mode, An for word and long, PC-relative and #imm.
INSN_FAMILY(MN_TST) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, SIZE> x;
        x.decode(field3<SPOS>(opcode), off);
        if (!x.check(opcode, off)) return;
        x.commit();
        flags_logic<SIZE>(x.read());
        finish<P>(off);
    }
};

// TAS.B d: flags from the byte read, then one write of it with bit 7 set
// (always written, nothing indivisible).
INSN_FAMILY(MN_TAS) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::B> x;
        x.decode(field3<SPOS>(opcode), off);
        x.commit();
        uint32_t v = x.read();
        flags_logic<sz::B>(v);
        finish_and_write<P>(x, v | 0x80u, off);
    }
};

// EXT.W (byte to word), EXT.L (word to long) and EXTB.L (the definition's
// EXT.B: byte to long) of the data register at SPOS.
INSN_FAMILY(MN_EXT) {
    static constexpr bool built = true;
    static constexpr int from = SIZE == sz::L ? sz::W : sz::B;
    static constexpr int to = SIZE == sz::W ? sz::W : sz::L;
    static void run(uint32_t opcode) {
        unsigned n = field3<SPOS>(opcode);
        uint32_t r = sign_extend<from>(cpu_state.data_reg[n]) & size_mask<to>;
        set_dreg<to>(n, r);
        flags_logic<to>(r);
        finish<P>(2);
    }
};

// SWAP Dn: the two halves exchanged, flags from all 32 bits.
INSN_FAMILY(MN_SWAP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        uint32_t& d = cpu_state.data_reg[field3<SPOS>(opcode)];
        d = (d >> 16) | (d << 16);
        flags_logic<sz::L>(d);
        finish<P>(2);
    }
};

// EXG Dx,Dy / Ax,Ay / Dx,Ay: all 32 bits of both registers; no flags.
INSN_FAMILY(MN_EXG) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::L> a;
        operand<P, DMODE, sz::L> b;
        a.decode(field3<SPOS>(opcode), off);
        b.decode(field3<DPOS>(opcode), off);
        uint32_t va = a.read();
        a.write(b.read());
        b.write(va);
        finish<P>(off);
    }
};
