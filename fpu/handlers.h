// The forty 68881 entry handlers of line F: the general instruction (with
// FMOVE, FMOVECR, the control-register moves and FMOVEM), FScc, FDBcc,
// FTRAPcc, FBcc, FSAVE and FRESTORE, as instruction families over the
// addressing mode of their class and the CPU policy.
//
// Operands go through the integer operand helpers (cpu/access.h): the
// extension words at pc_host + off, the addressing modes of the policy and
// sized memory access. An instruction the FPU refuses ends in fpu_illegal,
// which stacks the instruction's own address.
#pragma once

#include "core/dispatch.h"
#include "cpu/access.h"
#include "fpu/fpu.h"

// Long words of a format in memory (a byte or a word is one partial word).
constexpr int fpu_format_longs[8] = {1, 1, 3, 3, 1, 2, 1, 0};

// Address of a memory operand in mode MODE (Aind .. PC8r); (An)+ and -(An)
// give An unchanged, their callers step it by the size they move.
template <class P, int MODE>
CPU_INLINE uint32_t fpu_effective_address(unsigned reg, unsigned& off) {
    if constexpr (MODE == am::Aind || MODE == am::Aipi || MODE == am::Apdi)
        return cpu_state.addr_reg[reg];
    else
        return ea_address<P, MODE, sz::L>(reg, off);
}

// Address of an operand of a format: An stepped by the format's size for
// (An)+ (after) and -(An) (before), A7 by the size of its row.
template <class P, int MODE>
CPU_INLINE uint32_t fpu_operand_address(unsigned reg, int format, unsigned& off) {
    uint32_t a = fpu_effective_address<P, MODE>(reg, off);
    if constexpr (MODE == am::Aipi || MODE == am::Apdi) {
        const uint32_t bytes = (uint32_t)fpu_operand_size_table[reg == 7][format];
        if constexpr (MODE == am::Aipi) {
            cpu_state.addr_reg[reg] = a + bytes;
        } else {
            a -= bytes;
            cpu_state.addr_reg[reg] = a;
        }
    }
    return a;
}

// Reads the source operand in a format; false when the mode or the format
// does not allow it (a step of (An)+ or -(An) already made remains).
template <class P, int MODE>
CPU_INLINE bool fpu_read_operand(unsigned reg, int format, unsigned& off, double* value) {
    uint32_t w[3] = {0, 0, 0};
    if constexpr (MODE == am::Dreg) {
        if (format != ff::L && format != ff::S && format != ff::W && format != ff::B) return false;
        w[0] = cpu_state.data_reg[reg];
    } else if constexpr (MODE == am::Immd) {
        // The operand follows in the instruction stream; a byte is the low
        // byte of its word.
        if (format == ff::BAD) return false;
        if (format == ff::B)
            w[0] = ext_word<P>(off) & 0xFF;
        else if (format == ff::W)
            w[0] = ext_word<P>(off);
        else
            for (int i = 0; i < fpu_format_longs[format]; i++) w[i] = ext_long<P>(off + 4 * (unsigned)i);
        off += (unsigned)fpu_operand_size_table[1][format];
    } else if constexpr (is_memory_mode<MODE>) {
        const uint32_t a = fpu_operand_address<P, MODE>(reg, format, off);
        if (format == ff::BAD) return false;
        if (format == ff::B)
            w[0] = mem_read<P, sz::B>(a);
        else if (format == ff::W)
            w[0] = mem_read<P, sz::W>(a);
        else
            for (int i = 0; i < fpu_format_longs[format]; i++) w[i] = mem_read<P, sz::L>(a + 4 * (uint32_t)i);
    } else {
        return false;  // An
    }
    *value = fpu_value_of(format, w);
    return true;
}

