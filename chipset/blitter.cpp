// The blitter's registers and when a blit is performed: BLTSIZE or BLTSIZH
// arms slot 3 for the blit's duration, and the whole blit is performed at
// that event, or earlier when a blitter register is written while it is
// still pending. A blit performed early still takes its time: slot 3 stays
// armed for its scheduled end and the processor is held until then, as if
// the program had waited for the blit.
#include "chipset/blitter.h"

#include <cstdio>

#include "chipset/copper.h"
#include "chipset/custom.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/log.h"

blit_params_record blit_params;
uint16_t bltcon1_reg;
int blit_ashift;
uint32_t bltapt_reg, bltcpt_reg, bltdpt_reg;
uint16_t bltsizv_reg;
int blitter_state;
int blit_line_mode;

static int no_wait_reported;
// Slot 3 marks the scheduled end of a blit already performed early.
static int blit_done_early;
// A blit started before that end: it begins counting its duration there.
static int blit_queued;
static uint32_t blit_queued_duration;

constexpr uint16_t BLTEN = 0x0040;
constexpr uint16_t BLTPRI = 0x0400;
constexpr uint16_t INTREQ_SET_BLIT = 0x8040;
constexpr uint16_t USEB = 0x0400;
constexpr uint16_t USEC = 0x0200;
constexpr uint16_t USED = 0x0100;
constexpr uint16_t BLTCON1_LINE = 0x0001;
constexpr uint32_t DMA_OFF_POLL = 10;  // cycles between looks at DMACON while blitter DMA is off

static bool blitter_dma_on() { return (dmacon_reg & (BLTEN | DMAEN)) == (BLTEN | DMAEN); }
static bool blitter_priority_on() { return (dmacon_reg & (BLTPRI | DMAEN)) == (BLTPRI | DMAEN); }

// ---------------------------------------------------------------------------
// Blit control

void blitter_prepare() {
    blit_params.zero = 1;
    blit_line_mode = bltcon1_reg & BLTCON1_LINE;
    blit_params.a_shift = blit_params.bltcon0 >> 12;
    blit_params.a_shift_desc = 16 - blit_params.a_shift;
    blit_params.b_shift = bltcon1_reg >> 12;
    blit_params.b_shift_desc = 16 - blit_params.b_shift;
    if (blit_line_mode)
        blit_line_prepare();
    else
        blit_area_prepare();
}

void blitter_start() {
    const uint16_t con0 = blit_params.bltcon0;
    uint32_t duration;
    if (current_options.instant_blits) {
        duration = 1;
    } else if (bltcon1_reg & BLTCON1_LINE) {
        duration = 2;  // whatever the length of the line
    } else {
        const uint32_t per_word = 2 + ((con0 & USEB) ? 1 : 0) + ((con0 & USEC) && (con0 & USED) ? 1 : 0);
        duration = per_word * (uint32_t)blit_params.width_words * (uint32_t)blit_params.height;
    }
    blitter_prepare();
    if (blit_done_early) {
        blit_queued = 1;
        blit_queued_duration = duration;
    } else {
        arm_event(EV_BLITTER, duration);
    }
    if (blitter_priority_on()) set_pending(PENDING_BLITTER_HOLD);
}

void blitter_finish() {
    if (blit_line_mode)
        blit_line();
    else if (blit_descending)
        blit_area_descending();
    else
        blit_area_ascending();
    copper_blitter_done();
}

// The scheduled end of a blit performed early: the processor goes on, and
// a blit started meanwhile begins its time now.
static void early_blit_end() {
    blit_done_early = 0;
    if (blit_queued) {
        blit_queued = 0;
        arm_event(EV_BLITTER, blit_queued_duration);
        if (!blitter_priority_on()) clear_pending(PENDING_BLITTER_HOLD);
        return;
    }
    disarm_event(EV_BLITTER);
    clear_pending(PENDING_BLITTER_HOLD);
}

