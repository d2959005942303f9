// Card state, mode list and board records: the sorted mode
// list from a host display description, the size limits, the BoardInfo
// fields, and the LibResolution and ModeInfo records byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/rtg/card_fixture.h"

using namespace card_test;

namespace {

// The records' fields are read below as raw offsets from this address, in the layout seen by the
// emulated driver.
constexpr uint32_t BOARD_INFO = 0x10000;  // in chip RAM
constexpr uint32_t CARD_SIZE = 0x100000;
// One past the card's last byte. ModeInfos are counted downwards from here, and the resolution
// records start 0x4000 below it.
constexpr uint32_t TOP = CARD_BASE + CARD_SIZE;

// The host display the next mode list is taken from.
std::vector<host_card_size> fake_sizes;
int fake_formats;

// Stands in for the host's display query. No capacity is passed in, so the caller's array must
// have room for whatever the test puts in fake_sizes.
int fake_list_host_card_modes(int* formats, host_card_size* sizes) {
    *formats = fake_formats;
    for (size_t i = 0; i < fake_sizes.size(); i++) sizes[i] = fake_sizes[i];
    return (int)fake_sizes.size();
}

// Power-on with the card and the mode list built from the fake display.
void card_with_modes(const std::vector<host_card_size>& sizes, int formats) {
    // Power-on builds a list of its own first. The fake query is then installed and
    // card_first_reset set again, because an ordinary reset keeps the existing list. The normal
    // query goes back afterwards so that later tests do not see the fake one.
    power_on_with_card(CARD_SIZE);
    fake_sizes = sizes;
    fake_formats = formats;
    host_frontend.list_host_card_modes = fake_list_host_card_modes;
    card_first_reset = 1;
    card_reset();
    host_frontend.list_host_card_modes = headless_list_host_card_modes;
    for (uint32_t i = 0; i < 1024; i += 4) put_long(BOARD_INFO + i, 0);
    // The resolution list as the driver's NewList leaves it.
    put_long(BOARD_INFO + 158, BOARD_INFO + 162);
    put_long(BOARD_INFO + 166, BOARD_INFO + 158);
}

std::vector<uint8_t> bytes_at(uint32_t address, uint32_t count) {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < count; i++) v.push_back((uint8_t)get_byte(address + i));
    return v;
}

// The list at BoardInfo + 158 from its head.
std::vector<uint32_t> resolution_list() {
    std::vector<uint32_t> nodes;
    // A node's first long is its successor, and 0 ends the walk. The limit of 100 stops a list
    // that was wrongly linked into a loop from hanging the test.
    for (uint32_t n = get_long(BOARD_INFO + 158); n != 0 && nodes.size() < 100; n = get_long(n))
        nodes.push_back(n);
    return nodes;
}

// The board record is passed in A2, whereas the probe call takes it in A0.
uint32_t init_board() {
    cpu_state.addr_reg[2] = BOARD_INFO;
    return call(29);
}

}  // namespace

TEST(CardModes, SortedWiderThenTallerThenFewerBytesPerPixel) {
    // The input is deliberately out of order. 640x512 must come before both 640x480 modes despite
    // its four bytes per pixel, since height is compared before pixel size.
    card_with_modes({{640, 480, 2, 75}, {800, 600, 1, 75}, {640, 480, 1, 75}, {640, 512, 4, 60}}, 0x0012);
    ASSERT_EQ(card_mode_count, 4);
    EXPECT_STREQ(card_modes[0].name, "800x600, 8-bit, 75 Hz");
    EXPECT_STREQ(card_modes[1].name, "640x512, 32-bit, 60 Hz");
    EXPECT_STREQ(card_modes[2].name, "640x480, 8-bit, 75 Hz");
    EXPECT_STREQ(card_modes[3].name, "640x480, 16-bit, 75 Hz");
    EXPECT_EQ(card_pixel_formats, 0x0012);
    card_mode_record a = {640, 480, 1, 75, ""}, b = a;
    EXPECT_EQ(compare_card_modes(a, b), 0);
    b.bytes_per_pixel = 2;
    // A negative result means the first mode sorts earlier. The changes to b build up: more bytes
    // put it after a, a height of 512 moves it ahead, and a width of 320 sends it back although it
    // is still taller.
    EXPECT_LT(compare_card_modes(a, b), 0);
    b.height = 512;
    EXPECT_GT(compare_card_modes(a, b), 0);
    b.width = 320;
    EXPECT_LT(compare_card_modes(a, b), 0);
}