// Writes a value in a format (FMOVE out); false when the mode or the format
// does not allow it. The instruction stream is never a destination: the
// immediate and PC-relative forms are refused.
template <class P, int MODE>
CPU_INLINE bool fpu_write_operand(unsigned reg, int format, double value, unsigned& off) {
    if (format == ff::BAD) return false;  // its step would be 0
    uint32_t w[3];
    if constexpr (MODE == am::Dreg) {
        if (format != ff::L && format != ff::S && format != ff::W && format != ff::B) return false;
        fpu_encode(format, value, w);
        if (format == ff::W)
            set_dreg<sz::W>(reg, w[0]);
        else if (format == ff::B)
            set_dreg<sz::B>(reg, w[0]);
        else
            cpu_state.data_reg[reg] = w[0];
    } else if constexpr (is_memory_mode<MODE> && MODE != am::PC16 && MODE != am::PC8r) {
        const uint32_t a = fpu_operand_address<P, MODE>(reg, format, off);
        fpu_encode(format, value, w);
        if (format == ff::B)
            mem_write<P, sz::B>(a, w[0]);
        else if (format == ff::W)
            mem_write<P, sz::W>(a, w[0]);
        else
            for (int i = 0; i < fpu_format_longs[format]; i++) mem_write<P, sz::L>(a + 4 * (uint32_t)i, w[i]);
    } else {
        (void)reg, (void)value, (void)off;
        return false;  // An, immediate, PC-relative
    }
    return true;
}

// FMOVE and FMOVEM of FPCR, FPSR and FPIAR (command bits 12, 11, 10, always
// moved in that order); bit 13 set moves the registers out.
template <class P, int MODE>
CPU_INLINE bool fpu_move_control(uint32_t command, unsigned reg, unsigned& off) {
    uint32_t* const control[3] = {&cpu_state.fpcr, &cpu_state.fpsr, &cpu_state.fpiar};
    const bool to_ea = command & 0x2000;
    const unsigned select = (command >> 10) & 7;  // bit 2 FPCR, bit 1 FPSR, bit 0 FPIAR
    if constexpr (MODE == am::Dreg || MODE == am::Areg) {
        // Into Dn or An each selected register in turn: the last one stays.
        uint32_t& r = cpu_state.regs[(MODE == am::Areg ? 8 : 0) + reg];
        for (int i = 0; i < 3; i++)
            if (select & (4u >> i)) {
                if (to_ea)
                    r = *control[i];
                else
                    *control[i] = r;
            }
        return true;
    } else if constexpr (MODE == am::Immd) {
        if (to_ea) return false;
        for (int i = 0; i < 3; i++)
            if (select & (4u >> i)) {
                *control[i] = ext_long<P>(off);
                off += 4;
            }
        return true;
    } else {
        if constexpr (MODE == am::PC16 || MODE == am::PC8r)
            if (to_ea) return false;
        const uint32_t n = (uint32_t)((select >> 2) + ((select >> 1) & 1) + (select & 1));
        uint32_t a = fpu_effective_address<P, MODE>(reg, off);
        if constexpr (MODE == am::Apdi) a -= 4 * n;
        const uint32_t start = a;
        for (int i = 0; i < 3; i++)
            if (select & (4u >> i)) {
                if (to_ea)
                    mem_write<P, sz::L>(a, *control[i]);
                else
                    *control[i] = mem_read<P, sz::L>(a);
                a += 4;
            }
        if constexpr (MODE == am::Aipi) cpu_state.addr_reg[reg] = start + 4 * n;
        if constexpr (MODE == am::Apdi) cpu_state.addr_reg[reg] = start;
        return true;
    }
}

// FMOVEM of FP0-FP7 in extended format. Command bits 12-11: bit 12 set is
// the postincrement/control layout (list bit 7 is FP0, stepping up), clear
// the predecrement layout (list bit 7 is FP7, stepping down); bit 11 takes
// the list from the low byte of the data register in bits 6-4 instead of
// bits 7-0. The lowest register always lies at the lowest address.
template <class P, int MODE>
CPU_INLINE bool fpu_move_multiple(uint32_t command, unsigned reg, unsigned& off) {
    if constexpr (!is_memory_mode<MODE>) {
        (void)command, (void)reg, (void)off;
        return false;
    } else {
        const bool to_memory = command & 0x2000;
        if constexpr (MODE == am::PC16 || MODE == am::PC8r)
            if (to_memory) return false;
        unsigned list = (command & 0x0800) ? cpu_state.data_reg[(command >> 4) & 7] & 0xFF : command & 0xFF;
        uint32_t a = fpu_effective_address<P, MODE>(reg, off);
        uint32_t w[3];
        if (command & 0x1000) {
            while (list) {
                double& fp = cpu_state.fp_reg[7 - mask_highest_bit[list]];
                if (to_memory) {
                    fpu_to_extended(fp, w);
                    for (int i = 0; i < 3; i++) mem_write<P, sz::L>(a + 4 * (uint32_t)i, w[i]);
                } else {
                    for (int i = 0; i < 3; i++) w[i] = mem_read<P, sz::L>(a + 4 * (uint32_t)i);
                    fp = fpu_from_extended(w[0], w[1], w[2]);
                }
                a += 12;
                list = (unsigned)mask_without_highest[list];
            }
        } else {
            while (list) {
                double& fp = cpu_state.fp_reg[mask_highest_bit[list]];
                // Third long first, at the address - 4.
                if (to_memory) {
                    fpu_to_extended(fp, w);
                    for (int i = 2; i >= 0; i--) mem_write<P, sz::L>(a - 12 + 4 * (uint32_t)i, w[i]);
                } else {
                    for (int i = 2; i >= 0; i--) w[i] = mem_read<P, sz::L>(a - 12 + 4 * (uint32_t)i);
                    fp = fpu_from_extended(w[0], w[1], w[2]);
                }
                a -= 12;
                list = (unsigned)mask_without_highest[list];
            }
        }
        if constexpr (MODE == am::Aipi || MODE == am::Apdi) cpu_state.addr_reg[reg] = a;
        return true;
    }
}

