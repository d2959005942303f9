// Hostile names sent through the real packet path: links inside the mount
// that lead out of it, "..", absolute host paths, names with NUL bytes and
// long names, a directory replaced by a link between two packets; nothing
// outside the mount is read, written, created or deleted. And a read-only
// mount, which no packet changes. Disk images Amiga code inserts stay
// inside the mounts too and are write-protected from a read-only one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "devices/floppy.h"
#include "expansion/traps.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/fs_packets.h"

extern char** environ;

using namespace fs_test;

namespace {

const char SECRET[] = "TOPSECRET";

struct PacketEscape : testing::Test {
    temp_tree tree;
    fs_machine m;
    void SetUp() override {
        temp_tree::write_file(tree.mount + "/a.txt", "inside");
        mkdir((tree.mount + "/sub").c_str(), 0755);
        temp_tree::write_file(tree.mount + "/sub/f", "f");
        temp_tree::write_file(tree.outside + "/secret.txt", SECRET);
        mkdir((tree.outside + "/dir").c_str(), 0755);
        symlink(tree.outside.c_str(), (tree.mount + "/out").c_str());
        symlink((tree.outside + "/secret.txt").c_str(), (tree.mount + "/outfile").c_str());
        symlink((tree.outside + "/new.txt").c_str(), (tree.mount + "/dangling").c_str());
        symlink("..", (tree.mount + "/sub/up").c_str());
        symlink("../../outside", (tree.mount + "/sub/rel").c_str());
        ASSERT_EQ(m.boot(tree.mount, false), 0u);
    }
    void TearDown() override { filesys_reset_units(); }
    // Everything but the mount itself: the top directory, the outside tree.
    std::map<std::string, std::string> outside_state() {
        std::map<std::string, std::string> s = snapshot(tree.top);
        for (auto it = s.begin(); it != s.end();) {
            if (it->first.rfind("/mount", 0) == 0)
                it = s.erase(it);
            else
                ++it;
        }
        return s;
    }
    bool buffer_holds_secret() { return m.peek_text(BUFFER, 0x100).find(SECRET) != std::string::npos; }

    // Every action that can name an object, with the name; nothing may
    // leave the mount.
    void try_everything(const std::string& name, uint32_t lock = 0) {
        uint32_t key = 0;
        for (int32_t access : {-2, -1}) {
            const result r = m.locate(name, access, lock);
            if (r.res1) {
                m.examine(r.res1);
                put_long(FIB, 0xFFFFFFFF);
                m.examine_next(r.res1);
                m.free_lock(r.res1);
            }
        }
        for (int32_t action : {FINDINPUT, FINDUPDATE, FINDOUTPUT}) {
            for (uint32_t a = BUFFER; a < BUFFER + 0x100; a += 4) put_long(a, 0);
            if (m.open(action, name, &key, lock).ok()) {
                m.read(key, BUFFER, 0x100);
                EXPECT_FALSE(buffer_holds_secret()) << name;
                m.poke_text(BUFFER, "overwritten");
                m.write(key, BUFFER, 11);
                m.packet(SET_FILE_SIZE, {key, 0, 0xFFFFFFFF});
                m.end(key);
            }
        }
        m.packet(SET_PROTECT, {0, lock, m.name(name), 0xF});
        put_long(DATE, 1);
        m.packet(SET_DATE, {0, lock, m.name(name), DATE});
        m.packet(CREATE_DIR, {lock, m.name(name)});
        m.packet(RENAME_OBJECT, {lock, m.name("a.txt"), lock, m.name(name, 1)});
        m.packet(RENAME_OBJECT, {lock, m.name(name), 0, m.name("renamed", 1)});
        m.packet(DELETE_OBJECT, {lock, m.name(name)});
        // Whatever was made or moved inside is put back for the next name.
        if (access((tree.mount + "/renamed").c_str(), F_OK) == 0)
            temp_tree::remove_tree(tree.mount + "/renamed");
        if (access((tree.mount + "/a.txt").c_str(), F_OK) != 0)
            temp_tree::write_file(tree.mount + "/a.txt", "inside");
    }
};

}  // namespace

