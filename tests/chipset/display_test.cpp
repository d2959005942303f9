// The display pipeline, headless: bitplanes, colours and sprites set up by
// register writes and a copper list become 0xRRGGBB pixels in the memory
// image at the columns and rows a real machine shows them; only changed
// rows are sent.
#include "chipset/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/sprites.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/frontend.h"
#include "tests/support/image_compare.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

constexpr uint32_t LIST = 0x1000;
constexpr uint32_t PLANES = 0x10000;  // plane i at PLANES + i * PLANE_SIZE
constexpr uint32_t PLANE_SIZE = 0x4000;
constexpr uint32_t SPRITE_DATA = 0x8000;
constexpr uint32_t FRAME = 312 * 227;

constexpr uint16_t DIWSTRT = 0x08E, DIWSTOP = 0x090, DDFSTRT = 0x092, DDFSTOP = 0x094, DMACON = 0x096;
constexpr uint16_t BPLCON0 = 0x100, BPLCON1 = 0x102, BPLCON2 = 0x104, BPL1MOD = 0x108, BPL2MOD = 0x10A;
constexpr uint16_t COP1LCH = 0x080, COP1LCL = 0x082, CLXDAT = 0x00E, CLXCON = 0x098;
constexpr uint16_t BPL1PTH = 0x0E0, SPR0PTH = 0x120, COLOR00 = 0x180;
constexpr uint16_t DMA_ON = 0x83A0;  // SET | DMAEN | BPLEN | COPEN | SPREN
constexpr uint16_t END1 = 0xFFFF, END2 = 0xFFFE;

// Host pixel of a 12-bit colour in the headless image.
uint32_t rgb(uint16_t c) {
    return (uint32_t)((c >> 8) & 15) * 0x110000 + ((c >> 4) & 15) * 0x1100 + (c & 15) * 0x11;
}

struct picture {
    int planes = 1;
    uint16_t bplcon0 = 0;  // 0: lores with `planes` planes
    uint16_t ddfstrt = 0x38, ddfstop = 0xD0;
    int bytes_per_row = 40;
    std::vector<uint16_t> extra_moves;  // register, value pairs the copper writes each frame
    std::vector<uint16_t> sprites;      // sprite n's list at SPRITE_DATA + n * 0x100 (words), for sprite 0
};

// Plane i, every row: `word` repeated.
void fill_plane(int plane, uint16_t word, int rows = 256, int bytes_per_row = 40) {
    for (int y = 0; y < rows; y++)
        for (int k = 0; k < bytes_per_row; k += 2)
            poke_chip_word(PLANES + (uint32_t)plane * PLANE_SIZE + (uint32_t)(y * bytes_per_row + k), word);
}

// The standard PAL window, the planes reloaded by the copper each frame.
void show(const picture& p) {
    std::vector<uint16_t> list;
    for (int i = 0; i < 6; i++) {
        const uint32_t a = PLANES + (uint32_t)i * PLANE_SIZE;
        list.insert(list.end(), {(uint16_t)(BPL1PTH + 4 * i), (uint16_t)(a >> 16),
                                 (uint16_t)(BPL1PTH + 4 * i + 2), (uint16_t)a});
    }
    for (int n = 0; n < 8; n++) {
        const uint32_t a = SPRITE_DATA + (uint32_t)n * 0x100;
        list.insert(list.end(), {(uint16_t)(SPR0PTH + 4 * n), (uint16_t)(a >> 16),
                                 (uint16_t)(SPR0PTH + 4 * n + 2), (uint16_t)a});
    }
    list.insert(list.end(), p.extra_moves.begin(), p.extra_moves.end());
    list.insert(list.end(), {END1, END2});
    poke_chip_words(LIST, list);
    custom_write(DIWSTRT, 0x2C81);
    custom_write(DIWSTOP, 0x2CC1);
    custom_write(DDFSTRT, p.ddfstrt);
    custom_write(DDFSTOP, p.ddfstop);
    custom_write(BPLCON0, p.bplcon0 ? p.bplcon0 : (uint16_t)(p.planes << 12 | 0x0200));
    custom_write(BPL1MOD, 0);
    custom_write(BPL2MOD, 0);
    custom_write(COP1LCH, 0);
    custom_write(COP1LCL, LIST);
    custom_write(DMACON, DMA_ON);
}

