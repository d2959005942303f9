// The host file system's packets, built in chip RAM and sent through the
// real trap stubs on a temporary host directory: startup and the volume
// node, locks, examine and scans, volume information, the node cache, file
// handles and object changes, with the AmigaDOS error codes.
#include "tests/support/fs_packets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "core/startup.h"
#include "expansion/traps.h"

using namespace fs_test;

namespace {

// Each test starts from the same small tree: readme with 12 bytes, the directory dir, and
// dir/inner with one byte. Tests compare whole root listings and file sizes against it, so another
// entry here would break the scan tests, which expect exactly readme and dir plus what they add
// themselves.
struct Packets : testing::Test {
    temp_tree tree;
    fs_machine m;
    void SetUp() override {
        temp_tree::write_file(tree.mount + "/readme", "hello, world");
        mkdir((tree.mount + "/dir").c_str(), 0755);
        temp_tree::write_file(tree.mount + "/dir/inner", "x");
        // The boot comes after the files are made and gives 0 for success. As an ASSERT in SetUp,
        // a failure here keeps the test body from running on a machine without a unit.
        ASSERT_EQ(m.boot(tree.mount, false), 0u);
    }
    // TearDown runs before the members are destroyed, so the units are dropped, and their
    // descriptors closed, while the tree and the machine still exist.
    void TearDown() override { filesys_reset_units(); }
    std::string host(const std::string& rel) { return tree.mount + "/" + rel; }
    // Uses lstat, so a symbolic link counts as existing by itself, even when its target does not
    // exist.
    bool exists(const std::string& rel) {
        struct stat st;
        return lstat(host(rel).c_str(), &st) == 0;
    }
};

}  // namespace

TEST_F(Packets, StartupMakesTheVolumeNode) {
    fs_unit* u = m.unit();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(get_long(STARTUP_PACKET + 12), 0xFFFFFFFFu);
    EXPECT_EQ(get_long(DEVICE_NODE + 8), PORT);  // dn_Task
    EXPECT_EQ(get_long(VOLUME + 4), 2u);         // dol_Type: volume
    EXPECT_EQ(get_long(VOLUME + 8), PORT);
    EXPECT_EQ(get_long(VOLUME + 16), 3800u);
    EXPECT_EQ(get_long(VOLUME + 28), 0u);
    EXPECT_EQ(get_long(VOLUME + 32), 0x444F5301u);
    // The name is a BSTR inside the handler block. The volume node begins 32 bytes into the block,
    // so BLOCK + 76 is the same place as VOLUME + 44, which the RENAME_DISK test reads. The node
    // holds it as a BPTR, the address divided by 4.
    EXPECT_EQ(get_long(VOLUME + 40), bptr(BLOCK + 76));
    EXPECT_EQ(m.peek_text(BLOCK + 76, 5), std::string("\4Work"));
    EXPECT_EQ(get_long(DOS_INFO + 4), bptr(VOLUME));  // linked into the device list
    EXPECT_EQ(get_long(BLOCK + 22), 0u);
    // The notification message is part of the handler block too. The interrupt helper must later
    // give this same address for the unit's port.
    EXPECT_EQ(u->notify_message, BLOCK + 12);
    EXPECT_EQ(m.packet(CURRENT_VOLUME).res1, bptr(VOLUME));
}

TEST_F(Packets, StartupRefusals) {
    testing::internal::CaptureStderr();
    // No mount entry has this startup key. The stub returns 1, and the packet gets dp_Res1 0 with
    // 218, device not mounted.
    EXPECT_EQ(m.start(0x9999), 1u);
    EXPECT_EQ(get_long(STARTUP_PACKET + 12), 0u);
    EXPECT_EQ(get_long(STARTUP_PACKET + 16), 218u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed attempt to mount device"),
              std::string::npos);
    // A packet from a port with no unit, and one whose message is not in memory.
    put_long(MESSAGE + 10, PACKET);
    // The packet stub is entered by hand: packet in D3, message in A4, the process's port in A5.
    // No unit has port 0x7777, so the packet is answered with 209 without reaching a file system
    // action.
    cpu_state.data_reg[3] = PACKET;
    cpu_state.addr_reg[4] = MESSAGE;
    cpu_state.addr_reg[5] = 0x7777;
    put_long(PACKET + 8, FLUSH);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call_stub(0xF0FF30), 0u);
    EXPECT_EQ(get_long(PACKET + 16), 209u);
    cpu_state.addr_reg[4] = 0x300000;  // nothing is mapped there
    // A marker in dp_Res2. With an unusable message address the host must leave the packet alone,
    // so the marker has to survive the call.
    put_long(PACKET + 16, 0x5555);
    EXPECT_EQ(call_stub(0xF0FF30), 0u);
    EXPECT_EQ(get_long(PACKET + 16), 0x5555u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Filesystem was not initialized."), std::string::npos);
    EXPECT_NE(log.find("Bad address passed for packet."), std::string::npos);
}

// A handler block at 0 (an AllocMem that failed) or one that does not lie
// whole in memory: the startup fails and nothing is written there.
TEST_F(Packets, StartupRefusesABadHandlerBlock) {
    // Without this the unit from the boot would still be there, and the check that a refused start
    // leaves no unit would prove nothing.
    filesys_reset_units();
    // With a block at 0 the volume node would lie at 32, and its dol_Type at 32 + 4 = 0x24, among
    // the 68000's exception vectors. The value is kept to show that the refused start did not
    // write it.
    const uint32_t vectors = get_long(0x24);
    struct Case {
        uint32_t block;
        const char* what;
    };
    // The block takes 157 bytes, so the start address alone decides nothing. At 0x80000 - 100 the
    // first 100 bytes are inside and 57 stick out; at 0xFFFFFFF0 the end wraps round to 0x8D,
    // below the start, where a plain comparison of the end with a limit would pass.
    const Case cases[] = {
        {0, "block at 0"},
        {0x80000 - 100, "past the end of chip RAM"},
        {0xBFE001, "over the CIAs"},
        {0xFFFFFFF0, "wrapping the address space"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.start(STARTUP_KEY, c.block), 1u) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed attempt to mount device"),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(get_long(STARTUP_PACKET + 16), 218u) << c.what;
        EXPECT_EQ(m.unit(), nullptr) << c.what;
    }
    EXPECT_EQ(get_long(0x24), vectors);
    EXPECT_EQ(get_long(32 + 28), 0u);  // no lock list over the vectors
    // A good block is still accepted after the refusals, so a failed start leaves nothing behind
    // that blocks the next one.
    EXPECT_EQ(m.start(STARTUP_KEY), 0u);
}

