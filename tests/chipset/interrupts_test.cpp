// INTENA, INTREQ and the interrupt level; DMACON and what its writes start;
// ADKCON; the long-frame bit of VPOSW; the chip dump.
#include <gtest/gtest.h>

#include <string>

#include "chipset/blitter.h"
#include "chipset/copper.h"
#include "chipset/custom.h"
#include "core/newcpu.h"
#include "devices/audio.h"
#include "devices/serial.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

class Interrupts : public testing::Test {
protected:
    void SetUp() override { power_on(); }
};

TEST_F(Interrupts, LevelOfEveryRequestBit) {
    struct Case {
        uint16_t intena, intreq;
        int level;
    };
    const Case cases[] = {
        {0x4001, 0x0001, 1},  {0x4002, 0x0002, 1},  {0x4004, 0x0004, 1},  {0x4008, 0x0008, 2},
        {0x4010, 0x0010, 3},  {0x4020, 0x0020, 3},  {0x4040, 0x0040, 3},  {0x4080, 0x0080, 4},
        {0x4100, 0x0100, 4},  {0x4200, 0x0200, 4},  {0x4400, 0x0400, 4},  {0x4800, 0x0800, 5},
        {0x5000, 0x1000, 5},  {0x6000, 0x2000, 6},  {0x7FFF, 0x1800, 5},  {0x7FFF, 0x2001, 6},
        {0x7FFF, 0x0011, 3},  {0x4000, 0x4000, -1}, {0x0020, 0x0020, -1}, {0x7FFF, 0x0000, -1},
        {0x4001, 0x0FFE, -1},
    };
    for (const Case& c : cases) {
        intena_reg = c.intena;
        intreq_reg = c.intreq;
        EXPECT_EQ(pending_interrupt_level(), c.level) << std::hex << c.intena << " " << c.intreq;
    }
}

TEST_F(Interrupts, SetClearWritesAndTheCheckTheyRequest) {
    struct Case {
        uint32_t offset;
        uint16_t value;
        uint16_t intena, intreq;
        int level;
    };
    const Case steps[] = {
        {0x09A, 0xC020, 0x4020, 0x0000, -1},  // INTENA set: INTEN | VERTB
        {0x09C, 0x8020, 0x4020, 0x0020, 3},   // INTREQ set VERTB
        {0x09A, 0x4000, 0x0020, 0x0020, -1},  // INTEN cleared: bit 5 still in both
        {0x09A, 0x8000, 0x0020, 0x0020, -1},  // a set of no bits changes nothing
        {0x09A, 0xC000, 0x4020, 0x0020, 3},  {0x09C, 0x0020, 0x4020, 0x0000, -1},  // INTREQ clear
    };
    for (const Case& s : steps) {
        clear_pending(PENDING_CHECK_INTERRUPT);
        custom_write(s.offset, s.value);
        EXPECT_EQ(intena_reg, s.intena) << std::hex << s.offset << " " << s.value;
        EXPECT_EQ(intreq_reg, s.intreq) << std::hex << s.offset << " " << s.value;
        EXPECT_EQ(pending_interrupt_level(), s.level) << std::hex << s.offset << " " << s.value;
        EXPECT_TRUE(get_pending() & PENDING_CHECK_INTERRUPT) << std::hex << s.offset << " " << s.value;
    }
}

TEST_F(Interrupts, ClearingReceiveBufferFullClearsItInSerdatrToo) {
    serdatr_value = 0x4000 | 0x3000;
    custom_write(0x09C, 0x8800);  // set RBF: SERDATR untouched
    EXPECT_EQ(intreq_reg & 0x0800, 0x0800);
    EXPECT_EQ(serdatr_value, 0x7000);
    custom_write(0x09C, 0x0800);
    EXPECT_EQ(intreq_reg & 0x0800, 0);
    EXPECT_EQ(serdatr_value, 0x3000);
    serdatr_value = 0x7000;
    write_intreq(0x0020);  // clearing another bit leaves RBF alone
    EXPECT_EQ(serdatr_value, 0x7000);
}

TEST_F(Interrupts, DmaconStoresBitsZeroToTwelveOnly) {
    custom_write(0x096, 0xFFFF);
    EXPECT_EQ(dmacon_reg, 0x1FFF);
    EXPECT_EQ(custom_read(0x002), 0x1FFF);
    blitter_state = 1;
    blit_params.zero = 1;
    EXPECT_EQ(custom_read(0x002), 0x7FFF);  // BBUSY and BZERO from the blitter
    blitter_state = 0;
    blit_params.zero = 0;
    custom_write(0x096, 0x0F00);
    EXPECT_EQ(dmacon_reg, 0x10FF);
}

TEST_F(Interrupts, CopperStartsOnTheRiseOfCopen) {
    cop1lc_reg = 0x2000;
    custom_write(0x096, 0x8280);  // DMAEN | COPEN: the copper jumps to COP1LC
    EXPECT_EQ(copper_pc, 0x2000u);
    EXPECT_EQ(copper_running, 1);
    cop1lc_reg = 0x3000;
    custom_write(0x096, 0x8080);  // COPEN already set: no restart
    EXPECT_EQ(copper_pc, 0x2000u);
    custom_write(0x096, 0x0080);
    custom_write(0x096, 0x8080);
    EXPECT_EQ(copper_pc, 0x3000u);
}