void run_frames_of_chip_time(int n) { run_cycles(FRAME * (uint32_t)n); }

class Display : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        // Empty sprite lists: POS = CTL = 0 ends each sprite's DMA.
        for (int n = 0; n < 8; n++) poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, {0, 0});
    }
    uint32_t pixel(int x, int y) { return headless_pixel(x, y); }
};

struct PixelCase {
    int x, y;
    uint16_t colour;
    const char* what;
};

void expect_pixels(const PixelCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const PixelCase& c = cases[i];
        EXPECT_EQ(headless_pixel(c.x, c.y), rgb(c.colour)) << c.what << " at " << c.x << "," << c.y;
    }
}

// Lores line pixel 144 (DIWSTRT 0x81) is host column 136 of the 800-wide
// image, whose left edge is line pixel 8; line 0x2C is row 23 (row 0 is line
// 21); DIWSTOP 0x2CC1 ends after line 0x12B and before line pixel 784.
TEST_F(Display, StandardPalWindowAtItsColumnsAndRows) {
    fill_plane(0, 0xFFFF);
    custom_write(COLOR00, 0x005);
    custom_write(COLOR00 + 2, 0xFA0);
    show(picture{});
    run_frames_of_chip_time(3);
    const PixelCase cases[] = {
        {135, 23, 0x005, "left border"},  {136, 23, 0xFA0, "first pixel"},  {775, 23, 0xFA0, "last pixel"},
        {776, 23, 0x005, "right border"}, {136, 22, 0x005, "line above"},   {136, 278, 0xFA0, "last line"},
        {136, 279, 0x005, "line below"},  {0, 0, 0x005, "top left corner"}, {799, 290, 0x005, "bottom right"},
    };
    expect_pixels(cases, std::size(cases));
    EXPECT_TRUE(image_test::compare_with_expected("display_pal_corner",
                                                  headless_display.image + 20 * 800 + 128, 24, 8, 800));
}

TEST_F(Display, PlaneBitsBecomeColourNumbersAndScroll) {
    // Plane 0 0x8000 and plane 1 0xC000 on every word: colours 3, 2, 0...
    fill_plane(0, 0x8000);
    fill_plane(1, 0xC000);
    const uint16_t colours[4] = {0x000, 0x00F, 0x0F0, 0xF00};
    for (int c = 0; c < 4; c++) custom_write(COLOR00 + 2 * c, colours[c]);
    struct Case {
        uint16_t bplcon1;
        int first;  // host column of the first lores pixel
    };
    const Case cases[] = {{0x00, 136}, {0xFF, 166}, {0x33, 142}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bplcon1);
        picture p;
        p.planes = 2;
        p.extra_moves = {BPLCON1, c.bplcon1};
        show(p);
        run_frames_of_chip_time(3);
        EXPECT_EQ(pixel(c.first - 1, 40), rgb(0x000));
        EXPECT_EQ(pixel(c.first, 40), rgb(0xF00));
        EXPECT_EQ(pixel(c.first + 2, 40), rgb(0x0F0));
        EXPECT_EQ(pixel(c.first + 4, 40), rgb(0x000));
        EXPECT_EQ(pixel(c.first + 32, 40), rgb(0xF00));
    }
}

