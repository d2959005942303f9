// The headless front end (display size, the image it draws into, what the
// frame drawing sends it) and the golden-image compare built on its PPM
// writer.
#include "host/frontend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/options.h"
#include "tests/support/image_compare.h"

namespace {

using image_test::compare_with_expected;
using image_test::compare_with_image_file;
using image_test::read_ppm_image;

// Gives each test default options, the headless front end and an empty temporary directory, and
// puts the environment and options back afterwards. Tests get file names from temp_file(), which
// also notes them for removal.
class HeadlessFrontEnd : public testing::Test {
protected:
    std::string dir;
    // May name files that were not created, or one name several times; the failing unlink() is
    // ignored.
    std::vector<std::string> made;  // files to remove at the end
    std::string old_update;
    // Tells a variable that was not set from one set to an empty string, which old_update alone
    // could not.
    bool had_update = false;

    void SetUp() override {
        set_default_options();
        host_frontend = headless_frontend;
        // The value is copied into old_update before unsetenv(), after which the pointer from
        // getenv() may no longer be valid.
        if (const char* v = std::getenv("TYX_UPDATE_EXPECTED")) {
            had_update = true;
            old_update = v;
        }
        // With the variable set, a compare would write the expected image instead of failing, so
        // the tests must start without it.
        unsetenv("TYX_UPDATE_EXPECTED");
        // mkdtemp() writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/tyx-frontend-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (had_update)
            setenv("TYX_UPDATE_EXPECTED", old_update.c_str(), 1);
        else
            unsetenv("TYX_UPDATE_EXPECTED");
        // The files go first, since rmdir() removes an empty directory only.
        for (const std::string& f : made) unlink(f.c_str());
        rmdir(dir.c_str());
        set_default_options();
    }
    std::string temp_file(const char* name) {
        // Creates nothing; it records the path for TearDown(). The caller gets a copy, which stays
        // valid when made grows.
        made.push_back(dir + "/" + name);
        return made.back();
    }
    void open(int width, int height, int doubling = 0) {
        // The options carry the size in both directions: the open reads the request here and
        // writes back the size it settled on.
        current_options.display_width = width;
        current_options.display_height = height;
        current_options.line_doubling = doubling;
        ASSERT_EQ(host_display_open(), 1);
    }
    // The pixel as the renderer stores it: a host word at its row address.
    static void store(int x, int y, uint32_t value) {
        // The row offset uses bytes_per_row and the column offset 4 bytes per pixel. At 320 x 200
        // pixel (319, 199) starts at 199 * 1280 + 319 * 4 = 255996, the last word of the 256000
        // bytes. Nothing is checked here, so x and y must lie inside the image.
        std::memcpy(
            host_frame_buffer.pixels + (size_t)y * (size_t)host_frame_buffer.bytes_per_row + (size_t)x * 4,
            &value, sizeof value);
    }
};

TEST_F(HeadlessFrontEnd, OpenClampsTheSizeAndDescribesTheImage) {
    struct Case {
        int width, height, doubling;
        int expected_width, expected_height;
    };
    // The width is rounded up to a multiple of 8 and kept from 320 to 65528: 641 becomes 81 * 8 =
    // 648. The height is kept from 200 to 300, or to 600 with line doubling, so 700 becomes 600
    // and -5 becomes 200.
    const Case cases[] = {
        {100, 100, 0, 320, 200},     {300, 150, 0, 320, 200},     {641, 250, 0, 648, 250},
        {641, 350, 0, 648, 300},     {800, 400, 0, 800, 300},     {800, 700, 1, 800, 600},
        {640, 700, 1, 640, 600},     {640, 450, 1, 640, 450},     {320, 200, 0, 320, 200},
        {65527, 200, 0, 65528, 200}, {70000, 200, 0, 65528, 200}, {-5, -5, 1, 320, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " doubling " +
                     std::to_string(c.doubling));
        open(c.width, c.height, c.doubling);
        EXPECT_EQ(current_options.display_width, c.expected_width);
        EXPECT_EQ(current_options.display_height, c.expected_height);
        const host_frame_buffer_record& fb = host_frame_buffer;
        EXPECT_EQ(fb.width, c.expected_width);
        EXPECT_EQ(fb.height, c.expected_height);
        EXPECT_EQ(fb.bytes_per_pixel, 4);
        // Rows follow each other without padding, at 4 bytes a pixel.
        EXPECT_EQ(fb.bytes_per_row, c.expected_width * 4);
        EXPECT_EQ(fb.max_block_lines, 100);
        EXPECT_EQ(fb.line_buffer, nullptr);
        // pixels is the same memory as the image, seen as bytes, so what the renderer stores is
        // what headless_pixel() reads.
        EXPECT_EQ(fb.pixels, reinterpret_cast<uint8_t*>(headless_display.image));
        ASSERT_NE(fb.pixels, nullptr);
        // The last byte of the image is there (ASan) and black.
        EXPECT_EQ(fb.pixels[(size_t)fb.bytes_per_row * (size_t)fb.height - 1], 0);
    }
}

TEST_F(HeadlessFrontEnd, ReopenStartsBlackReusingOrReplacingTheImage) {
    open(320, 200);
    // Leaves a trace in the last pixel, the block count and the card flag, so that the second open
    // has something to reset.
    store(319, 199, 0x00FFFFFF);
    put_host_block(0, 99);
    switch_host_display(1);
    // Kept to show that an open of the same size reuses the memory; the pointer is not used after
    // the size changes.
    uint32_t* const first_image = headless_display.image;

    open(320, 200);  // same size: same memory, black again, nothing sent yet
    EXPECT_EQ(headless_display.image, first_image);
    EXPECT_EQ(headless_pixel(319, 199), 0u);
    EXPECT_EQ(headless_display.blocks_put, 0);
    EXPECT_EQ(headless_display.card_screen, 0);

    open(648, 256);  // another size: the old image is freed (ASan reports a leak otherwise)
    EXPECT_EQ(host_frame_buffer.bytes_per_row, 648 * 4);
    EXPECT_EQ(headless_display.width, 648);
    EXPECT_EQ(headless_display.height, 256);
    // The last pixel of the larger image, beyond the end of the old 320 x 200 one.
    store(647, 255, 0x00123456);
    EXPECT_EQ(headless_pixel(647, 255), 0x00123456u);
    host_display_close();
    EXPECT_EQ(headless_pixel(647, 255), 0x00123456u);  // closing keeps the image
}

TEST_F(HeadlessFrontEnd, PixelsAreHostWordsReadBackInsideTheImageOnly) {
    open(320, 200);
    // The four corners and one inner pixel get different values, so that swapped coordinates or a
    // wrong row length show up.
    store(0, 0, 0x00010203);
    store(319, 0, 0x00AABBCC);
    store(0, 199, 0x00FF0000);
    store(319, 199, 0x000000FF);
    store(5, 7, 0x00808080);
    struct Case {
        int x, y;
        uint32_t expected;
    };
    // Coordinates outside the image read as 0. The lowest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {0, 0, 0x00010203},   {319, 0, 0x00AABBCC},
        {0, 199, 0x00FF0000}, {319, 199, 0x000000FF},
        {5, 7, 0x00808080},   {6, 7, 0},
        {-1, 0, 0},           {0, -1, 0},
        {320, 0, 0},          {0, 200, 0},
        {320, 200, 0},        {-2147483647 - 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headless_pixel(c.x, c.y), c.expected) << "(" << c.x << ", " << c.y << ")";
}

TEST_F(HeadlessFrontEnd, FrameOperationsAreRecorded) {
    open(640, 256);
    enum Op { LINE, BLOCK, SYNC, SWITCH };
    struct Case {
        Op op;
        // LINE takes its row in a, BLOCK and SYNC a first and last row in a and b, and SWITCH its
        // new state in a.
        int a, b;
        // The record afterwards.
        int rows_put, last_row, blocks_put, rows_in_blocks, block_first, block_last, frames_synced, card;
    };
    // The record builds up from row to row, so the order of the cases matters. Blocks count both
    // ends: 0 to 100 adds 101 rows, 101 to 201 another 101 and 202 to 249 adds 48, making 250. The
    // block from 9 to 8 is empty and adds no rows, yet it counts as a call and becomes the last
    // block.
    const Case cases[] = {
        {LINE, 5, 0, 1, 5, 0, 0, -1, -1, 0, 0},          {LINE, 6, 0, 2, 6, 0, 0, -1, -1, 0, 0},
        {BLOCK, 0, 100, 2, 6, 1, 101, 0, 100, 0, 0},     {BLOCK, 101, 201, 2, 6, 2, 202, 101, 201, 0, 0},
        {BLOCK, 202, 249, 2, 6, 3, 250, 202, 249, 0, 0}, {SYNC, 0, 249, 2, 6, 3, 250, 202, 249, 1, 0},
        {BLOCK, 9, 8, 2, 6, 4, 250, 9, 8, 1, 0},         {SWITCH, 1, 0, 2, 6, 4, 250, 9, 8, 1, 1},
        {SYNC, -1, -1, 2, 6, 4, 250, 9, 8, 2, 1},        {SWITCH, 0, 0, 2, 6, 4, 250, 9, 8, 2, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        if (c.op == LINE) put_host_line(c.a);
        if (c.op == BLOCK) put_host_block(c.a, c.b);
        if (c.op == SYNC) sync_host_frame(c.a, c.b);
        if (c.op == SWITCH) switch_host_display(c.a);
        const headless_display_state& d = headless_display;
        // got and want list the fields in the same order, since the loop compares them by index
        // and a failure reports that index.
        const int got[] = {d.rows_put,         d.last_row,        d.blocks_put,    d.rows_in_blocks,
                           d.last_block_first, d.last_block_last, d.frames_synced, d.card_screen};
        const int want[] = {c.rows_put,    c.last_row,   c.blocks_put,    c.rows_in_blocks,
                            c.block_first, c.block_last, c.frames_synced, c.card};
        for (size_t i = 0; i < std::size(got); i++)
            EXPECT_EQ(got[i], want[i]) << "row " << row << " field " << i;
        row++;
    }
    clear_headless_counts();
    // None of these counts goes below zero, so a sum of 0 means that all three are 0.
    EXPECT_EQ(headless_display.blocks_put + headless_display.rows_put + headless_display.frames_synced, 0);
    EXPECT_EQ(headless_display.last_block_first, -1);

    // A front end that fills only the first four operations keeps these.
    const host_frontend_ops partial = {headless_frontend.open_x_display, headless_frontend.host_display_open,
                                       headless_frontend.host_display_close,
                                       headless_frontend.poll_host_events};
    // Members left out of an aggregate initialiser take their default member initialisers, and
    // those must be the headless functions.
    EXPECT_EQ(partial.put_host_line, &headless_put_host_line);
    EXPECT_EQ(partial.put_host_block, &headless_put_host_block);
    EXPECT_EQ(partial.sync_host_frame, &headless_sync_host_frame);
    EXPECT_EQ(partial.switch_host_display, &headless_switch_host_display);
}

TEST_F(HeadlessFrontEnd, PpmRoundTripThroughTheCompare) {
    open(320, 200);
    // Red is x, green is y and blue is x ^ y, each in one byte. Pixel (3, 1) is 0x030102; at (319,
    // 199) red wraps to 0x3F, green is 0xC7 and blue 0xF8.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            store(x, y, (uint32_t)(x & 0xFF) << 16 | (uint32_t)y << 8 | ((x ^ y) & 0xFF));
    const std::string golden = temp_file("frame.ppm");
    const std::string actual = temp_file("frame.actual.ppm");
    ASSERT_EQ(headless_write_ppm(golden.c_str()), 1);

    // The file: header, then red, green, blue of each pixel.
    FILE* f = std::fopen(golden.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[32] = {};
    // 18 bytes are the 15 of the header, 3 + 8 + 4, and the first pixel's three.
    const size_t got = std::fread(head, 1, 18, f);
    std::fclose(f);
    ASSERT_EQ(got, 18u);
    EXPECT_EQ(std::string(head, 15), "P6\n320 200\n255\n");
    EXPECT_EQ((uint8_t)head[15], 0x00);  // (0, 0): red 0, green 0, blue 0
    std::vector<uint32_t> back;
    int w, h;
    // An empty string means the file was read; otherwise the string gives the reason for the
    // refusal.
    ASSERT_EQ(read_ppm_image(golden, back, w, h), "");
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    EXPECT_EQ(back[1 * 320 + 3], 0x00030102u);

    // Points at the live image, so a later store() changes what the compares see.
    const uint32_t* image = headless_display.image;
    EXPECT_TRUE(compare_with_image_file(golden, actual, image, 320, 200, 320));
    EXPECT_NE(access(actual.c_str(), F_OK), 0) << "an equal image writes no actual file";

    struct Case {
        int x, y;
        uint32_t value;
        const char* first_difference;
    };
    // The compare looks at the whole 32-bit word: in the second case red, green and blue are equal
    // and only the top byte differs.
    const Case cases[] = {
        {3, 1, 0x00030103, "(3, 1): expected 0x030102, actual 0x00030103"},
        {319, 199, 0x013FC7F8, "(319, 199): expected 0x3FC7F8, actual 0x013FC7F8"},  // a stray top byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_difference);
        const uint32_t saved = headless_pixel(c.x, c.y);
        store(c.x, c.y, c.value);
        const testing::AssertionResult r = compare_with_image_file(golden, actual, image, 320, 200, 320);
        // Put back before the checks, so that the next case again starts with an image equal to
        // the expected one and finds exactly one difference.
        store(c.x, c.y, saved);
        ASSERT_FALSE(r);
        const std::string message = r.message();
        EXPECT_NE(message.find("1 pixels differ from expected image " + golden), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.first_difference), std::string::npos) << message;
        EXPECT_NE(message.find("actual image written to " + actual), std::string::npos) << message;
        ASSERT_EQ(read_ppm_image(actual, back, w, h), "");
        // A PPM has three bytes a pixel, so the top byte does not reach the file and is masked off
        // here.
        EXPECT_EQ(back[(size_t)c.y * 320 + (size_t)c.x], c.value & 0x00FFFFFF);
    }
    // A stride wider than the image: only width pixels of each row count.
    std::vector<uint32_t> wide(330 * 200, 0xFFFFFFFF);
    // Ten padding pixels of 0xFFFFFFFF remain at the end of each row and would cause a difference
    // if they were compared.
    for (int y = 0; y < 200; y++) std::memcpy(&wide[(size_t)y * 330], image + (size_t)y * 320, 320 * 4);
    EXPECT_TRUE(compare_with_image_file(golden, actual, wide.data(), 320, 200, 330));
}

TEST_F(HeadlessFrontEnd, MissingGoldenFailsUnlessAskedToWriteIt) {
    const uint32_t pixels[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00102030};
    const std::string golden = temp_file("new.ppm");
    const std::string actual = temp_file("new.actual.ppm");

    // Without an expected image the compare fails but still writes the actual one, which can then
    // be looked at.
    testing::AssertionResult r = compare_with_image_file(golden, actual, pixels, 3, 2, 3);
    ASSERT_FALSE(r);
    std::string message = r.message();
    EXPECT_NE(message.find("expected image " + golden + " unusable"), std::string::npos) << message;
    EXPECT_NE(message.find("actual image written to " + actual), std::string::npos) << message;
    EXPECT_EQ(access(actual.c_str(), F_OK), 0);

    setenv("TYX_UPDATE_EXPECTED", "1", 1);
    EXPECT_TRUE(compare_with_image_file(golden, actual, pixels, 3, 2, 3));
    unsetenv("TYX_UPDATE_EXPECTED");
    // With the variable gone this passes only if the call before wrote a proper expected image.
    EXPECT_TRUE(compare_with_image_file(golden, actual, pixels, 3, 2, 3));
    EXPECT_NE(access(actual.c_str(), F_OK), 0) << "a passing compare removes the stale actual image";

    // The same six pixels in another shape: equal data does not make up for a different size.
    r = compare_with_image_file(golden, actual, pixels, 2, 3, 2);
    ASSERT_FALSE(r);
    message = r.message();
    EXPECT_NE(message.find("is 3x2, the actual image 2x3"), std::string::npos) << message;
}

TEST_F(HeadlessFrontEnd, PpmReaderRefusesMalformedFiles) {
    const std::string px3 = std::string("\x01\x02\x03", 3);
    struct Case {
        const char* label;
        std::string contents;
        const char* refusal;  // a part of the reason, or "" when the file is good
    };
    // The reader accepts comments, tabs and a carriage return as header whitespace. The 16-bit
    // case has the 6 bytes such a pixel needs, so its maxval is the one thing wrong. The huge
    // number exceeds 64 bits and must not wrap into a valid width, and 65536 x 65536 is 2^32
    // pixels, a product that would wrap to 0 in 32 bits. The short file has 3 + 2 = 5 bytes where
    // two pixels need 6.
    const Case cases[] = {
        {"good", "P6\n1 1\n255\n" + px3, ""},
        {"comments and tabs", "P6 # made by hand\n1\t1\n# depth\n255\r" + px3, ""},
        {"empty", "", "no P6"},
        {"ascii PPM", "P3\n1 1\n255\n1 2 3\n", "no P6"},
        {"no space after magic", "P61 1\n255\n" + px3, "bad width"},
        {"no height", "P6\n1\n", "bad height"},
        {"sign", "P6\n-1 1\n255\n" + px3, "bad width"},
        {"16-bit", "P6\n1 1\n65535\n" + px3 + px3, "maxval 65535"},
        {"small maxval", "P6\n1 1\n15\n" + px3, "maxval 15"},
        {"huge number", "P6\n99999999999999999999 1\n255\n" + px3, "bad width"},
        {"zero width", "P6\n0 1\n255\n", "out of range"},
        {"too wide", "P6\n65537 1\n255\n" + px3, "out of range"},
        {"too many pixels", "P6\n65536 65536\n255\n" + px3, "out of range"},
        {"header only", "P6\n1 1\n255", "no whitespace after the maxval"},
        {"short by one byte", "P6\n2 1\n255\n" + px3 + "\x04\x05", "short file: 5 of 6"},
        {"trailing byte", "P6\n1 1\n255\n" + px3 + "\n", "1 bytes after the pixels"},
    };
    for (const Case& c : cases) {
        // The path is the same for each case; opening with "wb" empties the file left by the one
        // before.
        const std::string path = temp_file("case.ppm");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(c.contents.data(), 1, c.contents.size(), f), c.contents.size());
        // Checked because buffered bytes may reach the file only at the close, and a failure there
        // would leave a short file.
        ASSERT_EQ(std::fclose(f), 0);
        std::vector<uint32_t> pixels;
        // Starting at -1, so that the good cases show the reader really set both.
        int w = -1, h = -1;
        const std::string why = read_ppm_image(path, pixels, w, h);
        if (!*c.refusal) {
            EXPECT_EQ(why, "") << c.label;
            EXPECT_EQ(w, 1) << c.label;
            EXPECT_EQ(h, 1) << c.label;
            ASSERT_EQ(pixels.size(), 1u) << c.label;
            EXPECT_EQ(pixels[0], 0x00010203u) << c.label;
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.label << ": " << why;
            // A refused file leaves no partial pixels, even when the fault is found at the end of
            // the file.
            EXPECT_TRUE(pixels.empty()) << c.label;
        }
    }
    std::vector<uint32_t> pixels;
    int w, h;
    EXPECT_NE(read_ppm_image(dir + "/absent.ppm", pixels, w, h).find("cannot open"), std::string::npos);
}

TEST_F(HeadlessFrontEnd, GoldenUnderTheSourceTree) {
    // tests/data/expected/frontend_sample.ppm: the six colours below, 3 x 2.
    const uint32_t pixels[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00102030};
    // SetUp() removed TYX_UPDATE_EXPECTED, so this compares with the stored file and does not
    // rewrite it.
    EXPECT_TRUE(compare_with_expected("frontend_sample", pixels, 3, 2, 3));
    struct Case {
        const char* name;
    };
    // The name becomes part of a path, so names that are empty or null, start with a dot or
    // contain a slash are refused.
    const Case bad_names[] = {{"../frontend_sample"}, {""}, {".hidden"}, {"a/b"}, {nullptr}};
    for (const Case& c : bad_names) {
        const testing::AssertionResult r = compare_with_expected(c.name, pixels, 3, 2, 3);
        EXPECT_FALSE(r) << (c.name ? c.name : "(null)");
        EXPECT_NE(std::string(r.message()).find("not a plain file name"), std::string::npos) << r.message();
    }
}

}  // namespace

