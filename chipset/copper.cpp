// The copper: two-word instructions read from chip RAM and run in step with
// the beam on event slot 1. Each firing does every step that takes no time
// (MOVEs, decodes, positions already passed) and then sleeps until the next
// step is due; waiting is always computed, never stepped colour clock by
// colour clock.
#include "chipset/copper.h"

#include "chipset/blitter.h"
#include "chipset/custom.h"
#include "chipset/display.h"
#include "core/memory.h"

uint32_t cop1lc_reg, cop2lc_reg;
int copcon_reg;
uint32_t copper_pc;
int copper_ir1, copper_ir2;
int copper_state;
int copper_running;
int copper_waits_for_blitter;

enum copper_step : int {
    COPPER_STOPPED = 0,
    COPPER_FETCH = 1,
    COPPER_DECODE = 2,
    COPPER_FETCH_SKIPPED = 3,
    COPPER_DISCARD = 4,
    COPPER_WAIT = 5,
    COPPER_WAITING = 6,
    COPPER_MOVE = 7,
    COPPER_SKIP = 8,
};

// By (IR1 & 1) | ((IR2 & 1) << 1): IR1 bit 0 clear is a MOVE, IR1 bit 0 set
// a WAIT, or a SKIP when IR2 bit 0 is set too.
static const int copper_next_state[4] = {COPPER_MOVE, COPPER_WAIT, COPPER_MOVE, COPPER_SKIP};

constexpr uint16_t COPEN = 0x0080;
constexpr int CDANG = 0x0002;                 // COPCON: MOVEs may reach the blitter registers
constexpr int BLITTER_FINISHED_OFF = 0x8000;  // IR2 of a WAIT: do not wait for the blitter
constexpr int JUMP_DELAY = 4;                 // a jump fetches its first instruction 4 cycles later
constexpr int LAST_WAIT_LINE = 313;           // no frame has a line beyond this
constexpr int NO_LIMIT = 0x7FFF;              // a scan answers once its count reaches this
constexpr int LAST_COPPER_SLOT = 223;         // no copper access in the cycles after this
constexpr int FIRST_STOLEN_SLOT = 19;         // bitplane fetch takes copper slots only after this
constexpr int LINE = (int)CYCLES_PER_LINE;

static bool copper_enabled() { return (dmacon_reg & (COPEN | DMAEN)) == (COPEN | DMAEN); }

static int hpos_now() { return (int)beam_hpos(); }

// The slot's last_time follows the copper's steps even where its time does
// not change (a decode, or going to sleep with the slot off). No arming
// helper sets last_time alone, so this is the one direct write of a slot
// field in the unit.
static void mark_copper_step() { event_table[EV_COPPER].last_time = cycle_counter; }

static void copper_stop() {
    copper_state = COPPER_STOPPED;
    copper_running = 0;
    disarm_event(EV_COPPER);
}

// Until the blitter finishes: copper_blitter_done wakes the copper.
static void copper_sleep_for_blitter() {
    copper_state = COPPER_WAITING;
    copper_waits_for_blitter = 1;
    disarm_event(EV_COPPER);
}

// ---------------------------------------------------------------------------
// Beam position compares for the WAIT or SKIP in copper_ir1 / copper_ir2.
// Vertical: IR2 bits 14-8 select the compared line bits, bit 7 is always
// compared. Horizontal: IR2 bits 7-1 select the compared bits of HPOS.

static int vertical_mask() { return 0x80 | ((copper_ir2 >> 8) & 0x7F); }
static int vertical_wait() { return (copper_ir1 & (copper_ir2 | 0x8000)) >> 8; }
static int horizontal_mask() { return copper_ir2 & 0xFE; }
static int horizontal_wait() { return copper_ir1 & copper_ir2 & 0xFE; }

static bool position_reached(int vpos, int hpos) {
    const int vcur = vpos & vertical_mask(), vwait = vertical_wait();
    return vcur > vwait || (vcur == vwait && (hpos & horizontal_mask()) >= horizontal_wait());
}

