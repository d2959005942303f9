// The copper: its registers, the pace of jumps, MOVEs and WAITs, the cycles
// bitplane fetch takes from it, the position compares with their masks,
// waiting for the blitter, SKIP, COPEN and the restart at every frame end.
#include "chipset/copper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "chipset/blitter.h"
#include "chipset/custom.h"
#include "chipset/disk.h"
#include "chipset/display.h"
#include "chipset/events.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t LIST = 0x1000;
constexpr uint32_t LIST2 = 0x2000;
constexpr int LINE = 227;
constexpr uint32_t FRAME = 312 * 227;  // a short frame

constexpr uint32_t COPCON = 0x02E, COP1LCH = 0x080, COP1LCL = 0x082, COP2LCH = 0x084, COP2LCL = 0x086;
constexpr uint32_t COPJMP1 = 0x088, COPJMP2 = 0x08A, DMACON = 0x096;
constexpr uint16_t COLOR00 = 0x180, COLOR01 = 0x182, COLOR02 = 0x184, COLOR03 = 0x186;
constexpr uint16_t COPPER_DMA_ON = 0x8280;  // SET | DMAEN | COPEN
// A WAIT for line 255 at HPOS 0xFE, which no line reaches: the end of a list.
constexpr uint16_t END1 = 0xFFFF, END2 = 0xFFFE;

void run_to_hpos(int h) { run_cycles((uint32_t)((h - (int)beam_hpos() + LINE) % LINE)); }

void run_to_cycle(uint32_t c) { run_cycles(c - cycle_counter); }

void set_list(uint32_t base, uint32_t address) {
    custom_write(base, (uint16_t)(address >> 16));
    custom_write(base + 2, (uint16_t)address);
}

// The copper starts at LIST on line 0 at HPOS h (the rise of COPEN is a
// jump); returns the cycle of the jump.
uint32_t start_copper_at(int h, const std::vector<uint16_t>& list) {
    poke_chip_words(LIST, list);
    run_to_hpos(h);
    set_list(COP1LCH, LIST);
    custom_write(DMACON, COPPER_DMA_ON);
    return cycle_counter;
}

struct Change {
    uint32_t cycle;
    int reg;
    uint16_t value;
};

// Runs one cycle at a time and notes every change of a colour register.
std::vector<Change> watch_colours(uint32_t cycles) {
    std::vector<Change> seen;
    uint16_t before[32];
    std::memcpy(before, colour_registers, sizeof before);
    for (uint32_t i = 0; i < cycles; i++) {
        run_cycles(1);
        for (int r = 0; r < 32; r++) {
            if (colour_registers[r] == before[r]) continue;
            seen.push_back({cycle_counter, r, colour_registers[r]});
            before[r] = colour_registers[r];
        }
    }
    return seen;
}

// The cycle at which colour register r first changes within `cycles`, or 0.
uint32_t cycle_of_colour_change(int r, uint32_t cycles) {
    for (const Change& c : watch_colours(cycles))
        if (c.reg == r) return c.cycle;
    return 0;
}

// Copper firings within `cycles`, counted one cycle at a time.
int copper_firings(uint32_t cycles) {
    int n = 0;
    for (uint32_t i = 0; i < cycles; i++) {
        const event_entry& e = event_table[EV_COPPER];
        if (e.active && e.time == cycle_counter + 1) n++;
        run_cycles(1);
    }
    return n;
}

// A line with no bitplane decision left to make, so that the display
// globals a test sets stay as set until the next line begins.
void line_decided() { current_line_plan.dma_state = -1; }

// Heavy bitplane DMA the way the display rule reaches it: the vertical
// window open (and never closing), BPLEN and DMAEN on, 5 or 6 planes.
void heavy_fetch(int planes, int start, int length) {
    display_window_vstart = display_window_vstop = 400;
    vertical_window_open = 1;
    effective_plane_count = planes;
    fetch_start = start;
    fetch_length = length;
    line_decided();
    custom_write(DMACON, 0x8300);  // SET | DMAEN | BPLEN
    ASSERT_EQ(copper_slot_mode, -1);
}

// The display and blitter globals the tests set by hand, as a power-on
// leaves them, put back after each test.
struct DisplaySnapshot {
    uint16_t bplcon0;
    int planes, effective_planes, start, stop, length, vstart, vstop, vertical_open, slot_mode;
    line_plan plan;
    line_fetch_record fetch;

    void take() {
        *this = {bplcon0_reg,          plane_count,      effective_plane_count, fetch_start,
                 fetch_stop,           fetch_length,     display_window_vstart, display_window_vstop,
                 vertical_window_open, copper_slot_mode, current_line_plan,     line_fetch};
    }
    void restore() const {
        bplcon0_reg = bplcon0;
        plane_count = planes;
        effective_plane_count = effective_planes;
        fetch_start = start;
        fetch_stop = stop;
        fetch_length = length;
        display_window_vstart = vstart;
        display_window_vstop = vstop;
        vertical_window_open = vertical_open;
        copper_slot_mode = slot_mode;
        current_line_plan = plan;
        line_fetch = fetch;
        blitter_state = 0;
    }
};

