// The CIAs: timers through the real event step, interrupt control, the
// register bank and its byte lanes, time of day, reset, the ports with the
// ROM overlay and the fire buttons, the keyboard transfer, the printer pipe,
// the disk index pulse and the battery clock.
#include "chipset/cia.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "chipset/keybuf.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/input.h"
#include "host/printer.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

enum { PRA = 0, PRB, DDRA, DDRB, TALO, TAHI, TBLO, TBHI, TODLO, TODMID, TODHI, REG11, SDR, ICR, CRA, CRB };
constexpr uint16_t INT_PORTS = 0x0008;
constexpr uint32_t INTREQ = 0x09C;
constexpr uint32_t LINE = 227;

class Cia : public testing::Test {
protected:
    void SetUp() override { power_on(); }
};

void clear_intreq() { custom_write(INTREQ, 0x7FFF); }
void run_to(uint32_t cycle) { run_cycles(cycle - cycle_counter); }

// ---------------------------------------------------------------------------
// Timers

TEST_F(Cia, OneShotTimerUnderflowsAfterItsCountAndStops) {
    run_to(100);
    cia_a_write(ICR, 0x81);  // mask TA
    cia_a_write(CRA, 0x08);  // one-shot, stopped
    cia_a_write(TALO, 9);
    cia_a_write(TAHI, 0);  // a one-shot timer starts at its high byte
    EXPECT_EQ(ciaacra & 1, 1);
    clear_intreq();
    run_to(149);
    EXPECT_EQ(ciaaicr & 1, 0);
    EXPECT_EQ(intreq_reg & INT_PORTS, 0);
    run_to(150);  // (9 + 1) ticks of 5 colour clocks
    EXPECT_EQ(ciaaicr, 0x81);
    EXPECT_EQ(intreq_reg & INT_PORTS, INT_PORTS);
    EXPECT_EQ(cia_a_read(TALO), 9);
    EXPECT_EQ(cia_a_read(TAHI), 0);
    EXPECT_EQ(ciaacra & 1, 0);
    EXPECT_FALSE(event_table[EV_CIA].active);
}

// Both chips, both timers: continuous timers fire every (latch + 1) x 5
// colour clocks; CIA-B requests EXTER.
TEST_F(Cia, ContinuousTimersOfBothChipsFireWithTheirPeriods) {
    struct Case {
        bool chip_b, timer_b;
        int latch;
        uint16_t intreq_bit;
    };
    const Case cases[] = {
        {false, false, 9, 0x0008},
        {false, true, 99, 0x0008},
        {true, false, 0, 0x2000},
        {true, true, 1000, 0x2000},
    };
    for (const Case& c : cases) {
        power_on();
        SCOPED_TRACE(testing::Message() << "chip " << (c.chip_b ? "B" : "A") << " timer "
                                        << (c.timer_b ? "B" : "A") << " latch " << c.latch);
        auto write = c.chip_b ? cia_b_write : cia_a_write;
        const int lo = c.timer_b ? TBLO : TALO, hi = c.timer_b ? TBHI : TALO + 1, cr = c.timer_b ? CRB : CRA;
        int& icr = c.chip_b ? ciabicr : ciaaicr;
        const int bit = c.timer_b ? 2 : 1;
        write(ICR, 0x80 | bit);
        write(lo, c.latch & 0xFF);
        write(hi, c.latch >> 8);
        write(cr, 0x01);  // START, continuous
        const uint32_t period = (uint32_t)(c.latch + 1) * 5;
        for (int n = 1; n <= 3; n++) {
            clear_intreq();
            icr = 0;
            run_cycles(period - 1);
            EXPECT_EQ(icr & bit, 0) << "underflow " << n;
            run_cycles(1);
            EXPECT_EQ(icr & bit, bit) << "underflow " << n;
            EXPECT_EQ(intreq_reg & c.intreq_bit, c.intreq_bit) << "underflow " << n;
        }
    }
}

