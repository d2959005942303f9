// The card's drawing calls: fill, invert, BlitRect, copy
// between RenderInfos, pattern and template, drawn into chip RAM and
// compared byte for byte with test-side reference renderers over the whole
// of chip RAM (so every byte outside the drawn area must be unchanged).
#include <gtest/gtest.h>

#include <string>

#include "tests/rtg/draw_support.h"

using namespace card_draw_test;

namespace {

// The low two bits of a draw mode choose the operation and INVERSE is a separate bit. JAM1 |
// INVERSE is 4, and masking that with 3 gives JAM1 again.
constexpr int JAM1 = 0, JAM2 = 1, COMPLEMENT = 2, INVERSE = 4;

// Signed 64-bit arithmetic lets a negative BytesPerRow step down in memory, and keeps a large row
// number from wrapping. With bpr -96, row 5 lies 480 bytes below memory.
int64_t pixel_address(uint32_t memory, int bpr, int x, int y, int bpp) {
    return (int64_t)memory + (int64_t)y * bpr + (int64_t)x * bpp;
}

// The mask takes effect at one byte per pixel only; wider pixels are stored whole whatever mask is
// passed. Bits clear in the mask keep their old value: pen 0xA5 with mask 0x0F over 0x3C gives
// 0x05 | 0x30 = 0x35.
void ref_store(std::vector<uint8_t>& m, int64_t a, uint32_t pen, int bpp, uint8_t mask = 0xFF) {
    const std::vector<uint8_t> b = pen_bytes(pen, bpp);
    if (bpp == 1)
        m[a] = (uint8_t)((b[0] & mask) | (m[a] & ~mask));
    else
        for (int i = 0; i < bpp; i++) m[a + i] = b[i];
}

// One pixel of a pattern or template by DrawMode.
void ref_draw(std::vector<uint8_t>& m, int64_t a, int bit, int mode, uint32_t fg, uint32_t bg, int bpp,
              uint8_t mask) {
    // Value 3 matches none of the three operations below, so the reference draws nothing for it.
    // The pattern test relies on that for its mode 3 cases.
    const int op = mode & 3;
    // INVERSE swaps set and clear bits for the JAM modes but is ignored under COMPLEMENT, so
    // COMPLEMENT | INVERSE must give the same picture as plain COMPLEMENT.
    if (op != COMPLEMENT && (mode & INVERSE)) bit ^= 1;
    if (op == JAM1 && bit) ref_store(m, a, fg, bpp, mask);
    if (op == JAM2) ref_store(m, a, bit ? fg : bg, bpp, mask);
    // COMPLEMENT XORs the pen's bytes into the pixel and leaves pixels with a clear bit alone. The
    // mask plays no part here, so cases that use this branch have to pass 0xFF.
    if (op == COMPLEMENT && bit) {
        const std::vector<uint8_t> b = pen_bytes(fg, bpp);
        for (int i = 0; i < bpp; i++) m[a + i] ^= b[i];
    }
}

// The first list goes to the data registers and the second to the address registers, which puts
// the format in D7 and the RenderInfo in A1. Passing expected 0 turns the helper into a check that
// the call refuses.
void fill_call(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t pen, uint32_t mask, uint32_t format,
               uint32_t expected = 1) {
    EXPECT_EQ(call(17, {x, y, w, h, pen, mask, 0, format}, {0, RI}), expected);
}

// Capture surrounds just this one call, so the returned text can be compared exactly. The call's
// own result has to leave through the pointer, because the return value is the text.
std::string captured_call(int number, std::initializer_list<uint32_t> d, std::initializer_list<uint32_t> a,
                          uint32_t* result) {
    ::testing::internal::CaptureStdout();
    *result = call(number, d, a);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// Checks that a masked fill merges with what is already there. Over a 0x3C background, pen 0xA5
// under mask 0x0F must leave the upper nibble 3 and write the lower nibble 5, hence 0x35.
TEST(CardFill, MaskedAtOneBytePerPixel) {
    power_on_card();
    std::memset(chip(DRAW), 0x3C, 0x400);
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    // The expected image starts as a copy of chip RAM taken before the call, then receives the
    // reference drawing. A stray write by the card therefore shows up as a difference.
    auto expected = chip_snapshot();
    for (int y = 1; y < 4; y++)
        for (int x = 2; x < 9; x++) expected[DRAW + y * 64 + x] = 0x35;
    fill_call(2, 1, 7, 3, 0xA5, 0x0F, FORMAT_1);
    EXPECT_TRUE(chip_equals(expected));
}

TEST(CardFill, StoresThePenAtEveryPixelSizeWithEitherRowDirection) {
    power_on_card();
    // The distance 29 * 4 = 116 is not a multiple of 3, so three-byte rows there do not hold a
    // whole number of pixels. 96 divides evenly by each pixel size.
    for (int bpp = 1; bpp <= 4; bpp++)
        for (int bpr : {96, -96, 29 * 4}) {
            fill_chip_noise(bpp);
            // With a negative distance the rows run downwards, so the base moves up by 0x1000. The
            // lowest row used, 5, then starts 480 bytes below the base and stays above DRAW.
            const uint32_t memory = bpr < 0 ? DRAW + 0x1000 : DRAW;
            write_renderinfo(RI, memory, bpr, format_of(bpp));
            auto expected = chip_snapshot();
            for (int y = 2; y < 6; y++)
                for (int x = 3; x < 8; x++)
                    ref_store(expected, pixel_address(memory, bpr, x, y, bpp), 0xA1B2C3D4, bpp);
            fill_call(3, 2, 5, 4, 0xA1B2C3D4, 0xFF, format_of(bpp));
            EXPECT_TRUE(chip_equals(expected)) << bpp << " bytes per pixel, BytesPerRow " << bpr;
        }
    // The byte orders of each pixel size.
    power_on_card();
    // Two-byte pixels take the low 16 bits of the pen, high byte first. The checks here name
    // literal bytes, so they do not depend on pen_bytes, which the reference renderer shares.
    write_renderinfo(RI, DRAW, 64, FORMAT_2);
    fill_call(0, 0, 1, 1, 0x1234, 0xFF, FORMAT_2);
    EXPECT_EQ(chip(DRAW)[0], 0x12);
    EXPECT_EQ(chip(DRAW)[1], 0x34);
    write_renderinfo(RI, DRAW, 64, FORMAT_4);
    fill_call(0, 1, 1, 1, 0xA1B2C3D4, 0xFF, FORMAT_4);
    EXPECT_EQ(read_be32(chip(DRAW + 64)), 0xA1B2C3D4u);
    write_renderinfo(RI, DRAW, 64, FORMAT_3);
    // A marker in the byte just after the three-byte pixel at DRAW + 128; a four-byte store would
    // overwrite it.
    chip(DRAW + 131)[0] = 0x77;
    fill_call(0, 2, 1, 1, 0xA1B2C3D4, 0xFF, FORMAT_3);
    // The three-byte order is not a plain big-endian one: pen 0xA1B2C3D4 lands as D4, B2, C3, and
    // its top byte A1 is dropped.
    EXPECT_EQ(chip(DRAW + 128)[0], 0xD4);
    EXPECT_EQ(chip(DRAW + 129)[0], 0xB2);
    EXPECT_EQ(chip(DRAW + 130)[0], 0xC3);
    EXPECT_EQ(chip(DRAW + 131)[0], 0x77);  // 3 bytes, not 4
}

// Separates two outcomes that both leave memory alone: a refused fill returns 0, while an empty
// rectangle counts as done and returns 1.
TEST(CardFill, RefusalsAndEmptyRectanglesChangeNothing) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_2);
    const auto before = chip_snapshot();
    ::testing::internal::CaptureStderr();
    // Above one byte per pixel a partial mask makes the fill refuse with a message on stderr.
    // Invert and BlitRect differ: they print to stdout, ignore the mask and still return 1.
    fill_call(0, 0, 4, 4, 0x1234, 0x7F, FORMAT_2, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Picasso: mask != 0xFF in truecolor mode!\n");
    // Row 0xFFFF at 64 bytes per row starts 4194240 bytes after DRAW, outside chip RAM, so the
    // bounds check has to reject it.
    fill_call(0, 0xFFFF, 4, 4, 0x1234, 0xFF, FORMAT_2, 0);
    fill_call(0, 0, 4, 0, 0x1234, 0xFF, FORMAT_2, 1);
    fill_call(0, 0, 0, 4, 0x1234, 0xFF, FORMAT_2, 1);
    EXPECT_TRUE(chip_equals(before));
    // A format that differs from the RenderInfo's: the message, then D7's.
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    auto expected = chip_snapshot();
    // Four bytes are expected although the RenderInfo says one byte per pixel: on a mismatch the
    // format in D7 sets the pixel size and the fill still succeeds.
    ref_store(expected, DRAW, 0xA1B2C3D4, 4);
    uint32_t result;
    EXPECT_EQ(captured_call(17, {0, 0, 1, 1, 0xA1B2C3D4, 0xFF, 0, FORMAT_4}, {0, RI}, &result),
              "Weird Stuff!\n");
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(chip_equals(expected));
}

TEST(CardInvert, MasksAndPixelSizes) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_2);
    auto expected = chip_snapshot();
    // At two bytes per pixel, x 2 and width 3 cover bytes 4 to 9 of the row. Whole bytes flip
    // despite mask 0x0F, which the message announces.
    for (int y = 1; y < 3; y++)
        for (int b = 4; b < 10; b++) expected[DRAW + y * 64 + b] ^= 0xFF;
    uint32_t result;
    EXPECT_EQ(captured_call(31, {2, 1, 3, 2, 0x0F, 0, 0, FORMAT_2}, {0, RI}, &result),
              "InvertRect: not obeying mask 0xf properly with Bpp 2.\n");
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(chip_equals(expected));

    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    // One byte per pixel is where the mask is obeyed, so just the low nibble of bytes 1 to 5
    // flips. The expected image carries on from the previous call instead of being taken afresh.
    for (int b = 1; b < 6; b++) expected[DRAW + 5 * 64 + b] ^= 0x0F;
    EXPECT_EQ(call(31, {1, 5, 5, 1, 0x0F, 0, 0, FORMAT_1}, {0, RI}), 1u);
    EXPECT_TRUE(chip_equals(expected));

    // Mask 0x1FF has a bit beyond the byte. The call complains but goes on with the low eight
    // bits, 0xFF, so the three bytes are inverted completely.
    for (int b = 0; b < 3; b++) expected[DRAW + 7 * 64 + b] ^= 0xFF;
    EXPECT_EQ(captured_call(31, {0, 7, 3, 1, 0x1FF, 0, 0, FORMAT_1}, {0, RI}, &result),
              "InvertRect: mask has high bits set!\n");
    EXPECT_TRUE(chip_equals(expected));

    // 3 bytes per pixel: exactly the rectangle's bytes.
    write_renderinfo(RI, DRAW, -64, FORMAT_3);
    // Rows go downwards from DRAW, to DRAW - 64 and DRAW - 128. With x 1 and width 3 the bytes are
    // 3 to 11, which leaves the neighbours on both sides untouched.
    for (int y = 0; y < 3; y++)
        for (int b = 3; b < 12; b++) expected[DRAW - y * 64 + b] ^= 0xFF;
    EXPECT_EQ(call(31, {1, 0, 3, 3, 0xFF, 0, 0, FORMAT_3}, {0, RI}), 1u);
    EXPECT_TRUE(chip_equals(expected));
}

