// The host file system's packets, built in chip RAM and sent through the
// real trap stubs on a temporary host directory: startup and the volume
// node, locks, examine and scans, volume information and the node cache,
// with the AmigaDOS error codes.
#include "tests/support/fs_packets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "expansion/traps.h"

using namespace fs_test;

namespace {

struct Packets : testing::Test {
    temp_tree tree;
    fs_machine m;
    void SetUp() override {
        temp_tree::write_file(tree.mount + "/readme", "hello, world");
        mkdir((tree.mount + "/dir").c_str(), 0755);
        temp_tree::write_file(tree.mount + "/dir/inner", "x");
        ASSERT_EQ(m.boot(tree.mount, false), 0u);
    }
    void TearDown() override { filesys_reset_units(); }
    std::string host(const std::string& rel) { return tree.mount + "/" + rel; }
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
    EXPECT_EQ(get_long(VOLUME + 40), bptr(BLOCK + 76));
    EXPECT_EQ(m.peek_text(BLOCK + 76, 5), std::string("\4Work"));
    EXPECT_EQ(get_long(DOS_INFO + 4), bptr(VOLUME));  // linked into the device list
    EXPECT_EQ(get_long(BLOCK + 22), 0u);
    EXPECT_EQ(u->notify_message, BLOCK + 12);
    EXPECT_EQ(m.packet(CURRENT_VOLUME).res1, bptr(VOLUME));
}

TEST_F(Packets, StartupRefusals) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.start(0x9999), 1u);
    EXPECT_EQ(get_long(STARTUP_PACKET + 12), 0u);
    EXPECT_EQ(get_long(STARTUP_PACKET + 16), 218u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed attempt to mount device"),
              std::string::npos);
    // A packet from a port with no unit, and one whose message is not in memory.
    put_long(MESSAGE + 10, PACKET);
    cpu_state.data_reg[3] = PACKET;
    cpu_state.addr_reg[4] = MESSAGE;
    cpu_state.addr_reg[5] = 0x7777;
    put_long(PACKET + 8, FLUSH);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call_stub(0xF0FF30), 0u);
    EXPECT_EQ(get_long(PACKET + 16), 209u);
    cpu_state.addr_reg[4] = 0x300000;  // nothing is mapped there
    put_long(PACKET + 16, 0x5555);
    EXPECT_EQ(call_stub(0xF0FF30), 0u);
    EXPECT_EQ(get_long(PACKET + 16), 0x5555u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Filesystem was not initialized."), std::string::npos);
    EXPECT_NE(log.find("Bad address passed for packet."), std::string::npos);
}

TEST_F(Packets, SimpleActions) {
    struct Case {
        int32_t type;
        uint32_t res1, res2;
    };
    const Case cases[] = {
        {FLUSH, 0xFFFFFFFF, 0}, {IS_FILESYSTEM, 0xFFFFFFFF, 0}, {999, 0, 209}, {-5, 0, 209}};
    for (const Case& c : cases) {
        const result r = m.packet(c.type);
        EXPECT_EQ(r.res1, c.res1) << c.type;
        EXPECT_EQ(r.res2, c.res2) << c.type;
    }
    EXPECT_EQ(get_long(MESSAGE + 4), 0xFFFFFFFFu);  // the done mark
}

TEST_F(Packets, SharedAndExclusiveLocks) {
    const result a = m.locate("readme", 0);  // access 0: shared
    ASSERT_NE(a.res1, 0u);
    EXPECT_EQ(get_long((a.res1 << 2) + 8), 0xFFFFFFFEu);
    EXPECT_EQ(get_long((a.res1 << 2) + 12), PORT);
    EXPECT_EQ(get_long((a.res1 << 2) + 16), bptr(VOLUME));
    EXPECT_EQ(get_long(VOLUME + 28), a.res1);  // at the head of the lock list
    const result b = m.locate("README", -2);
    ASSERT_NE(b.res1, 0u);
    EXPECT_EQ(get_long(b.res1 << 2), a.res1);  // linked to the first
    EXPECT_EQ(m.locate("readme", -1).res2, 202u);
    EXPECT_TRUE(m.free_lock(a.res1).ok());
    EXPECT_EQ(get_long(VOLUME + 28), b.res1);
    EXPECT_EQ(get_long(b.res1 << 2), 0u);
    EXPECT_EQ(m.locate("readme", -1).res2, 202u);
    EXPECT_TRUE(m.free_lock(b.res1).ok());
    const result x = m.locate("readme", -1);
    ASSERT_NE(x.res1, 0u);
    EXPECT_EQ(get_long((x.res1 << 2) + 8), 0xFFFFFFFFu);
    EXPECT_EQ(m.locate("readme", -2).res2, 202u);
    EXPECT_EQ(m.packet(COPY_DIR, {x.res1}).res2, 202u);
    EXPECT_TRUE(m.free_lock(x.res1).ok());
    // A lock freed twice, or one this unit never made, is refused.
    EXPECT_EQ(m.free_lock(x.res1).res2, 211u);
    put_long(0x7000 + 4, m.unit()->root.key);
    EXPECT_EQ(m.free_lock(bptr(0x7000)).res2, 211u);
    EXPECT_TRUE(m.free_lock(0).ok());
    EXPECT_EQ(get_long(VOLUME + 28), 0u);
    EXPECT_EQ(m.locate("missing").res2, 205u);
    EXPECT_EQ(m.locate("readme/x").res2, 212u);
}

