// The blitter: register writes and blit scheduling through the real event
// table, area blits against a bit-by-bit model of the hardware, the fast
// members against the generic loop, line blits against a plain Bresenham,
// and a 68000 program that uses the blitter as Amiga code does.
#include "chipset/blitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chipset/copper.h"
#include "chipset/custom.h"
#include "chipset/display.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t BLTCON0 = 0x040, BLTCON1 = 0x042, BLTAFWM = 0x044, BLTALWM = 0x046;
constexpr uint32_t BLTCPTH = 0x048, BLTBPTH = 0x04C, BLTAPTH = 0x050, BLTDPTH = 0x054;
constexpr uint32_t BLTSIZE = 0x058, BLTCON0L = 0x05A, BLTSIZV = 0x05C, BLTSIZH = 0x05E;
constexpr uint32_t BLTCMOD = 0x060, BLTBMOD = 0x062, BLTAMOD = 0x064, BLTDMOD = 0x066;
constexpr uint32_t BLTCDAT = 0x070, BLTBDAT = 0x072, BLTADAT = 0x074;
constexpr uint32_t DMACONR = 0x002, DMACON = 0x096, INTREQ = 0x09C;
constexpr uint16_t BLIT = 0x0040;
constexpr uint32_t CHIP_END = 0x80000;  // the fixture's 512 KB

void write_pointer(uint32_t high_offset, uint32_t value) {
    custom_write(high_offset, (uint16_t)(value >> 16));
    custom_write(high_offset + 2, (uint16_t)value);
}

// Completes a pending blit the way a register write does, without an
// interrupt and whatever the DMA bits.
void finish_blit() { blitter_wait_before_write(); }

uint32_t blitter_slot_delay() { return event_table[EV_BLITTER].time - cycle_counter; }

// Lets the time pass that a blit performed early still takes.
void run_to_blit_end() {
    if (event_table[EV_BLITTER].active) run_cycles(blitter_slot_delay());
}

class Blitter : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    void TearDown() override { current_options.wide_blits = current_options.instant_blits = 0; }
};

// ---------------------------------------------------------------------------
// Registers and scheduling

