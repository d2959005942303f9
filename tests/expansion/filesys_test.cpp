/*
 * Tests the host side of the expansion file system: the mount table, the trap stubs in emulator
 * ROM, the conversions of errors, modes, dates and names, and path lookup below a directory. The
 * boot tests mount a directory as entry 0 and a 1 MB hardfile as entry 1, set CPU registers, run a
 * stub through a JSR and read the results from D0, RAM and the board ROM. The path tests build a
 * tree under /tmp with links leading out of it and compare the outside before and after. Mount
 * table, CPU state and RAM are globals, so the boot fixture rebuilds them for each test.
 */
#include "expansion/filesys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expansion/autoconf.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "tests/support/cpu_fixture.h"

using namespace cpu_test;

namespace {

constexpr uint32_t AREA = 0x20000;  // RAM copy of the board's diagnostic area
constexpr uint32_t CONFIG_DEV = 0x21000;
constexpr uint32_t PACKET = 0x22000;
constexpr uint32_t NODE = 0x23000;

// Reads through the bank's own bget, as the CPU would, and stops at the first zero byte; the text
// must therefore be zero-terminated in ROM.
std::string rom_text(uint32_t a) {
    std::string s;
    for (; emulator_rom_bank.bget(a); a++) s += (char)emulator_rom_bank.bget(a);
    return s;
}

// Entry order matters to the tests: index 0 is the directory and index 1 the hardfile, and the
// names TYX0 and TYX1 follow from it.
struct BootTest : testing::Test {
    std::string image;
    void SetUp() override {
        // mkstemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tyx-boot-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        image = name;
        ASSERT_EQ(ftruncate(fd, 0x100000), 0);  // 1 MB: 2048 blocks
        close(fd);
        setup(2);
        emulator_rom_init();
        hardfile_setup_device();
        mount_table_clear();
        ASSERT_EQ(mount_table_add("Work", "/tmp", 0, 0, 0, 0), nullptr);
        // 32 sectors, 1 surface and 2 reserved blocks: 2048 blocks / (32 * 1) give 64 cylinders,
        // numbered 0 to 63.
        ASSERT_EQ(mount_table_add(nullptr, image.c_str(), 0, 32, 1, 2), nullptr);
        filesys_setup_traps();
        // Without this mapping the JSR to a 0xF0xxxx stub would not reach the ROM just built.
        map_page(0xF0, &emulator_rom_bank);
    }
    void TearDown() override {
        mount_table_clear();
        unlink(image.c_str());
    }
    // Calls a ROM stub from emulated code and returns its D0. The code is JSR with a 32-bit
    // address, then NOP. Three instructions run: the JSR, the A-line trap word and the RTS behind
    // it. The JSR takes 6 bytes, so PC must then stand on the NOP.
    uint32_t jsr(uint32_t stub) {
        load_code({0x4EB9, (uint16_t)(stub >> 16), (uint16_t)stub, 0x4E71});
        set_pc(CODE_ADDRESS);
        // A recognisable value, so that a trap which leaves D0 alone is not mistaken for one that
        // returned 0 or 1.
        cpu_state.data_reg[0] = 0xDEAD;
        run(3);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
        return cpu_state.data_reg[0];
    }
};

}  // namespace

TEST(MountTable, HardfileGeometryChecks) {
    char name[] = "/tmp/tyx-geometry-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0x100000), 0);
    close(fd);
    mount_table_clear();
    EXPECT_EQ(mount_table_add(nullptr, name, 0, 32, 1, 2), nullptr);
    // The hardfile is entry 0 here because the table was just cleared: 0x100000 bytes / 512 / 32 =
    // 64.
    EXPECT_EQ(mount_table_hardfile(0)->cylinders, 64u);
    // Success is a null pointer and failure a message. Zero sectors per track would leave no
    // cylinder size to divide by, so it is refused.
    EXPECT_STREQ(mount_table_add(nullptr, name, 0, 0, 1, 2), "Bad hardfile geometry");
    EXPECT_STREQ(mount_table_add(nullptr, "/nonexistent/tyx-image", 0, 32, 1, 2), "Hardfile not found");
    // The two refused calls must not leave a half-filled entry behind.
    EXPECT_EQ(mount_table_count(), 1);
    mount_table_clear();
    unlink(name);
}