namespace {

// The reference copy: the whole source rectangle read before anything is
// written.
void ref_copy(std::vector<uint8_t>& m, uint32_t smem, int sbpr, uint32_t dmem, int dbpr, int sx, int sy,
              int dx, int dy, int w, int h, int bpp, uint8_t mask) {
    // Buffering the source makes the result independent of copy direction, which is what an
    // overlapping blit must look like. Reading and writing in one pass would pick up bytes already
    // overwritten.
    std::vector<uint8_t> copy;
    for (int y = 0; y < h; y++)
        for (int b = 0; b < w * bpp; b++) copy.push_back(m[pixel_address(smem, sbpr, sx, sy + y, bpp) + b]);
    for (int y = 0; y < h; y++)
        for (int b = 0; b < w * bpp; b++) {
            // Works byte by byte, so a pixel's width matters only for the addresses. The mask
            // merges with the old destination byte at one byte per pixel and is dropped for wider
            // ones.
            uint8_t& d = m[pixel_address(dmem, dbpr, dx, dy + y, bpp) + b];
            const uint8_t c = copy[(size_t)y * w * bpp + b];
            d = bpp == 1 ? (uint8_t)((c & mask) | (d & ~mask)) : c;
        }
}

}  // namespace

// The 20 by 15 rectangle moves by at most 7 pixels, so source and destination overlap in each
// case. The signs of the moves call for different row and byte orders, and 0,0 copies the area
// onto itself.
TEST(CardBlitRect, OverlappingMovesInEveryDirection) {
    const int moves[][2] = {{1, 0},   {-1, 0}, {0, 1},  {0, -1}, {3, 2},
                            {-3, -2}, {2, -1}, {-2, 1}, {0, 0},  {7, 0}};
    power_on_card();
    for (int bpp = 1; bpp <= 4; bpp++)
        for (int bpr : {160, -160})
            for (const auto& mv : moves)
                for (uint8_t mask : {(uint8_t)0xFF, (uint8_t)0x3C}) {
                    // Partial masks run at one byte per pixel only. Wider pixels print a message
                    // for them, which the next test checks on its own.
                    if (mask != 0xFF && bpp > 1) continue;
                    fill_chip_noise(bpp * 100 + mv[0] * 10 + mv[1]);
                    // The lowest row touched is 26, at 26 * 160 = 4160 bytes below the base, so an
                    // offset of 0x2000 keeps the area above DRAW.
                    const uint32_t memory = bpr < 0 ? DRAW + 0x2000 : DRAW;
                    write_renderinfo(RI, memory, bpr, format_of(bpp));
                    const int sx = 10, sy = 10, w = 20, h = 15;
                    auto expected = chip_snapshot();
                    ref_copy(expected, memory, bpr, memory, bpr, sx, sy, sx + mv[0], sy + mv[1], w, h, bpp,
                             mask);
                    // Data registers hold source x and y, destination x and y, width, height and
                    // mask. No format is passed; the pixel size has to come from the RenderInfo.
                    EXPECT_EQ(call(25,
                                   {(uint32_t)sx, (uint32_t)sy, (uint32_t)(sx + mv[0]),
                                    (uint32_t)(sy + mv[1]), (uint32_t)w, (uint32_t)h, mask},
                                   {0, RI}),
                              1u);
                    EXPECT_TRUE(chip_equals(expected)) << bpp << " bpp, BytesPerRow " << bpr << ", move "
                                                       << mv[0] << "," << mv[1] << ", mask " << (int)mask;
                }
}