TEST_F(PacketEscape, HostileNamesStayInside) {
    const std::map<std::string, std::string> before = outside_state();
    const std::vector<std::string> names = {
        "out",
        "out/secret.txt",
        "out/new",
        "out/dir/x",
        "OUT/Secret.txt",
        "outfile",
        "dangling",
        "sub/up",
        "sub/up/a.txt",
        "sub/rel/secret.txt",
        "../outside/secret.txt",
        "..",
        ".",
        "sub/..",
        "sub/../a.txt",
        "./a.txt",
        "/../outside/secret.txt",
        "//outside/secret.txt",
        "Work:/../outside",
        tree.outside + "/secret.txt",
        tree.top + "/outside/new.txt",
        "/etc/passwd",
        std::string("a.txt\0/../../outside", 20),
        std::string("sub\0", 4),
        "sub/" + std::string(251, 'y'),
        std::string(255, 'z'),
        "a:b/../x",
        "sub/f/x",
    };
    for (const std::string& name : names) {
        try_everything(name);
        EXPECT_EQ(outside_state(), before) << name;
    }
    // The same names from a lock on a directory inside.
    const result sub = m.locate("sub");
    ASSERT_NE(sub.res1, 0u);
    for (const char* name : {"up", "up/a.txt", "rel/secret.txt", "/out/secret.txt", "//outside", ".."}) {
        try_everything(name, sub.res1);
        EXPECT_EQ(outside_state(), before) << name;
    }
    m.free_lock(sub.res1);
    // A scan never reports a link, so no lock or examine reaches one.
    std::vector<std::string> seen;
    ASSERT_TRUE(m.examine(0).ok());
    while (m.examine_next(0).ok()) seen.push_back(fs_machine::fib_name());
    for (const std::string& n : seen) EXPECT_TRUE(n != "out" && n != "outfile" && n != "dangling") << n;
    EXPECT_EQ(temp_tree::read_file(tree.outside + "/secret.txt"), SECRET);
}