TEST_F(Cia, TimerReadsBetweenEventsShowTheLatestUpdate) {
    cia_a_write(TALO, 0xE8);
    cia_a_write(TAHI, 0x03);  // 1000
    cia_a_write(CRA, 0x01);
    run_cycles(100);
    const int lo = cia_a_read(TALO), hi = cia_a_read(TAHI);
    run_cycles(100);
    EXPECT_EQ(cia_a_read(TALO), lo);
    EXPECT_EQ(cia_a_read(TAHI), hi);
    EXPECT_EQ(hi << 8 | lo, 1000);  // no event yet: the value of the start
    cia_a_write(CRA, 0x01);         // a control write brings it up to date
    EXPECT_EQ(cia_a_read(TAHI) << 8 | cia_a_read(TALO), 1000 - 40);
}

TEST_F(Cia, TimerBCountsTimerAUnderflows) {
    struct Case {
        int tb_latch;
        int every;  // timer B underflows with every n-th underflow of timer A
    };
    const Case cases[] = {{0, 1}, {2, 3}};
    for (const Case& c : cases) {
        power_on();
        cia_a_write(TALO, 4);
        cia_a_write(TAHI, 0);
        cia_a_write(TBLO, c.tb_latch);
        cia_a_write(TBHI, 0);
        cia_a_write(CRB, 0x41);  // START, count timer A underflows
        cia_a_write(CRA, 0x01);
        for (int n = 1; n <= 2 * c.every + 1; n++) {
            ciaaicr = 0;
            run_cycles(25);
            EXPECT_EQ(ciaaicr & 1, 1) << c.tb_latch << " TA underflow " << n;
            EXPECT_EQ((ciaaicr >> 1) & 1, n % c.every == 0 ? 1 : 0) << c.tb_latch << " TA underflow " << n;
        }
    }
}

TEST_F(Cia, InputModesThatNeverCountKeepTheSlotIdle) {
    struct Case {
        int reg, value;
    };
    const Case cases[] = {
        {CRA, 0x21},  // timer A counting CNT pulses
        {CRB, 0x21},  // timer B counting CNT pulses
        {CRB, 0x61},  // timer B counting CNT while timer A underflows
        {CRA, 0x00},  // stopped
    };
    for (const Case& c : cases) {
        power_on();
        cia_b_write(c.reg, c.value);
        EXPECT_FALSE(event_table[EV_CIA].active) << c.reg << " " << c.value;
        run_cycles(0x10000 * 5 + 10);
        EXPECT_EQ(ciabicr & 3, 0) << c.reg << " " << c.value;
    }
}

TEST_F(Cia, LoadStrobeReloadsARunningTimerAndMovesTheEvent) {
    cia_a_write(TALO, 99);
    cia_a_write(TAHI, 0);
    cia_a_write(CRA, 0x01);
    EXPECT_EQ(event_table[EV_CIA].time, cycle_counter + 500);
    run_cycles(250);
    cia_a_write(CRA, 0x11);  // LOAD: not stored, counter = latch
    EXPECT_EQ(ciaacra, 0x01);
    EXPECT_EQ(ciaata, 99);
    EXPECT_EQ(event_table[EV_CIA].time, cycle_counter + 500);
}

TEST_F(Cia, HighByteWriteLoadsOnlyAStoppedTimer) {
    cia_a_write(TALO, 0x10);
    cia_a_write(TAHI, 0x02);
    EXPECT_EQ(ciaata, 0x210);  // stopped: loaded
    cia_a_write(CRA, 0x01);
    run_cycles(50);
    cia_a_write(TALO, 0x00);
    cia_a_write(TAHI, 0x05);  // running and continuous: only the latch
    EXPECT_EQ(ciaala, 0x500);
    EXPECT_EQ(ciaata, 0x210 - 10);
}

// A write that falls between two E-clock ticks leaves remainders behind: the
// scheduled event then finds the timer one tick short, and a follow-up
// event a few colour clocks later takes the underflow.
TEST_F(Cia, RemainderRuleDelaysUnderflowsAfterAnOffTickWrite) {
    run_to(3);
    cia_a_write(TALO, 9);
    cia_a_write(TAHI, 0);
    cia_a_write(CRA, 0x01);
    std::vector<uint32_t> underflows, events;
    for (uint32_t c = cycle_counter; c < 260; c++) {
        const uint32_t due = event_table[EV_CIA].time;
        run_cycles(1);
        if (cycle_counter == due) events.push_back(cycle_counter);
        if (ciaaicr & 1) underflows.push_back(cycle_counter);
        ciaaicr = 0;
    }
    EXPECT_EQ(underflows, (std::vector<uint32_t>{53, 102, 151, 201, 254}));
    EXPECT_EQ(events, (std::vector<uint32_t>{50, 53, 102, 151, 201, 250, 251, 254}));
}