class Copper : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        display.take();
    }
    void TearDown() override { display.restore(); }
    DisplaySnapshot display;
};

// ---------------------------------------------------------------------------
// Registers

TEST_F(Copper, ListAddressAndCopconWrites) {
    struct Case {
        uint32_t offset;
        uint16_t value;
        uint32_t cop1lc, cop2lc;
        int copcon;
    };
    const Case steps[] = {
        {COP1LCH, 0x0007, 0x00070000, 0, 0},
        {COP1LCL, 0x1235, 0x00071234, 0, 0},  // bit 0 of the low half is dropped
        {COP1LCH, 0xABCD, 0xABCD1234, 0, 0},  // the high half is stored whole
        {COP2LCL, 0xFFFF, 0xABCD1234, 0x0000FFFE, 0},
        {COP2LCH, 0x0001, 0xABCD1234, 0x0001FFFE, 0},
        {COPCON, 0x0002, 0xABCD1234, 0x0001FFFE, 2},
        {COPCON, 0xFFFF, 0xABCD1234, 0x0001FFFE, 0xFFFF},
        {0x08C, 0x1234, 0xABCD1234, 0x0001FFFE, 0xFFFF},  // COPINS is ignored
    };
    for (const Case& s : steps) {
        custom_write(s.offset, s.value);
        EXPECT_EQ(cop1lc_reg, s.cop1lc) << std::hex << s.offset << " " << s.value;
        EXPECT_EQ(cop2lc_reg, s.cop2lc) << std::hex << s.offset << " " << s.value;
        EXPECT_EQ(copcon_reg, s.copcon) << std::hex << s.offset << " " << s.value;
    }
}

// The registers cannot be read; a read writes 0 into them.
TEST_F(Copper, ReadingAListRegisterWritesZeroIntoIt) {
    struct Case {
        uint32_t offset;
        uint32_t cop1lc, cop2lc;
        int copcon;
    };
    const Case cases[] = {
        {COP1LCH, 0x00001000, 0x00052000, 2}, {COP1LCL, 0x00070000, 0x00052000, 2},
        {COP2LCH, 0x00071000, 0x00002000, 2}, {COP2LCL, 0x00071000, 0x00050000, 2},
        {COPCON, 0x00071000, 0x00052000, 0},
    };
    for (const Case& c : cases) {
        set_list(COP1LCH, 0x71000);
        set_list(COP2LCH, 0x52000);
        custom_write(COPCON, 2);
        EXPECT_EQ(custom_read(c.offset), 0xFFFF) << std::hex << c.offset;
        EXPECT_EQ(cop1lc_reg, c.cop1lc) << std::hex << c.offset;
        EXPECT_EQ(cop2lc_reg, c.cop2lc) << std::hex << c.offset;
        EXPECT_EQ(copcon_reg, c.copcon) << std::hex << c.offset;
    }
}

TEST_F(Copper, ResetStopsItAndClearsCopcon) {
    start_copper_at(10, {COLOR01, 0x111, END1, END2});
    custom_write(COPCON, 2);
    run_cycles(20);
    ASSERT_TRUE(copper_running);
    copper_reset();
    EXPECT_EQ(copper_state, 0);
    EXPECT_EQ(copcon_reg, 0);
    EXPECT_EQ(copper_running, 0);
    EXPECT_EQ(copper_waits_for_blitter, 0);
}

// ---------------------------------------------------------------------------
// Pace

// A jump at cycle T fetches 4 cycles later and decodes the first instruction
// copper_slot_cycles(2) after that; no access falls in HPOS 224-226.
TEST_F(Copper, JumpDecodesFirstInstructionAfterFourAndTwoSlots) {
    struct Case {
        const char* how;
        int hpos;
        uint32_t delay;
    };
    const Case cases[] = {
        {"DMACON", 10, 8},  {"DMACON", 216, 8},   {"DMACON", 218, 11}, {"DMACON", 220, 11},
        {"DMACON", 222, 9}, {"DMACON", 223, 8},   {"COPJMP1", 50, 8},  {"COPJMP1", 219, 10},
        {"COPJMP2", 50, 8}, {"COPJMP2", 220, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.how << " at HPOS " << c.hpos);
        power_on();
        poke_chip_words(LIST, {COLOR01, 0x111, END1, END2});
        poke_chip_words(LIST2, {COLOR01, 0x222, END1, END2});
        set_list(COP1LCH, LIST);
        set_list(COP2LCH, LIST2);
        if (std::strcmp(c.how, "DMACON") == 0) {
            run_to_hpos(c.hpos);
        } else {
            // DMA on with COP1LC at a harmless END, then the jump itself.
            poke_chip_words(0x3000, {END1, END2});
            set_list(COP1LCH, 0x3000);
            custom_write(DMACON, COPPER_DMA_ON);
            run_cycles(LINE);
            set_list(COP1LCH, LIST);
            run_to_hpos(c.hpos);
        }
        const uint32_t t = cycle_counter;
        if (std::strcmp(c.how, "DMACON") == 0)
            custom_write(DMACON, COPPER_DMA_ON);
        else
            custom_write(std::strcmp(c.how, "COPJMP1") == 0 ? COPJMP1 : COPJMP2, 0);
        EXPECT_EQ(event_table[EV_COPPER].time, t + 4);
        EXPECT_EQ(event_table[EV_COPPER].last_time, t);
        EXPECT_EQ(copper_pc, std::strcmp(c.how, "COPJMP2") == 0 ? LIST2 : LIST);
        const std::vector<Change> seen = watch_colours(40);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].cycle, t + c.delay);
        EXPECT_EQ(seen[0].value, std::strcmp(c.how, "COPJMP2") == 0 ? 0x222 : 0x111);
    }
}