// The general instruction with an effective address (every opclass but 0):
// the operand's extension words follow the command word.
template <class P, int MODE, int POS>
__attribute__((noinline)) void fpu_exec_general_ea(uint32_t opcode, uint32_t command) {
    const unsigned reg = field3<POS>(opcode);
    unsigned off = 4;
    bool done;
    switch (command >> 13) {
        case 2:
            if ((command & 0xFC00) == 0x5C00) {
                // FMOVECR sets the condition codes as every move into a register does.
                double& fp = cpu_state.fp_reg[(command >> 7) & 7];
                done = fpu_constant(command & 0x7F, &fp);
                if (done) fpu_set_condition(fp);
            } else {
                double source;
                done = fpu_read_operand<P, MODE>(reg, (int)(command >> 10) & 7, off, &source) &&
                       fpu_operate(command, source);
            }
            break;
        case 3:
            done = fpu_write_operand<P, MODE>(reg, (int)(command >> 10) & 7,
                                              cpu_state.fp_reg[(command >> 7) & 7], off);
            break;
        case 4:
        case 5:
            done = fpu_move_control<P, MODE>(command, reg, off);
            break;
        case 6:
        case 7:
            done = fpu_move_multiple<P, MODE>(command, reg, off);
            break;
        default:
            done = false;  // opclass 1
            break;
    }
    if (done)
        finish<P>(off);
    else
        fpu_illegal(opcode);
}

// The general instruction: the command word follows the opcode. Opclass 0,
// register to register, is the hot path and reads no operand.
template <class P, int MODE, int POS>
CPU_INLINE void fpu_exec_general(uint32_t opcode) {
    const uint32_t command = ext_word<P>(2);
    if (command >> 13) {
        fpu_exec_general_ea<P, MODE, POS>(opcode, command);
    } else if (fpu_operate(command, cpu_state.fp_reg[(command >> 10) & 7])) {
        finish<P>(4);
    } else {
        fpu_illegal(opcode);
    }
}

// FScc: the byte 0xFF when the predicate (command bits 5-0) holds, else 0.
template <class P, int MODE, int POS>
CPU_INLINE void fpu_exec_scc(uint32_t opcode) {
    const int holds = fpu_condition(ext_word<P>(2) & 0x3F);
    if (holds < 0) {
        fpu_illegal(opcode);
        return;
    }
    unsigned off = 4;
    operand<P, MODE, sz::B> dst;
    dst.decode(field3<POS>(opcode), off);
    dst.write(holds ? 0xFF : 0x00);
    finish<P>(off);
}

// FDBcc Dn,disp16: unless the predicate holds, count the low word down and
// branch (from the displacement word) while it has not gone past 0.
template <class P, int POS>
CPU_INLINE void fpu_exec_dbcc(uint32_t opcode) {
    const uint32_t insn_pc = instruction_address();
    const int holds = fpu_condition(ext_word<P>(2) & 0x3F);
    if (holds < 0) {
        fpu_illegal(opcode);
        return;
    }
    if (holds) {
        finish<P>(6);
        return;
    }
    uint32_t& r = cpu_state.data_reg[field3<POS>(opcode)];
    const uint32_t count = (r - 1) & 0xFFFF;
    r = (r & 0xFFFF0000u) | count;
    if (count != 0xFFFF)
        load_new_pc(insn_pc + 4 + ext_word_sx<P>(4));
    else
        finish<P>(6);
}

