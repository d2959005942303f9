// The planar calls, BlitPlanar2Chunky (24) and
// BlitPlanar2Direct (32), drawn into chip RAM and compared over the whole
// of chip RAM with reference renderers written from the calls'
// documented steps.
#include <gtest/gtest.h>

#include <string>

#include "tests/rtg/draw_support.h"

using namespace card_draw_test;

namespace {

constexpr uint32_t PLANES = 0x20000;  // plane k at PLANES + k * PLANE_SIZE
constexpr uint32_t PLANE_SIZE = 0x800;
constexpr uint32_t ONE = 0xFFFFFFFF;

struct blit {
    int sx, sy, dx, dy, w, h;
};

// The plane pointers as the bitmap holds them (markers included).
std::vector<uint32_t> read_planes(int depth) {
    std::vector<uint32_t> p;
    for (int k = 0; k < depth; k++) p.push_back(get_long(BITMAP + 8 + 4 * (uint32_t)k));
    return p;
}

// planar_to_chunky, step by step: groups of 8, the valid-bit mask, the
// plane byte ((p[0] << 8) | p[1]) >> (8 - s), pixel j bit k from plane k's
// bit 7 - j; only the pixels inside the width are stored.
void ref_chunky(std::vector<uint8_t>& m, int bm_bpr, int depth, uint8_t plane_mask, uint32_t memory,
                int ri_bpr, int bpp, const blit& b) {
    const std::vector<uint32_t> planes = read_planes(std::min(depth, 8));
    const int s = b.sx & 7;
    for (int r = 0; r < b.h; r++) {
        const int64_t d = (int64_t)memory + (int64_t)(b.dy + r) * ri_bpr + (int64_t)b.dx * bpp;
        for (int g = 0; g * 8 < b.w; g++) {
            const int v = g * 8 + 8 > b.w ? g * 8 + 8 - b.w : 0;
            const uint8_t valid = (uint8_t)(0xFF << v);
            uint8_t pixels[8] = {};
            for (int k = 0; k < (int)planes.size(); k++) {
                uint8_t byte = 0;
                if (!((plane_mask >> k) & 1) || planes[k] == 0)
                    byte = 0;
                else if (planes[k] == ONE)
                    byte = 0xFF;
                else {
                    const uint32_t p = planes[k] + (uint32_t)((b.sy + r) * bm_bpr + b.sx / 8 + g);
                    byte = (uint8_t)(((m[p] << 8) | m[p + 1]) >> (8 - s));
                }
                byte &= valid;
                for (int j = 0; j < 8; j++) pixels[j] |= (uint8_t)(((byte >> (7 - j)) & 1) << k);
            }
            for (int j = 0; j < 8 && g * 8 + j < b.w; j++) m[d + g * 8 + j] = pixels[j];
        }
    }
}

// planar_to_direct: the bit position from 7 - (sx & 7) down, the index, the
// colour stored by bytes per pixel.
void ref_direct(std::vector<uint8_t>& m, int bm_bpr, int depth, uint32_t memory, int ri_bpr, int bpp,
                const blit& b, const std::vector<uint32_t>& colours) {
    const std::vector<uint32_t> planes = read_planes(std::min(depth, 8));
    for (int r = 0; r < b.h; r++) {
        int64_t d = (int64_t)memory + (int64_t)(b.dy + r) * ri_bpr + (int64_t)b.dx * bpp;
        int position = 7 - (b.sx & 7);
        uint32_t byte_offset = (uint32_t)((b.sy + r) * bm_bpr + b.sx / 8);
        for (int j = 0; j < b.w; j++) {
            uint32_t index = 0;
            for (int k = 0; k < (int)planes.size(); k++) {
                int bit = 0;
                if (planes[k] == ONE)
                    bit = 1;
                else if (planes[k] != 0)
                    bit = (m[planes[k] + byte_offset] >> position) & 1;
                index |= (uint32_t)bit << k;
            }
            const std::vector<uint8_t> bytes = pen_bytes(colours[index], bpp);
            for (int i = 0; i < bpp; i++) m[d + i] = bytes[i];
            d += bpp;
            if (position-- == 0) {
                position = 7;
                byte_offset++;
            }
        }
    }
}

// Plane k from memory, except the markers given.
void write_depth(int depth, int bm_bpr, std::initializer_list<std::pair<int, uint32_t>> markers = {}) {
    std::vector<uint32_t> p;
    for (int k = 0; k < 8; k++) p.push_back(PLANES + (uint32_t)k * PLANE_SIZE);
    for (auto [k, v] : markers) p[k] = v;
    put_word(BITMAP, (uint16_t)bm_bpr);
    put_word(BITMAP + 2, 32);
    put_byte(BITMAP + 4, 0);
    put_byte(BITMAP + 5, (uint8_t)depth);
    for (int k = 0; k < 8; k++) put_long(BITMAP + 8 + 4 * (uint32_t)k, p[k]);
}

std::vector<uint32_t> write_colours(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> c;
    put_long(COLOURS, 0xFF);
    for (uint32_t i = 0; i < 256; i++) {
        c.push_back((uint32_t)rng());
        put_long(COLOURS + 4 + 4 * i, c.back());
    }
    return c;
}

uint32_t chunky(const blit& b, uint32_t plane_mask, uint32_t minterm = 0x0C) {
    return call(24,
                {(uint32_t)b.sx, (uint32_t)b.sy, (uint32_t)b.dx, (uint32_t)b.dy, (uint32_t)b.w, (uint32_t)b.h,
                 minterm, plane_mask},
                {0, BITMAP, RI});
}
uint32_t direct(const blit& b, uint32_t op = 0x0C, uint32_t mask = 0xFF) {
    return call(32,
                {(uint32_t)b.sx, (uint32_t)b.sy, (uint32_t)b.dx, (uint32_t)b.dy, (uint32_t)b.w, (uint32_t)b.h,
                 op, mask},
                {0, BITMAP, RI, COLOURS});
}

}  // namespace