TEST_F(Copper, SlotCyclesOfAccessesFromTheCurrentHpos) {
    struct Case {
        int hpos, n;
        bool heavy;
        int planes, start, length;
        int cycles;
    };
    const Case cases[] = {
        {10, 2, false, 6, 56, 160, 4},
        {10, 3, false, 6, 56, 160, 6},
        {223, 2, false, 0, 56, 160, 6},  // 223, then postponed from 225
        {222, 2, false, 0, 56, 160, 7},  // the second access postponed from 224
        {224, 1, false, 0, 56, 160, 5},  // postponed to cycle 0 of the next line
        {226, 3, false, 0, 56, 160, 7},
        {100, 2, false, 6, 56, 160, 4},  // many planes, but not heavy DMA
        {100, 2, true, 6, 56, 160, 8},   // six planes: 4 cycles an access
        {100, 3, true, 6, 56, 160, 12},
        {54, 2, true, 6, 56, 160, 6},   // the window starts at the second access
        {214, 2, true, 6, 56, 160, 6},  // and ends after the first
        {18, 2, true, 6, 16, 160, 6},   // nothing is taken up to HPOS 19
        {220, 2, true, 6, 24, 200, 9},  // 4, postponed 3, then 2 on the next line
        {104, 2, true, 5, 56, 160, 6},  // five planes: 4 at h % 8 in 0..3, else 2
        {100, 2, true, 5, 56, 160, 4},
        {106, 2, true, 5, 56, 160, 6},
        {102, 3, true, 5, 56, 160, 8},
        {100, 2, true, 4, 56, 160, 4},  // other counts take nothing
        {100, 2, true, 8, 56, 160, 4},
    };
    for (const Case& c : cases) {
        run_to_hpos(c.hpos);
        line_decided();
        copper_slot_mode = c.heavy ? -1 : 2;
        effective_plane_count = c.planes;
        fetch_start = c.start;
        fetch_length = c.length;
        EXPECT_EQ(copper_slot_cycles(c.n), c.cycles)
            << "hpos " << c.hpos << " n " << c.n << " heavy " << c.heavy << " planes " << c.planes
            << " window " << c.start << "+" << c.length;
    }
}