TEST(CardModes, SizeLimitsRiseOnlyForTheirBytesPerPixel) {
    // Each entry tests one rule: 1024x768 raises the limit for two bytes, 320x200 is too small to
    // lower the one for one byte, and 7 bytes per pixel has no row in the table and must be
    // ignored.
    card_with_modes({{1024, 768, 2, 75}, {320, 200, 1, 75}, {1280, 1024, 7, 75}}, 0x0010);
    const uint32_t expected[5][2] = {{320, 240}, {640, 480}, {1024, 768}, {640, 480}, {460, 480}};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(card_max_sizes[k][0], expected[k][0]) << k;
        EXPECT_EQ(card_max_sizes[k][1], expected[k][1]) << k;
    }
    // A fresh list starts again from the initial limits.
    card_with_modes({{800, 600, 4, 75}}, 0x0200);
    EXPECT_EQ(card_max_sizes[2][0], 640u);
    EXPECT_EQ(card_max_sizes[4][0], 800u);
    EXPECT_EQ(card_max_sizes[4][1], 600u);
}

TEST(CardModes, TheHeadlessScreenOffersTheBuiltInSizesThatFit) {
    // The largest size that fits comes first in the list and also sets the size of the headless
    // image.
    power_on_with_card(CARD_SIZE, {1024, 768, 8, 8});
    EXPECT_EQ(card_mode_count, 9);
    EXPECT_EQ(card_pixel_formats, 0x0002);
    EXPECT_STREQ(card_modes[0].name, "1024x768, 8-bit, 75 Hz");
    EXPECT_STREQ(card_modes[8].name, "320x200, 8-bit, 75 Hz");
    EXPECT_EQ(headless_card_image.width, 1024);
    EXPECT_EQ(headless_card_image.height, 768);
    power_on_with_card(CARD_SIZE, {640, 480, 16, 15});
    EXPECT_EQ(card_mode_count, 6);
    EXPECT_EQ(card_pixel_formats, 0x0020);
    // A two-byte screen 640 pixels wide needs rows of 1280 bytes.
    EXPECT_EQ(headless_card_image.bytes_per_row, 640 * 2);
}