TEST_F(Display, DifferentPlayfieldScrollsLeaveNoStalePixels) {
    fill_plane(0, 0xFFFF);
    fill_plane(1, 0x0000);
    custom_write(COLOR00, 0x000);
    custom_write(COLOR00 + 2, 0xFFF);
    picture p;
    p.planes = 2;
    p.extra_moves = {BPLCON1, 0x000F};
    show(p);
    run_frames_of_chip_time(3);
    // Playfield 1 is delayed by 15 lores pixels; nothing left of it shows.
    for (int x = 136; x < 166; x++) EXPECT_EQ(pixel(x, 40), 0u) << x;
    EXPECT_EQ(pixel(166, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(775, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(776, 40), 0u);
}

TEST_F(Display, ExtraHalfBriteHamAndDualPlayfield) {
    struct Case {
        const char* what;
        uint16_t bplcon0, bplcon2;
        uint16_t planes[6];
        uint32_t expected;
    };
    const Case cases[] = {
        // value 40: planes 3 and 5, register 8 (0xFA8) at half brightness
        {"extra-half-brite", 0x6200, 0, {0, 0, 0, 0xFFFF, 0, 0xFFFF}, rgb(0x754)},
        {"extra-half-brite low values", 0x6200, 0, {0, 0, 0, 0xFFFF, 0, 0}, rgb(0xFA8)},
        // code 0x25: red 5, green and blue of COLOR00 (0x0AB)
        {"HAM", 0x6A00, 0, {0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF}, rgb(0x5AB)},
        // playfield 1 colour 1 (COLOR01) against playfield 2 colour 1 (COLOR09)
        {"dual, playfield 1 in front", 0x2600, 0x00, {0xFFFF, 0xFFFF}, rgb(0x123)},
        {"dual, playfield 2 in front", 0x2600, 0x40, {0xFFFF, 0xFFFF}, rgb(0x9AB)},
        {"dual, playfield 2 alone", 0x2600, 0x00, {0, 0xFFFF}, rgb(0x9AB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        for (int n = 0; n < 8; n++) poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, {0, 0});
        for (int i = 0; i < 6; i++) fill_plane(i, c.planes[i]);
        custom_write(COLOR00, 0x0AB);
        custom_write(COLOR00 + 2, 0x123);
        custom_write(COLOR00 + 16, 0xFA8);
        custom_write(COLOR00 + 18, 0x9AB);
        picture p;
        p.bplcon0 = c.bplcon0;
        p.extra_moves = {BPLCON2, c.bplcon2};
        show(p);
        run_frames_of_chip_time(3);
        EXPECT_EQ(pixel(136, 60), c.expected);
        EXPECT_EQ(pixel(500, 60), c.expected);
        EXPECT_EQ(pixel(135, 60), rgb(0x0AB));
    }
}

TEST_F(Display, HiresPixelsAreOneLinePixelWide) {
    fill_plane(0, 0xA000, 256, 80);
    custom_write(COLOR00 + 2, 0xFFF);
    custom_write(COLOR00, 0x000);
    picture p;
    p.bplcon0 = 0x9200;
    p.ddfstrt = 0x3C;
    p.ddfstop = 0xD4;
    show(p);
    run_frames_of_chip_time(3);
    EXPECT_EQ(pixel(136, 30), 0xFFFFFFu);
    EXPECT_EQ(pixel(137, 30), 0u);
    EXPECT_EQ(pixel(138, 30), 0xFFFFFFu);
    EXPECT_EQ(pixel(139, 30), 0u);
    EXPECT_EQ(pixel(136 + 16, 30), 0xFFFFFFu);
}

// Sprite n's list: POS, CTL, then each line's DATA and DATB, then 0, 0.
void sprite_list(int n, int hstart, int vstart, int lines, uint16_t data, uint16_t datb,
                 bool attach = false) {
    std::vector<uint16_t> w;
    const int vstop = vstart + lines;
    w.push_back((uint16_t)((vstart & 0xFF) << 8 | ((hstart >> 1) & 0xFF)));
    w.push_back((uint16_t)((vstop & 0xFF) << 8 | (attach ? 0x80 : 0) | ((vstart >> 8) & 1) << 2 |
                           ((vstop >> 8) & 1) << 1 | (hstart & 1)));
    for (int i = 0; i < lines; i++) w.insert(w.end(), {data, datb});
    w.insert(w.end(), {0, 0});
    poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, w);
}

// A sprite at HPOS h starts at line pixel (2h - 56) * 2, host column that - 8.
TEST_F(Display, SpritesPrioritiesAndAttachedPairs) {
    for (int c = 16; c < 32; c++) custom_write(COLOR00 + 2 * c, (uint16_t)(0x100 * (c - 16) + 0x0F));
    custom_write(COLOR00, 0x000);
    custom_write(COLOR00 + 2, 0x0F0);
    fill_plane(0, 0x0000);
    for (int y = 60; y < 70; y++) poke_chip_word(PLANES + (uint32_t)(y * 40 + 10), 0xFFFF);  // line 0x2C + y
    sprite_list(0, 160, 0x40, 4, 0xFFFF, 0x0000);   // colour 17 at column 200, rows 43-46
    sprite_list(2, 160, 0x60, 30, 0x0000, 0xFFFF);  // colour 22 over the playfield block
    sprite_list(4, 240, 0x50, 2, 0xFFFF, 0x0000);   // sprite 5 attached to 4: colour 16 + 2 * 4 + 1
    sprite_list(5, 240, 0x50, 2, 0x0000, 0xFFFF, true);
    sprite_list(6, 100, 0x50, 2, 0xFFFF, 0xFFFF);  // left of the display window: not shown
    picture p;
    p.extra_moves = {BPLCON2, 0x0024};
    show(p);
    run_frames_of_chip_time(3);
    const uint16_t c17 = 0x10F, c22 = 0x60F, c25 = 0x90F;
    const PixelCase cases[] = {
        {200, 43, c17, "sprite 0 first pixel"}, {231, 43, c17, "sprite 0 last pixel"},
        {232, 43, 0x000, "after sprite 0"},     {199, 43, 0x000, "before sprite 0"},
        {200, 47, 0x000, "below sprite 0"},     {200, 0x60 - 21, c22, "sprite 2"},
        {360, 0x50 - 21, c25, "attached pair"}, {391, 0x51 - 21, c25, "attached pair last"},
        {392, 0x50 - 21, 0x000, "after pair"},  {80, 0x50 - 21, 0x000, "outside the window"},
    };
    expect_pixels(cases, std::size(cases));
    // The playfield block (line 0x2C + 60, columns 296-327) is behind sprite
    // 2 with BPLCON2 0x24, in front of it with BPLCON2 0.
    sprite_list(2, 208, 0x2C + 60, 4, 0xFFFF, 0xFFFF);  // colour 23 at column 296
    run_frames_of_chip_time(2);
    EXPECT_EQ(pixel(296, 83), rgb(0x70F));
    p.extra_moves = {BPLCON2, 0x0000};
    show(p);
    run_frames_of_chip_time(2);
    EXPECT_EQ(pixel(296, 83), rgb(0x0F0));
    EXPECT_TRUE(image_test::compare_with_expected("display_sprites", headless_display.image + 20 * 800 + 180,
                                                  240, 72, 800));
}

// Plane i, every row: a different pseudo-random word at every position.
void fill_plane_pattern(int plane, int rows = 256, int bytes_per_row = 40) {
    uint32_t x = 0x9E3779B9u * (uint32_t)(plane + 1);
    for (int y = 0; y < rows; y++)
        for (int k = 0; k < bytes_per_row; k += 2) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            poke_chip_word(PLANES + (uint32_t)plane * PLANE_SIZE + (uint32_t)(y * bytes_per_row + k),
                           (uint16_t)(x >> 8));
        }
}

// Every playfield rule over random planes, each with what changes its
// colours inside a line: a mid-line colour write (line 0x30), a playfield
// scroll, a sprite over the planes (lines 0x2E-0x35, columns 200-231).
struct ModeCase {
    const char* name;
    uint16_t bplcon0, bplcon1, bplcon2;
    int bytes_per_row;
    uint16_t ddfstrt, ddfstop;
};
const ModeCase mode_cases[] = {
    {"display_mode_lores4", 0x4200, 0x0000, 0x0024, 40, 0x38, 0xD0},
    {"display_mode_lores5_scroll", 0x5200, 0x0053, 0x0000, 40, 0x38, 0xD0},
    {"display_mode_ehb", 0x6200, 0x0000, 0x0024, 40, 0x38, 0xD0},
    {"display_mode_ham", 0x6A00, 0x0000, 0x0024, 40, 0x38, 0xD0},
    {"display_mode_dual", 0x6600, 0x0072, 0x0064, 40, 0x38, 0xD0},
    {"display_mode_hires4", 0xC200, 0x0031, 0x0024, 80, 0x3C, 0xD4},
};

void show_mode(const ModeCase& c) {
    for (int i = 0; i < 6; i++) fill_plane_pattern(i, 256, c.bytes_per_row);
    for (int n = 0; n < 32; n++) custom_write(COLOR00 + 2 * n, (uint16_t)((n * 0x0913 + 0x0357) & 0xFFF));
    sprite_list(0, 160, 0x2E, 8, 0xF0F0, 0x3C3C);
    picture p;
    p.bplcon0 = c.bplcon0;
    p.ddfstrt = c.ddfstrt;
    p.ddfstop = c.ddfstop;
    // COLOR08 and COLOR00 change at HPOS 0x50 of line 0x30 and back at the
    // start of the next line.
    p.extra_moves = {BPLCON1, c.bplcon1, BPLCON2, c.bplcon2, 0x3051,       0xFFFE, COLOR00 + 16, 0xFFF,
                     COLOR00, 0x0F0,     0x3101,  0xFFFE,    COLOR00 + 16, 0x0BEF, COLOR00,      0x0357};
    show(p);
}

// Rows 22-35 (lines 0x2B-0x38), columns 120-519 of the 800-wide image.
constexpr int MODE_ROW = 22, MODE_ROWS = 14, MODE_COLUMN = 120, MODE_COLUMNS = 400;

TEST_F(Display, ModesOverRandomPlanesMatchTheirGoldenImages) {
    for (const ModeCase& c : mode_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        show_mode(c);
        run_frames_of_chip_time(3);
        EXPECT_TRUE(image_test::compare_with_expected(
            c.name, headless_display.image + MODE_ROW * 800 + MODE_COLUMN, MODE_COLUMNS, MODE_ROWS, 800));
    }
}

// The same pictures through the writers of 1 and 2 bytes per pixel (the low
// bytes of each 0x00RRGGBB pixel) and with doubled rows.
TEST_F(Display, PixelSizesAndDoubledRowsShowTheSamePicture) {
    struct Case {
        const char* what;
        int bytes, doubling;
    };
    const Case cases[] = {
        {"1 byte per pixel", 1, 0},
        {"2 bytes per pixel", 2, 0},
        {"2 bytes per pixel, doubled rows", 2, 1},
        {"4 bytes per pixel, doubled rows", 4, 1},
    };
    for (const ModeCase& m : mode_cases) {
        SetUp();
        show_mode(m);
        run_frames_of_chip_time(3);
        const std::vector<uint32_t> reference(headless_display.image, headless_display.image + 800 * 300);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.what);
            SetUp();
            current_options.line_doubling = c.doubling;
            current_options.display_height = c.doubling ? 600 : 300;
            host_display_open();
            reset_processor();
            for (int n = 0; n < 8; n++) poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, {0, 0});
            show_mode(m);
            run_frames_of_chip_time(4);
            const int rows_per_line = c.doubling ? 2 : 1;
            int wrong = 0;
            for (int y = MODE_ROW; y < MODE_ROW + MODE_ROWS; y++)
                for (int x = MODE_COLUMN; x < MODE_COLUMN + MODE_COLUMNS; x++)
                    for (int r = 0; r < rows_per_line; r++)
                        if (pixel(x, y * rows_per_line + r) != reference[(size_t)y * 800 + (size_t)x])
                            wrong++;
            EXPECT_EQ(wrong, 0);
            if (c.bytes == 4) continue;
            // Drawn again into an image of c.bytes per pixel.
            const int height = current_options.display_height;
            const int width = 800;
            std::vector<uint8_t> narrow((size_t)width * (size_t)height * (size_t)c.bytes);
            host_frame_buffer.pixels = narrow.data();
            host_frame_buffer.bytes_per_pixel = c.bytes;
            host_frame_buffer.bytes_per_row = width * c.bytes;
            build_host_row_table();
            force_full_redraw();
            run_frames_of_chip_time(2);
            wrong = 0;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    uint32_t v = 0;
                    std::memcpy(&v, &narrow[((size_t)y * (size_t)width + (size_t)x) * (size_t)c.bytes],
                                (size_t)c.bytes);
                    const uint32_t mask = c.bytes == 1 ? 0xFFu : 0xFFFFu;
                    if (v != (pixel(x, y) & mask)) wrong++;
                }
            EXPECT_EQ(wrong, 0);
            host_display_open();
            build_host_row_table();
        }
    }
}