// A MOVE takes effect at the cycle its decode runs; the next one is decoded
// two slots later.
TEST_F(Copper, ChainedMovesAndTheCyclesFetchTakes) {
    struct Case {
        const char* what;
        int planes;      // 0: no heavy DMA
        uint32_t at[6];  // HPOS of each MOVE, jump at HPOS 100
    };
    const Case cases[] = {
        {"no bitplane DMA", 0, {108, 112, 116, 120, 124, 128}},
        {"six planes", 6, {112, 120, 128, 136, 144, 152}},
        {"five planes", 5, {110, 116, 120, 126, 132, 136}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        poke_chip_words(LIST,
                        {COLOR01, 1, COLOR02, 2, COLOR03, 3, COLOR01, 4, COLOR02, 5, COLOR03, 6, END1, END2});
        run_cycles(LINE);  // line 1, so that nothing happens at the window's line
        run_to_hpos(90);
        if (c.planes) heavy_fetch(c.planes, 56, 160);
        run_to_hpos(100);
        set_list(COP1LCH, LIST);
        custom_write(DMACON, COPPER_DMA_ON);
        const uint32_t line_start = cycle_counter - 100;
        const std::vector<Change> seen = watch_colours(80);
        ASSERT_EQ(seen.size(), 6u);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(seen[i].cycle - line_start, c.at[i]) << "MOVE " << i;
            EXPECT_EQ(seen[i].value, i + 1) << "MOVE " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// MOVE

TEST_F(Copper, MovePermission) {
    struct Case {
        uint16_t ir1;
        int copcon;
        bool passes;
    };
    const Case cases[] = {
        {0x040, 0, false},                               // BLTCON0 needs CDANG
        {0x040, 2, true},       {0x07E, 0, false},       // DSKSYNC: up to 0x7E with CDANG only
        {0x07E, 2, true},       {0x03E, 0, false},       // below 0x40 never
        {0x03E, 2, false},      {0x03E, 0xFFFD, false},  // only bit 1 counts
        {0x040, 0xFFFD, false}, {0x080, 0, true},        // COP1LCH
        {0x8020, 0, true},                               // the whole word exceeds 0x7F: DSKPTH
        {0x180, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "MOVE to " << c.ir1 << " COPCON " << c.copcon);
        power_on();
        dskpt_reg = 0;
        dsksync_reg = 0;
        custom_write(COPCON, (uint16_t)c.copcon);
        // The copper jumps back here each frame; COP1LC does not change.
        const uint16_t value = c.ir1 == 0x080 ? 0x0000 : 0x0012;
        start_copper_at(10, {c.ir1, value, COLOR02, 0x0ABC, END1, END2});
        run_cycles(40);
        EXPECT_EQ(colour_registers[2] == 0x0ABC, c.passes);
        if (c.passes) {
            EXPECT_NE(copper_state, 0);
        } else {
            EXPECT_EQ(copper_state, 0);
            EXPECT_EQ(copper_running, 0);
            EXPECT_FALSE(event_table[EV_COPPER].active);
        }
        if (c.ir1 == 0x8020) {
            EXPECT_EQ(dskpt_reg, 0x00120000u);
        }
        if (c.ir1 == 0x07E) {
            EXPECT_EQ(dsksync_reg, c.passes ? 0x0012 : 0);
        }
        if (c.ir1 == 0x180) {
            EXPECT_EQ(colour_registers[0], 0x0012);
        }
    }
}

// A MOVE to COPJMP2 jumps: the first instruction of the second list is
// decoded two slots after the MOVE, the fetch that follows every MOVE.
TEST_F(Copper, MoveToCopjmp2JumpsToTheSecondList) {
    poke_chip_words(LIST2, {COLOR02, 0x222, END1, END2});
    set_list(COP2LCH, LIST2);
    const uint32_t t = start_copper_at(10, {COLOR01, 0x111, COPJMP2, 0, COLOR01, 0x999, END1, END2});
    const std::vector<Change> seen = watch_colours(40);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].cycle, t + 8);
    EXPECT_EQ(seen[0].reg, 1);
    EXPECT_EQ(seen[1].cycle, t + 16);
    EXPECT_EQ(seen[1].reg, 2);
    EXPECT_EQ(copper_pc, LIST2 + 8);
}

// ---------------------------------------------------------------------------
// WAIT

// Where a MOVE after the WAIT lands (jump at HPOS 10 of line 0: the WAIT is
// decoded at HPOS 18). A WAIT that sleeps costs three slots after its
// position; one satisfied when decoded costs nothing.
TEST_F(Copper, WaitThenMoveLandsAtThePartsPositions) {
    struct Case {
        uint16_t ir1, ir2;
        int vpos, hpos;
    };
    const Case cases[] = {
        {0x0001, 0xFFFE, 0, 22},  // line 0, HPOS 0: passed at decode
        {0x0A01, 0xFFFE, 10, 6},  {0x0A41, 0xFFFE, 10, 70},
        {0xFFDF, 0xFFFE, 256, 4},  // 255/0xDE, the three slots run into the next line
        {0x0A0D, 0xFF0E, 10, 18},  // horizontal mask 0x0E: HPOS 12
        {0x8001, 0x0000, 128, 6},  // vertical bit 7 is always compared
        {0x00F1, 0x80FE, 128, 6},  // HPOS 0xF0 never comes; line 128 passes the compare
        {0x0501, 0x8300, 1, 6},    // vertical mask 0x83
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "WAIT " << c.ir1 << "," << c.ir2);
        power_on();
        start_copper_at(10, {c.ir1, c.ir2, COLOR01, 0x0123, END1, END2});
        const uint32_t at = cycle_of_colour_change(1, (uint32_t)(c.vpos + 1) * LINE);
        EXPECT_EQ(at, (uint32_t)(c.vpos * LINE + c.hpos));
    }
}

// The WAIT sleeps in whole spans: to the start of line 255, then to HPOS
// 0xDE, then the three slots.
TEST_F(Copper, WaitForLine255SleepsInSpans) {
    start_copper_at(10, {0xFFDF, 0xFFFE, COLOR01, 0x0123, END1, END2});
    run_cycles(8);  // the WAIT is decoded
    EXPECT_EQ(copper_state, 6);
    EXPECT_EQ(event_table[EV_COPPER].time, 255u * LINE);
    run_to_cycle(255 * LINE);
    EXPECT_EQ(event_table[EV_COPPER].time, 255u * LINE + 0xDE);
    run_to_cycle(255 * LINE + 0xDE);
    EXPECT_EQ(copper_state, 2);
    EXPECT_EQ(event_table[EV_COPPER].time, 255u * LINE + 0xDE + 9);
    EXPECT_EQ(event_table[EV_COPPER].last_time, 255u * LINE + 0xDE);
}

TEST_F(Copper, WaitBeyondTheFrameStopsUntilTheNextFrame) {
    start_copper_at(10, {COLOR01, 0x0123, END1, END2});
    run_cycles(12);  // the MOVE at 18, the WAIT decoded at 22
    EXPECT_EQ(copper_state, 6);
    EXPECT_EQ(event_table[EV_COPPER].time, 255u * LINE);  // the line test first
    run_to_cycle(255 * LINE);
    EXPECT_EQ(copper_state, 0);
    EXPECT_EQ(copper_running, 0);
    EXPECT_FALSE(event_table[EV_COPPER].active);
    run_to_cycle(FRAME);  // the frame end restarts it
    EXPECT_EQ(copper_state, 1);
    EXPECT_EQ(copper_running, 1);
    EXPECT_EQ(copper_pc, LIST);
}

