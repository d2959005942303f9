// Interrupt and DMA control: INTENA and INTREQ with the processor's
// interrupt level, DMACON and what its writes start, ADKCON, the long-frame
// bit of VPOSW, and the chip dump.
#include <cstdio>

#include "chipset/blitter.h"
#include "chipset/copper.h"
#include "chipset/custom.h"
#include "chipset/display.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "devices/audio.h"
#include "devices/serial.h"
#include "host/log.h"

// Holds the control registers that programs change by setting or clearing single bits, and passes
// each change on to what depends on it. INTENA and INTREQ writes only request a check;
// pending_interrupt_level works out the level from both registers. A DMACON write reaches
// furthest: it settles the line's DMA so far, then restarts the copper, holds the blitter or
// starts and stops audio channels according to the new bits.
uint16_t intena_reg, intreq_reg, dmacon_reg, adkcon_reg;

static int blitpri_reported;

constexpr uint16_t DMACON_STORED_BITS = 0x1FFF;  // BBUSY and BZERO come from the blitter
constexpr uint16_t COPEN = 0x0080;
constexpr uint16_t BLTPRI = 0x0400;
constexpr uint16_t DMACONR_BBUSY = 0x4000;
constexpr uint16_t DMACONR_BZERO = 0x2000;
constexpr uint16_t INT_TBE = 0x0001;
constexpr uint16_t INT_RBF = 0x0800;
constexpr uint16_t SERDATR_RBF = 0x4000;

// Bit 15 set: the other bits are set; clear: the bits given are cleared.
static void set_or_clear(uint16_t& reg, uint16_t value) {
    // Bits given as 0 keep their value either way: with the register at 0x0003, writing 0x8004
    // gives 0x0007 and writing 0x0001 gives 0x0002.
    if (value & SETCLR)
        reg |= value & 0x7FFF;
    else
        reg &= (uint16_t)~value;
}

void write_intena(uint16_t value) {
    set_or_clear(intena_reg, value);
    set_pending(PENDING_CHECK_INTERRUPT);
}

void write_intreq(uint16_t value) {
    set_or_clear(intreq_reg, value);
    set_pending(PENDING_CHECK_INTERRUPT);
    if ((value & (SETCLR | INT_RBF)) == INT_RBF) serdatr_value &= (uint16_t)~SERDATR_RBF;
}

// The extra bit is added to the value read only. It never enters intreq_reg, so it raises no
// interrupt by itself.
uint16_t read_intreqr() { return (uint16_t)(intreq_reg | (current_options.serial_enabled ? INT_TBE : 0)); }

uint16_t read_dmaconr() {
    uint16_t v = dmacon_reg;
    if (blitter_state) v |= DMACONR_BBUSY;
    if (blit_params.zero) v |= DMACONR_BZERO;
    return v;
}

int pending_interrupt_level() {
    const uint16_t m = intreq_reg & intena_reg;
    if (m == 0 || !(intena_reg & INTEN)) return -1;
    // Tested from the highest level down, so the most urgent source wins: 0x2008 gives 6, not 2.
    if (m & 0x2000) return 6;
    if (m & 0x1800) return 5;
    if (m & 0x0780) return 4;
    if (m & 0x0070) return 3;
    if (m & 0x0008) return 2;
    if (m & 0x0007) return 1;
    // Reached when bit 14 is the only bit set in both registers, since it belongs to none of the
    // groups above.
    return -1;
}

// Channel n follows the new DMA bits: an idle channel starts at the next
// line end, one that has not begun playing stops at once.
static void audio_channels_follow_dmacon() {
    for (int n = 0; n < 4; n++) {
        sound_channel& ch = sound_channel_table[n];
        const int enabled = (dmacon_reg & DMAEN) && (dmacon_reg & (1 << n));
        ch.dma_on = (uint8_t)(enabled != 0);
        if (enabled && ch.state == 0) {
            ch.state = 1;
            ch.pointer = ch.lc;
            ch.new_sample = 2;
            ch.words_left = ch.len;
            // The first audio event borrows the line end's time, if that is still ahead. Both then
            // fall due on one cycle, and slot order runs the line end first.
            const event_entry& line = event_table[EV_LINE_END];
            arm_event_at(EV_AUDIO0 + n, line.time, line.last_time);
        } else if (!enabled && (ch.state == 1 || ch.state == 5)) {
            // A channel in any other nonzero state keeps its state and its event; only dma_on
            // tells it that its DMA is off.
            ch.state = 0;
            ch.sample = 0;
            disarm_event(EV_AUDIO0 + n);
        }
    }
}

