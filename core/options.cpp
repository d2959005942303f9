// The option record, its defaults and the value checks run once after the
// options file and the command line have been read.
#include "core/options.h"

#include <cstdio>
#include <cstring>

option_record current_options;
option_record requested_options;

uint32_t chip_ram_size = 0x200000;
uint32_t slow_ram_size = 0;
uint32_t fast_ram_size = 0;
uint32_t zorro3_ram_size = 0;
uint32_t gfx_card_ram_size = 0;
char rom_file_name[256] = "kick.rom";
char printer_command[256] = "lpr";
char serial_device_name[256] = "";
int start_debugger = 0;

void set_default_options() {
    option_record& o = current_options;
    o.frame_rate_divisor = 1;
    o.log_illegal_accesses = 0;
    o.hide_host_cursor = 0;
    o.serial_enabled = 0;
    o.defer_serial_open = 0;
    o.defer_parallel_open = 0;
    o.add_expansion_devices = 1;
    o.joystick_modes = 2;  // port 0 mouse, port 1 host joystick 0
    o.keyboard_layout = 0;
    o.accuracy_level = 2;
    o.benchmark_drawing = 0;
    o.sound_enable = 0;
    o.sound_stereo = 0;
    o.sound_sample_bits = 16;
    o.sound_rate = 44100;
    o.sound_buffer_min = 8192;
    o.sound_buffer_max = 8192;
    o.display_width = 800;
    o.display_height = 600;
    o.lores_drawing = 0;
    o.line_doubling = 0;
    o.aspect_correction = 0;
    o.center_horizontal = 0;
    o.center_vertical = 0;
    o.screen_color_mode = 0;
    o.low_bandwidth_mode = 0;
    o.mit_shm_enabled = 0;
    o.wide_blits = 0;
    o.instant_blits = 0;
    // Only the name and its NUL; the rest of each buffer stays as it is.
    std::memcpy(o.disk_image_names[0], "df0.adf", 8);
    std::memcpy(o.disk_image_names[1], "df1.adf", 8);
    std::memcpy(o.disk_image_names[2], "df2.adf", 8);
    std::memcpy(o.disk_image_names[3], "df3.adf", 8);
    o.cpu_speed = 4;
    o.cpu_model = 0;
    o.compatible_core = 0;
    o.use_24bit_addressing = 1;
}

// The settings outside the record, as a fresh start has them.
void reset_option_globals() {
    chip_ram_size = 0x200000;
    slow_ram_size = fast_ram_size = zorro3_ram_size = gfx_card_ram_size = 0;
    std::snprintf(rom_file_name, sizeof rom_file_name, "%s", "kick.rom");
    std::snprintf(printer_command, sizeof printer_command, "%s", "lpr");
    serial_device_name[0] = '\0';
    start_debugger = 0;
}

static bool is_power_of_two_or_zero(uint32_t size) { return (size & (size - 1)) == 0; }

// A size that is zero or a power of two within [low, high].
static bool is_board_size(uint32_t size, uint32_t low, uint32_t high) {
    return is_power_of_two_or_zero(size) && (size == 0 || (size >= low && size <= high));
}

void check_options() {
    bool faulty = false;
    auto fault = [&faulty](const char* message) {
        std::fputs(message, stderr);
        faulty = true;
    };
    option_record& o = current_options;

    if (!is_power_of_two_or_zero(chip_ram_size) || chip_ram_size < 0x80000 || chip_ram_size > 0x800000) {
        fault("Unsupported chipmem size!\n");
        chip_ram_size = 0x200000;
    }
    if (!is_board_size(fast_ram_size, 0x100000, 0x800000)) {
        fault("Unsupported fastmem size!\n");
        fast_ram_size = 0;
    }
    if (!is_board_size(gfx_card_ram_size, 0x100000, 0x800000)) {
        fault("Unsupported graphics card memory size!\n");
        gfx_card_ram_size = 0;
    }
    if (!is_board_size(zorro3_ram_size, 0x100000, 0x4000000)) {
        fault("Unsupported Zorro III fastmem size!\n");
        zorro3_ram_size = 0;
    }
    // A configuration conflict rather than a bad value: not counted.
    if (o.use_24bit_addressing && (gfx_card_ram_size != 0 || zorro3_ram_size != 0)) {
        std::fputs(
            "Can't use a graphics card or Zorro III fastmem when using a 24 bit\naddress space - sorry.\n",
            stderr);
        gfx_card_ram_size = 0;
        zorro3_ram_size = 0;
    }
    if (!is_board_size(slow_ram_size, 0x80000, 0x100000)) {
        fault("Unsupported bogomem size!\n");
        slow_ram_size = 0;
    }
    if (chip_ram_size > 0x200000 && fast_ram_size != 0) {
        fault("You can't use fastmem and more than 2MB chip at the same time!\n");
        fast_ram_size = 0;
    }
    if (o.cpu_speed < 1 || o.cpu_speed > 20) {
        fault("Bad value for -w parameter: must be within 1..20.\n");
        o.cpu_speed = 4;
    }
    // The chipset divides by the frame-rate divisor, sizes the host picture
    // from the display size and indexes its tables by colour mode and
    // accuracy level: values outside their ranges are repaired here too.
    if (o.frame_rate_divisor < 1) {
        fault("Bad value for -f parameter: must be at least 1.\n");
        o.frame_rate_divisor = 1;
    }
    if (o.display_width <= 0 || o.display_height <= 0) {
        fault("Bad value for -O parameter: width and height must be at least 1.\n");
        if (o.display_width <= 0) o.display_width = 800;
        if (o.display_height <= 0) o.display_height = 600;
    }
    if (o.screen_color_mode < 0 || o.screen_color_mode > 5) {
        fault("Bad value for -H parameter: must be within 0..5.\n");
        o.screen_color_mode = 0;
    }
    if (o.accuracy_level < 0 || o.accuracy_level > 2) {
        fault("Bad value for -A parameter: must be within 0..2.\n");
        o.accuracy_level = 2;
    }
    if (o.sound_enable < 0 || o.sound_enable > 3) {
        fault("Bad value for -S parameter: enable value must be within 0..3\n");
        o.sound_enable = 0;
    }

    if (faulty) std::fputs("Please use \"tyx -h\" to get usage information.\n", stderr);
}
