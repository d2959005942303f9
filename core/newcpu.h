// Processor state, status register, program counter, run loop, exceptions
// and the illegal-instruction gate of the emulated 680x0.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "chipset/events.h"
#include "core/memory.h"

// pending_flags bits: work the run loop does between two instructions.
constexpr uint32_t PENDING_STOPPED = 0x02;
constexpr uint32_t PENDING_DISK_DMA = 0x04;
constexpr uint32_t PENDING_CHECK_INTERRUPT = 0x08;
constexpr uint32_t PENDING_BREAK = 0x10;
constexpr uint32_t PENDING_TRACE = 0x40;
constexpr uint32_t PENDING_TRACE_NOW = 0x80;
constexpr uint32_t PENDING_INTERRUPT_NOW = 0x100;
constexpr uint32_t PENDING_BLITTER_HOLD = 0x200;

struct cpu_state_record {
    // data_reg and addr_reg form one 16-entry register array (regs): 0-7 are
    // D0-D7, 8-15 are A0-A7; A7 is always the active stack pointer.
    union {
        uint32_t regs[16];
        struct {
            uint32_t data_reg[8];
            uint32_t addr_reg[8];
        };
    };
    uint32_t usp, isp, msp;
    uint16_t sr;  // valid only right after compose_sr
    uint8_t t1, t0, s, m, stopped;
    int imask;
    uint32_t pc;            // emulated address of pc_host_base
    uint8_t* pc_host;       // bytes of the instruction being executed
    uint8_t* pc_host_base;  // pc_host when pc was last set
    uint8_t* insn_host;     // pc_host where the instruction being executed began
    uint32_t vbr, sfc, dfc;
    double fp_reg[8];
    uint32_t fpcr, fpsr, fpiar;
    // Changed by the SIGINT handler too: every read-modify-write is atomic.
    std::atomic<uint32_t> pending_flags;
    uint8_t prefetch[4];
};

struct cpu_flag_record {
    int c, z, n, v, x;
};

extern cpu_state_record cpu_state;
extern cpu_flag_record cpu_flags;

extern uint32_t address_error_address;
extern uint16_t address_error_opcode;
extern uint32_t address_error_pc;
extern uint32_t cacr, caar;

extern uint32_t trace_pc;
extern int m68k_go_depth;
// Set when the Kickstart gave up for want of a 68020 (the run then ends
// with exit status 1).
extern int kickstart_gave_up;

// Host block that pc_host currently points into (set by load_new_pc).
// Branches move pc_host only while the target stays inside it.
extern uint8_t* pc_block_lo;
extern uint8_t* pc_block_hi;

inline uint32_t current_pc() { return cpu_state.pc + (uint32_t)(cpu_state.pc_host - cpu_state.pc_host_base); }
// The address of the instruction being executed, taken when it began (by
// the run loop, or by the last load_new_pc): however far a handler has
// moved pc_host through its extension words, this is what an exception
// frame names as the faulting instruction.
inline uint32_t instruction_address() {
    return cpu_state.pc + (uint32_t)(cpu_state.insn_host - cpu_state.pc_host_base);
}

// Raising a flag also ends the run loop's countdown, so the loop acts on it
// right after the instruction that raised it.
inline void set_pending(uint32_t bits) {
    cpu_state.pending_flags.fetch_or(bits, std::memory_order_relaxed);
    event_countdown = 0;
}
inline void clear_pending(uint32_t bits) {
    cpu_state.pending_flags.fetch_and(~bits, std::memory_order_relaxed);
}
inline uint32_t get_pending() { return cpu_state.pending_flags.load(std::memory_order_relaxed); }

// Moves pc_host by a branch displacement when the target stays inside the
// current host block, otherwise translates the target afresh.
void load_new_pc(uint32_t address);
// The bounds are compared as integers: a pointer formed outside its block
// would be undefined.
inline void branch_pc_host(int32_t displacement_from_opcode) {
    const uintptr_t target =
        reinterpret_cast<uintptr_t>(cpu_state.pc_host) + (uintptr_t)(intptr_t)displacement_from_opcode;
    if (target >= reinterpret_cast<uintptr_t>(pc_block_lo) &&
        target < reinterpret_cast<uintptr_t>(pc_block_hi))
        cpu_state.pc_host += displacement_from_opcode;
    else
        load_new_pc(current_pc() + (uint32_t)displacement_from_opcode);
}

// The prefetch window: a copy of the four bytes at pc_host (program bytes
// never overlap the processor state, so the copy is one load and one store).
inline void reload_prefetch() {
    std::memcpy(cpu_state.prefetch, cpu_state.pc_host, sizeof cpu_state.prefetch);
}

// newcpu.cpp
void compose_sr();
void decompose_sr();
void raise_exception(uint32_t vector, uint32_t fault_pc);
void take_interrupt(int level);
void reset_processor();
void cpu_power_on();
void illegal_opcode(uint32_t opcode);
// Bytes the emulator-call gate 0xFF0D nnnn takes at address: 4 where it
// calls the Kickstart replacement (and the run loop steps over it), 0 where
// opcode is no such call.
uint32_t replacement_call_length(uint32_t address, uint32_t opcode);
void event_step();
int handle_pending_flags();
void run_loop();
void m68k_go(int may_quit);
int cpu_condition(int cc);  // the 16 integer conditions on cpu_flags

// cpu_support.cpp: MOVEC and the 68020 long multiply and divide
int movec_read(int code, uint32_t* reg);
int movec_write(int code, uint32_t* reg);
void multiply_long(uint32_t opcode, uint32_t source, uint16_t extension);
void divide_long(uint32_t opcode, uint32_t divisor, uint16_t extension, uint32_t fault_address);
