// Faults found in a review of the machine core, each pinned by one test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with an argument vector (no shell); its standard error goes
// into *err. Returns the exit status, or -1 when it did not exit normally.
int run_program_file(const std::string& program, const std::vector<std::string>& args, std::string* err) {
    char err_name[] = "/tmp/tyx-review-err-XXXXXX";
    const int err_fd = mkstemp(err_name);
    if (err_fd < 0) return -2;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, 2);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        std::vector<char*> argv;
        std::vector<std::string> storage = {program};
        storage.insert(storage.end(), args.begin(), args.end());
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(err_fd);
    *err = read_file(err_name);
    unlink(err_name);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The build's ROM tool refuses a program longer than its image instead of
// reading past the end of its buffer (the sanitizer build shows the overrun).
TEST(CoreReview, RomToolRefusesAProgramLongerThanTheImage) {
    const std::string romsum = std::string(TYX_BINARY_DIR) + "/romsum";
    if (access(romsum.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << romsum;
    char dir_name[] = "/tmp/tyx-review-rom-XXXXXX";
    ASSERT_NE(mkdtemp(dir_name), nullptr);
    const std::string dir = dir_name;
    struct Case {
        size_t length;
        int status;
    };
    const Case cases[] = {
        {0x7FFE8, 0},      // up to the checksum fix: accepted
        {0x7FFE9, 1},      // into the fix
        {0x80000, 1},      // a whole image
        {0x80001, 1},      // one byte more than the buffer
        {0x80000 * 2, 1},  // far more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string in = dir + "/program.bin", out = dir + "/image.rom";
        std::ofstream(in, std::ios::binary) << std::string(c.length, '\x4e');
        unlink(out.c_str());
        std::string err;
        EXPECT_EQ(run_program_file(romsum, {in, out}, &err), c.status) << err;
        if (c.status != 0) {
            EXPECT_NE(err.find("program too large for the ROM"), std::string::npos) << err;
            EXPECT_NE(access(out.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(read_file(out).size(), 0x80000u);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// The options file of the current directory is read under the same rules
// whichever way it is reached: as the fallback of a missing home file, or
// directly because HOME is unset or too long to be used.
TEST(CoreReview, LocalOptionsFileRulesHoldWithoutAUsableHome) {
    char root_name[] = "/tmp/tyx-review-home-XXXXXX";
    ASSERT_NE(mkdtemp(root_name), nullptr);
    const std::string root = root_name;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const char* saved_home = std::getenv("HOME");
    const std::string saved_home_text = saved_home ? saved_home : "";
    ASSERT_EQ(chdir(root.c_str()), 0);

    const std::string long_home = "/" + std::string(239, 'h');  // 240 characters
    enum Kind { WRITABLE, FIFO };
    struct Case {
        const char* name;
        bool home_set;
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"HOME unset, group-writable file", false, WRITABLE,
         "Ignoring ./.tyxrc: writable by group or others\n"},
        {"HOME too long, group-writable file", true, WRITABLE,
         "Ignoring ./.tyxrc: writable by group or others\n"},
        {"HOME unset, FIFO", false, FIFO, "Ignoring ./.tyxrc: not a regular file\n"},
        {"HOME too long, FIFO", true, FIFO, "Ignoring ./.tyxrc: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = root + "/.tyxrc";
        unlink(local.c_str());
        if (c.kind == WRITABLE) {
            std::ofstream(local) << "-w 9";
            chmod(local.c_str(), 0666);
        } else {
            ASSERT_EQ(mkfifo(local.c_str(), 0600), 0);
        }
        if (c.home_set)
            setenv("HOME", long_home.c_str(), 1);
        else
            unsetenv("HOME");
        set_default_options();

        // Should the reader wait for a writer on the FIFO, this opens the
        // other end after a while, so that the test fails instead of hanging.
        std::atomic<bool> done{false}, had_to_unblock{false};
        std::thread unblocker([&] {
            for (int i = 0; i < 300 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (c.kind != FIFO || done) return;
            const int fd = open(local.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                had_to_unblock = true;
                close(fd);
            }
        });
        std::string w0 = "tyx", w1 = "-f", w2 = "3";
        char* argv[] = {w0.data(), w1.data(), w2.data(), nullptr};
        testing::internal::CaptureStderr();
        read_options_file(3, argv);
        const std::string err = testing::internal::GetCapturedStderr();
        done = true;
        unblocker.join();
        EXPECT_FALSE(had_to_unblock);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(current_options.cpu_speed, 4);  // the file was not read
        EXPECT_EQ(current_options.frame_rate_divisor, 3);
        EXPECT_STREQ(config_file_path, ".tyxrc");
    }

    EXPECT_EQ(chdir(cwd), 0);
    if (saved_home)
        setenv("HOME", saved_home_text.c_str(), 1);
    else
        unsetenv("HOME");
    set_default_options();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