TEST_F(Cia, IcrReadClearsAndMaskWritesSetOrClear) {
    // An underflow with its mask bit clear: the bit alone, no request.
    cia_a_write(TALO, 0);
    cia_a_write(TAHI, 0);
    cia_a_write(CRA, 0x09);
    clear_intreq();
    run_cycles(5);
    EXPECT_EQ(ciaaicr, 0x01);
    EXPECT_EQ(intreq_reg & INT_PORTS, 0);
    // Setting the mask evaluates nothing.
    cia_a_write(ICR, 0x81);
    EXPECT_EQ(intreq_reg & INT_PORTS, 0);
    EXPECT_EQ(cia_a_read(ICR), 0x01);
    EXPECT_EQ(ciaaicr, 0);

    struct Case {
        int before, write, after;
    };
    const Case cases[] = {{0x1F, 0x7F, 0x00}, {0x00, 0x82, 0x02}, {0x05, 0x82, 0x07}, {0x07, 0x02, 0x05}};
    for (const Case& c : cases) {
        ciaaimask = c.before;
        cia_a_write(ICR, c.write);
        EXPECT_EQ(ciaaimask, c.after) << std::hex << c.before << " " << c.write;
    }
}

// Every evaluation that finds an enabled bit writes INTREQ again, IR set or
// not; the ICR read is an evaluation too.
TEST_F(Cia, EveryEvaluationWithAnEnabledBitRequestsAgain) {
    cia_a_write(ICR, 0x84);  // ALRM
    ciaaalarm = 0x10;
    ciaatod = 0x10;
    ciaaicr = 0x04;  // pending, IR not yet set
    clear_intreq();
    cia_frame_tick();  // the alarm compare: counter stopped at 0x10 equals it
    EXPECT_EQ(ciaaicr, 0x84);
    EXPECT_EQ(intreq_reg & INT_PORTS, INT_PORTS);
    clear_intreq();
    cia_frame_tick();
    EXPECT_EQ(intreq_reg & INT_PORTS, INT_PORTS);
    clear_intreq();
    EXPECT_EQ(cia_a_read(ICR), 0x84);
    EXPECT_EQ(intreq_reg & INT_PORTS, 0);  // the read left nothing pending
    EXPECT_EQ(ciaaicr, 0);
}

// Random timer and control writes of both chips between stretches of chip
// time: the timers must never be passed by more than one underflow per
// update (the unit aborts with its assertion if they are).
TEST_F(Cia, RandomTimerAndControlWritesKeepTheInvariants) {
    std::mt19937 random(20261227);
    const int regs[] = {TALO, TAHI, TBLO, TBHI, CRA, CRB, ICR};
    int underflows = 0;
    for (int i = 0; i < 20000; i++) {
        const int reg = regs[random() % 7];
        int value = (int)(random() & 0xFF);
        if (reg == TAHI || reg == TBHI) value &= 0x03;  // short periods: many events
        if (reg == CRA || reg == CRB) value &= 0x7F;    // time-of-day writes stay with the counter
        (random() & 1 ? cia_a_write : cia_b_write)(reg, value);
        run_cycles(random() % 300);
        if ((ciaaicr | ciabicr) & 3) underflows++;
        ciaaicr = ciabicr = 0;
        for (int t : {ciaata, ciaatb, ciabta, ciabtb}) ASSERT_TRUE(t >= 0 && t <= 0xFFFF) << i;
    }
    EXPECT_GT(underflows, 500);
}

// ---------------------------------------------------------------------------
// Register bank

