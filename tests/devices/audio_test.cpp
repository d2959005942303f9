// The audio channels: register clamps, the DMA state machine of a channel
// through the real line end and its own slot, program-fed playback, ADKCON
// modulation and DMACON switched off while a sample plays.
#include "devices/audio.h"

#include <gtest/gtest.h>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/options.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t AUD0 = 0x0A0;  // AUD0LCH; channel n at + 0x10 * n
constexpr uint16_t INT_AUD0 = 0x0080;

class Audio : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    // Chip time up to the cycle just after the next line end.
    static void to_line_end() {
        const uint32_t left = event_table[EV_LINE_END].time - cycle_counter;
        run_cycles(left);
    }
    static void set_block(int n, uint32_t lc, uint16_t len, uint16_t per) {
        custom_write(AUD0 + 0x10 * n + 0, (uint16_t)(lc >> 16));
        custom_write(AUD0 + 0x10 * n + 2, (uint16_t)lc);
        custom_write(AUD0 + 0x10 * n + 4, len);
        custom_write(AUD0 + 0x10 * n + 6, per);
    }
};

TEST_F(Audio, PeriodVolumeAndLocationWrites) {
    struct Case {
        int sound_enable;
        uint32_t offset;
        uint16_t value;
        int expected;
    };
    const Case cases[] = {
        {0, 0x06, 0, 0xFFFF}, {0, 0x06, 100, 113},   {0, 0x06, 112, 113},  {0, 0x06, 113, 113},
        {0, 0x06, 200, 200},  {3, 0x06, 100, 100},   {3, 0x06, 0, 0xFFFF}, {2, 0x06, 1, 113},
        {0, 0x08, 64, 63},    {0, 0x08, 0x7F, 63},   {0, 0x08, 0x3F, 63},  {0, 0x08, 0x25, 0x25},
        {0, 0x08, 0xFF80, 0}, {0, 0x08, 0x0140, 63},
    };
    for (const Case& c : cases) {
        current_options.sound_enable = c.sound_enable;
        for (int n = 0; n < 4; n++) {
            custom_write(AUD0 + 0x10 * n + c.offset, c.value);
            const sound_channel& ch = sound_channel_table[n];
            const int got = c.offset == 0x06 ? ch.per : ch.volume;
            EXPECT_EQ(got, c.expected) << "channel " << n << " offset " << std::hex << c.offset << " value "
                                       << c.value << " sound_enable " << c.sound_enable;
        }
    }
    custom_write(AUD0 + 0x30, 0x0007);
    custom_write(AUD0 + 0x32, 0x1235);
    EXPECT_EQ(sound_channel_table[3].lc, 0x71234u);  // the low word is even
    EXPECT_EQ(sound_channel_table[0].lc, 0u);
}

TEST_F(Audio, DmaStartsAtTheLineEndAndRaisesItsInterruptOnceWithoutSound) {
    poke_chip_words(0x1000, {0x1122, 0x3344, 0x5566});
    set_block(0, 0x1000, 3, 200);
    run_cycles(50);               // somewhere inside line 0
    custom_write(0x096, 0x8201);  // DMAEN | AUD0EN
    const sound_channel& ch = sound_channel_table[0];
    EXPECT_EQ(ch.state, 1);
    EXPECT_EQ(ch.dma_on, 1);
    EXPECT_EQ(event_table[EV_AUDIO0].time, event_table[EV_LINE_END].time);
    const uint32_t line_end = event_table[EV_LINE_END].time;
    custom_write(0x09C, 0x7FFF);
    to_line_end();
    EXPECT_EQ(ch.state, 5);
    EXPECT_EQ(intreq_reg & INT_AUD0, INT_AUD0);
    EXPECT_EQ(ch.next_word, 0x1122);  // sound_enable 0: the line end fetched nothing
    EXPECT_EQ(ch.pointer, 0x1002u);
    EXPECT_EQ(ch.words_left, 2);
    EXPECT_EQ(event_table[EV_AUDIO0].time, line_end + CYCLES_PER_LINE);

    custom_write(0x09C, INT_AUD0);
    to_line_end();  // the step one line later starts playing the first word
    EXPECT_EQ(ch.state, 2);
    EXPECT_EQ(ch.dat, 0x1122);
    EXPECT_EQ(ch.sample, 0x11);
    EXPECT_EQ(ch.per, 0xFFFF);  // without sound every step is the longest
    EXPECT_EQ(event_table[EV_AUDIO0].time - event_table[EV_AUDIO0].last_time, 0xFFFFu);
    run_cycles(4 * 0xFFFF);
    EXPECT_EQ(intreq_reg & INT_AUD0, 0) << "a second AUD0 without sound emulation";
    EXPECT_EQ(ch.pointer, 0x1002u);
    EXPECT_TRUE(ch.state == 2 || ch.state == 3);
}