TEST_F(Display, SpriteCollisionsInClxdat) {
    struct Case {
        const char* what;
        int a, b;
        uint16_t clxcon;
        uint16_t expected;
    };
    const Case cases[] = {
        {"sprites 0 and 2", 0, 2, 0, 0x0200},
        {"sprites 0 and 1: same pair", 0, 1, 0, 0},
        {"sprites 2 and 7 with 7 enabled", 2, 7, 0x8000, 0x2000},
        {"sprites 2 and 7, 7 not enabled", 2, 7, 0, 0},
        {"sprites 4 and 6", 4, 6, 0, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        sprite_list(c.a, 200, 0x50, 2, 0xFFFF, 0);
        sprite_list(c.b, 204, 0x50, 2, 0xFFFF, 0);
        custom_write(CLXCON, c.clxcon);
        show(picture{});
        run_frames_of_chip_time(3);
        EXPECT_EQ(custom_read(CLXDAT), c.expected);
        EXPECT_EQ(custom_read(CLXDAT), 0) << "reading clears";
    }
}

TEST_F(Display, UnchangedFramesSendNothingAndChangedRowsGoInBlocks) {
    fill_plane(0, 0x5555);
    custom_write(COLOR00 + 2, 0xFFF);
    show(picture{});
    run_frames_of_chip_time(3);
    clear_headless_counts();
    run_frames_of_chip_time(2);
    EXPECT_EQ(headless_display.blocks_put, 0);
    EXPECT_EQ(headless_display.frames_synced, 0);

    // One changed word: one row.
    poke_chip_word(PLANES + 40 * 10 + 4, 0x1234);
    clear_headless_counts();
    run_frames_of_chip_time(1);
    EXPECT_EQ(headless_display.blocks_put, 1);
    EXPECT_EQ(headless_display.last_block_first, 23 + 10);
    EXPECT_EQ(headless_display.last_block_last, 23 + 10);
    EXPECT_EQ(headless_display.frames_synced, 1);

    // A full redraw: rows 0-290 in runs of at most 101 rows.
    force_full_redraw();
    clear_headless_counts();
    run_frames_of_chip_time(1);
    EXPECT_EQ(headless_display.blocks_put, 3);
    EXPECT_EQ(headless_display.rows_in_blocks, 291);
    EXPECT_EQ(headless_display.last_block_first, 202);
    EXPECT_EQ(headless_display.last_block_last, 290);
}

TEST_F(Display, MidLineColourChangeSplitsTheRow) {
    fill_plane(0, 0x0000);
    custom_write(COLOR00, 0x00F);
    picture p;
    // WAIT line 0x40, HPOS 0x80; COLOR00 = 0xF00; WAIT line 0x41, HPOS 0; COLOR00 = 0x00F.
    p.extra_moves = {0x4081, 0xFFFE, COLOR00, 0xF00, 0x4101, 0xFFFE, COLOR00, 0x00F};
    show(p);
    run_frames_of_chip_time(3);
    const int row = 0x40 - 21;
    // The write at HPOS about 0x80 takes effect from line pixel ((2 * h) - 65) * 2.
    EXPECT_EQ(pixel(200, row), rgb(0x00F));
    EXPECT_EQ(pixel(600, row), rgb(0xF00));
    EXPECT_EQ(pixel(600, row + 1), rgb(0x00F));
    EXPECT_EQ(pixel(600, row - 1), rgb(0x00F));
    int change = -1;
    for (int x = 0; x < 800 && change < 0; x++)
        if (pixel(x, row) == rgb(0xF00)) change = x;
    EXPECT_GT(change, 300);
    EXPECT_LT(change, 500);
}

TEST_F(Display, MidLineScrollChangesStayInsideTheLine) {
    fill_plane(0, 0xFFFF);
    fill_plane(1, 0xFFFF);
    custom_write(COLOR00 + 2, 0xF00);
    custom_write(COLOR00 + 4, 0x0F0);
    custom_write(COLOR00 + 6, 0xFFF);
    picture p;
    p.planes = 2;
    // Every line from 0x30: BPLCON1 0xFF at HPOS 0x40 and back to 0 at 0x90.
    p.extra_moves = {0x3041, 0xFFFE, BPLCON1, 0x00FF, 0x3091, 0xFFFE, BPLCON1, 0x0000};
    show(p);
    run_frames_of_chip_time(3);
    EXPECT_EQ(pixel(700, 0x30 - 21), 0xFFFFFFu);
}

TEST_F(Display, LineDoublingAndCentring) {
    struct Case {
        const char* what;
        int doubling, center_h, lores;
        int first_column, first_row, rows_per_line;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 136, 23, 1},
        {"doubled", 1, 0, 0, 136, 46, 2},
        {"centred horizontally", 0, 2, 0, 144 - 64, 23, 1},
        // Every second pixel: line pixel 72 at column 72 (the line is 404 wide).
        {"lores drawing", 0, 0, 1, 72, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_on();
        current_options.line_doubling = c.doubling;
        current_options.center_horizontal = c.center_h;
        current_options.lores_drawing = c.lores;
        current_options.display_height = c.doubling ? 600 : 300;
        host_display_open();
        reset_processor();
        for (int n = 0; n < 8; n++) poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, {0, 0});
        fill_plane(0, 0xFFFF);
        custom_write(COLOR00, 0x000);
        custom_write(COLOR00 + 2, 0xFFF);
        show(picture{});
        run_frames_of_chip_time(4);
        EXPECT_EQ(pixel(c.first_column - 1, c.first_row), 0u);
        EXPECT_EQ(pixel(c.first_column, c.first_row), 0xFFFFFFu);
        EXPECT_EQ(pixel(c.first_column, c.first_row - 1), 0u);
        EXPECT_EQ(pixel(c.first_column, c.first_row + c.rows_per_line - 1), 0xFFFFFFu);
        const int width = c.lores ? 320 : 640;
        EXPECT_EQ(pixel(c.first_column + width - 1, c.first_row), 0xFFFFFFu);
        EXPECT_EQ(pixel(c.first_column + width, c.first_row), 0u);
    }
}