// Unsatisfiable or far positions cost a few firings, not one per cycle.
TEST_F(Copper, WaitingCostsAFewFiringsAFrame) {
    struct Case {
        uint16_t ir1, ir2;
        int blit;
        int firings;
    };
    // The fetch and the decode, then:
    const Case cases[] = {
        {END1, END2, 0, 3},      // line 255, where it stops
        {0x00F1, 0x80FE, 0, 5},  // line 128 (HPOS 0xF0 never comes), the decode of END, line 255
        {0x0001, 0x7FFE, 1, 2},  // nothing: passed, but the blit never ends
        {0x0001, 0x0000, 1, 2},  // nothing: the blitter wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "WAIT " << c.ir1 << "," << c.ir2 << " blit " << c.blit);
        power_on();
        blitter_state = c.blit;
        start_copper_at(10, {c.ir1, c.ir2, END1, END2});
        EXPECT_EQ(copper_firings(FRAME - 20), c.firings);
    }
}

// copper_wait_quick: 0 when the line passes, else the cycles to the start of
// the first line that does, -1 when no line up to 313 does.
TEST_F(Copper, WaitQuickCountsWholeLines) {
    struct Case {
        int ir1, ir2, vpos, hpos, result;
    };
    const Case cases[] = {
        {0xFFDF, 0xFFFE, 0, 18, 209 + 254 * 227},
        {0xFFDF, 0xFFFE, 255, 100, 0},
        {0xFFDF, 0xFFFE, 254, 226, 1},
        {0xFFFF, 0xFFFE, 256, 0, -1},     // lines 256-313 compare as 0-57
        {0x0A01, 0x8F00, 0x19, 10, 217},  // 0x19 & 0x8F = 9; 0x1A gives 0x0A
        {0x0A01, 0x8F00, 0x0A, 10, 0},
        {0x0A01, 0x8F00, 0x1B, 10, 0},
        {0x8001, 0x0000, 0, 0, 128 * 227},
        {0x8001, 0x0000, 0x100, 5, -1},
        {0x0A01, 0xFFFE, 0x100, 5, 222 + 9 * 227},  // 0x10A & 0xFF = 0x0A
        {0x3A01, 0xFFFE, 313, 0, -1},
    };
    for (const Case& c : cases) {
        copper_ir1 = c.ir1;
        copper_ir2 = c.ir2;
        EXPECT_EQ(copper_wait_quick(c.vpos, c.hpos), c.result)
            << std::hex << c.ir1 << "," << c.ir2 << std::dec << " at " << c.vpos << "/" << c.hpos;
    }
}

struct WaitSetting {
    int h4;  // the line decided with four hires planes
    int plan_start, plan_length;
    int fetch_start;
    uint16_t bplcon0;
    int blit;
};

void apply(const WaitSetting& s) {
    line_decided();
    current_line_plan.dma_state = 1;
    line_fetch.plane_count = s.h4 ? 4 : -1;
    line_fetch.hires = s.h4;
    current_line_plan.fetch_start = s.plan_start;
    current_line_plan.fetch_length = s.plan_length;
    fetch_start = s.fetch_start;
    bplcon0_reg = s.bplcon0;
    blitter_state = s.blit;
}