// Open files and scans of all units together stay below the descriptor
// limit by a margin; beyond it an open fails with 103, and a closed file
// makes room again.
TEST_F(Packets, DescriptorsOverAllUnits) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max > limit.rlim_cur) {
        // The start-up raises the soft limit to the hard one.
        const struct rlimit saved = limit;
        // The soft limit is first lowered, to 256 or to the hard limit if that is smaller, so that
        // the raise has something to do and its effect can be seen.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        raise_descriptor_limit();
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(limit.rlim_cur, saved.rlim_max);
    }
    fs_descriptor_budget_init();
    // A limit of INT_MAX or more, such as an unlimited one, is left out of the comparison, since
    // the budget need not equal the plain difference there.
    if (limit.rlim_cur < (rlim_t)INT_MAX) {
        EXPECT_EQ((rlim_t)fs_descriptor_budget, limit.rlim_cur - FS_DESCRIPTOR_MARGIN);
    }

    // A second unit on another directory, started from its own port.
    temp_tree second;
    temp_tree::write_file(second.mount + "/other", "two");
    ASSERT_EQ(mount_table_add("Two", second.mount.c_str(), 0, 0, 0, 0), nullptr);
    // The first half of a mount: the stub at 0xF0FF20 takes the device node in A3 and the mount
    // entry's index in D6, and remembers the key from dn_Startup for that entry. The startup
    // packet below must carry the same key, or no entry is found for it.
    put_long(DEVICE_NODE + 28, STARTUP_KEY + 1);
    cpu_state.addr_reg[3] = DEVICE_NODE;
    cpu_state.data_reg[6] = 1;
    call_stub(0xF0FF20);
    // The second unit needs its own block and port. Units are found by port, so sharing PORT would
    // mix it up with the first.
    constexpr uint32_t BLOCK2 = 0x19000, PORT2 = 0x19800;
    put_long(STARTUP_PACKET + 24, STARTUP_KEY + 1);
    cpu_state.data_reg[3] = STARTUP_PACKET;
    cpu_state.addr_reg[2] = DOS_BASE;
    cpu_state.addr_reg[3] = BLOCK2;
    cpu_state.addr_reg[5] = PORT2;
    ASSERT_EQ(call_stub(0xF0FF40), 0u);

    // Five opens alternate between the ports: i = 0, 2, 4 on PORT and 1, 3 on PORT2. Neither unit
    // has five files itself, so the refusals below can only come from a count shared by both.
    fs_descriptor_budget = 5;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 5; i++) {
        m.port = i % 2 ? PORT2 : PORT;
        uint32_t key = 0;
        ASSERT_TRUE(m.open(FINDINPUT, i % 2 ? "other" : "readme", &key).ok()) << i;
        keys.push_back(key);
    }
    for (uint32_t port : {PORT, PORT2}) {
        m.port = port;
        EXPECT_EQ(m.open(FINDINPUT, port == PORT ? "readme" : "other").res2, 103u);
        const result root = m.locate("");
        // Examining the root lock needs no descriptor and works with the budget used up. The first
        // ExNext has to open the directory for the scan, and that is what fails with 103.
        ASSERT_TRUE(m.examine(root.res1).ok());
        EXPECT_EQ(m.examine_next(root.res1).res2, 103u);
        m.free_lock(root.res1);
    }
    // keys[1] was opened through PORT2, so it has to be closed there. The room it leaves is then
    // used by the other unit, which shows again that the budget is common.
    m.port = PORT2;
    EXPECT_TRUE(m.end(keys[1]).ok());
    m.port = PORT;
    EXPECT_TRUE(m.open(FINDINPUT, "readme").ok());
    // The budget is global and outlives this test, so the real value is computed again for the
    // tests that follow.
    fs_descriptor_budget_init();
}

TEST_F(Packets, SimpleActions) {
    struct Case {
        int32_t type;
        uint32_t res1, res2;
    };
    // The two unknown types, one of them negative, give 209, action not known, with dp_Res1 0.
    const Case cases[] = {
        {FLUSH, 0xFFFFFFFF, 0}, {IS_FILESYSTEM, 0xFFFFFFFF, 0}, {999, 0, 209}, {-5, 0, 209}};
    for (const Case& c : cases) {
        const result r = m.packet(c.type);
        EXPECT_EQ(r.res1, c.res1) << c.type;
        EXPECT_EQ(r.res2, c.res2) << c.type;
    }
    // The last packet sent was the refused type -5, so a refusal is marked as done just like a
    // success.
    EXPECT_EQ(get_long(MESSAGE + 4), 0xFFFFFFFFu);  // the done mark
}

TEST_F(Packets, SharedAndExclusiveLocks) {
    // Access 0 is taken as a shared lock and stored as -2, the same value an explicit shared
    // request gives.
    const result a = m.locate("readme", 0);  // access 0: shared
    ASSERT_NE(a.res1, 0u);
    EXPECT_EQ(get_long((a.res1 << 2) + 8), 0xFFFFFFFEu);
    EXPECT_EQ(get_long((a.res1 << 2) + 12), PORT);
    EXPECT_EQ(get_long((a.res1 << 2) + 16), bptr(VOLUME));
    EXPECT_EQ(get_long(VOLUME + 28), a.res1);  // at the head of the lock list
    // The other spelling leads to the same object, and a second shared lock on it is allowed. New
    // locks go in at the head, so this one links to the first.
    const result b = m.locate("README", -2);
    ASSERT_NE(b.res1, 0u);
    EXPECT_EQ(get_long(b.res1 << 2), a.res1);  // linked to the first
    EXPECT_EQ(m.locate("readme", -1).res2, 202u);
    EXPECT_TRUE(m.free_lock(a.res1).ok());
    // The freed lock was at the tail of the list. Taking it out must leave the head as it was and
    // end the second lock's link with 0.
    EXPECT_EQ(get_long(VOLUME + 28), b.res1);
    EXPECT_EQ(get_long(b.res1 << 2), 0u);
    // One shared lock is still held, so an exclusive one is refused until the count reaches zero.
    EXPECT_EQ(m.locate("readme", -1).res2, 202u);
    EXPECT_TRUE(m.free_lock(b.res1).ok());
    const result x = m.locate("readme", -1);
    ASSERT_NE(x.res1, 0u);
    EXPECT_EQ(get_long((x.res1 << 2) + 8), 0xFFFFFFFFu);
    EXPECT_EQ(m.locate("readme", -2).res2, 202u);
    // Copying would make a second lock on the same object, which an exclusive lock forbids.
    EXPECT_EQ(m.packet(COPY_DIR, {x.res1}).res2, 202u);
    EXPECT_TRUE(m.free_lock(x.res1).ok());
    // A lock freed twice, or one this unit never made, is refused.
    EXPECT_EQ(m.free_lock(x.res1).res2, 211u);
    // A made-up lock at 0x7000 with the root's real key. It is refused although its key is good,
    // so a lock is known by its address among those the unit handed out, not by its contents.
    put_long(0x7000 + 4, m.unit()->root.key);
    EXPECT_EQ(m.free_lock(bptr(0x7000)).res2, 211u);
    // Lock 0 stands for the root, and freeing it succeeds without doing anything to the list.
    EXPECT_TRUE(m.free_lock(0).ok());
    EXPECT_EQ(get_long(VOLUME + 28), 0u);
    // A lock whose object has gone (no packet removes a locked object, so
    // the node goes here by hand): 205, and its block is given back.
    const result gone = m.locate("dir/inner");
    ASSERT_NE(gone.res1, 0u);
    a_inode* inner = aino_from_key(m.unit(), get_long((gone.res1 << 2) + 4));
    ASSERT_NE(inner, nullptr);
    inner->lock_count = 0;
    aino_delete(m.unit(), inner);
    EXPECT_EQ(m.free_lock(gone.res1).res2, 205u);
    // A block begins one longword before its lock, so lock - 4 at BLOCK means that it is now the
    // first in the pool. It is given back despite the 205, and the host forgets the lock, so that
    // freeing it again gives 211.
    EXPECT_EQ(get_long(BLOCK), (gone.res1 << 2) - 4);
    EXPECT_EQ(get_long(VOLUME + 28), 0u);
    EXPECT_EQ(m.free_lock(gone.res1).res2, 211u);
    EXPECT_EQ(m.locate("missing").res2, 205u);
    EXPECT_EQ(m.locate("readme/x").res2, 212u);
}

