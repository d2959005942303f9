// Sprite DMA and the sprite registers: which sprites a line's DMA serves,
// the start and stop lines, sprites driven by register writes only, and
// sprites on lines without bitplane DMA.
#include "chipset/sprites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/display.h"
#include "chipset/gameports.h"
#include "core/options.h"
#include "host/frontend.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint16_t DIWSTRT = 0x08E, DIWSTOP = 0x090, DDFSTRT = 0x092, DDFSTOP = 0x094, DMACON = 0x096;
constexpr uint16_t BPLCON0 = 0x100, BPLCON2 = 0x104, BPL1PTH = 0x0E0, BPL1PTL = 0x0E2;
constexpr uint16_t SPR0PTH = 0x120, SPR0PTL = 0x122, SPR0POS = 0x140, SPR0CTL = 0x142, SPR0DATA = 0x144;
constexpr uint16_t SPR0DATB = 0x146, COLOR00 = 0x180, CLXDAT = 0x00E;
constexpr uint32_t SPRITES = 0x8000;  // sprite n's list at SPRITES + n * 0x100
constexpr uint32_t PLANE = 0x10000;   // an empty plane

void run_to(int line, int hpos) {
    while (beam_vpos != line) run_cycles(1);
    while ((int)beam_hpos() != hpos) run_cycles(1);
}

// The standard window with one empty plane; the plane pointer is set again
// at line 0 of each frame by the caller through reload_plane().
void start_picture(int ddfstrt, bool sprite_dma) {
    power_on();
    custom_write(DIWSTRT, 0x2C81);
    custom_write(DIWSTOP, 0x2CC1);
    custom_write(DDFSTRT, (uint16_t)ddfstrt);
    custom_write(DDFSTOP, 0xD0);
    custom_write(BPLCON0, 0x1200);
    custom_write(BPLCON2, 0x24);
    for (int c = 16; c < 32; c++) custom_write(COLOR00 + 2 * c, 0xF00);
    custom_write(DMACON, sprite_dma ? 0x8320 : 0x8300);
}

void reload_plane() {
    custom_write(BPL1PTH, PLANE >> 16);
    custom_write(BPL1PTL, PLANE & 0xFFFF);
}

void point_sprite(int n, uint32_t address) {
    custom_write((uint16_t)(SPR0PTH + 4 * n), (uint16_t)(address >> 16));
    custom_write((uint16_t)(SPR0PTL + 4 * n), (uint16_t)address);
}

TEST(Sprites, AnEarlyFetchStartLeavesTheHigherSpritesWithoutDma) {
    start_picture(0x28, true);
    for (int n = 0; n < 8; n++) {
        poke_chip_words(SPRITES + (uint32_t)n * 0x100, {0x6050, 0x7000, 0, 0});
        point_sprite(n, SPRITES + (uint32_t)n * 0x100);
    }
    run_to(29, 0x28);             // the first line with sprite DMA
    custom_write(BPLCON2, 0x25);  // the line's decision, at the fetch start
    for (int n = 0; n < 8; n++)
        EXPECT_EQ(sprites[n].pointer, SPRITES + (uint32_t)n * 0x100 + (n <= 4 ? 4 : 0)) << "sprite " << n;
    EXPECT_EQ(sprites[0].dma_state, 2);
    EXPECT_EQ(sprites[7].dma_state, 1);
}

TEST(Sprites, StartAndStopOnOneLineShowNothing) {
    start_picture(0x38, true);
    // No data line: the words after the control words are the next control
    // words, here the end.
    poke_chip_words(SPRITES, {0x5080, 0x5000, 0, 0});
    for (int frame = 0; frame < 3; frame++) {
        run_to(0, 5);
        reload_plane();
        point_sprite(0, SPRITES);
    }
    run_to(0x52, 0);
    EXPECT_EQ(sprites[0].dma_state, 0);
    EXPECT_EQ(sprites[0].armed, 0);
    EXPECT_EQ(sprites[0].pointer, SPRITES + 8u) << "the next control words were fetched on the start line";
    run_to(0, 5);
    for (int row = 0x4E - 21; row < 0x54 - 21; row++) EXPECT_EQ(headless_pixel(200, row), 0u) << row;
}