// copper_wait_cycles at HPOS = hpos, numbers worked by hand from the rule.
TEST_F(Copper, WaitCyclesByHand) {
    const WaitSetting plain = {0, 56, 160, 56, 0, 0};
    const WaitSetting hires4 = {1, 56, 160, 56, 0xC000, 0};
    const WaitSetting decided4 = {1, 56, 160, 56, 0x0000, 0};  // BPLCON0 changed since
    const WaitSetting blit = {0, 56, 160, 56, 0, 1};
    const WaitSetting hires4_blit = {1, 56, 160, 56, 0xC000, 1};
    struct Case {
        int ir1, ir2, vpos, hpos;
        const WaitSetting* s;
        int result;
    };
    const Case cases[] = {
        {0xFFDF, 0xFFFE, 255, 0, &plain, 222},
        {0xFFDF, 0xFFFE, 255, 222, &plain, 0},
        {0xFFDF, 0xFFFE, 255, 223, &plain, 0},  // 223 & 0xFE
        {0xFFDF, 0xFFFE, 254, 100, &plain, 127 + 222},
        {0xFFDF, 0xFFFE, 10, 0, &plain, 245 * 227 + 1},  // past the limit: the first scanned cycle
        {0xFFFF, 0xFFFE, 255, 0, &plain, -1},
        {0xFFDF, 0xFFFE, 256, 0, &plain, -1},
        {0x0A01, 0x8F00, 0x19, 10, &plain, 217},
        {0x8001, 0x0000, 0x7F, 0, &plain, 227},
        {0x8001, 0x0000, 0x80, 0, &plain, 0},
        {0x8001, 0x0000, 0x100, 0, &plain, -1},
        {0x00F1, 0x80FE, 0, 18, &plain, 209 + 127 * 227},
        {0x0A0D, 0xFF0E, 10, 0, &plain, 12},
        // The limit reached at the last cycle of the scanned line; the
        // next line compares equal under the vertical mask 0xFE.
        {0x9AF1, 0xFEFE, 10, 148, &plain, 32767},
        {0x39F1, 0xFFFE, 313, 100, &plain, 127},  // the scan runs on past line 313
        {0x0A41, 0xFFFE, 10, 80, &hires4, 136},   // no slot until the fetch ends at 216
        {0x0A41, 0xFFFE, 10, 48, &hires4, 8},     // to the fetch start, then again
        {0x0A41, 0xFFFE, 10, 56, &hires4, 160},
        {0x0A41, 0xFFFE, 10, 216, &hires4, 0},
        {0x0A41, 0xFFFE, 10, 48, &decided4, 179},  // the position stands still to the line end
        {0x0A41, 0x7FFE, 10, 80, &hires4_blit, 136},
        {0x0001, 0x7FFE, 0, 50, &blit, 1},  // passed, but the blit is pending
        {0x0001, 0xFFFE, 0, 50, &blit, 0},  // the blitter is not waited for
        {0x0A01, 0x7FFE, 5, 0, &blit, 5 * 227},
    };
    for (const Case& c : cases) {
        run_to_hpos(c.hpos);
        apply(*c.s);
        copper_ir1 = c.ir1;
        copper_ir2 = c.ir2;
        EXPECT_EQ(copper_wait_cycles(c.vpos, c.hpos), c.result)
            << std::hex << c.ir1 << "," << c.ir2 << std::dec << " at " << c.vpos << "/" << c.hpos << " h4 "
            << c.s->h4 << " bplcon0 " << std::hex << c.s->bplcon0 << " blit " << c.s->blit;
    }
    blitter_state = 0;
}

// The position test written as a scan of one cycle at a time.
int wait_cycles_per_cycle(int vpos, int hpos) {
    decide_line_dma_if_due();
    const int vmask = 0x80 | ((copper_ir2 >> 8) & 0x7F), vwait = (copper_ir1 & (copper_ir2 | 0x8000)) >> 8;
    const int hmask = copper_ir2 & 0xFE, hwait = copper_ir1 & copper_ir2 & 0xFE;
    const bool h4 = line_fetch.plane_count == 4 && line_fetch.hires;
    const int fend = current_line_plan.fetch_start + current_line_plan.fetch_length;
    const int beam = (int)beam_hpos();
    int vcur = vpos & vmask;
    const int hcur = hpos & hmask;
    int r = 0, limit = 0x7FFF, rest = 227 - hpos, cyc = hpos;
    if (vcur == vwait && h4 && current_line_plan.fetch_start <= hpos && hpos < fend) r = fend - hpos;
    if (vcur > vwait || (vcur == vwait && hcur >= hwait)) {
        if (copper_ir2 & 0x8000) return r;
        if (!blitter_state) return r;
    }
    for (;;) {
        while (vcur < vwait) {
            vpos++;
            cyc = 0;
            if (vpos > 313) return -1;
            r += rest;
            rest = 227;
            vcur = vpos & vmask;
        }
        if ((bplcon0_reg & 0xF000) == 0xC000) {
            if (r > 0) return r;
            limit = fetch_start - beam;
            if (limit < 0) limit = 0x7FFF;
        }
        if (vcur > vwait || (cyc & hmask) >= hwait) return r ? r : 1;
        int pos = cyc;
        for (;;) {
            cyc++;
            if (!(h4 && beam < fend)) pos++;
            if (cyc > 227) {
                cyc = 0;
                vpos++;
                vcur = vpos & vmask;
                break;
            }
            r++;
            if (r >= limit) return r;
            if ((pos & hmask) >= hwait) return r ? r : 1;
        }
    }
}

int wait_quick_per_line(int vpos, int hpos) {
    const int vmask = 0x80 | ((copper_ir2 >> 8) & 0x7F), vwait = (copper_ir1 & (copper_ir2 | 0x8000)) >> 8;
    if ((vpos & vmask) >= vwait) return 0;
    int r = 227 - hpos;
    for (int l = vpos + 1;; l++) {
        if (l > 313) return -1;
        if ((l & vmask) >= vwait) return r;
        r += 227;
    }
}