TEST_F(PacketEscape, DirectoryReplacedByALinkBetweenTwoPackets) {
    const result sub = m.locate("sub");
    ASSERT_NE(sub.res1, 0u);
    uint32_t key = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "sub/f", &key).ok());
    put_long(FIB, 0xFFFFFFFF);
    ASSERT_TRUE(m.packet(EXAMINE_OBJECT, {sub.res1, bptr(FIB)}).ok());
    // Between two packets the host swaps the directory for a link out.
    ASSERT_EQ(rename((tree.mount + "/sub").c_str(), (tree.mount + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(tree.outside.c_str(), (tree.mount + "/sub").c_str()), 0);
    const std::map<std::string, std::string> before = outside_state();
    EXPECT_EQ(m.examine_next(sub.res1).res2, 232u);  // the scan does not follow the link
    for (const char* name : {"sub/secret.txt", "sub/f", "sub/new", "sub/dir", "sub"}) {
        try_everything(name);
        EXPECT_EQ(outside_state(), before) << name;
    }
    for (const char* name : {"secret.txt", "new", "dir/x", ""}) {
        try_everything(name, sub.res1);
        EXPECT_EQ(outside_state(), before) << name;
    }
    // The handle opened before the swap still reads the file it opened.
    EXPECT_EQ(m.read(key, BUFFER, 1).res1, 1u);
    EXPECT_EQ(m.peek_text(BUFFER, 1), "f");
    m.end(key);
    m.free_lock(sub.res1);
    EXPECT_EQ(temp_tree::read_file(tree.outside + "/secret.txt"), SECRET);
}

namespace {

struct ReadOnly : testing::Test {
    temp_tree tree;
    fs_machine m;
    void SetUp() override {
        temp_tree::write_file(tree.mount + "/file", "contents");
        mkdir((tree.mount + "/dir").c_str(), 0755);
        temp_tree::write_file(tree.mount + "/dir/inner", "inner");
        ASSERT_EQ(m.boot(tree.mount, true), 0u);
    }
    void TearDown() override { filesys_reset_units(); }
};

}  // namespace

TEST_F(ReadOnly, NothingChanges) {
    const std::map<std::string, std::string> before = snapshot(tree.mount);
    uint32_t key = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "file", &key).ok());  // reading still works
    EXPECT_EQ(m.read(key, BUFFER, 100).res1, 8u);
    EXPECT_EQ(m.peek_text(BUFFER, 8), "contents");
    struct Case {
        const char* what;
        int32_t action;
        std::vector<uint32_t> args;
    };
    put_long(DATE, 5);
    const Case cases[] = {
        {"write", WRITE, {key, BUFFER, 8}},
        {"set file size", SET_FILE_SIZE, {key, 0, 0xFFFFFFFF}},
        {"findoutput", FINDOUTPUT, {bptr(HANDLE), 0, m.name("file")}},
        {"findoutput new", FINDOUTPUT, {bptr(HANDLE), 0, m.name("new")}},
        {"findupdate", FINDUPDATE, {bptr(HANDLE), 0, m.name("file")}},
        {"findupdate new", FINDUPDATE, {bptr(HANDLE), 0, m.name("new")}},
        {"delete", DELETE_OBJECT, {0, m.name("file")}},
        {"delete dir", DELETE_OBJECT, {0, m.name("dir/inner")}},
        {"rename", RENAME_OBJECT, {0, m.name("file"), 0, m.name("other", 1)}},
        {"create dir", CREATE_DIR, {0, m.name("newdir")}},
        {"protect", SET_PROTECT, {0, 0, m.name("file"), 0xF}},
        {"protect dir", SET_PROTECT, {0, 0, m.name("dir"), 0xF}},
        {"date", SET_DATE, {0, 0, m.name("file"), DATE}},
        {"rename disk", RENAME_DISK, {m.name("Other")}},
    };
    for (const Case& c : cases) {
        const result r = m.packet(c.action, c.args);
        EXPECT_EQ(r.res2, 214u) << c.what;
        EXPECT_NE(r.res1, 0xFFFFFFFFu) << c.what;
    }
    m.end(key);
    // Locks, scans and the volume information work, and say read-only.
    const result lock = m.locate("dir", -1);
    EXPECT_NE(lock.res1, 0u);
    ASSERT_TRUE(m.examine(lock.res1).ok());
    EXPECT_TRUE(m.examine_next(lock.res1).ok());
    m.free_lock(lock.res1);
    EXPECT_TRUE(m.packet(INFO_ACTION, {0, bptr(INFO)}).ok());
    EXPECT_EQ(get_long(INFO + 8), 80u);
    m.examine(0);
    EXPECT_EQ(fs_machine::fib_name(), "Work");
    EXPECT_EQ(snapshot(tree.mount), before);
}

// ---------------------------------------------------------------------------
// Disk images Amiga code inserts through emulator-control call 5

namespace {

constexpr uint32_t DRIVE = 1;
constexpr uint32_t DISK_NAME = NAMES + 0x300;
constexpr size_t IMAGE_BYTES = 901120;

// Call 5 through its entry in the emulator ROM (the trap at CONTROL_STUB): name, drive.
uint32_t insert_disk(const std::string& name) {
    for (size_t i = 0; i <= name.size(); i++) put_byte(DISK_NAME + (uint32_t)i, (uint8_t)name.c_str()[i]);
    put_long(STACK, 5);
    put_long(STACK + 4, DISK_NAME);
    put_long(STACK + 8, DRIVE);
    return call_stub(CONTROL_STUB);
}

// The disk-change checks until the requested disk is in (at most 40).
floppy_drive* change_disk() {
    for (int i = 0; i < 40 && std::strcmp(current_options.disk_image_names[DRIVE],
                                          requested_options.disk_image_names[DRIVE]) != 0;
         i++)
        disk_change_frame_tick();
    return &floppy_drive_table[DRIVE];
}

// Track 0 written by the disk DMA: every byte fill.
void write_track0(floppy_drive* d, uint8_t fill) {
    const std::vector<uint8_t> sectors(11 * 512, fill);
    const std::vector<uint16_t> words = disk_test::encode_track(sectors.data(), 0, 11);
    drive_write_mfm(d, words.data(), (int)words.size());
    if (d->file) std::fflush(d->file);
}

// The drive's write-protect line as the Amiga reads it (active low).
bool reports_write_protection() {
    floppy_control_write((0x0F & ~(1 << DRIVE)) << 3 | 0x07);  // select the drive, motor on
    return (floppy_status_bits() & 0x08) == 0;
}

std::string image_of(char fill) { return std::string(IMAGE_BYTES, fill); }

}  // namespace

