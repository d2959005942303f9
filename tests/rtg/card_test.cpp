// Card memory and the host refresh: the bank, the tracking of
// CPU writes into the displayed frame, and the copies into the headless host
// card image.
#include "rtg/card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/rtg/card_fixture.h"

using namespace card_test;

namespace {

// Checks how writes into card memory reach the host image. A CPU write into the shown frame is
// first merged into pending_vram_line; a write to another row, or flush_vram_line, then copies the
// changed bytes to the image. refresh_rect, refresh_fill and picasso_refresh copy directly and
// mark the rows in card_dirty_lines. The tests therefore compare the pending line, the dirty rows
// and the image. FRAME lies 0x1000 bytes into card memory, so card_memory_host + 0x1000 is its
// first byte and there is room for writes just below it.
constexpr uint32_t FRAME = CARD_BASE + 0x1000;
constexpr int WIDTH = 64, HEIGHT = 8;  // one byte per pixel

// A shown 64 x 8 frame of one byte per pixel at FRAME, and a host image of
// 800 x 600 at one byte per pixel that is all zero.
void shown_frame() {
    // Has to come first, as it clears card_host_mode and card_screen_shown, which are set further
    // down.
    power_on_with_card();
    card_state.frame_address = FRAME;
    card_state.width = card_state.virtual_width = WIDTH;
    card_state.height = card_state.virtual_height = HEIGHT;
    card_state.bytes_per_pixel = 1;
    card_state.bytes_per_row = WIDTH;
    // One past the last frame byte: 64 x 8 = 512 bytes put it at card offset 0x1200.
    card_state.frame_extent = FRAME + WIDTH * HEIGHT;
    set_host_card_mode(WIDTH, HEIGHT, 8);
    card_screen_shown = 1;
    clear_dirty_rows();
}

}  // namespace

TEST(CardMemory, BankIsBigEndianAndMappedAtTheBoardBase) {
    power_on_with_card();
    ASSERT_NE(card_memory_host, nullptr);
    EXPECT_EQ(memory_bank_table[CARD_BASE >> 16], &card_bank);
    EXPECT_EQ(memory_bank_table[(CARD_BASE + 0xFFFFF) >> 16], &card_bank);
    put_long(CARD_BASE + 0x100, 0x11223344);
    EXPECT_EQ(card_memory_host[0x100], 0x11);
    EXPECT_EQ(card_memory_host[0x103], 0x44);
    EXPECT_EQ(get_word(CARD_BASE + 0x102), 0x3344u);
    put_word(CARD_BASE + 0x200, 0xABCD);
    EXPECT_EQ(get_byte(CARD_BASE + 0x201), 0xCDu);
    put_byte(CARD_BASE + 0x300, 0x5A);
    EXPECT_EQ(get_long(CARD_BASE + 0x300) >> 24, 0x5Au);
    EXPECT_EQ(card_bank.host_pointer(CARD_BASE + 0x100), card_memory_host + 0x100);
}

TEST(CardMemory, AccessesAtTheLastBytesStayInsideTheBuffer) {
    power_on_with_card();
    const uint32_t size = card_memory_size;
    const uint32_t last = CARD_BASE + size - 1;
    // The first four bytes are cleared so that wrapped bytes found there can only come from the
    // writes below.
    std::memset(card_memory_host, 0, 4);
    // A long at the last two bytes wraps to the first two.
    put_long(last - 1, 0xA1B2C3D4);
    EXPECT_EQ(card_memory_host[size - 2], 0xA1);
    EXPECT_EQ(card_memory_host[size - 1], 0xB2);
    EXPECT_EQ(card_memory_host[0], 0xC3);
    EXPECT_EQ(card_memory_host[1], 0xD4);
    EXPECT_EQ(get_long(last - 1), 0xA1B2C3D4u);
    put_word(last, 0x9988);
    EXPECT_EQ(card_memory_host[size - 1], 0x99);
    EXPECT_EQ(card_memory_host[0], 0x88);
    EXPECT_EQ(get_word(last), 0x9988u);
    EXPECT_EQ(get_long(last - 2) & 0xFF, 0x88u);
}

