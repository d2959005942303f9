// Compressed image files: gzip, bzip2, zip and lha copies open as the plain
// file does, the names are never read by a shell, the temporary copy never
// shows in TMPDIR, and failures (a missing program, a broken archive, too
// much output) give no stream.
#include "devices/compressed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

// Packs known data with the real gzip, bzip2 and zip, or by hand for lha, opens the result through
// open_maybe_compressed and compares the bytes read with the source. run_in starts every helper
// program, have lets a test skip when one is not installed, and open_and_read does the usual open,
// compare and close round. The fixture points TMPDIR at a directory of its own, so whatever turns
// up there was left by the code under test. TMPDIR, the working directory and
// decompressed_size_limit belong to the whole process, so whoever changes one must put it back.
extern char** environ;

using namespace disk_test;

namespace {

// Runs argv in dir (no shell); true on exit status 0.
bool run_in(const std::string& dir, std::vector<std::string> args) {
    // These pointers lead into the strings of args, which is taken by value so that they are
    // writable and outlive the spawn call. The list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes directory, so relative names in args resolve in dir while the test
    // process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Searches PATH and returns the error number instead of setting errno. A program that can't be
    // started gives false, just like one that exits with a non-zero status.
    const int e = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "command -v" is built into the shell, hence sh here. The name is pasted in unquoted, so pass
// plain literals only.
bool have(const char* program) {
    return run_in("/", {"sh", "-c", std::string("command -v ") + program + " >/dev/null"});
}

std::vector<uint8_t> read_stream(FILE* f) {
    std::vector<uint8_t> out;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back((uint8_t)c);
    return out;
}

// Low byte first: 0x5A210000 with 4 bytes gives 00 00 21 5A. At most 4 bytes, as a shift by 32 or
// more is undefined for uint32_t.
void put_le(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

// An lha archive of stored (-lh0-) members with level-0 headers, as the
// published format gives them; there is no packing program in Debian.
std::vector<uint8_t> lha_archive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    std::vector<uint8_t> out;
    for (const auto& [name, data] : members) {
        // CRC-16 with the reflected polynomial 0xA001, starting at 0, over the unpacked bytes. A
        // single byte 0x01 gives 0xC0C1.
        uint16_t crc = 0;
        for (uint8_t b : data) {
            crc ^= b;
            for (int k = 0; k < 8; k++)
                crc = (crc & 1) ? (uint16_t)(crc >> 1 ^ 0xA001) : (uint16_t)(crc >> 1);
        }
        std::vector<uint8_t> h;
        for (char c : std::string("-lh0-")) h.push_back((uint8_t)c);
        // Packed size, then original size; they are equal because the data is stored.
        put_le(h, (uint32_t)data.size(), 4);
        put_le(h, (uint32_t)data.size(), 4);
        put_le(h, 0x5A210000, 4);  // a DOS time stamp
        h.push_back(0x20);         // attribute
        h.push_back(0);            // header level
        h.push_back((uint8_t)name.size());
        for (char c : name) h.push_back((uint8_t)c);
        put_le(h, crc, 2);
        // The sum modulo 256 covers the header from the method name on, without the size byte and
        // the sum itself, so it can only be taken once h is complete.
        uint8_t sum = 0;
        for (uint8_t b : h) sum = (uint8_t)(sum + b);
        // The size is one byte: 22 fixed bytes plus the name, so 30 for "disk.adf". Names over 233
        // characters would not fit.
        out.push_back((uint8_t)h.size());
        out.push_back(sum);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    // A header size of zero ends the archive.
    out.push_back(0);
    return out;
}

// Keeps archives in dir and the unpacker's temporary files in tmp, so that tmp_empty can judge the
// latter alone.
struct CompressedTest : testing::Test {
    temp_dir dir, tmp;
    std::vector<uint8_t> plain = pattern_image(901120);
    std::string saved_tmpdir;
    void SetUp() override {
        // Copied into a string, because setenv may invalidate the pointer getenv returned.
        if (const char* t = std::getenv("TMPDIR")) saved_tmpdir = t;
        setenv("TMPDIR", tmp.path.c_str(), 1);
    }
    void TearDown() override {
        if (saved_tmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        close_all_decompressed();
    }
    // With -A, names starting with a dot count too.
    bool tmp_empty() { return run_in(tmp.path, {"sh", "-c", "[ -z \"$(ls -A)\" ]"}); }
    std::vector<uint8_t> open_and_read(const std::string& path, const char* mode = "rb") {
        FILE* f = open_maybe_compressed(path.c_str(), mode);
        if (!f) return {};
        // Checked while the stream is still open: the copy must have lost its name by then, not
        // just after closing.
        EXPECT_TRUE(tmp_empty()) << path;
        std::vector<uint8_t> out = read_stream(f);
        close_maybe_compressed(f);
        return out;
    }
};

}  // namespace

TEST_F(CompressedTest, EveryFormatOpensLikeThePlainFile) {
    for (const char* p : {"gzip", "bzip2", "zip", "unzip", "lha"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed";
    dir.file("disk.adf", plain);
    ASSERT_TRUE(run_in(dir.path, {"sh", "-c",
                                  "gzip -c disk.adf > disk.adf.gz && cp disk.adf.gz disk.adz && "
                                  "cp disk.adf.gz DISK.ADZ && bzip2 -c disk.adf > disk.bz2 && "
                                  "zip -q disk.zip disk.adf"}));
    dir.file("disk.lha", lha_archive({{"disk.adf", plain}}));
    struct Case {
        const char* name;
    };
    const Case cases[] = {{"disk.adf.gz"}, {"disk.adz"}, {"DISK.ADZ"},
                          {"disk.bz2"},    {"disk.zip"}, {"disk.lha"}};
    for (const Case& c : cases) {
        EXPECT_EQ(decompress_to_file((dir.path + "/" + c.name).c_str(), -1), 1) << c.name;
        EXPECT_TRUE(open_and_read(dir.path + "/" + c.name) == plain) << c.name;
    }
    EXPECT_TRUE(tmp_empty());
    // The plain name when name.gz exists too: the compressed copy wins.
    dir.file("disk.adf", pattern_image(100));
    // The sizes tell the two apart: disk.adf now holds 100 bytes, the packed copy 901120.
    EXPECT_TRUE(open_and_read(dir.path + "/disk.adf") == plain);
    // A name without extension finds name.gz, but not name.ADZ.
    EXPECT_TRUE(open_and_read(dir.path + "/disk.adf") == plain);
    EXPECT_TRUE(run_in(dir.path, {"cp", "disk.adz", "other.ADZ"}));
    EXPECT_EQ(open_maybe_compressed((dir.path + "/other").c_str(), "rb"), nullptr);
}

TEST_F(CompressedTest, ZipWithTwoAdfMembersYieldsBoth) {
    if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
    const std::vector<uint8_t> a = pattern_image(1000), b(700, 0x42);
    dir.file("a.adf", a);
    dir.file("b.adf", b);
    dir.file("readme.txt", {'h', 'i'});
    ASSERT_TRUE(run_in(dir.path, {"zip", "-q", "two.zip", "a.adf", "b.adf", "readme.txt"}));
    std::vector<uint8_t> both = a;
    // Expects 1000 + 700 = 1700 bytes in archive order, with nothing from readme.txt.
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(open_and_read(dir.path + "/two.zip") == both);
}

// Names a shell would act on are plain names here, for every program.
TEST_F(CompressedTest, NamesAreNeverReadByAShell) {
    for (const char* p : {"gzip", "bzip2", "zip", "unzip", "lha"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed";
    const std::string base = "-it's a \"disk\" $(touch pwned) `touch pwned2`;touch pwned3";
    dir.file("src.adf", plain);
    ASSERT_TRUE(
        run_in(dir.path,
               {"sh", "-c", "gzip -c src.adf > g.gz && bzip2 -c src.adf > b.bz2 && zip -q z.zip src.adf"}));
    // The "./" keeps mv from taking the leading "-" as an option; quoting is not needed, since
    // run_in passes arguments as they are.
    ASSERT_TRUE(run_in(dir.path, {"mv", "g.gz", "./" + base + ".gz"}));
    ASSERT_TRUE(run_in(dir.path, {"mv", "b.bz2", "./" + base + ".bz2"}));
    ASSERT_TRUE(run_in(dir.path, {"mv", "z.zip", "./" + base + ".zip"}));
    dir.file(base + ".lha", lha_archive({{"src.adf", plain}}));
    // Relative names starting with "-", opened from the directory itself.
    char cwd[4096];
    // The change of directory affects the whole process. Use only EXPECT until it is undone, since
    // a failing ASSERT would return early and leave later tests in a deleted directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const char* ext : {".gz", ".bz2", ".zip", ".lha"}) {
        const std::string name = base + ext;
        EXPECT_TRUE(open_and_read(name) == plain) << ext;
    }
    EXPECT_TRUE(open_and_read(base) == plain);  // found through the suffix .gz
    EXPECT_EQ(chdir(cwd), 0);
    struct stat st;
    // Looks in the archive directory and in the original working directory, as a command could
    // have run in either.
    for (const char* f : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_NE(stat((dir.path + "/" + f).c_str(), &st), 0) << f;
        EXPECT_NE(stat(f, &st), 0) << f;
    }
}

// Updates go to the unpacked copy, never to the compressed file.
TEST_F(CompressedTest, OpenForUpdateWritesTheCopy) {
    if (!have("gzip")) GTEST_SKIP() << "gzip is not installed";
    dir.file("u.adf", plain);
    // gzip replaces u.adf by u.adf.gz, so no plain file is left to open by mistake.
    ASSERT_TRUE(run_in(dir.path, {"gzip", "u.adf"}));
    const std::string path = dir.path + "/u.adf.gz";
    const std::vector<uint8_t> packed = read_file(path);
    FILE* f = open_maybe_compressed(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 1024, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("XYZ", 1, 3, f), 3u);
    // C requires a reposition between writing and reading on an update stream.
    ASSERT_EQ(std::fseek(f, 1024, SEEK_SET), 0);
    char back[3];
    ASSERT_EQ(std::fread(back, 1, 3, f), 3u);
    EXPECT_EQ(std::memcmp(back, "XYZ", 3), 0);
    EXPECT_EQ(close_maybe_compressed(f), 0);
    // Compared after the close, so that a write-back at that point would show as well.
    EXPECT_TRUE(read_file(path) == packed);
    EXPECT_TRUE(tmp_empty());
}

TEST_F(CompressedTest, FailuresGiveNoStream) {
    if (!have("gzip")) GTEST_SKIP() << "gzip is not installed";
    struct Case {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        const char* err;  // part of standard error
    };
    // 2 MiB of zeros pack very small but unpack to twice the 1 MiB limit set below.
    std::vector<uint8_t> bomb_source(2 << 20, 0);
    dir.file("zeros", bomb_source);
    ASSERT_TRUE(run_in(dir.path, {"gzip", "zeros"}));
    // The bzip case needs a machine without that program. An entry without bytes uses the file
    // already made above.
    const Case cases[] = {
        {"broken gzip", "broken.gz", {0x1F, 0x8B, 8, 0, 1, 2, 3}, ""},
        {"no program (bzip)", "old.bz", {'B', 'Z', 'h'}, "Can't run bzip to unpack"},
        {"over the size limit", "zeros.gz", {}, ""},
    };
    // The fixture does not restore this limit, so the loop keeps to EXPECT and always reaches the
    // line that raises it again.
    decompressed_size_limit = 1 << 20;
    for (const Case& c : cases) {
        if (!c.bytes.empty()) dir.file(c.name, c.bytes);
        testing::internal::CaptureStderr();
        FILE* f = open_maybe_compressed((dir.path + "/" + c.name).c_str(), "rb");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f, nullptr) << c.what;
        if (f) close_maybe_compressed(f);
        EXPECT_NE(err.find(c.err), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(tmp_empty()) << c.what;
    }
    decompressed_size_limit = 256u << 20;
    // Within the limit the same file opens.
    FILE* f = open_maybe_compressed((dir.path + "/zeros.gz").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(read_stream(f) == bomb_source);
    close_maybe_compressed(f);
}

// Plain files: only regular files open for reading.
TEST_F(CompressedTest, PlainFilesMustBeRegular) {
    // Opening a FIFO for reading blocks until a writer comes, so a lost check would hang here
    // instead of failing.
    ASSERT_EQ(mkfifo((dir.path + "/fifo.adf").c_str(), 0600), 0);
    EXPECT_EQ(open_maybe_compressed((dir.path + "/fifo.adf").c_str(), "rb"), nullptr);
    // On Linux fopen accepts a directory for reading and only the read fails, so the null needs a
    // check of the file type.
    EXPECT_EQ(open_maybe_compressed(dir.path.c_str(), "rb"), nullptr);
    EXPECT_TRUE(open_and_read(dir.file("p.adf", plain)) == plain);
}

// The Kickstart image opens through the same path: a gzip copy of a test
// ROM loads as the ROM itself.
TEST_F(CompressedTest, CompressedKickstartImageLoads) {
    if (!have("gzip")) GTEST_SKIP() << "gzip is not installed";
    const std::vector<uint8_t> rom = read_file(std::string(TYX_M68K_DIR) + "/giveup_rom.rom");
    if (rom.size() != 0x80000) GTEST_SKIP() << "giveup_rom not built";
    dir.file("kick.rom", rom);
    // Removes the plain kick.rom, leaving the packed file as the only source.
    ASSERT_TRUE(run_in(dir.path, {"gzip", "kick.rom"}));
    machine_test::power_on(0, 1, dir.path + "/kick.rom.gz");
    EXPECT_EQ(rom_replacement_active, 0);
    EXPECT_EQ(std::memcmp(rom_image, rom.data(), rom.size()), 0);
    EXPECT_TRUE(tmp_empty());
}