// An image inserted from a read-only mount is write-protected: the drive
// says so, a disk write changes nothing, and the whole tree stays as it was.
TEST_F(ReadOnly, InsertedImageIsWriteProtected) {
    temp_tree::write_file(tree.mount + "/disk.adf", image_of('d'));
    const auto before = snapshot(tree.top);
    ASSERT_EQ(insert_disk(tree.mount + "/disk.adf"), 1u);
    floppy_drive* d = change_disk();
    ASSERT_NE(d->file, nullptr);
    EXPECT_TRUE(reports_write_protection());
    EXPECT_EQ(fcntl(fileno(d->file), F_GETFL) & O_ACCMODE, O_RDONLY);
    write_track0(d, 0xEE);
    floppy_reset();
    EXPECT_EQ(snapshot(tree.top), before);
}

// The image is opened at the call and the drive keeps that file: renames
// inside the mount before the insertion cannot swap in a link that leads
// out, and a disk write lands in the file that was named.
TEST_F(PacketEscape, InsertedImageIsTheOneNamedAtTheCall) {
    temp_tree::write_file(tree.mount + "/a.adf", image_of('a'));
    temp_tree::write_file(tree.outside + "/secret.adf", image_of('s'));
    ASSERT_EQ(symlink((tree.outside + "/secret.adf").c_str(), (tree.mount + "/b.adf").c_str()), 0);
    const auto before = outside_state();
    EXPECT_EQ(insert_disk(tree.mount + "/b.adf"), 0u);  // the link itself
    ASSERT_EQ(insert_disk(tree.mount + "/a.adf"), 1u);
    ASSERT_EQ(rename((tree.mount + "/a.adf").c_str(), (tree.mount + "/c.adf").c_str()), 0);
    ASSERT_EQ(rename((tree.mount + "/b.adf").c_str(), (tree.mount + "/a.adf").c_str()), 0);
    floppy_drive* d = change_disk();
    ASSERT_NE(d->file, nullptr);
    EXPECT_FALSE(reports_write_protection());
    write_track0(d, 0xEE);
    floppy_reset();
    EXPECT_EQ(outside_state(), before);
    EXPECT_EQ(temp_tree::read_file(tree.mount + "/c.adf").substr(0, 4), "\xEE\xEE\xEE\xEE");
}

// Every compressed form of a name is sought through the mount too: a
// suffixed link that leads out is not followed.
TEST_F(PacketEscape, CompressedFormsOfANameStayInside) {
    temp_tree::write_file(tree.outside + "/secret.adf", image_of('s'));
    if (!disk_test::gzip_into(tree.outside + "/secret.adf", tree.outside + "/secret.gz"))
        GTEST_SKIP() << "gzip is not installed";
    ASSERT_EQ(symlink((tree.outside + "/secret.gz").c_str(), (tree.mount + "/backup.gz").c_str()), 0);
    ASSERT_EQ(symlink(tree.outside.c_str(), (tree.mount + "/link").c_str()), 0);
    const auto before = outside_state();
    for (const std::string& name : {tree.mount + "/backup", tree.mount + "/backup.gz",
                                    tree.mount + "/link/secret", tree.mount + "/link/secret.adf"}) {
        EXPECT_EQ(insert_disk(name), 0u) << name;
        EXPECT_EQ(change_disk()->file, nullptr) << name;
    }
    // A compressed image that is inside opens, and its writes go to the copy.
    ASSERT_TRUE(disk_test::gzip_into(tree.outside + "/secret.adf", tree.mount + "/mine.gz"));
    const auto mount_before = snapshot(tree.mount);
    ASSERT_EQ(insert_disk(tree.mount + "/mine"), 1u);
    floppy_drive* d = change_disk();
    ASSERT_NE(d->file, nullptr);
    write_track0(d, 0xEE);
    floppy_reset();
    EXPECT_EQ(snapshot(tree.mount), mount_before);
    EXPECT_EQ(outside_state(), before);
}
