// The 68020 instructions of opcode line 0: CHK2 and CMP2, CAS and CAS2,
// MOVES, and the module instructions RTM and CALLM (defined, not carried out).
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// CHK2 and CMP2 #ext,s (one family; extension bit 11 tells CHK2). The bounds
// pair (lower, then upper, each of the operation size and sign-extended) is
// compared with register entry ext bits 15-12: a data register of byte or
// word size by its low bits sign-extended, a long data register or any
// address register whole. Every comparison is signed 32-bit. Z: equal to a
// bound; C: outside. CHK2 out of bounds takes vector 6 once pc_host is past
// the instruction, with the instruction's own address as fault address.
INSN_FAMILY(MN_CHK2) {
    static_assert(SMODE == am::imm1, "CHK2: extension word first");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t address = instruction_address();
        const uint32_t extension = ext_word<P>(2);
        unsigned off = 4;
        const uint32_t bounds = ea_address<P, DMODE, SIZE>(field3<DPOS>(opcode), off);
        uint32_t reg = cpu_state.regs[extension >> 12];
        if (!(extension & 0x8000)) reg = sign_extend<SIZE>(reg);
        const int32_t value = (int32_t)reg;
        const int32_t lower = (int32_t)sign_extend<SIZE>(mem_read<P, SIZE>(bounds));
        const int32_t upper =
            (int32_t)sign_extend<SIZE>(mem_read<P, SIZE>(bounds + (uint32_t)size_bytes<SIZE>));
        cpu_flags.z = value == lower || value == upper;
        cpu_flags.c = value < lower || value > upper;
        finish<P>(off);
        if ((extension & 0x800) && cpu_flags.c) raise_exception(6, address);
    }
};

// CAS.z Dc,Du,d (#ext,d): the destination is compared with Dc (destination
// minus Dc, compare rule); equal: Du is written there; unequal: the
// destination's value replaces the low bits of Dc of the size.
INSN_FAMILY(MN_CAS) {
    static_assert(SMODE == am::imm1, "CAS: extension word first");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t extension = ext_word<P>(2);
        unsigned off = 4;
        operand<P, DMODE, SIZE> dst;
        dst.decode(field3<DPOS>(opcode), off);
        const unsigned dc = extension & 7, du = (extension >> 6) & 7;
        const uint32_t value = dst.read();
        compare_flags<SIZE>(cpu_state.data_reg[dc], value);
        if (cpu_flags.z)
            dst.write(cpu_state.data_reg[du]);
        else
            set_dreg<SIZE>(dc, value);
        finish<P>(off);
    }
};

// CAS2.z Dc1:Dc2,Du1:Du2,(Rn1):(Rn2) (#ext1:ext2). Both operands are read;
// the second compare is made only when the first found equality, and its
// flags replace the first's. Both equal: Du1, then Du2 are written; else Dc1,
// then Dc2 receive the operands.
INSN_FAMILY(MN_CAS2) {
    static_assert(SMODE == am::imm2 && SIZE != sz::B, "CAS2: two extension words, word or long");
    static constexpr bool built = true;
    static void run(uint32_t) {
        const uint32_t ext1 = ext_word<P>(2), ext2 = ext_word<P>(4);
        const uint32_t a1 = cpu_state.regs[ext1 >> 12], a2 = cpu_state.regs[ext2 >> 12];
        const unsigned dc1 = ext1 & 7, du1 = (ext1 >> 6) & 7;
        const unsigned dc2 = ext2 & 7, du2 = (ext2 >> 6) & 7;
        const uint32_t m1 = mem_read<P, SIZE>(a1);
        const uint32_t m2 = mem_read<P, SIZE>(a2);
        compare_flags<SIZE>(cpu_state.data_reg[dc1], m1);
        if (cpu_flags.z) compare_flags<SIZE>(cpu_state.data_reg[dc2], m2);
        if (cpu_flags.z) {
            mem_write<P, SIZE>(a1, cpu_state.data_reg[du1]);
            mem_write<P, SIZE>(a2, cpu_state.data_reg[du2]);
        } else {
            set_dreg<SIZE>(dc1, m1);
            set_dreg<SIZE>(dc2, m2);
        }
        finish<P>(6);
    }
};

// MOVES.z #ext,d: privileged move between register entry ext bits 15-12 and
// memory (bit 11 set: register to memory). The function codes are not
// consulted: one address space serves them all. A register stored is taken
// before (An)+ or -(An) changes An; a value loaded into an address register
// is sign-extended. No flags.
INSN_FAMILY(MN_MOVES) {
    static_assert(SMODE == am::imm1, "MOVES: extension word first");
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (!supervisor_or_trap()) return;
        const uint32_t extension = ext_word<P>(2);
        const unsigned r = extension >> 12;
        unsigned off = 4;
        operand<P, DMODE, SIZE> mem;
        if (extension & 0x800) {
            const uint32_t value = cpu_state.regs[r];
            mem.decode(field3<DPOS>(opcode), off);
            mem.write(value);
        } else {
            mem.decode(field3<DPOS>(opcode), off);
            const uint32_t value = mem.read();
            if (r & 8)
                cpu_state.regs[r] = sign_extend<SIZE>(value);
            else
                set_dreg<SIZE>(r, value);
        }
        finish<P>(off);
    }
};

// RTM and CALLM: defined opcodes that are rejected as illegal instructions,
// with pc_host still at the opcode.
INSN_FAMILY(MN_RTM) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { illegal_opcode(opcode); }
};

INSN_FAMILY(MN_CALLM) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { illegal_opcode(opcode); }
};