TEST_F(BootTest, RomNamesAndStubs) {
    EXPECT_EQ(rom_text(mount_table_hardfile(1)->rom_device_name), "TYX1");
    EXPECT_EQ(mount_table_hardfile(1)->device_name, "TYX1");
    EXPECT_NE(filesys_diag_stub, 0u);
    EXPECT_EQ(emulator_rom_bank.wget(filesys_diag_stub + 2), 0x4E75u);
    for (uint32_t stub : {0xF0FF20u, 0xF0FF28u, 0xF0FF70u}) {
        // Only the top four bits are pinned: 0xAxxx is the A-line group that raises the trap,
        // while the trap number in the low bits may change. The RTS after it takes the caller
        // back.
        EXPECT_EQ(emulator_rom_bank.wget(stub) & 0xF000, 0xA000u) << std::hex << stub;
        EXPECT_EQ(emulator_rom_bank.wget(stub + 2), 0x4E75u) << std::hex << stub;
    }
}

TEST_F(BootTest, DiagTrapWritesRomTagAndParameters) {
    cpu_state.addr_reg[2] = AREA;
    cpu_state.addr_reg[3] = CONFIG_DEV;
    // Without boot code: the parameters, but no RomTag into empty ROM.
    EXPECT_EQ(filesys_boot_code_present, 1);
    // The flag is a global and goes back to 1 before the second call. The checks in between are
    // EXPECTs, which do not leave the test early, so it cannot stay 0 for later tests.
    filesys_boot_code_present = 0;
    EXPECT_EQ(jsr(filesys_diag_stub), 1u);
    // This counts on the RAM there being zero beforehand; a tag would show 0x4AFC in this word.
    EXPECT_EQ(peek_word(AREA + 0x10), 0u);
    EXPECT_EQ(read_be32(filesys_board_rom + 0x2104), CONFIG_DEV);
    filesys_boot_code_present = 1;
    EXPECT_EQ(jsr(filesys_diag_stub), 1u);
    const uint32_t tag = AREA + 0x10;
    EXPECT_EQ(peek_word(tag), 0x4AFCu);
    // The second field of a RomTag points back at the tag itself, which is how exec tells a real
    // tag from a stray 0x4AFC.
    EXPECT_EQ(peek_long(tag + 2), tag);
    // A RomTag is 26 bytes long, so the scan resumes at 0x10 + 0x1A = 0x2A.
    EXPECT_EQ(peek_long(tag + 6), AREA + 0x2A);
    EXPECT_EQ(peek_long(tag + 10), 0x81010305u);
    EXPECT_EQ(rom_text(peek_long(tag + 14)), "tyxhf.device");
    EXPECT_EQ(rom_text(peek_long(tag + 18)), "TYX hardfile.device 0.2");
    EXPECT_EQ(peek_long(tag + 22), hardfile_init_table);
    EXPECT_EQ(rom_text(read_be32(filesys_board_rom + 0x2100)), "expansion.library");
    EXPECT_EQ(read_be32(filesys_board_rom + 0x2104), CONFIG_DEV);
    EXPECT_EQ(rom_text(read_be32(filesys_board_rom + 0x2108)), "dos.library");
    EXPECT_EQ(read_be32(filesys_board_rom + 0x210C), 2u);
}

