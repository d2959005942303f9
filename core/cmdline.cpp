// The command line and the options file: the option table, the getopt loop,
// the argument parsers and the reader of ".tyxrc".
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_stubs.h"
#include "core/options.h"
#include "expansion/filesys.h"

char config_file_path[256];

struct option_entry {
    const char* piece;  // this option's part of the getopt option string
    const char* help;   // its lines of the usage text
};

static const option_entry option_table[] = {
    {"h", "  -h           : Print help\n"},
    {"l:",
     "  -l lang      : Set keyboard language to lang, where lang is\n"
     "                 DE, SE, US, ES, FR or IT\n"},
    {"m:", "  -m VOL:dir   : Mount directory called <dir> as AmigaDOS volume VOL:\n"},
    {"M:", "  -M VOL:dir   : like -m, but mount read-only\n"},
    {"W:",
     "  -W specs     : Mount a hardfile. The \"specs\" parameter consists of\n"
     "                 \"sectors per track:number of surfaces:filename\"\n"},
    {"s:", "  -s n         : Emulate n*256 KB slow memory at 0xC00000\n"},
    {"c:", "  -c n         : Emulate n*512 KB chip memory at 0x000000\n"},
    {"F:", "  -F n         : Emulate n MB fast memory at 0x200000\n"},
    {"Z:", "  -Z n         : Emulate n MB Zorro III fast memory\n"},
    {"U:", "  -U n         : Emulate a Picasso96 compatible graphics card with n MB memory\n"},
    {"w:", "  -w n         : Set CPU speed to n (default 4)\n"},
    {"a",
     "  -a           : Add no expansion devices (disables fastmem and\n"
     "                 harddisk support\n"},
    {"J:",
     "  -J xy        : Specify how to emulate joystick port 0 (x) and 1 (y)\n"
     "                 Use 0 for joystick 0, 1 for joystick 1, M for mouse,\n"
     "                 a/b/c for various keyboard replacements\n"},
    {"f:", "  -f n         : Set the frame rate to 1/n (draw only every nth frame)\n"},
    {"D", "  -D           : Start up the built-in debugger\n"},
    {"i", "  -i           : Print illegal memory accesses\n"},
    {"t", "  -t           : Test drawing speed (makes the emulator very slow)\n"},
    {"A:", "  -A n         : Set emulator accuracy to n (0, 1 or 2)\n"},
    {"C:",
     "  -C parms     : Set CPU parameters. '0' for 68000 emulation, '1' for\n"
     "                 68010, '2' for 68020, '3' for 68020/68881. Additionally,\n"
     "                 you can specify 'c' for a slow but compatible emulation\n"
     "                 and 'a' for a 24 bit address space.\n"},
    {"n:",
     "  -n parms     : Set blitter parameters: 'i' enables immediate blits,\n"
     "                 '3' enables 32 bit blits (may crash RISC machines)\n"},
    {"0:1:2:3:", "  -[0123] file : Use file instead of df[0123].adf as disk image\n"},
    {"r:", "  -r file      : Use file as ROM image instead of kick.rom\n"},
    {"p:", "  -p prt       : Use <prt> for printer output (default lpr).\n"},
    {"I:", "  -I device    : Use <device> for serial output (e.g. /dev/ttyS1).\n"},
    {"d:", "  -d [s][p]    : Open serial/parallel port on demand only.\n"},
    {"x", "  -x           : Hide X11 mouse cursor\n"},
    {"T", "  -T           : Use MIT-SHM extension\n"},
    {"L", "  -L           : Use low bandwidth mode\n"},
    {"O:", "  -O modespec  : Define graphics mode (see below)\n"},
    {"H:", "  -H mode      : Set the color mode (see below)\n"},
    {"S:", ""},  // described after the option list
};

