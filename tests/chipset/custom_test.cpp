// The custom chips as far as they go: interrupt and DMA control registers,
// the interrupt level, the reset and the beam's lines and frames.
#include "chipset/custom.h"

#include <gtest/gtest.h>

#include "chipset/events.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"

namespace {

class CustomChips : public testing::Test {
protected:
    void SetUp() override {
        set_default_options();
        current_options.cpu_speed = 1;
        requested_options = current_options;
        quit_state = 0;
        intena_reg = intreq_reg = dmacon_reg = 0;
        clear_pending(0xFFFFFFFF);
    }
    void TearDown() override {
        intena_reg = intreq_reg = dmacon_reg = 0;
        clear_pending(0xFFFFFFFF);
    }
    memory_bank& bank = custom_chip_bank;
};

TEST_F(CustomChips, InterruptLevelFromIntenaAndIntreq) {
    struct Case {
        uint16_t intena;
        uint16_t intreq;
        int level;
    };
    const Case cases[] = {
        {0x4020, 0x0020, 3},  {0x0020, 0x0020, -1}, {0x7FFF, 0x0000, -1}, {0x4000, 0x4000, -1},
        {0x7FFF, 0x1800, 5},  {0x7FFF, 0x2000, 6},  {0x7FFF, 0x2001, 6},  {0x7FFF, 0x0400, 4},
        {0x7FFF, 0x0080, 4},  {0x7FFF, 0x0008, 2},  {0x7FFF, 0x0004, 1},  {0x7FFF, 0x0011, 3},
        {0x4001, 0x0FFE, -1}, {0x6000, 0x3FFF, 6},
    };
    for (const Case& c : cases) {
        intena_reg = c.intena;
        intreq_reg = c.intreq;
        EXPECT_EQ(pending_interrupt_level(), c.level) << std::hex << c.intena << " " << c.intreq;
    }
}

TEST_F(CustomChips, ControlRegistersSetAndClearAndReadBack) {
    struct Case {
        uint32_t write_address;
        uint16_t value;
        uint32_t read_address;
        uint16_t expected;
        bool check_requested;
    };
    const Case cases[] = {
        {0xDFF09A, 0xC020, 0xDFF01C, 0x4020, true},   // INTENA set
        {0xDFF09A, 0x0020, 0xDFF01C, 0x4000, true},   // INTENA clear
        {0xDFF09C, 0x8028, 0xDFF01E, 0x0028, true},   // INTREQ set
        {0xDFF09C, 0x0008, 0xDFF01E, 0x0020, true},   // INTREQ clear
        {0xDFF096, 0xE3FF, 0xDFF002, 0x03FF, false},  // DMACON: bits 13-15 never stored
        {0xDFF096, 0x0100, 0xDFF002, 0x02FF, false},
        {0xDFF29A, 0x8001, 0xC0001C, 0x4001, true},  // every 512-byte repeat in the bank
    };
    for (const Case& c : cases) {
        clear_pending(0xFFFFFFFF);
        bank.wput(c.write_address, c.value);
        EXPECT_EQ(bank.wget(c.read_address), c.expected) << std::hex << c.write_address << " " << c.value;
        EXPECT_EQ((get_pending() & PENDING_CHECK_INTERRUPT) != 0, c.check_requested)
            << std::hex << c.write_address;
    }
    EXPECT_EQ(bank.bget(0xDFF01C), 0x40u);
    EXPECT_EQ(bank.bget(0xDFF01D), 0x01u);
    EXPECT_EQ(bank.lget(0xDFF01C), 0x40010020u);  // INTENAR, INTREQR
    EXPECT_EQ(bank.wget(0xDFF180), 0u);           // the stand-in answers 0 elsewhere
    EXPECT_EQ(bank.check(0xDFF000, 2), 0);
}

TEST_F(CustomChips, ByteAndLongWritesGoThroughTheWordPath) {
    testing::internal::CaptureStderr();
    bank.bput(0xDFF09B, 0xC0);  // the word 0xC0C0 into INTENA
    bank.bput(0xDFF09D, 0x80);  // 0x8080 into INTREQ
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Byte put to custom register.\n");
    EXPECT_EQ(intena_reg, 0x40C0);
    EXPECT_EQ(intreq_reg, 0x0080);
    bank.lput(0xDFF09A, 0x00C00080);  // INTENA then INTREQ, both clearing
    EXPECT_EQ(intena_reg, 0x4000);
    EXPECT_EQ(intreq_reg, 0x0000);
}

TEST_F(CustomChips, DiskDmaRequestIsDoneOnlyWithDiskDmaOn) {
    struct Case {
        uint16_t dmacon;
        bool still_pending;
    };
    const Case cases[] = {{0x0000, true}, {0x0010, true}, {0x0200, true}, {0x0210, false}};
    for (const Case& c : cases) {
        dmacon_reg = c.dmacon;
        set_pending(PENDING_DISK_DMA);
        disk_dma_transfer();
        EXPECT_EQ((get_pending() & PENDING_DISK_DMA) != 0, c.still_pending) << std::hex << c.dmacon;
    }
}

TEST_F(CustomChips, ResetArmsTheLineEndAndKeepsOnlyTheBreak) {
    intena_reg = 0x4020;
    intreq_reg = 0x0020;
    dmacon_reg = 0x0200;
    for (event_entry& e : event_table) e = event_entry{1, 5, 0, nullptr};
    cycle_counter = 12345;
    set_pending(PENDING_BREAK | PENDING_STOPPED | PENDING_DISK_DMA | PENDING_INTERRUPT_NOW);
    custom_chips_reset();
    EXPECT_EQ(cycle_counter, 0u);
    EXPECT_EQ(get_pending(), PENDING_BREAK);
    EXPECT_EQ(intena_reg, 0);
    EXPECT_EQ(dmacon_reg, 0);
    EXPECT_EQ(intreq_reg, 0x0020);  // kept across a reset
    EXPECT_EQ(beam_vpos, 0);
    EXPECT_TRUE(event_table[EV_LINE_END].active);
    EXPECT_EQ(event_table[EV_LINE_END].time, CYCLES_PER_LINE);
    for (int slot = 1; slot < EVENT_SLOTS; slot++) EXPECT_FALSE(event_table[slot].active) << slot;
    EXPECT_EQ(next_event_cycle, CYCLES_PER_LINE);
}

TEST_F(CustomChips, LinesOf227CyclesAndFramesOf312Lines) {
    custom_chips_reset();
    const uint32_t frames_before = frame_counter;
    for (uint32_t c = 1; c <= CYCLES_PER_LINE * LINES_PER_FRAME; c++) {
        event_step();
        if (c == CYCLES_PER_LINE - 1) {
            EXPECT_EQ(beam_vpos, 0);
        }
        if (c == CYCLES_PER_LINE) {
            EXPECT_EQ(beam_vpos, 1);
        }
        if (c == CYCLES_PER_LINE * LINES_PER_FRAME - 1) {
            EXPECT_EQ(beam_vpos, LINES_PER_FRAME - 1);
            EXPECT_EQ(frame_counter, frames_before);
            EXPECT_FALSE(intreq_reg & 0x0020);
        }
    }
    EXPECT_EQ(beam_vpos, 0);
    EXPECT_EQ(frame_counter, frames_before + 1);
    EXPECT_TRUE(intreq_reg & 0x0020);  // VERTB
    EXPECT_TRUE(get_pending() & PENDING_CHECK_INTERRUPT);
    EXPECT_EQ(event_table[EV_LINE_END].time, CYCLES_PER_LINE * (LINES_PER_FRAME + 1));
}

TEST_F(CustomChips, DrawnFramesApplyTheRequestedSettings) {
    custom_chips_reset();
    requested_options.frame_rate_divisor = 3;
    requested_options.joystick_modes = 0x0100;
    requested_options.instant_blits = 1;
    beam_frame_end();  // the frame after it is drawn at divisor 1: applied
    EXPECT_EQ(current_options.frame_rate_divisor, 3);
    EXPECT_EQ(current_options.joystick_modes, 0x0100);
    EXPECT_EQ(current_options.instant_blits, 1);
    // From now on only every third frame is drawn and applies settings.
    int applied = 0;
    for (int frame = 0; frame < 9; frame++) {
        requested_options.joystick_modes = frame;
        beam_frame_end();
        if (current_options.joystick_modes == frame) applied++;
    }
    EXPECT_EQ(applied, 3);
}

}  // namespace
