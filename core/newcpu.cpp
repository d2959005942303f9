#include "core/newcpu.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chipset/custom.h"
#include "chipset/disk.h"
#include "chipset/events.h"
#include "core/dispatch.h"
#include "core/host_stubs.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/vectors.h"
#include "cpu/conditions.h"
#include "debugger/debug.h"
#include "expansion/kickstart.h"
#include "expansion/traps.h"
#include "host/log.h"

cpu_state_record cpu_state;
cpu_flag_record cpu_flags;

uint32_t address_error_address;
uint16_t address_error_opcode;
uint32_t address_error_pc;
uint32_t cacr, caar;

uint32_t trace_pc;
int m68k_go_depth;
int kickstart_gave_up;

uint8_t* pc_block_lo;
uint8_t* pc_block_hi;

// Address areas told apart by bits 23-19 of an instruction's address.
constexpr uint32_t AREA_MASK = 0xF80000;
constexpr uint32_t KICKSTART_AREA = 0xF80000;
constexpr uint32_t EMULATOR_ROM_AREA = 0xF00000;

constexpr uint16_t OPCODE_MOVEC_TO_CONTROL = 0x4E7B;
constexpr uint16_t OPCODE_REPLACEMENT_CALL = 0xFF0D;

static bool is_68020_model() { return current_options.cpu_model >= 2; }

// ---------------------------------------------------------------------------
// Program counter and status register

void load_new_pc(uint32_t address) {
    uint8_t* p = memory_bank_table[address >> 16]->host_pointer(address);
    cpu_state.pc_host = cpu_state.pc_host_base = cpu_state.insn_host = p;
    cpu_state.pc = address;
    // Most jumps stay in the block they come from. free_host_block empties
    // the range, so a block that is gone is never taken for this one.
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at >= reinterpret_cast<uintptr_t>(pc_block_lo) && at < reinterpret_cast<uintptr_t>(pc_block_hi))
        return;
    if (!find_host_block(p, &pc_block_lo, &pc_block_hi)) pc_block_lo = pc_block_hi = p;
}

void compose_sr() {
    cpu_state.sr = (uint16_t)(cpu_state.t1 << 15 | cpu_state.t0 << 14 | cpu_state.s << 13 |
                              cpu_state.m << 12 | (cpu_state.imask & 7) << 8 | cpu_flags.x << 4 |
                              cpu_flags.n << 3 | cpu_flags.z << 2 | cpu_flags.v << 1 | cpu_flags.c);
}

void decompose_sr() {
    const int old_s = cpu_state.s, old_m = cpu_state.m;
    const uint16_t sr = cpu_state.sr;
    cpu_state.t1 = (sr >> 15) & 1;
    cpu_state.t0 = (sr >> 14) & 1;
    cpu_state.s = (sr >> 13) & 1;
    cpu_state.m = (sr >> 12) & 1;
    cpu_state.imask = (sr >> 8) & 7;
    cpu_flags.x = (sr >> 4) & 1;
    cpu_flags.n = (sr >> 3) & 1;
    cpu_flags.z = (sr >> 2) & 1;
    cpu_flags.v = (sr >> 1) & 1;
    cpu_flags.c = sr & 1;

    uint32_t& a7 = cpu_state.addr_reg[7];
    if (is_68020_model()) {
        if (old_s && !cpu_state.s) {
            (old_m ? cpu_state.msp : cpu_state.isp) = a7;
            a7 = cpu_state.usp;
        } else if (!old_s && cpu_state.s) {
            cpu_state.usp = a7;
            a7 = cpu_state.m ? cpu_state.msp : cpu_state.isp;
        } else if (cpu_state.s && !old_m && cpu_state.m) {
            cpu_state.isp = a7;
            a7 = cpu_state.msp;
        } else if (cpu_state.s && old_m && !cpu_state.m) {
            cpu_state.msp = a7;
            a7 = cpu_state.isp;
        }
    } else {
        if (old_s && !cpu_state.s) {
            cpu_state.isp = a7;
            a7 = cpu_state.usp;
        } else if (!old_s && cpu_state.s) {
            cpu_state.usp = a7;
            a7 = cpu_state.isp;
        }
    }

    set_pending(PENDING_CHECK_INTERRUPT);
    if (cpu_state.t1 || cpu_state.t0)
        set_pending(PENDING_TRACE);
    else
        clear_pending(PENDING_TRACE | PENDING_TRACE_NOW);
}