TEST(CardPlanarToChunky, EveryDepthAndPlaneMask) {
    power_on_card();
    const blit b{13, 2, 3, 1, 21, 3};
    int n = 0;
    for (int depth = 1; depth <= 8; depth++)
        for (int mask = 0; mask < 256; mask++) {
            if (depth < 8 && mask % 37 != 0 && mask != 0xFF) continue;
            fill_chip_noise(++n);
            // Plane 1 all ones and plane 2 all zeros by marker, where present.
            write_depth(depth, 40, {{1, ONE}, {2, 0}});
            const int bpp = n % 2 ? 1 : 4;  // the destination x scales by the RenderInfo's format
            write_renderinfo(RI, DRAW, n % 3 ? 100 : -100, format_of(bpp));
            auto expected = chip_snapshot();
            ref_chunky(expected, 40, depth, (uint8_t)mask, DRAW, n % 3 ? 100 : -100, bpp, b);
            ASSERT_EQ(chunky(b, (uint32_t)mask), 1u);
            ASSERT_TRUE(chip_equals(expected)) << "depth " << depth << " mask " << mask;
        }
}

TEST(CardPlanarToChunky, SourceOffsetsAndWidths) {
    power_on_card();
    int n = 0;
    for (int sx = 0; sx < 16; sx++)
        for (int w : {1, 5, 8, 9, 16, 23}) {
            fill_chip_noise(++n);
            const blit b{sx, 1, 2, 3, w, 2};
            write_depth(8, 24);
            write_renderinfo(RI, DRAW, 64, FORMAT_1);
            auto expected = chip_snapshot();
            ref_chunky(expected, 24, 8, 0xFF, DRAW, 64, 1, b);
            ASSERT_EQ(chunky(b, 0xFF), 1u);
            ASSERT_TRUE(chip_equals(expected)) << "sx " << sx << " w " << w;
        }
}