TEST(CardModes, BoardInfoResolutionsAndModeInfos) {
    card_with_modes({{800, 600, 1, 75}, {640, 480, 2, 75}, {640, 480, 1, 75}}, 0x0012);
    EXPECT_EQ(init_board(), 0u);

    EXPECT_EQ(get_word(BOARD_INFO + 184), 8u);
    EXPECT_EQ(get_word(BOARD_INFO + 190), 0x0012u);
    EXPECT_EQ(get_word(BOARD_INFO + 200), 0x0012u);
    // Indexed by bytes per pixel. Only 800x600 at one byte exceeds its starting limit; 640x480 at
    // two bytes merely equals it, so the other entries keep their initial values.
    const uint32_t widths[5] = {320, 800, 640, 640, 460}, heights[5] = {240, 600, 480, 480, 480};
    for (uint32_t k = 0; k < 5; k++) {
        EXPECT_EQ(get_word(BOARD_INFO + 222 + 2 * k), widths[k]) << k;
        EXPECT_EQ(get_word(BOARD_INFO + 232 + 2 * k), heights[k]) << k;
    }

    // ModeInfos at the top 48, 96 and 144 bytes, in sorted order.
    const uint32_t m0 = TOP - 48, m1 = TOP - 96, m2 = TOP - 144;
    const std::vector<uint8_t> expected_m0 = {
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // node, OpenCount, Active, pad
        0,    0,    0x03, 0x20, 0x02, 0x58, 8, 0,  // +18 width 800, +20 height 600, depth 8, flags
        0x03, 0x20, 0,    0,    0,    0,    0, 0,  // +24 HorTotal, blank, sync start, sync size
        0,    0,    0x02, 0x58, 0,    0,    0, 0,  // skews, +34 VerTotal, blank, sync start
        0,    0,    98,   14,                      // sync size, clock, divide
        0x02, 0x25, 0x51, 0x00};                   // 800 * 600 * 75 = 36000000
    EXPECT_EQ(bytes_at(m0, 48), expected_m0);
    EXPECT_EQ(get_word(m1 + 18), 640u);
    EXPECT_EQ(get_byte(m1 + 22), 8u);
    EXPECT_EQ(get_byte(m2 + 22), 16u);
    EXPECT_EQ(get_long(m2 + 44), 640u * 480 * 75);
    testing::internal::CaptureStdout();
    dump_modeinfo(m0);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dump.rfind("ModeInfo Structure Dump:\n", 0), 0u);
    EXPECT_NE(dump.find("  Width         = 800\n"), std::string::npos);
    EXPECT_NE(dump.find("  PixelClock    = 36000000\n"), std::string::npos);

    // Two LibResolutions, 80 bytes each from the top minus 0x4000.
    const uint32_t r0 = TOP - 0x4000, r1 = r0 + 80;
    EXPECT_EQ(resolution_list(), (std::vector<uint32_t>{r0, r1}));
    EXPECT_EQ(get_long(BOARD_INFO + 162), 0u);
    EXPECT_EQ(get_long(BOARD_INFO + 166), r1);
    EXPECT_EQ(get_long(r0 + 4), 0u);  // the first node's predecessor
    EXPECT_EQ(get_long(r1 + 4), r0);
    EXPECT_EQ(get_long(r1 + 0), 0u);  // the last node's successor
    std::vector<uint8_t> expected_r1(80, 0);
    // Writes a long with its high byte first, the order the emulated machine uses, so that the
    // whole record can be compared as plain bytes.
    auto put32 = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; i++) expected_r1[o + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
    };
    put32(4, r0);
    // The name pointer refers to text inside the record itself, at offset 14.
    put32(10, r1 + 14);
    // 20 characters and the terminating zero, which sizeof includes, fill offsets 14 to 34 and end
    // before the display ID at 42.
    const char name[] = "P96-0:tyxgfx:640x480";
    std::memcpy(expected_r1.data() + 14, name, sizeof name);
    put32(42, 0x50011000);
    expected_r1[46] = 0x02, expected_r1[47] = 0x80;  // 640
    expected_r1[48] = 0x01, expected_r1[49] = 0xE0;  // 480
    expected_r1[51] = 2;                             // flags
    // ModeInfo pointers start at offset 52 and are chosen by bytes per pixel, at 52 + 4 * bytes:
    // 56 for one byte, 60 for two.
    put32(56, m1);                                   // chunky
    put32(60, m2);                                   // hi-colour
    put32(72, BOARD_INFO);
    EXPECT_EQ(bytes_at(r1, 80), expected_r1);
    EXPECT_EQ(get_long(r0 + 42), 0x50001000u);
    EXPECT_EQ(get_long(r0 + 56), m0);
    // Joining the four unused slots with OR gives 0 only when each of them is 0.
    EXPECT_EQ(get_long(r0 + 52) | get_long(r0 + 60) | get_long(r0 + 64) | get_long(r0 + 68), 0u);
    std::string r0_name;
    for (uint32_t a = r0 + 14; get_byte(a) != 0; a++) r0_name += (char)get_byte(a);
    EXPECT_EQ(r0_name, "P96-0:tyxgfx:800x600");

    // A second set-up writes the same records again but links none twice.
    EXPECT_EQ(init_board(), 0u);
    EXPECT_EQ(resolution_list(), (std::vector<uint32_t>{r0, r1}));
    EXPECT_EQ(get_long(r0 + 4), 0u);
    EXPECT_EQ(get_long(BOARD_INFO + 166), r1);
}