template <int CC>
static int condition_test() {
    return condition_of<CC>(cpu_flags);
}
template <int... CC>
constexpr std::array<int (*)(), 16> condition_table(std::integer_sequence<int, CC...>) {
    return {condition_test<CC>...};
}
static constexpr auto condition_tests = condition_table(std::make_integer_sequence<int, 16>());

int cpu_condition(int cc) { return condition_tests[cc & 15](); }

// ---------------------------------------------------------------------------
// Exceptions, interrupts and reset

static void push_word(uint32_t value) {
    cpu_state.addr_reg[7] -= 2;
    put_word(cpu_state.addr_reg[7], value);
}

static void push_long(uint32_t value) {
    cpu_state.addr_reg[7] -= 4;
    put_long(cpu_state.addr_reg[7], value);
}

// Frame of the 68010 and 68020 models: SR, PC and the format/vector word.
static void push_short_frame(uint16_t format_word, uint32_t pc, uint16_t sr) {
    push_word(format_word);
    push_long(pc);
    push_word(sr);
}

// The faults name the instruction that raised them; the traps, interrupts
// and the trace stack the program counter of the moment (the next
// instruction once the handler has passed the whole instruction; on the
// 68010 the address error stacks it too).
static bool stacks_instruction_address(uint32_t vector) {
    return vector == VECTOR_ILLEGAL || vector == VECTOR_PRIVILEGE || vector == VECTOR_LINE_A ||
           vector == VECTOR_LINE_F || vector == VECTOR_FORMAT_ERROR;
}

void raise_exception(uint32_t vector, uint32_t fault_pc) {
    const uint32_t pc = stacks_instruction_address(vector) ? instruction_address() : current_pc();
    compose_sr();
    uint32_t& a7 = cpu_state.addr_reg[7];
    if (!cpu_state.s) {
        cpu_state.usp = a7;
        a7 = (is_68020_model() && cpu_state.m) ? cpu_state.msp : cpu_state.isp;
        cpu_state.s = 1;
    }

    const uint16_t vector_offset = (uint16_t)(4 * vector);
    if (current_options.cpu_model == 0) {
        if (vector == VECTOR_ADDRESS_ERROR) {
            a7 -= 12;
            put_long(a7, address_error_address);
            put_word(a7 + 4, address_error_opcode);
            put_word(a7 + 6, cpu_state.sr);
            put_long(a7 + 8, address_error_pc);
            push_word(cpu_state.sr);
            log_message("Exception!\n");
        } else {
            push_long(pc);
            push_word(cpu_state.sr);
        }
    } else if (vector == 2 || vector == VECTOR_ADDRESS_ERROR) {
        for (int i = 0; i < 12; i++) push_word(0);
        push_short_frame(0xA000 | vector_offset, pc, cpu_state.sr);
    } else if (vector == 5 || vector == 6 || vector == 7 || vector == VECTOR_TRACE) {
        push_long(fault_pc);
        push_short_frame(0x2000 | vector_offset, pc, cpu_state.sr);
    } else if (vector >= 24 && vector <= 31 && cpu_state.m) {
        push_short_frame(vector_offset, pc, cpu_state.sr);
        cpu_state.sr |= 0x2000;
        cpu_state.msp = a7;
        a7 = cpu_state.isp;
        push_short_frame(0x1000 | vector_offset, pc, cpu_state.sr);
    } else {
        push_short_frame(vector_offset, pc, cpu_state.sr);
    }

    load_new_pc(get_long(cpu_state.vbr + 4 * vector));
    reload_prefetch();
    cpu_state.m = 0;
    cpu_state.t0 = 0;
    cpu_state.t1 = 0;
    clear_pending(PENDING_TRACE | PENDING_TRACE_NOW);
}

void take_interrupt(int level) {
    if (!(level < 8 && level >= 0)) failed_assertion(__FILE__, __LINE__, "nr < 8 && nr >= 0");
    raise_exception(VECTOR_AUTOVECTOR_BASE + (uint32_t)level, 0);
    cpu_state.imask = level;
    set_pending(PENDING_CHECK_INTERRUPT);
}