TEST(CardBlitRect, MaskAboveOneBytePerPixelCopiesWholePixels) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_2);
    auto expected = chip_snapshot();
    // The reference gets mask 0xFF while the call gets 0x0F: the card reports the mask, then
    // copies whole pixels and returns 1. The one-pixel diagonal move also makes the two areas
    // overlap.
    ref_copy(expected, DRAW, 64, DRAW, 64, 0, 0, 1, 1, 4, 4, 2, 0xFF);
    uint32_t result;
    EXPECT_EQ(captured_call(25, {0, 0, 1, 1, 4, 4, 0x0F}, {0, RI}, &result),
              "ERROR - not obeying BlitRect() mask 0xf properly with Bpp 2.\n");
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(chip_equals(expected));
}

TEST(CardCopyRectBetween, DifferentRowDistancesOverOneAreaAndTheOperation) {
    power_on_card();
    for (int bpp = 1; bpp <= 4; bpp++) {
        fill_chip_noise(bpp);
        // Source rows 100 bytes apart, destination rows 72 apart, the same
        // memory: the areas overlap with different strides. The source's
        // format decides the bytes per pixel.
        write_renderinfo(RI, DRAW, 100, format_of(bpp));
        write_renderinfo(RI2, DRAW + 30, 72, FORMAT_1);
        auto expected = chip_snapshot();
        // At four bytes per pixel, the destination's sixth row covers bytes 538 to 573 from DRAW
        // and the source's third row 508 to 543. A copy working from the bottom row up would spoil
        // that source row before reading it.
        ref_copy(expected, DRAW, 100, DRAW + 30, 72, 2, 3, 1, 2, 9, 12, bpp, 0xFF);
        EXPECT_EQ(call(28, {2, 3, 1, 2, 9, 12, 0x0C, 0}, {0, RI, RI2}), 1u);
        EXPECT_TRUE(chip_equals(expected)) << bpp;
    }
    power_on_card();
    write_renderinfo(RI, DRAW, 100, FORMAT_1);
    write_renderinfo(RI2, DRAW + 0x4000, 100, FORMAT_1);
    const auto before = chip_snapshot();
    // Operation 0x0C was carried out above as a plain copy. With 0x0A the call must return 0 and
    // leave the destination alone.
    EXPECT_EQ(call(28, {0, 0, 0, 0, 8, 8, 0x0A, 0}, {0, RI, RI2}), 0u);
    EXPECT_TRUE(chip_equals(before));
}

