// The two 8520 CIAs and the battery clock.
//
// The four timers share event slot 2 and are not stepped: they are brought
// up to date from the elapsed colour clocks when their event comes and when
// a timer or control register is written. Between those moments a read
// shows the counter as of the latest update.
#include "chipset/cia.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "chipset/keybuf.h"
#include "core/host_stubs.h"
#include "core/options.h"
#include "devices/floppy.h"
#include "devices/serial.h"
#include "host/gui.h"
#include "host/input.h"
#include "host/printer.h"

int ciaata, ciaatb, ciaala, ciaalb, ciaacra, ciaacrb, ciaaicr, ciaaimask;
int ciabta, ciabtb, ciabla, ciablb, ciabcra, ciabcrb, ciabicr, ciabimask;
int ciaatod, ciaatol, ciaatlatch, ciaaalarm, ciaatodon;
int ciabtod, ciabtol, ciabtlatch, ciabalarm, ciabtodon;
int ciaapra, ciaaprb, ciaadra, ciaadrb, ciaasdr;
int ciabpra, ciabprb, ciabdra, ciabdrb, ciabsdr;
int eclock_remainder, eclock_remainder_old;
int serial_poll_enabled;
int keyboard_send_state, keyboard_handshake_seen, keyboard_init_step, keyboard_line_count,
    keyboard_wait_count;
int printer_open;
int battery_clock_control_regs[3] = {9, 0, 4};

int host_local_time(struct tm* out) {
    const time_t now = time(nullptr);
    if (localtime_r(&now, out)) return 1;
    std::memset(out, 0, sizeof *out);
    return 0;
}

int (*battery_clock_time_source)(struct tm* out) = host_local_time;

constexpr uint32_t ECLOCK_CYCLES = 5;  // colour clocks per E-clock tick

constexpr int ICR_TA = 0x01, ICR_TB = 0x02, ICR_ALRM = 0x04, ICR_SP = 0x08, ICR_FLG = 0x10, ICR_IR = 0x80;
constexpr int CR_START = 0x01, CR_RUNMODE = 0x08, CR_LOAD = 0x10;
constexpr int CRA_INMODE = 0x20, CRB_INMODE = 0x60;
constexpr int CRB_COUNT_TA = 0x40;  // timer B counts timer A underflows
constexpr int CRA_SPMODE = 0x40;    // CIA-A: the keyboard handshake line
constexpr int CRB_ALARM = 0x80;     // time-of-day writes set the alarm
constexpr int CR_RESET = 0x04;
constexpr int TOD_MASK = 0xFFFFFF;

enum cia_register : int {
    PRA = 0,
    PRB,
    DDRA,
    DDRB,
    TALO,
    TAHI,
    TBLO,
    TBHI,
    TODLO,
    TODMID,
    TODHI,
    REG_11,
    SDR,
    ICR,
    CRA,
    CRB,
};

// One chip's timer, interrupt and time-of-day variables, so that the code
// serving both is written once.
struct cia_chip {
    int& ta;
    int& tb;
    int& la;
    int& lb;
    int& cra;
    int& crb;
    int& icr;
    int& imask;
    int& tod;
    int& tol;
    int& tlatch;
    int& alarm;
    int& todon;
    void (*update_interrupt)();
};

static cia_chip cia_a = {
    ciaata,    ciaatb,  ciaala,  ciaalb,     ciaacra,   ciaacrb,   ciaaicr,
    ciaaimask, ciaatod, ciaatol, ciaatlatch, ciaaalarm, ciaatodon, cia_a_update_interrupt};
static cia_chip cia_b = {
    ciabta,    ciabtb,  ciabla,  ciablb,     ciabcra,   ciabcrb,   ciabicr,
    ciabimask, ciabtod, ciabtol, ciabtlatch, ciabalarm, ciabtodon, cia_b_update_interrupt};

static bool timer_a_counts_eclock(const cia_chip& c) { return (c.cra & (CRA_INMODE | CR_START)) == CR_START; }
static bool timer_b_counts_eclock(const cia_chip& c) { return (c.crb & (CRB_INMODE | CR_START)) == CR_START; }
static bool timer_b_counts_ta(const cia_chip& c) {
    return (c.crb & (CRB_INMODE | CR_START)) == (CRB_COUNT_TA | CR_START);
}

// ---------------------------------------------------------------------------
// Interrupts