void reset_processor() {
    memory_bank* rom = memory_bank_table[0xF8];
    cpu_state.addr_reg[7] = rom->lget(0xF80000);
    load_new_pc(rom->lget(0xF80004));
    reload_prefetch();
    cpu_state.s = 1;
    cpu_state.m = cpu_state.stopped = cpu_state.t1 = cpu_state.t0 = 0;
    cpu_flags.c = cpu_flags.z = cpu_flags.n = cpu_flags.v = 0;
    clear_pending(0xFFFFFFFF);
    cpu_state.imask = 7;
    cpu_state.sfc = cpu_state.dfc = cpu_state.vbr = 0;
    cpu_state.fpcr = cpu_state.fpsr = cpu_state.fpiar = 0;
    custom_chips_reset();
}

// Power-on: every register and flag 0, nothing pending.
void cpu_power_on() {
    std::memset(cpu_state.regs, 0, sizeof cpu_state.regs);
    cpu_state.usp = cpu_state.isp = cpu_state.msp = 0;
    cpu_state.sr = 0;
    cpu_state.t1 = cpu_state.t0 = cpu_state.s = cpu_state.m = cpu_state.stopped = 0;
    cpu_state.imask = 0;
    cpu_state.vbr = cpu_state.sfc = cpu_state.dfc = 0;
    for (double& f : cpu_state.fp_reg) f = 0;
    cpu_state.fpcr = cpu_state.fpsr = cpu_state.fpiar = 0;
    cpu_state.pending_flags.store(0);
    std::memset(cpu_state.prefetch, 0, sizeof cpu_state.prefetch);
    cpu_flags = {0, 0, 0, 0, 0};
    address_error_address = address_error_pc = 0;
    address_error_opcode = 0;
    cacr = caar = 0;
    trace_pc = 0;
    kickstart_gave_up = 0;
}

// ---------------------------------------------------------------------------
// Illegal instructions and the emulator-call gate

// Without 24-bit addressing the gate looks at all 32 bits, so board memory
// at 0x10000000 and above never turns into emulator calls.
static uint32_t gate_area(uint32_t address) {
    return address & (current_options.use_24bit_addressing ? AREA_MASK : (AREA_MASK | 0xFF000000));
}

constexpr uint32_t REPLACEMENT_CALL_BYTES = 4;

uint32_t replacement_call_length(uint32_t address, uint32_t opcode) {
    return opcode == OPCODE_REPLACEMENT_CALL && gate_area(address) == KICKSTART_AREA ? REPLACEMENT_CALL_BYTES
                                                                                     : 0;
}

void illegal_opcode(uint32_t opcode) {
    // Sequential execution ran off the end of a host block into its guard:
    // translate the address afresh and go on through the bank mapped there.
    if (in_host_block_guard(cpu_state.insn_host)) {
        load_new_pc(instruction_address());
        reload_prefetch();
        return;
    }

    const uint32_t cp = instruction_address();
    const uint32_t area = gate_area(cp);

    // A Kickstart for the 68020 runs MOVEC before it has set its vectors.
    if (opcode == OPCODE_MOVEC_TO_CONTROL && area == KICKSTART_AREA &&
        memory_bank_table[0]->lget(0x10) == 0) {
        log_message("Your Kickstart requires a 68020 CPU. Giving up.\n");
        quit_state = 1;
        kickstart_gave_up = 1;
        set_pending(PENDING_BREAK);
    }

    if (const uint32_t length = replacement_call_length(cp, opcode)) {
        const uint32_t function_number = read_be16(cpu_state.pc_host + 2);
        cpu_state.pc_host += length;
        replacement_rom_call(function_number);
        reload_prefetch();
        return;
    }
    if (opcode == OPCODE_REPLACEMENT_CALL && area == EMULATOR_ROM_AREA) {
        cpu_state.stopped = 1;
        set_pending(PENDING_STOPPED);
        return;
    }

    if ((opcode & 0xF000) == 0xA000 && area == EMULATOR_ROM_AREA) {
        cpu_state.pc_host += 2;
        run_emulator_trap(opcode & 0xFFF);
        reload_prefetch();
        return;
    }

    uint32_t vector;
    if ((opcode & 0xF000) == 0xF000) {
        vector = VECTOR_LINE_F;
    } else if ((opcode & 0xF000) == 0xA000) {
        vector = VECTOR_LINE_A;
    } else {
        log_format("Illegal instruction: %04x at %08lx\n", (unsigned)opcode, (unsigned long)cp);
        vector = VECTOR_ILLEGAL;
    }
    raise_exception(vector, 0);
}