TEST_F(Cia, ByteLanesWordAndLongAccessesOfBothChips) {
    memory_bank& bank = cia_register_bank;
    ciaasdr = 0x5A;
    ciabsdr = 0xA5;
    struct Case {
        uint32_t address;
        int size;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xBFEC01, 1, 0x5A},  // CIA-A SDR
        {0xBFDC00, 1, 0xA5},  // CIA-B SDR
        {0xBFEC00, 1, 0},     // even byte of CIA-A's page: nothing
        {0xBFDC01, 1, 0},     // odd byte of CIA-B's page: nothing
        {0xBFEC00, 2, 0x5A},  // word at even: CIA-A's register in the low byte
        {0xBFDC00, 2, 0},     // word never reaches CIA-B
        {0xBFEBFE, 4, 0x5A},  // long: its last byte
        {0xA0EC01, 1, 0x5A},  // a mirror
        {0xBFCC01, 1, 0},     // A12 and A13 both low: neither
        {0xBFFC00, 1, 0},     // both high: neither
        {0xBFEB01, 1, 0},     // register 11
        {0xBFDB00, 1, 0},     // register 11 of CIA-B
    };
    for (const Case& c : cases) {
        const uint32_t v = c.size == 1   ? bank.bget(c.address)
                           : c.size == 2 ? bank.wget(c.address)
                                         : bank.lget(c.address);
        EXPECT_EQ(v, c.expected) << std::hex << c.address << " size " << c.size;
    }
    bank.wput(0xBFDC00, 0x1234);  // through 0xBFDC01: neither chip
    EXPECT_EQ(ciabsdr, 0xA5);
    EXPECT_EQ(ciaasdr, 0x5A);
    bank.wput(0xBFEC00, 0x1234);  // through 0xBFEC01: CIA-A, the low byte
    EXPECT_EQ(ciaasdr, 0x34);
    bank.lput(0xBFDBFD, 0x77);  // long: last byte 0xBFDC00, CIA-B SDR
    EXPECT_EQ(ciabsdr, 0x77);
    bank.bput(0xBFEB01, 0x99);  // register 11 ignores writes
    EXPECT_EQ(bank.bget(0xBFEB01), 0u);
    bank.bput(0xBFE201, 0x1FF);  // the low 8 bits only
    EXPECT_EQ(ciaadra, 0xFF);
}