TEST_F(Packets, LockListExhausted) {
    m.pool_enabled = false;
    put_long(BLOCK, 0);
    // Markers for the case of an empty pool taken for a block at address 0. Its link would be at
    // 0, the lock at 4 and the lock's key at 8, so these three longwords would show a write there.
    put_long(0, 0x11111111);
    put_long(4, 0x22222222);
    const result r = m.locate("readme");
    EXPECT_EQ(r.res1, 0u);
    EXPECT_EQ(r.res2, 103u);
    EXPECT_EQ(get_long(0), 0x11111111u);
    EXPECT_EQ(get_long(4), 0x22222222u);
    EXPECT_EQ(get_long(8), 0u);
    // Nothing was taken: once blocks are back the exclusive lock works.
    m.pool_enabled = true;
    // An exclusive lock is the strictest test that the failed request left no lock count on the
    // node.
    EXPECT_NE(m.locate("readme", -1).res1, 0u);
    m.pool_enabled = false;
    put_long(BLOCK, 0);
    // The new directory is returned with a lock, so a missing block must be noticed before the
    // host directory is made. Otherwise the caller would get an error for a directory that exists.
    EXPECT_EQ(m.packet(CREATE_DIR, {0, m.name("newdir")}).res2, 103u);
    EXPECT_FALSE(exists("newdir"));
}

TEST_F(Packets, CopyDirParentSameLock) {
    const result dir = m.locate("dir");
    const result inner = m.locate("dir/inner");
    const result copy = m.packet(COPY_DIR, {inner.res1});
    ASSERT_NE(copy.res1, 0u);
    EXPECT_NE(copy.res1, inner.res1);
    EXPECT_EQ(m.packet(SAME_LOCK, {copy.res1, inner.res1}).res1, 0xFFFFFFFFu);
    EXPECT_EQ(m.packet(SAME_LOCK, {dir.res1, inner.res1}).res1, 0u);
    // Two zero locks both mean the root and so are the same object, while 0 and the lock on dir
    // are not.
    EXPECT_EQ(m.packet(SAME_LOCK, {0, 0}).res1, 0xFFFFFFFFu);
    EXPECT_EQ(m.packet(SAME_LOCK, {0, dir.res1}).res1, 0u);
    const result parent = m.packet(PARENT, {inner.res1});
    EXPECT_EQ(m.packet(SAME_LOCK, {parent.res1, dir.res1}).res1, 0xFFFFFFFFu);
    const result top = m.packet(PARENT, {dir.res1});
    ASSERT_NE(top.res1, 0u);
    EXPECT_EQ(get_long((top.res1 << 2) + 4), 0u);  // the root's key
    // The root has no parent. This is answered with lock 0 and error 0, so a caller tells it from
    // a failure by dp_Res2.
    const result none = m.packet(PARENT, {top.res1});
    EXPECT_EQ(none.res1, 0u);
    EXPECT_EQ(none.res2, 0u);
    EXPECT_EQ(m.packet(PARENT, {0}).res1, 0u);
    EXPECT_EQ(m.packet(COPY_DIR, {0}).res1, 0u);
    // A key that no node has. The same bad lock gives 211 from PARENT but 205 from COPY_DIR, and
    // callers may see either.
    put_long(0x7000 + 4, 0x7FFFFFFF);
    EXPECT_EQ(m.packet(PARENT, {bptr(0x7000)}).res2, 211u);
    EXPECT_EQ(m.packet(COPY_DIR, {bptr(0x7000)}).res2, 205u);
    for (uint32_t l : {dir.res1, inner.res1, copy.res1, parent.res1, top.res1})
        EXPECT_TRUE(m.free_lock(l).ok());
}

TEST_F(Packets, PathWalk) {
    // README finds readme; the node keeps the Amiga's spelling.
    const result r = m.locate("README");
    ASSERT_NE(r.res1, 0u);
    EXPECT_TRUE(m.examine(r.res1).ok());
    EXPECT_EQ(m.fib_name(), "README");
    EXPECT_EQ(get_long(FIB + 124), 12u);
    m.free_lock(r.res1);
    mkdir(host("one").c_str(), 0755);
    mkdir(host("one/two").c_str(), 0755);
    struct Case {
        const char* path;
        uint32_t res2;
    };
    // An empty part between slashes steps to the parent, and at the root it stays there. So
    // "one/two//two" goes to one/two, back to one and down to two again, and "//readme" still
    // finds readme. A missing name gives 205, but a file with more path after it, as in
    // "dir/inner/x", gives 212. What stands before the colon is dropped.
    const Case cases[] = {
        {"one/two", 0},
        {"ONE/Two", 0},
        {"one/missing/three", 205},
        {"one/two/three", 205},
        {"Work:one", 0},
        {"/readme", 0},
        {"//readme", 0},
        {"one//readme", 0},
        {"one/two//two", 0},
        {"one/", 0},
        {"readme/", 0},
        {"", 0},
        {"Work:", 0},
        {":dir/inner", 0},
        {"dir/inner/x", 212},
    };
    for (const Case& c : cases) {
        const result got = m.locate(c.path);
        EXPECT_EQ(got.res2, c.res2) << c.path;
        if (got.res1) m.free_lock(got.res1);
    }
}