void blitter_event() {
    if (blit_done_early) {
        early_blit_end();
        return;
    }
    if (!blitter_dma_on()) {
        // The blit stays pending and busy; a look again 10 cycles on.
        arm_event(EV_BLITTER, DMA_OFF_POLL);
        return;
    }
    blitter_finish();
    write_intreq(INTREQ_SET_BLIT);
    disarm_event(EV_BLITTER);
    clear_pending(PENDING_BLITTER_HOLD);
}

void blitter_wait_before_write() {
    if (!blitter_state) return;
    if (!no_wait_reported) {
        no_wait_reported = 1;
        log_message("warning: Program does not wait for blitter\n");
    }
    const event_entry& slot = event_table[EV_BLITTER];
    if (!slot.active) std::printf("FOO!!?\n");
    blitter_finish();
    if (!slot.active) {
        blit_queued = 0;
        clear_pending(PENDING_BLITTER_HOLD);
        return;
    }
    // The blit's own end: the slot's time, or for a blit that was still
    // waiting for the one before it, that time plus its duration.
    if (blit_queued) {
        blit_queued = 0;
        arm_event_at(EV_BLITTER, slot.time + blit_queued_duration, cycle_counter);
    }
    blit_done_early = 1;
    set_pending(PENDING_BLITTER_HOLD);
}

// ---------------------------------------------------------------------------
// Register writes: each completes a pending blit with the old values first.

static void set_high(uint32_t& pointer, uint16_t v) { pointer = (pointer & 0xFFFF) | (uint32_t)v << 16; }
static void set_low(uint32_t& pointer, uint16_t v) { pointer = (pointer & 0xFFFF0000u) | (v & 0xFFFEu); }
static int modulo(uint16_t v) { return (int16_t)(v & 0xFFFE); }

static void write_bltcon0(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltcon0 = v;
    blit_ashift = v >> 12;
}

static void write_bltcon1(uint16_t v, int) {
    blitter_wait_before_write();
    bltcon1_reg = v;
}

static void write_bltafwm(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltafwm = v;
}

static void write_bltalwm(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltalwm = v;
}

static void write_bltcpth(uint16_t v, int) {
    blitter_wait_before_write();
    set_high(bltcpt_reg, v);
}

static void write_bltcptl(uint16_t v, int) {
    blitter_wait_before_write();
    set_low(bltcpt_reg, v);
}

static void write_bltbpth(uint16_t v, int) {
    blitter_wait_before_write();
    set_high(blit_params.bltbpt, v);
}

static void write_bltbptl(uint16_t v, int) {
    blitter_wait_before_write();
    set_low(blit_params.bltbpt, v);
}

static void write_bltapth(uint16_t v, int) {
    blitter_wait_before_write();
    set_high(bltapt_reg, v);
}

static void write_bltaptl(uint16_t v, int) {
    blitter_wait_before_write();
    set_low(bltapt_reg, v);
}

static void write_bltdpth(uint16_t v, int) {
    blitter_wait_before_write();
    set_high(bltdpt_reg, v);
}

static void write_bltdptl(uint16_t v, int) {
    blitter_wait_before_write();
    set_low(bltdpt_reg, v);
}

static void write_bltsize(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.height = (v >> 6) ? (v >> 6) : 1024;
    blit_params.width_words = (v & 63) ? (v & 63) : 64;
    blitter_state = 1;
    blitter_start();
}

static void write_bltcon0l(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltcon0 = (uint16_t)((blit_params.bltcon0 & 0xFF00) | (v & 0xFF));
}

static void write_bltsizv(uint16_t v, int) {
    blitter_wait_before_write();
    bltsizv_reg = v & 0x7FFF;
}

static void write_bltsizh(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.width_words = (v & 0x7FF) ? (v & 0x7FF) : 2048;
    blit_params.height = bltsizv_reg ? bltsizv_reg : 32768;
    blitter_state = 1;
    blitter_start();
}

