/*
 * Exercises the defaults and the validation of the emulator settings, which live in one global
 * record, current_options, and in separate globals for the memory sizes. A test puts known or
 * deliberately bad values into those globals, runs check_options with standard error captured,
 * then compares both the exact text printed and the values left behind. Because the check repairs
 * the globals in place, its run has to come before the values are read. The larger tests walk
 * tables of rows and reset the state before each row, so that a row deviates from accepted
 * settings only where it says so.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The settings globals get their defaults at load time only; tests put them
// back themselves.
void reset_all_options() {
    // Refills current_options only, which is why the memory sizes follow one by one.
    set_default_options();
    // 2 MB of chip memory and nothing else is a combination check_options accepts in silence. The
    // tables depend on that: a start value with a fault of its own would add its message to the
    // rows that expect none.
    chip_ram_size = 0x200000;
    slow_ram_size = 0;
    fast_ram_size = 0;
    zorro3_ram_size = 0;
    gfx_card_ram_size = 0;
}

// Returns everything check_options prints; its other result, the repaired settings, is read from
// the globals afterwards. Captures cannot be nested, so a caller must not have one open already.
std::string run_check_options() {
    testing::internal::CaptureStderr();
    check_options();
    return testing::internal::GetCapturedStderr();
}

// Printed once after the fault messages, however many there are. It is kept apart from them so
// that a row can state whether it expects it.
const char CLOSING[] = "Please use \"tyx -h\" to get usage information.\n";

// The reset before a test makes it independent of what ran earlier in the process; the reset after
// it keeps bad values from reaching tests outside this fixture.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override { reset_all_options(); }
    void TearDown() override { reset_all_options(); }
};

// The table is written by hand, so a field added to the record is covered only once it gets a row
// here.
TEST_F(OptionsTest, DefaultsFillEveryField) {
    // Start from garbage so that a field the defaults miss shows.
    std::memset(&current_options, 0x5A, sizeof current_options);
    set_default_options();
    const option_record& o = current_options;
    struct Case {
        const char* name;
        int32_t value;
        int32_t expected;
    };
    // The values are copied as the table is built, so it must come after set_default_options.
    // Built earlier, the rows would hold the fill pattern.
    const Case cases[] = {
        {"frame_rate_divisor", o.frame_rate_divisor, 1},
        {"log_illegal_accesses", o.log_illegal_accesses, 0},
        {"hide_host_cursor", o.hide_host_cursor, 0},
        {"serial_enabled", o.serial_enabled, 0},
        {"defer_serial_open", o.defer_serial_open, 0},
        {"defer_parallel_open", o.defer_parallel_open, 0},
        {"add_expansion_devices", o.add_expansion_devices, 1},
        {"joystick_modes", o.joystick_modes, 2},
        {"keyboard_layout", o.keyboard_layout, 0},
        {"accuracy_level", o.accuracy_level, 2},
        {"benchmark_drawing", o.benchmark_drawing, 0},
        {"sound_enable", o.sound_enable, 0},
        {"sound_stereo", o.sound_stereo, 0},
        {"sound_sample_bits", o.sound_sample_bits, 16},
        {"sound_rate", o.sound_rate, 44100},
        {"sound_buffer_min", o.sound_buffer_min, 8192},
        {"sound_buffer_max", o.sound_buffer_max, 8192},
        {"display_width", o.display_width, 800},
        {"display_height", o.display_height, 600},
        {"lores_drawing", o.lores_drawing, 0},
        {"line_doubling", o.line_doubling, 0},
        {"aspect_correction", o.aspect_correction, 0},
        {"center_horizontal", o.center_horizontal, 0},
        {"center_vertical", o.center_vertical, 0},
        {"screen_color_mode", o.screen_color_mode, 0},
        {"low_bandwidth_mode", o.low_bandwidth_mode, 0},
        {"mit_shm_enabled", o.mit_shm_enabled, 0},
        {"wide_blits", o.wide_blits, 0},
        {"instant_blits", o.instant_blits, 0},
        {"cpu_speed", o.cpu_speed, 4},
        {"cpu_model", o.cpu_model, 0},
        {"compatible_core", o.compatible_core, 0},
        {"use_24bit_addressing", o.use_24bit_addressing, 1},
    };
    // A mismatch is reported by name and the loop goes on, so one run shows all the wrong
    // defaults.
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_STREQ(o.disk_image_names[0], "df0.adf");
    EXPECT_STREQ(o.disk_image_names[1], "df1.adf");
    EXPECT_STREQ(o.disk_image_names[2], "df2.adf");
    EXPECT_STREQ(o.disk_image_names[3], "df3.adf");
}

// Silence alone would not reveal a default that gets changed without a message, hence the look at
// one value from each group of globals.
TEST_F(OptionsTest, DefaultsPassSilently) {
    EXPECT_EQ(run_check_options(), "");
    EXPECT_EQ(chip_ram_size, 0x200000u);
    EXPECT_EQ(current_options.cpu_speed, 4);
}

// The memory sizes: steps 1 to 7.
TEST_F(OptionsTest, MemorySizesAreCheckedAndRepaired) {
    // Rows fill this by position, and all members have the same type, so reordering them would
    // silently swap sizes in the whole table.
    struct Sizes {
        uint32_t chip, slow, fast, z3, gfx;
    };
    struct Case {
        const char* name;
        Sizes given;
        // Rows that expect a graphics card or Zorro III size to survive need 0 here, since with 1
        // the address space conflict clears it.
        int32_t use_24bit;
        const char* messages;  // without the closing line
        bool closing;
        // A refused chip size becomes 2 MB, while a refused size of another kind becomes 0.
        Sizes after;
    };
    const uint32_t MB = 0x100000;
    // Sizes between two accepted ones matter as much as the limits: slow memory takes 512 KB and 1
    // MB but not 768 KB, so a plain range test would not do. The -1 MB row is 0xFFF00000, a huge
    // value when taken as unsigned, and has to be refused as well.
    const Case cases[] = {
        {"chip 0", {0, 0, 0, 0, 0}, 1, "Unsupported chipmem size!\n", true, {2 * MB, 0, 0, 0, 0}},
        {"chip 1.5 MB", {0x180000, 0, 0, 0, 0}, 1, "Unsupported chipmem size!\n", true, {2 * MB, 0, 0, 0, 0}},
        {"chip 256 KB", {0x40000, 0, 0, 0, 0}, 1, "Unsupported chipmem size!\n", true, {2 * MB, 0, 0, 0, 0}},
        {"chip 512 KB", {0x80000, 0, 0, 0, 0}, 1, "", false, {0x80000, 0, 0, 0, 0}},
        {"chip 8 MB", {8 * MB, 0, 0, 0, 0}, 1, "", false, {8 * MB, 0, 0, 0, 0}},
        {"chip 16 MB", {16 * MB, 0, 0, 0, 0}, 1, "Unsupported chipmem size!\n", true, {2 * MB, 0, 0, 0, 0}},
        {"fast 2 MB", {2 * MB, 0, 2 * MB, 0, 0}, 1, "", false, {2 * MB, 0, 2 * MB, 0, 0}},
        {"fast 8 MB", {2 * MB, 0, 8 * MB, 0, 0}, 1, "", false, {2 * MB, 0, 8 * MB, 0, 0}},
        {"fast 3 MB",
         {2 * MB, 0, 3 * MB, 0, 0},
         1,
         "Unsupported fastmem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"fast 16 MB",
         {2 * MB, 0, 16 * MB, 0, 0},
         1,
         "Unsupported fastmem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"fast -1 MB",
         {2 * MB, 0, 0xFFF00000u, 0, 0},
         1,
         "Unsupported fastmem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"fast 512 KB",
         {2 * MB, 0, 0x80000, 0, 0},
         1,
         "Unsupported fastmem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"card 3 MB",
         {2 * MB, 0, 0, 0, 3 * MB},
         0,
         "Unsupported graphics card memory size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"card 4 MB 32-bit", {2 * MB, 0, 0, 0, 4 * MB}, 0, "", false, {2 * MB, 0, 0, 0, 4 * MB}},
        {"z3 64 MB 32-bit", {2 * MB, 0, 0, 64 * MB, 0}, 0, "", false, {2 * MB, 0, 0, 64 * MB, 0}},
        {"z3 128 MB",
         {2 * MB, 0, 0, 128 * MB, 0},
         0,
         "Unsupported Zorro III fastmem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        // The 24-bit conflict alone prints no closing line.
        {"z3 with 24 bit",
         {2 * MB, 0, 0, 4 * MB, 0},
         1,
         "Can't use a graphics card or Zorro III fastmem when using a 24 bit\naddress space - sorry.\n",
         false,
         {2 * MB, 0, 0, 0, 0}},
        {"card and z3 with 24 bit",
         {2 * MB, 0, 0, 4 * MB, 2 * MB},
         1,
         "Can't use a graphics card or Zorro III fastmem when using a 24 bit\naddress space - sorry.\n",
         false,
         {2 * MB, 0, 0, 0, 0}},
        {"slow 256 KB",
         {2 * MB, 0x40000, 0, 0, 0},
         1,
         "Unsupported bogomem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"slow 768 KB",
         {2 * MB, 0xC0000, 0, 0, 0},
         1,
         "Unsupported bogomem size!\n",
         true,
         {2 * MB, 0, 0, 0, 0}},
        {"slow 512 KB", {2 * MB, 0x80000, 0, 0, 0}, 1, "", false, {2 * MB, 0x80000, 0, 0, 0}},
        {"slow 1 MB", {2 * MB, MB, 0, 0, 0}, 1, "", false, {2 * MB, MB, 0, 0, 0}},
        {"chip 4 MB with fast",
         {4 * MB, 0, 2 * MB, 0, 0},
         1,
         "You can't use fastmem and more than 2MB chip at the same time!\n",
         true,
         {4 * MB, 0, 0, 0, 0}},
        // Step 7 sees the chip size step 1 already repaired.
        {"bad chip with fast",
         {3 * MB, 0, 2 * MB, 0, 0},
         1,
         "Unsupported chipmem size!\n",
         true,
         {2 * MB, 0, 2 * MB, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of the record must hold accepted values, because the text is compared whole.
        // The reset also sets use_24bit_addressing back to 1, so it has to precede the assignments
        // below.
        reset_all_options();
        chip_ram_size = c.given.chip;
        slow_ram_size = c.given.slow;
        fast_ram_size = c.given.fast;
        zorro3_ram_size = c.given.z3;
        gfx_card_ram_size = c.given.gfx;
        current_options.use_24bit_addressing = c.use_24bit;
        EXPECT_EQ(run_check_options(), std::string(c.messages) + (c.closing ? CLOSING : ""));
        EXPECT_EQ(chip_ram_size, c.after.chip);
        EXPECT_EQ(slow_ram_size, c.after.slow);
        EXPECT_EQ(fast_ram_size, c.after.fast);
        EXPECT_EQ(zorro3_ram_size, c.after.z3);
        EXPECT_EQ(gfx_card_ram_size, c.after.gfx);
    }
}

// cpu_speed, and the fields a later unit would divide by, size a picture
// from, or use as a table index.
TEST_F(OptionsTest, RangeChecksRepairFields) {
    struct Case {
        // A pointer to member lets one table and one loop serve different fields of the record.
        int32_t option_record::*field;
        int32_t value;
        const char* message;  // nullptr: accepted unchanged
        // A bad value returns to the default and is not clamped to the nearest limit: a cpu_speed
        // of 21 becomes 4, not 20.
        int32_t after;
    };
    const char* speed = "Bad value for -w parameter: must be within 1..20.\n";
    const char* divisor = "Bad value for -f parameter: must be at least 1.\n";
    // Width and height share this text, so only the value afterwards tells which of them was
    // repaired.
    const char* size = "Bad value for -O parameter: width and height must be at least 1.\n";
    const char* colour = "Bad value for -H parameter: must be within 0..5.\n";
    const char* accuracy = "Bad value for -A parameter: must be within 0..2.\n";
    // Limits are tried from both sides where they matter, as with cpu_speed: 0 and 21 are refused,
    // 1 and 20 are kept.
    const Case cases[] = {
        {&option_record::cpu_speed, 0, speed, 4},
        {&option_record::cpu_speed, 21, speed, 4},
        {&option_record::cpu_speed, -3, speed, 4},
        {&option_record::cpu_speed, 1, nullptr, 1},
        {&option_record::cpu_speed, 20, nullptr, 20},
        {&option_record::frame_rate_divisor, 0, divisor, 1},
        {&option_record::frame_rate_divisor, -2, divisor, 1},
        {&option_record::frame_rate_divisor, 5, nullptr, 5},
        {&option_record::display_width, 0, size, 800},
        {&option_record::display_width, -640, size, 800},
        {&option_record::display_width, 1, nullptr, 1},
        {&option_record::display_height, 0, size, 600},
        {&option_record::display_height, -1, size, 600},
        {&option_record::screen_color_mode, 6, colour, 0},
        {&option_record::screen_color_mode, -1, colour, 0},
        {&option_record::screen_color_mode, 5, nullptr, 5},
        {&option_record::accuracy_level, 3, accuracy, 2},
        {&option_record::accuracy_level, -1, accuracy, 2},
        {&option_record::accuracy_level, 0, nullptr, 0},
    };
    // The rows have no names, so a failure is identified by its position counted from 0: "row 4,
    // value 20" is the highest accepted cpu_speed.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++) + ", value " + std::to_string(c.value));
        reset_all_options();
        current_options.*c.field = c.value;
        // The null test must come first, as a std::string cannot be built from a null pointer. A
        // null message means no output at all, so the closing line is absent too.
        EXPECT_EQ(run_check_options(), c.message ? std::string(c.message) + CLOSING : "");
        EXPECT_EQ(current_options.*c.field, c.after);
    }
}

TEST_F(OptionsTest, BadDisplaySizeRepairsOnlyTheBadDimension) {
    // 640 differs from the default of 800, so a repair that reset both dimensions would show.
    current_options.display_width = 640;
    current_options.display_height = 0;
    run_check_options();
    EXPECT_EQ(current_options.display_width, 640);
    EXPECT_EQ(current_options.display_height, 600);
}

TEST_F(OptionsTest, SeveralFaultsPrintInStepOrderWithOneClosingLine) {
    // The 3 MB sizes are refused and replaced before the later steps look at them. Chip memory
    // becomes 2 MB and fast memory 0, so their combination is no longer a fault. Card and Zorro
    // III memory become 0, so the 24-bit conflict stays silent although 24-bit addressing is on.
    chip_ram_size = 0x300000;
    fast_ram_size = 0x300000;
    gfx_card_ram_size = 0x300000;
    zorro3_ram_size = 0x300000;
    slow_ram_size = 0x40000;
    current_options.cpu_speed = 99;
    current_options.frame_rate_divisor = 0;
    current_options.display_width = 0;
    current_options.screen_color_mode = 7;
    current_options.accuracy_level = 9;
    // Comparing the whole text at once pins the order of the messages and the single closing line
    // together.
    EXPECT_EQ(run_check_options(),
              "Unsupported chipmem size!\n"
              "Unsupported fastmem size!\n"
              "Unsupported graphics card memory size!\n"
              "Unsupported Zorro III fastmem size!\n"
              "Unsupported bogomem size!\n"
              "Bad value for -w parameter: must be within 1..20.\n"
              "Bad value for -f parameter: must be at least 1.\n"
              "Bad value for -O parameter: width and height must be at least 1.\n"
              "Bad value for -H parameter: must be within 0..5.\n"
              "Bad value for -A parameter: must be within 0..2.\n"
              "Please use \"tyx -h\" to get usage information.\n");

    // The conflict line keeps its place between steps 4 and 6.
    reset_all_options();
    chip_ram_size = 0;
    // 4 MB is a valid Zorro III size, so it passes its own check and then meets the default 24-bit
    // addressing. The bad chip and slow sizes put a message on either side of the conflict, and
    // they are what brings the closing line.
    zorro3_ram_size = 0x400000;
    slow_ram_size = 3;
    EXPECT_EQ(run_check_options(),
              "Unsupported chipmem size!\n"
              "Can't use a graphics card or Zorro III fastmem when using a 24 bit\naddress space - sorry.\n"
              "Unsupported bogomem size!\n"
              "Please use \"tyx -h\" to get usage information.\n");
}

}  // namespace