TEST(CardMemory, CheckFailsForABlockEndingAtTheEnd) {
    power_on_with_card();
    const uint32_t size = card_memory_size;
    // The check wants offset plus length strictly below the size, so a block that ends exactly
    // with the memory is refused though its bytes exist: size - 16 plus 15 passes, plus 16 does
    // not.
    EXPECT_TRUE(card_bank.check(CARD_BASE, size - 1));
    EXPECT_FALSE(card_bank.check(CARD_BASE, size));
    EXPECT_TRUE(card_bank.check(CARD_BASE + size - 16, 15));
    EXPECT_FALSE(card_bank.check(CARD_BASE + size - 16, 16));
    // 16 + 0xFFFFFFF8 is 8 in 32 bits and would pass as a small block.
    EXPECT_FALSE(card_bank.check(CARD_BASE + 16, 0xFFFFFFF8));  // no wrap-around in the sum
}

TEST(CardMemory, WritesWhileTheCardScreenIsNotShownAreNotTracked) {
    shown_frame();
    card_screen_shown = 0;
    put_byte(FRAME + 10, 1);
    put_long(FRAME + WIDTH, 0x01020304);
    EXPECT_EQ(pending_vram_line.start, -1);
    EXPECT_EQ(dirty_rows(), 0);
    EXPECT_EQ(image_byte(10, 0), 0);
}

TEST(CardMemory, ByteWritesOfOneRowMergeAndTheNextRowFlushesThem) {
    shown_frame();
    const uint32_t row2 = FRAME + 2 * WIDTH;
    // Bytes 10 to 13 of row 2. The pending line's start and end span the row, 0x1080 to 0x10C0 as
    // offsets into card memory; dirty_start and dirty_end span the written bytes, 0x108A to
    // 0x108E. Both ends are exclusive.
    for (uint32_t i = 10; i < 14; i++) put_byte(row2 + i, 0x40 + i);
    const uint32_t o = row2 - CARD_BASE;
    EXPECT_EQ(pending_vram_line.start, (int64_t)(o));
    EXPECT_EQ(pending_vram_line.end, (int64_t)(o + WIDTH));
    EXPECT_EQ(pending_vram_line.row, 2);
    EXPECT_EQ(pending_vram_line.dirty_start, o + 10);
    EXPECT_EQ(pending_vram_line.dirty_end, o + 14);
    EXPECT_EQ(dirty_rows(), 0);  // nothing copied yet
    EXPECT_EQ(image_byte(10, 2), 0);

    put_byte(row2 + WIDTH + 5, 0x77);  // row 3
    EXPECT_EQ(card_dirty_lines[2], 1);
    EXPECT_EQ(dirty_rows(), 1);
    for (int i = 10; i < 14; i++) EXPECT_EQ(image_byte(i, 2), 0x40 + i) << i;
    EXPECT_EQ(image_byte(9, 2), 0);
    EXPECT_EQ(image_byte(14, 2), 0);
    EXPECT_EQ(pending_vram_line.row, 3);
    EXPECT_EQ(pending_vram_line.dirty_start, o + WIDTH + 5);
    EXPECT_EQ(pending_vram_line.dirty_end, o + WIDTH + 6);
    EXPECT_EQ(image_byte(5, 3), 0);  // still pending
}

TEST(CardMemory, ALongAtTheEndOfARowReachesIntoTheNextRowsBytes) {
    shown_frame();
    const uint32_t at = FRAME + 4 * WIDTH + WIDTH - 2;
    put_long(at, 0xC1C2C3C4);
    const uint32_t row_start = FRAME + 4 * WIDTH - CARD_BASE;
    // The row is that of the first byte written, so dirty_end may pass the row's end: here the
    // range is 62 to 66 in a row of 64.
    EXPECT_EQ(pending_vram_line.row, 4);
    EXPECT_EQ(pending_vram_line.start, (int64_t)row_start);
    EXPECT_EQ(pending_vram_line.dirty_start, row_start + WIDTH - 2);
    EXPECT_EQ(pending_vram_line.dirty_end, row_start + WIDTH + 2);
    flush_vram_line();
    EXPECT_EQ(pending_vram_line.start, -1);
    // All four bytes go to row 4 of the image, the last two past the mode's
    // width (the image is wider).
    EXPECT_EQ(image_byte(WIDTH - 2, 4), 0xC1);
    EXPECT_EQ(image_byte(WIDTH + 1, 4), 0xC4);
    // In card memory the last two bytes are the first of row 5, yet that row of the image stays
    // untouched.
    EXPECT_EQ(image_byte(0, 5), 0);
}

