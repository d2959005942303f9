/*
 * Drives the option parser through its public functions and checks what it leaves in the global
 * option state. The fixture gives a test its own home and working directory and a reset set of
 * globals; run then hands a word list to parse_arguments or read_options_file and returns the
 * captured standard error. Most tests walk a table of cases, resetting the globals for a row,
 * running it and comparing fields and exact messages. The mount table is shared state that the
 * reset here does not visibly touch, so mount tests compare its count before and after. The
 * working directory, HOME and the capture of standard error belong to the whole process, so these
 * tests cannot run side by side in one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "expansion/filesys.h"

namespace {

const uint32_t MB = 0x100000;

// Sets the baseline that the tables take for granted: 2 MB of chip memory, no other memory, no
// serial device and no debugger. These globals live outside current_options, so they are set here
// by name after set_default_options. A row that expects 2 * MB is therefore saying that no -c took
// effect.
void reset_all_options() {
    set_default_options();
    chip_ram_size = 0x200000;
    slow_ram_size = 0;
    fast_ram_size = 0;
    zorro3_ram_size = 0;
    gfx_card_ram_size = 0;
    std::strcpy(rom_file_name, "kick.rom");
    std::strcpy(printer_command, "lpr");
    serial_device_name[0] = '\0';
    start_debugger = 0;
}

// Reads until end of file, whatever length the file system reports, which the short-file test
// depends on. A file that cannot be opened gives an empty string, so a lost golden file shows up
// as a text mismatch.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of its statement, so the text is on disk before chmod
// runs. chmod sets the exact mode, where the mode of a newly created file would be cut by the
// umask; rows such as 0664 and 0666 need those bits to be present.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// An empty part is found in any text, so a row with "" as its diagnostic makes no demand on the
// messages.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A private home and working directory for every test; the environment and
// the working directory are put back afterwards.
class CmdlineTest : public testing::Test {
protected:
    std::string root, home, work;
    std::string saved_cwd;
    std::string saved_home;
    bool had_home = false;

    void SetUp() override {
        reset_all_options();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tyx_cmdline_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        home = root + "/home";
        work = root + "/work";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        // The old directory is recorded before chdir, because TearDown has to leave the temporary
        // tree before deleting it.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        ASSERT_EQ(chdir(work.c_str()), 0);
        const char* h = std::getenv("HOME");
        had_home = h != nullptr;
        // The value is copied, as the pointer from getenv may no longer be valid once setenv has
        // changed the variable. had_home is kept apart from the text so that an unset HOME and an
        // empty one are restored differently.
        if (h) saved_home = h;
        setenv("HOME", home.c_str(), 1);
    }

    // Undoes SetUp in an order that matters: first out of the temporary tree, then HOME, then the
    // tree itself. The final reset keeps the options of this test from reaching whatever runs next
    // in the process.
    void TearDown() override {
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        // With an error_code, remove_all reports trouble through the argument instead of throwing,
        // so a failed cleanup does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        reset_all_options();
    }

    // Runs parse_arguments (or read_options_file) on "tyx" + words and
    // returns what went to standard error.
    static std::string run(const std::vector<std::string>& words, bool with_file = false) {
        // storage holds writable copies of the words, since the parser takes char* and not const
        // char*. It is filled completely before argv takes pointers into it; a later insertion
        // could move the strings and leave those pointers dangling. The closing null pointer gives
        // argv the same shape as the one main receives.
        std::vector<std::string> storage = {"tyx"};
        storage.insert(storage.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : storage) argv.push_back(w.data());
        argv.push_back(nullptr);
        // Only one capture of standard error can be active at a time, so run must not be called
        // while a test has its own capture open.
        testing::internal::CaptureStderr();
        if (with_file)
            read_options_file(static_cast<int>(storage.size()), argv.data());
        else
            parse_arguments(static_cast<int>(storage.size()), argv.data());
        return testing::internal::GetCapturedStderr();
    }
    static std::string read_with(const std::vector<std::string>& words) { return run(words, true); }
    // read_with, where the options file may be a FIFO: should the reader
    // wait for a writer, the FIFO's other end is opened after a while, so
    // that the test fails instead of hanging.
    static std::string read_without_waiting(const std::string& file, bool fifo,
                                            const std::vector<std::string>& words) {
        std::atomic<bool> done{false}, had_to_unblock{false};
        // Polls for up to 500 * 10 ms, about 5 seconds, and ends early once the reader is done.
        // Opening a FIFO for writing with O_NONBLOCK fails when nobody has it open for reading, so
        // had_to_unblock becomes true only if a reader was there. Opening and closing the write
        // end lets a reader that is stuck in open go on and see end of file.
        std::thread unblocker([&] {
            for (int i = 0; i < 500 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!fifo || done) return;
            int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                had_to_unblock = true;
                close(fd);
            }
        });
        std::string messages = read_with(words);
        // done is set before the join, otherwise a normal run would sit out the full 5 seconds.
        // The join has to come before the return, because the thread uses locals of this function
        // by reference.
        done = true;
        unblocker.join();
        EXPECT_FALSE(had_to_unblock) << file << ": the reader waited for a writer";
        return messages;
    }
};

TEST_F(CmdlineTest, OptionLettersSetTheirFields) {
    struct Case {
        std::vector<std::string> words;
        // A pointer to member lets one loop check any int32_t field of the record. A row checks a
        // single field, so an option that changes two fields, such as -n i3, needs a row for each
        // one of interest.
        int32_t option_record::*field;
        int32_t expected;
    };
    // The rows also cover the ways a value can be written: apart from its letter (-f 3), joined to
    // it (-f7), or behind bundled flags (-iLx). Numbers are read as far as they go, so "12abc"
    // gives 12 and "x" gives 0. For -J 0M the second port is stored in the high byte: M is 2, and
    // 2 << 8 is 0x200.
    const Case cases[] = {
        {{"-f", "3"}, &option_record::frame_rate_divisor, 3},
        {{"-f7"}, &option_record::frame_rate_divisor, 7},
        {{"-i"}, &option_record::log_illegal_accesses, 1},
        {{"-x"}, &option_record::hide_host_cursor, 1},
        {{"-a"}, &option_record::add_expansion_devices, 0},
        {{"-t"}, &option_record::benchmark_drawing, 1},
        {{"-T"}, &option_record::mit_shm_enabled, 1},
        {{"-L"}, &option_record::low_bandwidth_mode, 1},
        {{"-iLx"}, &option_record::hide_host_cursor, 1},
        {{"-A", "1"}, &option_record::accuracy_level, 1},
        {{"-w", "9"}, &option_record::cpu_speed, 9},
        {{"-w", " -3"}, &option_record::cpu_speed, -3},
        {{"-w", "x"}, &option_record::cpu_speed, 0},
        {{"-w", "12abc"}, &option_record::cpu_speed, 12},
        {{"-I", "/dev/ttyS1"}, &option_record::serial_enabled, 1},
        {{"-J", "0M"}, &option_record::joystick_modes, 0x200},
        {{"-H", "3"}, &option_record::screen_color_mode, 3},
        {{"-H", "9"}, &option_record::screen_color_mode, 9},  // check_options repairs it later
        {{"-l", "DE"}, &option_record::keyboard_layout, 1},
        {{"-l", "de"}, &option_record::keyboard_layout, 1},
        {{"-l", "Us"}, &option_record::keyboard_layout, 0},
        {{"-l", "se"}, &option_record::keyboard_layout, 2},
        {{"-l", "FR"}, &option_record::keyboard_layout, 3},
        {{"-l", "it"}, &option_record::keyboard_layout, 4},
        {{"-l", "ES"}, &option_record::keyboard_layout, 5},
        {{"-l", "fr", "-l", "xx"}, &option_record::keyboard_layout, 3},
        {{"-n", "3"}, &option_record::wide_blits, 1},
        {{"-n", "3"}, &option_record::instant_blits, 0},
        {{"-n", "i"}, &option_record::instant_blits, 1},
        {{"-n", "i3"}, &option_record::wide_blits, 1},
        {{"-n", "3", "-n", "x"}, &option_record::wide_blits, 1},  // never cleared
        {{"-d", "s"}, &option_record::defer_serial_open, 1},
        {{"-d", "P"}, &option_record::defer_parallel_open, 1},
        {{"-d", "P"}, &option_record::defer_serial_open, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        SCOPED_TRACE(line);
        reset_all_options();
        run(c.words);
        EXPECT_EQ(current_options.*c.field, c.expected);
    }

    // start_debugger is a plain global and not a member of option_record, so -D cannot be a row of
    // the table above.
    reset_all_options();
    run({"-D"});
    EXPECT_EQ(start_debugger, 1);
}

TEST_F(CmdlineTest, SizeOptionsAreStoredInBytes) {
    struct Case {
        std::vector<std::string> words;
        uint32_t* global;
        uint32_t expected;
    };
    // The units differ by letter: -c counts 512 KB, so 3 gives 0x180000; -s counts 256 KB, so 2
    // gives 0x80000; -F, -Z and -U count megabytes. The product is kept in 32 unsigned bits, which
    // is why -F -1 becomes 0xFFF00000 and -Z 4096, being exactly 2^32 bytes, becomes 0.
    const Case cases[] = {
        {{"-c", "2"}, &chip_ram_size, MB},
        {{"-c3"}, &chip_ram_size, 0x180000},
        {{"-c", " +4"}, &chip_ram_size, 2 * MB},
        {{"-s", "2"}, &slow_ram_size, 0x80000},
        {{"-F", "2"}, &fast_ram_size, 2 * MB},
        {{"-F", "-1"}, &fast_ram_size, 0xFFF00000u},
        {{"-Z", "16"}, &zorro3_ram_size, 16 * MB},
        {{"-Z", "4096"}, &zorro3_ram_size, 0},  // 4 GB, taken modulo 4 GB
        {{"-U", "4"}, &gfx_card_ram_size, 4 * MB},
        {{"-U", "four"}, &gfx_card_ram_size, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
        reset_all_options();
        run(c.words);
        EXPECT_EQ(*c.global, c.expected);
    }
}

TEST_F(CmdlineTest, FileNamesAreCopiedAndCutAt255) {
    const std::string long_name(300, 'n');
    struct Case {
        const char* letter;
        const char* buffer;
    };
    // The addresses are taken once, before the resets in the loop, and read after later runs. The
    // test therefore relies on the names staying at the same place in memory when the options are
    // reset.
    const Case cases[] = {
        {"-0", current_options.disk_image_names[0]},
        {"-1", current_options.disk_image_names[1]},
        {"-2", current_options.disk_image_names[2]},
        {"-3", current_options.disk_image_names[3]},
        {"-r", rom_file_name},
        {"-p", printer_command},
        {"-I", serial_device_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        reset_all_options();
        run({c.letter, "some/file name"});
        EXPECT_STREQ(c.buffer, "some/file name");
        // This runs on top of the short name without a reset. Of the 300 characters 255 are kept,
        // which with the terminating zero makes 256 bytes.
        run({c.letter, long_name});
        EXPECT_EQ(std::string(c.buffer), long_name.substr(0, 255));
    }
    // Each drive letter writes only its own name.
    reset_all_options();
    // The neighbours on both sides must still hold the default names that the reset put back, so a
    // write to the wrong drive or past the end of a name would show.
    run({"-2", "x.adf"});
    EXPECT_STREQ(current_options.disk_image_names[1], "df1.adf");
    EXPECT_STREQ(current_options.disk_image_names[3], "df3.adf");
}

// Options are read only up to the first word that is not one. In the first row -c 2 gives 1 MB,
// "stray" ends the reading, and -w 7 is not seen, so the speed stays at its default of 4. "--"
// ends the reading as well, while an unknown letter is reported and passed over.
TEST_F(CmdlineTest, OptionsAreTakenStrictlyInOrder) {
    struct Case {
        std::vector<std::string> words;
        uint32_t chip;
        int32_t speed;
        const char* diagnostic;  // part of getopt's own report, or ""
        int sound_enable;
    };
    const Case cases[] = {
        {{"-c", "2", "stray", "-w", "7"}, MB, 4, "", 0},
        {{"-c", "2", "--", "-w", "7"}, MB, 4, "", 0},
        {{"file.adf", "-c", "2"}, 2 * MB, 4, "", 0},
        {{"-w", "7", "-c2"}, MB, 7, "", 0},
        {{"-q", "-w", "7"}, 2 * MB, 7, "invalid option", 0},
        // -S takes its value, and the options after it are read on.
        {{"-S", "2", "-w", "7"}, 2 * MB, 7, "", 2},
        {{"-c", "2", "-w"}, MB, 4, "requires an argument", 0},
    };
    for (const Case& c : cases) {
        // words[1] is read without a check, so a row in this table needs at least two words.
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        reset_all_options();
        std::string messages = run(c.words);
        EXPECT_EQ(chip_ram_size, c.chip);
        EXPECT_EQ(current_options.cpu_speed, c.speed);
        EXPECT_TRUE(contains(messages, c.diagnostic)) << messages;
        EXPECT_EQ(current_options.sound_enable, c.sound_enable);
    }
}

// The options are not reset between these calls, so the settings add up from one call to the next.
TEST_F(CmdlineTest, ParseArgumentsStartsAfreshOnEveryCall) {
    // getopt keeps a pointer into the last word it took letters from; the
    // words of this call are gone when the next call starts.
    run({"-c", "2", "-x", "stray", "-w", "7"});
    run({"-w", "9"});  // a stale getopt position would skip this word
    EXPECT_EQ(current_options.cpu_speed, 9);
    run({"-iw5"});  // and a stale position inside a word would misread this one
    EXPECT_EQ(current_options.cpu_speed, 5);
    // Both letters of the bundle must have been taken: i as a flag, and w with the 5 joined to it.
    EXPECT_EQ(current_options.log_illegal_accesses, 1);
}

TEST_F(CmdlineTest, JoystickModes) {
    // clang-format off
    const char* refused =
        "Bad joystick mode specification. Use -J xy, where x and y\ncan be 0 for joystick 0, 1 for joystick 1, M for mouse, and\na, b or c for different keyboard settings.\n";
    // clang-format on
    struct Case {
        const char* text;
        // The first character fills the low byte and the second the high byte, with 0, 1, M, a, b
        // and c standing for 0 to 5 in either case. So "Cb" is 5 | 4 << 8 = 0x405. A bad first
        // character falls back to 2 and a bad second one to 0, as in "X0" and "c?"; a text of the
        // wrong length gives 2 as a whole.
        int result;
        // A message does not imply a fallback: "MM" is complained about and still returns 0x202.
        bool message;
    };
    const Case cases[] = {
        {"0M", 0x200, false}, {"M1", 0x102, false}, {"ab", 0x403, false}, {"Cb", 0x405, false},
        {"MM", 0x202, true},  {"X0", 2, true},      {"012", 2, true},     {"", 2, true},
        {"M", 2, true},       {"0X", 0, true},      {"c?", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // parse_joystick_modes is called directly and not through run, so the capture is made
        // here.
        testing::internal::CaptureStderr();
        int result = parse_joystick_modes(c.text);
        std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(messages, c.message ? refused : "");
    }
}

TEST_F(CmdlineTest, CpuParameters) {
    const char* only_24 = "In 68000/68010 emulation, the address space is always 24 bit.\n";
    const char* only_68000 =
        "The more compatible CPU emulation is only available for 68000\nemulation, not for 68010 upwards.\n";
    const char* bad = "Bad CPU parameter specified - type \"tyx -h\" for help.\n";
    const char* first = "CPU parameter string must begin with '0', '1', '2' or '3'.\n";
    struct Case {
        std::vector<std::string> words;
        int32_t model, addr24, compatible;
        std::string messages;
    };
    // The digit selects the model and the default address width: 24 bit for 0 and 1, full width
    // for 2 and 3. The letters after it are handled one by one, and a bad one does not stop the
    // rest: "2xca" reports x, then refuses c because the model is not 0, and still applies a. A
    // wrong first character leaves all three settings as they were, as "-C 2 -C 5" shows.
    const Case cases[] = {
        {{"-C", "0"}, 0, 1, 0, ""},
        {{"-C", "0c"}, 0, 1, 1, ""},
        {{"-C", "1c"}, 1, 1, 0, only_68000},
        {{"-C", "1"}, 1, 1, 0, ""},
        {{"-C", "2"}, 2, 0, 0, ""},
        {{"-C", "2a"}, 2, 1, 0, ""},
        {{"-C", "3"}, 3, 0, 0, ""},
        {{"-C", "0a"}, 0, 1, 0, only_24},
        {{"-C", "3x"}, 3, 0, 0, bad},
        {{"-C", "2xca"}, 2, 1, 0, std::string(bad) + only_68000},
        {{"-C", "5"}, 0, 1, 0, first},
        {{"-C", ""}, 0, 1, 0, first},
        {{"-C", "2", "-C", "5"}, 2, 0, 0, first},
        {{"-C", "0c", "-C", "2a", "-C", "3"}, 3, 0, 0, ""},  // a later -C replaces all three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        reset_all_options();
        EXPECT_EQ(run(c.words), c.messages);
        EXPECT_EQ(current_options.cpu_model, c.model);
        EXPECT_EQ(current_options.use_24bit_addressing, c.addr24);
        EXPECT_EQ(current_options.compatible_core, c.compatible);
    }
}

TEST_F(CmdlineTest, DisplayModes) {
    const char* refused =
        "Bad display mode specification.\n"
        "The format to use is: \"width:height:modifiers\"\n"
        "Type \"tyx -h\" for detailed help.\n";
    struct Case {
        std::vector<std::string> words;
        int32_t width, height, lores, center_h, center_v, doubling, aspect;
        const char* messages;
    };
    // Both colons are required, so "640:480" is refused and the 800 by 600 default stays.
    // Lower-case x and y give 1 and upper-case X and Y give 2; with both x and X present the
    // result is 1, although X comes later. The modifiers are rebuilt by a good -O, so "3:4:"
    // clears those of an earlier one, while a refused "3:4" leaves the earlier size and modifiers
    // alone.
    const Case cases[] = {
        {{"-O", "640:480"}, 800, 600, 0, 0, 0, 0, 0, refused},
        {{"-O", "640"}, 800, 600, 0, 0, 0, 0, 0, refused},
        {{"-O", "640:480:"}, 640, 480, 0, 0, 0, 0, 0, ""},
        {{"-O", "640:480:lXy"}, 640, 480, 1, 2, 1, 0, 0, ""},
        {{"-O", "320:256:dcxXY"}, 320, 256, 0, 1, 2, 1, 1, ""},
        {{"-O", "w:h:c:l"}, 0, 0, 1, 0, 0, 0, 1, ""},
        {{"-O", "1:2:ldcxy", "-O", "3:4:"}, 3, 4, 0, 0, 0, 0, 0, ""},
        {{"-O", "1:2:ld", "-O", "3:4"}, 1, 2, 1, 0, 0, 1, 0, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        reset_all_options();
        EXPECT_EQ(run(c.words), c.messages);
        const option_record& o = current_options;
        EXPECT_EQ(o.display_width, c.width);
        EXPECT_EQ(o.display_height, c.height);
        EXPECT_EQ(o.lores_drawing, c.lores);
        EXPECT_EQ(o.center_horizontal, c.center_h);
        EXPECT_EQ(o.center_vertical, c.center_v);
        EXPECT_EQ(o.line_doubling, c.doubling);
        EXPECT_EQ(o.aspect_correction, c.aspect);
    }
}

TEST_F(CmdlineTest, ColourModeAndOnDemandPortsPrintTheirLines) {
    struct Case {
        std::vector<std::string> words;
        const char* messages;
    };
    // The serial line is printed before the parallel line whatever the order of the letters, as
    // "sp" and "PS" show. A colour mode of 5 draws no message here; only the negative value does.
    const Case cases[] = {
        {{"-H", "-1"}, "Bad color mode selected. Using default.\n"},
        {{"-H", "5"}, ""},
        {{"-d", "sp"}, "  Serial on demand.\n  Parallel on demand.\n"},
        {{"-d", "PS"}, "  Serial on demand.\n  Parallel on demand.\n"},
        {{"-d", "S"}, "  Serial on demand.\n"},
        {{"-d", "x"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        reset_all_options();
        EXPECT_EQ(run(c.words), c.messages);
    }
    // Starting from 4 shows that -1 really stores 0 and does not just leave the field as it was.
    reset_all_options();
    current_options.screen_color_mode = 4;
    run({"-H", "-1"});
    EXPECT_EQ(current_options.screen_color_mode, 0);
}

TEST_F(CmdlineTest, HardfileArguments) {
    const std::string image = work + "/disk.hdf";
    // 512 bytes times 32 sectors times 4 surfaces is 64 KB, one full cylinder of the 32:4 geometry
    // used in the good rows.
    write_file(image, std::string(512 * 32 * 4, '\0'));
    // Two of the rows below add an entry, so from a count of 15 the table grows to 17. Entries
    // made by earlier tests in the same process may still be there, which is why the test looks at
    // the count first.
    if (mount_table_count() > 15) GTEST_SKIP() << "mount table nearly full";
    const char* bad = "Bad hardfile parameter specified - type \"tyx -h\" for help.\n";
    const char* geometry = "Bad hardfile geometry\n";
    struct Case {
        // Three numbers and a path, separated by colons. The rows tell apart a spec with too few
        // fields, numbers out of range and a file that is not there, because each of these has its
        // own message.
        std::string spec;
        const char* messages;
        int added;
    };
    const Case cases[] = {
        {"32:4:0:" + image, "", 1},
        {"32:4:" + image, bad, 0},  // the help line's three fields are not enough
        {"32:4:0:", bad, 0},
        {"32:4:", bad, 0},
        {"32:", bad, 0},
        {":", bad, 0},
        {"", bad, 0},
        {"0:4:0:" + image, geometry, 0},      // field 1 is the sectors per track
        {"32:1024:0:" + image, geometry, 0},  // field 2 the surfaces
        {"32:4:1024:" + image, geometry, 0},  // field 3 the reserved blocks
        // A colon first in field 2 or 3 belongs to that field.
        {"32::4:0:" + image, geometry, 0},  // surfaces ":4", which is 0
        {"32:4::5:" + image, "", 1},        // reserved ":5", which is 0
        {"32:4:0:" + work + "/missing.hdf", "Hardfile not found\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Compared relative to the count before the row, since the good rows leave their entries
        // behind.
        int before = mount_table_count();
        EXPECT_EQ(run({"-W", c.spec}), c.messages);
        EXPECT_EQ(mount_table_count(), before + c.added);
    }
}

TEST_F(CmdlineTest, MountArguments) {
    if (mount_table_count() > 17) GTEST_SKIP() << "mount table nearly full";
    struct Case {
        std::vector<std::string> words;
        const char* messages;
        int added;
    };
    // The temporary path contains no colon, so "-m" with the bare directory has no volume name and
    // must give the usage line, just like "nocolon".
    const Case cases[] = {
        {{"-m", "Work:" + work}, "", 1},
        {{"-M", "Home:" + home}, "", 1},
        {{"-m", work}, "Usage: [-m | -M] VOLNAME:mount_point\n", 0},
        {{"-M", "nocolon"}, "Usage: [-m | -M] VOLNAME:mount_point\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1]);
        int before = mount_table_count();
        EXPECT_EQ(run(c.words), c.messages);
        EXPECT_EQ(mount_table_count(), before + c.added);
    }
}

TEST_F(CmdlineTest, UsageTextMatchesTheGoldenFile) {
    testing::internal::CaptureStdout();
    print_usage();
    // Pushes text still held in the stdio buffer out to the captured stream before it is read.
    std::fflush(stdout);
    // TYX_SOURCE_DIR is joined to the path by literal concatenation, so the build has to define it
    // as a quoted string.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), read_file(TYX_SOURCE_DIR "/tests/data/usage.txt"));
}

TEST_F(CmdlineTest, HelpPrintsUsageAndExitsBeforeLaterOptions) {
    const std::string out = root + "/usage.out";
    // The bad -J after -h would print a line if it were seen.
    char arg0[] = "tyx", arg1[] = "-h", arg2[] = "-J", arg3[] = "XX";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    // The parser ends the process on -h, so it runs in a child process here. EXPECT_EXIT matches
    // standard error only, which is why the child sends standard output to a file. "^$" requires
    // standard error to be empty, so a report about -J would fail the test; exit code 3 marks a
    // failed redirection and cannot pass for the expected 0.
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
            parse_arguments(4, argv);
        },
        testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(read_file(out), read_file(TYX_SOURCE_DIR "/tests/data/usage.txt"));
}

// What an options file run leaves in a few fields.
struct Outcome {
    // The defaults repeat the baseline of reset_all_options. The tables fill this struct by
    // position, so changing the order of the members changes the meaning of the rows.
    uint32_t chip = 0x200000;
    uint32_t fast = 0;
    int32_t speed = 4;
    int32_t divisor = 1;
    int debugger = 0;
};

Outcome current_outcome() {
    return {chip_ram_size, fast_ram_size, current_options.cpu_speed, current_options.frame_rate_divisor,
            start_debugger};
}

// Fields are compared one at a time so that a failure shows which one differs; the caller's
// SCOPED_TRACE adds the name of the row.
void expect_outcome(const Outcome& expected) {
    Outcome got = current_outcome();
    EXPECT_EQ(got.chip, expected.chip);
    EXPECT_EQ(got.fast, expected.fast);
    EXPECT_EQ(got.speed, expected.speed);
    EXPECT_EQ(got.divisor, expected.divisor);
    EXPECT_EQ(got.debugger, expected.debugger);
}

TEST_F(CmdlineTest, OptionsFileText) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> command_line;
        Outcome expected;
    };
    // The words of the file are placed before those of the command line, and a later option
    // replaces an earlier one: "-c 4 -F 2" followed by -c 2 ends with 1 MB of chip and 2 MB of
    // fast memory. For the same reason a stray word in the file also cuts off the command line, so
    // in "stray word ends all" the -c 2 has no effect. The NUL row passes its length, 9, because
    // the literal would otherwise end at the zero byte.
    const Case cases[] = {
        {"command line wins", "-c 4\n-F 2\n", {"-c", "2"}, {MB, 2 * MB, 4, 1, 0}},
        {"file words come first", "-w 7", {"-f", "3"}, {2 * MB, 0, 7, 3, 0}},
        {"comment line", "-c 2\n#-D\n-w 7\n", {}, {MB, 0, 7, 1, 0}},
        {"comment lines in a row", "-c 2\n#-D\n# -w 9\n-w 7", {}, {MB, 0, 7, 1, 0}},
        {"comment first line", "#-c 2\n-w 7", {}, {2 * MB, 0, 7, 1, 0}},
        {"comment only", "#-D", {"-w", "7"}, {2 * MB, 0, 7, 1, 0}},
        {"bare # line", "-w 7\n#\n-f 3", {}, {2 * MB, 0, 7, 3, 0}},
        // "#" not at a line start is an ordinary character, and "#-D" is then
        // a stray word that ends all option processing.
        {"blank before #", "-c 2\n  #-D\n-w 7", {"-f", "3"}, {MB, 0, 4, 1, 0}},
        {"# inside a line", "-F 2 #x -w 7", {}, {2 * MB, 2 * MB, 4, 1, 0}},
        {"tab before #", "-c 2\n\t#-D -w 7", {}, {MB, 0, 4, 1, 0}},
        {"CR before #", "-c 2\n\r#-D -w 7", {}, {MB, 0, 4, 1, 0}},
        {"CR LF and tabs", "-w\t7\r\n-f\t\t3\r\n#-D\r\n-c 2\r\n", {}, {MB, 0, 7, 3, 0}},
        {"runs of blanks", "  \n\n -w    7 \t \r  \n", {"-f", "3"}, {2 * MB, 0, 7, 3, 0}},
        {"stray word ends all", "-w 7 stray -f 3", {"-c", "2"}, {2 * MB, 0, 7, 1, 0}},
        {"empty file", "", {"-c", "2"}, {MB, 0, 4, 1, 0}},
        {"argument in the next line", "-w\n7", {}, {2 * MB, 0, 7, 1, 0}},
        {"text ends at a NUL byte", std::string("-w 7\0-f 3", 9), {}, {2 * MB, 0, 7, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_options();
        write_file(home + "/.tyxrc", c.text);
        EXPECT_EQ(read_with(c.command_line), "");
        expect_outcome(c.expected);
    }
}

TEST_F(CmdlineTest, OptionsFilePlaces) {
    const std::string home_file = home + "/.tyxrc";
    const std::string local_file = work + "/.tyxrc";

    // No file at all: the command line alone, silently.
    EXPECT_EQ(read_with({"-w", "5"}), "");
    EXPECT_EQ(current_options.cpu_speed, 5);
    // With no file found, the path is left at the local name and not at the home one.
    EXPECT_STREQ(config_file_path, ".tyxrc");

    // The current directory stands in for a missing home file.
    reset_all_options();
    // This local file stays in place for the remaining steps, which tell the two files apart by
    // field: the local one sets the divisor, the home one the speed.
    write_file(local_file, "-f 2");
    EXPECT_EQ(read_with({}), "");
    EXPECT_EQ(current_options.frame_rate_divisor, 2);
    EXPECT_STREQ(config_file_path, ".tyxrc");

    // The home file is preferred; the local one is then not read.
    reset_all_options();
    write_file(home_file, "-w 9");
    EXPECT_EQ(read_with({}), "");
    EXPECT_EQ(current_options.cpu_speed, 9);
    EXPECT_EQ(current_options.frame_rate_divisor, 1);
    EXPECT_EQ(std::string(config_file_path), home_file);

    // Without HOME only the current directory is tried.
    reset_all_options();
    // The home file with -w 9 still exists, so a speed of 4 below shows that it was not reached.
    // TearDown puts HOME back.
    unsetenv("HOME");
    read_with({});
    EXPECT_EQ(current_options.frame_rate_divisor, 2);
    EXPECT_EQ(current_options.cpu_speed, 4);
}

TEST_F(CmdlineTest, HomeLongerThan239CharactersIsNotUsed) {
    // A directory whose path has exactly 239 characters.
    std::string dir = home;
    while (dir.size() + 11 <= 239 - 2) dir += "/dddddddddd";
    // The loop above stops with a length from 227 to 237, which leaves room for a slash and 1 to
    // 11 further characters. From 230, for example, 239 - 230 - 1 = 8 letters are added, and 230 +
    // 1 + 8 = 239.
    dir += "/" + std::string(239 - dir.size() - 1, 'e');
    ASSERT_EQ(dir.size(), 239u);
    std::filesystem::create_directories(dir);
    write_file(dir + "/.tyxrc", "-w 9");
    write_file(work + "/.tyxrc", "-f 2");

    setenv("HOME", dir.c_str(), 1);
    read_with({});
    EXPECT_EQ(current_options.cpu_speed, 9);
    EXPECT_EQ(current_options.frame_rate_divisor, 1);
    EXPECT_EQ(std::string(config_file_path), dir + "/.tyxrc");

    // The same directory with a trailing slash: 240 characters.
    reset_all_options();
    // The slash names the same directory, so the options file can still be found there and only
    // the length of HOME differs from the run before.
    setenv("HOME", (dir + "/").c_str(), 1);
    read_with({});
    EXPECT_EQ(current_options.cpu_speed, 4);
    EXPECT_EQ(current_options.frame_rate_divisor, 2);
    EXPECT_STREQ(config_file_path, ".tyxrc");
}

TEST_F(CmdlineTest, LocalOptionsFileMustBeOwnAndPrivate) {
    const std::string local_file = work + "/.tyxrc";
    const char* group_or_others = "Ignoring ./.tyxrc: writable by group or others\n";
    const char* not_regular = "Ignoring ./.tyxrc: not a regular file\n";
    enum Kind { REGULAR, FOREIGN, SYMLINK, FIFO, DIRECTORY };
    struct Case {
        const char* name;
        Kind kind;
        mode_t mode;
        const char* messages;
        bool read;
    };
    // For a symbolic link the mode of the target decides, not that of the link, so a link to a
    // 0666 file is refused with the same message as a writable regular file.
    const Case cases[] = {
        {"0644", REGULAR, 0644, "", true},
        {"0600", REGULAR, 0600, "", true},
        {"0444", REGULAR, 0444, "", true},
        {"group writable", REGULAR, 0664, group_or_others, false},
        {"others writable", REGULAR, 0646, group_or_others, false},
        {"owned by someone else", FOREIGN, 0644, "Ignoring ./.tyxrc: not owned by you\n", false},
        {"symlink to own file", SYMLINK, 0644, "", true},
        {"symlink to writable file", SYMLINK, 0666, group_or_others, false},
        {"FIFO", FIFO, 0600, not_regular, false},  // must not wait for a writer
        {"directory", DIRECTORY, 0700, not_regular, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link and not what it points to, so the target needs its own
        // removal. Both must be gone before the next row, as symlink, mkfifo and mkdir fail on a
        // name that already exists.
        std::filesystem::remove_all(local_file);
        std::filesystem::remove_all(root + "/target");
        switch (c.kind) {
            case REGULAR:
                write_file(local_file, "-w 9", c.mode);
                break;
            case FOREIGN:
                // Giving a file away takes root, so for other users only this row is left out and
                // the loop carries on with the next.
                if (geteuid() != 0) {
                    std::printf("skipping '%s': needs root for chown\n", c.name);
                    continue;
                }
                write_file(local_file, "-w 9", c.mode);
                // The test runs as user 0 at this point, so any other id makes the file a foreign
                // one.
                ASSERT_EQ(chown(local_file.c_str(), 54321, 54321), 0);
                break;
            case SYMLINK:
                write_file(root + "/target", "-w 9", c.mode);
                ASSERT_EQ(symlink((root + "/target").c_str(), local_file.c_str()), 0);
                break;
            case FIFO:
                ASSERT_EQ(mkfifo(local_file.c_str(), c.mode), 0);
                break;
            case DIRECTORY:
                ASSERT_EQ(mkdir(local_file.c_str(), c.mode), 0);
                break;
        }
        reset_all_options();
        // Only the FIFO row lets the helper open the other end; in the other rows its thread just
        // waits for the read to finish.
        const std::string messages = read_without_waiting(local_file, c.kind == FIFO, {"-f", "3"});
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(current_options.cpu_speed, c.read ? 9 : 4);
        EXPECT_EQ(current_options.frame_rate_divisor, 3);  // the command line holds either way
    }
}

// Mode 0666 would get the file of the current directory ignored with a message; the home file is
// read without one.
TEST_F(CmdlineTest, HomeOptionsFileKeepsTheNormalRules) {
    write_file(home + "/.tyxrc", "-w 9", 0666);
    EXPECT_EQ(read_with({}), "");
    EXPECT_EQ(current_options.cpu_speed, 9);
}

// The home file is used only when it is a regular file, or a link to one;
// anything else is reported and skipped at once, without waiting for a
// writer or reading a device.
TEST_F(CmdlineTest, HomeOptionsFileMustBeARegularFile) {
    const std::string home_file = home + "/.tyxrc";
    const char* error = "Error reading configuration file\n";
    enum Kind { FIFO, DEVICE, SYMLINK };
    struct Case {
        const char* name;
        Kind kind;
        const char* messages;
        bool read;
    };
    const Case cases[] = {
        {"FIFO without a writer", FIFO, error, false},  // must not wait for one
        {"symlink to /dev/null", DEVICE, error, false},
        {"symlink to a regular file", SYMLINK, "", true},
    };
    // The file of the current directory is not tried instead.
    write_file(work + "/.tyxrc", "-A 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself and leaves /dev/null, its target in one of the rows, untouched.
        std::filesystem::remove_all(home_file);
        switch (c.kind) {
            case FIFO:
                ASSERT_EQ(mkfifo(home_file.c_str(), 0600), 0);
                break;
            case DEVICE:
                // Reading this device would just give an empty text, so the error message is what
                // shows that the kind of file was checked.
                ASSERT_EQ(symlink("/dev/null", home_file.c_str()), 0);
                break;
            case SYMLINK:
                write_file(root + "/target", "-w 9");
                ASSERT_EQ(symlink((root + "/target").c_str(), home_file.c_str()), 0);
                break;
        }
        reset_all_options();
        const std::string messages = read_without_waiting(home_file, c.kind == FIFO, {"-f", "3"});
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(current_options.cpu_speed, c.read ? 9 : 4);
        EXPECT_EQ(current_options.accuracy_level, 2);      // the default: the local -A 1 is not read
        EXPECT_EQ(current_options.frame_rate_divisor, 3);  // the command line holds either way
    }
}

TEST_F(CmdlineTest, OptionsFileOfMoreThanOneMegabyteIsRefused) {
    const size_t MEGABYTE = 1 << 20;
    struct Case {
        size_t length;
        bool read;
    };
    // The limit is inclusive: 1048576 bytes are accepted and one more is refused.
    const Case cases[] = {{MEGABYTE, true}, {MEGABYTE + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        reset_all_options();
        std::string text = "-w 9";
        // Blanks only separate words, so the padding changes the length of the file but not its
        // options.
        text.resize(c.length, ' ');
        write_file(home + "/.tyxrc", text);
        EXPECT_EQ(read_with({"-f", "3"}), c.read ? "" : "Error reading configuration file\n");
        EXPECT_EQ(current_options.cpu_speed, c.read ? 9 : 4);
        EXPECT_EQ(current_options.frame_rate_divisor, 3);
    }
}

TEST_F(CmdlineTest, OptionsFileShorterThanItsLengthIsRefused) {
    // Kernel attribute files report a length of a page and deliver their few
    // bytes of text: fewer bytes arrive than the file's length.
    const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/kernel/address_bits",
                                "/sys/kernel/uevent_seqnum"};
    const char* short_file = nullptr;
    for (const char* path : candidates) {
        struct stat st;
        // A candidate fits only if it is a regular file whose reported size is larger than what a
        // read really delivers. Files that do not exist or cannot be read as expected are passed
        // over here and not treated as a failure.
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            read_file(path).size() < static_cast<size_t>(st.st_size)) {
            short_file = path;
            break;
        }
    }
    // On systems without such files the case cannot be set up, so the test is skipped.
    if (!short_file) GTEST_SKIP() << "no kernel attribute file to read";
    // A link is enough, because the home options file may be a link to a regular file; the checks
    // then see the size of the target.
    ASSERT_EQ(symlink(short_file, (home + "/.tyxrc").c_str()), 0);
    // Its text is a stray word, which would end the options if it were used.
    EXPECT_EQ(read_with({"-f", "3"}), "Error reading configuration file\n");
    EXPECT_EQ(current_options.frame_rate_divisor, 3);
}

TEST_F(CmdlineTest, UnreadableOptionsFileIsReportedAndSkipped) {
    // A directory opens for reading but gives a read error.
    ASSERT_EQ(mkdir((home + "/.tyxrc").c_str(), 0755), 0);
    // A usable local file is present, and the speed staying at 4 shows that a failed home file
    // does not lead to it being read instead.
    write_file(work + "/.tyxrc", "-w 9");
    EXPECT_EQ(read_with({"-f", "3"}), "Error reading configuration file\n");
    EXPECT_EQ(current_options.cpu_speed, 4);
    EXPECT_EQ(current_options.frame_rate_divisor, 3);
}

// Unlike options that hold a single value, mounts add up: the one from the command line joins the
// one from the file, so the count rises by 2.
TEST_F(CmdlineTest, MountsFromFileAndCommandLineAreAllMade) {
    if (mount_table_count() > 17) GTEST_SKIP() << "mount table nearly full";
    write_file(home + "/.tyxrc", "-m A:" + work);
    int before = mount_table_count();
    EXPECT_EQ(read_with({"-M", "B:" + home}), "");
    EXPECT_EQ(mount_table_count(), before + 2);
}

}  // namespace

namespace {

TEST_F(CmdlineTest, SoundSpecificationFieldsAndTheirCheck) {
    struct Case {
        const char* spec;
        int enable, stereo, bits, rate, buffer_min, buffer_max;
    };
    // Fields left out keep their defaults of 16 bits, 44100 and 8192. One buffer size sets both
    // limits, and two are put in order, so 4096:1024 gives a minimum of 1024 and a maximum of
    // 4096. A colon at the start of a field belongs to it: in "3::8" the second field is ":8", so
    // it does not select stereo and the bits stay at 16.
    const Case cases[] = {
        {"2", 2, 0, 16, 44100, 8192, 8192},
        {"1:s", 1, 1, 16, 44100, 8192, 8192},
        {"2:m:8:22050", 2, 0, 8, 22050, 8192, 8192},
        {"2:s:16:44100:4096", 2, 1, 16, 44100, 4096, 4096},
        {"2:s:16:44100:4096:1024", 2, 1, 16, 44100, 1024, 4096},
        {"3::8", 3, 0, 16, 44100, 8192, 8192},  // the second field is ":8"
        {"2:", 2, 0, 16, 44100, 8192, 8192},
        {"x", 0, 0, 16, 44100, 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        reset_all_options();
        EXPECT_EQ(run({"-S", c.spec}), "");
        const option_record& o = current_options;
        EXPECT_EQ(o.sound_enable, c.enable);
        EXPECT_EQ(o.sound_stereo, c.stereo);
        EXPECT_EQ(o.sound_sample_bits, c.bits);
        EXPECT_EQ(o.sound_rate, c.rate);
        EXPECT_EQ(o.sound_buffer_min, c.buffer_min);
        EXPECT_EQ(o.sound_buffer_max, c.buffer_max);
    }
    // The parser takes any number; the range 0 to 3 is enforced later by check_options, which
    // turns sound off for 4 and -1 and reports it.
    struct Check {
        const char* spec;
        int enable_after;
        bool refused;
    };
    const Check checks[] = {{"3", 3, false}, {"0", 0, false}, {"4", 0, true}, {"-1", 0, true}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.spec);
        reset_all_options();
        // run has closed its own capture when it returns, so the one below holds only what
        // check_options prints.
        run({"-S", c.spec});
        testing::internal::CaptureStderr();
        check_options();
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(current_options.sound_enable, c.enable_after);
        EXPECT_EQ(messages, c.refused ? "Bad value for -S parameter: enable value must be within 0..3\n"
                                        "Please use \"tyx -h\" to get usage information.\n"
                                      : "");
    }
}

}  // namespace