TEST(CardPlanarToChunky, DocumentedEdgeCases) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    // Two planes 0x80 and 0xC0: pixels 3, 2, then six 0.
    write_depth(2, 4);
    put_byte(PLANES, 0x80);
    put_byte(PLANES + PLANE_SIZE, 0xC0);
    ASSERT_EQ(chunky({0, 0, 0, 0, 8, 1}, 0xFF), 1u);
    const uint8_t want[8] = {3, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(chip(DRAW), want, 8), 0);
    // An all-one plane sets its bit everywhere, except under a clear mask bit.
    write_depth(2, 4, {{0, ONE}});
    ASSERT_EQ(chunky({0, 0, 0, 0, 8, 1}, 0xFF), 1u);
    const uint8_t ones[8] = {3, 3, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(chip(DRAW), ones, 8), 0);
    ASSERT_EQ(chunky({0, 0, 0, 0, 8, 1}, 0xFE), 1u);
    const uint8_t masked[8] = {2, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(chip(DRAW), masked, 8), 0);
    // A width of 5: the last 3 bytes of the group unchanged.
    std::memset(chip(DRAW), 0xEE, 8);
    ASSERT_EQ(chunky({0, 0, 0, 0, 5, 1}, 0xFF), 1u);
    const uint8_t five[8] = {3, 3, 1, 1, 1, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(chip(DRAW), five, 8), 0);
    // Source x 3: the first pixel from bit 4 of each plane's first byte.
    write_depth(1, 4);
    put_byte(PLANES, 0x10);
    ASSERT_EQ(chunky({3, 0, 0, 0, 1, 1}, 0xFF), 1u);
    EXPECT_EQ(chip(DRAW)[0], 1);
    // A minterm other than 0x0C is left to the driver.
    const auto before = chip_snapshot();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(chunky({0, 0, 0, 0, 8, 1}, 0xFF, 0x30), 0u);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "ERROR - BlitPlanar2Chunky() has minterm 0x30, which I don't handle. Using fall-back routine.\n");
    EXPECT_TRUE(chip_equals(before));
}

TEST(CardPlanarToChunky, DepthAboveEightUsesEightPlanes) {
    power_on_card();
    const blit b{5, 0, 0, 0, 30, 4};
    write_depth(8, 16);
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    // The longs after the record (where plane pointers 8.. would be) point
    // nowhere: they are not read.
    for (uint32_t k = 0; k < 8; k++) put_long(BITMAP + 40 + 4 * k, 0x00300000 + k);
    auto expected = chip_snapshot();
    ref_chunky(expected, 16, 8, 0xFF, DRAW, 64, 1, b);
    put_byte(BITMAP + 5, 12);
    ASSERT_EQ(chunky(b, 0xFF), 1u);
    EXPECT_TRUE(chip_equals(expected));
    put_byte(BITMAP + 5, 255);
    ASSERT_EQ(chunky(b, 0xFF), 1u);
    EXPECT_TRUE(chip_equals(expected));
}

TEST(CardPlanarToDirect, EveryDepthAndPixelSize) {
    power_on_card();
    int n = 0;
    for (int bpp = 2; bpp <= 4; bpp++)
        for (int depth = 1; depth <= 8; depth++)
            for (int sx : {0, 3, 11}) {
                fill_chip_noise(++n);
                const auto colours = write_colours((uint32_t)n);
                const blit b{sx, 3, 2, 1, 19, 3};
                write_depth(depth, 20, {{3, ONE}, {5, 0}});
                write_renderinfo(RI, DRAW, depth % 2 ? 128 : -128, format_of(bpp));
                auto expected = chip_snapshot();
                ref_direct(expected, 20, depth, DRAW, depth % 2 ? 128 : -128, bpp, b, colours);
                ASSERT_EQ(direct(b), 1u);
                ASSERT_TRUE(chip_equals(expected)) << "bpp " << bpp << " depth " << depth << " sx " << sx;
            }
}