TEST_F(Packets, ExamineObjectAndScan) {
    // Lock 0 examines the root: its type is 1 and its name is the volume's, not that of the host
    // directory. The key 0xFFFFFFFF it leaves in the block marks a scan that has not yet begun.
    EXPECT_TRUE(m.examine(0).ok());
    EXPECT_EQ(get_long(FIB + 0), 0xFFFFFFFFu);
    EXPECT_EQ(get_long(FIB + 4), 1u);
    EXPECT_EQ(get_long(FIB + 120), 1u);
    EXPECT_EQ(m.fib_name(), "Work");
    // The name has 120 characters, but the file info block has room for 106 after the length byte,
    // so the listing shows it cut to that length.
    const std::string long_name(120, 'L');
    temp_tree::write_file(host(long_name), "");
    // The mode is set outright, because the one the file was created with depends on the umask.
    chmod(host("readme").c_str(), 0644);
    std::set<std::string> seen;
    // The count is bounded so that a scan which never reports its end with 232 cannot hang the
    // test.
    for (int i = 0; i < 10; i++) {
        const result r = m.examine_next(0);
        if (!r.ok()) {
            EXPECT_EQ(r.res2, 232u);
            break;
        }
        const std::string name = m.fib_name();
        seen.insert(name);
        if (name == "readme") {
            EXPECT_EQ((int32_t)get_long(FIB + 4), -3);
            // The low four protection bits deny when set. Mode 0644 lets the owner read and write
            // but not execute, so just bit 1 is set, giving 2.
            EXPECT_EQ(get_long(FIB + 116), 2u);  // rw-: E set
            EXPECT_EQ(get_long(FIB + 124), 12u);
            struct stat st;
            stat(host("readme").c_str(), &st);
            const dos_date d = unix_time_to_dos_date(st.st_mtime);
            EXPECT_EQ(get_long(FIB + 132), (uint32_t)d.days);
            EXPECT_EQ(get_long(FIB + 136), (uint32_t)d.minutes);
            EXPECT_EQ(get_long(FIB + 144), 0u);
        }
        if (name == "dir") {
            EXPECT_EQ(get_long(FIB + 4), 2u);
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"readme", "dir", long_name.substr(0, 106)}));
    // A file's block, and a key no scan has.
    const result f = m.locate("readme");
    EXPECT_TRUE(m.examine(f.res1).ok());
    EXPECT_EQ(get_long(FIB), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.examine_next(f.res1).res2, 232u);
    // fib_DiskKey carries the scan from one ExNext to the next, so an overwritten key loses the
    // scan and gives 232 instead of starting again.
    put_long(FIB, 0x12345);
    EXPECT_EQ(m.examine_next(0).res2, 232u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ExNext called for a file!"), std::string::npos);
    EXPECT_NE(log.find("Couldn't find a matching ExKey"), std::string::npos);
    // A block outside memory is not written.
    EXPECT_EQ(m.packet(EXAMINE_OBJECT, {0, bptr(0x1FFF00)}).res2, 103u);
    // The block before this one starts 0x100 bytes before the end of memory and needs 260, so 4
    // bytes would fall outside. This one lies in the ROM, which can be read but not written, so it
    // is refused in the same way.
    EXPECT_EQ(m.packet(EXAMINE_OBJECT, {0, bptr(0xF80000)}).res2, 103u);
    m.free_lock(f.res1);
}

TEST_F(Packets, ScanSkipsLinksAndSpecialFiles) {
    symlink("/etc", host("link").c_str());
    mkfifo(host("fifo").c_str(), 0644);
    std::set<std::string> seen;
    put_long(FIB, 0);
    ASSERT_TRUE(m.examine(0).ok());
    while (m.examine_next(0).ok()) seen.insert(m.fib_name());
    EXPECT_EQ(seen, (std::set<std::string>{"readme", "dir"}));
    // The scan and the path walk must agree: an entry that is not listed cannot be reached by name
    // either. For the fifo this also matters because a plain open for reading would wait for a
    // writer.
    EXPECT_EQ(m.locate("link").res2, 205u);
    EXPECT_EQ(m.open(FINDINPUT, "fifo").res2, 205u);
}

TEST_F(Packets, ManyScansAtOnce) {
    // 101 scans: the first one's slot is taken over.
    std::vector<uint32_t> keys;
    for (int i = 0; i < 101; i++) {
        // The starting key is put back each time, so each call begins a new scan instead of
        // continuing the previous one, and leaves that scan's own key in the block.
        put_long(FIB, 0xFFFFFFFF);
        ASSERT_TRUE(m.examine_next(0).ok());
        keys.push_back(get_long(FIB));
    }
    testing::internal::CaptureStderr();
    // The scan that lost its slot ends with 232, while the newest, asked next, goes on. The
    // overflow is reported in the log but does not make a call fail.
    put_long(FIB, keys[0]);
    EXPECT_EQ(m.examine_next(0).res2, 232u);
    put_long(FIB, keys[100]);
    EXPECT_TRUE(m.examine_next(0).ok());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Houston, we have a BIG problem."),
              std::string::npos);
}

TEST_F(Packets, InfoData) {
    for (int32_t type : {DISK_INFO, INFO_ACTION}) {
        // The two actions differ in where the block is: DISK_INFO has it as the first argument,
        // INFO_ACTION as the second, after a lock.
        const result r = type == DISK_INFO ? m.packet(type, {bptr(INFO)}) : m.packet(type, {0, bptr(INFO)});
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(get_long(INFO + 4), 0u);
        // 82 is AmigaDOS's state for a validated, writable disk.
        EXPECT_EQ(get_long(INFO + 8), 82u);
        EXPECT_GT(get_long(INFO + 12), 0u);
        EXPECT_LE(get_long(INFO + 16), get_long(INFO + 12));
        EXPECT_GT(get_long(INFO + 20), 0u);
        EXPECT_EQ(get_long(INFO + 24), 0x444F5301u);
        EXPECT_EQ(get_long(INFO + 28), bptr(VOLUME));
    }
    // The info block is 36 bytes long and just 16 are left before 0x200000, so nothing is written
    // and the answer is 103.
    EXPECT_EQ(m.packet(DISK_INFO, {bptr(0x1FFFF0)}).res2, 103u);
}