TEST(CardMemory, WritesOutsideTheFrameAreIgnored) {
    shown_frame();
    put_byte(FRAME - 1, 1);
    put_word(FRAME - 1, 0x0102);  // starts below the frame
    EXPECT_EQ(pending_vram_line.start, -1);
    put_long(FRAME + WIDTH * HEIGHT - 2, 0x01020304);  // ends past the extent
    EXPECT_EQ(pending_vram_line.start, -1);
    put_word(FRAME + WIDTH * HEIGHT - 2, 0x0102);  // ends exactly at it
    EXPECT_EQ(pending_vram_line.row, HEIGHT - 1);
    EXPECT_EQ(dirty_rows(), 0);
}

TEST(CardMemory, NoTrackingWithoutARowLength) {
    shown_frame();
    card_state.bytes_per_row = 0;
    // Widened so that the write lies inside the frame's bounds and the row length of 0 is the one
    // reason left to ignore it.
    card_state.frame_extent = 0xFFFFFFFF;
    put_byte(FRAME + 3, 1);
    EXPECT_EQ(pending_vram_line.start, -1);
}

TEST(CardMemory, RefreshRectAndFillCopyRowsIntoTheImage) {
    shown_frame();
    for (int i = 0; i < WIDTH * HEIGHT; i++) card_memory_host[0x1000 + i] = (uint8_t)i;
    // The source starts at row 1, byte 2, whose value is 64 + 2 = 66. Three bytes go to columns 20
    // to 22 of image row 30; the next source row, 64 bytes further on, starts with 130 and goes to
    // row 31.
    refresh_rect(card_memory_host + 0x1000 + WIDTH + 2, WIDTH, 20, 30, 3, 2);
    EXPECT_EQ(card_dirty_lines[30] + card_dirty_lines[31], 2);
    EXPECT_EQ(dirty_rows(), 2);
    EXPECT_EQ(image_byte(20, 30), (uint8_t)(WIDTH + 2));
    EXPECT_EQ(image_byte(22, 30), (uint8_t)(WIDTH + 4));
    EXPECT_EQ(image_byte(23, 30), 0);
    EXPECT_EQ(image_byte(20, 31), (uint8_t)(2 * WIDTH + 2));
    EXPECT_EQ(image_byte(20, 32), 0);

    clear_dirty_rows();
    // There is no source pitch here: the same four bytes, 5 to 8, are repeated in rows 100 to 102.
    refresh_fill(card_memory_host + 0x1000 + 5, 0, 100, 4, 3);
    EXPECT_EQ(dirty_rows(), 3);
    for (int r = 100; r < 103; r++) {
        EXPECT_EQ(image_byte(0, r), 5);
        EXPECT_EQ(image_byte(3, r), 8);
        EXPECT_EQ(image_byte(4, r), 0);
    }
}

TEST(CardMemory, CopiesAreClippedToTheImageAndToCardMemory) {
    shown_frame();
    const headless_card_image_state& image = headless_card_image;
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    std::memset(card_memory_host, 0x33, card_memory_size);
    // Wider and taller than the image: only the part inside it is copied.
    refresh_rect(card_memory_host, 1024, 790, 595, 100, 20);
    EXPECT_EQ(image_byte(799, 599), 0x33);
    EXPECT_EQ(image_byte(790, 595), 0x33);
    EXPECT_EQ(image_byte(789, 595), 0);
    // Negative positions start inside the image.
    refresh_rect(card_memory_host, 16, -4, -2, 8, 4);
    EXPECT_EQ(image_byte(0, 0), 0x33);
    EXPECT_EQ(image_byte(3, 1), 0x33);
    EXPECT_EQ(image_byte(4, 0), 0);
    EXPECT_EQ(image_byte(0, 2), 0);
    // A source running past the end of card memory stops at its end.
    std::memset(headless_card_image.pixels, 0, (size_t)image.bytes_per_row * (size_t)image.height);
    // Row 0 takes 64 of the 100 bytes left and row 1 the other 36, columns 0 to 35; row 2 would
    // start past the end.
    refresh_rect(card_memory_host + card_memory_size - 100, 64, 0, 0, 64, 4);
    EXPECT_EQ(image_byte(63, 0), 0x33);
    EXPECT_EQ(image_byte(35, 1), 0x33);  // 64 + 35 = the last byte
    EXPECT_EQ(image_byte(36, 1), 0);
    EXPECT_EQ(image_byte(0, 2), 0);
    // And one starting before it begins at its start.
    refresh_fill(card_memory_host - 10, 0, 10, 20, 1);
    EXPECT_EQ(image_byte(9, 10), 0);
    EXPECT_EQ(image_byte(10, 10), 0x33);
    // A pending line past the image's right edge is cut there.
    std::memset(headless_card_image.pixels, 0, (size_t)image.bytes_per_row * (size_t)image.height);
    card_state.bytes_per_row = 1000;
    card_state.width = card_state.virtual_width = 1000;
    card_state.frame_extent = FRAME + 1000 * HEIGHT;
    // Covers bytes 798 to 801 of the row: two fit the image, and the other two must not run on
    // into image row 1.
    put_long(FRAME + 798, 0x01020304);
    flush_vram_line();
    EXPECT_EQ(image_byte(798, 0), 0x01);
    EXPECT_EQ(image_byte(799, 0), 0x02);
    EXPECT_EQ(image_byte(0, 1), 0);
}