TEST_F(BootTest, DosNodeParameters) {
    struct Case {
        uint32_t index, result;
        std::vector<uint32_t> envec;  // surfaces, sectors, reserved, high cylinder
        const char* device;
    };
    // The result is 0 for the directory and 1 for the hardfile, and the expected high cylinder of
    // the hardfile is 64 - 1 = 63.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0xFFFFFFFF}, "tyx.device"},
        {1, 1, {1, 32, 2, 63}, "tyxhf.device"},
    };
    for (const Case& c : cases) {
        // The fill is 8 bytes longer than the packet, so a write past its end shows up at offset
        // 88.
        std::memset(ram + PACKET, 0xEE, 96);
        cpu_state.addr_reg[0] = PACKET;
        cpu_state.data_reg[6] = c.index;
        EXPECT_EQ(jsr(0xF0FF28), c.result) << c.index;
        EXPECT_EQ(rom_text(peek_long(PACKET)), "TYX" + std::to_string(c.index));
        EXPECT_EQ(rom_text(peek_long(PACKET + 4)), c.device);
        EXPECT_EQ(peek_long(PACKET + 8), c.index);
        // The environment vector follows four longs of the packet. Its first long, 16, is the
        // index of the last entry, so the vector ends at 16 + 17 * 4 = 84, and one more long
        // completes the 88 bytes.
        const uint32_t envec = PACKET + 16;
        EXPECT_EQ(peek_long(envec), 16u);
        // Block size counted in longs: 128 * 4 = 512 bytes.
        EXPECT_EQ(peek_long(envec + 4), 128u);
        EXPECT_EQ(peek_long(envec + 12), c.envec[0]) << c.index;
        EXPECT_EQ(peek_long(envec + 20), c.envec[1]) << c.index;
        EXPECT_EQ(peek_long(envec + 24), c.envec[2]) << c.index;
        EXPECT_EQ(peek_long(envec + 40), c.envec[3]) << c.index;
        EXPECT_EQ(peek_long(envec + 52), 0x7FFFFFFFu);
        EXPECT_EQ(peek_long(envec + 56), 0xFFFFFFFEu);
        EXPECT_EQ(peek_long(envec + 60), 0xFFFFFFFFu);
        EXPECT_EQ(peek_long(envec + 64), 0x444F5300u);
        EXPECT_EQ(peek_long(PACKET + 84), 0u);
        EXPECT_EQ(peek_byte(PACKET + 88), 0xEEu);  // 88 bytes, no more
    }
    // An index outside the table changes nothing.
    std::memset(ram + PACKET, 0xEE, 96);
    // Entries 0 and 1 exist, so 2 is the first bad index. The result 0 is also what the directory
    // gives, hence the check that the fill pattern survived.
    cpu_state.data_reg[6] = 2;
    EXPECT_EQ(jsr(0xF0FF28), 0u);
    EXPECT_EQ(peek_long(PACKET), 0xEEEEEEEEu);
}

TEST_F(BootTest, StartupKeyStored) {
    // Offset 28 of the DOS node is its startup field; the trap keeps that value in the mount entry
    // selected by D6, so the hardfile can later be recognised by it.
    poke_long(NODE + 28, 0x1234);
    cpu_state.addr_reg[3] = NODE;
    cpu_state.data_reg[6] = 1;
    EXPECT_EQ(jsr(0xF0FF20), NODE);
    EXPECT_EQ(mount_table_hardfile(1)->startup_key, 0x1234u);
    cpu_state.data_reg[6] = 7;
    EXPECT_EQ(jsr(0xF0FF20), 0u);
}