// The computed answers equal those of the scans, over random instructions,
// beam positions, fetch decisions and blits.
TEST_F(Copper, WaitAnswersMatchTheScanOfOneCycleAtATime) {
    std::mt19937 rng(0xC0FFEE);
    auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
    const uint16_t bplcon0s[] = {0x0000, 0xC000, 0x8000, 0x4200, 0xC204};
    int failures = 0;
    // Answers by kind: -1, 0, 1, within the line, on a later line.
    int kinds[5] = {};
    for (int i = 0; i < 6000 && failures < 10; i++) {
        int ir1 = pick(0x10000) | 1;
        int ir2 = pick(0x10000) & 0xFFFE;
        const int vpos = pick(316);
        const int beam = pick(227);
        int hpos = pick(5) ? beam : pick(227);
        // Half the cases compare near the given position, so that equal lines
        // and the horizontal scan come up often.
        if (pick(2)) {
            ir1 = (((vpos & 0xFF) + pick(3) + 0xFF) & 0xFF) << 8 | (ir1 & 0xFF);
            ir2 |= pick(2) ? 0x7F00 : 0;
        }
        const int plan_start = 24 + 4 * pick(49);
        const WaitSetting s = {pick(3) == 0 ? 0 : pick(2), plan_start,
                               8 * (1 + pick(25)),         pick(3) ? plan_start : 24 + pick(193),
                               bplcon0s[pick(5)],          pick(3) == 0};
        run_to_hpos(beam);
        apply(s);
        copper_ir1 = ir1;
        copper_ir2 = ir2;
        const int expected = wait_cycles_per_cycle(vpos, hpos);
        const int got = copper_wait_cycles(vpos, hpos);
        const int quick_expected = wait_quick_per_line(vpos, hpos);
        const int quick = copper_wait_quick(vpos, hpos);
        kinds[expected < 0 ? 0 : expected == 0 ? 1 : expected == 1 ? 2 : expected < 227 ? 3 : 4]++;
        if (got != expected || quick != quick_expected) {
            failures++;
            ADD_FAILURE() << std::hex << "IR1 " << ir1 << " IR2 " << ir2 << std::dec << " vpos " << vpos
                          << " hpos " << hpos << " HPOS " << beam << " h4 " << s.h4 << " plan "
                          << s.plan_start << "+" << s.plan_length << " fetch_start " << s.fetch_start
                          << std::hex << " bplcon0 " << s.bplcon0 << std::dec << " blit " << s.blit
                          << ": cycles " << got << " (scan " << expected << "), quick " << quick << " (scan "
                          << quick_expected << ")";
        }
    }
    for (int k = 0; k < 5; k++) EXPECT_GE(kinds[k], 300) << "answers of kind " << k;
    blitter_state = 0;
}

// ---------------------------------------------------------------------------
// The blitter

// A blit is pending from the start; the test ends it at `ends` (absolute
// cycle, 0: never) as the blitter does, and sees where the MOVE after the
// WAIT lands. The jump is at cycle 10.
TEST_F(Copper, WaitingForTheBlitter) {
    struct Case {
        const char* what;
        uint16_t ir1, ir2;
        int blit;
        uint32_t ends;
        uint32_t move_at;
    };
    const Case cases[] = {
        {"blitter wait, no blit", 0x0001, 0x0000, 0, 0, 22},
        {"blitter wait, blit ends", 0x0001, 0x0000, 1, 100, 107},
        {"blitter wait, blit ends a line on", 0x0001, 0x0000, 1, 500, 507},
        {"passed, bit 15 clear, no blit", 0x0001, 0x7FFE, 0, 0, 22},
        {"passed, bit 15 clear, blit ends", 0x0001, 0x7FFE, 1, 100, 107},
        {"passed, bit 15 set", 0x0001, 0xFFFE, 1, 0, 22},
        {"line 10, blit ends before", 0x0A01, 0x7FFE, 1, 100, 10 * 227 + 6},
        {"line 10, blit ends after", 0x0A01, 0x7FFE, 1, 20 * 227 + 50, 20 * 227 + 57},
        {"line 10, bit 15 set, blit never ends", 0x0A01, 0xFFFE, 1, 0, 10 * 227 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        blitter_state = c.blit;
        start_copper_at(10, {c.ir1, c.ir2, COLOR01, 0x0123, END1, END2});
        if (c.ends) {
            run_to_cycle(c.ends);
            EXPECT_EQ(colour_registers[1] == 0x0123, c.move_at <= c.ends);
            blitter_state = 0;
            copper_blitter_done();
        }
        const uint32_t at = cycle_of_colour_change(1, 25 * 227 - cycle_counter);
        EXPECT_EQ(at, c.move_at);
        blitter_state = 0;
    }
}

TEST_F(Copper, SleepingOnTheBlitterAndADmaconWrite) {
    blitter_state = 1;
    start_copper_at(10, {0x0001, 0x0000, COLOR01, 0x0123, END1, END2});
    run_cycles(20);
    EXPECT_EQ(copper_state, 6);
    EXPECT_EQ(copper_waits_for_blitter, 1);
    EXPECT_EQ(copper_running, 1);
    EXPECT_FALSE(event_table[EV_COPPER].active);
    // A DMACON write wakes a sleeping copper once; the blit still pending, it
    // sleeps again.
    custom_write(DMACON, 0x8200);
    EXPECT_TRUE(event_table[EV_COPPER].active);
    run_cycles(1);
    EXPECT_FALSE(event_table[EV_COPPER].active);
    EXPECT_EQ(copper_waits_for_blitter, 1);
    run_cycles(100);
    EXPECT_NE(colour_registers[1], 0x0123);
    blitter_state = 0;
    const uint32_t done = cycle_counter;
    copper_blitter_done();
    EXPECT_EQ(copper_waits_for_blitter, 0);
    EXPECT_EQ(event_table[EV_COPPER].time, done + 1);
    EXPECT_EQ(cycle_of_colour_change(1, 20), done + 7);
    // Without a copper waiting, the blitter's call does nothing.
    const event_entry before = event_table[EV_COPPER];
    copper_blitter_done();
    EXPECT_EQ(event_table[EV_COPPER].time, before.time);
    EXPECT_EQ(event_table[EV_COPPER].active, before.active);
}

// ---------------------------------------------------------------------------
// SKIP

TEST_F(Copper, SkipSkipsTheNextInstructionWhenThePositionIsReached) {
    struct Case {
        const char* what;
        uint16_t ir1, ir2;
        int blit;
        bool skipped;
    };
    const Case cases[] = {
        {"reached", 0x0001, 0xFFFF, 0, true},
        {"not reached", 0x6401, 0xFFFF, 0, false},
        {"reached, waits for a pending blit", 0x0001, 0x7FFF, 1, false},
        {"reached, bit 15 set, blit pending", 0x0001, 0xFFFF, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        blitter_state = c.blit;
        const uint32_t t = start_copper_at(10, {c.ir1, c.ir2, COLOR01, 0x0111, COLOR02, 0x0222, END1, END2});
        const std::vector<Change> seen = watch_colours(40);
        blitter_state = 0;
        if (c.skipped) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].reg, 2);
            EXPECT_EQ(seen[0].cycle, t + 16);  // SKIP at +8, discard at +12
        } else {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].reg, 1);
            EXPECT_EQ(seen[0].cycle, t + 12);
            EXPECT_EQ(seen[1].reg, 2);
            EXPECT_EQ(seen[1].cycle, t + 16);
        }
        EXPECT_EQ(copper_running, 1);  // a SKIP never stops the copper
    }
}