TEST_F(Blitter, SizeWritesLatchRowsAndWords) {
    struct Case {
        const char* name;
        uint32_t offset;
        uint16_t value;
        uint16_t sizv;  // written to BLTSIZV first
        int height, width;
    };
    const Case cases[] = {
        {"BLTSIZE 0", BLTSIZE, 0x0000, 0, 1024, 64},
        {"BLTSIZE one word", BLTSIZE, 0x0041, 0, 1, 1},
        {"BLTSIZE 20x10", BLTSIZE, (10 << 6) | 20, 0, 10, 20},
        {"BLTSIZH 0, BLTSIZV 0", BLTSIZH, 0x0000, 0x0000, 32768, 2048},
        {"BLTSIZH uses BLTSIZV", BLTSIZH, 0x0123, 0x0456, 0x456, 0x123},
        {"BLTSIZV keeps 15 bits", BLTSIZH, 0xF801, 0x8003, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        custom_write(BLTSIZV, c.sizv);
        custom_write(c.offset, c.value);
        EXPECT_EQ(blitter_state, 1);
        EXPECT_EQ(blit_params.height, c.height);
        EXPECT_EQ(blit_params.width_words, c.width);
        EXPECT_EQ(custom_read(DMACONR) & 0x4000, 0x4000);  // busy
        EXPECT_TRUE(event_table[EV_BLITTER].active);
        finish_blit();
        EXPECT_EQ(blitter_state, 0);
    }
}

TEST_F(Blitter, DurationOfABlit) {
    struct Case {
        const char* name;
        uint16_t bltcon0, bltcon1;
        uint16_t size;
        int instant;
        uint32_t cycles;
    };
    const Case cases[] = {
        {"A B C D", 0x0F00, 0, (10 << 6) | 20, 0, 800},   {"A D", 0x0900, 0, (10 << 6) | 20, 0, 400},
        {"B D", 0x0500, 0, (10 << 6) | 20, 0, 600},       {"C D", 0x0300, 0, (10 << 6) | 20, 0, 600},
        {"A alone", 0x0800, 0, (10 << 6) | 20, 0, 400},   {"line, 1 pixel", 0x0B4A, 1, (1 << 6) | 2, 0, 2},
        {"line, 1000", 0x0B4A, 1, (1000 << 6) | 2, 0, 2}, {"instant", 0x0F00, 0, (10 << 6) | 20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current_options.instant_blits = c.instant;
        custom_write(BLTCON0, c.bltcon0);
        custom_write(BLTCON1, c.bltcon1);
        custom_write(BLTSIZE, c.size);
        EXPECT_EQ(blitter_slot_delay(), c.cycles);
        EXPECT_EQ(event_table[EV_BLITTER].last_time, cycle_counter);
        EXPECT_LE(next_event_cycle - cycle_counter, c.cycles);
        finish_blit();
        run_to_blit_end();
    }
}

TEST_F(Blitter, RegisterValuesAsStored) {
    custom_write(BLTCPTH, 0x0012);
    custom_write(BLTCPTH + 2, 0x1235);
    EXPECT_EQ(bltcpt_reg, 0x00121234u);
    custom_write(BLTCPTH, 0x0007);  // the high word alone
    EXPECT_EQ(bltcpt_reg, 0x00071234u);
    write_pointer(BLTBPTH, 0x00055557);
    write_pointer(BLTAPTH, 0x0004FFFF);
    write_pointer(BLTDPTH, 0xFFFF0003);
    EXPECT_EQ(blit_params.bltbpt, 0x00055556u);
    EXPECT_EQ(bltapt_reg, 0x0004FFFEu);
    EXPECT_EQ(bltdpt_reg, 0xFFFF0002u);

    struct Case {
        uint32_t offset;
        uint16_t value;
        int blit_params_record::*field;
        int expected;
    };
    const Case mods[] = {
        {BLTAMOD, 0xFFFF, &blit_params_record::amod, -2},
        {BLTBMOD, 0x8000, &blit_params_record::bmod, -32768},
        {BLTCMOD, 0x7FFF, &blit_params_record::cmod, 0x7FFE},
        {BLTDMOD, 0x0029, &blit_params_record::dmod, 0x28},
    };
    for (const Case& c : mods) {
        custom_write(c.offset, c.value);
        EXPECT_EQ(blit_params.*c.field, c.expected) << std::hex << c.offset << " " << c.value;
    }

    custom_write(BLTCON0, 0x5BCA);
    EXPECT_EQ(blit_ashift, 5);
    custom_write(BLTCON0L, 0x1234);  // the minterm only
    EXPECT_EQ(blit_params.bltcon0, 0x5B34);
    EXPECT_EQ(blit_ashift, 5);
    custom_write(BLTCON0, 0x0100);
    EXPECT_EQ(blit_params.bltcon0, 0x0100);
    EXPECT_EQ(blit_ashift, 0);

    // BLTBDAT is held with the B shift of the moment.
    custom_write(BLTCON1, 0x4000);
    custom_write(BLTBDAT, 0x8421);
    EXPECT_EQ(blit_params.b_hold, 0x0842);
    EXPECT_EQ(blit_params.bltbdat, 0x8421);
    custom_write(BLTCON1, 0x4002);  // descending: to the left
    EXPECT_EQ(blit_params.b_hold, 0x0842);
    custom_write(BLTBDAT, 0x8421);
    EXPECT_EQ(blit_params.b_hold, 0x4210);
}

TEST_F(Blitter, InterruptAndBusyBitsThroughTheEventTable) {
    custom_write(DMACON, 0x8240);   // SET | DMAEN | BLTEN
    custom_write(BLTCON0, 0x0100);  // D only, minterm 0
    write_pointer(BLTDPTH, 0x1000);
    poke_chip_words(0x1000, {0x1111, 0x2222});
    custom_write(BLTSIZE, (1 << 6) | 2);
    EXPECT_EQ(custom_read(DMACONR) & 0x6000, 0x6000);  // busy, zero so far
    run_cycles(blitter_slot_delay() - 1);
    EXPECT_EQ(blitter_state, 1);
    EXPECT_EQ(intreq_reg & BLIT, 0);
    EXPECT_EQ(peek_chip_word(0x1000), 0x1111);  // not yet performed
    run_cycles(1);
    EXPECT_EQ(blitter_state, 0);
    EXPECT_EQ(intreq_reg & BLIT, BLIT);
    EXPECT_TRUE(get_pending() & PENDING_CHECK_INTERRUPT);
    EXPECT_FALSE(event_table[EV_BLITTER].active);
    EXPECT_EQ(custom_read(DMACONR) & 0x6000, 0x2000);  // every word 0: zero stays
    EXPECT_EQ(peek_chip_long(0x1000), 0u);

    // One word other than 0 clears the zero bit.
    custom_write(INTREQ, BLIT);
    custom_write(BLTCON0, 0x01FF);
    write_pointer(BLTDPTH, 0x1000);
    custom_write(BLTSIZE, (1 << 6) | 2);
    run_cycles(blitter_slot_delay());
    EXPECT_EQ(custom_read(DMACONR) & 0x6000, 0);
    EXPECT_EQ(peek_chip_long(0x1000), 0xFFFFFFFFu);
}

TEST_F(Blitter, InstantBlitInterruptsOneCycleLater) {
    current_options.instant_blits = 1;
    custom_write(DMACON, 0x8240);
    custom_write(BLTSIZE, (100 << 6) | 30);
    EXPECT_EQ(blitter_slot_delay(), 1u);
    run_cycles(1);
    EXPECT_EQ(intreq_reg & BLIT, BLIT);
    EXPECT_EQ(blitter_state, 0);
}

TEST_F(Blitter, BlitterDmaOffKeepsTheBlitPendingUntilItIsOn) {
    custom_write(DMACON, 0x8200);  // DMAEN without BLTEN
    custom_write(BLTCON0, 0x01FF);
    write_pointer(BLTDPTH, 0x2000);
    custom_write(BLTSIZE, (1 << 6) | 1);
    const uint32_t due = blitter_slot_delay();
    run_cycles(due);
    EXPECT_EQ(blitter_state, 1);
    EXPECT_EQ(intreq_reg & BLIT, 0);
    EXPECT_EQ(blitter_slot_delay(), 10u);  // polls every 10 cycles
    EXPECT_EQ(peek_chip_word(0x2000), 0);
    run_cycles(25);
    EXPECT_EQ(blitter_state, 1);
    EXPECT_EQ(custom_read(DMACONR) & 0x4000, 0x4000);
    custom_write(DMACON, 0x8040);  // BLTEN on: the next poll ends it
    run_cycles(blitter_slot_delay());
    EXPECT_EQ(blitter_state, 0);
    EXPECT_EQ(intreq_reg & BLIT, BLIT);
    EXPECT_EQ(peek_chip_word(0x2000), 0xFFFF);
}

TEST_F(Blitter, RegisterWriteCompletesAPendingBlitWithTheOldValues) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    custom_write(DMACON, 0x8240);
    custom_write(BLTCON0, 0x01F0);  // A (from BLTADAT) to D
    custom_write(BLTAFWM, 0xFFFF);
    custom_write(BLTALWM, 0xFFFF);
    custom_write(BLTADAT, 0x1234);
    write_pointer(BLTDPTH, 0x3000);
    custom_write(BLTSIZE, (1 << 6) | 1);
    const uint32_t end = event_table[EV_BLITTER].time;
    custom_write(BLTADAT, 0x5678);  // completes the blit with 0x1234 first
    EXPECT_EQ(peek_chip_word(0x3000), 0x1234);
    EXPECT_EQ(blit_params.bltadat, 0x5678);
    EXPECT_EQ(blitter_state, 0);
    EXPECT_EQ(custom_read(DMACONR) & 0x4000, 0);
    // The processor is held until the blit's scheduled end, which raises
    // no interrupt.
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD);
    EXPECT_EQ(event_table[EV_BLITTER].time, end);
    run_to_blit_end();
    EXPECT_FALSE(get_pending() & PENDING_BLITTER_HOLD);
    EXPECT_FALSE(event_table[EV_BLITTER].active);
    EXPECT_EQ(intreq_reg & BLIT, 0);
    // A size write completes the old blit, then starts the new one.
    write_pointer(BLTDPTH, 0x3002);
    custom_write(BLTSIZE, (1 << 6) | 1);
    custom_write(BLTSIZE, (1 << 6) | 1);
    EXPECT_EQ(peek_chip_word(0x3002), 0x5678);
    EXPECT_EQ(blitter_state, 1);
    EXPECT_EQ(bltdpt_reg, 0x3004u);
    // A pending blit without its event is performed all the same.
    disarm_event(EV_BLITTER);
    custom_write(BLTADAT, 0);
    EXPECT_EQ(peek_chip_word(0x3004), 0x5678);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FOO!!?\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: Program does not wait for blitter\n");
}

TEST_F(Blitter, ResetDropsAPendingBlit) {
    custom_write(BLTCON0, 0x01FF);
    write_pointer(BLTDPTH, 0x3000);
    custom_write(BLTSIZE, (1 << 6) | 1);
    set_pending(PENDING_BLITTER_HOLD);
    custom_chips_reset();
    EXPECT_EQ(blitter_state, 0);
    EXPECT_FALSE(event_table[EV_BLITTER].active);
    EXPECT_FALSE(get_pending() & PENDING_BLITTER_HOLD);
    EXPECT_EQ(peek_chip_word(0x3000), 0);
    EXPECT_EQ(blit_params.bltcon0, 0x01FF);  // the registers survive
}

// The copper's wait for the blitter ends at the blit's end, whether the
// event or a register write ends it.
TEST_F(Blitter, CopperBlitterWaitWakesAtEveryBlitEnd) {
    for (int early : {0, 1}) {
        SCOPED_TRACE(early ? "register write" : "event");
        power_on();
        // WAIT 0,0 for the blitter; MOVE 0x0F0 to COLOR00; WAIT for ever.
        poke_chip_words(0x4000, {0x0001, 0x0000, 0x0180, 0x00F0, 0xFFFF, 0xFFFE});
        write_pointer(0x080, 0x4000);
        custom_write(BLTCON0, 0x0100);
        custom_write(BLTSIZE, (20 << 6) | 20);  // 800 cycles
        custom_write(DMACON, 0x82C0);           // SET | DMAEN | COPEN | BLTEN
        run_cycles(300);
        EXPECT_EQ(copper_waits_for_blitter, 1);
        EXPECT_NE(colour_registers[0], 0x0F0);
        if (early) custom_write(BLTCON1, 0);
        run_cycles(early ? 20 : 520);
        EXPECT_EQ(blitter_state, 0);
        EXPECT_EQ(copper_waits_for_blitter, 0);
        EXPECT_EQ(colour_registers[0], 0x0F0);
    }
}