TEST_F(Audio, WordFetchesLengthReloadAndTheInterruptAfterTheWrap) {
    current_options.sound_enable = 1;
    poke_chip_words(0x2000, {0x0102, 0x0304, 0x0506, 0x0708});
    set_block(0, 0x2000, 2, 400);
    custom_write(0x096, 0x8201);
    const sound_channel& ch = sound_channel_table[0];
    to_line_end();
    // The line end fetched the first word just before; state 1 replaced it.
    EXPECT_EQ(ch.state, 5);
    EXPECT_EQ(ch.next_word, 0x0304);
    EXPECT_EQ(ch.pointer, 0x2004u);
    EXPECT_EQ(ch.words_left, 1);
    custom_write(0x09C, INT_AUD0);
    to_line_end();
    EXPECT_EQ(ch.state, 2);
    EXPECT_EQ(ch.dat, 0x0304);
    EXPECT_EQ(ch.new_sample, 2);
    to_line_end();  // the fetch at this line end runs out the block
    EXPECT_EQ(ch.next_word, 0x0506);
    EXPECT_EQ(ch.pointer, 0x2000u);
    EXPECT_EQ(ch.irq_gate, 1);
    EXPECT_EQ(ch.words_left, 2);
    EXPECT_EQ(intreq_reg & INT_AUD0, 0);
    // Low byte after one period, then the next high byte with AUD0.
    run_cycles(event_table[EV_AUDIO0].time - cycle_counter);
    EXPECT_EQ(ch.state, 3);
    EXPECT_EQ(ch.sample, 0x04);
    EXPECT_EQ(intreq_reg & INT_AUD0, 0);
    run_cycles(400);
    EXPECT_EQ(ch.state, 2);
    EXPECT_EQ(ch.dat, 0x0506);
    EXPECT_EQ(ch.irq_gate, 0);
    EXPECT_EQ(intreq_reg & INT_AUD0, INT_AUD0);
}

TEST_F(Audio, DmaconOffStopsAStartingChannelAtOnceAndAPlayingOneAtItsUnservedInterrupt) {
    current_options.sound_enable = 1;
    set_block(1, 0x3000, 4, 300);
    custom_write(0x096, 0x8202);
    custom_write(0x096, 0x0002);  // state 1: stopped at once
    EXPECT_EQ(sound_channel_table[1].state, 0);
    EXPECT_EQ(event_table[EV_AUDIO1].active, 0);

    custom_write(0x096, 0x8202);
    to_line_end();
    EXPECT_EQ(sound_channel_table[1].state, 5);
    custom_write(0x096, 0x0200);  // DMAEN off in state 5: stopped at once
    EXPECT_EQ(sound_channel_table[1].state, 0);
    EXPECT_EQ(sound_channel_table[1].sample, 0);
    EXPECT_EQ(event_table[EV_AUDIO1].active, 0);

    custom_write(0x096, 0x8200);
    to_line_end();
    to_line_end();
    ASSERT_EQ(sound_channel_table[1].state, 2);
    custom_write(0x096, 0x0002);  // playing: goes on, with its AUD1 still pending
    EXPECT_EQ(sound_channel_table[1].dma_on, 0);
    run_cycles(event_table[EV_AUDIO1].time - cycle_counter);
    EXPECT_EQ(sound_channel_table[1].state, 3);
    ASSERT_NE(intreq_reg & 0x0100, 0);
    run_cycles(event_table[EV_AUDIO1].time - cycle_counter);
    EXPECT_EQ(sound_channel_table[1].state, 0);
    EXPECT_EQ(event_table[EV_AUDIO1].active, 0);
}

