// Beam time: lines and frames on the event table, the work of the frame
// end in its order, the chipset reset and the display geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipset/copper.h"
#include "chipset/custom.h"
#include "chipset/display.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/frontend.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

class Beam : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    void TearDown() override { quit_state = 0; }
};

TEST_F(Beam, FirstLineEndAt227AndHposWithinEveryLine) {
    EXPECT_EQ(cycle_counter, 0u);
    EXPECT_EQ(event_table[EV_LINE_END].time, 227u);
    for (uint32_t line = 0; line < 3; line++) {
        for (uint32_t h = 0; h < CYCLES_PER_LINE; h++) {
            ASSERT_EQ(beam_hpos(), h) << "line " << line;
            ASSERT_EQ(beam_vpos, (int)line);
            run_cycles(1);
        }
    }
    EXPECT_EQ(custom_read(0x006), 0x0300);
}

TEST_F(Beam, FramesOf312LinesOr313WithTheLongFrameBit) {
    struct Case {
        uint16_t vposw;
        int lines;
    };
    const Case cases[] = {{0x0000, 312}, {0x8000, 313}};
    for (const Case& c : cases) {
        power_on();
        custom_write(0x02A, c.vposw);
        intreq_reg = 0;
        const uint32_t frames = frames_completed;
        run_cycles(CYCLES_PER_LINE * (uint32_t)c.lines - 1);
        EXPECT_EQ(beam_vpos, c.lines - 1);
        EXPECT_EQ(frames_completed, frames);
        EXPECT_FALSE(intreq_reg & INT_VERTB);
        clear_pending(PENDING_CHECK_INTERRUPT);
        run_cycles(1);
        EXPECT_EQ(beam_vpos, 0);  // the frame end runs with the beam already at 0
        EXPECT_EQ(frames_completed, frames + 1);
        EXPECT_TRUE(intreq_reg & INT_VERTB);
        EXPECT_TRUE(get_pending() & PENDING_CHECK_INTERRUPT);
        EXPECT_EQ(event_table[EV_LINE_END].time, CYCLES_PER_LINE * ((uint32_t)c.lines + 1));
    }
}

TEST_F(Beam, InterlaceFlipsTheLongFrameBitEveryFrame) {
    custom_write(0x100, 0x0004);  // BPLCON0 LACE
    std::vector<uint16_t> seen;
    for (int f = 0; f < 4; f++) {
        run_cycles(CYCLES_PER_LINE * (long_frame ? 313 : 312));
        seen.push_back(long_frame);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x8000, 0, 0x8000, 0}));
}

// A quit or reset request is taken over at the next frame end, which then
// stops there: no copper restart, no CIA tick, drawing inhibited.
TEST_F(Beam, QuitAndResetRequestsAreTakenAtTheFrameEnd) {
    struct Case {
        void (*request)();
        int state;
    };
    const Case cases[] = {{request_quit, 1}, {request_reset, 2}};
    for (const Case& c : cases) {
        power_on();
        run_cycles(CYCLES_PER_LINE * 10);
        c.request();
        EXPECT_EQ(quit_state, -c.state);
        run_cycles(CYCLES_PER_LINE * 300);
        EXPECT_EQ(quit_state, -c.state) << "only a frame end takes it over";
        cop1lc_reg = 0x4000;
        copper_pc = 0x1234;
        run_cycles(CYCLES_PER_LINE * 2);
        EXPECT_EQ(quit_state, c.state);
        EXPECT_TRUE(get_pending() & PENDING_BREAK);
        EXPECT_TRUE(display_inhibit & DISPLAY_INHIBIT_QUIT);
        EXPECT_EQ(copper_pc, 0x1234u) << "the copper is not restarted";
        quit_state = 0;
    }
    // A quit wins over a later reset request.
    request_quit();
    request_reset();
    EXPECT_EQ(quit_state, -1);
}

TEST_F(Beam, CopperRestartsAtItsFirstListEveryFrame) {
    cop1lc_reg = 0x4000;
    copper_pc = 0x1234;
    run_cycles(CYCLES_PER_LINE * 312);
    EXPECT_EQ(copper_state, 1);
    EXPECT_EQ(copper_pc, 0x4000u);
    EXPECT_EQ(copper_running, 1);
}

TEST_F(Beam, EveryNthFrameIsDrawnAndNoneWhileInhibited) {
    requested_options.frame_rate_divisor = 3;
    run_cycles(CYCLES_PER_LINE * 312);  // the first frame end applies it (the next frame is drawn)
    EXPECT_EQ(current_options.frame_rate_divisor, 3);
    std::vector<int> drawn;
    for (int f = 0; f < 7; f++) {
        drawn.push_back(frame_skip_counter == 0);
        run_cycles(CYCLES_PER_LINE * 312);
    }
    EXPECT_EQ(drawn, (std::vector<int>{1, 0, 0, 1, 0, 0, 1}));
    display_inhibit = 1;
    for (int f = 0; f < 4; f++) {
        run_cycles(CYCLES_PER_LINE * 312);
        EXPECT_NE(frame_skip_counter, 0);
    }
}