void write_dmacon(uint16_t value) {
    const uint16_t old = dmacon_reg;
    decide_line_dma_if_due();  // the line so far is decided with the old bits
    set_or_clear(dmacon_reg, value);
    // Without the mask a written bit 13 or 14 would stick and show up in read_dmaconr whatever the
    // blitter does.
    dmacon_reg &= DMACON_STORED_BITS;
    // Only the change from 0 to 1 restarts the copper; writing COPEN while it is already set must
    // not disturb a running list.
    if (!(old & COPEN) && (dmacon_reg & COPEN)) write_copjmp1(0);
    if (!(old & BLTPRI) && (dmacon_reg & BLTPRI) && blitter_state) {
        // The warning appears once until interrupts_reset clears the flag, while the hold is
        // requested on every such change.
        if (!blitpri_reported) {
            blitpri_reported = 1;
            log_message("warning: program is doing blitpri hacks.\n");
        }
        set_pending(PENDING_BLITTER_HOLD);
    }
    audio_channels_follow_dmacon();
    update_copper_slot_mode();
    // A copper marked as running needs an active slot, or its event would never come.
    if (copper_running && !event_table[EV_COPPER].active) arm_event(EV_COPPER, 1);
}

void write_adkcon(uint16_t value) {
    set_or_clear(adkcon_reg, value);
    // Folds the volume and period modulation bits together. A channel that modulates its neighbour
    // is silenced: 0x0010 gives t bit 0, so channel 0 gets mask 0.
    const uint16_t t = adkcon_reg | (adkcon_reg >> 4);
    for (int n = 0; n < 4; n++) sound_channel_table[n].output_mask = (t & (1 << n)) ? 0 : ~0;
}

void write_vposw(uint16_t value) {
    const uint16_t lof = value & 0x8000;
    if (lof != long_frame) vposw_written = 1;
    long_frame = lof;
}

void dump_custom_state() {
    std::fprintf(stderr, "DMACON: %x INTENA: %x INTREQ: %x VPOS: %x HPOS: %x\n", (unsigned)read_dmaconr(),
                 (unsigned)intena_reg, (unsigned)intreq_reg, (unsigned)beam_vpos, (unsigned)beam_hpos());
    // Before the first timed frame the average would divide by zero.
    if (frame_time_count != 0)
        std::fprintf(stderr, "Average frame time: %d ms [frames: %d time: %d]\n",
                     (int)((unsigned)frame_time_total_ms / (unsigned)frame_time_count), frame_time_count,
                     frame_time_total_ms);
    dump_sound_state();
}

// At power-on; a chipset reset clears INTENA and DMACON only.
void interrupts_reset() {
    intena_reg = intreq_reg = dmacon_reg = adkcon_reg = 0;
    blitpri_reported = 0;
}

static const custom_register_def interrupt_rows[] = {
    {0x002, {"DMACONR", read_dmaconr, nullptr, 0}},
    {0x010, {"ADKCONR", [] { return adkcon_reg; }, nullptr, 0}},
    {0x01C, {"INTENAR", [] { return intena_reg; }, nullptr, 0}},
    {0x01E, {"INTREQR", read_intreqr, nullptr, 0}},
    {0x02A, {"VPOSW", nullptr, [](uint16_t v, int) { write_vposw(v); }, 0}},
    {0x096, {"DMACON", nullptr, [](uint16_t v, int) { write_dmacon(v); }, 0}},
    {0x09A, {"INTENA", nullptr, [](uint16_t v, int) { write_intena(v); }, 0}},
    {0x09C, {"INTREQ", nullptr, [](uint16_t v, int) { write_intreq(v); }, 0}},
    {0x09E, {"ADKCON", nullptr, [](uint16_t v, int) { write_adkcon(v); }, 0}},
};

void interrupts_define_registers() {
    define_custom_registers(interrupt_rows, sizeof interrupt_rows / sizeof interrupt_rows[0]);
}