void print_usage() {
    std::fputs("TYX - The Tyx Amiga emulator\n", stdout);
    std::fputs("Summary of command-line options (please read the README for more details):\n", stdout);
    for (const option_entry& entry : option_table) std::fputs(entry.help, stdout);
    std::fputs("\n", stdout);
    std::fputs(
        "The format for the \"-S\" sound spec parameter is as follows:\n"
        "  -S enable:stereo:bits:freq:maxbuffer:minbuffer\n"
        "  You do not need to give the full specs, you can terminate after every field.\n"
        "  enable: Either 0 (no sound), 1 (emulated, but not output), 2 (emulated), or\n"
        "    3 (completely accurate emulation). The suggested value is 2.\n"
        "  stereo: Either 's' (stereo) or 'm' (mono).\n"
        "  bits: Number of bits to use for sound output, usually 8 or 16\n"
        "  freq: Frequency for sound output; usually 44100 or 22050\n"
        "  maxbuffer: Maximum buffer size for sound output\n"
        "  minbuffer: Minimum buffer size for sound output\n"
        "Larger buffers need less computing power, but the sound will be delayed.\n"
        "Some of these settings will have no effect on certain ports of TYX.\n",
        stdout);
    std::fputs(
        "Valid color modes: 0 (256 colors); 1 (32768 colors); 2 (65536 colors)\n"
        "                   3 (256 colors, with dithering for better results)\n"
        "                   4 (16 colors, dithered); 5 (16 million colors)\n",
        stdout);
    std::fputs(
        "The format for the modespec parameter of \"-O\" is as follows:\n"
        "  -O width:height:modifiers\n"
        "  \"width\" and \"height\" specify the dimensions of the picture.\n"
        "  \"modifiers\" is a string that contains zero or more of the following\n"
        "  characters:\n"
        "   l:    Treat the display as lores, drawing only every second pixel\n"
        "   x, y: Center the screen horizontally or vertically.\n"
        "   d:    Doubles the height of the display for better interlace emulation\n"
        "   c:    Correct aspect ratio\n"
        "TYX may choose to ignore the color mode setting and/or adjust the\n"
        "video mode setting to reasonable values.\n",
        stdout);
}