TEST_F(Display, RegisterFilters) {
    struct Case {
        uint16_t reg, value;
        int* result;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {BPLCON0, 0xD200, &plane_count, 0, "hires with 5 planes: no planes"},
        {BPLCON0, 0x7200, &plane_count, 6, "7 lores planes: 6"},
        {DDFSTRT, 0x10, &fetch_start, 24, "DDFSTRT raised to 24"},
        {DDFSTOP, 0xFF, &fetch_stop, 216, "DDFSTOP lowered to 216"},
        {DIWSTOP, 0x2CC1, &display_window_vstop, 0x12C, "DIWSTOP 0x2C is line 0x12C"},
        {DIWSTOP, 0xF4C1, &display_window_vstop, 0xF4, "DIWSTOP 0xF4 stays"},
    };
    for (const Case& c : cases) {
        custom_write(c.reg, c.value);
        EXPECT_EQ(*c.result, c.expected) << c.what;
    }
    custom_write(DDFSTRT, 0x38);
    custom_write(DDFSTOP, 0xD0);
    EXPECT_EQ(fetch_length, 160);
    custom_write(DDFSTRT, 0xD8);
    EXPECT_EQ(fetch_length, 8) << "DDFSTRT above DDFSTOP";
}

TEST_F(Display, AModuloSkipsSourceRows) {
    // Plane 0 rows of 40 bytes with a modulo of 40: every second source row.
    for (int y = 0; y < 512; y++)
        for (int k = 0; k < 40; k += 2)
            poke_chip_word(PLANES + (uint32_t)(y * 40 + k), (y & 1) ? 0x0000 : 0xFFFF);
    custom_write(COLOR00 + 2, 0xFFF);
    picture p;
    show(p);
    custom_write(BPL1MOD, 40);
    run_frames_of_chip_time(3);
    for (int row = 23; row < 40; row++) EXPECT_EQ(pixel(300, row), 0xFFFFFFu) << row;
}

}  // namespace