TEST_F(Blitter, BlitterPriorityHold) {
    custom_write(DMACON, 0x8600);  // BLTPRI and DMAEN, no BLTEN
    custom_write(BLTSIZE, (1 << 6) | 1);
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD);
    finish_blit();
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD);  // until the blit's scheduled end
    run_to_blit_end();
    EXPECT_FALSE(get_pending() & PENDING_BLITTER_HOLD);
    custom_write(DMACON, 0x0200);  // BLTPRI without DMAEN: no hold
    custom_write(BLTSIZE, (1 << 6) | 1);
    EXPECT_FALSE(get_pending() & PENDING_BLITTER_HOLD);
    finish_blit();
}

// Held with blitter DMA off, the blit can never end: a quit or a reset
// request (acted on at the frame end) and the interrupt key still stop
// the run loop.
TEST_F(Blitter, HoldEndsOnQuitResetAndBreak) {
    struct Case {
        const char* name;
        void (*request)();
        int quit_state;
    };
    const Case cases[] = {
        {"quit", request_quit, 1},
        {"reset", request_reset, 2},
        {"interrupt key", [] { set_pending(PENDING_BREAK); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        custom_write(DMACON, 0x8600);
        custom_write(BLTSIZE, (1 << 6) | 1);
        ASSERT_TRUE(get_pending() & PENDING_BLITTER_HOLD);
        c.request();
        const uint32_t start = cycle_counter;
        run_machine_cycles(3 * LINES_PER_FRAME * CYCLES_PER_LINE);
        EXPECT_LT(cycle_counter - start, 2 * LINES_PER_FRAME * CYCLES_PER_LINE);
        EXPECT_EQ(quit_state, c.quit_state);
        EXPECT_EQ(blitter_state, 1);
    }
    quit_state = 0;
}

// ---------------------------------------------------------------------------
// Area blits: the generic loop against a model of the hardware, bit by bit

uint32_t lcg_state = 1;
uint16_t random_word() {
    lcg_state = lcg_state * 1103515245u + 12345u;
    return (uint16_t)(lcg_state >> 16);
}

constexpr uint32_t REGION[4] = {0x18000, 0x28000, 0x38000, 0x48000};  // A, B, C, D
constexpr uint32_t REGION_SPAN = 0x400;                               // around each pointer, filled at random

struct AreaCase {
    const char* name;
    int width, height;
    int a_shift, b_shift;
    uint16_t fwm, lwm;
    int amod, bmod, cmod, dmod;
    int desc;
    uint16_t fill;        // BLTCON1 bits 4-2: EFE 0x10, IFE 0x08, FCI 0x04
    uint16_t use;         // BLTCON0 bits 11-8
    int offset;           // added to every pointer (2: pointers 2 modulo 4)
    bool c_is_d;          // C and D at the same place, as a cookie cut has them
    int bdat_shift = -1;  // the B shift BLTBDAT is written under (-1: the case's own), so the held B differs
};

// The registers as a blit leaves them.
struct BlitRegisters {
    uint32_t apt, bpt, cpt, dpt;
    uint16_t adat, bdat, cdat, last_d, b_hold;
    int zero;
    bool operator==(const BlitRegisters&) const = default;
};

std::ostream& operator<<(std::ostream& o, const BlitRegisters& r) {
    return o << std::hex << "apt " << r.apt << " bpt " << r.bpt << " cpt " << r.cpt << " dpt " << r.dpt
             << " adat " << r.adat << " bdat " << r.bdat << " cdat " << r.cdat << " last_d " << r.last_d
             << " b_hold " << r.b_hold << " zero " << r.zero;
}

BlitRegisters blit_registers() {
    const blit_params_record& p = blit_params;
    return {bltapt_reg, p.bltbpt,  bltcpt_reg, bltdpt_reg, p.bltadat,
            p.bltbdat,  p.bltcdat, p.last_d,   p.b_hold,   p.zero};
}

uint32_t channel_pointer(const AreaCase& c, int channel) {
    const int ch = (channel == 2 && c.c_is_d) ? 3 : channel;
    return REGION[ch] + (uint32_t)c.offset;
}

int channel_modulo(const AreaCase& c, int channel) {
    const int mods[4] = {c.amod, c.bmod, c.cmod, c.dmod};
    return mods[channel];
}

// Byte address of word k of row r of a channel.
uint32_t word_address(const AreaCase& c, int channel, int r, int k) {
    const int64_t row = 2 * c.width + channel_modulo(c, channel);
    const int64_t off = c.desc ? -(r * row + 2 * k) : r * row + 2 * k;
    return (uint32_t)(channel_pointer(c, channel) + off);
}

struct AreaSetup {
    uint16_t adat, bdat, cdat;
    std::vector<uint16_t> memory[4];  // the region words before the blit
};

AreaSetup random_setup() {
    AreaSetup s;
    s.adat = random_word();
    s.bdat = random_word();
    s.cdat = random_word();
    for (int ch = 0; ch < 4; ch++) {
        s.memory[ch].resize(REGION_SPAN);
        for (uint16_t& w : s.memory[ch]) w = random_word();
    }
    return s;
}

void load_setup(const AreaSetup& s) {
    for (int ch = 0; ch < 4; ch++) poke_chip_words(REGION[ch] - REGION_SPAN, s.memory[ch]);
}

// What chip RAM held before the blit at an address of a region.
uint16_t initial_word(const AreaSetup& s, uint32_t address) {
    for (int ch = 0; ch < 4; ch++) {
        const uint32_t lo = REGION[ch] - REGION_SPAN;
        if (address >= lo && address < lo + 2 * REGION_SPAN) return s.memory[ch][(address - lo) / 2];
    }
    ADD_FAILURE() << "address outside the regions: " << std::hex << address;
    return 0;
}

bool bit(uint32_t v, int i) { return (v >> i) & 1; }

struct ModelResult {
    std::vector<std::pair<uint32_t, uint16_t>> writes;  // D words in order
    BlitRegisters regs;
};

// The hardware's area blit, one bit at a time: A masked at the row's first
// and last word, A and B shifted right (descending: left) across the words
// of the blit in processing order, the minterm per bit, the fill per row
// from bit 0 up in processing order.
ModelResult area_model(const AreaCase& c, int minterm, const AreaSetup& s, const BlitRegisters& before) {
    ModelResult out;
    out.regs = before;
    out.regs.zero = 1;
    const bool use[4] = {(c.use & 8) != 0, (c.use & 4) != 0, (c.use & 2) != 0, (c.use & 1) != 0};
    std::vector<uint16_t> a_words, b_words;
    uint16_t b_op = before.b_hold, c_op = before.cdat;
    for (int r = 0; r < c.height; r++) {
        int carry = (c.fill & 0x04) ? 1 : 0;
        for (int k = 0; k < c.width; k++) {
            uint16_t a = use[0] ? initial_word(s, word_address(c, 0, r, k)) : before.adat;
            if (k == 0) a &= c.fwm;
            if (k == c.width - 1) a &= c.lwm;
            a_words.push_back(a);
            if (use[1]) b_words.push_back(initial_word(s, word_address(c, 1, r, k)));
            if (use[2]) c_op = initial_word(s, word_address(c, 2, r, k));
            // Bit i of a shifted operand from the stream of words so far.
            auto shifted = [&](const std::vector<uint16_t>& words, int shift) {
                const size_t j = words.size() - 1;
                uint16_t v = 0;
                for (int i = 0; i < 16; i++) {
                    int src = c.desc ? i - shift : i + shift;
                    size_t word = j;
                    if (src > 15) src -= 16, word = j - 1;  // ascending: from the word before
                    if (src < 0) src += 16, word = j - 1;   // descending: likewise
                    if (word != j && j == 0) continue;
                    if (bit(words[word], src)) v |= (uint16_t)(1 << i);
                }
                return v;
            };
            const uint16_t a_op = shifted(a_words, c.a_shift);
            if (use[1]) b_op = shifted(b_words, c.b_shift);
            uint16_t d = 0;
            for (int i = 0; i < 16; i++)
                if (bit((uint32_t)minterm, 4 * bit(a_op, i) + 2 * bit(b_op, i) + bit(c_op, i)))
                    d |= (uint16_t)(1 << i);
            if (c.fill & 0x18) {
                const bool inclusive = c.fill & 0x08;
                const uint16_t in = d;
                for (int i = 0; i < 16; i++) {
                    if (carry) d = inclusive ? (uint16_t)(d | 1 << i) : (uint16_t)(d ^ 1 << i);
                    if (bit(in, i)) carry ^= 1;
                }
            }
            if (d) out.regs.zero = 0;
            out.regs.last_d = d;
            if (use[3]) out.writes.push_back({word_address(c, 3, r, k), d});
        }
    }
    out.regs.b_hold = b_op;
    out.regs.cdat = c_op;
    const uint32_t pointers_after[4] = {before.apt, before.bpt, before.cpt, before.dpt};
    uint32_t* regs[4] = {&out.regs.apt, &out.regs.bpt, &out.regs.cpt, &out.regs.dpt};
    for (int ch = 0; ch < 4; ch++) {
        const int64_t size = (int64_t)c.height * (2 * c.width + channel_modulo(c, ch));
        *regs[ch] = use[ch] ? (uint32_t)(pointers_after[ch] + (c.desc ? -size : size)) : pointers_after[ch];
    }
    return out;
}

// Writes the case's registers as a program would and starts the blit.
BlitRegisters start_area_blit(const AreaCase& c, int minterm, const AreaSetup& s) {
    custom_write(BLTCON0, (uint16_t)(c.a_shift << 12 | c.use << 8 | minterm));
    custom_write(BLTCON1, (uint16_t)(c.b_shift << 12 | c.fill | (c.desc ? 2 : 0)));
    custom_write(BLTAFWM, c.fwm);
    custom_write(BLTALWM, c.lwm);
    custom_write(BLTAMOD, (uint16_t)c.amod);
    custom_write(BLTBMOD, (uint16_t)c.bmod);
    custom_write(BLTCMOD, (uint16_t)c.cmod);
    custom_write(BLTDMOD, (uint16_t)c.dmod);
    custom_write(BLTADAT, s.adat);
    if (c.bdat_shift >= 0) {
        custom_write(BLTCON1, (uint16_t)(c.bdat_shift << 12 | c.fill | (c.desc ? 2 : 0)));
        custom_write(BLTBDAT, s.bdat);
        custom_write(BLTCON1, (uint16_t)(c.b_shift << 12 | c.fill | (c.desc ? 2 : 0)));
    } else {
        custom_write(BLTBDAT, s.bdat);
    }
    custom_write(BLTCDAT, s.cdat);
    write_pointer(BLTAPTH, channel_pointer(c, 0));
    write_pointer(BLTBPTH, channel_pointer(c, 1));
    write_pointer(BLTCPTH, channel_pointer(c, 2));
    write_pointer(BLTDPTH, channel_pointer(c, 3));
    const BlitRegisters before = blit_registers();
    custom_write(BLTSIZE, (uint16_t)(c.height << 6 | c.width));
    return before;
}

std::vector<uint16_t> region_words() {
    std::vector<uint16_t> all;
    for (uint32_t base : REGION)
        for (uint32_t a = base - REGION_SPAN; a < base + REGION_SPAN; a += 2)
            all.push_back(peek_chip_word(a));
    return all;
}

const AreaCase area_cases[] = {
    {"1x1 all channels", 1, 1, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF, 0, false},
    {"width 1, masks meet", 1, 3, 3, 5, 0xF0F7, 0x3FFC, 4, 2, 0, 6, 0, 0, 0xF, 0, false},
    {"width 2, shifts", 2, 3, 5, 9, 0x7FFF, 0xFFFE, 2, -2, 4, 0, 0, 0, 0xF, 0, false},
    {"width 3, negative modulos", 3, 4, 15, 1, 0x0FFF, 0xFF00, -8, -12, -6, -2, 0, 0, 0xF, 2, false},
    {"width 4, shift 4, A from BLTADAT", 4, 2, 4, 0, 0xFFFF, 0x8001, 2, 0, 0, 8, 0, 0, 0x7, 0, false},
    {"width 5, no B, C", 5, 2, 1, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x9, 0, false},
    {"width 3, cookie cut, C is D", 3, 3, 5, 5, 0xFFFF, 0x0000, 2, 2, 4, 4, 0, 0, 0xF, 0, true},
    {"descending width 1", 1, 2, 4, 2, 0xFF0F, 0xF0FF, 0, 2, 0, 0, 1, 0, 0xF, 0, false},
    {"descending width 3, shifts", 3, 3, 4, 7, 0xFFF0, 0x3FFF, 4, 2, -2, 6, 1, 0, 0xF, 2, false},
    {"descending width 4, negative modulos", 4, 3, 12, 3, 0xFFFF, 0xFFFF, -10, -16, -4, -8, 1, 0, 0xF, 0,
     false},
    {"descending width 2, no shift, C is D", 2, 3, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 2, 2, 1, 0, 0xF, 2, true},
    {"exclusive fill, ascending", 3, 3, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0x10, 0x9, 0, false},
    {"inclusive fill with FCI, ascending", 2, 2, 3, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0x0C, 0xF, 0, false},
    {"exclusive fill, descending", 4, 3, 0, 2, 0xFFFF, 0xFFFF, 2, 0, 0, 4, 1, 0x10, 0xF, 0, false},
    {"inclusive fill, descending", 3, 2, 1, 0, 0xFF00, 0x00FF, 0, 0, 0, 0, 1, 0x08, 0xB, 0, false},
    {"both fill bits with FCI, descending", 2, 3, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 1, 0x1C, 0xF, 2, false},
    {"exclusive fill with FCI, width 1", 1, 4, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 1, 0x14, 0x9, 0, false},
    {"no D: zero only", 3, 2, 2, 3, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xE, 0, false},
};

// Runs the case's blit with the member table entry taken out, so the
// generic loop does it.
template <typename F>
void with_generic_loop(int minterm, bool desc, F run) {
    auto& table = desc ? minterm_table_descending : minterm_table_ascending;
    const blit_minterm_function member = table[minterm];
    table[minterm] = nullptr;
    run();
    table[minterm] = member;
}

TEST_F(Blitter, GenericLoopMatchesTheHardwareModelForEveryMinterm) {
    testing::internal::CaptureStderr();  // the fill warnings
    for (const AreaCase& c : area_cases) {
        for (int minterm = 0; minterm < 256; minterm++) {
            SCOPED_TRACE(std::string(c.name) + " minterm " + std::to_string(minterm));
            const AreaSetup s = random_setup();
            load_setup(s);
            BlitRegisters before;
            with_generic_loop(minterm, c.desc, [&] {
                before = start_area_blit(c, minterm, s);
                finish_blit();
            });
            const ModelResult model = area_model(c, minterm, s, before);
            AreaSetup expected = s;
            for (auto [address, value] : model.writes) {
                bool found = false;
                for (int ch = 0; ch < 4 && !found; ch++) {
                    const uint32_t lo = REGION[ch] - REGION_SPAN;
                    if (address >= lo && address < lo + 2 * REGION_SPAN) {
                        expected.memory[ch][(address - lo) / 2] = value;
                        found = true;
                    }
                }
            }
            std::vector<uint16_t> want;
            for (const auto& m : expected.memory) want.insert(want.end(), m.begin(), m.end());
            ASSERT_EQ(region_words(), want);
            ASSERT_EQ(blit_registers(), model.regs);
            ASSERT_EQ(blitter_state, 0);
        }
    }
    for (int k = 0; k < BLIT_MAX_WIDTH; k++) ASSERT_EQ(blit_column_masks[k], 0xFFFF) << k;
    testing::internal::GetCapturedStderr();
}

TEST_F(Blitter, FillWarnings) {
    struct Case {
        uint16_t bltcon1;
        const char* text;
    };
    const Case cases[] = {
        {0x0008, "warning: blitter fill without desc\n"},
        {0x0010, "warning: blitter fill without desc\n"},
        {0x001A, "warning: weird fill mode (further messages suppressed)\n"},
        {0x001A, ""},  // once per run
        {0x000A, ""},
        {0x0018, "warning: blitter fill without desc\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        custom_write(BLTCON1, c.bltcon1);
        custom_write(BLTSIZE, (1 << 6) | 1);
        custom_write(BLTCON1, 0);  // completes it (first time: the no-wait warning)
        std::string text = testing::internal::GetCapturedStderr();
        const std::string no_wait = "warning: Program does not wait for blitter\n";
        if (text.find(no_wait) != std::string::npos) text.erase(text.find(no_wait), no_wait.size());
        EXPECT_EQ(text, c.text) << std::hex << c.bltcon1;
    }
}

TEST_F(Blitter, FillTable) {
    struct Case {
        int value, column;
        int filled, carry;
    };
    const Case cases[] = {
        {0x24, 0, 0x1C, 0}, {0x24, 1, 0xE3, 1}, {0x24, 2, 0x3C, 0}, {0x24, 3, 0xE7, 1},
        {0x00, 1, 0xFF, 1}, {0x00, 2, 0x00, 0}, {0x01, 0, 0xFF, 1}, {0x80, 2, 0x80, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blit_fill_lookup[c.value][c.column][0], c.filled) << c.value << " " << c.column;
        EXPECT_EQ(blit_fill_lookup[c.value][c.column][1], c.carry) << c.value << " " << c.column;
    }
}

// ---------------------------------------------------------------------------
// The chip-RAM range of each channel

TEST_F(Blitter, ChannelsOutsideChipRamHaveNoMemory) {
    struct Case {
        const char* name;
        uint32_t pointer;
        int width, height, modulo;
        bool desc;
        bool done;
    };
    const Case cases[] = {
        {"ends on the last byte", CHIP_END - 8, 4, 1, 0, false, true},
        {"one word beyond", CHIP_END - 6, 4, 1, 0, false, false},
        {"rows end on the last byte", CHIP_END - 8 - 2 * 12, 4, 3, 4, false, true},
        {"descending from the last word", CHIP_END - 2, 4, 1, 0, true, true},
        {"descending down to address 0", 6, 4, 1, 0, true, true},
        {"descending below address 0", 4, 4, 1, 0, true, false},
        {"negative modulo climbs below 0", 0x10, 2, 3, -16, false, false},
        {"negative modulo stays above 0", 0x10, 2, 3, -8, false, true},
        {"descending, negative modulo past the end", CHIP_END - 2, 1, 3, -6, true, false},
        {"descending, negative modulo to the end", CHIP_END - 10, 1, 3, -6, true, true},
        {"mirrored above chip RAM", CHIP_END + 0x100, 1, 1, 0, false, true},
        {"wrapping the 32-bit space", 0xFFFFFFF0, 16, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        for (uint32_t a = 0; a < 0x40; a += 2) poke_chip_word(a, 0x5555);
        for (uint32_t a = CHIP_END - 0x40; a < CHIP_END; a += 2) poke_chip_word(a, 0x5555);
        poke_chip_word(0x100, 0x5555);
        custom_write(BLTCON0, 0x01FF);  // D = all ones
        custom_write(BLTCON1, c.desc ? 2 : 0);
        custom_write(BLTDMOD, (uint16_t)c.modulo);
        write_pointer(BLTDPTH, c.pointer);
        custom_write(BLTSIZE, (uint16_t)(c.height << 6 | c.width));
        finish_blit();
        const int64_t row = (int64_t)(c.desc ? -1 : 1) * (2 * c.width + c.modulo);
        int ones = 0, written = 0;
        for (int r = 0; r < c.height; r++)
            for (int k = 0; k < c.width; k++) {
                const uint32_t a = (uint32_t)(c.pointer + r * row + (c.desc ? -2 : 2) * k);
                written++;
                if ((a & chip_ram_mask) < CHIP_END && peek_chip_word(a) == 0xFFFF) ones++;
            }
        EXPECT_EQ(ones, c.done ? written : 0);
        EXPECT_EQ(blit_params.zero, 0);  // the words were produced either way
        EXPECT_EQ(bltdpt_reg, (uint32_t)(c.pointer + c.height * row));
    }
}

// ---------------------------------------------------------------------------
// The fast members against the generic loop

constexpr int MEMBERS[] = {0x00, 0x0A, 0x2A, 0x30, 0x3A, 0x3C, 0x4A, 0x6A, 0x8A, 0x8C, 0x9A,
                           0xA8, 0xAA, 0xB1, 0xCA, 0xCC, 0xD8, 0xE2, 0xEA, 0xF0, 0xFA, 0xFC};

bool depends(int minterm, int channel) {
    const int shifts[3] = {4, 2, 1};  // A, B, C: the truth-table bit of the operand
    for (int i = 0; i < 8; i++)
        if (!(i & shifts[channel]) &&
            bit((uint32_t)minterm, i) != bit((uint32_t)minterm, i | shifts[channel]))
            return true;
    return false;
}

TEST_F(Blitter, MemberTablesHoldExactlyTheMembers) {
    for (int m = 0; m < 256; m++) {
        bool member = false;
        for (int x : MEMBERS) member |= x == m;
        EXPECT_EQ(minterm_table_ascending[m] != nullptr, member) << m;
        EXPECT_EQ(minterm_table_descending[m] != nullptr, member) << m;
    }
}

const AreaCase member_cases[] = {
    {"1x1", 1, 1, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF, 0, false},
    {"width 2", 2, 3, 0, 0, 0xFFFF, 0xFFFF, 2, 4, 0, 6, 0, 0, 0xF, 0, false},
    {"width 3, pointers 2 mod 4", 3, 3, 0, 0, 0xFFFF, 0xFFFF, 2, 0, 6, 4, 0, 0, 0xF, 2, false},
    {"width 5, negative modulos", 5, 2, 0, 0, 0xFFFF, 0xFFFF, -4, -14, -2, -10, 0, 0, 0xF, 0, false},
    {"width 4, cookie cut, C is D", 4, 3, 0, 0, 0xFFFF, 0xFFFF, 4, 4, 8, 8, 0, 0, 0xF, 2, true},
    {"width 3, A shift", 3, 2, 5, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF, 0, false},
    {"width 4, B shift", 4, 2, 0, 7, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF, 0, false},
    {"width 2, first-word mask", 2, 2, 0, 0, 0x0FFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xF, 0, false},
    {"width 3, last-word mask, shifts", 3, 3, 3, 4, 0xFFFF, 0xFF00, 2, 0, 0, 0, 0, 0, 0xF, 2, false},
    {"width 3, A and B from registers", 3, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x3, 0, false},
    {"width 2, no C, no D", 2, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xC, 0, false},
    {"descending width 1", 1, 3, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 1, 0, 0xF, 0, false},
    {"descending width 2", 2, 3, 0, 0, 0xFFFF, 0xFFFF, 2, 0, 4, 2, 1, 0, 0xF, 2, false},
    {"descending width 3, negative modulos", 3, 3, 0, 0, 0xFFFF, 0xFFFF, -2, -8, -10, -4, 1, 0, 0xF, 0,
     false},
    {"descending width 5, C is D", 5, 2, 0, 0, 0xFFFF, 0xFFFF, 2, 2, 6, 6, 1, 0, 0xF, 0, true},
    {"descending, shifts and masks", 4, 2, 6, 2, 0xF00F, 0x0FF0, 0, 2, 0, 0, 1, 0, 0xF, 2, false},
    {"descending, A from BLTADAT", 3, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 1, 0, 0x7, 0, false},
    // B from the held word, which was shifted when BLTBDAT was written.
    {"width 2, B held under shift 4", 2, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xB, 0, false, 4},
    {"width 3, B held under shift 9, no C", 3, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x9, 0, false, 9},
    {"descending width 4, B held under shift 4", 4, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 1, 0, 0xB, 2, false,
     4},
    {"width 1, B held under shift 12", 1, 2, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xB, 0, false, 12},
};

TEST_F(Blitter, MembersMatchTheGenericLoop) {
    for (int wide : {0, 1}) {
        for (const AreaCase& c : member_cases) {
            for (int minterm : MEMBERS) {
                SCOPED_TRACE(std::string(c.name) + (wide ? " wide" : "") + " minterm " +
                             std::to_string(minterm));
                current_options.wide_blits = wide;
                const AreaSetup s = random_setup();
                load_setup(s);
                BlitRegisters before;
                with_generic_loop(minterm, c.desc, [&] {
                    before = start_area_blit(c, minterm, s);
                    finish_blit();
                });
                const std::vector<uint16_t> generic_memory = region_words();
                const BlitRegisters generic = blit_registers();

                load_setup(s);
                const BlitRegisters member_before = start_area_blit(c, minterm, s);
                finish_blit();
                ASSERT_EQ(region_words(), generic_memory);

                // What the member leaves in the registers: both paths keep
                // BLTADAT and BLTBDAT and leave the held B and the last C of
                // the generic loop where the minterm reads them; the word
                // path keeps the last D, the two-words path the last D word
                // it wrote.
                const bool a = depends(minterm, 0), b = depends(minterm, 1), cc = depends(minterm, 2);
                const bool two_words = wide && c.width >= 2 &&
                                       (!a || (c.a_shift == 0 && c.fwm == 0xFFFF && c.lwm == 0xFFFF)) &&
                                       (!b || c.b_shift == 0);
                BlitRegisters expected = generic;
                expected.adat = member_before.adat;
                expected.bdat = member_before.bdat;
                if (two_words) {
                    if (!(cc && (c.use & 2))) expected.cdat = member_before.cdat;
                    if (!(c.use & 1)) expected.last_d = member_before.last_d;
                    if (!b) expected.b_hold = member_before.b_hold;
                } else {
                    expected.last_d = member_before.last_d;
                    if (!b) expected.b_hold = member_before.b_hold;
                    if (!cc) expected.cdat = member_before.cdat;
                }
                ASSERT_EQ(blit_registers(), expected) << (two_words ? "two-words path" : "word path");
            }
        }
    }
}

TEST_F(Blitter, MembersWithFillRunTheGenericLoop) {
    // 0xCA with a fill: the member would give the unfilled words.
    testing::internal::CaptureStderr();
    poke_chip_words(0x1000, {0x2400, 0x0000});  // A
    custom_write(BLTCON0, 0x09CA);              // A and D; B from BLTBDAT, C from BLTCDAT
    custom_write(BLTCON1, 0x000A);              // inclusive fill, descending
    custom_write(BLTBDAT, 0xFFFF);
    custom_write(BLTCDAT, 0x0000);
    custom_write(BLTAFWM, 0xFFFF);
    custom_write(BLTALWM, 0xFFFF);
    write_pointer(BLTAPTH, 0x1000);
    write_pointer(BLTDPTH, 0x2000);
    custom_write(BLTSIZE, (1 << 6) | 1);
    finish_blit();
    EXPECT_EQ(peek_chip_word(0x2000), 0x3C00);
    testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// Line blits against a plain Bresenham

constexpr uint32_t PLANE = 0x10000;
constexpr int ROW_BYTES = 40;

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    uint16_t texture;
    int b_shift;
    bool sing, usec;
    int minterm;
    uint32_t plane;  // bitplane start
};

uint32_t pixel_word(uint32_t plane, int x, int y) {
    return (plane + (uint32_t)(y * ROW_BYTES) + (uint32_t)((x >> 4) * 2)) & (CHIP_END - 1);
}

// The model: the points of the line from the classic integer Bresenham
// (a minor step whenever the decision is not negative), each point's word
// read, combined with a one-pixel A, the texture bit and the minterm, and
// written back.
struct LineModel {
    std::vector<uint16_t> memory;  // the whole of chip RAM, by word
    uint32_t next_word;            // where the pointers stand after the line
    int next_x;
};

LineModel line_model(const LineCase& c, std::vector<uint16_t> memory, uint16_t cdat) {
    const int dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool x_major = adx >= ady;
    const int ld = x_major ? adx : ady, sd = x_major ? ady : adx;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int x = c.x0, y = c.y0, e = 2 * sd - ld;
    int drawn_row = -100000;
    for (int k = 0; k <= ld; k++) {
        const uint32_t address = pixel_word(c.plane, x, y);
        uint16_t a = (uint16_t)(0x8000 >> (x & 15));
        if (c.sing && drawn_row == y) a = 0;
        drawn_row = y;
        const bool texture_bit = bit(c.texture, ((c.b_shift - k) % 16 + 16) % 16);
        const uint16_t b = texture_bit ? 0xFFFF : 0;
        const uint16_t cw = c.usec ? memory[address / 2] : cdat;
        uint16_t d = 0;
        for (int i = 0; i < 16; i++)
            if (bit((uint32_t)c.minterm, 4 * bit(a, i) + 2 * bit(b, i) + bit(cw, i))) d |= (uint16_t)(1 << i);
        memory[address / 2] = d;
        if (e >= 0) {
            if (x_major)
                y += sy;
            else
                x += sx;
            e += 2 * (sd - ld);
        } else {
            e += 2 * sd;
        }
        if (x_major)
            x += sx;
        else
            y += sy;
    }
    return {memory, pixel_word(c.plane, x, y), x};
}

std::vector<uint16_t> chip_words() {
    std::vector<uint16_t> all(CHIP_END / 2);
    for (uint32_t a = 0; a < CHIP_END; a += 2) all[a / 2] = peek_chip_word(a);
    return all;
}

// The set-up Amiga programs use for a line: the octant from the signs and
// the major axis, the error terms scaled by 4.
void start_line(const LineCase& c, uint16_t cdat) {
    const int dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool x_major = adx >= ady;
    const int ld = x_major ? adx : ady, sd = x_major ? ady : adx;
    uint16_t octant;
    if (x_major)
        octant = (uint16_t)(0x10 | (dy < 0 ? 0x08 : 0) | (dx < 0 ? 0x04 : 0));
    else
        octant = (uint16_t)((dx < 0 ? 0x08 : 0) | (dy < 0 ? 0x04 : 0));
    const int error = 4 * sd - 2 * ld;
    custom_write(BLTCON0, (uint16_t)((c.x0 & 15) << 12 | (c.usec ? 0x0B00 : 0x0900) | c.minterm));
    custom_write(BLTCON1,
                 (uint16_t)(c.b_shift << 12 | (error < 0 ? 0x40 : 0) | octant | (c.sing ? 2 : 0) | 1));
    custom_write(BLTADAT, 0x8000);
    custom_write(BLTBDAT, c.texture);
    custom_write(BLTCDAT, cdat);
    custom_write(BLTAFWM, 0xFFFF);
    custom_write(BLTALWM, 0xFFFF);
    custom_write(BLTAMOD, (uint16_t)(4 * (sd - ld)));
    custom_write(BLTBMOD, (uint16_t)(4 * sd));
    custom_write(BLTCMOD, ROW_BYTES);
    custom_write(BLTDMOD, ROW_BYTES);
    write_pointer(BLTAPTH, (uint32_t)error);
    write_pointer(BLTCPTH, pixel_word(c.plane, c.x0, c.y0));
    write_pointer(BLTDPTH, pixel_word(c.plane, c.x0, c.y0));
    custom_write(BLTSIZE, (uint16_t)((ld + 1) << 6 | 2));
}

TEST_F(Blitter, LinesMatchBresenhamInEveryOctant) {
    const LineCase cases[] = {
        {"octant x+ y+ shallow", 10, 20, 70, 35, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x+ y+ steep", 10, 20, 25, 90, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x- y+ shallow", 200, 20, 100, 60, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x- y+ steep", 200, 20, 180, 100, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x+ y- shallow", 3, 150, 300, 100, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x+ y- steep", 33, 150, 60, 10, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x- y- shallow", 319, 199, 0, 150, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"octant x- y- steep", 150, 199, 100, 0, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"horizontal", 5, 50, 100, 50, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"vertical up", 77, 120, 77, 30, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"diagonal", 0, 0, 90, 90, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"single point", 15, 15, 15, 15, 0xFFFF, 0, false, true, 0xCA, PLANE},
        {"XOR", 20, 40, 140, 81, 0xFFFF, 0, false, true, 0x4A, PLANE},
        {"texture", 20, 40, 140, 81, 0xF0CA, 0, false, true, 0xCA, PLANE},
        {"texture with B shift", 20, 40, 30, 141, 0xAAAA, 5, false, true, 0xCA, PLANE},
        {"texture, XOR, left", 180, 40, 30, 71, 0x3C91, 11, false, true, 0x4A, PLANE},
        {"single dot, shallow", 10, 10, 200, 60, 0xFFFF, 0, true, true, 0x4A, PLANE},
        {"single dot, shallow up left", 250, 90, 20, 10, 0xFFFF, 0, true, true, 0x4A, PLANE},
        {"single dot, steep", 10, 10, 40, 160, 0xFFFF, 0, true, true, 0x4A, PLANE},
        {"USEC off", 10, 10, 100, 70, 0xFFFF, 0, false, false, 0xCA, PLANE},
        {"any minterm", 50, 50, 10, 60, 0x5A5A, 3, false, true, 0x96, PLANE},
        {"wraps at the end of chip RAM", 30, 3, 90, 60, 0xFFFF, 0, false, true, 0xCA,
         CHIP_END - 20 * ROW_BYTES},
        {"wraps below address 0", 300, 5, 100, -30, 0xFFFF, 0, false, true, 0xCA, 0x100},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        power_on();
        custom_write(DMACON, 0x8240);
        for (uint32_t a = 0; a < CHIP_END; a += 2) poke_chip_word(a, random_word() & random_word());
        const uint16_t cdat = random_word();
        const LineModel model = line_model(c, chip_words(), cdat);
        start_line(c, cdat);
        run_cycles(blitter_slot_delay());
        ASSERT_EQ(blitter_state, 0);
        const std::vector<uint16_t> got = chip_words();
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], model.memory[i]) << std::hex << "word at " << 2 * i;
        EXPECT_EQ(bltdpt_reg & (CHIP_END - 1), model.next_word);
        EXPECT_EQ(bltcpt_reg & (CHIP_END - 1), model.next_word);
        EXPECT_EQ(blit_ashift, model.next_x & 15);
        EXPECT_EQ(blit_params.height, 0);
        EXPECT_EQ(intreq_reg & BLIT, BLIT);
    }
}

TEST_F(Blitter, LineEdgeCases) {
    // Octant SUD=1, SUL=0, AUL=0 (right, sometimes down) from position 10
    // with a flat line: mask 0x0020 in the first word, then after 6 pixels
    // the next word from position 0.
    custom_write(DMACON, 0x8240);
    custom_write(BLTCON0, 0xAB0A | 0xF0);  // USEA, USEC, USED; D = A | C
    custom_write(BLTCON1, 0x0010 | 0x0040 | 1);
    custom_write(BLTADAT, 0x8000);
    custom_write(BLTBDAT, 0xFFFF);
    custom_write(BLTAMOD, (uint16_t)-40);
    custom_write(BLTBMOD, 0);
    custom_write(BLTCMOD, 40);
    write_pointer(BLTAPTH, (uint32_t)-20);  // stays negative: never a step down
    write_pointer(BLTCPTH, 0x2000);
    write_pointer(BLTDPTH, 0x2000);
    custom_write(BLTSIZE, (7 << 6) | 2);
    run_cycles(2);
    EXPECT_EQ(peek_chip_word(0x2000), 0x003F);
    EXPECT_EQ(peek_chip_word(0x2002), 0x8000);
    EXPECT_EQ(bltdpt_reg, 0x2002u);
    EXPECT_EQ(blit_ashift, 1);
    EXPECT_EQ(bltapt_reg, (uint32_t)-20);
    EXPECT_EQ(blit_params.bltcon0 >> 12, 0xA);  // the stored BLTCON0 keeps its shift

    // Height 0 draws 1024 pixels; a width other than 2 warns and draws.
    testing::internal::CaptureStderr();
    custom_write(BLTCON0, 0x0B4A);
    custom_write(BLTCON1, 0x0041);  // down, SIGN: never the step right
    custom_write(BLTCMOD, 0);       // every pixel on the same word
    custom_write(BLTAMOD, 0);
    write_pointer(BLTAPTH, 0x8000);  // negative
    write_pointer(BLTCPTH, 0x3000);
    write_pointer(BLTDPTH, 0x3000);
    custom_write(BLTSIZE, 0x0003);
    EXPECT_EQ(blit_params.height, 1024);
    run_cycles(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "weird hblitsize in linemode: 3\n");
    EXPECT_EQ(peek_chip_word(0x3000), 0);  // toggled an even number of times
    EXPECT_EQ(blit_params.zero, 0);

    // With DMA off (a register write completes the line) nothing is read
    // or written, while the pointers and the error term advance.
    poke_chip_word(0x3000, 0x1234);
    custom_write(DMACON, 0x0040);
    custom_write(BLTSIZE, (4 << 6) | 2);
    testing::internal::CaptureStderr();
    custom_write(BLTCON1, 0x0001);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(peek_chip_word(0x3000), 0x1234);
    EXPECT_EQ(blit_params.height, 0);
}

// ---------------------------------------------------------------------------
// A 68000 program: clear, cookie cut and lines, each waited for through the
// BLIT interrupt, the results left in chip RAM.

TEST(BlitterMachine, ProgramClearsCopiesAndDrawsLines) {
    ASSERT_TRUE(power_on_with_rom("blitter_rom"));
    run_frames(3);
    constexpr uint32_t RESULTS = 0x400, SCREEN = 0x10000, SHAPE = 0x18000, MASK = 0x18100;
    EXPECT_EQ(peek_chip_long(RESULTS), 4u);      // BLIT interrupts
    EXPECT_EQ(peek_chip_long(RESULTS + 4), 0u);  // DMACONR busy right after BLTSIZE with BLTPRI
    // The clear: 0x1000 bytes of the screen (it was 0xFFFF) are 0 but for
    // what the cookie cut and the line put there.
    std::vector<uint16_t> expected(0x800, 0);
    // The cookie cut: the shape (0xAAAA rows) through the mask (0xF0F0)
    // shifted by 4 at word 1 of rows 0-3 (40 bytes a row).
    for (int r = 0; r < 4; r++) {
        const uint32_t shape_word = 0xAAAA, mask_word = 0x0F0F;
        const uint32_t a_first = mask_word >> 4, a_second = (mask_word << 12) & 0xFFFF;
        const uint32_t b_first = shape_word >> 4, b_second = (shape_word << 12) & 0xFFFF;
        expected[r * 20 + 1] = (uint16_t)(a_first & b_first);
        expected[r * 20 + 2] = (uint16_t)(a_second & b_second);
    }
    // The line from (0, 10) to (15, 10).
    expected[10 * 20] = 0xFFFF;
    // A diagonal from (32, 12) to (35, 15).
    for (int i = 0; i < 4; i++) expected[(12 + i) * 20 + 2] = (uint16_t)(0x8000 >> i);
    for (int i = 0; i < 0x800; i++)
        ASSERT_EQ(peek_chip_word(SCREEN + 2 * i), expected[i]) << std::hex << "screen word " << i;
    EXPECT_EQ(peek_chip_word(SHAPE), 0xAAAA);
    EXPECT_EQ(peek_chip_word(MASK), 0x0F0F);
}

}  // namespace

namespace {

// A program that starts blit after blit without waiting: each blit
// completed early by a register write still takes its time, so no more
// rounds fit into a stretch of time than blits of that length.
TEST(BlitterMachine, BlitsCompletedEarlyStillTakeTheirTime) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(power_on_with_rom("blit_flood_rom"));
    poke_chip_words(0x600, {64, 64});  // 64 rows of 64 words, D only: 8192 cycles
    run_frames(1);
    const uint32_t rounds = peek_chip_long(0x400);
    const uint32_t start = cycle_counter;
    run_frames(3);
    const uint32_t elapsed = cycle_counter - start;
    const uint32_t done = peek_chip_long(0x400) - rounds;
    EXPECT_GE(done, 3u);
    EXPECT_LE(done, elapsed / 8192 + 1) << "in " << elapsed << " cycles";
    testing::internal::GetCapturedStderr();
}

// The same program with the greatest size (32768 rows of 2048 words):
// frames keep ending, so a quit request is taken at the next one.
TEST(BlitterMachine, QuitTakenWhileAProgramStartsTheGreatestBlits) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(power_on_with_rom("blit_flood_rom"));
    poke_chip_words(0x600, {0, 0});
    run_frames(2);
    EXPECT_TRUE(get_pending() & PENDING_BLITTER_HOLD) << "held for the first blit";
    request_quit();
    run_frames(1);
    EXPECT_EQ(quit_state, 1);
    quit_state = 0;
    testing::internal::GetCapturedStderr();
}

