// Control instructions of opcode line 4 (TRAP, TRAPV, RESET, NOP, STOP, RTE,
// RTD, RTS, RTR, JSR, JMP, MOVE USP, MOVEC, BKPT), the 68000's RTE, and the
// bounds and address instructions CHK, LEA, PEA, LINK and UNLK.
//
// Each handler leaves the program counter in one of three ways: it advances
// pc_host, loads a new PC with load_new_pc, or enters an exception through
// raise_exception, which stacks current_pc of the moment of the call (the
// faults: the instruction's own address, instruction_address).
// Privileged handlers test S first, with pc_host still at the opcode.
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"

// control_support.cpp
// RESET: resets everything outside the processor and keeps tracing alive.
void reset_instruction();
// RTE of the 68010 and 68020 models: pops the frame by its format word.
void return_from_exception();
// RTE of the 68000 model: pops SR and PC, no format word.
void return_from_exception_68000();

// Pushes a long on the active stack.
template <class P>
CPU_INLINE void push_on_stack(uint32_t value) {
    cpu_state.addr_reg[7] -= 4;
    mem_write<P, sz::L>(cpu_state.addr_reg[7], value);
}

// CHK.W and CHK.L: traps (vector 6, after the whole instruction, with its
// own address as fault address) when Dn < 0 (N = 1) or Dn > bound (N = 0),
// both signed at the operation size. Only N changes.
INSN_FAMILY(MN_CHK) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const uint32_t insn_pc = instruction_address();
        unsigned off = 2;
        operand<P, SMODE, SIZE> src;
        src.decode(field3<SPOS>(opcode), off);
        if (!src.check(opcode, off)) return;
        src.commit();
        const int32_t bound = (int32_t)sign_extend<SIZE>(src.read());
        const int32_t value = (int32_t)sign_extend<SIZE>(cpu_state.data_reg[field3<DPOS>(opcode)]);
        // The compatible core stacks the CHK's own address: pc_host stays
        // until the bound test has passed.
        if constexpr (!P::compatible) finish<P>(off);
        if (value < 0) {
            cpu_flags.n = 1;
        } else if (value > bound) {
            cpu_flags.n = 0;
        } else {
            if constexpr (P::compatible) finish<P>(off);
            return;
        }
        raise_exception(VECTOR_CHK, insn_pc);
    }
};

// LEA: An = the effective address.
INSN_FAMILY(MN_LEA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        const uint32_t address = ea_address<P, SMODE, sz::L>(field3<SPOS>(opcode), off);
        cpu_state.addr_reg[field3<DPOS>(opcode)] = address;
        finish<P>(off);
    }
};

// PEA: pushes the effective address, formed before A7 moves.
INSN_FAMILY(MN_PEA) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        const uint32_t address = ea_address<P, SMODE, sz::L>(field3<SPOS>(opcode), off);
        if constexpr (P::compatible) {
            const uint32_t sp = cpu_state.addr_reg[7] - 4;
            if (!address_ok<P, sz::L>(sp, opcode, off)) return;
            cpu_state.addr_reg[7] = sp;
            finish<P>(off);
            mem_write<P, sz::L>(sp, address);
        } else {
            push_on_stack<P>(address);
            finish<P>(off);
        }
    }
};

// LINK.W An,#d16 and LINK.L An,#d32: push An (read after A7 has moved, so
// LINK A7 pushes the decremented A7), An = A7, A7 += displacement.
INSN_FAMILY(MN_LINK) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        static_assert(DMODE == am::imm1 || DMODE == am::imm2, "LINK: word or long displacement");
        const unsigned n = field3<SPOS>(opcode);
        const uint32_t displacement = DMODE == am::imm1 ? ext_word_sx<P>(2) : ext_long<P>(2);
        if constexpr (P::compatible) {
            // The window is reloaded before the push and again after it, so
            // a frame written over the next instruction is seen by it.
            const uint32_t sp = cpu_state.addr_reg[7] - 4;
            if (!address_ok<P, sz::L>(sp, opcode, 2)) return;
            cpu_state.addr_reg[7] = sp;
            const uint32_t value = cpu_state.addr_reg[n];
            finish<P>(2);
            mem_write<P, sz::L>(sp, value);
            cpu_state.addr_reg[n] = sp;
            cpu_state.addr_reg[7] = sp + displacement;
            finish<P>(DMODE == am::imm1 ? 2 : 4);
            return;
        }
        cpu_state.addr_reg[7] -= 4;
        mem_write<P, sz::L>(cpu_state.addr_reg[7], cpu_state.addr_reg[n]);
        cpu_state.addr_reg[n] = cpu_state.addr_reg[7];
        cpu_state.addr_reg[7] += displacement;
        finish<P>(DMODE == am::imm1 ? 4 : 6);
    }
};

// UNLK An: A7 = An, An = the long popped (for UNLK A7 that long is the final A7).
INSN_FAMILY(MN_UNLK) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        const unsigned n = field3<SPOS>(opcode);
        cpu_state.addr_reg[7] = cpu_state.addr_reg[n];
        if (!address_ok<P, sz::L>(cpu_state.addr_reg[7], opcode, 2)) return;
        const uint32_t value = mem_read<P, sz::L>(cpu_state.addr_reg[7]);
        cpu_state.addr_reg[7] += 4;
        cpu_state.addr_reg[n] = value;
        finish<P>(2);
    }
};

// TRAP #n: vector 32 + n (opcode bits 3-0), the next instruction stacked.
INSN_FAMILY(MN_TRAP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        finish<P>(2);
        raise_exception(VECTOR_TRAP_BASE + (opcode & 0xF), 0);
    }
};