// ---------------------------------------------------------------------------
// Event step, pending work and the run loop

// cpu_speed cycles at once unless the next event falls within them; then
// single cycles up to and through it (out of line, in events.cpp).
// cpu_speed is read afresh every time: besides the frame start, the RESET
// instruction (through custom_chips_reset) may change it from a handler.
static inline void step_time() {
    const uint32_t speed = (uint32_t)current_options.cpu_speed;
    if (next_event_cycle - cycle_counter > speed) [[likely]]
        cycle_counter += speed;
    else
        event_step_slow(speed);
}

// Time moved outside the run loop's countdown: the loop looks afresh.
void event_step() {
    step_time();
    event_countdown = 0;
}

static void disk_dma_if_pending() {
    if (get_pending() & PENDING_DISK_DMA) disk_dma_transfer();
}

// Whether the change-of-flow trace is due for the instruction at current_pc.
static bool flow_change_ahead(uint32_t opcode) {
    switch (opcode) {
        case 0x4E72:  // STOP
        case 0x4E74:  // RTD
        case 0x4E75:  // RTS
        case 0x4E76:  // TRAPV
        case 0x4E77:  // RTR
            return true;
        default:
            break;
    }
    if ((opcode & 0xFFC0) == 0x4E80 || (opcode & 0xFFC0) == 0x4EC0) return true;  // JSR, JMP
    if ((opcode & 0xFF00) == 0x6100) return true;                                 // BSR
    if ((opcode & 0xF000) == 0x6000) return cpu_condition((int)(opcode >> 8) & 15);
    if ((opcode & 0xF0F8) == 0x50C8)  // DBcc: taken unless the condition holds or the counter runs out
        return !cpu_condition((int)(opcode >> 8) & 15) && (cpu_state.data_reg[opcode & 7] & 0xFFFF) != 0;
    return false;
}

static void arm_trace() {
    trace_pc = current_pc();
    clear_pending(PENDING_TRACE);
    set_pending(PENDING_TRACE_NOW);
}

// The wait of a stopped processor: runs time until an interrupt above the
// mask is taken. Returns 1 when a break request came in meanwhile; the
// processor then stays stopped and run_loop resumes the wait on re-entry.
// With nothing for the wait to act on, the passes before the one that
// reaches the next event would only add cpu_speed each: they are taken at
// once, and the events come at the same cycles as stepping brings them.
constexpr uint32_t STOP_WAIT_WORK =
    PENDING_DISK_DMA | PENDING_CHECK_INTERRUPT | PENDING_INTERRUPT_NOW | PENDING_BREAK;

static int stop_wait() {
    while (get_pending() & PENDING_STOPPED) {
        if (stop_wait_jumps && !(get_pending() & STOP_WAIT_WORK))
            skip_idle_steps((uint32_t)current_options.cpu_speed);
        event_step();
        disk_dma_if_pending();
        if (get_pending() & (PENDING_CHECK_INTERRUPT | PENDING_INTERRUPT_NOW)) {
            const int level = pending_interrupt_level();
            clear_pending(PENDING_CHECK_INTERRUPT | PENDING_INTERRUPT_NOW);
            if (level != -1 && level > cpu_state.imask) {
                take_interrupt(level);
                cpu_state.stopped = 0;
                clear_pending(PENDING_STOPPED);
                break;
            }
        }
        if (get_pending() & PENDING_BREAK) {
            clear_pending(PENDING_BREAK);
            return 1;
        }
    }
    return 0;
}