TEST_F(Packets, LockListExhausted) {
    m.pool_enabled = false;
    put_long(BLOCK, 0);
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
    EXPECT_NE(m.locate("readme", -1).res1, 0u);
}

TEST_F(Packets, CopyDirParentSameLock) {
    const result dir = m.locate("dir");
    const result inner = m.locate("dir/inner");
    const result copy = m.packet(COPY_DIR, {inner.res1});
    ASSERT_NE(copy.res1, 0u);
    EXPECT_NE(copy.res1, inner.res1);
    EXPECT_EQ(m.packet(SAME_LOCK, {copy.res1, inner.res1}).res1, 0xFFFFFFFFu);
    EXPECT_EQ(m.packet(SAME_LOCK, {dir.res1, inner.res1}).res1, 0u);
    EXPECT_EQ(m.packet(SAME_LOCK, {0, 0}).res1, 0xFFFFFFFFu);
    EXPECT_EQ(m.packet(SAME_LOCK, {0, dir.res1}).res1, 0u);
    const result parent = m.packet(PARENT, {inner.res1});
    EXPECT_EQ(m.packet(SAME_LOCK, {parent.res1, dir.res1}).res1, 0xFFFFFFFFu);
    const result top = m.packet(PARENT, {dir.res1});
    ASSERT_NE(top.res1, 0u);
    EXPECT_EQ(get_long((top.res1 << 2) + 4), 0u);  // the root's key
    const result none = m.packet(PARENT, {top.res1});
    EXPECT_EQ(none.res1, 0u);
    EXPECT_EQ(none.res2, 0u);
    EXPECT_EQ(m.packet(PARENT, {0}).res1, 0u);
    EXPECT_EQ(m.packet(COPY_DIR, {0}).res1, 0u);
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
    EXPECT_TRUE(m.examine(0).ok());
    EXPECT_EQ(get_long(FIB + 0), 0xFFFFFFFFu);
    EXPECT_EQ(get_long(FIB + 4), 1u);
    EXPECT_EQ(get_long(FIB + 120), 1u);
    EXPECT_EQ(m.fib_name(), "Work");
    const std::string long_name(120, 'L');
    temp_tree::write_file(host(long_name), "");
    chmod(host("readme").c_str(), 0644);
    std::set<std::string> seen;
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
    put_long(FIB, 0x12345);
    EXPECT_EQ(m.examine_next(0).res2, 232u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ExNext called for a file!"), std::string::npos);
    EXPECT_NE(log.find("Couldn't find a matching ExKey"), std::string::npos);
    // A block outside memory is not written.
    EXPECT_EQ(m.packet(EXAMINE_OBJECT, {0, bptr(0x1FFF00)}).res2, 103u);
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
    EXPECT_EQ(m.locate("link").res2, 205u);
}

TEST_F(Packets, ManyScansAtOnce) {
    // 101 scans: the first one's slot is taken over.
    std::vector<uint32_t> keys;
    for (int i = 0; i < 101; i++) {
        put_long(FIB, 0xFFFFFFFF);
        ASSERT_TRUE(m.examine_next(0).ok());
        keys.push_back(get_long(FIB));
    }
    testing::internal::CaptureStderr();
    put_long(FIB, keys[0]);
    EXPECT_EQ(m.examine_next(0).res2, 232u);
    put_long(FIB, keys[100]);
    EXPECT_TRUE(m.examine_next(0).ok());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Houston, we have a BIG problem."),
              std::string::npos);
}

TEST_F(Packets, InfoData) {
    for (int32_t type : {DISK_INFO, INFO_ACTION}) {
        const result r = type == DISK_INFO ? m.packet(type, {bptr(INFO)}) : m.packet(type, {0, bptr(INFO)});
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(get_long(INFO + 4), 0u);
        EXPECT_EQ(get_long(INFO + 8), 82u);
        EXPECT_GT(get_long(INFO + 12), 0u);
        EXPECT_LE(get_long(INFO + 16), get_long(INFO + 12));
        EXPECT_GT(get_long(INFO + 20), 0u);
        EXPECT_EQ(get_long(INFO + 24), 0x444F5301u);
        EXPECT_EQ(get_long(INFO + 28), bptr(VOLUME));
    }
    EXPECT_EQ(m.packet(DISK_INFO, {bptr(0x1FFFF0)}).res2, 103u);
}

TEST_F(Packets, NodeCacheEviction) {
    mkdir(host("many").c_str(), 0755);
    for (int i = 0; i < 520; i++) temp_tree::write_file(host("many/f" + std::to_string(i)), "");
    fs_unit* u = m.unit();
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
    EXPECT_EQ(seen.size(), 520u);
    EXPECT_LE(u->lru_count, 501);
    m.free_lock(dir.res1);
}

TEST_F(Packets, InterruptHelper) {
    struct Case {
        uint32_t function, a2, a5, result;
    };
    fs_unit* u = m.unit();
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
    cpu_state.data_reg[0] = 0;
    EXPECT_EQ(call_stub(0xF0FF50), 1u);
    EXPECT_EQ(filesys_interrupt_requested, 0);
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

TEST_F(Packets, FreeLruNodes) {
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
    EXPECT_NE(m.locate("readme").res1, 0u);
}