// Copies at most 255 characters of text into a 256-byte buffer, NUL-terminated.
static void copy_name(char (&destination)[256], const char* text) {
    size_t length = strnlen(text, sizeof destination - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

void parse_display_mode(const char* text) {
    const char* first_colon = std::strchr(text, ':');
    const char* second_colon = first_colon ? std::strchr(first_colon + 1, ':') : nullptr;
    if (!second_colon) {
        std::fputs("Bad display mode specification.\n", stderr);
        std::fputs("The format to use is: \"width:height:modifiers\"\n", stderr);
        std::fputs("Type \"tyx -h\" for detailed help.\n", stderr);
        return;
    }
    option_record& o = current_options;
    // atoi stops at the colon, so the fields need no copy of their own.
    o.display_width = std::atoi(text);
    o.display_height = std::atoi(first_colon + 1);
    const char* modifiers = second_colon + 1;
    auto has = [modifiers](char c) { return std::strchr(modifiers, c) != nullptr; };
    o.lores_drawing = has('l') ? 1 : 0;
    o.center_horizontal = has('x') ? 1 : has('X') ? 2 : 0;
    o.center_vertical = has('y') ? 1 : has('Y') ? 2 : 0;
    o.line_doubling = has('d') ? 1 : 0;
    o.aspect_correction = has('c') ? 1 : 0;
}

// Mode of one game port from its -J character, or -1.
static int joystick_mode_of(char c) {
    switch (c) {
        case '0':
            return 0;
        case '1':
            return 1;
        case 'M':
        case 'm':
            return 2;
        case 'A':
        case 'a':
            return 3;
        case 'B':
        case 'b':
            return 4;
        case 'C':
        case 'c':
            return 5;
        default:
            return -1;
    }
}

int parse_joystick_modes(const char* text) {
    // One literal, so that a search for the text finds it.
    // clang-format off
    static const char message[] =
        "Bad joystick mode specification. Use -J xy, where x and y\ncan be 0 for joystick 0, 1 for joystick 1, M for mouse, and\na, b or c for different keyboard settings.\n";
    // clang-format on
    int port0 = std::strlen(text) == 2 ? joystick_mode_of(text[0]) : -1;
    if (port0 < 0) {
        std::fputs(message, stderr);
        return 2;
    }
    int port1 = joystick_mode_of(text[1]);
    if (port1 < 0) {
        std::fputs(message, stderr);
        return port0;
    }
    if (port0 == port1) std::fputs(message, stderr);
    return port0 + 256 * port1;
}

void parse_mount_argument(int read_only, const char* text) {
    char volume[256];
    copy_name(volume, text);
    char* colon = std::strchr(volume, ':');
    if (!colon) {
        std::fputs("Usage: [-m | -M] VOLNAME:mount_point\n", stderr);
        return;
    }
    *colon = '\0';
    const char* error = mount_table_add(volume, colon + 1, read_only, 0, 0, 0);
    if (error) {
        std::fputs(error, stderr);
        std::fputs("\n", stderr);
    }
}

void parse_hardfile_argument(const char* text) {
    // sectors:surfaces:reserved:file. The colons ending fields 2 and 3 are
    // sought from the field's second character on, so a field may begin
    // with a colon; a text that ends right after a colon is malformed.
    const char* colon1 = std::strchr(text, ':');
    const char* field2 = colon1 ? colon1 + 1 : nullptr;
    const char* colon2 = field2 && *field2 ? std::strchr(field2 + 1, ':') : nullptr;
    const char* field3 = colon2 ? colon2 + 1 : nullptr;
    const char* colon3 = field3 && *field3 ? std::strchr(field3 + 1, ':') : nullptr;
    const char* file = colon3 ? colon3 + 1 : nullptr;
    if (!file || !*file) {
        std::fputs("Bad hardfile parameter specified - type \"tyx -h\" for help.\n", stderr);
        return;
    }
    // atoi stops at the colon ending each field.
    const char* error =
        mount_table_add(nullptr, file, 0, std::atoi(text), std::atoi(field2), std::atoi(field3));
    if (error) {
        std::fputs(error, stderr);
        std::fputs("\n", stderr);
    }
}

void parse_sound_argument(const char* text) {
    // enable:stereo:bits:freq:maxbuffer:minbuffer, any trailing fields left
    // out; as for -W, the colon ending a field after the first is sought
    // from the field's second character on. atoi stops at the colons.
    constexpr int SOUND_FIELDS = 6;
    const char* field[SOUND_FIELDS] = {text};
    int fields = 1;
    for (const char* colon = std::strchr(text, ':'); colon && fields < SOUND_FIELDS;) {
        const char* next = colon + 1;
        field[fields++] = next;
        colon = *next ? std::strchr(next + 1, ':') : nullptr;
    }
    option_record& o = current_options;
    o.sound_enable = std::atoi(field[0]);
    if (fields > 1) o.sound_stereo = field[1][0] == 's' ? 1 : 0;
    if (fields > 2) o.sound_sample_bits = std::atoi(field[2]);
    if (fields > 3) o.sound_rate = std::atoi(field[3]);
    if (fields > 4) o.sound_buffer_min = o.sound_buffer_max = std::atoi(field[4]);
    if (fields > 5) o.sound_buffer_min = std::atoi(field[5]);
}

void parse_cpu_argument(const char* text) {
    if (text[0] < '0' || text[0] > '3') {
        std::fputs("CPU parameter string must begin with '0', '1', '2' or '3'.\n", stderr);
        return;
    }
    option_record& o = current_options;
    o.cpu_model = text[0] - '0';
    o.use_24bit_addressing = o.cpu_model < 2 ? 1 : 0;
    o.compatible_core = 0;
    for (const char* p = text + 1; *p; p++) {
        if (*p == 'a') {
            if (o.cpu_model >= 2)
                o.use_24bit_addressing = 1;
            else
                std::fputs("In 68000/68010 emulation, the address space is always 24 bit.\n", stderr);
        } else if (*p == 'c') {
            if (o.cpu_model == 0)
                o.compatible_core = 1;
            else
                std::fputs(
                    "The more compatible CPU emulation is only available for 68000\n"
                    "emulation, not for 68010 upwards.\n",
                    stderr);
        } else {
            std::fputs("Bad CPU parameter specified - type \"tyx -h\" for help.\n", stderr);
        }
    }
}

static void parse_keyboard_layout(const char* text) {
    static const struct {
        const char* name;
        int32_t layout;
    } layouts[] = {{"de", 1}, {"us", 0}, {"se", 2}, {"fr", 3}, {"it", 4}, {"es", 5}};
    for (const auto& entry : layouts) {
        if (strcasecmp(text, entry.name) == 0) {
            current_options.keyboard_layout = entry.layout;
            return;
        }
    }
}

static uint32_t size_argument(const char* text, int shift) {
    return static_cast<uint32_t>(std::atoi(text)) << shift;
}

void parse_arguments(int argc, char** argv) {
    // "+": options strictly in order; the first non-option word ends them.
    char option_string[128] = "+";
    for (const option_entry& entry : option_table) {
        size_t used = std::strlen(option_string);
        std::snprintf(option_string + used, sizeof option_string - used, "%s", entry.piece);
    }

    option_record& o = current_options;
    optind = 0;  // full reinitialisation of getopt for every call
    int c;
    while ((c = getopt(argc, argv, option_string)) != -1) {
        switch (c) {
            case 'h':
                print_usage();
                std::fflush(stdout);
                std::exit(0);
            case 'l':
                parse_keyboard_layout(optarg);
                break;
            case 'm':
                parse_mount_argument(0, optarg);
                break;
            case 'M':
                parse_mount_argument(1, optarg);
                break;
            case 'W':
                parse_hardfile_argument(optarg);
                break;
            case 'S':
                parse_sound_argument(optarg);
                break;
            case 's':
                slow_ram_size = size_argument(optarg, 18);
                break;
            case 'c':
                chip_ram_size = size_argument(optarg, 19);
                break;
            case 'F':
                fast_ram_size = size_argument(optarg, 20);
                break;
            case 'Z':
                zorro3_ram_size = size_argument(optarg, 20);
                break;
            case 'U':
                gfx_card_ram_size = size_argument(optarg, 20);
                break;
            case 'w':
                o.cpu_speed = std::atoi(optarg);
                break;
            case 'a':
                o.add_expansion_devices = 0;
                break;
            case 'J':
                o.joystick_modes = parse_joystick_modes(optarg);
                break;
            case 'f':
                o.frame_rate_divisor = std::atoi(optarg);
                break;
            case 'D':
                start_debugger = 1;
                break;
            case 'i':
                o.log_illegal_accesses = 1;
                break;
            case 't':
                o.benchmark_drawing = 1;
                break;
            case 'A':
                o.accuracy_level = std::atoi(optarg);
                break;
            case 'C':
                parse_cpu_argument(optarg);
                break;
            case 'n':
                if (std::strchr(optarg, '3')) o.wide_blits = 1;
                if (std::strchr(optarg, 'i')) o.instant_blits = 1;
                break;
            case '0':
            case '1':
            case '2':
            case '3':
                copy_name(o.disk_image_names[c - '0'], optarg);
                break;
            case 'r':
                copy_name(rom_file_name, optarg);
                break;
            case 'p':
                copy_name(printer_command, optarg);
                break;
            case 'I':
                copy_name(serial_device_name, optarg);
                o.serial_enabled = 1;
                break;
            case 'd':
                if (std::strpbrk(optarg, "sS")) {
                    std::fputs("  Serial on demand.\n", stderr);
                    o.defer_serial_open = 1;
                }
                if (std::strpbrk(optarg, "pP")) {
                    std::fputs("  Parallel on demand.\n", stderr);
                    o.defer_parallel_open = 1;
                }
                break;
            case 'x':
                o.hide_host_cursor = 1;
                break;
            case 'T':
                o.mit_shm_enabled = 1;
                break;
            case 'L':
                o.low_bandwidth_mode = 1;
                break;
            case 'O':
                parse_display_mode(optarg);
                break;
            case 'H':
                o.screen_color_mode = std::atoi(optarg);
                if (o.screen_color_mode < 0) {
                    std::fputs("Bad color mode selected. Using default.\n", stderr);
                    o.screen_color_mode = 0;
                }
                break;
            default:
                break;  // getopt has reported the unknown letter or missing argument
        }
    }
}

// Opens the options file in the current directory only when it is a regular
// file of the user running tyx that nobody else may change: it can name a
// printer command the host runs. Returns the descriptor or -1.
static int open_local_options_file(const char* path) {
    // Non-blocking, so that a FIFO left here cannot stall the start.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    const char* reason = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = "not a regular file";
    else if (st.st_uid != getuid())
        reason = "not owned by you";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        reason = "writable by group or others";
    if (reason) {
        char message[320];
        std::snprintf(message, sizeof message, "Ignoring ./%s: %s\n", path, reason);
        std::fputs(message, stderr);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The longest options file that is read; it is read whole into memory, and
// a longer one is refused like one that cannot be read.
constexpr off_t OPTIONS_FILE_LIMIT = 1 << 20;

// Reads the options file open on fd into a buffer one byte longer than the
// file, which ends with a NUL. Returns null when it is not a regular file
// (a FIFO or a device would block or never end), is longer than
// OPTIONS_FILE_LIMIT, or when fewer bytes arrive than its length.
static char* read_options_text(int fd, size_t* length) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > OPTIONS_FILE_LIMIT)
        return nullptr;
    const size_t size = static_cast<size_t>(st.st_size);
    char* buffer = static_cast<char*>(alloc_or_abort(size + 1));
    size_t used = 0;
    while (used < size) {
        ssize_t got = read(fd, buffer + used, size - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::free(buffer);
            return nullptr;
        }
        used += static_cast<size_t>(got);
    }
    buffer[size] = '\0';
    *length = size;
    return buffer;
}

// Turns the file text into NUL-terminated words stored one after the other
// in words (at least length + 1 bytes) and returns their count. Carriage
// returns, line breaks and tabs separate words like blanks; a line whose
// first character is "#" is dropped (the line break in front of it would
// only have separated words, which the line break after it still does).
static int split_options_text(const char* text, size_t length, char* words) {
    int count = 0;
    size_t out = 0;
    bool in_word = false;
    for (size_t i = 0; i < length && text[i] != '\0'; i++) {
        if (text[i] == '#' && (i == 0 || text[i - 1] == '\n')) {
            while (i + 1 < length && text[i + 1] != '\n' && text[i + 1] != '\0') i++;
            continue;
        }
        char c = text[i];
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            if (in_word) words[out++] = '\0';
            in_word = false;
        } else {
            if (!in_word) count++;
            in_word = true;
            words[out++] = c;
        }
    }
    if (in_word) words[out++] = '\0';
    return count;
}

void read_options_file(int argc, char** argv) {
    // The merged vector of the last call; a real run makes only one.
    static char** merged_argv = nullptr;
    static char* merged_words = nullptr;

    config_file_path[0] = '\0';
    const char* home = std::getenv("HOME");
    if (home && std::strlen(home) <= 239)
        std::snprintf(config_file_path, sizeof config_file_path, "%s/", home);
    size_t used = std::strlen(config_file_path);
    std::snprintf(config_file_path + used, sizeof config_file_path - used, "%s", ".tyxrc");

    // Without a usable HOME the path is already the one of the current
    // directory, which is opened under its own rules only. Non-blocking, so
    // that opening a FIFO does not wait for a writer; what is not a regular
    // file is refused when it is read.
    int fd = used > 0 ? open(config_file_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd < 0) {
        std::snprintf(config_file_path, sizeof config_file_path, "%s", ".tyxrc");
        fd = open_local_options_file(config_file_path);
    }
    if (fd < 0) {
        parse_arguments(argc, argv);
        return;
    }

    size_t length = 0;
    char* text = read_options_text(fd, &length);
    close(fd);
    if (!text) {
        std::fputs("Error reading configuration file\n", stderr);
        parse_arguments(argc, argv);
        return;
    }

    char* words = static_cast<char*>(alloc_or_abort(length + 1));
    int word_count = split_options_text(text, length, words);
    std::free(text);

    int merged_count = 1 + word_count + (argc > 0 ? argc - 1 : 0);
    char** merged =
        static_cast<char**>(alloc_or_abort((static_cast<size_t>(merged_count) + 1) * sizeof(char*)));
    int n = 0;
    merged[n++] = argc > 0 ? argv[0] : const_cast<char*>("tyx");
    char* word = words;
    for (int i = 0; i < word_count; i++) {
        merged[n++] = word;
        word += std::strlen(word) + 1;
    }
    for (int i = 1; i < argc; i++) merged[n++] = argv[i];
    merged[n] = nullptr;

    std::free(merged_argv);
    std::free(merged_words);
    merged_argv = merged;
    merged_words = words;
    parse_arguments(merged_count, merged);
}