namespace {

// The size field is the base-2 logarithm of the number of pattern rows, so 2 stands for four rows
// and 0 for one. The mask matters at one byte per pixel only.
struct pattern_case {
    int bpp, mode, size, x_offset;
    uint8_t mask;
};

void ref_pattern(std::vector<uint8_t>& m, uint32_t memory, int bpr, const pattern_case& c, uint32_t pmem,
                 uint32_t fg, uint32_t bg, int x, int y, int w, int h) {
    for (int i = 0; i < h; i++) {
        // From size 16 on, the row number is used directly. A shift by 40 would be undefined for a
        // 32-bit value, and a 16-bit row count could not reach the wrap anyway.
        const uint32_t row = c.size >= 16 ? (uint32_t)i : (uint32_t)i % (1u << c.size);
        uint32_t word = (uint32_t)m[pmem + 2 * row] << 8 | m[pmem + 2 * row + 1];
        const int r = c.x_offset & 15;
        // A rotation to the left within 16 bits: the offset's leading bits reappear at the
        // right-hand end. Offset 5 turns 0x8000 into 0x0010.
        if (r) word = ((word << r) | (word >> (16 - r))) & 0xFFFF;
        // Bit 15 is the leftmost pixel, and the word repeats from the rectangle's left edge every
        // 16 pixels, whatever the value of x.
        for (int j = 0; j < w; j++)
            ref_draw(m, pixel_address(memory, bpr, x + j, y + i, c.bpp), (word >> (15 - j % 16)) & 1, c.mode,
                     fg, bg, c.bpp, c.mask);
    }
}

}  // namespace