TEST_F(Beam, DiskChangeCheckAtTheFirstFrameEndAndEveryFifth) {
    std::vector<int> checked;
    for (int f = 0; f < 11; f++) {
        run_cycles(CYCLES_PER_LINE * 312);
        checked.push_back(disk_change_countdown == 4);
    }
    EXPECT_EQ(checked, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// Interlace with line doubling: the frame end after a long field (no VPOSW
// write) holds the picture, but the copper restart still comes.
TEST_F(Beam, LongFieldOfALineDoubledInterlaceIsHeld) {
    current_options.line_doubling = 1;
    custom_write(0x100, 0x0004);
    long_frame = 0x8000;  // this field is long; the frame end flips it to 0
    frame_skip_counter = 0;
    cop1lc_reg = 0x5000;
    run_cycles(CYCLES_PER_LINE * 313);
    EXPECT_EQ(long_frame, 0);
    EXPECT_EQ(interlace_hold_count, 1) << "held: the drawing steps did not run";
    EXPECT_EQ(copper_pc, 0x5000u);
    run_cycles(CYCLES_PER_LINE * 312);
    EXPECT_EQ(interlace_hold_count, 0);
    current_options.line_doubling = 0;
}

// The long-frame bit cleared on line 312 of a long frame leaves the beam
// on line 313 of a frame of 312 lines: the frame still ends there, and the
// ones after it too. A CPU write of 0 to VPOSW, a copper MOVE to it and a
// read of it (a read of a write-only register writes 0) all clear the bit;
// with LACE every other field is long.
TEST_F(Beam, ClearingTheLongFrameBitOnTheLastLineEndsTheFrame) {
    enum Trigger { CPU_WRITE, COPPER_MOVE, CPU_READ };
    struct Case {
        const char* name;
        Trigger trigger;
    };
    const Case cases[] = {
        {"CPU write of 0 to VPOSW", CPU_WRITE},
        {"copper MOVE to 0x02A", COPPER_MOVE},
        {"read of VPOSW", CPU_READ},
    };
    for (const Case& c : cases) {
        for (int doubling : {0, 1}) {
            for (int lace : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + (doubling ? ", line doubling" : "") +
                             (lace ? ", LACE" : ""));
                power_on();
                current_options.line_doubling = doubling;
                custom_chips_reset();
                if (lace) custom_write(0x100, 0x0004);  // BPLCON0 LACE
                custom_write(0x02A, 0x8000);            // a long frame
                if (c.trigger == COPPER_MOVE) {
                    // WAIT line 255; WAIT line 312 (256 + 0x38); MOVE 0 to
                    // VPOSW (IR1 0x802A passes the copper's danger test and
                    // selects 0x02A); WAIT for ever.
                    poke_chip_words(0x5000, {0xFFDF, 0xFFFE, 0x3801, 0xFFFE, 0x802A, 0x0000, 0xFFFF, 0xFFFE});
                    custom_write(0x080, 0);
                    custom_write(0x082, 0x5000);
                    custom_write(0x096, 0x8280);  // SET | DMAEN | COPEN
                    custom_write(0x088, 0);       // COPJMP1
                } else {
                    while (beam_vpos != 312) run_cycles(CYCLES_PER_LINE);
                    if (c.trigger == CPU_WRITE)
                        custom_write(0x02A, 0);
                    else
                        custom_read(0x02A);
                    EXPECT_EQ(long_frame, 0);
                }
                for (int f = 0; f < 4; f++) {
                    intreq_reg = 0;
                    const uint32_t frames = frames_completed;
                    for (int line = 0; line < 313 && frames_completed == frames; line++) {
                        run_cycles(CYCLES_PER_LINE);
                        ASSERT_LE(beam_vpos, 312);
                        ASSERT_LT(current_line_index + 1, LINE_INDEXES);
                    }
                    ASSERT_EQ(frames_completed, frames + 1) << "frame " << f;
                    ASSERT_TRUE(intreq_reg & INT_VERTB) << "frame " << f;
                }
                if (!lace) {
                    EXPECT_EQ(long_frame, 0) << "the bit was cleared";
                }
            }
        }
    }
    current_options.line_doubling = 0;
}

TEST_F(Beam, ResetPutsTheChipsInTheirStartingState) {
    for (uint16_t c : colour_registers) EXPECT_EQ(c, 0xFFFF);
    intena_reg = 0x4020;
    intreq_reg = 0x0020;
    adkcon_reg = 0x0011;
    dmacon_reg = 0x0200;
    custom_write(0x02E, 2);
    run_cycles(5000);
    set_pending(PENDING_BREAK | PENDING_STOPPED | PENDING_DISK_DMA | PENDING_INTERRUPT_NOW);
    custom_chips_reset();
    EXPECT_EQ(cycle_counter, 0u);
    EXPECT_EQ(get_pending(), PENDING_BREAK);
    EXPECT_EQ(intena_reg, 0);
    EXPECT_EQ(dmacon_reg, 0);
    EXPECT_EQ(intreq_reg, 0x0020);  // INTREQ and ADKCON are kept
    EXPECT_EQ(adkcon_reg, 0x0011);
    EXPECT_EQ(copcon_reg, 0);
    EXPECT_EQ(beam_vpos, 0);
    EXPECT_TRUE(event_table[EV_LINE_END].active);
    EXPECT_EQ(event_table[EV_LINE_END].time, CYCLES_PER_LINE);
    for (int slot = 1; slot < EVENT_SLOTS; slot++) EXPECT_FALSE(event_table[slot].active) << slot;
    EXPECT_EQ(next_event_cycle, CYCLES_PER_LINE);
    clear_pending(PENDING_BREAK);
}

// Horizontal centring after a reset starts from the display window in
// force, not from the widest stop the frame before the reset saw.
TEST_F(Beam, ResetForgetsTheGreatestDisplayWindowStop) {
    current_options.center_horizontal = 1;  // the right edge of the widest stop at the window's right
    custom_chips_reset();
    ASSERT_EQ(host_frame_buffer.width, 800);
    custom_write(0x08E, 0x2C81);  // DIWSTRT
    custom_write(0x090, 0x2CFF);  // DIWSTOP: stop at line pixel 808, beyond the host width
    custom_write(0x092, 0x0038);  // DDFSTRT
    custom_write(0x094, 0x00D0);  // DDFSTOP
    custom_write(0x100, 0x1000);  // one plane
    custom_write(0x096, 0x8300);  // SET | DMAEN | BPLEN
    while (beam_vpos != 150) run_cycles(CYCLES_PER_LINE);
    EXPECT_EQ(bitplane_extent.greatest_hstop, 808);
    custom_write(0x090, 0x2CC1);  // a stop at 784, inside the host width
    custom_chips_reset();
    EXPECT_EQ(display_h_offset, 0);
    current_options.center_horizontal = 0;
}

TEST_F(Beam, GeometryMapsLinesToRows) {
    // 800x300 without aspect correction: line 21 is row 0, one row a line;
    // all 292 lines from 21 fit, and the rows below the last line show it.
    EXPECT_EQ(host_frame_buffer.height, 300);
    EXPECT_EQ(first_drawn_line, 21);
    EXPECT_EQ(line_to_row[20], -1);
    EXPECT_EQ(line_to_row[21], 0);
    EXPECT_EQ(line_to_row[312], 291);
    EXPECT_EQ(lines_fitting, -1);
    EXPECT_EQ(row_to_line[0], 21);
    EXPECT_EQ(row_to_line[291], 312);
    EXPECT_EQ(row_to_line[299], 312);

    // 200 rows: the lines from 221 on do not fit.
    current_options.display_height = 200;
    host_display_open();
    custom_chips_reset();
    EXPECT_EQ(lines_fitting, 200);
    EXPECT_EQ(line_to_row[220], 199);
    EXPECT_EQ(line_to_row[221], -1);

    // Aspect correction on a short host picture: rows are shared, and each
    // row keeps one line; every row names the nearest line at or above it.
    current_options.aspect_correction = 1;
    current_options.display_width = 640;
    current_options.display_height = 200;
    host_display_open();
    custom_chips_reset();
    EXPECT_EQ(host_frame_buffer.height, 200);
    int shown = 0, last_row = -1;
    for (int i = 0; i < 313; i++) {
        const int r = line_to_row[i];
        if (r == -1) continue;
        shown++;
        EXPECT_GT(r, last_row) << "line " << i << ": rows are never shared or out of order";
        last_row = r;
    }
    EXPECT_EQ(shown, 200);  // 256 lines onto 200 rows: every row keeps one
    for (int j = 0; j < 200; j++) {
        const int line = row_to_line[j];
        ASSERT_GE(line, 0) << j;
        EXPECT_LE(line_to_row[line], j);
    }
}

TEST_F(Beam, DualPlayfieldTables) {
    struct Case {
        int pixel, pf1, pf2, front1, front2, colour1, colour2;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0, 0, 0, 0}, {0x01, 1, 0, 1, 1, 1, 1},    {0x02, 0, 1, 2, 2, 9, 9},
        {0x03, 1, 1, 1, 2, 1, 9}, {0x55, 15, 0, 1, 1, 15, 15}, {0xAA, 0, 15, 2, 2, 0x2A, 0x2A},
        {0x40, 8, 0, 1, 1, 8, 8}, {0x20, 0, 4, 2, 2, 12, 12},  {0x7F, 15, 7, 1, 2, 15, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pf1_value[c.pixel], c.pf1) << c.pixel;
        EXPECT_EQ(pf2_value[c.pixel], c.pf2) << c.pixel;
        EXPECT_EQ(dual_pf_front1[c.pixel], c.front1) << c.pixel;
        EXPECT_EQ(dual_pf_front2[c.pixel], c.front2) << c.pixel;
        EXPECT_EQ(dual_pf_colour1[c.pixel], c.colour1) << c.pixel;
        EXPECT_EQ(dual_pf_colour2[c.pixel], c.colour2) << c.pixel;
    }
}

}  // namespace