int handle_pending_flags() {
    while (get_pending() & PENDING_BLITTER_HOLD) {
        // A quit, a reset or the interrupt key ends the hold even when the
        // blit cannot end (blitter DMA off), so the machine can be stopped.
        if (get_pending() & PENDING_BREAK) break;
        event_step();
        disk_dma_if_pending();
    }

    if (get_pending() & PENDING_TRACE_NOW) raise_exception(VECTOR_TRACE, trace_pc);

    if ((get_pending() & PENDING_STOPPED) && stop_wait()) return 1;

    if (get_pending() & PENDING_TRACE) {
        if (cpu_state.t0) {
            load_new_pc(current_pc());
            reload_prefetch();
            if (flow_change_ahead(get_word(current_pc()))) arm_trace();
        } else if (cpu_state.t1) {
            arm_trace();
        }
    }

    disk_dma_if_pending();

    if (get_pending() & PENDING_INTERRUPT_NOW) {
        const int level = pending_interrupt_level();
        clear_pending(PENDING_INTERRUPT_NOW);
        if (level != -1 && level > cpu_state.imask) {
            take_interrupt(level);
            cpu_state.stopped = 0;
        }
    }

    if (get_pending() & PENDING_CHECK_INTERRUPT) {
        clear_pending(PENDING_CHECK_INTERRUPT);
        set_pending(PENDING_INTERRUPT_NOW);
    }

    if (get_pending() & PENDING_BREAK) {
        clear_pending(PENDING_BREAK);
        return 1;
    }
    return 0;
}

// The run loop's look between two instructions, once its countdown has run
// out: the step of `added` cycles the loop has already made is taken back
// and made afresh in the form that runs the events due within it (with
// cpu_speed as it is now), then the pending work is done and the countdown
// starts afresh. Returns 1 to leave the loop.
[[gnu::noinline]] static int instruction_boundary(uint32_t added) {
    cycle_counter -= added;
    event_countdown = 0;
    step_time();
    if (get_pending() && handle_pending_flags()) return 1;
    reload_event_countdown(get_pending());
    return 0;
}

// Between two instructions the loop adds cpu_speed to cycle_counter and
// takes it off event_countdown; only when the countdown runs out (the next
// event lies within the step, or a flag was raised, which zeroes it) does it
// look at the event table and pending_flags. cpu_speed is held from one look
// to the next: whatever changes it zeroes the countdown.
void run_loop() {
    // Left from a stopped or held processor by a break: go back into the
    // wait first.
    if ((get_pending() & (PENDING_STOPPED | PENDING_BLITTER_HOLD)) && handle_pending_flags()) return;
    reload_event_countdown(get_pending());
    uint32_t speed = (uint32_t)current_options.cpu_speed;
    for (;;) {
        // The opcode is the first two of four bytes assembled big-endian
        // (the block guard makes the other two readable). On x86-64 the
        // load, byte swap and shift are written out so that the opcode is
        // made in the argument register and indexes the table from there
        // (the compiler otherwise copies it into a second register).
#if defined(__x86_64__)
        uint64_t opcode;
        asm("movl (%1), %k0\n\tbswap %k0\n\tshrl $16, %k0"
            : "=D"(opcode)
            : "r"(cpu_state.pc_host), "m"(*(const uint8_t(*)[4])cpu_state.pc_host));
#else
        const uint32_t opcode = read_be32(cpu_state.pc_host) >> 16;
#endif
        cpu_state.insn_host = cpu_state.pc_host;
        opcode_handler_table[opcode]((uint32_t)opcode);
        cycle_counter += speed;
        event_countdown -= (int32_t)speed;
        if (event_countdown < 0) [[unlikely]] {
            if (instruction_boundary(speed)) return;
            speed = (uint32_t)current_options.cpu_speed;
        }
    }
}

void m68k_go(int may_quit) {
    if (m68k_go_depth != 0 || !may_quit) {
        log_message("Bug! m68k_go is not reentrant.\n");
        std::abort();
    }
    m68k_go_depth = 1;
    if (quit_state == 1) {
        m68k_go_depth = 0;
        return;
    }
    if (quit_state > 0) {
        quit_state = 0;
        reset_processor();
    }
    for (;;) {
        if (debugger_active) debugger_command_loop();
        run_loop();
        if (quit_state <= 0) continue;
        if (quit_state == 1) break;
        quit_state = 0;
        reset_processor();
    }
    m68k_go_depth = 0;
}