namespace {

std::vector<std::pair<int, int>> card_puts;
// Receives a first row and a count, not a last row: rows 3 to 5 arrive as (3, 3).
void note_card_put(int first_row, int rows) { card_puts.push_back({first_row, rows}); }

TEST(CardScreenRows, DirtyRowsLeaveAsRunsAndAreCleared) {
    // The table is global, so marks left by earlier code would add runs of their own.
    std::memset(card_dirty_lines, 0, sizeof card_dirty_lines);
    mark_card_lines_dirty(3, 5);
    mark_card_lines_dirty(9, 9);
    // If this mark counted, the run at row 9 would come out as (9, 2) instead of (9, 1).
    card_dirty_lines[10] = 1;  // the end marker at the mode height is cleared first
    card_puts.clear();
    put_dirty_card_rows(10, note_card_put);
    ASSERT_EQ(card_puts.size(), 2u);
    EXPECT_EQ(card_puts[0], std::make_pair(3, 3));
    EXPECT_EQ(card_puts[1], std::make_pair(9, 1));
    // Putting the rows also clears their marks, so a second put would send nothing.
    for (int r = 0; r < CARD_DIRTY_LINES; r++) EXPECT_EQ(card_dirty_lines[r], 0) << r;

    // A last row before the first still marks the first row, and that row alone.
    mark_card_lines_dirty(7, 2);
    EXPECT_EQ(card_dirty_lines[7], 1);
    EXPECT_EQ(card_dirty_lines[6] + card_dirty_lines[8], 0);
    mark_card_lines_dirty(-1, 3000);  // outside the table: nothing
    // A range that starts inside the table is cut at its end: the put at height 1024 sends rows
    // 1020 to 1023 as (1020, 4). The first of the two runs is row 7, still marked from above.
    mark_card_lines_dirty(1020, 3000);
    EXPECT_EQ(card_dirty_lines[CARD_DIRTY_LINES - 1], 0);
    card_puts.clear();
    put_dirty_card_rows(1024, note_card_put);
    ASSERT_EQ(card_puts.size(), 2u);
    EXPECT_EQ(card_puts[1], std::make_pair(1020, 4));
}

}  // namespace