namespace {

// The bench's picture through the real run loop: every frame every line of
// the window is drawn again and sent.
TEST(DisplayRom, PictureChangingEveryFrameRedrawsEveryLine) {
    ASSERT_TRUE(power_on_with_rom("display_scroll_rom"));
    run_frames(30);
    std::vector<uint32_t> before(headless_display.image, headless_display.image + 800 * 300);
    clear_headless_counts();
    run_frames(10);
    EXPECT_GE(headless_display.rows_in_blocks, 10 * 256);
    EXPECT_EQ(headless_display.frames_synced, 10);
    int changed = 0;
    for (int y = 23; y < 279; y++)
        if (headless_pixel(300, y) != before[(size_t)y * 800 + 300]) changed++;
    EXPECT_GT(changed, 100);
}

}  // namespace

namespace {

class DisplayOptions : public Display {
protected:
    void reopen(int doubling, int divisor) {
        current_options.line_doubling = doubling;
        current_options.display_height = doubling ? 600 : 300;
        current_options.frame_rate_divisor = requested_options.frame_rate_divisor = divisor;
        host_display_open();
        reset_processor();
        for (int n = 0; n < 8; n++) poke_chip_words(SPRITE_DATA + (uint32_t)n * 0x100, {0, 0});
    }
};

// Interlaced with line doubling: the long field's lines go to the even rows,
// the short field's to the odd ones, both shown by one drawing.
TEST_F(DisplayOptions, InterlacedFieldsFillAlternateRows) {
    reopen(1, 1);
    // COLOR01 white in the long field, grey in the short one.
    fill_plane(0, 0xFFFF);
    custom_write(COLOR00, 0x000);
    picture p;
    p.bplcon0 = 0x1204;  // one plane, LACE
    show(p);
    testing::internal::CaptureStderr();
    for (int field = 0; field < 8; field++) {
        do run_cycles(227);
        while (beam_vpos != 0);
        custom_write(COLOR00 + 2, long_frame ? 0xFFF : 0x888);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const uint32_t even = pixel(300, 46), odd = pixel(300, 47);
    EXPECT_NE(even, odd);
    EXPECT_TRUE((even == 0xFFFFFFu && odd == 0x888888u) || (even == 0x888888u && odd == 0xFFFFFFu));
    for (int row = 46; row < 46 + 40; row += 2) {
        EXPECT_EQ(pixel(300, row), even) << row;
        EXPECT_EQ(pixel(300, row + 1), odd) << row + 1;
    }
}

TEST_F(DisplayOptions, SkippedFramesLeaveThePicture) {
    reopen(0, 2);
    fill_plane(0, 0xFFFF);
    custom_write(COLOR00 + 2, 0xFFF);
    show(picture{});
    run_frames_of_chip_time(6);
    EXPECT_EQ(pixel(136, 23), 0xFFFFFFu);
    EXPECT_EQ(pixel(775, 278), 0xFFFFFFu);
    clear_headless_counts();
    run_frames_of_chip_time(4);
    EXPECT_EQ(headless_display.blocks_put, 0);
}

}  // namespace

namespace {

// The line converters agree with the renderer's tables: plane i's
// bit of each pixel at bit i, stored by the first selections, ORed by the
// odd-plane ones.
TEST(PlaneLineConverters, PlaneSelectionsAndWidths) {
    build_sprite_tables();
    uint8_t planes[8 * PLANE_LINE_BYTES] = {};
    for (int i = 0; i < 8; i++) planes[i * PLANE_LINE_BYTES] = (uint8_t)(0x80 >> i);  // plane i: pixel i
    struct Case {
        int selection;
        unsigned mask;
    };
    const Case cases[] = {{0, 0x01}, {4, 0x0F}, {8, 0xFF}, {11, 0x55}, {15, 0xAA}};
    const int widths[3] = {4, 8, 16};
    for (const Case& c : cases)
        for (int w = 0; w < 3; w++) {
            uint8_t out[16];
            std::memset(out, 0x80, sizeof out);
            plane_line_converters[c.selection][w](out, planes, 1);
            const bool ors = c.selection >= 12;
            // Output bytes per plane pixel; at width 4 every second pixel
            // (bits 6, 4, 2, 0).
            const int per_pixel = widths[w] / 8;
            for (int p = 0; p < 8; p++) {
                if (per_pixel == 0 && !(p & 1)) continue;
                const int at = per_pixel ? p * per_pixel : p / 2;
                const uint8_t want = (uint8_t)(((c.mask >> p) & 1) << p) | (ors ? 0x80 : 0);
                EXPECT_EQ(out[at], want)
                    << "selection " << c.selection << " width " << widths[w] << " pixel " << p;
            }
        }
}

}  // namespace
