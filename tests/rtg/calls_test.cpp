// The card's calls through the emulator-control trap: the
// table, SetSwitch and the switch at the next frame end, the palette, the
// display set-up, and a card whose memory could not be had.
#include <gtest/gtest.h>

#include <string>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "tests/rtg/card_fixture.h"

using namespace card_test;

namespace {

constexpr uint32_t BOARD_INFO = 0x10000;  // in chip RAM
constexpr uint32_t MODE_INFO = 0x11000;
// CARD_BASE is 0x40000000, so this is the 0x40002000 that SetPanning prints, and the same bytes
// lie at card_memory_host + 0x2000.
constexpr uint32_t FRAME = CARD_BASE + 0x2000;

// D and A return references into cpu_state, so a test writes a call's arguments straight into the
// registers that the call reads.
uint32_t& D(int n) { return cpu_state.data_reg[n]; }
uint32_t& A(int n) { return cpu_state.addr_reg[n]; }

// Runs chip time until the next frame end has passed.
void next_frame_end() {
    // The target is relative to the current count, and time advances one line per step, so the
    // test resumes within about a line of the frame end.
    const uint32_t target = frames_completed + 1;
    while (frames_completed < target) machine_test::run_cycles(CYCLES_PER_LINE);
}

// Clears the 48-byte structure first so that nothing from earlier use remains. Width and height
// are words at 18 and 20, depth is a byte at 22, and the 0x5A at 23 is a marker that SetGC must
// copy to card_state.flags.
void write_mode_info(uint32_t width, uint32_t height, uint32_t depth) {
    for (uint32_t i = 0; i < 48; i += 2) put_word(MODE_INFO + i, 0);
    put_word(MODE_INFO + 18, width);
    put_word(MODE_INFO + 20, height);
    put_byte(MODE_INFO + 22, depth);
    put_byte(MODE_INFO + 23, 0x5A);
}

}  // namespace

// SetSwitch only records the request; card_screen_shown, the host display and the inhibit bit
// follow together at the next frame end. The answer is 0 when the card screen is asked for and 1
// when the Amiga screen is.
TEST(CardCalls, SetSwitchAsksAndTheFrameEndSwitches) {
    power_on_with_card();
    std::string out;
    D(0) = 0x10001;  // only the low word counts
    EXPECT_EQ(call_quiet(18, &out), 0u);
    EXPECT_EQ(out, "SetSwitch() - trying to show picasso96 screen\n");
    EXPECT_EQ(card_screen_requested, 1);
    EXPECT_EQ(card_screen_shown, 0);
    EXPECT_EQ(headless_display.card_screen, 0);

    testing::internal::CaptureStdout();
    next_frame_end();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(card_screen_shown, 1);
    EXPECT_EQ(headless_display.card_screen, 1);
    EXPECT_NE(display_inhibit & DISPLAY_INHIBIT_CARD, 0);
    // Neither SetGC nor SetPanning has run, so there is no frame to refresh from. The error is
    // printed, but the switch still takes place.
    EXPECT_EQ(out, "ERROR - picasso_refresh() can't refresh!\nSetSwitch() - showing picasso96 screen\n");

    // The low word is 0, which asks for the Amiga screen although the whole register is nonzero.
    D(0) = 0x10000;
    EXPECT_EQ(call_quiet(18, &out), 1u);
    EXPECT_EQ(out, "SetSwitch() - trying to show amiga screen\n");
    EXPECT_EQ(card_screen_shown, 1);
    testing::internal::CaptureStdout();
    next_frame_end();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(card_screen_shown, 0);
    EXPECT_EQ(headless_display.card_screen, 0);
    EXPECT_EQ(display_inhibit & DISPLAY_INHIBIT_CARD, 0);
    EXPECT_EQ(out, "SetSwitch() - showing amiga screen\n");
}