// The smallest x in [first, last] with (x & mask) >= wanted, or last + 1.
// Instead of trying every x: while x fails, find the lowest clear bit i of x
// such that setting it, clearing the bits below and then setting every mask
// bit below i could reach `wanted`; every value between x and that one has
// its highest change from x at a lower bit and so cannot. The answer then
// lies below x + 2^i, so each jump uses a lower bit than the previous one:
// at most ten jumps of at most ten bit tests for values below 1024.
static int first_masked_at_least(int first, int mask, int wanted, int last) {
    int x = first;
    while (x <= last) {
        if ((x & mask) >= wanted) return x;
        int i = 0;
        for (;; i++) {
            if (i > 10) return last + 1;
            const int bit = 1 << i;
            if (x & bit) continue;
            const int raised = (x & ~(2 * bit - 1)) | bit;
            if (((raised & mask) | (mask & (bit - 1))) >= wanted) {
                x = raised;
                break;
            }
        }
    }
    return last + 1;
}

int copper_wait_quick(int vpos, int hpos) {
    const int vmask = vertical_mask(), vwait = vertical_wait();
    if ((vpos & vmask) >= vwait) return 0;
    // Whole lines up to the first that passes the vertical compare.
    const int line = first_masked_at_least(vpos + 1, vmask, vwait, LAST_WAIT_LINE);
    if (line > LAST_WAIT_LINE) return -1;
    return LINE - hpos + (line - vpos - 1) * LINE;
}

// 0: the position is reached now; -1: this frame will not bring it; else the
// cycles to sleep before testing again. The horizontal counter of the test
// runs 0..227 within a line; while the current line fetches four hires
// planes and the beam is still before that fetch's end the compared position
// stands still. The answers are those of a test that advances one cycle at a
// time, computed a line at a time.
int copper_wait_cycles(int vpos, int hpos) {
    decide_line_dma_if_due();
    const int vmask = vertical_mask(), vwait = vertical_wait();
    const int hmask = horizontal_mask(), hwait = horizontal_wait();
    const int beam = hpos_now();
    const bool hires4 = line_fetch.plane_count == 4 && line_fetch.hires;
    const int fetch_first = current_line_plan.fetch_start;
    const int fetch_end = current_line_plan.fetch_start + current_line_plan.fetch_length;
    int vcur = vpos & vmask;
    int r = 0, limit = NO_LIMIT, rest = LINE - hpos, cyc = hpos;

    // The copper gets no slot during a four-plane hires fetch.
    if (vcur == vwait && hires4 && fetch_first <= hpos && hpos < fetch_end) r = fetch_end - hpos;
    if (position_reached(vpos, hpos) && ((copper_ir2 & BLITTER_FINISHED_OFF) || !blitter_state)) return r;

    const bool position_stands_still = hires4 && beam < fetch_end;
    for (;;) {
        if (vcur < vwait) {
            const int line = first_masked_at_least(vpos + 1, vmask, vwait, LAST_WAIT_LINE);
            if (line > LAST_WAIT_LINE) return -1;
            r += rest + (line - vpos - 1) * LINE;
            rest = LINE;
            cyc = 0;
            vpos = line;
            vcur = vpos & vmask;
        }
        if ((bplcon0_reg & 0xF000) == 0xC000) {  // hires, 4 planes
            if (r > 0) return r;
            limit = fetch_start - beam;
            if (limit < 0) limit = NO_LIMIT;
        }
        if (vcur > vwait || (cyc & hmask) >= hwait) return r ? r : 1;
        // Cycle k of the rest of the line (cyc + k <= 227) answers r + k
        // once r + k reaches the limit or, unless it stands still, the
        // position cyc + k passes the horizontal compare.
        int k = limit - r;
        if (k < 1) k = 1;
        if (!position_stands_still) {
            const int x = first_masked_at_least(cyc + 1, hmask, hwait, LINE);
            if (x <= LINE && x - cyc < k) k = x - cyc;
        }
        if (k <= LINE - cyc) return r + k;
        r += LINE - cyc;
        cyc = 0;
        vpos += 1;
        vcur = vpos & vmask;
    }
}