// FTRAPcc.W, .L and without operand (LENGTH 6, 8, 4): the operand is passed
// over unread; a true predicate takes vector 7 with the next instruction
// stacked and the instruction's own address as fault address.
template <class P, unsigned LENGTH>
CPU_INLINE void fpu_exec_trapcc(uint32_t opcode) {
    const uint32_t insn_pc = instruction_address();
    const int holds = fpu_condition(ext_word<P>(2) & 0x3F);
    if (holds < 0) {
        fpu_illegal(opcode);
        return;
    }
    finish<P>(LENGTH);
    if (holds) raise_exception(7, insn_pc);
}

// FBcc.W and FBcc.L: the predicate is opcode bits 5-0; the branch base is
// the address of the first displacement word.
template <class P, bool LONG>
CPU_INLINE void fpu_exec_bcc(uint32_t opcode) {
    const uint32_t insn_pc = instruction_address();
    const int holds = fpu_condition(opcode & 0x3F);
    if (holds < 0) {
        fpu_illegal(opcode);
        return;
    }
    if (holds)
        load_new_pc(insn_pc + 2 + (LONG ? ext_long<P>(2) : ext_word_sx<P>(2)));
    else
        finish<P>(LONG ? 6 : 4);
}

// FSAVE: the idle frame; -(An) writes it from the top down.
template <class P, int MODE, int POS>
CPU_INLINE void fpu_exec_save(uint32_t opcode) {
    const unsigned reg = field3<POS>(opcode);
    unsigned off = 2;
    uint32_t a = fpu_effective_address<P, MODE>(reg, off);
    if constexpr (MODE == am::Apdi) {
        for (int i = 6; i >= 0; i--) {
            a -= 4;
            mem_write<P, sz::L>(a, fpu_idle_frame[i]);
        }
        cpu_state.addr_reg[reg] = a;
    } else {
        for (int i = 0; i < 7; i++) mem_write<P, sz::L>(a + 4 * (uint32_t)i, fpu_idle_frame[i]);
    }
    finish<P>(off);
}

// FRESTORE: reads the frame's first long and passes over the frame; no FPU
// register changes (a null frame does not reset the FPU either).
template <class P, int MODE, int POS>
CPU_INLINE void fpu_exec_restore(uint32_t opcode) {
    const unsigned reg = field3<POS>(opcode);
    unsigned off = 2;
    const uint32_t a = fpu_effective_address<P, MODE>(reg, off);
    const uint32_t head = mem_read<P, sz::L>(a);
    if constexpr (MODE == am::Aipi) {
        uint32_t size = 4;
        if (head >> 24) {
            switch ((head >> 16) & 0xFF) {
                case 0x18:
                    size = 28;
                    break;
                case 0x38:
                    size = 60;
                    break;
                case 0xB4:
                    size = 184;
                    break;
                default:
                    break;
            }
        }
        cpu_state.addr_reg[reg] = a + size;
    }
    finish<P>(off);
}

// The forty entry handlers: the general instruction, FScc and FDBcc have
// their operand in the destination slot of the decoded record (the command
// word is the source), FTRAPcc its operand length in the source slot, FBcc
// its displacement size in the destination slot.
INSN_FAMILY(MN_FPP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { fpu_exec_general<P, DMODE, DPOS>(opcode); }
};

INSN_FAMILY(MN_FScc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { fpu_exec_scc<P, DMODE, DPOS>(opcode); }
};

INSN_FAMILY(MN_FDBcc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { fpu_exec_dbcc<P, DPOS>(opcode); }
};

INSN_FAMILY(MN_FTRAPcc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        fpu_exec_trapcc<P, SMODE == am::imm1 ? 6 : SMODE == am::imm2 ? 8 : 4>(opcode);
    }
};

INSN_FAMILY(MN_FBcc) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { fpu_exec_bcc<P, DMODE == am::imm2>(opcode); }
};

// FSAVE and FRESTORE are privileged: in user state vector 8 with the PC at
// the instruction, and nothing else.
INSN_FAMILY(MN_FSAVE) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (supervisor_or_trap()) fpu_exec_save<P, SMODE, SPOS>(opcode);
    }
};

INSN_FAMILY(MN_FRESTORE) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (supervisor_or_trap()) fpu_exec_restore<P, SMODE, SPOS>(opcode);
    }
};