TEST_F(Interrupts, BlitterPriorityHoldsTheProcessorOnlyDuringABlit) {
    testing::internal::CaptureStderr();
    custom_write(0x096, 0x8400);  // no blit pending: only stored
    EXPECT_FALSE(get_pending() & PENDING_BLITTER_HOLD);
    EXPECT_EQ(dmacon_reg & 0x0400, 0x0400);
    custom_write(0x096, 0x0400);
    blitter_state = 1;
    custom_write(0x096, 0x8400);
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD);
    clear_pending(PENDING_BLITTER_HOLD);
    custom_write(0x096, 0x0400);
    custom_write(0x096, 0x8400);
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD);
    clear_pending(PENDING_BLITTER_HOLD);
    blitter_state = 0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: program is doing blitpri hacks.\n");
}

TEST_F(Interrupts, AudioDmaStartsAtTheNextLineEndAndStopsBeforeIt) {
    sound_channel_table[0].lc = 0x1000;
    sound_channel_table[0].len = 8;
    run_cycles(50);
    custom_write(0x096, 0x8201);  // DMAEN | AUD0EN
    const sound_channel& ch = sound_channel_table[0];
    EXPECT_EQ(ch.state, 1);
    EXPECT_EQ(ch.dma_on, 1);
    EXPECT_EQ(ch.pointer, 0x1000u);
    EXPECT_EQ(ch.words_left, 8);
    EXPECT_EQ(ch.new_sample, 2);
    EXPECT_TRUE(event_table[EV_AUDIO0].active);
    EXPECT_EQ(event_table[EV_AUDIO0].time, event_table[EV_LINE_END].time);
    custom_write(0x096, 0x0001);  // off again before that line end
    EXPECT_EQ(ch.state, 0);
    EXPECT_EQ(ch.dma_on, 0);
    EXPECT_FALSE(event_table[EV_AUDIO0].active);
    // Without DMAEN the channel bit alone starts nothing.
    custom_write(0x096, 0x0200);
    custom_write(0x096, 0x8002);
    EXPECT_EQ(sound_channel_table[1].state, 0);
}

TEST_F(Interrupts, AdkconModulatorsAreSilenced) {
    struct Case {
        uint16_t write;
        int masks[4];
    };
    const Case cases[] = {
        {0x8001, {0, -1, -1, -1}},  // USE0V
        {0x8020, {0, 0, -1, -1}},   // USE1P
        {0x0021, {-1, -1, -1, -1}},
        {0x8088, {-1, -1, -1, 0}},  // USE3V, USE3P
    };
    for (const Case& c : cases) {
        custom_write(0x09E, c.write);
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(sound_channel_table[n].output_mask, c.masks[n]) << std::hex << c.write;
    }
    EXPECT_EQ(custom_read(0x010), 0x0088);
}

TEST_F(Interrupts, VposwChangesOnlyTheLongFrameBit) {
    custom_write(0x02A, 0x7FFF);
    EXPECT_EQ(long_frame, 0);
    EXPECT_EQ(vposw_written, 0);
    custom_write(0x02A, 0x8000);
    EXPECT_EQ(long_frame, 0x8000);
    EXPECT_EQ(vposw_written, 1);
    vposw_written = 0;
    custom_write(0x02A, 0x8123);  // the same bit again: not a change
    EXPECT_EQ(vposw_written, 0);
}

TEST_F(Interrupts, ChipDumpText) {
    dmacon_reg = 0x0280;
    intena_reg = 0x4020;
    intreq_reg = 0x0021;
    beam_vpos = 0x2C;
    run_cycles(0x15);
    testing::internal::CaptureStderr();
    dump_custom_state();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DMACON: 280 INTENA: 4020 INTREQ: 21 VPOS: 2c HPOS: 15\n");
    frame_time_count = 4;
    frame_time_total_ms = 81;
    testing::internal::CaptureStderr();
    dump_custom_state();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DMACON: 280 INTENA: 4020 INTREQ: 21 VPOS: 2c HPOS: 15\n"
              "Average frame time: 20 ms [frames: 4 time: 81]\n");
}

// The processor takes the level one instruction after the change, through
// the run loop.
TEST_F(Interrupts, ProcessorTakesTheLevelThroughTheRunLoop) {
    // A supervisor program with mask 0 at 0x1000: NOPs; vector 27 (level 3)
    // points at 0x2000.
    poke_chip_words(0x1000, {0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    poke_chip_words(0x2000, {0x4E71, 0x4E71});
    poke_chip_words(0x6C, {0x0000, 0x2000});
    poke_chip_words(0x100, {0x0000});
    custom_write(0x09A, 0xC020);
    custom_write(0x09C, 0x8020);
    load_new_pc(0x1000);
    cpu_state.sr = 0x2000;
    decompose_sr();
    clear_pending(0xFFFFFFFF);
    set_pending(PENDING_CHECK_INTERRUPT);
    run_machine_cycles(1);  // one instruction (cpu_speed 1): the check becomes "now"
    EXPECT_EQ(current_pc(), 0x1002u);
    run_machine_cycles(1);  // the next instruction, then the interrupt
    EXPECT_EQ(current_pc(), 0x2000u);
    EXPECT_EQ(cpu_state.imask, 3);
}

}  // namespace