// The CIAs reach INTREQ only through the custom bank, as the processor would.
constexpr uint32_t INTREQ_ADDRESS = 0xDFF09C;
constexpr uint32_t INTREQ_SET_PORTS = 0x8008;
constexpr uint32_t INTREQ_SET_EXTER = 0xA000;

static void update_interrupt(int& icr, int imask, uint32_t intreq_value) {
    if (imask & icr) {
        icr |= ICR_IR;
        custom_bank_wput(INTREQ_ADDRESS, intreq_value);
    } else {
        icr &= ~ICR_IR;
    }
}

void cia_a_update_interrupt() { update_interrupt(ciaaicr, ciaaimask, INTREQ_SET_PORTS); }
void cia_b_update_interrupt() { update_interrupt(ciabicr, ciabimask, INTREQ_SET_EXTER); }

void cia_set_clear_bits(int* mask, int value) {
    if (value & 0x80)
        *mask |= value & 0x7F;
    else
        *mask &= ~value;
}

// ---------------------------------------------------------------------------
// Timers

// Counts one chip's timers down by ciaclocks E-clock ticks; says which
// underflowed. The event comes at the earliest underflow, so no counting
// timer can be passed by more than its value plus one.
static void count_chip_timers(cia_chip& c, uint32_t ciaclocks, const char* assert_a, const char* assert_b,
                              int* under_a, int* under_b) {
    *under_a = *under_b = 0;
    const int64_t clocks = ciaclocks;
    if (timer_a_counts_eclock(c)) {
        if ((int64_t)c.ta + 1 < clocks) failed_assertion("cia.c", __LINE__, assert_a);
        if (clocks == (int64_t)c.ta + 1) *under_a = 1;
        c.ta -= (int)ciaclocks;
        if (*under_a && timer_b_counts_ta(c)) {
            c.tb -= 1;
            if (c.tb == -1) *under_b = 1;
        }
    }
    if (timer_b_counts_eclock(c)) {
        if ((int64_t)c.tb + 1 < clocks) failed_assertion("cia.c", __LINE__, assert_b);
        if (clocks == (int64_t)c.tb + 1) *under_b = 1;
        c.tb -= (int)ciaclocks;
    }
}

static void timer_underflow(cia_chip& c, int icr_bit, int& counter, int latch, int& cr) {
    c.icr |= icr_bit;
    c.update_interrupt();
    counter = latch;
    if (cr & CR_RUNMODE) cr &= ~CR_START;
}

void cia_advance_timers() {
    const uint32_t total = (cycle_counter - event_table[EV_CIA].last_time) + (uint32_t)eclock_remainder_old;
    const uint32_t ciaclocks = total / ECLOCK_CYCLES;
    eclock_remainder_old = eclock_remainder;
    eclock_remainder = (int)(total % ECLOCK_CYCLES);

    int aa, ab, ba, bb;
    count_chip_timers(cia_a, ciaclocks, "(ciaata+1) >= ciaclocks", "(ciaatb+1) >= ciaclocks", &aa, &ab);
    count_chip_timers(cia_b, ciaclocks, "(ciabta+1) >= ciaclocks", "(ciabtb+1) >= ciaclocks", &ba, &bb);
    if (aa) timer_underflow(cia_a, ICR_TA, ciaata, ciaala, ciaacra);
    if (ab) timer_underflow(cia_a, ICR_TB, ciaatb, ciaalb, ciaacrb);
    if (ba) timer_underflow(cia_b, ICR_TA, ciabta, ciabla, ciabcra);
    if (bb) timer_underflow(cia_b, ICR_TB, ciabtb, ciablb, ciabcrb);
}

void cia_schedule_timers() {
    uint32_t earliest = 0xFFFFFFFF;
    const auto candidate = [&earliest](int counter) {
        const uint32_t d = (uint32_t)counter * ECLOCK_CYCLES + ECLOCK_CYCLES - (uint32_t)eclock_remainder;
        if (d < earliest) earliest = d;
    };
    for (const cia_chip* c : {&cia_a, &cia_b}) {
        if (timer_a_counts_eclock(*c)) candidate(c->ta);
        if (timer_b_counts_eclock(*c)) candidate(c->tb);
    }
    // The slot's last_time is the moment of this update even while no timer
    // runs: the next update counts from it.
    arm_event_at(EV_CIA, cycle_counter + (earliest == 0xFFFFFFFF ? 1 : earliest), cycle_counter);
    if (earliest == 0xFFFFFFFF) disarm_event(EV_CIA);
}

void cia_timer_event() {
    cia_advance_timers();
    cia_schedule_timers();
}