TEST_F(Packets, NodeCacheEviction) {
    mkdir(host("many").c_str(), 0755);
    for (int i = 0; i < 520; i++) temp_tree::write_file(host("many/f" + std::to_string(i)), "");
    fs_unit* u = m.unit();
    // This lock is held through the whole eviction. A locked node is not on the list of unlocked
    // ones, which is why the count below is exactly 500 for f1 to f500.
    const result held = m.locate("many/f0");
    for (int i = 1; i <= 500; i++) {
        const result r = m.locate("many/f" + std::to_string(i));
        ASSERT_NE(r.res1, 0u) << i;
        m.free_lock(r.res1);
    }
    EXPECT_EQ(u->lru_count, 500);
    const size_t nodes = u->nodes.size();
    const result r = m.locate("many/F501");  // the 501st unlocked node
    m.free_lock(r.res1);
    // Going over the limit frees at least 50 nodes at once rather than one, so from 501 at most
    // 451 remain.
    EXPECT_LE(u->lru_count, 501 - 50);
    EXPECT_LE(u->nodes.size(), nodes + 1 - 50);
    // The locked node stays; the evicted ones are found again.
    EXPECT_TRUE(m.examine(held.res1).ok());
    EXPECT_EQ(m.fib_name(), "f0");
    const result again = m.locate("many/f1");
    EXPECT_NE(again.res1, 0u);
    m.free_lock(again.res1);
    m.free_lock(held.res1);
    // A scan of the directory lists every entry once, also while the cache
    // evicts the nodes it makes.
    const result dir = m.locate("many");
    ASSERT_TRUE(m.examine(dir.res1).ok());
    std::set<std::string> seen;
    while (m.examine_next(dir.res1).ok()) seen.insert(m.fib_name());
    // 520 entries are more than the 500 unlocked nodes the cache keeps, so nodes must be evicted
    // while this scan runs. It still has to reach each name.
    EXPECT_EQ(seen.size(), 520u);
    EXPECT_LE(u->lru_count, 501);
    m.free_lock(dir.res1);
}

TEST_F(Packets, FileHandles) {
    uint32_t key = 0;
    // FINDOUTPUT creates the file and holds it exclusively until END, so the opens and locks below
    // fail while the handle itself goes on working.
    ASSERT_TRUE(m.open(FINDOUTPUT, "new", &key).ok());
    EXPECT_NE(key, 0u);
    m.poke_text(BUFFER, "0123456789");
    EXPECT_EQ(m.write(key, BUFFER, 10).res1, 10u);
    EXPECT_EQ(m.open(FINDINPUT, "new").res2, 202u);  // held exclusively
    EXPECT_EQ(m.locate("new").res2, 202u);
    // The object is named by the handle's key, so it can be examined although a lock on it is
    // refused. The size already counts the 10 bytes written before the close.
    EXPECT_TRUE(m.packet(EXAMINE_FH, {key, bptr(FIB)}).ok());
    EXPECT_EQ(m.fib_name(), "new");
    EXPECT_EQ(get_long(FIB + 124), 10u);
    EXPECT_TRUE(m.end(key).ok());
    EXPECT_EQ(temp_tree::read_file(host("new")), "0123456789");

    ASSERT_TRUE(m.open(FINDINPUT, "NEW", &key).ok());
    uint32_t second = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "new", &second).ok());  // shared
    EXPECT_EQ(m.open(FINDOUTPUT, "new").res2, 202u);
    EXPECT_EQ(m.read(key, BUFFER + 0x100, 4).res1, 4u);
    EXPECT_EQ(m.peek_text(BUFFER + 0x100, 4), "0123");
    // SEEK returns the position before the move. After reading 4 bytes that is 4, and an offset of
    // 2 from there leads to 6, where the next read finds the last 4 bytes.
    EXPECT_EQ(m.packet(SEEK, {key, 2, 0}).res1, 4u);       // from the current position
    EXPECT_EQ(m.read(key, BUFFER + 0x100, 100).res1, 4u);  // 6..9
    EXPECT_EQ(m.peek_text(BUFFER + 0x100, 4), "6789");
    EXPECT_EQ(m.packet(SEEK, {key, 0, 1}).res1, 10u);  // to the end: the old position
    EXPECT_EQ(m.read(key, BUFFER, 10).res1, 0u);
    // Mode -1 counts from the beginning, so offset -1 is out of range. The next seek still reports
    // 10 as the old position, which shows that the refused one moved nothing.
    EXPECT_EQ(m.packet(SEEK, {key, 0xFFFFFFFF, 0xFFFFFFFF}).res2, 219u);  // before the beginning
    EXPECT_EQ(m.packet(SEEK, {key, 3, 0xFFFFFFFF}).res1, 10u);
    EXPECT_EQ(m.read(key, BUFFER + 0x100, 1).res1, 1u);
    EXPECT_EQ(m.peek_text(BUFFER + 0x100, 1), "3");
    EXPECT_TRUE(m.end(key).ok());
    EXPECT_TRUE(m.end(second).ok());

    // A missing key.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.read(0x999, BUFFER, 4).res1, 0u);
    EXPECT_EQ(m.write(0x999, BUFFER, 4).res1, 0u);
    EXPECT_EQ(m.packet(SEEK, {0x999, 0, 0}).res2, 211u);
    EXPECT_EQ(m.packet(SET_FILE_SIZE, {0x999, 0, 0}).res2, 205u);
    // Ending an unknown key succeeds, while SEEK and SET_FILE_SIZE refuse it with different codes,
    // 211 and 205. READ and WRITE give dp_Res1 0.
    EXPECT_TRUE(m.end(0x999).ok());
    EXPECT_TRUE(m.packet(EXAMINE_FH, {0x999, bptr(FIB)}).ok());
    EXPECT_EQ(get_long(FIB + 4), 1u);  // the root
    EXPECT_NE(testing::internal::GetCapturedStderr().find("couldn't find key"), std::string::npos);

    struct Case {
        int32_t action;
        const char* name;
        uint32_t res2;
    };
    const Case opens[] = {
        {FINDINPUT, "missing", 205},  {FINDINPUT, "dir", 212},      {FINDOUTPUT, "dir", 212},
        {FINDUPDATE, "dir/x/y", 205}, {FINDINPUT, "readme/x", 212}, {FINDOUTPUT, "missing/x", 205},
    };
    for (const Case& c : opens) EXPECT_EQ(m.open(c.action, c.name).res2, c.res2) << c.name;
    ASSERT_TRUE(m.open(FINDUPDATE, "dir/created", &key).ok());  // FINDUPDATE makes a missing file
    EXPECT_TRUE(exists("dir/created"));
    EXPECT_TRUE(m.end(key).ok());
}

