// The single-class control instructions whose work is not a template: RESET
// and the two kinds of RTE.
#include "chipset/custom.h"
#include "cpu/control.h"

void reset_instruction() {
    // The chip reset clears pending_flags but for PENDING_BREAK. The trace
    // request belongs to the processor, whose SR the instruction keeps:
    // re-arm it, or tracing would stop without T1/T0 having been cleared.
    const uint32_t trace_bits = get_pending() & (PENDING_TRACE | PENDING_TRACE_NOW);
    custom_chips_reset();
    if (cpu_state.t1 || cpu_state.t0) set_pending(PENDING_TRACE | trace_bits);
}

// Bytes that follow the 8 bytes of SR, PC and format word, by frame format;
// -1 for the formats no model builds or accepts.
static const int frame_extra_bytes[16] = {
    0,  // 0: four-word frame
    0,  // 1: throwaway frame (handled apart)
    4,  // 2: six-word frame, fault address
    -1, -1, -1, -1, -1,
    50,  // 8: 68010 bus fault
    12,  // 9: coprocessor mid-instruction
    24,  // 0xA: short bus cycle fault
    84,  // 0xB: long bus cycle fault
    -1, -1, -1, -1,
};

void return_from_exception() {
    for (;;) {
        uint32_t sp = cpu_state.addr_reg[7];
        const uint16_t new_sr = (uint16_t)get_word(sp);
        sp += 2;
        const uint32_t new_pc = get_long(sp);
        sp += 4;
        const unsigned format = get_word(sp) >> 12;
        sp += 2;
        cpu_state.addr_reg[7] = sp;
        if (format == 1) {
            // Throwaway frame: take its SR (which may select another stack)
            // and return through the frame found there.
            cpu_state.sr = new_sr;
            decompose_sr();
            continue;
        }
        const int extra = frame_extra_bytes[format];
        if (extra < 0) {
            raise_exception(VECTOR_FORMAT_ERROR, 0);
            return;
        }
        cpu_state.addr_reg[7] += (uint32_t)extra;
        cpu_state.sr = new_sr;
        decompose_sr();
        load_new_pc(new_pc);
        return;
    }
}

void return_from_exception_68000() {
    const uint16_t new_sr = (uint16_t)get_word(cpu_state.addr_reg[7]);
    cpu_state.addr_reg[7] += 2;
    const uint32_t new_pc = get_long(cpu_state.addr_reg[7]);
    cpu_state.addr_reg[7] += 4;
    cpu_state.sr = new_sr;
    load_new_pc(new_pc);
    decompose_sr();
}