// TAHI/TBHI: the latch's high byte; a stopped timer loads it, a one-shot
// timer loads it and starts.
static void write_timer_high(int& counter, int& latch, int& cr, int value) {
    latch = (latch & 0xFF) | (value << 8);
    if (!(cr & CR_START)) counter = latch;
    if (cr & CR_RUNMODE) {
        counter = latch;
        cr |= CR_START;
    }
}

static void write_control(int& cr, int& counter, int latch, int value) {
    cr = value;
    if (cr & CR_LOAD) {
        cr &= ~CR_LOAD;
        counter = latch;
    }
}

// ---------------------------------------------------------------------------
// Register switch

static int read_tod(cia_chip& c, int reg) {
    switch (reg) {
        case TODHI:
            c.tol = c.tod;
            c.tlatch = 1;
            return (c.tod >> 16) & 0xFF;
        case TODMID:
            return ((c.tlatch ? c.tol : c.tod) >> 8) & 0xFF;
        default:  // TODLO
            if (c.tlatch) {
                c.tlatch = 0;
                return c.tol & 0xFF;
            }
            return c.tod & 0xFF;
    }
}

static void write_tod(cia_chip& c, int reg, int value) {
    const int shift = (reg - TODLO) * 8;
    const int byte_mask = 0xFF << shift;
    if (c.crb & CRB_ALARM) {
        c.alarm = (c.alarm & ~byte_mask) | (value << shift);
        return;
    }
    c.tod = (c.tod & ~byte_mask) | (value << shift);
    c.todon = reg == TODLO;
}

// The registers both chips answer alike; ports, SDR and the CIA-A extras
// are handled by the callers.
static int read_common(cia_chip& c, int reg) {
    switch (reg) {
        case TALO:
            return c.ta & 0xFF;
        case TAHI:
            return (c.ta >> 8) & 0xFF;
        case TBLO:
            return c.tb & 0xFF;
        case TBHI:
            return (c.tb >> 8) & 0xFF;
        case TODLO:
        case TODMID:
        case TODHI:
            return read_tod(c, reg);
        case ICR: {
            const int value = c.icr;
            c.icr = 0;
            c.update_interrupt();
            return value;
        }
        case CRA:
            return c.cra;
        case CRB:
            return c.crb;
        default:
            return 0;
    }
}