// ---------------------------------------------------------------------------
// DMA bits and the frame

// COPEN off: the decode already due still runs its MOVE, then the copper
// parks in state 1; COPEN on again is a jump to COP1LC. DMAEN off and on
// resumes the list where it stopped, one cycle after the write.
TEST_F(Copper, DmaOffParksAndOnRestartsOrResumes) {
    struct Case {
        const char* what;
        uint16_t off, on;
        uint16_t first_after_on;
        uint32_t at;  // of that MOVE, the write at cycle 100
    };
    const Case cases[] = {
        {"COPEN", 0x0080, 0x8080, 1, 108},
        {"DMAEN", 0x0200, 0x8200, 6, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        std::vector<uint16_t> list;
        for (uint16_t v = 1; v <= 20; v++) list.insert(list.end(), {COLOR01, v});
        list.insert(list.end(), {END1, END2});
        start_copper_at(10, list);  // MOVE n at cycle 14 + 4n
        run_to_cycle(30);           // MOVE 4 done, MOVE 5 due at 34
        EXPECT_EQ(colour_registers[1], 4);
        custom_write(DMACON, c.off);
        run_to_cycle(100);
        EXPECT_EQ(colour_registers[1], 5);
        EXPECT_EQ(copper_state, 1);
        EXPECT_EQ(copper_running, 1);
        EXPECT_FALSE(event_table[EV_COPPER].active);
        custom_write(DMACON, c.on);
        const std::vector<Change> seen = watch_colours(20);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].value, c.first_after_on);
        EXPECT_EQ(seen[0].cycle, c.at);
    }
}

// COPEN already on: DMACON 0x8080 again is no jump.
TEST_F(Copper, CopenWrittenAgainIsNoJump) {
    start_copper_at(10, {COLOR01, 1, COLOR01, 2, COLOR01, 3, COLOR01, 4, END1, END2});
    run_to_cycle(23);
    custom_write(DMACON, 0x8080);
    const std::vector<Change> seen = watch_colours(20);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value, 3);
    EXPECT_EQ(seen[0].cycle, 26u);
}

// Every frame end jumps to COP1LC: a colour set by the list's first MOVE
// and changed by the program returns 8 cycles into each frame.
TEST_F(Copper, EveryFrameRestartsTheFirstList) {
    start_copper_at(10, {COLOR01, 0x0123, COLOR00, 0x0456, END1, END2});
    run_cycles(40);
    ASSERT_EQ(colour_registers[1], 0x0123);
    for (uint32_t frame = 1; frame <= 3; frame++) {
        SCOPED_TRACE(frame);
        custom_write(COLOR01, 0x0FFF);
        custom_write(COLOR00, 0x0FFF);
        run_to_cycle(frame * FRAME - 1);
        EXPECT_EQ(colour_registers[1], 0x0FFF);
        EXPECT_EQ(copper_state, 0);  // stopped at line 255
        const std::vector<Change> seen = watch_colours(20);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].cycle, frame * FRAME + 8);
        EXPECT_EQ(seen[0].value, 0x0123);
        EXPECT_EQ(seen[1].cycle, frame * FRAME + 12);
        EXPECT_EQ(beam_vpos, 0);
        EXPECT_EQ(copper_pc, LIST + 12);
    }
}

}  // namespace
