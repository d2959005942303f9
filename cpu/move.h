// MOVE, MOVEA and MOVEQ.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// MOVE.z s,d and MOVEQ (MOVE.L #i,Dr, source immi in bits 7-0).
INSN_FAMILY(MN_MOVE) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        uint32_t value;
        if constexpr (SMODE == am::immi) {
            value = (uint32_t)(int32_t)(int8_t)opcode;
        } else {
            operand<P, SMODE, SIZE> src;
            src.decode(field3<SPOS>(opcode), off);
            if (!src.check(opcode, off)) return;
            src.commit();
            value = src.read();
        }
        operand<P, DMODE, SIZE> dst;
        dst.decode(field3<DPOS>(opcode), off);
        if (!dst.check(opcode, off)) return;
        dst.commit();
        flags_logic<SIZE>(value);
        finish_and_write<P>(dst, value, off);
    }
};

// MOVEA.W and MOVEA.L: all 32 bits of An, a word source sign-extended; no flags.
INSN_FAMILY(MN_MOVEA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, SIZE> src;
        src.decode(field3<SPOS>(opcode), off);
        if (!src.check(opcode, off)) return;
        src.commit();
        uint32_t value = sign_extend<SIZE>(src.read());
        cpu_state.addr_reg[field3<DPOS>(opcode)] = value;
        finish<P>(off);
    }
};