TEST(CardPattern, RowsOffsetsModesAndPixelSizes) {
    const uint32_t pmem = 0x8000, fg = 0x81C3E7FF, bg = 0x12345678;
    std::vector<pattern_case> cases;
    // COMPLEMENT cases keep mask 0xFF, because a partial mask there is declined by the card and
    // tested separately. Mode 3 must still return 1, although the reference leaves the pixels as
    // they were.
    for (int bpp = 1; bpp <= 4; bpp++)
        for (int mode : {JAM1, JAM2, COMPLEMENT, JAM1 | INVERSE, JAM2 | INVERSE, COMPLEMENT | INVERSE, 3})
            for (int x_offset : {0, 5}) cases.push_back({bpp, mode, 2, x_offset, 0xFF});
    cases.push_back({1, JAM2, 1, 0, 0x33});
    cases.push_back({1, JAM1 | INVERSE, 0, 3, 0xF0});
    cases.push_back({4, JAM2, 40, 0, 0xFF});  // Size beyond the type width: every row its own word
    cases.push_back({3, JAM2, 16, 9, 0xFF});
    int n = 0;
    power_on_card();
    for (const pattern_case& c : cases) {
        fill_chip_noise(++n);
        // Three-byte pixels are the ones drawn with rows running downwards, so both directions are
        // covered without doubling the number of cases.
        const int bpr = c.bpp == 3 ? -200 : 200;
        const uint32_t memory = bpr < 0 ? DRAW + 0x3000 : DRAW;
        write_renderinfo(RI, memory, bpr, format_of(c.bpp));
        write_pattern(PATTERN, pmem, c.x_offset, fg, bg, c.size, c.mode);
        auto expected = chip_snapshot();
        // Width 37 spans two full pattern words and 5 pixels of a third, and 9 rows wrap a
        // four-row pattern twice. The pattern words are simply what the noise left at pmem, read
        // by both sides.
        ref_pattern(expected, memory, bpr, c, pmem, fg, bg, 3, 4, 37, 9);
        EXPECT_EQ(call(30, {3, 4, 37, 9, c.mask, 0, 0, format_of(c.bpp)}, {0, RI, PATTERN}), 1u);
        EXPECT_TRUE(chip_equals(expected)) << "bpp " << c.bpp << " mode " << c.mode << " size " << c.size
                                           << " x offset " << c.x_offset << " mask " << (int)c.mask;
    }
}