static void write_bltcmod(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.cmod = modulo(v);
}

static void write_bltbmod(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bmod = modulo(v);
}

static void write_bltamod(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.amod = modulo(v);
}

static void write_bltdmod(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.dmod = modulo(v);
}

static void write_bltcdat(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltcdat = v;
}

// B is held shifted by the B shift of the moment: to the left in
// descending mode (BLTCON1 bit 1), else to the right.
static void write_bltbdat(uint16_t v, int) {
    blitter_wait_before_write();
    const int shift = bltcon1_reg >> 12;
    blit_params.b_hold = (uint16_t)((bltcon1_reg & 0x0002) ? (uint32_t)v << shift : (uint32_t)v >> shift);
    blit_params.bltbdat = v;
}

static void write_bltadat(uint16_t v, int) {
    blitter_wait_before_write();
    blit_params.bltadat = v;
}

static const custom_register_def blitter_rows[] = {
    {0x040, {"BLTCON0", nullptr, write_bltcon0, 0}}, {0x042, {"BLTCON1", nullptr, write_bltcon1, 0}},
    {0x044, {"BLTAFWM", nullptr, write_bltafwm, 0}}, {0x046, {"BLTALWM", nullptr, write_bltalwm, 0}},
    {0x048, {"BLTCPTH", nullptr, write_bltcpth, 0}}, {0x04A, {"BLTCPTL", nullptr, write_bltcptl, 0}},
    {0x04C, {"BLTBPTH", nullptr, write_bltbpth, 0}}, {0x04E, {"BLTBPTL", nullptr, write_bltbptl, 0}},
    {0x050, {"BLTAPTH", nullptr, write_bltapth, 0}}, {0x052, {"BLTAPTL", nullptr, write_bltaptl, 0}},
    {0x054, {"BLTDPTH", nullptr, write_bltdpth, 0}}, {0x056, {"BLTDPTL", nullptr, write_bltdptl, 0}},
    {0x058, {"BLTSIZE", nullptr, write_bltsize, 0}}, {0x05A, {"BLTCON0L", nullptr, write_bltcon0l, 0}},
    {0x05C, {"BLTSIZV", nullptr, write_bltsizv, 0}}, {0x05E, {"BLTSIZH", nullptr, write_bltsizh, 0}},
    {0x060, {"BLTCMOD", nullptr, write_bltcmod, 0}}, {0x062, {"BLTBMOD", nullptr, write_bltbmod, 0}},
    {0x064, {"BLTAMOD", nullptr, write_bltamod, 0}}, {0x066, {"BLTDMOD", nullptr, write_bltdmod, 0}},
    {0x070, {"BLTCDAT", nullptr, write_bltcdat, 0}}, {0x072, {"BLTBDAT", nullptr, write_bltbdat, 0}},
    {0x074, {"BLTADAT", nullptr, write_bltadat, 0}},
};

void blitter_define_registers() {
    define_custom_registers(blitter_rows, sizeof blitter_rows / sizeof blitter_rows[0]);
}

// The chipset reset: a pending blit is dropped (its slot is cleared with
// the event table), the registers are kept.
void blitter_chip_reset() {
    blitter_state = 0;
    blit_done_early = blit_queued = 0;
    blit_queued_duration = 0;
}

// Power-on: no blit pending, the registers cleared, the warnings not yet
// given.
void blitter_reset() {
    blitter_chip_reset();
    blit_params = blit_params_record{};
    bltcon1_reg = 0;
    blit_ashift = 0;
    bltapt_reg = bltcpt_reg = bltdpt_reg = 0;
    bltsizv_reg = 0;
    blit_line_mode = 0;
    blit_descending = blit_fill_mode = blit_fill_inclusive = blit_fill_carry = 0;
    line_single_dot = line_dot_drawn = line_sign = 0;
    line_cpt = line_dpt = 0;
    line_adat = line_pattern = 0;
    no_wait_reported = 0;
    blit_area_power_on();
}