TEST_F(Cia, ResetValues) {
    ciaaalarm = 0x123;
    ciaaprb = 0x42;
    ciabsdr = 0x24;
    cia_chips_reset();
    struct Case {
        const char* name;
        int value, expected;
    };
    const Case cases[] = {
        {"ciaata", ciaata, 0xFFFF},
        {"ciabtb", ciabtb, 0xFFFF},
        {"ciaala", ciaala, 0xFFFF},
        {"ciablb", ciablb, 0xFFFF},
        {"ciaacra", ciaacra, 4},
        {"ciabcrb", ciabcrb, 4},
        {"ciaaicr", ciaaicr, 0},
        {"ciabimask", ciabimask, 0},
        {"ciaatod", ciaatod, 0},
        {"ciabtodon", ciabtodon, 0},
        {"ciaapra", ciaapra, 3},
        {"ciabpra", ciabpra, 0x8C},
        {"alarm kept", ciaaalarm, 0x123},
        {"port B kept", ciaaprb, 0x42},
        {"SDR kept", ciabsdr, 0x24},
        {"handshake", keyboard_handshake_seen, 1},
        {"init step", keyboard_init_step, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_FALSE(event_table[EV_CIA].active);
    EXPECT_EQ(cia_b_read(REG11), 0);
}

// ---------------------------------------------------------------------------
// Time of day

TEST_F(Cia, TodHiReadLatchesUntilTodLo) {
    ciabtod = 0x12FFFE;
    ciabtodon = 1;
    EXPECT_EQ(cia_b_read(TODHI), 0x12);
    run_cycles(3 * LINE);  // the counter runs on: 0x130001
    EXPECT_EQ(ciabtod, 0x130001);
    EXPECT_EQ(cia_b_read(TODMID), 0xFF);
    EXPECT_EQ(cia_b_read(TODLO), 0xFE);
    EXPECT_EQ(cia_b_read(TODMID), 0x00);  // latch released: the counter again
    EXPECT_EQ(cia_b_read(TODLO), 0x01);   // no TODHI read first: the live counter
}

TEST_F(Cia, TodWritesStopAndStartOrSetTheAlarm) {
    ciabtod = 0x10;
    ciabtodon = 1;
    cia_b_write(TODHI, 0x01);
    EXPECT_EQ(ciabtodon, 0);
    cia_b_write(TODMID, 0x02);
    run_cycles(2 * LINE);
    EXPECT_EQ(ciabtod, 0x010210);  // stopped since the first write
    cia_b_write(TODLO, 0x03);
    EXPECT_EQ(ciabtodon, 1);
    run_cycles(2 * LINE);
    EXPECT_EQ(ciabtod, 0x010205);

    cia_b_write(CRB, 0x80);  // ALARM: the writes go to the alarm
    cia_b_write(TODHI, 0x01);
    cia_b_write(TODMID, 0x02);
    cia_b_write(TODLO, 0x08);
    EXPECT_EQ(ciabalarm, 0x010208);
    EXPECT_EQ(ciabtodon, 1);
    cia_b_write(ICR, 0x84);
    clear_intreq();
    ciabicr = 0;
    run_cycles(2 * LINE);  // 0x010207
    EXPECT_EQ(ciabicr & 4, 0);
    run_cycles(LINE);  // 0x010208: the alarm
    EXPECT_EQ(ciabicr, 0x84);
    EXPECT_EQ(intreq_reg & INT_EXTER, INT_EXTER);
}

TEST_F(Cia, TodCountsLinesOnCiaBAndFramesOnCiaA) {
    ciaatodon = ciabtodon = 1;
    ciabtod = 0xFFFFFF;
    run_cycles(LINE);
    EXPECT_EQ(ciabtod, 0);  // 24 bits wrap
    run_frames(0);
    const uint32_t frames = frames_completed;
    const int a = ciaatod, b = ciabtod;
    run_cycles(2 * 312 * LINE);
    EXPECT_EQ(frames_completed - frames, 2u);
    EXPECT_EQ(ciaatod - a, 2);
    EXPECT_EQ(ciabtod - b, 2 * 312);
}

// After reset both counters stand at 0, equal to their alarms: ALRM at every
// step, without a request while its mask bit is clear.
TEST_F(Cia, StoppedCounterEqualToItsAlarmSetsAlrmAtEveryStep) {
    clear_intreq();
    run_cycles(LINE);
    EXPECT_EQ(ciabicr, 0x04);
    EXPECT_EQ(cia_b_read(ICR), 0x04);
    run_cycles(LINE);
    EXPECT_EQ(ciabicr, 0x04);
    EXPECT_EQ(intreq_reg & INT_EXTER, 0);
}

// ---------------------------------------------------------------------------
// Ports

TEST_F(Cia, PortAReadsTheFireButtonsAndTheDriveLines) {
    struct Case {
        int joystick_modes;
        int left_button, joy0, joy1;
        int expected;
    };
    const Case cases[] = {
        {0x0002, 0, 0, 0, 0xFC},                           // mouse on port 0, nothing pressed
        {0x0002, 1, 0, 0, 0xBC},                           // left mouse button: /FIR0 low
        {0x0002, 0, 1, 0, 0xFC},                           // a mouse port ignores joy0_buttons
        {0x0000, 1, 0, 0, 0xFC},                           // a joystick port ignores the mouse button
        {0x0000, 0, 1, 0, 0xBC}, {0x0202, 0, 0, 1, 0x7C},  // port 1's fire whatever its mode
    };
    for (const Case& c : cases) {
        current_options.joystick_modes = c.joystick_modes;
        button_down[1] = c.left_button;
        joy0_buttons = c.joy0;
        joy1_buttons = c.joy1;
        EXPECT_EQ(cia_a_read(PRA), c.expected) << std::hex << c.joystick_modes << " " << c.left_button;
    }
}

TEST_F(Cia, OverlayBitMapsRomOrChipRamOnlyWhenItChanges) {
    struct Case {
        int replacement, value;
        memory_bank* at_zero;
    };
    const Case cases[] = {
        {0, 0x00, &chip_ram_bank}, {0, 0x01, &rom_bank},      {0, 0x03, &rom_bank},
        {0, 0x02, &chip_ram_bank}, {1, 0x01, &chip_ram_bank}, {1, 0x00, &chip_ram_bank},
    };
    for (const Case& c : cases) {
        rom_replacement_active = c.replacement;
        cia_a_write(PRA, c.value);
        EXPECT_EQ(memory_bank_table[0], c.at_zero) << c.replacement << " " << c.value;
        EXPECT_EQ(memory_bank_table[0x1F], c.at_zero) << c.replacement << " " << c.value;
        EXPECT_EQ(ciaapra, c.value & 3);
    }
    // The same bit again changes no mapping.
    rom_replacement_active = 0;
    cia_a_write(PRA, 0x01);
    set_bank_pages(&chip_ram_bank, 0, 1);
    cia_a_write(PRA, 0x03);
    EXPECT_EQ(memory_bank_table[0], &chip_ram_bank);
}

TEST_F(Cia, CiaBPortsStoreTheirValues) {
    cia_b_write(PRA, 0x3F);
    cia_b_write(PRB, 0x79);
    cia_b_write(DDRA, 0xC0);
    EXPECT_EQ(cia_b_read(PRA), 0x3F);
    EXPECT_EQ(cia_b_read(PRB), 0x79);
    EXPECT_EQ(cia_b_read(DDRA), 0xC0);
}

TEST_F(Cia, DiskIndexPulseSetsFlgAndKeepsItsPeriod) {
    arm_event(EV_DISK_INDEX, 1000);
    cia_b_write(ICR, 0x90);
    for (int n = 0; n < 3; n++) {
        clear_intreq();
        ciabicr = 0;
        run_cycles(999);
        EXPECT_EQ(ciabicr & 0x10, 0) << n;
        run_cycles(1);
        EXPECT_EQ(ciabicr & 0x10, 0x10) << n;
        EXPECT_EQ(intreq_reg & INT_EXTER, INT_EXTER) << n;
    }
}

// ---------------------------------------------------------------------------
// Keyboard transfer

struct sdr_byte {
    uint32_t step;  // keyboard step (16 lines each) at which SP came
    int value;
};

// Runs lines one at a time and notes every byte the keyboard puts into the
// SDR (SP set), clearing the ICR as a handler would.
std::vector<sdr_byte> watch_keyboard(int lines, bool take_each = false) {
    std::vector<sdr_byte> seen;
    for (int i = 0; i < lines; i++) {
        run_cycles(LINE);
        if (ciaaicr & 0x08) {
            seen.push_back({(uint32_t)keyboard_line_count / 16, cia_a_read(SDR)});
            cia_a_read(ICR);
            if (take_each) {
                cia_a_write(SDR, 1);
                cia_a_read(SDR);
            }
        }
    }
    return seen;
}

TEST_F(Cia, KeysReachTheSdrInvertedAfterThePowerUpBytes) {
    cia_a_write(ICR, 0x88);
    EXPECT_TRUE(watch_keyboard(100).empty());  // nothing waits: nothing is sent
    EXPECT_EQ(keyboard_line_count, 0);
    feed_key_event(0x20 << 1);
    feed_key_event(0x20 << 1 | 1);
    clear_intreq();
    const std::vector<sdr_byte> seen = watch_keyboard(16 * 30);
    ASSERT_EQ(seen.size(), 4u);
    const sdr_byte expected[] = {{1, 4}, {2, 2}, {3, 0xBF}, {20, 0xBE}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen[i].step, expected[i].step) << i;
        EXPECT_EQ(seen[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(intreq_reg & INT_PORTS, INT_PORTS);
    EXPECT_FALSE(key_buffer_not_empty());
}

// The Amiga's handshake (1 written and read back) ends the wait: the next
// byte comes two steps later (one step for the taken state, one to send),
// the power-up bytes included.
TEST_F(Cia, TakenByteEndsTheWait) {
    feed_key_event(0x45 << 1);
    feed_key_event(0x45 << 1 | 1);
    feed_key_event(0x40 << 1);
    const std::vector<sdr_byte> seen = watch_keyboard(16 * 12, true);
    ASSERT_EQ(seen.size(), 5u);
    const uint32_t steps[] = {1, 3, 5, 7, 9};
    const int values[] = {4, 2, (uint8_t)~0x8A, (uint8_t)~0x8B, (uint8_t)~0x80};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(seen[i].step, steps[i]) << i;
        EXPECT_EQ(seen[i].value, values[i]) << i;
    }
}

TEST_F(Cia, NoBytesWithoutTheHandshakeLine) {
    keyboard_handshake_seen = 0;
    feed_key_event(0x10 << 1);
    EXPECT_TRUE(watch_keyboard(64).empty());
    cia_a_write(CRA, 0x40);  // SPMODE: the handshake
    EXPECT_EQ(keyboard_handshake_seen, 1);
    EXPECT_EQ(watch_keyboard(16).size(), 1u);
}

// ---------------------------------------------------------------------------
// Printer

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The command's output, once it has written `size` bytes (or after 5 s).
std::string wait_for_file(const std::string& path, size_t size) {
    std::string content;
    for (int i = 0; i < 500; i++) {
        content = read_file(path);
        if (content.size() >= size) break;
        usleep(10000);
    }
    return content;
}

class Printer : public Cia {
protected:
    void SetUp() override {
        power_on();
        char dir_template[] = "/tmp/tyx-printer-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
        file = dir + "/out";
    }
    void TearDown() override {
        printer_shutdown();
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, file;
};

TEST_F(Printer, BytesOfOneJobReachTheCommandAndSetFlg) {
    std::snprintf(printer_command, sizeof printer_command, "cat > '%s'", file.c_str());
    for (int b : {0x48, 0x69, 0x04}) {
        ciaaicr = 0;
        cia_a_write(PRB, b);
        EXPECT_EQ(ciaaicr, 0x10) << b;  // FLG, without an evaluation
        EXPECT_EQ(printer_open, b != 4) << b;
    }
    EXPECT_EQ(wait_for_file(file, 3), "Hi\x04");
}

TEST_F(Printer, TestRomPrintsThroughCiaAPortB) {
    if (!power_on_with_rom("printer_rom")) GTEST_SKIP() << "printer_rom not built";
    std::snprintf(printer_command, sizeof printer_command, "cat > '%s'", file.c_str());
    testing::internal::CaptureStderr();
    run_frames(3);  // the ROM ends the run after two
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(quit_state, 1);
    EXPECT_EQ(wait_for_file(file, 3), "Hi\x04");
    EXPECT_EQ(chip_ram_lget(0x400), 3u);  // the ROM saw FLG after every byte
}

// A command that does not read (or does not exist) loses its job with one
// line, and tyx goes on; the next job starts a new command.
TEST_F(Printer, CommandThatStopsReadingDropsTheJob) {
    struct Case {
        const char* command;
    };
    const Case cases[] = {{"true"}, {"/nonexistent/cmd 2>/dev/null"}};
    for (const Case& c : cases) {
        std::snprintf(printer_command, sizeof printer_command, "%s", c.command);
        testing::internal::CaptureStderr();
        cia_a_write(PRB, 'x');
        usleep(300000);  // the command has ended
        for (int i = 0; i < 5 * 1024; i++) cia_a_write(PRB, 'a' + i % 26);
        cia_frame_tick();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("does not take its output"), std::string::npos) << c.command << ": " << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.command << ": one line";
        EXPECT_EQ(printer_open, 1) << c.command;  // the rest of the job is dropped
        cia_a_write(PRB, 4);
        EXPECT_EQ(printer_open, 0) << c.command;
    }
    std::snprintf(printer_command, sizeof printer_command, "cat > '%s'", file.c_str());
    cia_a_write(PRB, 'o');
    cia_a_write(PRB, 'k');
    cia_a_write(PRB, 4);
    EXPECT_EQ(wait_for_file(file, 3), "ok\x04");
}

// The command gets the pipe as its standard input and no other descriptor
// of tyx than standard output and error, even one opened without
// close-on-exec.
TEST_F(Printer, CommandInheritsNoDescriptorsOfTyx) {
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    std::snprintf(printer_command, sizeof printer_command, "ls /proc/self/fd > '%s'", file.c_str());
    cia_a_write(PRB, 4);                                // opens the command, which writes its list
    cia_a_write(PRB, 4);                                // and closes it
    EXPECT_EQ(wait_for_file(file, 8), "0\n1\n2\n3\n");  // 3: the directory ls reads
    close(stray);
}

// The pipe is flushed at the frame end, not held until the job's end.
TEST_F(Printer, FrameTickFlushesAnOpenJob) {
    std::snprintf(printer_command, sizeof printer_command, "cat > '%s'", file.c_str());
    cia_a_write(PRB, 'A');
    cia_a_write(PRB, 'B');
    cia_frame_tick();
    EXPECT_EQ(wait_for_file(file, 2), "AB");
    EXPECT_EQ(printer_open, 1);
}

// ---------------------------------------------------------------------------
// Battery clock

struct tm fixed_time;
int fixed_time_source(struct tm* out) {
    *out = fixed_time;
    return 1;
}
int failing_time_source(struct tm* out) {
    *out = {};
    return 0;
}

TEST_F(Cia, BatteryClockRegistersShowTheHostTime) {
    struct Case {
        int year, month, mday, hour, min, sec, wday;
        int regs[13];  // registers 3, 7, ... 51
    };
    const Case cases[] = {
        // Tuesday 2025-01-07 13:45:29: January reads 1 and 0, the year's tens 12.
        {125, 0, 7, 13, 45, 29, 2, {9, 2, 5, 4, 3, 1, 7, 0, 1, 0, 5, 12, 2}},
        // Friday 1999-12-31 23:59:58
        {99, 11, 31, 23, 59, 58, 5, {8, 5, 9, 5, 3, 2, 1, 3, 2, 1, 9, 9, 5}},
        // Saturday 2000-01-01 00:00:00: the tens of the year are 10
        {100, 0, 1, 0, 0, 0, 6, {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 10, 6}},
    };
    battery_clock_time_source = fixed_time_source;
    for (const Case& c : cases) {
        fixed_time = {};
        fixed_time.tm_year = c.year;
        fixed_time.tm_mon = c.month;
        fixed_time.tm_mday = c.mday;
        fixed_time.tm_hour = c.hour;
        fixed_time.tm_min = c.min;
        fixed_time.tm_sec = c.sec;
        fixed_time.tm_wday = c.wday;
        for (int i = 0; i < 13; i++) {
            const uint32_t reg = 3 + 4 * (uint32_t)i;
            EXPECT_EQ(battery_clock_bank.bget(0xDC0000 + reg), (uint32_t)c.regs[i])
                << c.year << " reg " << reg;
            EXPECT_EQ(battery_clock_bank.bget(0xDC0040 + reg), (uint32_t)c.regs[i]) << "the block repeats";
        }
        EXPECT_EQ(battery_clock_bank.wget(0xDC0002), (uint32_t)c.regs[0]);
        EXPECT_EQ(battery_clock_bank.lget(0xDC0000), (uint32_t)c.regs[0]);
        EXPECT_EQ(battery_clock_bank.bget(0xDC0002), 0u);
        EXPECT_EQ(battery_clock_bank.bget(0xDC0004), 0u);
    }
    battery_clock_time_source = failing_time_source;
    for (uint32_t reg = 3; reg <= 51; reg += 4) EXPECT_EQ(battery_clock_bank.bget(0xDC0000 + reg), 0u) << reg;
}

TEST_F(Cia, BatteryClockControlRegistersKeepWhatIsWritten) {
    EXPECT_EQ(battery_clock_bank.bget(0xDC0037), 9u);
    EXPECT_EQ(battery_clock_bank.bget(0xDC003B), 0u);
    EXPECT_EQ(battery_clock_bank.bget(0xDC003F), 4u);
    battery_clock_bank.bput(0xDC0037, 1);
    EXPECT_EQ(battery_clock_bank.bget(0xDC0037), 1u);
    battery_clock_bank.bput(0xDC007B, 0xAB);  // E through the repeat, the whole byte kept
    EXPECT_EQ(battery_clock_bank.bget(0xDC003B), 0xABu);
    battery_clock_bank.wput(0xDC0036, 0x0005);  // word writes are ignored
    battery_clock_bank.lput(0xDC0034, 0x00000005);
    EXPECT_EQ(battery_clock_bank.bget(0xDC0037), 1u);
    battery_clock_bank.bput(0xDC0003, 7);  // a time register ignores writes
    cia_chips_reset();                     // reset keeps the control registers
    EXPECT_EQ(battery_clock_bank.bget(0xDC0037), 1u);
}

TEST_F(Cia, BatteryClockReadsTheRealHostTime) {
    const time_t now = time(nullptr);
    struct tm t;
    ASSERT_NE(localtime_r(&now, &t), nullptr);
    EXPECT_EQ(battery_clock_bank.bget(0xDC002F), (uint32_t)(t.tm_year / 10));
    EXPECT_EQ(battery_clock_bank.bget(0xDC0033), (uint32_t)t.tm_wday);
}

}  // namespace