TEST(CardPattern, DocumentedEdgeCases) {
    power_on_card();
    const uint32_t pmem = 0x8000;
    // Size 1, 5 rows: pattern rows 0, 1, 0, 1, 0.
    put_word(pmem, 0xFFFF);
    put_word(pmem + 2, 0x0000);
    write_renderinfo(RI, DRAW, 16, FORMAT_1);
    // Pen 1 comes from the all-ones word and pen 2 from the all-zeros word, so the column reads 1,
    // 2, 1, 2, 1.
    write_pattern(PATTERN, pmem, 0, 1, 2, 1, JAM2);
    EXPECT_EQ(call(30, {0, 0, 1, 5, 0xFF, 0, 0, FORMAT_1}, {0, RI, PATTERN}), 1u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(chip(DRAW)[i * 16], i % 2 ? 2 : 1) << i;
    // XOffset 4 with 0x1234: the first 16 pixels take the bits of 0x2341.
    put_word(pmem, 0x1234);
    // With pens 1 and 0 under JAM2 each pixel equals its pattern bit, which lets the loop compare
    // pixels directly with the rotated word.
    write_pattern(PATTERN, pmem, 4, 1, 0, 0, JAM2);
    EXPECT_EQ(call(30, {0, 0, 16, 1, 0xFF, 0, 0, FORMAT_1}, {0, RI, PATTERN}), 1u);
    for (int j = 0; j < 16; j++) EXPECT_EQ(chip(DRAW)[j], (0x2341 >> (15 - j)) & 1) << j;
    // COMPLEMENT with a mask at 1 byte per pixel is left to the driver.
    const auto before = chip_snapshot();
    write_pattern(PATTERN, pmem, 0, 1, 0, 0, COMPLEMENT);
    uint32_t result;
    EXPECT_EQ(captured_call(30, {0, 0, 16, 1, 0x0F, 0, 0, FORMAT_1}, {0, RI, PATTERN}, &result),
              "ERROR - Unsupported Mask value 0xf with COMP Draw in BlitPattern(), using fallback method.\n");
    // Returning 0 hands the work back to the caller, so nothing may have been drawn before the
    // refusal.
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(chip_equals(before));
}

namespace {

// The mask is 16 bits wide, as passed in the register; the reference cuts it to a byte and applies
// it at one byte per pixel only.
struct template_case {
    int bpp, mode, x_offset, tbpr;
    uint16_t mask;
};

// Run k of a row takes ((byte k << 8) | byte k + 1) >> (8 - s), bit 7 first.
void ref_template(std::vector<uint8_t>& m, uint32_t memory, int bpr, const template_case& c, uint32_t tmem,
                  uint32_t fg, uint32_t bg, int x, int y, int w, int h) {
    // XOffset splits into whole bytes and a bit shift: 13 skips one byte and leaves s 5.
    const int s = c.x_offset & 7;
    for (int i = 0; i < h; i++) {
        const int64_t row = (int64_t)tmem + c.x_offset / 8 + (int64_t)i * c.tbpr;
        for (int k = 0; k * 8 < w; k++) {
            // Two neighbouring bytes are joined so that a run can straddle them. Bits above bit 7
            // may remain in the result, but the loop below looks only at bits 7 to 0. With s 0 the
            // shift drops the second byte again.
            const uint32_t run = (((uint32_t)m[row + k] << 8) | m[row + k + 1]) >> (8 - s);
            // The second condition cuts the last run short: a width of 29 takes three full runs
            // and 5 pixels of the fourth.
            for (int b = 0; b < 8 && k * 8 + b < w; b++)
                ref_draw(m, pixel_address(memory, bpr, x + k * 8 + b, y + i, c.bpp), (run >> (7 - b)) & 1,
                         c.mode, fg, bg, c.bpp, c.bpp == 1 ? (uint8_t)c.mask : 0xFF);
        }
    }
}

}  // namespace

TEST(CardTemplate, OffsetsModesRowDirectionsAndPixelSizes) {
    const uint32_t fg = 0xF0E1D2C3, bg = 0x0A0B0C0D;
    std::vector<template_case> cases;
    for (int bpp = 1; bpp <= 4; bpp++)
        for (int mode : {JAM1, JAM2, COMPLEMENT, JAM1 | INVERSE, JAM2 | INVERSE, COMPLEMENT | INVERSE})
            for (int x_offset : {0, 3, 13}) cases.push_back({bpp, mode, x_offset, bpp % 2 ? 12 : -12, 0xFF});
    cases.push_back({1, JAM2, 5, 12, 0x0F});
    cases.push_back({2, JAM2, 5, 12, 0x0F});  // unmasked at 2 bytes per pixel
    int n = 0;
    power_on_card();
    for (const template_case& c : cases) {
        fill_chip_noise(++n);
        const uint32_t tmem = 0x8000 + (c.tbpr < 0 ? 0x400 : 0);
        write_renderinfo(RI, DRAW, 256, format_of(c.bpp));
        write_template(TEMPLATE, tmem, c.tbpr, c.x_offset, c.mode, fg, bg);
        auto expected = chip_snapshot();
        ref_template(expected, DRAW, 256, c, tmem, fg, bg, 5, 2, 29, 7);
        ::testing::internal::CaptureStdout();
        // The captured text is thrown away: messages about masks are not under test here, just the
        // result and the drawn bytes.
        EXPECT_EQ(call(27, {5, 2, 29, 7, c.mask}, {0, RI, TEMPLATE}), 1u);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(chip_equals(expected))
            << "bpp " << c.bpp << " mode " << c.mode << " x offset " << c.x_offset;
    }
    // XOffset 3: the first pixel is bit 4 of the first byte.
    power_on_card();
    // 0x10 has bit 4 alone set, so the foreground pen 9 appears only if exactly three bits are
    // skipped.
    put_byte(0x8000, 0x10);
    write_renderinfo(RI, DRAW, 256, FORMAT_1);
    write_template(TEMPLATE, 0x8000, 2, 3, JAM2, 9, 0);
    EXPECT_EQ(call(27, {0, 0, 1, 1, 0xFF}, {0, RI, TEMPLATE}), 1u);
    EXPECT_EQ(chip(DRAW)[0], 9);
}

// ---------------------------------------------------------------------------
// Areas that reach outside their memory

TEST(CardDrawingBounds, RectanglesPastTheEndOfChipRamChangeNothing) {
    power_on_card();
    // The checks accept offset + size strictly below the size: the last
    // usable byte is CHIP - 2.
    const uint32_t last_row = CHIP - 64;
    write_renderinfo(RI, last_row, 64, FORMAT_4);
    write_pattern(PATTERN, 0x8000, 0, 1, 2, 0, JAM2);
    write_template(TEMPLATE, 0x8000, 2, 0, JAM2, 1, 2);
    const auto before = chip_snapshot();
    // x 15, one pixel: bytes 60..63 of the last row, the last reaching CHIP - 1.
    fill_call(15, 0, 1, 1, 0x11223344, 0xFF, FORMAT_4, 0);
    // The first row, bytes 56 to 59, would fit, but the second runs past the end. The call must
    // refuse as a whole, without drawing the row that fits.
    fill_call(14, 0, 1, 2, 0x11223344, 0xFF, FORMAT_4, 0);
    EXPECT_EQ(call(31, {15, 0, 1, 1, 0xFF, 0, 0, FORMAT_4}, {0, RI}), 0u);
    // Source and destination are checked separately, so each of these two calls puts just one of
    // them out of range.
    EXPECT_EQ(call(25, {0, 0, 15, 0, 1, 1, 0xFF}, {0, RI}), 0u);  // destination past the end
    EXPECT_EQ(call(25, {15, 0, 0, 0, 1, 1, 0xFF}, {0, RI}), 0u);  // source past the end
    EXPECT_EQ(call(30, {15, 0, 1, 1, 0xFF, 0, 0, FORMAT_4}, {0, RI, PATTERN}), 0u);
    EXPECT_EQ(call(27, {15, 0, 1, 1, 0xFF}, {0, RI, TEMPLATE}), 0u);
    // Negative BytesPerRow running below address 0.
    write_renderinfo(RI, 0x100, -64, FORMAT_1);
    // Row 4 starts at 0x100 - 256 = 0 and row 5 at -64, so the sixth row is the one that makes the
    // area invalid.
    fill_call(0, 0, 4, 6, 0x55, 0xFF, FORMAT_1, 0);
    // A rectangle of 65535 rows far beyond chip RAM.
    write_renderinfo(RI, DRAW, 0x7FFF, FORMAT_1);
    // The last row starts 65534 * 32767 = 2147352578 bytes after DRAW, just short of 2^31, so
    // adding the base must not wrap into a valid address.
    fill_call(0, 0, 1, 0xFFFF, 0x55, 0xFF, FORMAT_1, 0);
    // Memory itself unmapped.
    write_renderinfo(RI, 0x300000, 64, FORMAT_1);
    uint32_t result;
    EXPECT_EQ(captured_call(17, {0, 0, 1, 1, 0x55, 0xFF, 0, FORMAT_1}, {0, RI}, &result),
              "ERROR - Invalid RenderInfo memory area...\n");
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(chip_equals(before));
    EXPECT_TRUE(chip_guard_intact());

    // Just inside: a pixel whose last byte is CHIP - 2 is drawn.
    write_renderinfo(RI, CHIP - 65, 64, FORMAT_2);
    auto expected = chip_snapshot();
    // Pixel 31 is 62 bytes along the row: CHIP - 65 + 62 = CHIP - 3, and its second byte falls on
    // CHIP - 2.
    ref_store(expected, CHIP - 3, 0xBEEF, 2);
    fill_call(31, 0, 1, 1, 0xBEEF, 0xFF, FORMAT_2, 1);
    EXPECT_TRUE(chip_equals(expected));
}

TEST(CardDrawingBounds, PatternAndTemplateRowsAreCheckedWhole) {
    power_on_card();
    write_renderinfo(RI, DRAW, 64, FORMAT_1);
    const auto before = chip_snapshot();
    // A pattern of 2^40 rows is read only as far as the rectangle goes: 4
    // rows end at CHIP - 3 and pass, 5 rows reach CHIP - 1 and fail.
    write_pattern(PATTERN, CHIP - 10, 0, 1, 2, 40, JAM2);
    uint32_t result;
    EXPECT_EQ(captured_call(30, {0, 0, 4, 5, 0xFF, 0, 0, FORMAT_1}, {0, RI, PATTERN}, &result),
              "ERROR - Invalid Pattern memory area...\n");
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(chip_equals(before));
    EXPECT_EQ(call(30, {0, 0, 4, 4, 0xFF, 0, 0, FORMAT_1}, {0, RI, PATTERN}), 1u);
    // Template rows: with s 0 a width of 8 needs one byte per row, so the
    // last row may end at the last usable byte; with s 3 the same width
    // needs the next byte as well.
    write_template(TEMPLATE, CHIP - 2 - 3 * 16, 16, 0, JAM2, 1, 2);
    EXPECT_EQ(call(27, {0, 8, 8, 4, 0xFF}, {0, RI, TEMPLATE}), 1u);
    // The accepted call has drawn into chip RAM, so the refusals that follow need a new image to
    // compare with.
    const auto after_template = chip_snapshot();
    write_template(TEMPLATE, CHIP - 2 - 3 * 16, 16, 3, JAM2, 1, 2);
    EXPECT_EQ(captured_call(27, {0, 16, 8, 4, 0xFF}, {0, RI, TEMPLATE}, &result),
              "ERROR - Invalid Template memory area...\n");
    EXPECT_EQ(result, 0u);
    // Negative template rows below address 0.
    write_template(TEMPLATE, 0x20, -16, 0, JAM2, 1, 2);
    // The rows start at 0x20, 0x10, 0 and -0x10; the fourth alone is out of range, and that must
    // fail the whole call.
    EXPECT_EQ(call(27, {0, 16, 8, 4, 0xFF}, {0, RI, TEMPLATE}), 0u);
    EXPECT_TRUE(chip_equals(after_template));
}

TEST(CardDrawingBounds, RomIsReadNotWrittenAndBanksAreNotCrossed) {
    power_on_card();
    // The destination in the ROM is refused; the ROM as a source is fine.
    write_renderinfo(RI, 0xF80000, 64, FORMAT_1);
    write_renderinfo(RI2, DRAW, 64, FORMAT_1);
    // A separate copy of the ROM, because the comparison after the refused calls needs bytes that
    // a wrong write could not have changed too.
    std::vector<uint8_t> rom(rom_image, rom_image + ROM_SIZE);
    fill_call(0, 0, 4, 4, 0x55, 0xFF, FORMAT_1, 0);
    // A1 names the source and A2 the destination, so here the ROM is the target. Swapping the two
    // further down makes it the source.
    EXPECT_EQ(call(28, {0, 0, 0, 0, 8, 2, 0x0C, 0}, {0, RI2, RI}), 0u);
    EXPECT_EQ(std::memcmp(rom.data(), rom_image, ROM_SIZE), 0);
    auto expected = chip_snapshot();
    for (int y = 0; y < 2; y++)
        for (int b = 0; b < 8; b++) expected[DRAW + y * 64 + b] = rom[y * 64 + b];
    EXPECT_EQ(call(28, {0, 0, 0, 0, 8, 2, 0x0C, 0}, {0, RI, RI2}), 1u);
    EXPECT_TRUE(chip_equals(expected));

    // A test bank of 256 KB whose third page belongs to chip RAM instead:
    // its check passes for an area across that page, but the area is not
    // all in the bank that holds Memory.
    canary_bank::map(0x200, 0x40000);
    set_bank_pages(&chip_ram_bank, 0x202, 1);
    // Row 0 starts at offset 0x1FF00 of the bank and row 1 exactly 0x100 further, at 0x20000, the
    // first byte of the page handed to chip RAM. One row therefore fits and two do not.
    write_renderinfo(RI, 0x201FF00, 0x100, FORMAT_1);
    const auto before = chip_snapshot();
    fill_call(0, 0, 16, 2, 0x55, 0xFF, FORMAT_1, 0);
    fill_call(0, 0, 16, 1, 0x55, 0xFF, FORMAT_1, 1);
    EXPECT_TRUE(chip_equals(before));
    EXPECT_EQ(canary_bank::bytes()[0x1FF00], 0x55);
    // Offset 0x20000 is where the refused second row would have begun; finding 0xC5 there instead
    // of the pen 0x55 shows that it was not written.
    EXPECT_EQ(canary_bank::bytes()[0x20000], 0xC5);
    EXPECT_TRUE(canary_bank::canaries_intact());
}
