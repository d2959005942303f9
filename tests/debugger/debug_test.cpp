// The monitor's argument reader, its history ring, and sessions read from
// standard input: whole lines, range checks, the custom-register rule of
// the listings, and what end of input leaves behind.
#include "debugger/debug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chipset/cia.h"
#include "core/dispatch.h"
#include "core/newcpu.h"
#include "core/startup.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

TEST(DebuggerArguments, HexNumbersBlanksAndTheLineEnd) {
    struct Case {
        const char* text;
        uint32_t value;
        bool fits;
        const char* rest;
    };
    const Case cases[] = {
        {"  1f rest", 0x1F, true, " rest"},
        {"aBcDeF", 0xABCDEF, true, ""},
        {"FFFFFFFF\n", 0xFFFFFFFF, true, "\n"},
        {"00000000001234", 0x1234, true, ""},
        {"100000000", 0, false, ""},
        {"\t\n", 0, true, ""},
        {"xyz", 0, true, "xyz"},
        {"12g4", 0x12, true, "g4"},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        uint32_t v = 99;
        EXPECT_EQ(parse_hex(&p, &v), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        EXPECT_STREQ(p, c.rest) << c.text;
    }
    const char* line = "  \n";
    EXPECT_FALSE(has_more_args(&line));  // the newline counts as blank
    EXPECT_EQ(next_command_char(&line), 0);
    EXPECT_EQ(*line, 0) << "stepped past the end of the line";
    const char* command = " m 400";
    EXPECT_EQ(next_command_char(&command), 'm');
    EXPECT_TRUE(has_more_args(&command));
}

class Debugger : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    // The monitor once, with its input from the given text.
    static std::string session(const std::string& input) {
        char path[] = "/tmp/tyx-debugger-input-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, input.data(), input.size()), (ssize_t)input.size());
        lseek(fd, 0, SEEK_SET);
        unlink(path);
        dup2(fd, 0);
        close(fd);
        std::clearerr(stdin);
        testing::internal::CaptureStdout();
        debugger_command_loop();
        return testing::internal::GetCapturedStdout();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};

TEST_F(Debugger, HistoryRingKeepsTheLast9999Stops) {
    for (uint32_t i = 0; i < 3; i++) record_pc_history(0xF80000 + 2 * i);
    testing::internal::CaptureStdout();
    show_pc_history(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 10), "00f80002: ");
    struct Case {
        uint32_t count;
        int lines;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {10, 3}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        show_pc_history(c.count);
        EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "\n"), c.lines) << c.count;
    }
    for (uint32_t i = 0; i < PC_HISTORY_SIZE + 5; i++) record_pc_history(0xF80000 + 2 * (i % 8));
    EXPECT_EQ((pc_history_next - pc_history_first + PC_HISTORY_SIZE) % PC_HISTORY_SIZE, PC_HISTORY_SIZE - 1);
    testing::internal::CaptureStdout();
    show_pc_history(0x7FFFFFFF);
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "\n"), PC_HISTORY_SIZE - 1);
}

TEST_F(Debugger, LongLinesAreOneCommandAndGoResumes) {
    request_debugger();
    // Read 79 characters at a time, the tail would be the command q.
    const std::string out = session("x" + std::string(100, ' ') + "q\n" + "m 400 1\ng\n");
    EXPECT_EQ(quit_state, 0);
    EXPECT_EQ(debugger_active, 0);
    EXPECT_EQ(count(out, ">00000400 "), 1) << out;
    EXPECT_EQ(pc_history_next, 1);
}

TEST_F(Debugger, NumbersOutOfRangeAreRefused) {
    request_debugger();
    const std::string out = session("m 100000000\nd 0 123456789\nS f 100000000 2\nf 1ffffffff\ng\n");
    EXPECT_EQ(count(out, "Number out of range\n"), 4) << out;
    EXPECT_EQ(silent_stepping, 0);
}