TEST(CardModes, DisplayIdsCountResolutionsAndOtherDepthsGoToTheirSlots) {
    // 640x480 appears at two and four bytes, so four modes make three records. The third record
    // must then hold two pointers, to the third and fourth ModeInfo in sorted order.
    card_with_modes({{1024, 768, 4, 75}, {800, 600, 3, 75}, {640, 480, 2, 75}, {640, 480, 4, 75}}, 0x0208);
    init_board();
    const std::vector<uint32_t> nodes = resolution_list();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(get_long(nodes[0] + 42), 0x50001000u);
    EXPECT_EQ(get_long(nodes[1] + 42), 0x50011000u);
    EXPECT_EQ(get_long(nodes[2] + 42), 0x50021000u);
    EXPECT_EQ(get_long(nodes[0] + 68), TOP - 48);  // true-alpha
    EXPECT_EQ(get_long(nodes[1] + 64), TOP - 96);  // true-colour
    EXPECT_EQ(get_long(nodes[2] + 60), TOP - 144);
    EXPECT_EQ(get_long(nodes[2] + 68), TOP - 192);
}

TEST(CardModes, ProbeReportsTheCardOncePerReset) {
    card_with_modes({{640, 480, 1, 75}}, 0x0002);
    cpu_state.addr_reg[0] = BOARD_INFO;
    EXPECT_EQ(call(16), 0xFFFFFFFFu);
    EXPECT_EQ(get_long(BOARD_INFO + 4), CARD_BASE);
    // The reported size stops 0x8000 bytes short of the real one. That keeps the mode and
    // resolution records near the top outside the memory given to the driver.
    EXPECT_EQ(get_long(BOARD_INFO + 12), CARD_SIZE - 0x8000);
    // Clearing the field first lets the next check show that the second probe does not write it
    // again, besides returning 0.
    put_long(BOARD_INFO + 4, 0);
    EXPECT_EQ(call(16), 0u);
    EXPECT_EQ(get_long(BOARD_INFO + 4), 0u);
    card_reset();
    EXPECT_EQ(call(16), 0xFFFFFFFFu);
    EXPECT_EQ(call(16), 0u);
}

TEST(CardModes, ResetClearsTheCardStateButKeepsTheModeList) {
    // One mode is enough to tell a kept list from a rebuilt one, since the normal query is back in
    // place when card_reset runs.
    card_with_modes({{640, 480, 1, 75}}, 0x0002);
    card_state.frame_address = 0x1234;
    card_state.x_offset = 5;
    card_reset();
    EXPECT_EQ(card_state.frame_address, 0u);
    EXPECT_EQ(card_state.x_offset, 0);
    EXPECT_EQ(card_mode_count, 1);
    EXPECT_STREQ(card_modes[0].name, "640x480, 8-bit, 75 Hz");
}

TEST(CardModes, BytesPerPixelOfEachRgbFormat) {
    const int expected[14] = {0, 1, 3, 3, 2, 2, 4, 4, 4, 4, 2, 2, 2, 2};
    testing::internal::CaptureStdout();
    // Starts at 1 because format 0 is an error with a message of its own, checked below along with
    // 14, the first number past the table. The empty capture shows that valid formats print
    // nothing.
    for (uint32_t f = 1; f < 14; f++) EXPECT_EQ(GetBytesPerPixel(f), expected[f]) << f;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetBytesPerPixel(0), 0);
    EXPECT_EQ(GetBytesPerPixel(14), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR - GetBytesPerPixel() was unsuccessful with 0x0?!\n"
              "ERROR - GetBytesPerPixel() was unsuccessful with 0xe?!\n");
}