TEST(Sprites, RegisterWritesAloneShowASpriteFromDataToCtl) {
    start_picture(0x38, false);
    run_to(0, 5);
    reload_plane();
    custom_write(SPR0POS, 0x40A0);  // line pixel 528, host column 520
    custom_write(SPR0CTL, 0x6000);
    run_to(0x40, 100);
    custom_write(SPR0DATB, 0x0000);
    custom_write(SPR0DATA, 0xFFFF);
    run_to(0x60, 100);
    custom_write(SPR0CTL, 0x6000);
    run_to(0, 5);  // the frame is drawn
    struct Case {
        int line;
        bool shown;
    };
    const Case cases[] = {{0x3F, false}, {0x40, true},  {0x50, true},
                          {0x5F, true},  {0x60, false}, {0x70, false}};
    for (const Case& c : cases)
        EXPECT_EQ(headless_pixel(520, c.line - 21), c.shown ? 0xFF0000u : 0u)
            << "line " << std::hex << c.line;
    EXPECT_EQ(headless_pixel(551, 0x50 - 21), 0xFF0000u);
    EXPECT_EQ(headless_pixel(552, 0x50 - 21), 0u);
}

TEST(Sprites, NoSpritesOnLinesWithoutBitplaneDma) {
    start_picture(0x38, false);
    custom_write(BPLCON0, 0x0200);  // no planes
    run_to(0, 5);
    custom_write(SPR0POS, 0x40A0);
    custom_write(SPR0CTL, 0x6000);
    custom_write(SPR0DATA, 0xFFFF);
    run_to(0, 5);
    run_to(0x60, 0);
    run_to(0, 5);
    EXPECT_EQ(headless_pixel(520, 0x50 - 21), 0u);
    EXPECT_EQ(current_frame_lists->sprite_count + previous_frame_lists->sprite_count, 0);
}

// The mouse's follow-sprite mode takes sprite 0's control words from the
// DMA fetch, once per sample, and only for a sprite right of the border.
TEST(Sprites, SpriteZeroControlWordsFeedTheFollowingMouse) {
    struct Case {
        uint16_t pos;
        bool sampled;
    };
    const Case cases[] = {{0x6050, true}, {0x601D, true}, {0x601C, false}};
    for (const Case& c : cases) {
        start_picture(0x38, true);
        follow_count = follow_sprite_pos = follow_sprite_ctl = 0;
        poke_chip_words(SPRITES, {c.pos, 0x7002, 0, 0});
        point_sprite(0, SPRITES);
        run_to(30, 0x60);
        EXPECT_EQ(follow_count, c.sampled ? 2 : 0) << std::hex << c.pos;
        EXPECT_EQ(follow_sprite_pos, c.sampled ? c.pos : 0) << std::hex << c.pos;
        EXPECT_EQ(follow_sprite_ctl, c.sampled ? 0x7002 : 0) << std::hex << c.pos;
    }
}

}  // namespace

namespace {

// A program that polls CLXDAT once a frame on a picture that never
// changes: sprites 0 and 2 overlap on lines 0x50 to 0x57 of every frame,
// so every read has their collision (bit 9), also when the rows are not
// drawn again and in the frames a frame-rate divisor of 3 leaves undrawn.
TEST(Sprites, CollisionsInEveryFrameOfAnUnchangingPicture) {
    for (int divisor : {1, 3}) {
        SCOPED_TRACE("frame-rate divisor " + std::to_string(divisor));
        start_picture(0x38, true);
        current_options.frame_rate_divisor = requested_options.frame_rate_divisor = divisor;
        std::vector<uint16_t> sprite = {0x5090, 0x5800};  // lines 0x50 to 0x57, line pixel 464
        for (int row = 0; row < 8; row++) sprite.insert(sprite.end(), {0xFFFF, 0x0000});
        sprite.insert(sprite.end(), {0, 0});
        for (int n : {0, 2}) poke_chip_words(SPRITES + (uint32_t)n * 0x100, sprite);
        for (int frame = 0; frame < 7; frame++) {
            run_to(0, 5);
            reload_plane();
            for (int n : {0, 2}) point_sprite(n, SPRITES + (uint32_t)n * 0x100);
            run_to(0x80, 0);
            EXPECT_EQ(custom_read(CLXDAT), 0x0200) << "frame " << frame;
            EXPECT_EQ(custom_read(CLXDAT), 0) << "the read cleared it";
        }
    }
    current_options.frame_rate_divisor = requested_options.frame_rate_divisor = 1;
}

}  // namespace