TEST(CardCalls, SetGcAndSetPanningSetTheDisplayedFrame) {
    power_on_with_card(0x100000, {800, 600, 16, 16});
    write_mode_info(320, 200, 16);
    A(1) = MODE_INFO;
    D(0) = 0xCAFE;
    std::string out;
    EXPECT_EQ(call_quiet(21, &out), 0xCAFEu);  // D0 unchanged
    EXPECT_EQ(out, "SetGC(320,200,16)\n");
    EXPECT_EQ(card_state.width, 320);
    EXPECT_EQ(card_state.virtual_width, 320);
    EXPECT_EQ(card_state.height, 200);
    EXPECT_EQ(card_state.virtual_height, 200);
    EXPECT_EQ(card_state.depth, 16);
    EXPECT_EQ(card_state.flags, 0x5A);
    EXPECT_EQ(card_host_mode.valid, 1);
    EXPECT_EQ(card_host_mode.width, 320);
    EXPECT_EQ(card_host_mode.height, 200);
    // The row length belongs to the 800-pixel host image at 2 bytes per pixel, not to the
    // 320-pixel mode just set.
    EXPECT_EQ(card_host_mode.bytes_per_row, 1600);

    A(1) = FRAME;
    D(0) = 0x10000 | 400;
    D(1) = 0xFFF0;      // -16
    D(2) = 0x7FFFFFFE;  // the low word: -2
    D(7) = 10;          // R5G6B5: 2 bytes per pixel
    const int loads = headless_card_image.palette_loads;
    EXPECT_EQ(call_quiet(22, &out), 0x10000u | 400);
    EXPECT_EQ(out, "SetPanning(400, -16, -2) Start 0x40002000, BPR 800\n");
    EXPECT_EQ(card_state.frame_address, FRAME);
    EXPECT_EQ(card_state.virtual_width, 400);
    EXPECT_EQ(card_state.x_offset, -16);
    EXPECT_EQ(card_state.y_offset, -2);
    EXPECT_EQ(card_state.rgb_format, 10);
    EXPECT_EQ(card_state.bytes_per_pixel, 2);
    EXPECT_EQ(card_state.bytes_per_row, 800);
    // 400 pixels of 2 bytes make 800 bytes per row, and the 200 rows come from the earlier SetGC,
    // so the extent depends on SetGC having run first.
    EXPECT_EQ(card_state.frame_extent, FRAME + 800 * 200);
    // SetPanning reloads the whole palette, in a single load.
    EXPECT_EQ(headless_card_image.palette_loads, loads + 1);
    EXPECT_EQ(headless_card_image.last_palette_first, 0);
    EXPECT_EQ(headless_card_image.last_palette_count, 256);
}

TEST(CardCalls, ShownCardScreenRefreshesOnSetPanningAndTracksWrites) {
    power_on_with_card(0x100000, {800, 600, 8, 8});
    // Filled through the host pointer, bypassing the card's bank and its write tracking. Since 320
    // is not a multiple of 251, neighbouring rows differ, and a copy from the wrong row would
    // show.
    for (uint32_t i = 0; i < 320 * 200; i++) card_memory_host[0x2000 + i] = (uint8_t)(i % 251);
    write_mode_info(320, 200, 8);
    A(1) = MODE_INFO;
    call_quiet(21);
    D(0) = 1;
    call_quiet(18);
    testing::internal::CaptureStdout();
    next_frame_end();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(card_screen_shown, 1);
    // Starts from no dirty rows, so the 200 counted below come from SetPanning's refresh alone.
    clear_dirty_rows();
    put_byte(FRAME + 5, 0x99);  // before the frame is set: not tracked
    EXPECT_EQ(pending_vram_line.start, -1);

    A(1) = FRAME;
    D(0) = 320;
    D(1) = D(2) = 0;
    D(7) = 1;  // CLUT
    std::string out;
    call_quiet(22, &out);
    EXPECT_EQ(out, "SetPanning(320, 0, 0) Start 0x40002000, BPR 320\npicasso_refresh() successful.\n");
    EXPECT_EQ(dirty_rows(), 200);
    EXPECT_EQ(image_byte(5, 0), 0x99);
    EXPECT_EQ(image_byte(319, 199), (uint8_t)((320 * 200 - 1) % 251));

    // Offset 320 * 7 + 10 is row 7, column 10. The word is stored high byte first, so 0x12 belongs
    // in column 10 and 0x34 in column 11.
    put_word(FRAME + 320 * 7 + 10, 0x1234);
    EXPECT_EQ(pending_vram_line.row, 7);
    // Frame ends do not flush the pending line; the next write elsewhere does.
    testing::internal::CaptureStdout();
    next_frame_end();
    testing::internal::GetCapturedStdout();
    // The image still has the fill value here, 2250 % 251 = 242.
    EXPECT_NE(image_byte(10, 7), 0x12);
    put_byte(FRAME, 0);
    EXPECT_EQ(image_byte(10, 7), 0x12);
    EXPECT_EQ(image_byte(11, 7), 0x34);
}

