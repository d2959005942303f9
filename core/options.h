// Run-time options: the option record, its two instances, the settings
// globals beside it, and the command line and options file reader.
#pragma once

#include <cstdint>

// Holds the run-time settings that start-up fills in stages: set_default_options writes
// current_options, the options file and command line are read over it, and check_options repairs
// out-of-range values before run_program copies the result to requested_options. Memory sizes and
// host names sit in separate globals, which that copy leaves out.
struct option_record {
    int32_t frame_rate_divisor;
    int32_t log_illegal_accesses;
    int32_t hide_host_cursor;
    int32_t serial_enabled;
    int32_t defer_serial_open;
    int32_t defer_parallel_open;
    int32_t add_expansion_devices;
    int32_t joystick_modes;
    int32_t keyboard_layout;
    int32_t accuracy_level;
    int32_t benchmark_drawing;
    int32_t sound_enable;
    int32_t sound_stereo;
    int32_t sound_sample_bits;
    int32_t sound_rate;
    int32_t sound_buffer_min;
    int32_t sound_buffer_max;
    int32_t display_width;
    int32_t display_height;
    int32_t lores_drawing;
    int32_t line_doubling;
    int32_t aspect_correction;
    int32_t center_horizontal;
    int32_t center_vertical;
    int32_t screen_color_mode;
    int32_t low_bandwidth_mode;
    int32_t mit_shm_enabled;
    int32_t wide_blits;
    int32_t instant_blits;
    char disk_image_names[4][256];
    int32_t cpu_speed;
    int32_t cpu_model;
    int32_t compatible_core;
    // Nonzero makes check_options zero gfx_card_ram_size and zorro3_ram_size.
    int32_t use_24bit_addressing;
};

extern option_record current_options;
extern option_record requested_options;

// A power of two from 0x80000 to 0x800000; above 0x200000 it excludes fast memory, so 0x400000
// with 0x100000 fast leaves fast_ram_size at 0.
extern uint32_t chip_ram_size;
extern uint32_t slow_ram_size;
extern uint32_t fast_ram_size;
extern uint32_t zorro3_ram_size;
extern uint32_t gfx_card_ram_size;
extern char rom_file_name[256];
extern char printer_command[256];
extern char serial_device_name[256];
extern int start_debugger;
extern char config_file_path[256];

// options.cpp
void set_default_options();
// Leaves config_file_path and both option records untouched.
void reset_option_globals();
// Replaces bad values and reports them on stderr without stopping start-up.
void check_options();

// cmdline.cpp
void read_options_file(int argc, char** argv);
void parse_arguments(int argc, char** argv);
void print_usage();
void parse_display_mode(const char* text);
int parse_joystick_modes(const char* text);
void parse_mount_argument(int read_only, const char* text);
void parse_hardfile_argument(const char* text);
void parse_cpu_argument(const char* text);
void parse_sound_argument(const char* text);