// Each access takes 2 cycles; in the fetch window of heavy bitplane DMA
// the planes take slots from it.
int copper_slot_cycles(int n) {
    int r = 0, h = hpos_now();
    while (n > 0) {
        decide_line_dma_if_due();
        if (h > LAST_COPPER_SLOT) {
            r += LINE - h;
            h = 0;
            continue;
        }
        int cost = 2;
        if (copper_slot_mode == -1 && h > FIRST_STOLEN_SLOT && fetch_start <= h &&
            h < fetch_start + fetch_length) {
            if (effective_plane_count == 6)
                cost = 4;
            else if (effective_plane_count == 5)
                cost = (h % 8) < 4 ? 4 : 2;
        }
        r += cost;
        h += cost;
        if (h > LINE - 1) h -= LINE;
        n--;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Jumps and the state machine

static void copper_jump(uint32_t address) {
    copper_state = COPPER_FETCH;
    copper_pc = address;
    copper_running = 1;
    copper_waits_for_blitter = 0;
    arm_event(EV_COPPER, JUMP_DELAY);
}

void write_copjmp1(uint16_t) { copper_jump(cop1lc_reg); }
void write_copjmp2(uint16_t) { copper_jump(cop2lc_reg); }

void copper_blitter_done() {
    if (!copper_waits_for_blitter) return;
    copper_waits_for_blitter = 0;
    arm_event(EV_COPPER, 1);
}

static void read_instruction() {
    copper_ir1 = (int)chip_ram_wget(copper_pc);
    copper_ir2 = (int)chip_ram_wget(copper_pc + 2);
    copper_pc += 4;
    mark_copper_step();
}

// A reached WAIT that also waits for the blitter would have to test again
// every cycle while a blit is pending; the copper instead sleeps with its
// slot off until copper_blitter_done, which arms it for the cycle after the
// blit ends: the cycle at which the per-cycle test would first see the
// blitter finished. The steps from there are the same (the position test
// again, then the decode 3 slots later), so the list runs exactly as if it
// had polled, without one event per colour clock.
static bool waits_for_pending_blit() {
    return !(copper_ir2 & BLITTER_FINISHED_OFF) && blitter_state && position_reached(beam_vpos, hpos_now());
}

void copper_event() {
    for (;;) {
        switch (copper_state) {
            case COPPER_FETCH:
                if (!copper_enabled()) {
                    mark_copper_step();
                    disarm_event(EV_COPPER);  // a DMACON write re-arms it
                    return;
                }
                copper_state = COPPER_DECODE;
                arm_event(EV_COPPER, (uint32_t)copper_slot_cycles(2));
                return;

            case COPPER_DECODE:
                read_instruction();
                copper_state = copper_next_state[(copper_ir1 & 1) | ((copper_ir2 & 1) << 1)];
                continue;

            case COPPER_MOVE: {
                // The whole IR1 is compared, so 0x8020 passes as DSKPTH.
                const bool allowed = (copcon_reg & CDANG) ? copper_ir1 > 0x3F : copper_ir1 > 0x7F;
                if (!allowed) {
                    copper_state = COPPER_STOPPED;
                    continue;
                }
                // A blit takes its time: a MOVE to a blitter register waits
                // for the pending blit's end (copper_blitter_done runs the
                // MOVE then) instead of performing the blit at once.
                const int offset = copper_ir1 & (int)CUSTOM_REGISTER_MASK;
                if (blitter_state && offset >= BLITTER_FIRST_REGISTER && offset <= BLITTER_LAST_REGISTER) {
                    copper_waits_for_blitter = 1;
                    mark_copper_step();
                    disarm_event(EV_COPPER);
                    return;
                }
                custom_bank_wput((uint32_t)copper_ir1, (uint32_t)copper_ir2);
                copper_state = COPPER_FETCH;
                continue;
            }

            case COPPER_WAIT: {
                if (copper_ir1 == 1 && copper_ir2 == 0) {  // WAIT 0,0 for the blitter
                    if (blitter_state) {
                        copper_sleep_for_blitter();
                        return;
                    }
                    copper_state = COPPER_FETCH;
                    continue;
                }
                const int vpos = beam_vpos, hpos = hpos_now();
                const int q = copper_wait_quick(vpos, hpos);
                if (q > 0) {
                    copper_state = COPPER_WAITING;
                    arm_event(EV_COPPER, (uint32_t)q);
                    return;
                }
                if (waits_for_pending_blit()) {
                    copper_sleep_for_blitter();
                    return;
                }
                const int w = copper_wait_cycles(vpos, hpos);
                if (w < 0) {
                    copper_stop();
                    return;
                }
                if (w == 0) {
                    copper_state = COPPER_FETCH;
                    continue;
                }
                copper_state = COPPER_WAITING;
                rearm_event(EV_COPPER, (uint32_t)w);
                return;
            }

            case COPPER_WAITING: {
                if (waits_for_pending_blit()) {
                    copper_sleep_for_blitter();
                    return;
                }
                const int w = copper_wait_cycles(beam_vpos, hpos_now());
                if (w < 0) {
                    copper_stop();
                    return;
                }
                if (w > 0) {
                    rearm_event(EV_COPPER, (uint32_t)w);
                    return;
                }
                if (copper_enabled()) {
                    copper_state = COPPER_DECODE;
                    arm_event(EV_COPPER, (uint32_t)copper_slot_cycles(3));
                } else {
                    copper_state = COPPER_FETCH;
                    mark_copper_step();
                    disarm_event(EV_COPPER);
                }
                return;
            }

            case COPPER_SKIP:
                copper_state =
                    copper_wait_cycles(beam_vpos, hpos_now()) == 0 ? COPPER_FETCH_SKIPPED : COPPER_FETCH;
                continue;

            case COPPER_FETCH_SKIPPED:
                if (!copper_enabled()) {
                    copper_state = COPPER_FETCH;  // the skip is forgotten
                    mark_copper_step();
                    disarm_event(EV_COPPER);
                    return;
                }
                copper_state = COPPER_DISCARD;
                arm_event(EV_COPPER, (uint32_t)copper_slot_cycles(2));
                return;

            case COPPER_DISCARD:
                read_instruction();
                copper_state = COPPER_FETCH;
                continue;

            default:  // COPPER_STOPPED, and any other state likewise
                copper_running = 0;
                disarm_event(EV_COPPER);
                return;
        }
    }
}

// ---------------------------------------------------------------------------
// Registers, reset

static void write_high(uint32_t& reg, uint16_t value) { reg = (reg & 0xFFFF) | (uint32_t)value << 16; }
static void write_low(uint32_t& reg, uint16_t value) { reg = (reg & 0xFFFF0000) | (value & 0xFFFE); }

static const custom_register_def copper_rows[] = {
    {0x02E, {"COPCON", nullptr, [](uint16_t v, int) { copcon_reg = v; }, 0}},
    {0x080, {"COP1LCH", nullptr, [](uint16_t v, int) { write_high(cop1lc_reg, v); }, 0}},
    {0x082, {"COP1LCL", nullptr, [](uint16_t v, int) { write_low(cop1lc_reg, v); }, 0}},
    {0x084, {"COP2LCH", nullptr, [](uint16_t v, int) { write_high(cop2lc_reg, v); }, 0}},
    {0x086, {"COP2LCL", nullptr, [](uint16_t v, int) { write_low(cop2lc_reg, v); }, 0}},
    {0x088, {"COPJMP1", nullptr, [](uint16_t v, int) { write_copjmp1(v); }, 0}},
    {0x08A, {"COPJMP2", nullptr, [](uint16_t v, int) { write_copjmp2(v); }, 0}},
    {0x08C, {"COPINS", nullptr, nullptr, 0}},  // ignored
};

void copper_define_registers() {
    define_custom_registers(copper_rows, sizeof copper_rows / sizeof copper_rows[0]);
}

// The list addresses keep their values; slot 1 is cleared by the event
// table's own reset.
// Power-on: the list addresses and the instruction registers 0 as well.
void copper_power_on() {
    cop1lc_reg = cop2lc_reg = copper_pc = 0;
    copper_ir1 = copper_ir2 = 0;
    copper_reset();
}

void copper_reset() {
    copper_state = COPPER_STOPPED;
    copcon_reg = 0;
    copper_running = 0;
    copper_waits_for_blitter = 0;
}
