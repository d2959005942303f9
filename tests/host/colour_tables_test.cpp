// Colour tables: TrueColor values from channel masks, the colour cube with
// its exact extra cells, grey and colour dithering and the row packing.
#include "host/colour_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A recording allocator: cell n gets pixel value 100 + n and remembers its
// colour.
struct cell {
    // Components run from 0 to 15, the four bits each has in a 0xRGB colour number.
    int r, g, b;
};
// Shared by the tests, so a test clears it before a build; otherwise the pixel numbers would not
// start at 100.
std::vector<cell> cells;
int record_cell(int r, int g, int b, int* pixel) {
    *pixel = 100 + (int)cells.size();
    cells.push_back({r, g, b});
    return 1;
}

TEST(ColourTables, TrueColorFromChannelMasks) {
    struct Case {
        unsigned long red, green, blue;
        int bytes;
        bool swap;
        int colour;
        uint32_t expected;
    };
    // In the second row red 8 scales to 17 in five bits, and 17 << 11 = 0x8800, repeated in the
    // upper half. In the third row red 15 becomes 31 << 10 = 0x7C00, which the swap turns into
    // 0x007C in both halves.
    const Case cases[] = {
        {0xF800, 0x07E0, 0x001F, 2, false, 0xFFF, 0xFFFFFFFF},  // 5-6-5, replicated into both halves
        {0xF800, 0x07E0, 0x001F, 2, false, 0x800, 0x88008800},
        {0x7C00, 0x03E0, 0x001F, 2, true, 0xF00, 0x007C007C},   // 5-5-5, bytes swapped for the server
        {0xFF0000, 0xFF00, 0xFF, 4, false, 0x123, 0x00112233},  // 8-8-8
        {0xFF0000, 0xFF00, 0xFF, 4, true, 0x123, 0x33221100},
    };
    for (const Case& c : cases) {
        int rb, gb, bb, rs, gs, bs;
        // Splits a mask into its width and position: 0xF800 is 5 bits wide at shift 11.
        channel_mask_bits(c.red, &rb, &rs);
        channel_mask_bits(c.green, &gb, &gs);
        channel_mask_bits(c.blue, &bb, &bs);
        build_host_colour_table(rb, gb, bb, rs, gs, bs);
        replicate_host_colours(c.bytes);
        if (c.swap) swap_host_colour_bytes(c.bytes);
        EXPECT_EQ((uint32_t)host_colour_table[c.colour], c.expected)
            << std::hex << c.red << " colour " << c.colour << " swap " << c.swap;
    }
    EXPECT_EQ(scale_colour_component(15, 5, 0), 31u);
    EXPECT_EQ(scale_colour_component(8, 5, 0), 17u);
}

TEST(ColourTables, CubeOf216CellsAndFortyExactOnes) {
    cells.clear();
    set_colour_cube_size(0);
    build_colour_cube(record_cell);
    // The cube takes 6 * 6 * 6 = 216 cells, and 40 more fill up the 256 values of an 8-bit pixel.
    ASSERT_EQ(cells.size(), 256u);
    // 0x7A2: indexes (2, 3, 1) of levels 0, 3, 6, 9, 12, 15.
    EXPECT_EQ(host_colour_table[0x7A2], 100 + (2 * 6 + 3) * 6 + 1);
    EXPECT_EQ(host_colour_table[0x000], 100);
    EXPECT_EQ(host_colour_table[0xFFF], 100 + 215);
    // The extra cells: red 14, green 14, 13, 11 or 10, exact colours.
    for (size_t n = 216; n < cells.size(); n++) {
        const cell& c = cells[n];
        EXPECT_EQ(c.r, 14) << n;
        EXPECT_TRUE(c.g == 14 || c.g == 13 || c.g == 11 || c.g == 10) << n;
        // An extra cell has to be found under its own colour number, not replaced by the nearest
        // cube level.
        const int colour = c.r << 8 | c.g << 4 | c.b;
        EXPECT_EQ(host_colour_table[colour], 100 + (int)n);
    }
    EXPECT_EQ(cells[216].b, 14);
}