TEST(HostFilesystemConversions, ErrorsProtectionAndDates) {
    struct ErrorCase {
        int host;
        int32_t dos;
    };
    // Several host errors share one DOS code, such as EBUSY and ETXTBSY, so the mapping cannot be
    // reversed.
    const ErrorCase errors[] = {{ENOENT, 205},  {ENOMEM, 103}, {EACCES, 223},    {EBUSY, 202},
                                {ETXTBSY, 202}, {EEXIST, 203}, {ENOTDIR, 212},   {EISDIR, 212},
                                {ENOSPC, 221},  {EROFS, 214},  {ENOTEMPTY, 216}, {EIO, 236}};
    for (const ErrorCase& c : errors) EXPECT_EQ(host_errno_to_dos_error(c.host), c.dos) << c.host;
    struct ModeCase {
        uint32_t mode, protection;
    };
    // The DOS bits are inverted: a set bit denies. Read is 8, write 4 and execute 2, taken from
    // the owner's digit alone. Mode 0400 lacks write and execute, 4 + 2 = 6; in 0577 the owner has
    // r-x, so only write is denied, although group and others may write.
    const ModeCase modes[] = {{0600, 2}, {0000, 14}, {0700, 0}, {0400, 6}, {0577, 4}};
    for (const ModeCase& c : modes)
        EXPECT_EQ(protection_from_mode(c.mode), c.protection) << std::oct << c.mode;
    // 252460800 is 1 January 1978, the start of DOS dates, in Unix seconds. One day and 61 seconds
    // later is day 1, minute 1 and 1 second, or 50 ticks of 1/50 second.
    const dos_date d = unix_time_to_dos_date(252460800 + 86400 + 61);
    EXPECT_EQ(d.days, 1);
    EXPECT_EQ(d.minutes, 1);
    EXPECT_EQ(d.ticks, 50);
    EXPECT_EQ(dos_date_to_unix_time(d), 252460800 + 86400 + 61);
}

