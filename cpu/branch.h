// Conditions and the instructions that act on them: Scc, DBcc, TRAPcc, the
// branches BRA, Bcc and BSR, and the 68000/68010 variant of BRA/Bcc with the
// displacement byte 0xFF.
#pragma once

#include "cpu/access.h"
#include "cpu/conditions.h"
#include "cpu/flags.h"

template <int CC>
CPU_INLINE bool condition_holds() {
    return condition_of<CC>(cpu_flags);
}

// Branch displacement and instruction length of the three forms: byte in the
// opcode (immi), word (imm1) or long (imm2) after it. TRAPcc has the same
// lengths for its word, long and missing operand.
template <int SMODE>
constexpr unsigned branch_length = SMODE == am::imm1   ? 4
                                   : SMODE == am::imm2 ? 6
                                                       : 2;

template <class P, int SMODE>
CPU_INLINE uint32_t branch_displacement(uint32_t opcode) {
    if constexpr (SMODE == am::immi)
        return (uint32_t)(int32_t)(int8_t)opcode;
    else if constexpr (SMODE == am::imm1)
        return ext_word_sx<P>(2);
    else {
        static_assert(SMODE == am::imm2, "branch: unknown displacement form");
        return ext_long<P>(2);
    }
}

// Moves pc_host to the address of the extension word plus the displacement
// (opcode address + 2 + displacement), wrapping modulo 2^32.
// The compatible core reloads the prefetch window at the target.
template <class P>
CPU_INLINE void branch_by(uint32_t displacement) {
    branch_pc_host((int32_t)(2u + displacement));
    if constexpr (P::compatible) reload_prefetch();
}

// The compatible core's test of a taken branch: an odd displacement is an
// address error at the target (fault_offset from the opcode's address: 2
// for the branches, 4 for DBcc) with the opcode's address + 2 as PC.
// False after the fault.
template <class P>
CPU_INLINE bool displacement_ok(uint32_t displacement, uint32_t opcode, uint32_t fault_offset) {
    if constexpr (P::compatible) {
        if (displacement & 1) {
            const uint32_t pc = current_pc();
            raise_address_error(pc + fault_offset + displacement, opcode, pc + 2);
            return false;
        }
    }
    return true;
}

// BRA and Bcc (CC 0 and 2-15), byte, word and long forms. No flag changes.
INSN_FAMILY(MN_Bcc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (condition_holds<CC>()) {
            const uint32_t displacement = branch_displacement<P, SMODE>(opcode);
            if (!displacement_ok<P>(displacement, opcode, 2)) return;
            branch_by<P>(displacement);
        } else {
            finish<P>(branch_length<SMODE>);
        }
    }
};

// BSR: pushes the address of the next instruction, then branches.
INSN_FAMILY(MN_BSR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        uint32_t displacement = branch_displacement<P, SMODE>(opcode);
        if (!displacement_ok<P>(displacement, opcode, 2)) return;
        uint32_t sp = cpu_state.addr_reg[7] - 4;
        cpu_state.addr_reg[7] = sp;
        mem_write<P, sz::L>(sp, current_pc() + branch_length<SMODE>);
        branch_by<P>(displacement);
    }
};

// DBcc Dn,#disp16: unless the condition holds, count the low word down and
// branch while it has not gone past 0.
INSN_FAMILY(MN_DBcc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (condition_holds<CC>()) {
            finish<P>(4);
            return;
        }
        uint32_t& r = cpu_state.data_reg[field3<SPOS>(opcode)];
        uint32_t old = r & 0xFFFF;
        r = (r & 0xFFFF0000u) | ((old - 1) & 0xFFFF);
        if (old != 0) {
            const uint32_t displacement = ext_word_sx<P>(2);
            if (!displacement_ok<P>(displacement, opcode, 4)) return;
            branch_by<P>(displacement);
        } else {
            finish<P>(4);
        }
    }
};

// Scc: 0xFF when the condition holds, else 0x00; memory is written without
// being read first. No flag changes.
INSN_FAMILY(MN_Scc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        operand<P, SMODE, sz::B> dst;
        dst.decode(field3<SPOS>(opcode), off);
        dst.commit();
        finish_and_write<P>(dst, condition_holds<CC>() ? 0xFF : 0x00, off);
    }
};

// TRAPcc with a word operand, a long operand or none: the operand words are
// skipped unread; a true condition takes the trap-like vector 7 with the
// next instruction stacked and the instruction's own address as fault address.
INSN_FAMILY(MN_TRAPcc) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        const uint32_t address = instruction_address();
        finish<P>(branch_length<SMODE>);
        if (condition_holds<CC>()) raise_exception(VECTOR_TRAPV, address);
    }
};

// 68000/68010: BRA and Bcc with displacement byte 0xFF are the displacement
// -1 to an odd target. A taken branch is an address error; the 68000 frame
// reports the target + 2 as access address and the instruction + 4 as PC,
// the 68010 frame the PC of the moment, instruction + 2.
INSN_FAMILY(FAM_BCC_FF) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        uint32_t address = current_pc();
        finish<P>(2);
        if (!condition_holds<CC>()) return;
        raise_address_error(address + 3, opcode, address + 4);
    }
};