TEST(CardPlanarToDirect, DocumentedEdgeCases) {
    power_on_card();
    write_colours(1);
    put_long(COLOURS + 4 + 4, 0x00FF00AA);
    write_depth(1, 4, {{0, ONE}});
    write_renderinfo(RI, DRAW, 64, FORMAT_2);
    ASSERT_EQ(direct({0, 0, 0, 0, 1, 1}), 1u);
    EXPECT_EQ(chip(DRAW)[0], 0x00);
    EXPECT_EQ(chip(DRAW)[1], 0xAA);
    // 3 bytes per pixel: bits 7-0, 23-16, 15-8, and not a fourth byte.
    put_long(COLOURS + 4 + 4, 0x11223344);
    write_renderinfo(RI, DRAW, 64, FORMAT_3);
    chip(DRAW)[3] = 0x99;
    ASSERT_EQ(direct({0, 0, 0, 0, 1, 1}), 1u);
    const uint8_t three[4] = {0x44, 0x22, 0x33, 0x99};
    EXPECT_EQ(std::memcmp(chip(DRAW), three, 4), 0);
    // 1 byte per pixel: nothing stored, answer 1.
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    auto before = chip_snapshot();
    EXPECT_EQ(direct({0, 0, 0, 0, 8, 8}), 1u);
    EXPECT_TRUE(chip_equals(before));
    // An operation other than 0x0C or a mask other than 0xFF is refused.
    write_renderinfo(RI, DRAW, 64, FORMAT_4);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(direct({0, 0, 0, 0, 8, 8}, 0x0A), 0u);
    EXPECT_EQ(direct({0, 0, 0, 0, 8, 8}, 0x0C, 0x7F), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR - BlitPlanar2Direct() has op-code 0xa, which I don't handle. Using fall-back routine.\n"
              "ERROR - Unsupported Mask value 0x7f in BlitPlanar2Direct(), using fallback method.\n");
    EXPECT_TRUE(chip_equals(before));
}

TEST(CardPlanarBounds, PlanesAndDestinationsOutsideChipRamChangeNothing) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_4);
    write_colours(2);
    const auto before = chip_snapshot();
    // A plane that fails the BytesPerRow x Rows check (32 rows of 40 bytes
    // from 0x100 bytes before the end).
    write_depth(2, 40, {{1, CHIP - 0x100}});
    EXPECT_EQ(chunky({0, 0, 0, 0, 8, 1}, 0xFF), 0u);
    EXPECT_EQ(direct({0, 0, 0, 0, 8, 1}), 0u);
    // Plane rows across the end through the source y (a row wholly past
    // the end would be a legal access of chip RAM's mirror).
    write_depth(1, 40);
    put_word(BITMAP + 2, 1);
    const int last_row = (int)((CHIP - 2 - PLANES) / 40);
    EXPECT_EQ(chunky({0, last_row, 0, 0, 8, 2}, 0xFF), 0u);
    EXPECT_EQ(direct({0, last_row, 0, 0, 8, 2}), 0u);
    // The destination across the end.
    write_renderinfo(RI, CHIP - 64, 64, FORMAT_4);
    EXPECT_EQ(chunky({0, 0, 15, 0, 8, 1}, 0xFF), 0u);
    EXPECT_EQ(direct({0, 0, 12, 0, 4, 1}), 0u);
    EXPECT_TRUE(chip_equals(before));
    EXPECT_TRUE(chip_guard_intact());

    // A plane whose rows end at the last usable byte (CHIP - 2): with s 0
    // and a width of 8 each row needs one byte, and it is drawn; with s 3
    // the row's bits reach into the next byte, which is outside.
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    put_word(BITMAP, 16);
    put_word(BITMAP + 2, 1);
    put_byte(BITMAP + 5, 1);
    put_long(BITMAP + 8, CHIP - 2 - 3 * 16);
    auto expected = chip_snapshot();
    ref_chunky(expected, 16, 1, 0xFF, DRAW, 64, 1, {0, 0, 0, 0, 8, 4});
    EXPECT_EQ(chunky({0, 0, 0, 0, 8, 4}, 0xFF), 1u);
    EXPECT_TRUE(chip_equals(expected));
    EXPECT_EQ(chunky({3, 0, 0, 0, 8, 4}, 0xFF), 0u);
    EXPECT_TRUE(chip_equals(expected));
}