TEST_F(Debugger, ListingsStopBeforeTheCustomRegisters) {
    request_debugger();
    record_pc_history(0xDFEFF0);  // a stop whose words would reach them
    const std::string out = session("d dfeff0 5\nd dff000 5\nm dff000 1\nH 2\ng\n");
    EXPECT_EQ(count(out, "00dfeff0: "), 0) << out;
    EXPECT_EQ(count(out, ">00f8"), 1) << "H shows the current stop\n" << out;
    EXPECT_EQ(count(out, "\n00dfeff0: "), 0) << "its last words lie in the custom bank\n" << out;
    EXPECT_EQ(count(out, "00dff000: "), 0) << out;
    EXPECT_EQ(count(out, ">00dff000 "), 1) << "the memory dump reads them\n" << out;
}

// The listings never read a bank whose reads have effects: the CIAs (a
// pending CIA-A interrupt stays pending through d bfed00 1, a stop in the
// CIA bank in H, a memory-indirect operand that points there), the clock
// and the AutoConfig space (whose word reads complain); m reads them as the
// processor does.
TEST_F(Debugger, ListingsLeaveBanksWithReadEffectsAlone) {
    struct Case {
        const char* command;
        const char* unshown;  // a listing line that must not appear
    };
    const Case cases[] = {
        {"d bfed00 1", "00bfed00: "}, {"d bfd000 3", "00bfd000: "}, {"d dc0000 1", "00dc0000: "},
        {"d e80000 1", "00e80000: "}, {"H 3", "00bfe000: "},
    };
    for (const Case& c : cases) {
        power_on();
        ciaaicr = 0x01;  // timer A's interrupt waits to be read
        record_pc_history(0xBFE000);
        request_debugger();
        testing::internal::CaptureStderr();
        const std::string out = session(std::string(c.command) + "\ng\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.command;
        EXPECT_EQ(count(out, c.unshown), 0) << c.command << "\n" << out;
        EXPECT_EQ(ciaaicr & 0x01, 0x01) << c.command << ": the pending interrupt was read away";
    }
    // MOVE.L ([$00BFED00]),D0: the operand is shown, its pointer not read.
    power_on(2);
    poke_chip_words(0x1000, {0x2030, 0x01F1, 0x00BF, 0xED00});
    ciaaicr = 0x01;
    request_debugger();
    std::string out = session("d 1000 1\ng\n");
    EXPECT_EQ(count(out, "00001000: "), 1) << out;
    EXPECT_EQ(ciaaicr & 0x01, 0x01) << out;
    request_debugger();
    out = session("m bfed00 1\ng\n");
    EXPECT_EQ(count(out, ">00bfed00 "), 1) << out;
    EXPECT_EQ(ciaaicr & 0x01, 0) << "m reads the ICR, which clears it";
}

// The lister gives the Kickstart replacement's call 0xFF0D nnnn the 4 bytes
// the run loop steps over: the first stop's next PC is the next call, and z
// over a call that comes back stops right after it.
TEST_F(Debugger, ReplacementCallsAreFourBytes) {
    request_debugger();
    std::string out = session("d f80008 3\ng\n");
    EXPECT_NE(out.find("next PC: 00f8000c\n"), std::string::npos) << out;
    for (const char* line : {"\n00f8000c: ", "\n00f80010: "}) EXPECT_EQ(count(out, line), 1) << line << out;
    load_new_pc(0xF8001C);  // AvailMem, then RTS at 0xF80020
    request_debugger();
    session("z\n");
    EXPECT_EQ(skip_to_address, 0xF80020u);
    opcode_handler_table[0xFF0D](0xFF0D);
    EXPECT_EQ(current_pc(), skip_to_address) << "where the run loop went on";
}

// S writes regular files only: it refuses a symbolic link at the name, a
// FIFO (with or without a reader) and a device, and follows a link to a
// directory on the way, as the user named it.
TEST_F(Debugger, SaveWritesTheBlockOrSaysWhyNot) {
    char dir[] = "/tmp/tyx-debugger-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((d + "/read_fifo").c_str(), 0600), 0);
    const int reader = open((d + "/read_fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((d + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((d + "/real").c_str(), (d + "/dirlink").c_str()), 0);
    poke_chip_words(0x400, {0xCAFE, 0xBEEF});
    request_debugger();
    const std::string out =
        session("S " + d + "/dump.bin 0 100\n" + "S " + d + "/word.bin 402 2\n" + "S " + d + "/link 400 2\n" +
                "S " + d + "/fifo 400 2\n" + "S " + d + "/read_fifo 400 2\n" + "S /dev/null 400 2\n" + "S " +
                d + "/dirlink/through.bin 400 4\n" + "S " + d + "/wrap.bin 100 ffffff00\n" + "S " + d +
                "/far.bin 7ff00 200\n" + "S " + d + "/dump.bin\nS " + d + "/dump.bin 0\ng\n");
    close(reader);
    EXPECT_EQ(count(out, "Couldn't open file\n"), 4) << out;
    EXPECT_EQ(count(out, "Invalid memory block\n"), 2) << out;
    EXPECT_EQ(count(out, "S command needs more arguments!\n"), 2) << out;
    struct stat st;
    ASSERT_EQ(stat((d + "/dump.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 256);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    ASSERT_EQ(stat((d + "/real/through.bin").c_str(), &st), 0) << "the directory link was followed";
    EXPECT_EQ(st.st_size, 4);
    FILE* f = std::fopen((d + "/word.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 4, f), 2u);
    std::fclose(f);
    EXPECT_EQ(bytes[0], 0xBE);
    EXPECT_EQ(bytes[1], 0xEF);
    EXPECT_NE(access((d + "/target").c_str(), F_OK), 0) << "written through the planted link";
    EXPECT_NE(access((d + "/wrap.bin").c_str(), F_OK), 0);
    EXPECT_NE(access((d + "/far.bin").c_str(), F_OK), 0);

    // A write the file system refuses half way: here the file-size limit.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 0x10000;  // room for the captured output, not for the block
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    request_debugger();
    const std::string full = session("S " + d + "/big.bin 0 20000\ng\n");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(count(full, "Error writing file\n"), 1) << full;

    for (const char* name : {"/dump.bin", "/word.bin", "/link", "/fifo", "/read_fifo", "/dirlink",
                             "/real/through.bin", "/big.bin"})
        unlink((d + name).c_str());
    rmdir((d + "/real").c_str());
    rmdir(dir);
}

TEST_F(Debugger, EndOfInputResumesAndTheInterruptKeyWorksAgain) {
    request_debugger();
    ASSERT_EQ(debugger_active, 1);
    clear_pending(PENDING_BREAK);
    session("");
    EXPECT_EQ(debugger_active, 0);
    EXPECT_EQ(debugger_requested, 0);
    EXPECT_EQ(get_pending() & PENDING_BREAK, 0u);
    request_debugger();  // Ctrl-C
    EXPECT_EQ(debugger_active, 1);
    EXPECT_NE(get_pending() & PENDING_BREAK, 0u);
}

TEST_F(Debugger, SilentSteppingRunsToItsTarget) {
    request_debugger();
    silent_stepping = 1;
    skip_to_address = current_pc() + 2;
    clear_pending(PENDING_BREAK);
    const std::string out = session("q\n");
    EXPECT_EQ(out, "") << "no output on the way";
    EXPECT_NE(get_pending() & PENDING_BREAK, 0u);
    EXPECT_EQ(pc_history_next, 0);
    request_debugger();  // Ctrl-C ends the run towards the target
    EXPECT_EQ(silent_stepping, 0);
    EXPECT_NE(session("q\n").find("next PC: "), std::string::npos);
    EXPECT_EQ(quit_state, -1);
}

}  // namespace