TEST(CardCalls, PaletteLoadsThroughTheBanksAndStopsAtEntry255) {
    power_on_with_card();
    // Writes 300 entries, more than the palette holds, so a load running past entry 255 would find
    // data to copy. Entry 2, for example, starts at byte 6 and holds 42, 49, 56.
    for (uint32_t i = 0; i < 3 * 300; i++) put_byte(BOARD_INFO + 578 + i, (i * 7) & 0xFF);
    // A marker to detect a palette load that writes beyond its array.
    card_state.frame_address = 0x12345678;
    A(0) = BOARD_INFO;
    D(0) = 0xFFFF0002;  // first colour 2
    D(1) = 3;
    const int loads = headless_card_image.palette_loads;
    EXPECT_EQ(call(19), 0xFFFF0002u);
    for (int i = 2; i < 5; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(card_state.palette[i][k], ((3 * i + k) * 7) & 0xFF) << i << " " << k;
    EXPECT_EQ(card_state.palette[1][0], 0);
    EXPECT_EQ(card_state.palette[5][0], 0);
    EXPECT_EQ(headless_card_image.palette_loads, loads + 1);
    EXPECT_EQ(headless_card_image.last_palette_first, 2);
    EXPECT_EQ(headless_card_image.last_palette_count, 3);

    // 250 + 40 would end at 290, so the count is cut to 256 - 250 = 6 entries.
    D(0) = 250;
    D(1) = 40;
    call(19);
    EXPECT_EQ(card_state.palette[255][2], ((3 * 255 + 2) * 7) & 0xFF);
    EXPECT_EQ(card_state.frame_address, 0x12345678u);  // the field after the palette
    EXPECT_EQ(headless_card_image.last_palette_first, 250);
    EXPECT_EQ(headless_card_image.last_palette_count, 6);
    // A first colour beyond the palette loads nothing, so the host image still reports the
    // previous load, which began at 250.
    D(0) = 256;
    D(1) = 0xFFFF;
    call(19);
    EXPECT_EQ(card_state.frame_address, 0x12345678u);
    EXPECT_EQ(headless_card_image.last_palette_first, 250);
}

TEST(CardCalls, SmallCallsAndTheirAnswers) {
    power_on_with_card();
    std::string out;
    D(0) = 0x55;
    EXPECT_EQ(call_quiet(20, &out), 0x55u);
    EXPECT_EQ(out, "SetDAC()\n");

    // Call 23 multiplies the low word of the width by the pixel size: 0x2345 * 2 = 0x468A.
    D(0) = 0x12345;
    D(7) = 5;  // 2 bytes per pixel
    EXPECT_EQ(call(23), 0x468Au);
    D(0) = 100;
    D(7) = 9;
    EXPECT_EQ(call(23), 400u);
    D(7) = 0;
    EXPECT_EQ(call_quiet(23, &out), 0u);
    EXPECT_EQ(out, "ERROR - GetBytesPerPixel() was unsuccessful with 0x0?!\n");

    // Unlike SetSwitch, call 26 tests more than the low word: 0x10000 counts as nonzero and gives
    // 0.
    D(0) = 0x10000;
    EXPECT_EQ(call(26), 0u);
    D(0) = 0;
    EXPECT_EQ(call(26), 1u);

    EXPECT_EQ(call(33), 0u);
    EXPECT_EQ(call(34), 1u);
    EXPECT_EQ(call(35), 1u);
    A(0) = BOARD_INFO;
    EXPECT_EQ(call(16), 0xFFFFFFFFu);
    A(2) = BOARD_INFO;
    // Builds an empty Exec list: the head points to the zero tail field, and the last pointer
    // points back to the head. Once call 29 has added to it, the head no longer points to the tail
    // field.
    put_long(BOARD_INFO + 158, BOARD_INFO + 162);
    put_long(BOARD_INFO + 162, 0);
    put_long(BOARD_INFO + 166, BOARD_INFO + 158);
    EXPECT_EQ(call(29), 0u);
    EXPECT_NE(get_long(BOARD_INFO + 158), BOARD_INFO + 162);
}

TEST(CardCalls, ACardWithoutMemoryAnswersNothing) {
    // The card is configured with 0x100000 bytes, but the last argument, 0x80000, makes its
    // allocation fail. The configured size stays in gfx_card_ram_size, so it cannot tell whether
    // the card exists; card_memory_host can.
    power_on_with_card(0x100000, {800, 600, 8, 8}, 0x80000);
    ASSERT_EQ(card_memory_host, nullptr);
    EXPECT_NE(allocation_log.find("Out of memory for TYXGFX-card.\n"), std::string::npos);
    EXPECT_EQ(gfx_card_ram_size, 0x100000u);
    EXPECT_EQ(get_byte(AUTOCONFIG), 0xFFu);  // no board in the chain
    EXPECT_NE(memory_bank_table[CARD_BASE >> 16], &card_bank);
    D(0) = 0;  // SetSwitch would answer 1, set_display 1
    A(0) = A(1) = A(2) = BOARD_INFO;
    // A marker in the board structure; it must survive, showing that the calls leave this field
    // alone.
    put_long(BOARD_INFO + 4, 0x77);
    for (uint32_t n = 16; n <= 35; n++) EXPECT_EQ(call(n), 0u) << "call " << n;
    EXPECT_EQ(get_long(BOARD_INFO + 4), 0x77u);
    EXPECT_EQ(card_screen_requested, 0);
    // Asking for the card screen answers 0 even on a working card, so here the unchanged request
    // flag is the real check.
    D(0) = 1;
    EXPECT_EQ(call(18), 0u);
    EXPECT_EQ(card_screen_requested, 0);
}

TEST(CardCalls, NoCardConfigured) {
    power_on_with_card(0);
    ASSERT_EQ(card_memory_host, nullptr);
    A(0) = BOARD_INFO;
    EXPECT_EQ(call(16), 0u);
    EXPECT_EQ(call(35), 0u);
    // With no card configured, call 34 still answers 1, whereas after a failed allocation it
    // answers 0 like the others.
    EXPECT_EQ(call(34), 1u);
    D(0) = 1;
    EXPECT_EQ(call(18), 0u);
    EXPECT_EQ(card_screen_requested, 0);
}