// TRAPV: vector 7 when V is set; the next instruction stacked, the TRAPV's
// own address as fault address.
INSN_FAMILY(MN_TRAPV) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        const uint32_t insn_pc = instruction_address();
        finish<P>(2);
        if (cpu_flags.v) raise_exception(VECTOR_TRAPV, insn_pc);
    }
};

INSN_FAMILY(MN_RESET) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        if (!supervisor_or_trap()) return;
        reset_instruction();
        finish<P>(2);
    }
};

INSN_FAMILY(MN_NOP) {
    static constexpr bool built = true;
    static void run(uint32_t) { finish<P>(2); }
};

// STOP #imm: SR = the immediate (any value), then the processor waits for an
// interrupt; the PC past the STOP is what the interrupt stacks.
INSN_FAMILY(MN_STOP) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        if (!supervisor_or_trap()) return;
        cpu_state.sr = (uint16_t)ext_word<P>(2);
        decompose_sr();
        cpu_state.stopped = 1;
        set_pending(PENDING_STOPPED);
        finish<P>(4);
    }
};

// RTE of the 68010 and 68020 models (both models accept every format).
INSN_FAMILY(MN_RTE) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        if (!supervisor_or_trap()) return;
        return_from_exception();
    }
};

// RTE of the 68000 model.
INSN_FAMILY(FAM_RTE_68000) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (!supervisor_or_trap()) return;
        if (!address_ok<P, sz::W>(cpu_state.addr_reg[7], opcode, 2)) return;
        return_from_exception_68000();
        if constexpr (P::compatible) reload_prefetch();
    }
};

// RTD #d16: pops the PC, then A7 += d16.
INSN_FAMILY(MN_RTD) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (!address_ok<P, sz::L>(cpu_state.addr_reg[7], opcode, 2)) return;
        const uint32_t new_pc = mem_read<P, sz::L>(cpu_state.addr_reg[7]);
        cpu_state.addr_reg[7] += 4 + ext_word_sx<P>(2);
        load_new_pc(new_pc);
        if constexpr (P::compatible) reload_prefetch();
    }
};

INSN_FAMILY(MN_RTS) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        const uint32_t new_pc = mem_read<P, sz::L>(cpu_state.addr_reg[7]);
        load_new_pc(new_pc);
        cpu_state.addr_reg[7] += 4;
        if constexpr (P::compatible) reload_prefetch();
    }
};

// RTR: pops the CCR (the whole low byte of the word replaces the low byte of
// SR, the system byte stays) and the PC.
INSN_FAMILY(MN_RTR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        compose_sr();
        if (!address_ok<P, sz::W>(cpu_state.addr_reg[7], opcode, 2)) return;
        const uint32_t ccr = mem_read<P, sz::W>(cpu_state.addr_reg[7]);
        cpu_state.addr_reg[7] += 2;
        const uint32_t new_pc = mem_read<P, sz::L>(cpu_state.addr_reg[7]);
        cpu_state.addr_reg[7] += 4;
        cpu_state.sr = (uint16_t)((cpu_state.sr & 0xFF00u) | (ccr & 0xFFu));
        load_new_pc(new_pc);
        if constexpr (P::compatible) reload_prefetch();
        decompose_sr();
    }
};

// JSR: the target is formed before the push (JSR (A7) uses the old A7); the
// return address is the address after every extension word read.
INSN_FAMILY(MN_JSR) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        const uint32_t target = ea_address<P, SMODE, sz::L>(field3<SPOS>(opcode), off);
        push_on_stack<P>(current_pc() + off);
        load_new_pc(target);
        if constexpr (P::compatible) reload_prefetch();
    }
};

INSN_FAMILY(MN_JMP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        unsigned off = 2;
        load_new_pc(ea_address<P, SMODE, sz::L>(field3<SPOS>(opcode), off));
        if constexpr (P::compatible) reload_prefetch();
    }
};

// MOVE An,USP.
INSN_FAMILY(MN_MVR2USP) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (!supervisor_or_trap()) return;
        cpu_state.usp = cpu_state.addr_reg[field3<SPOS>(opcode)];
        finish<P>(2);
    }
};

// MOVE USP,An (MOVE USP,A7 replaces the active supervisor stack pointer).
INSN_FAMILY(MN_MVUSP2R) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) {
        if (!supervisor_or_trap()) return;
        cpu_state.addr_reg[field3<SPOS>(opcode)] = cpu_state.usp;
        finish<P>(2);
    }
};

// MOVEC: bits 15-12 of the extension word name the general register (the
// 16-entry register view), bits 11-0 the control register. A rejected code
// has already entered vector 4 with pc_host at the MOVEC.
INSN_FAMILY(MN_MOVEC2) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        if (!supervisor_or_trap()) return;
        const uint32_t ext = ext_word<P>(2);
        if (movec_read((int)(ext & 0xFFF), &cpu_state.regs[ext >> 12])) finish<P>(4);
    }
};

INSN_FAMILY(MN_MOVE2C) {
    static constexpr bool built = true;
    static void run(uint32_t) {
        if (!supervisor_or_trap()) return;
        const uint32_t ext = ext_word<P>(2);
        if (movec_write((int)(ext & 0xFFF), &cpu_state.regs[ext >> 12])) finish<P>(4);
    }
};

// BKPT #n: no breakpoint cycle; handled as an opcode without a handler.
INSN_FAMILY(MN_BKPT) {
    static constexpr bool built = true;
    static void run(uint32_t opcode) { illegal_opcode(opcode); }
};