TEST_F(Audio, ProgramFedPlaybackRunsWhileItsInterruptIsServed) {
    custom_write(AUD0 + 0x26, 500);
    custom_write(0x09C, 0x7FFF);
    custom_write(AUD0 + 0x2A, 0xA0B0);
    const sound_channel& ch = sound_channel_table[2];
    EXPECT_EQ(ch.state, 2);
    EXPECT_EQ(intreq_reg & 0x0200, 0x0200);
    EXPECT_EQ(event_table[EV_AUDIO2].time - cycle_counter, 500u);  // the period as written
    custom_write(0x09C, 0x0200);
    run_cycles(500);
    EXPECT_EQ(ch.state, 3);
    EXPECT_EQ(ch.sample, (int8_t)0xB0);
    run_cycles(0xFFFF);  // served: the next word plays, with AUD2 again
    EXPECT_EQ(ch.state, 2);
    EXPECT_EQ(intreq_reg & 0x0200, 0x0200);
    run_cycles(2 * 0xFFFF);  // not served: it stops at the low byte's end
    EXPECT_EQ(ch.state, 0);
    EXPECT_EQ(event_table[EV_AUDIO2].active, 0);

    // An idle channel whose interrupt is already pending does not start.
    custom_write(AUD0 + 0x2A, 0x1234);
    EXPECT_EQ(ch.state, 0);
    EXPECT_EQ(ch.dat, 0x1234);
    EXPECT_EQ(event_table[EV_AUDIO2].active, 0);
}

TEST_F(Audio, AdkconModulationFeedsTheNextChannel) {
    current_options.sound_enable = 1;
    // Channel 0 modulates channel 1's period (USE0P): its words become
    // periods at the low-byte step, clamped like AUD1PER writes.
    poke_chip_words(0x4000, {0x0050, 0x0030, 0x0400});
    set_block(0, 0x4000, 3, 300);
    custom_write(0x09E, 0x8010);
    EXPECT_EQ(sound_channel_table[0].output_mask, 0);
    EXPECT_EQ(sound_channel_table[1].output_mask, ~0);
    custom_write(0x096, 0x8201);
    to_line_end();
    to_line_end();
    const sound_channel& ch0 = sound_channel_table[0];
    ASSERT_EQ(ch0.state, 2);
    EXPECT_EQ(ch0.new_sample, 0);  // USEnP alone fetches at the period step
    run_cycles(event_table[EV_AUDIO0].time - cycle_counter);
    EXPECT_EQ(ch0.state, 3);
    EXPECT_EQ(ch0.dat, 0x0030);
    EXPECT_EQ(sound_channel_table[1].per, 113);
    EXPECT_EQ(ch0.new_sample, 2);

    // Volume modulation (USE2V): channel 2's word becomes channel 3's volume.
    power_on();
    current_options.sound_enable = 1;
    poke_chip_words(0x5000, {0x0011, 0x0022, 0x0033});
    set_block(2, 0x5000, 3, 300);
    custom_write(0x09E, 0x8004);
    custom_write(0x096, 0x8204);
    to_line_end();
    to_line_end();
    to_line_end();
    run_cycles(event_table[EV_AUDIO2].time - cycle_counter);
    ASSERT_EQ(sound_channel_table[2].state, 3);
    run_cycles(event_table[EV_AUDIO2].time - cycle_counter);
    EXPECT_EQ(sound_channel_table[2].state, 2);
    EXPECT_EQ(sound_channel_table[3].volume, sound_channel_table[2].dat);
    EXPECT_EQ(sound_channel_table[3].volume, 0x0033);
}

}  // namespace