// A copper MOVE to a blitter register while a blit is pending waits for the
// blit's end: the blit ends at its event with its interrupt, then the MOVE
// is made.
TEST(BlitterMachine, CopperMoveToABlitterRegisterWaitsForThePendingBlit) {
    power_on();
    custom_write(0x02E, 2);  // COPCON: the copper may write the blitter
    // MOVE BLTSIZE (20 rows of 20 words, D only: 800 cycles); MOVE BLTCON0;
    // WAIT for ever.
    poke_chip_words(0x4000, {0x0058, (20 << 6) | 20, 0x0040, 0x01FF, 0xFFFF, 0xFFFE});
    write_pointer(0x080, 0x4000);
    custom_write(BLTCON0, 0x0100);
    custom_write(0x088, 0);        // COPJMP1
    custom_write(DMACON, 0x82C0);  // SET | DMAEN | COPEN | BLTEN
    run_cycles(200);
    EXPECT_EQ(blitter_state, 1);
    EXPECT_EQ(copper_waits_for_blitter, 1);
    EXPECT_EQ(blit_params.bltcon0, 0x0100);
    run_cycles(800);
    EXPECT_EQ(blitter_state, 0);
    EXPECT_TRUE(intreq_reg & BLIT);
    EXPECT_EQ(blit_params.bltcon0, 0x01FF);
}

}  // namespace
