// Custom chips, as far as the machine needs them so far: the interrupt and
// DMA control registers, the interrupt level, the beam's lines and frames
// on the event table, and the work at the end of every frame.
#include "chipset/custom.h"

#include "chipset/cia.h"
#include "chipset/events.h"
#include "core/dispatch.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "devices/floppy.h"
#include "expansion/autoconf.h"
#include "host/frontend.h"
#include "host/log.h"

uint16_t intena_reg, intreq_reg, dmacon_reg;
int beam_vpos;
uint32_t frame_counter;

static int frame_skip_counter;     // 0: the frame now running will be drawn
static int disk_change_countdown;  // frames until the next disk-change check
static int byte_put_reported;

// Register offsets from 0xDFF000.
constexpr uint32_t REGISTER_MASK = 0x1FE;
constexpr uint32_t DMACONR = 0x002;
constexpr uint32_t INTENAR = 0x01C;
constexpr uint32_t INTREQR = 0x01E;
constexpr uint32_t DMACON = 0x096;
constexpr uint32_t INTENA = 0x09A;
constexpr uint32_t INTREQ = 0x09C;

constexpr uint16_t SETCLR = 0x8000;
constexpr uint16_t INTEN = 0x4000;  // INTENA master enable
constexpr uint16_t VERTB = 0x0020;
constexpr uint16_t DMAEN = 0x0200;
constexpr uint16_t DSKEN = 0x0010;
constexpr uint16_t DMACON_STORED_BITS = 0x1FFF;
constexpr int DISK_CHANGE_PERIOD = 5;

// Bit 15 set: the other bits are set; clear: the bits given are cleared.
static void set_or_clear(uint16_t& reg, uint16_t value) {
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
}

void write_dmacon(uint16_t value) {
    set_or_clear(dmacon_reg, value);
    dmacon_reg &= DMACON_STORED_BITS;
}

int pending_interrupt_level() {
    const uint16_t m = intreq_reg & intena_reg;
    if (m == 0 || !(intena_reg & INTEN)) return -1;
    if (m & 0x2000) return 6;
    if (m & 0x1800) return 5;
    if (m & 0x0780) return 4;
    if (m & 0x0070) return 3;
    if (m & 0x0008) return 2;
    if (m & 0x0007) return 1;
    return -1;
}

// No drive transfers anything yet: with disk DMA on, the request is done.
void disk_dma_transfer() {
    if ((dmacon_reg & (DMAEN | DSKEN)) == (DMAEN | DSKEN)) clear_pending(PENDING_DISK_DMA);
}

// ---------------------------------------------------------------------------
// The register bank: byte and long accesses go through the word path

static uint32_t custom_bank_wget(uint32_t a) {
    switch (a & REGISTER_MASK) {
        case DMACONR:
            return dmacon_reg;
        case INTENAR:
            return intena_reg;
        case INTREQR:
            return intreq_reg;
        default:
            return 0;
    }
}

static uint32_t custom_bank_bget(uint32_t a) {
    const uint32_t word = custom_bank_wget(a & 0xFFFE);
    return (a & 1) ? word & 0xFF : word >> 8;
}

static uint32_t custom_bank_lget(uint32_t a) {
    const uint32_t high = custom_bank_wget(a & 0xFFFE);
    return high << 16 | custom_bank_wget((a + 2) & 0xFFFE);
}

static void custom_bank_wput(uint32_t a, uint32_t v) {
    const uint16_t value = (uint16_t)v;
    switch (a & REGISTER_MASK) {
        case DMACON:
            write_dmacon(value);
            break;
        case INTENA:
            write_intena(value);
            break;
        case INTREQ:
            write_intreq(value);
            break;
        default:
            break;
    }
}

static void custom_bank_bput(uint32_t a, uint32_t v) {
    if (!byte_put_reported) {
        byte_put_reported = 1;
        log_message("Byte put to custom register.\n");
    }
    custom_bank_wput(a, (v & 0xFF) * 0x0101);
}

static void custom_bank_lput(uint32_t a, uint32_t v) {
    custom_bank_wput(a & 0xFFFE, v >> 16);
    custom_bank_wput((a + 2) & 0xFFFE, v & 0xFFFF);
}

memory_bank custom_chip_bank = {custom_bank_lget, custom_bank_wget, custom_bank_bget,     custom_bank_lput,
                                custom_bank_wput, custom_bank_bput, default_host_pointer, check_never};

// ---------------------------------------------------------------------------
// Frames

void apply_pending_settings() {
    current_options.frame_rate_divisor = requested_options.frame_rate_divisor;
    current_options.joystick_modes = requested_options.joystick_modes;
    current_options.wide_blits = requested_options.wide_blits;
    current_options.instant_blits = requested_options.instant_blits;
}

void prepare_frame() {
    apply_cpu_options();
    apply_pending_settings();
}

void beam_frame_end() {
    frame_counter++;
    poll_host_events();
    intreq_reg |= VERTB;
    set_pending(PENDING_CHECK_INTERRUPT);
    if (quit_state < 0) {
        quit_state = -quit_state;
        set_pending(PENDING_BREAK | PENDING_CHECK_INTERRUPT);
        return;
    }
    // Nothing is drawn yet; the count still decides which frames would be.
    if (++frame_skip_counter >= current_options.frame_rate_divisor) frame_skip_counter = 0;
    if (disk_change_countdown == 0) {
        disk_change_frame_tick();
        disk_change_countdown = DISK_CHANGE_PERIOD;
    }
    disk_change_countdown--;
    if (frame_skip_counter == 0) prepare_frame();
    cia_frame_tick();
}

// The handler of the end-of-line slot.
void beam_line_end() {
    event_entry& e = event_table[EV_LINE_END];
    e.time += cycle_counter - e.last_time;
    e.last_time = cycle_counter;
    recompute_next_event();
    cia_line_tick();
    if (++beam_vpos == LINES_PER_FRAME) {
        beam_vpos = 0;
        beam_frame_end();
    }
}

// ---------------------------------------------------------------------------
// Start-up and reset

void custom_chips_init() {}

static void init_event_table() {
    for (event_entry& e : event_table) e = event_entry{0, 0, 0, nullptr};
    event_table[EV_LINE_END] = event_entry{1, cycle_counter + CYCLES_PER_LINE, 0, beam_line_end};
    recompute_next_event();
}

void custom_chips_reset() {
    board_chain_reset();
    cia_chips_reset();
    cycle_counter = 0;
    clear_pending(~PENDING_BREAK);
    beam_vpos = 0;
    intena_reg = 0;
    dmacon_reg = 0;
    init_event_table();
    prepare_frame();
}