namespace {

// A mount directory with a file, a subdirectory and links that lead out of
// it, next to an outside directory holding a secret.
struct Escape : testing::Test {
    std::string top, mount, outside;
    int root = -1;
    void SetUp() override {
        char name[] = "/tmp/tyx-escape-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        top = name;
        mount = top + "/mount";
        outside = top + "/outside";
        ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((mount + "/sub").c_str(), 0700), 0);
        write_file(mount + "/a.txt", "inside");
        write_file(outside + "/secret.txt", "secret");
        ASSERT_EQ(symlink(outside.c_str(), (mount + "/out").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (mount + "/outfile").c_str()), 0);
        // The target does not exist: an open with O_CREAT that followed this link would create
        // new.txt outside.
        ASSERT_EQ(symlink((outside + "/new.txt").c_str(), (mount + "/dangling").c_str()), 0);
        // Lookups start from this open directory, not from a path string.
        root = open(mount.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(root, 0);
    }
    void TearDown() override {
        close(root);
        // Contents come before their directories because rmdir removes only empty ones. A name
        // that a test never made just fails both calls.
        const std::string leftovers[] = {mount + "/sub/f",
                                         mount + "/sub/new",
                                         mount + "/a.txt",
                                         mount + "/out",
                                         mount + "/outfile",
                                         mount + "/dangling",
                                         mount + "/sub",
                                         mount + "/moved/f",
                                         mount + "/moved",
                                         outside + "/secret.txt",
                                         outside + "/new.txt",
                                         outside + "/f",
                                         mount,
                                         outside,
                                         top};
        for (const std::string& p : leftovers) {
            // unlink removes a link itself, never its target; it fails on a real directory, which
            // rmdir then takes.
            if (unlink(p.c_str()) != 0) rmdir(p.c_str());
        }
    }
    static void write_file(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // Gives name and size of each file that exists outside, at first "/secret.txt:6 ". A created
    // file adds an item and a truncated one changes its size, so comparing two listings shows
    // both.
    std::string outside_listing() {
        std::string s;
        for (const char* n : {"/secret.txt", "/new.txt", "/f"}) {
            struct stat st = {};
            if (stat((outside + n).c_str(), &st) == 0)
                s += std::string(n) + ":" + std::to_string(st.st_size) + " ";
        }
        return s;
    }
};

}  // namespace

TEST_F(Escape, NothingOutsideTheMountIsReached) {
    struct Case {
        const char* path;
        int flags;
        bool opens;
    };
    // Dot components are refused even where they would end inside the mount, as "sub/../a.txt"
    // would; so are empty components, absolute paths and a path that goes on below a plain file.
    const Case cases[] = {
        {"a.txt", O_RDONLY, true},
        {"sub/new", O_WRONLY | O_CREAT, true},
        {"out/secret.txt", O_RDONLY, false},
        {"out/f", O_WRONLY | O_CREAT, false},
        {"outfile", O_RDONLY, false},
        {"outfile", O_WRONLY | O_TRUNC, false},
        {"dangling", O_WRONLY | O_CREAT, false},
        {"../outside/secret.txt", O_RDONLY, false},
        {"sub/../a.txt", O_RDONLY, false},
        {"./a.txt", O_RDONLY, false},
        {"", O_RDONLY, false},
        {"sub//a.txt", O_RDONLY, false},
        {"/etc/passwd", O_RDONLY, false},
        {"a.txt/x", O_RDONLY, false},
    };
    const std::string before = outside_listing();
    for (const Case& c : cases) {
        int32_t error = 0;
        const int fd = open_beneath(root, c.path, c.flags, 0600, &error);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) {
            close(fd);
        } else {
            EXPECT_NE(error, 0) << c.path;
        }
    }
    // Longer than the 255 bytes a Linux file name may have, so the host's own failure has to come
    // back as a DOS error.
    const std::string long_name(300, 'x');
    int32_t error = 0;
    EXPECT_LT(open_beneath(root, long_name.c_str(), O_RDONLY, 0, &error), 0);
    EXPECT_EQ(error, ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(outside_listing(), before);
}

TEST_F(Escape, DirectoryReplacedByALinkBetweenTwoPackets) {
    int32_t error = 0;
    int fd = open_beneath(root, "sub/f", O_WRONLY | O_CREAT, 0600, &error);
    ASSERT_GE(fd, 0);
    close(fd);
    // The path stays the same while "sub" turns from a directory into a link. The second open must
    // look at each component anew; following the link would create an "f" in the outside
    // directory, which the listing would show.
    ASSERT_EQ(rename((mount + "/sub").c_str(), (mount + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (mount + "/sub").c_str()), 0);
    const std::string before = outside_listing();
    fd = open_beneath(root, "sub/f", O_WRONLY | O_CREAT | O_TRUNC, 0600, &error);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(outside_listing(), before);
}

TEST(HostFilesystemConversions, BstrNames) {
    setup(2);
    struct Case {
        std::string bytes;  // the characters after the length byte
        int length;
        const char* tail;
    };
    // The tail starts after the last ':' or '/', whichever comes later, and is empty if the name
    // ends there. The name with a zero byte gives -1, since a host string would stop at that byte.
    // 255 is the most a length byte can express.
    const Case cases[] = {
        {"Work:dir/file", 13, "file"},
        {"Work:", 5, ""},
        {"a/b:c", 5, "c"},
        {"plain", 5, "plain"},
        {"", 0, ""},
        {std::string("bad\0name", 8), -1, nullptr},
        {std::string(255, 'n'), 255, nullptr},
    };
    for (const Case& c : cases) {
        poke_bytes(0x20000, {(uint8_t)c.bytes.size()});
        for (size_t i = 0; i < c.bytes.size(); i++) poke_bytes(0x20001 + (uint32_t)i, {(uint8_t)c.bytes[i]});
        // 255 characters and the terminator just fit. The 0x55 fill makes a forgotten terminator
        // visible.
        char name[256];
        std::memset(name, 0x55, sizeof name);
        EXPECT_EQ(bstr_to_host(0x20000, name), c.length) << c.bytes;
        if (c.length >= 0) {
            EXPECT_EQ(std::string(name), c.bytes);
        }
        if (c.tail) {
            EXPECT_STREQ(bstr_path_tail(name), c.tail) << c.bytes;
        }
    }
}