TEST_F(Packets, SetFileSize) {
    temp_tree::write_file(host("ten"), "0123456789");
    uint32_t key = 0, other = 0;
    ASSERT_TRUE(m.open(FINDUPDATE, "ten", &key).ok());
    // Mode -1 makes the size absolute. The file grows from 10 to 100 bytes, and the 90 new ones
    // read as zero.
    EXPECT_EQ(m.packet(SET_FILE_SIZE, {key, 100, 0xFFFFFFFF}).res1, 100u);
    struct stat st;
    stat(host("ten").c_str(), &st);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(temp_tree::read_file(host("ten")).substr(10), std::string(90, '\0'));
    // The position is put beyond the coming end on purpose: cutting the file to 4 must move it
    // from 10 back to 4.
    EXPECT_EQ(m.packet(SEEK, {key, 10, 0xFFFFFFFF}).res2, 0u);
    EXPECT_EQ(m.packet(SET_FILE_SIZE, {key, 4, 0xFFFFFFFF}).res1, 4u);
    EXPECT_EQ(m.packet(SEEK, {key, 0, 0}).res1, 4u);  // the position pulled back
    stat(host("ten").c_str(), &st);
    EXPECT_EQ(st.st_size, 4);
    // Not below another handle's position.
    ASSERT_TRUE(m.open(FINDINPUT, "ten", &other).ok());
    EXPECT_EQ(m.packet(SEEK, {other, 3, 0xFFFFFFFF}).res2, 0u);
    // The other handle stands at 3, so the request for 1 is cut short there. It counts as a
    // success, and dp_Res1 tells the caller the size really set.
    EXPECT_EQ(m.packet(SET_FILE_SIZE, {key, 1, 0xFFFFFFFF}).res1, 3u);
    EXPECT_EQ(m.packet(SET_FILE_SIZE, {key, 0xFFFFFFFF, 0xFFFFFFFF}).res2, 219u);
    m.end(key);
    m.end(other);
}

TEST_F(Packets, BuffersAtTheEdgesOfMemory) {
    std::string data(0x30000, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + 1);
    temp_tree::write_file(host("big"), data);
    uint32_t key = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "big", &key).ok());
    // 512 KB of chip RAM, mirrored up to 0x200000; nothing after that.
    const uint32_t end = 0x200000;
    const uint32_t rom_before = get_long(0xF80000), emulator_rom_before = get_long(0xF00000);
    struct Case {
        uint32_t buffer, length;
        uint32_t res1, res2;
    };
    // A read that starts in memory is shortened to what fits: from 0x200000 - 0x100 just 0x100 of
    // the 0x1000 bytes arrive, without an error. One that starts outside, or in memory that cannot
    // be written, moves nothing and gives -1 with 103. The last case asks for far more than the
    // file holds and gets the 0x30000 - 0x1200 = 0x2EE00 bytes after the position, at an odd
    // address.
    const Case cases[] = {
        {end - 0x100, 0x1000, 0x100, 0},        // runs past the end: what lies inside
        {end - 0x100, 0x100, 0x100, 0},         // ends on the last byte
        {end - 1, 1, 1, 0},                     // the last byte alone
        {end, 0x100, 0xFFFFFFFF, 103},          // wholly outside
        {0xF80000, 0x10, 0xFFFFFFFF, 103},      // into the ROM
        {0xF00000, 0x10, 0xFFFFFFFF, 103},      // into the emulator ROM
        {0xFFFFFF00, 0x1000, 0xFFFFFFFF, 103},  // wraps the address space
        {BUFFER, 0xFFFFFFFF, 0xFFFFFFFF, 103},  // negative length
        {BUFFER, 0, 0, 0},
        {BUFFER + 0x123, 0x7FFFFFFF, 0x30000 - 0x1200, 0},  // up to the end of the file
    };
    for (const Case& c : cases) {
        m.packet(SEEK, {key, 0x1200, 0xFFFFFFFF});
        put_long(end - 4, 0x01020304);
        const result r = m.read(key, c.buffer, c.length);
        EXPECT_EQ(r.res1, c.res1) << std::hex << c.buffer;
        EXPECT_EQ(r.res2, c.res2) << std::hex << c.buffer;
        // -1 marks a failure and not a count, so it is turned into 0 before the position is worked
        // out from it.
        const uint32_t moved = r.res1 == 0xFFFFFFFF ? 0 : r.res1;
        if (c.buffer < end && moved) {
            EXPECT_EQ(m.peek_text(c.buffer, moved), data.substr(0x1200, moved)) << std::hex << c.buffer;
        }
        // The file position follows what was moved.
        EXPECT_EQ(m.packet(SEEK, {key, 0, 0}).res1, 0x1200u + moved) << std::hex << c.buffer;
    }
    EXPECT_EQ(get_long(0xF80000), rom_before);
    EXPECT_EQ(get_long(0xF00000), emulator_rom_before);
    m.end(key);
    // Writes take what lies inside memory.
    ASSERT_TRUE(m.open(FINDOUTPUT, "out", &key).ok());
    for (uint32_t i = 0; i < 0x200; i++) put_byte(end - 0x200 + i, i & 0xFF);
    // A write cut short at the end of memory reports both: 0x200 bytes written and error 103. This
    // differs from READ, where the shortened transfer has error 0.
    const result w = m.write(key, end - 0x200, 0x10000);
    EXPECT_EQ(w.res1, 0x200u);
    EXPECT_EQ(w.res2, 103u);
    EXPECT_EQ(m.write(key, end + 0x10, 0x10).res1, 0xFFFFFFFFu);
    EXPECT_EQ(m.write(key, 0xF80000, 0x10).res1, 0x10u);  // reading the ROM is fine
    m.end(key);
    const std::string out = temp_tree::read_file(host("out"));
    // 0x200 bytes from the first write and 0x10 from the ROM. The refused write between them must
    // have added nothing.
    ASSERT_EQ(out.size(), 0x210u);
    for (uint32_t i = 0; i < 0x200; i++) ASSERT_EQ((uint8_t)out[i], i & 0xFF) << i;
}