static void write_common(cia_chip& c, int reg, int value) {
    switch (reg) {
        case TALO:
        case TAHI:
        case TBLO:
        case TBHI:
        case CRA:
        case CRB:
            cia_advance_timers();
            switch (reg) {
                case TALO:
                    c.la = (c.la & 0xFF00) | value;
                    break;
                case TAHI:
                    write_timer_high(c.ta, c.la, c.cra, value);
                    break;
                case TBLO:
                    c.lb = (c.lb & 0xFF00) | value;
                    break;
                case TBHI:
                    write_timer_high(c.tb, c.lb, c.crb, value);
                    break;
                case CRA:
                    write_control(c.cra, c.ta, c.la, value);
                    break;
                default:
                    write_control(c.crb, c.tb, c.lb, value);
                    break;
            }
            cia_schedule_timers();
            break;
        case TODLO:
        case TODMID:
        case TODHI:
            write_tod(c, reg, value);
            break;
        case ICR:
            cia_set_clear_bits(&c.imask, value);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// The parallel port: its bytes go to the printer command (host/printer), a
// job ends with byte 4.

constexpr int PRINTER_END_OF_JOB = 4;

// CIA-A port B: every byte goes to the printer and sets FLG, the printer's
// acknowledge, without an interrupt evaluation.
static void write_parallel_port(int value) {
    ciaaprb = value;
    if (printer_open) {
        printer_put(value);
        if (value == PRINTER_END_OF_JOB) {
            printer_end_job();
            printer_open = 0;
        }
    } else if (printer_start_job()) {
        printer_open = 1;
        printer_put(value);
    }
    ciaaicr |= ICR_FLG;
}

// ---------------------------------------------------------------------------
// Ports and the per-chip switches

constexpr int PRA_OVERLAY = 0x01;  // CIA-A: Kickstart ROM at address 0
constexpr int PRA_LED = 0x02;      // CIA-A: power LED, lit when 0
constexpr int PRA_FIR0 = 0x40, PRA_FIR1 = 0x80;
constexpr int FLOPPY_STATUS_LINES = 0x3C;
constexpr uint32_t OVERLAY_FIRST_PAGE = 0x00;
constexpr uint32_t OVERLAY_PAGES = 0x20;  // the first 2 MB, whatever the chip RAM size
constexpr int PORT_MODE_MOUSE = 2;

static int read_cia_a_port_a() {
    int v = floppy_status_bits() & FLOPPY_STATUS_LINES;
    const bool port0_mouse = (current_options.joystick_modes & 0xFF) == PORT_MODE_MOUSE;
    const bool fire0 = port0_mouse ? button_down[1] != 0 : (joy0_buttons & 1) != 0;
    if (!fire0) v |= PRA_FIR0;
    if (!(joy1_buttons & 1)) v |= PRA_FIR1;
    return v;
}

static void write_cia_a_port_a(int value) {
    const int old = ciaapra;
    ciaapra = (old & ~(PRA_OVERLAY | PRA_LED)) | (value & (PRA_OVERLAY | PRA_LED));
    host_power_led(ciaapra & PRA_LED);
    const int changed = old ^ ciaapra;
    if (changed & PRA_LED) gui_set_led(0, (ciaapra & PRA_LED) ? 0 : 1);
    if (changed & PRA_OVERLAY) {
        memory_bank* bank = (ciaapra & PRA_OVERLAY) && !rom_replacement_active ? &rom_bank : &chip_ram_bank;
        set_bank_pages(bank, OVERLAY_FIRST_PAGE, OVERLAY_PAGES);
    }
}

int cia_a_read(int reg) {
    switch (reg) {
        case PRA:
            return read_cia_a_port_a();
        case PRB:
            return ciaaprb;
        case DDRA:
            return ciaadra;
        case DDRB:
            return ciaadrb;
        case SDR:
            // The keyboard's bytes are complements and never 1: a 1 read back
            // is the Amiga's own handshake write.
            if (ciaasdr == 1) keyboard_send_state = 2;
            return ciaasdr & 0xFF;
        default:
            return read_common(cia_a, reg);
    }
}

int cia_b_read(int reg) {
    switch (reg) {
        case PRA:
            return ciabpra;
        case PRB:
            return ciabprb;
        case DDRA:
            return ciabdra;
        case DDRB:
            return ciabdrb;
        case SDR:
            return ciabsdr;
        default:
            return read_common(cia_b, reg);
    }
}

void cia_a_write(int reg, int value) {
    value &= 0xFF;
    switch (reg) {
        case PRA:
            write_cia_a_port_a(value);
            break;
        case PRB:
            write_parallel_port(value);
            break;
        case DDRA:
            ciaadra = value;
            break;
        case DDRB:
            ciaadrb = value;
            break;
        case SDR:
            ciaasdr = value;
            break;
        case CRA:
            if (value & CRA_SPMODE) keyboard_handshake_seen = 1;
            write_common(cia_a, reg, value);
            break;
        default:
            write_common(cia_a, reg, value);
            break;
    }
}

void cia_b_write(int reg, int value) {
    value &= 0xFF;
    switch (reg) {
        case PRA:
            ciabpra = current_options.serial_enabled ? update_serial_control_lines(ciabpra, value) : value;
            break;
        case PRB:
            ciabprb = value;
            floppy_control_write(value);
            break;
        case DDRA:
            ciabdra = value;
            break;
        case DDRB:
            ciabdrb = value;
            break;
        case SDR:
            ciabsdr = value;
            break;
        default:
            write_common(cia_b, reg, value);
            break;
    }
}

// ---------------------------------------------------------------------------
// The register bank: CIA-A on odd bytes with A12 low and A13 high, CIA-B on
// even bytes with A12 high and A13 low; a word or long reaches one register
// at most, through its last byte.

constexpr uint32_t CIA_SELECT_MASK = 0x3001;
constexpr uint32_t CIA_A_SELECT = 0x2001;
constexpr uint32_t CIA_B_SELECT = 0x1000;

static int cia_register_of(uint32_t a) { return (int)((a >> 8) & 15); }

static uint32_t cia_bank_bget(uint32_t a) {
    const uint32_t select = a & CIA_SELECT_MASK;
    if (select == CIA_A_SELECT) return (uint32_t)cia_a_read(cia_register_of(a));
    if (select == CIA_B_SELECT) return (uint32_t)cia_b_read(cia_register_of(a));
    return 0;
}

static void cia_bank_bput(uint32_t a, uint32_t v) {
    const uint32_t select = a & CIA_SELECT_MASK;
    if (select == CIA_A_SELECT) cia_a_write(cia_register_of(a), (int)(v & 0xFF));
    if (select == CIA_B_SELECT) cia_b_write(cia_register_of(a), (int)(v & 0xFF));
}

static uint32_t cia_bank_wget(uint32_t a) { return cia_bank_bget(a + 1); }
static uint32_t cia_bank_lget(uint32_t a) { return cia_bank_bget(a + 3); }
static void cia_bank_wput(uint32_t a, uint32_t v) { cia_bank_bput(a + 1, v); }
static void cia_bank_lput(uint32_t a, uint32_t v) { cia_bank_bput(a + 3, v); }

memory_bank cia_register_bank = {cia_bank_lget,        cia_bank_wget, cia_bank_bget,
                                 cia_bank_lput,        cia_bank_wput, cia_bank_bput,
                                 default_host_pointer, check_never,   1};

// ---------------------------------------------------------------------------
// Time of day, the line and frame ticks, the disk index pulse

static void tod_step(cia_chip& c) {
    if (c.todon) c.tod++;
    c.tod &= TOD_MASK;
    // Compared at every step, counting or not.
    if (c.tod == c.alarm) {
        c.icr |= ICR_ALRM;
        c.update_interrupt();
    }
}

constexpr int KEYBOARD_STEP_LINES = 16;  // a waiting key is looked at every 16th line
constexpr int KEYBOARD_WAIT_STEPS = 16;  // steps a sent byte waits for the Amiga
constexpr int KEYBOARD_POWER_UP = 4;     // 0xFD inverted and rotated: power-up key stream
constexpr int KEYBOARD_STREAM_END = 2;   // 0xFE: end of the power-up stream

static void keyboard_step() {
    if (!key_buffer_not_empty() || !keyboard_handshake_seen) return;
    if (++keyboard_line_count % KEYBOARD_STEP_LINES != 0) return;
    switch (keyboard_send_state) {
        case 2:
            keyboard_send_state = 0;
            break;
        case 0:
            if (keyboard_init_step == 0) {
                ciaasdr = KEYBOARD_POWER_UP;
                keyboard_init_step = 1;
            } else if (keyboard_init_step == 1) {
                ciaasdr = KEYBOARD_STREAM_END;
                keyboard_init_step = 2;
            } else {
                ciaasdr = ~key_buffer_take();
                keyboard_send_state = 1;
            }
            ciaaicr |= ICR_SP;
            cia_a_update_interrupt();
            keyboard_wait_count = 0;
            break;
        default:
            if (++keyboard_wait_count % KEYBOARD_WAIT_STEPS == 0) keyboard_send_state = 0;
            break;
    }
}

void cia_line_tick() {
    tod_step(cia_b);
    if (serial_poll_enabled) serial_poll_enabled = poll_serial_input();
    keyboard_step();
}

void cia_frame_tick() {
    tod_step(cia_a);
    serial_poll_enabled = 1;
    flush_serial_output();
    printer_flush();
}

// Slot 5 stays armed with the period it was armed with.
void disk_index_event() {
    const event_entry& e = event_table[EV_DISK_INDEX];
    arm_event_at(EV_DISK_INDEX, e.time + (cycle_counter - e.last_time), cycle_counter);
    ciabicr |= ICR_FLG;
    cia_b_update_interrupt();
}

constexpr int CIAA_PRA_RESET = PRA_OVERLAY | PRA_LED;  // overlay on, power LED off
constexpr int CIAB_PRA_RESET = 0x8C;                   // /DTR, /SEL and /CD high
constexpr int TIMER_RESET = 0xFFFF;

// The registers of both chips as a reset leaves them, at power-on too.
static void cia_registers_reset() {
    keyboard_handshake_seen = 1;
    keyboard_init_step = 0;
    ciaatlatch = ciabtlatch = 0;
    ciaapra = CIAA_PRA_RESET;
    ciaatod = ciabtod = 0;
    ciaatodon = ciabtodon = 0;
    ciaaimask = ciabimask = ciaaicr = ciabicr = 0;
    ciaacra = ciaacrb = ciabcra = ciabcrb = CR_RESET;
    ciaata = ciaatb = ciabta = ciabtb = TIMER_RESET;
    ciaala = ciaalb = ciabla = ciablb = TIMER_RESET;
    eclock_remainder = eclock_remainder_old = 0;
    ciabpra = CIAB_PRA_RESET;
}

void cia_chips_reset() {
    cia_registers_reset();
    cia_schedule_timers();
    if (!rom_replacement_active) set_bank_pages(&rom_bank, OVERLAY_FIRST_PAGE, OVERLAY_PAGES);
    if (current_options.serial_enabled) dtr_turned_off();
}

// What a fresh process starts with: the registers a reset gives, and what
// a reset keeps (cia_chips_reset then schedules the timers and maps the
// overlay).
void cia_power_on() {
    printer_shutdown();
    printer_open = 0;
    cia_registers_reset();
    for (cia_chip* c : {&cia_a, &cia_b}) c->tol = c->alarm = 0;
    ciaaprb = ciaadra = ciaadrb = ciaasdr = ciabprb = ciabdra = ciabdrb = ciabsdr = 0;
    serial_poll_enabled = 0;
    keyboard_send_state = keyboard_handshake_seen = keyboard_init_step = 0;
    keyboard_line_count = keyboard_wait_count = 0;
    battery_clock_control_regs[0] = 9;
    battery_clock_control_regs[1] = 0;
    battery_clock_control_regs[2] = 4;
    battery_clock_time_source = host_local_time;
}

void dump_cia_state() {
    std::printf("A: CRA: %02x, CRB: %02x, IMASK: %02x, TOD: %08lx %7s TA: %04lx, TB: %04lx\n", ciaacra,
                ciaacrb, ciaaimask, (unsigned long)ciaatod, ciaatlatch ? " latched" : "",
                (unsigned long)ciaata, (unsigned long)ciaatb);
    std::printf("B: CRA: %02x, CRB: %02x, IMASK: %02x, TOD: %08lx %7s TA: %04lx, TB: %04lx\n", ciabcra,
                ciabcrb, ciabimask, (unsigned long)ciabtod, ciabtlatch ? " latched" : "",
                (unsigned long)ciabta, (unsigned long)ciabtb);
}

// ---------------------------------------------------------------------------
// Battery clock: 4-bit registers on every fourth byte of page 0xDC showing
// the host's local time, read afresh at every access.

constexpr uint32_t CLOCK_REGISTER_MASK = 0x3F;
constexpr int CLOCK_CONTROL_D = 55, CLOCK_CONTROL_E = 59, CLOCK_CONTROL_F = 63;

static uint32_t battery_clock_read(uint32_t a) {
    const int reg = (int)(a & CLOCK_REGISTER_MASK);
    if (reg == CLOCK_CONTROL_D || reg == CLOCK_CONTROL_E || reg == CLOCK_CONTROL_F)
        return (uint32_t)battery_clock_control_regs[(reg - CLOCK_CONTROL_D) / 4];
    if ((reg & 3) != 3 || reg > 51) return 0;
    struct tm t;
    if (!battery_clock_time_source(&t)) return 0;
    // The year's tens are not reduced modulo 10: 10 in 2000.
    switch (reg) {
        case 3:
            return (uint32_t)(t.tm_sec % 10);
        case 7:
            return (uint32_t)(t.tm_sec / 10);
        case 11:
            return (uint32_t)(t.tm_min % 10);
        case 15:
            return (uint32_t)(t.tm_min / 10);
        case 19:
            return (uint32_t)(t.tm_hour % 10);
        case 23:
            return (uint32_t)(t.tm_hour / 10);
        case 27:
            return (uint32_t)(t.tm_mday % 10);
        case 31:
            return (uint32_t)(t.tm_mday / 10);
        case 35:
            return (uint32_t)((t.tm_mon + 1) % 10);
        case 39:
            return (uint32_t)((t.tm_mon + 1) / 10);
        case 43:
            return (uint32_t)(t.tm_year % 10);
        case 47:
            return (uint32_t)(t.tm_year / 10);
        default:  // 51
            return (uint32_t)t.tm_wday;
    }
}

static uint32_t battery_clock_wget(uint32_t a) { return battery_clock_read(a + 1); }
static uint32_t battery_clock_lget(uint32_t a) { return battery_clock_read(a + 3); }

static void battery_clock_write(uint32_t a, uint32_t v) {
    const int reg = (int)(a & CLOCK_REGISTER_MASK);
    if (reg == CLOCK_CONTROL_D || reg == CLOCK_CONTROL_E || reg == CLOCK_CONTROL_F)
        battery_clock_control_regs[(reg - CLOCK_CONTROL_D) / 4] = (int)(v & 0xFF);
}
static void battery_clock_ignore(uint32_t, uint32_t) {}

memory_bank battery_clock_bank = {battery_clock_lget,   battery_clock_wget,   battery_clock_read,
                                  battery_clock_ignore, battery_clock_ignore, battery_clock_write,
                                  default_host_pointer, check_never,          1};
