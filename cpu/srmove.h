// Status-register moves: MOVE from SR, MOVE from CCR, MOVE to CCR, MOVE to
// SR, and the unprivileged MOVE from SR of the 68000.
//
// The flags live in cpu_flags and the system byte in cpu_state fields, so the
// SR image is composed before it is read and decomposed after it is written.
// Both directions move a word in memory, the CCR forms included.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// Writes the composed SR, masked with MASK, as a word to the operand of mode
// MODE (Dn: its low word; memory: one word write, nothing read first).
template <class P, int MODE, int POS, uint32_t MASK>
CPU_INLINE void store_sr_image(uint32_t opcode) {
    unsigned off = 2;
    operand<P, MODE, sz::W> dst;
    dst.decode(field3<POS>(opcode), off);
    if (!dst.check(opcode, off)) return;
    dst.commit();
    compose_sr();
    finish_and_write<P>(dst, cpu_state.sr & MASK, off);
}

// MOVE from SR (.W, privileged) and MOVE from CCR (.B, a word whose high
// byte is 0). The operand sits in the source slot of the definition.
INSN_FAMILY(MN_MVSR2) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if constexpr (SIZE == sz::W) {
            if (!supervisor_or_trap()) return;
            store_sr_image<P, SMODE, SPOS, 0xFFFFu>(opcode);
        } else {
            store_sr_image<P, SMODE, SPOS, 0xFFu>(opcode);
        }
    }
};

// MOVE from SR of the 68000: the same word, in user state too.
INSN_FAMILY(FAM_MVSR2_68000) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { store_sr_image<P, SMODE, SPOS, 0xFFFFu>(opcode); }
};

// MOVE to CCR (.B) and MOVE to SR (.W, privileged). Both read a word ((An)+
// and -(An) step by 2, #imm is one extension word); MOVE to CCR uses its low
// byte and keeps the system byte.
INSN_FAMILY(MN_MV2SR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if constexpr (SIZE == sz::W) {
            if (!supervisor_or_trap()) return;
        }
        unsigned off = 2;
        operand<P, SMODE, sz::W> src;
        src.decode(field3<SPOS>(opcode), off);
        if (!src.check(opcode, off)) return;
        src.commit();
        uint32_t value = src.read();
        if constexpr (SIZE == sz::W) {
            cpu_state.sr = (uint16_t)value;
        } else {
            compose_sr();
            cpu_state.sr = (uint16_t)((cpu_state.sr & 0xFF00u) | (value & 0xFFu));
        }
        decompose_sr();
        finish<P>(off);
    }
};