TEST_F(Packets, DeleteAndRename) {
    mkdir(host("full").c_str(), 0755);
    temp_tree::write_file(host("full/f"), "f");
    struct Case {
        const char* name;
        uint32_t res2;
    };
    // "Work:" and the empty name both mean the root, which is in use as long as the volume is
    // mounted and so gives 202. A directory with something in it gives 216.
    const Case deletes[] = {{"full", 216}, {"missing", 205}, {"Work:", 202}, {"", 202}};
    for (const Case& c : deletes)
        EXPECT_EQ(m.packet(DELETE_OBJECT, {0, m.name(c.name)}).res2, c.res2) << c.name;
    EXPECT_TRUE(exists("full"));
    // In use: a lock, an open handle.
    const result lock = m.locate("full/f");
    EXPECT_EQ(m.packet(DELETE_OBJECT, {0, m.name("full/f")}).res2, 202u);
    // Renaming an object needs it free of locks and handles, just as deleting it does.
    EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("full/f"), 0, m.name("g", 1)}).res2, 202u);
    m.free_lock(lock.res1);
    uint32_t key = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "readme", &key).ok());
    EXPECT_EQ(m.packet(DELETE_OBJECT, {0, m.name("readme")}).res2, 202u);
    EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("readme"), 0, m.name("other", 1)}).res2, 202u);
    EXPECT_EQ(m.read(key, BUFFER, 5).res1, 5u);  // the handle still works
    m.end(key);
    EXPECT_TRUE(exists("readme"));

    // The directory could not be deleted before because of this file. Once it has gone, the
    // directory can go too, so no node below it is left counting as content.
    EXPECT_TRUE(m.packet(DELETE_OBJECT, {0, m.name("full/F")}).ok());
    EXPECT_FALSE(exists("full/f"));
    EXPECT_TRUE(m.packet(DELETE_OBJECT, {0, m.name("full")}).ok());
    EXPECT_FALSE(exists("full"));

    // The target is checked without regard to case, so "DIR" clashes with dir although the host
    // would allow both names. The source stays in place through these refusals.
    const Case renames[] = {{"readme", 203}, {"DIR", 203}, {"missing/x", 205}, {"readme/x", 212}};
    for (const Case& c : renames)
        EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("dir/inner"), 0, m.name(c.name, 1)}).res2, c.res2)
            << c.name;
    // A directory cannot move into itself; this is refused as in use, like renaming the root.
    EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("dir"), 0, m.name("dir/sub", 1)}).res2, 202u);
    EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("Work:"), 0, m.name("x", 1)}).res2, 202u);
    // A directory moves with the nodes known below it, and a lock on one of
    // them follows.
    const result inner = m.locate("dir/inner");
    EXPECT_TRUE(m.packet(RENAME_OBJECT, {0, m.name("dir"), 0, m.name("moved", 1)}).ok());
    EXPECT_FALSE(exists("dir"));
    EXPECT_TRUE(exists("moved/inner"));
    EXPECT_TRUE(m.examine(inner.res1).ok());
    EXPECT_EQ(m.fib_name(), "inner");
    ASSERT_TRUE(m.open(FINDINPUT, "moved/inner", &key).ok());
    EXPECT_EQ(m.read(key, BUFFER, 1).res1, 1u);
    m.end(key);
    // The lock taken before the rename still works, and its parent reports the new name. The node
    // was moved, not made anew.
    const result parent = m.packet(PARENT, {inner.res1});
    EXPECT_TRUE(m.examine(parent.res1).ok());
    EXPECT_EQ(m.fib_name(), "moved");
    m.free_lock(parent.res1);
    m.free_lock(inner.res1);
    // A rename onto a name that only a link has is refused, not made over it.
    symlink("/nonexistent", host("link").c_str());
    EXPECT_EQ(m.packet(RENAME_OBJECT, {0, m.name("readme"), 0, m.name("link", 1)}).res2, 203u);
    EXPECT_TRUE(exists("readme"));
}