TEST(ColourTables, GreyAndColourDither) {
    cells.clear();
    build_grey_dither_for_depth(1, record_cell);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].r, 0);
    EXPECT_EQ(cells[1].r, 15);
    EXPECT_EQ(host_colour_table[0x888], 0x888) << "the table holds colour numbers";
    int white_888 = 0;
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++) {
            EXPECT_EQ(dither_table[row][column][0x000], 100);
            EXPECT_EQ(dither_table[row][column][0xFFF], 101);
            // The pattern is 4 columns wide and the table repeats it in columns 4 to 7.
            EXPECT_EQ(dither_table[row][column + 4][0x888], dither_table[row][column][0x888]);
            const bool white = dither_table[row][column][0x888] == 101;
            // Mid-grey is white where the matrix entry is below 8. The count of 8 after the loops
            // then requires that half of the 16 entries lie below 8.
            EXPECT_EQ(white, dither_matrix[row][column] < 8) << row << "," << column;
            white_888 += white;
        }
    EXPECT_EQ(white_888, 8);

    struct Case {
        int bits;
        size_t cells;
        int reds, greens, blues;
    };
    // The cell count is the product of the levels: 6 * 7 * 6 = 252 for 8 bits and 2 * 3 * 2 = 12
    // for 4 bits.
    const Case cases[] = {{8, 252, 6, 7, 6}, {4, 12, 2, 3, 2}};
    for (const Case& c : cases) {
        cells.clear();
        build_colour_dither(c.bits, record_cell);
        ASSERT_EQ(cells.size(), c.cells) << c.bits;
        EXPECT_EQ(cells.back().r, 15);
        EXPECT_EQ(cells.back().g, 15);
        EXPECT_EQ(cells.back().b, 15);
        // Neighbouring levels differ by 15 / (levels - 1) in integer arithmetic: with 6 blues cell
        // 1 has blue 3, and with 7 greens cell 6 has green 2.
        EXPECT_EQ(cells[1].b, 15 / (c.blues - 1)) << "blue is innermost";
        EXPECT_EQ(cells[(size_t)c.blues].g, 15 / (c.greens - 1)) << "then green";
        // With 252 cells the last pixel value is 351, which a byte stores as 351 - 256 = 95.
        EXPECT_EQ(dither_table[0][0][0xFFF], (uint8_t)(100 + c.cells - 1)) << "cells are bytes";
        EXPECT_EQ(dither_table[3][2][0x000], 100);
        EXPECT_EQ(c.reds * c.greens * c.blues, (int)c.cells);
    }
}

TEST(ColourTables, DitherRowPacking) {
    cells.clear();
    // The pixel values must fit the narrowest packing, one bit, so this allocator gives 0 and 1
    // instead of 100 and up.
    build_grey_dither_for_depth(1, [](int r, int, int, int* pixel) {
        *pixel = r ? 1 : 0;
        return 1;
    });
    const uint16_t source[8] = {0xFFF, 0, 0xFFF, 0, 0xFFF, 0, 0xFFF, 0};
    struct Case {
        int bits;
        std::vector<uint8_t> expected;
    };
    // The leftmost pixel goes into the highest bits. The source gives pixels 1, 0, 1, 0 and so on:
    // 10101010 is 0xAA at one bit each, 01000100 is 0x44 at two, and 00010000 is 0x10 at four.
    const Case cases[] = {
        {1, {0xAA}},
        {2, {0x44, 0x44}},
        {4, {0x10, 0x10, 0x10, 0x10}},
        {8, {1, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        dither_row(out, source, 0, 0, 8, c.bits);
        for (size_t k = 0; k < c.expected.size(); k++)
            EXPECT_EQ(out[k], c.expected[k]) << c.bits << " byte " << k;
    }
    // Column follows x: a mid-grey starts at matrix column x & 3.
    cells.clear();
    build_grey_dither(2, record_cell);
    const uint16_t grey[4] = {0x888, 0x888, 0x888, 0x888};
    uint8_t a[4], b[4];
    dither_row(a, grey, 0, 1, 4, 8);
    dither_row(b, grey, 1, 1, 4, 8);
    // Row b starts one column later, so its pixel k has the matrix column of a[k + 1]. The loop
    // stops at 3 because a[4] does not exist.
    for (int k = 0; k < 3; k++) EXPECT_EQ(b[k], a[k + 1]);
}

}  // namespace