TEST(CardMemory, NothingIsCopiedWithoutAValidHostMode) {
    shown_frame();
    // Marking rows and giving up the pending line do not depend on the mode; the copy does.
    card_host_mode.valid = 0;
    card_memory_host[0x1000] = 9;
    refresh_rect(card_memory_host + 0x1000, WIDTH, 0, 0, 1, 1);
    EXPECT_EQ(card_dirty_lines[0], 1);  // still marked
    EXPECT_EQ(image_byte(0, 0), 0);
    put_byte(FRAME, 9);
    flush_vram_line();
    EXPECT_EQ(pending_vram_line.start, -1);
    EXPECT_EQ(image_byte(0, 0), 0);
}

TEST(CardMemory, PicassoRefreshCopiesTheFrameOrReportsThatItCannot) {
    shown_frame();
    for (int i = 0; i < WIDTH * HEIGHT; i++) card_memory_host[0x1000 + i] = (uint8_t)(i + 1);
    testing::internal::CaptureStdout();
    picasso_refresh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "picasso_refresh() successful.\n");
    EXPECT_EQ(dirty_rows(), HEIGHT);
    EXPECT_EQ(image_byte(0, 0), 1);
    EXPECT_EQ(image_byte(WIDTH - 1, HEIGHT - 1), (uint8_t)(WIDTH * HEIGHT));
    EXPECT_EQ(image_byte(WIDTH, 0), 0);

    std::memset(headless_card_image.pixels, 0, 800 * 600);
    clear_dirty_rows();
    card_state.frame_address = 0;
    testing::internal::CaptureStdout();
    picasso_refresh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR - picasso_refresh() can't refresh!\n");
    EXPECT_EQ(dirty_rows(), 0);
    EXPECT_EQ(image_byte(0, 0), 0);

    // With the card screen not shown the function prints nothing, even with a usable frame
    // address.
    card_screen_shown = 0;
    card_state.frame_address = FRAME;
    testing::internal::CaptureStdout();
    picasso_refresh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CardMemory, RenderInfoOnScreenOnlyForTheShownFrame) {
    shown_frame();
    EXPECT_EQ(renderinfo_on_screen(card_memory_host + 0x1000), 1);
    // The pointer has to equal the frame's first byte; one inside the frame does not count.
    EXPECT_EQ(renderinfo_on_screen(card_memory_host + 0x1001), 0);
    card_screen_shown = 0;
    EXPECT_EQ(renderinfo_on_screen(card_memory_host + 0x1000), 0);
}

TEST(CardMemory, ScreenSwitchedDropsThePendingLineAndRefreshes) {
    shown_frame();
    put_byte(FRAME + 1, 0x42);
    ASSERT_NE(pending_vram_line.start, -1);
    clear_dirty_rows();
    testing::internal::CaptureStdout();
    // The written byte is already in card memory, so the pending line can go without loss. The
    // expected text also fixes the order: the refresh reports before the switch does.
    card_screen_switched(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "picasso_refresh() successful.\nSetSwitch() - showing picasso96 screen\n");
    EXPECT_EQ(pending_vram_line.start, -1);
    EXPECT_EQ(image_byte(1, 0), 0x42);  // by the whole-frame copy
    card_screen_shown = 0;
    testing::internal::CaptureStdout();
    // Switching away prints its own message with no refresh before it.
    card_screen_switched(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SetSwitch() - showing amiga screen\n");
}