TEST_F(Packets, CreateDirProtectDateRenameDisk) {
    const result made = m.packet(CREATE_DIR, {0, m.name("newdir")});
    ASSERT_NE(made.res1, 0u);
    EXPECT_EQ(get_long((made.res1 << 2) + 8), 0xFFFFFFFEu);  // a shared lock
    struct stat st;
    ASSERT_EQ(stat(host("newdir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(m.packet(CREATE_DIR, {0, m.name("NEWDIR")}).res2, 203u);
    EXPECT_EQ(m.packet(DELETE_OBJECT, {0, m.name("newdir")}).res2, 202u);  // locked
    // The path is relative to the lock in the first argument, so this makes newdir/sub and not a
    // directory in the root.
    const result sub = m.packet(CREATE_DIR, {made.res1, m.name("sub")});
    EXPECT_NE(sub.res1, 0u);
    EXPECT_TRUE(exists("newdir/sub"));
    EXPECT_EQ(m.packet(CREATE_DIR, {0, m.name("missing/sub")}).res2, 205u);
    m.free_lock(sub.res1);
    m.free_lock(made.res1);

    struct Case {
        uint32_t mask;
        mode_t owner;  // the owner's permission bits afterwards
    };
    // A set bit denies, so mask 0 gives full rights and 15 none. Bit 3 takes away reading, bit 2
    // writing and bit 1 execution. Bit 0 denies deletion, which the host mode has no bit for, so
    // it takes away writing as well: 1 and 4 both end as 0500.
    const Case protects[] = {{0, 0700}, {8, 0300}, {4, 0500}, {1, 0500}, {2, 0600}, {15, 0000}};
    for (const Case& c : protects) {
        EXPECT_TRUE(m.packet(SET_PROTECT, {0, 0, m.name("readme"), c.mask}).ok()) << c.mask;
        stat(host("readme").c_str(), &st);
        EXPECT_EQ(st.st_mode & 0700, c.owner) << c.mask;
        const result l = m.locate("readme");
        m.examine(l.res1);
        // The mask comes back exactly as it was set. The host mode alone could not give this,
        // since 1 and 4 lead to the same 0500.
        EXPECT_EQ(get_long(FIB + 116), c.mask);
        m.free_lock(l.res1);
    }
    // Delete-protected: FINDOUTPUT refuses; write-protected: FINDINPUT reads.
    EXPECT_TRUE(m.packet(SET_PROTECT, {0, 0, m.name("readme"), 1}).ok());
    EXPECT_EQ(m.open(FINDOUTPUT, "readme").res2, 222u);
    EXPECT_TRUE(m.packet(SET_PROTECT, {0, 0, m.name("readme"), 4}).ok());
    uint32_t key = 0;
    ASSERT_TRUE(m.open(FINDINPUT, "readme", &key).ok());
    EXPECT_EQ(m.read(key, BUFFER, 5).res1, 5u);
    // Opening a write-protected file for reading is allowed, so the refusal has to come when a
    // write is tried through the handle.
    const result w = m.write(key, BUFFER, 5);
    EXPECT_EQ(w.res1, 0xFFFFFFFFu);
    EXPECT_NE(w.res2, 0u);
    m.end(key);
    EXPECT_EQ(m.open(FINDUPDATE, "readme").res2, 223u);
    EXPECT_TRUE(m.packet(SET_PROTECT, {0, 0, m.name("readme"), 8}).ok());
    EXPECT_EQ(m.open(FINDINPUT, "readme").res2, 224u);
    // The mask is accepted, but the host directory keeps its owner rights, without which the files
    // below it could not be reached.
    EXPECT_TRUE(m.packet(SET_PROTECT, {0, 0, m.name("dir"), 15}).ok());  // directories keep rwx
    stat(host("dir").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    EXPECT_EQ(m.packet(SET_PROTECT, {0, 0, m.name("missing"), 0}).res2, 205u);

    // Day 1, minute 1 and 50 ticks. AmigaDOS counts from 1 January 1978, which is 252460800 in
    // Unix time, with 50 ticks to the second, so this comes to one day and 61 seconds after it.
    // SET_DATE takes a plain address here, not a BPTR.
    put_long(DATE, 1);
    put_long(DATE + 4, 1);
    put_long(DATE + 8, 50);
    EXPECT_TRUE(m.packet(SET_DATE, {0, 0, m.name("readme"), DATE}).ok());
    stat(host("readme").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 252460800 + 86400 + 61);
    EXPECT_EQ(st.st_atime, 252460800 + 86400 + 61);
    EXPECT_EQ(m.packet(SET_DATE, {0, 0, m.name("missing"), DATE}).res2, 205u);

    EXPECT_TRUE(m.packet(RENAME_DISK, {m.name("Other")}).ok());
    EXPECT_EQ(m.peek_text(VOLUME + 44, 6), std::string("\5Other"));
    m.examine(0);
    EXPECT_EQ(m.fib_name(), "Other");
    EXPECT_EQ(m.packet(RENAME_DISK, {m.name("a:b")}).res2, 205u);
    EXPECT_TRUE(m.packet(RENAME_DISK, {m.name(std::string(200, 'v'))}).ok());
    // The name begins 76 bytes into the handler block. The length byte and 80 characters bring it
    // to 76 + 1 + 80 = 157, exactly the block's size, so a longer name would write past its end.
    EXPECT_EQ(get_byte(VOLUME + 44), 80u);  // within the handler block's room
}

TEST_F(Packets, InterruptHelper) {
    struct Case {
        uint32_t function, a2, a5, result;
    };
    fs_unit* u = m.unit();
    // D0 selects the function. Function 3 looks up a unit by the port in A2 and gives its
    // notification message, or 0 for a port without a unit; function 1 takes its port in A5.
    const Case cases[] = {
        {0, 0, 0, 0},              // no request
        {3, PORT, 0, BLOCK + 12},  // the notification message
        {3, 0x9999, 0, 0},
        {2, 0, 0, 0},  // nothing posted
        {1, 0, PORT, 0},
        {4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cpu_state.data_reg[0] = c.function;
        cpu_state.addr_reg[2] = c.a2;
        cpu_state.addr_reg[5] = c.a5;
        EXPECT_EQ(call_stub(0xF0FF50), c.result) << c.function;
    }
    filesys_interrupt_requested = 1;
    // Function 0 answers whether an interrupt was requested and clears the request in the same
    // step, so one request is reported once.
    cpu_state.data_reg[0] = 0;
    EXPECT_EQ(call_stub(0xF0FF50), 1u);
    EXPECT_EQ(filesys_interrupt_requested, 0);
    // One finished packet that has not been posted. Function 2 gives the unit's port and counts it
    // as posted, so the same call again finds nothing to do.
    u->completed = 1;
    cpu_state.data_reg[0] = 2;
    EXPECT_EQ(call_stub(0xF0FF50), PORT);
    EXPECT_EQ(u->posted, 1u);
    cpu_state.data_reg[0] = 2;
    EXPECT_EQ(call_stub(0xF0FF50), 0u);
    testing::internal::CaptureStderr();
    cpu_state.data_reg[0] = 9;
    EXPECT_EQ(call_stub(0xF0FF50), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Shouldn't happen in exter_int_helper."),
              std::string::npos);
}

TEST_F(Packets, ResetClosesEveryDescriptor) {
    // The unit from the boot is removed first, so that the count taken next is the level without
    // any unit.
    filesys_reset_units();
    const int before = open_descriptors();
    ASSERT_EQ(m.start(STARTUP_KEY), 0u);
    uint32_t key;
    for (int i = 0; i < 5; i++) ASSERT_TRUE(m.open(FINDINPUT, "readme", &key).ok());
    ASSERT_TRUE(m.open(FINDOUTPUT, "dir/w", &key).ok());
    for (int i = 0; i < 3; i++) {
        put_long(FIB, 0xFFFFFFFF);
        ASSERT_TRUE(m.examine_next(0).ok());
    }
    m.locate("dir");
    // Six files and three scans are open besides the descriptor the unit itself holds, so the
    // count has to be more than 8 above the start.
    EXPECT_GT(open_descriptors(), before + 8);
    filesys_reset_units();
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(m.unit(), nullptr);
    // Starting the same volume again replaces its unit.
    for (int i = 0; i < 5; i++) ASSERT_EQ(m.start(STARTUP_KEY), 0u);
    // A started unit holds one descriptor. After five starts the count is one higher, not five, so
    // each start closed what the unit before it had open.
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_TRUE(m.examine(0).ok());
}

TEST_F(Packets, FreeLruNodes) {
    // This lock stays while the loop locks and frees the same file again. The file's count does
    // not fall to zero, so its node stays off the unlocked list and only the one for readme is on
    // it.
    const result l = m.locate("dir/inner");
    for (const char* n : {"readme", "dir/inner"}) {
        const result r = m.locate(n);
        m.free_lock(r.res1);
    }
    fs_unit* u = m.unit();
    EXPECT_EQ(u->lru_count, 1);
    filesys_free_lru_nodes();
    EXPECT_EQ(u->lru_count, 0);
    EXPECT_TRUE(m.examine(l.res1).ok());
    EXPECT_EQ(m.fib_name(), "inner");
    // The node for readme was just freed, so finding it again means looking on the host and making
    // a new one.
    EXPECT_NE(m.locate("readme").res1, 0u);
}
