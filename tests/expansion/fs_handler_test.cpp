// The file-system handler process of the boot code, entered through its
// segment at 0xF0000C on the emulated 68000, against the real host traps at
// 0xF0FF20/30/40/50 and a mounted temporary directory. Around it a small
// fake exec in RAM (tests/support/fake_amiga_os.h): its library vectors jump
// to trap stubs of the test that record each call and answer it; the
// process's port is a queue the test fills with DOS packets, and PutMsg to
// the sender's port records the replies. So the 68k side and the host side
// meet here as they do in the machine: registers, packet fields, the done
// mark and the lock-block pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expansion/filesys.h"
#include "expansion/fs_unit.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/fake_amiga_os.h"
#include "tests/support/fs_packets.h"

using namespace cpu_test;
using namespace fake_amiga_os;
using fs_test::END;
using fs_test::EXAMINE_OBJECT;
using fs_test::FINDINPUT;
using fs_test::FINDOUTPUT;
using fs_test::FREE_LOCK;
using fs_test::LOCATE_OBJECT;
using fs_test::READ;
using fs_test::WRITE;

namespace {

constexpr uint32_t DOS_ROOT = 0x14800, DOS_INFO = 0x14900;  // dl_Root and its DosInfo
constexpr uint32_t DEVICE_NODE = 0x17000;
constexpr uint32_t NAMES = 0x18000;  // BSTRs, one per 0x100 bytes
constexpr uint32_t FIB = 0x19000, HANDLE = 0x19200;
constexpr uint32_t BUFFER = 0x30000;  // chip RAM the file data moves through
constexpr uint32_t STARTUP_KEY = 0x7000;
constexpr uint32_t HANDLER_SEGMENT_CODE = 0xF0000C;  // the segment's first instruction
constexpr uint32_t EXTER_SERVER = 0xF00034;
constexpr uint32_t DOSTRUE = 0xFFFFFFFF;

const Function functions[] = {
    {"AllocMem", EXEC, -198},     {"FreeMem", EXEC, -210},     {"FindTask", EXEC, -294},
    {"PutMsg", EXEC, -366},       {"GetMsg", EXEC, -372},      {"WaitPort", EXEC, -384},
    {"CloseLibrary", EXEC, -414}, {"OpenLibrary", EXEC, -552},
};

struct Reply {
    uint32_t res1, res2;
};

struct FsHandler : testing::Test, fake_os {
    fs_test::temp_tree tree;
    int messages = 0;
    uint32_t block = 0;  // the handler block, once the process has made it

    // The mount holds readme ("hello, amiga\n") and the directory sub.
    void SetUp() override {
        fs_test::temp_tree::write_file(tree.mount + "/readme", "hello, amiga\n");
        ASSERT_EQ(mkdir((tree.mount + "/sub").c_str(), 0755), 0);
        setup(0);
        emulator_rom_init();
        hardfile_setup_device();
        mount_table_clear();
        filesys_reset_units();
        ASSERT_EQ(mount_table_add("Work", tree.mount.c_str(), 0, 0, 0, 0), nullptr);
        filesys_setup_traps();
        map_page(0xF0, &emulator_rom_bank);

        install(functions);
        poke_long(DOS + 34, DOS_ROOT);
        poke_long(DOS_ROOT + 24, DOS_INFO >> 2);  // rn_Info
        poke_long(DOS_INFO + 4, 0);               // di_DevInfo: empty

        // As the mount routine leaves it: the DOS node's dn_Startup names the entry.
        poke_long(DEVICE_NODE + 28, STARTUP_KEY);
        cpu_state.addr_reg[3] = DEVICE_NODE;
        cpu_state.data_reg[6] = 0;
        ASSERT_TRUE(call(0xF0FF20));
        ASSERT_EQ(cpu_state.data_reg[0], DEVICE_NODE);
        ASSERT_EQ(mount_table_entry(0)->startup_key, STARTUP_KEY);
    }
    void TearDown() override {
        filesys_reset_units();
        mount_table_clear();
        uninstall();
    }

    static uint32_t name(const std::string& text, int slot = 0) {
        const uint32_t a = NAMES + 0x100 * (uint32_t)slot;
        poke_bytes(a, {(uint8_t)text.size()});
        poke_bytes(a + 1, std::vector<uint8_t>(text.begin(), text.end()));
        return a >> 2;
    }

    // The next message, carrying a DOS packet (at message + 0x40) from
    // REPLY_PORT; dp_Res1/dp_Res2 preset so that a packet nobody answered
    // shows.
    uint32_t message(int32_t type, const std::vector<uint32_t>& args) {
        const uint32_t m = packet_message(MESSAGES + 0x100 * (uint32_t)messages++, (uint32_t)type);
        const uint32_t p = m + 0x40;
        poke_long(p + 12, 0xAAAAAAAA);
        poke_long(p + 16, 0xBBBBBBBB);
        for (size_t i = 0; i < args.size(); i++) poke_long(p + 20 + 4 * (uint32_t)i, args[i]);
        return m;
    }
    int lock_blocks() const { return fake_amiga_os::lock_blocks(block); }

    // Starts the process with its startup packet; whether it replied the
    // packet (and nothing else). It then waits for the next, or has ended.
    bool start(uint32_t key) {
        const uint32_t m = message(0, {name("TYX0:", 3), key, DEVICE_NODE >> 2});
        port_queue = {m};
        cpu_state.addr_reg[7] = STACK_ADDRESS;
        const bool ok = call(HANDLER_SEGMENT_CODE);
        for (const Call& c : named("AllocMem"))
            if (c.d[0] == 157) block = c.result;
        return ok && replies() == std::vector<uint32_t>{m};
    }

    // Delivers one packet to the process and lets it run until it waits
    // again; the packet's results as replied.
    Reply send(int32_t type, const std::vector<uint32_t>& args) {
        const uint32_t m = message(type, args), p = m + 0x40;
        const size_t before = replies().size();
        port_queue.push_back(m);
        EXPECT_TRUE(resume());
        EXPECT_TRUE(blocked) << "the process ended";
        const std::vector<uint32_t> r = replies();
        EXPECT_EQ(r.size(), before + 1) << "type " << type;
        if (r.size() == before + 1) {
            EXPECT_EQ(r.back(), m) << "type " << type;
        }
        EXPECT_EQ(peek_long(p + 4), PORT) << "dp_Port";
        EXPECT_EQ(peek_long(m + 4), DOSTRUE) << "the host's done mark";
        return {peek_long(p + 12), peek_long(p + 16)};
    }
};

}  // namespace

TEST_F(FsHandler, StartupPacketStartsTheUnit) {
    ASSERT_EQ(get_long(HANDLER_SEGMENT_CODE), 0x600001C0u);  // BRA.W 0xF001CE
    ASSERT_TRUE(start(STARTUP_KEY));
    ASSERT_TRUE(blocked);
    ASSERT_NE(block, 0u);
    const uint32_t packet = MESSAGES + 0x40, volume = block + 32;
    EXPECT_EQ(peek_long(packet + 12), DOSTRUE);
    EXPECT_EQ(peek_long(packet + 16), 0u);
    EXPECT_EQ(peek_long(packet + 4), PORT);
    EXPECT_EQ(peek_long(DEVICE_NODE + 8), PORT);  // dn_Task

    fs_unit* u = find_unit_by_port(PORT);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dos_base, DOS);
    EXPECT_EQ(u->handler_block, block);
    EXPECT_EQ(u->volume_node, volume);
    EXPECT_EQ(peek_long(DOS_INFO + 4), volume >> 2);  // at the head of the device list
    EXPECT_EQ(peek_long(volume + 4), 2u);             // dol_Type: a volume
    EXPECT_EQ(peek_long(volume + 8), PORT);
    EXPECT_EQ(peek_long(volume + 40), (block + 76) >> 2);
    EXPECT_EQ(peek_byte(block + 76), 4u);
    EXPECT_EQ(amiga_text(block + 77), "Work");
    EXPECT_EQ(lock_blocks(), 0);  // the pool is stocked with the first packet
}

TEST_F(FsHandler, RefusedStartupEndsTheProcess) {
    testing::internal::CaptureStderr();
    const bool replied = start(STARTUP_KEY + 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed attempt to mount device"),
              std::string::npos);
    ASSERT_TRUE(replied);
    EXPECT_TRUE(returned());
    EXPECT_EQ(peek_long(MESSAGES + 0x40 + 12), 0u);
    EXPECT_EQ(peek_long(MESSAGES + 0x40 + 16), (uint32_t)ERROR_DEVICE_NOT_MOUNTED);
    EXPECT_EQ(find_unit_by_port(PORT), nullptr);
    const auto freed = named("FreeMem");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a[1], block);
}

TEST_F(FsHandler, PacketsGoToTheHostAndBack) {
    ASSERT_TRUE(start(STARTUP_KEY));
    ASSERT_TRUE(blocked);
    const uint32_t volume_bptr = (block + 32) >> 2;

    // A shared lock on the file, made from a block of the pool.
    const Reply locked = send(LOCATE_OBJECT, {0, name("readme"), (uint32_t)-2});
    ASSERT_NE(locked.res1, 0u);
    EXPECT_EQ(locked.res2, 0u);
    const uint32_t lock = locked.res1 << 2;
    bool from_pool = false;
    for (const Call& c : named("AllocMem")) from_pool |= c.d[0] == 24 && c.result + 4 == lock;
    EXPECT_TRUE(from_pool);
    EXPECT_EQ(named("AllocMem").size(), 1u + 3u);  // the handler block, three lock blocks
    EXPECT_EQ(lock_blocks(), 2);
    EXPECT_NE(peek_long(lock + 4), 0u);                  // fl_Key
    EXPECT_EQ(peek_long(lock + 8), 0xFFFFFFFEu);         // fl_Access: shared
    EXPECT_EQ(peek_long(lock + 12), PORT);               // fl_Task
    EXPECT_EQ(peek_long(lock + 16), volume_bptr);        // fl_Volume
    EXPECT_EQ(peek_long(block + 32 + 28), locked.res1);  // dol_LockList

    const Reply examined = send(EXAMINE_OBJECT, {locked.res1, FIB >> 2});
    EXPECT_EQ(examined.res1, DOSTRUE);
    EXPECT_EQ(examined.res2, 0u);
    EXPECT_EQ(lock_blocks(), 3);                 // stocked again before this packet
    EXPECT_EQ(peek_long(FIB + 0), 0u);           // fib_DiskKey: a file
    EXPECT_EQ(peek_long(FIB + 4), 0xFFFFFFFDu);  // fib_DirEntryType -3
    EXPECT_EQ(peek_byte(FIB + 8), 6u);
    EXPECT_EQ(amiga_text(FIB + 9), "readme");
    EXPECT_EQ(peek_long(FIB + 124), 13u);  // fib_Size

    // The file's bytes into chip RAM.
    poke_long(HANDLE + 36, 0);
    const Reply input = send(FINDINPUT, {HANDLE >> 2, 0, name("readme")});
    EXPECT_EQ(input.res1, DOSTRUE);
    EXPECT_EQ(input.res2, 0u);
    const uint32_t key = peek_long(HANDLE + 36);
    EXPECT_NE(key, 0u);
    std::memset(ram + BUFFER, 0xEE, 64);
    const Reply read = send(READ, {key, BUFFER, 64});
    EXPECT_EQ(read.res1, 13u);
    EXPECT_EQ(read.res2, 0u);
    EXPECT_EQ(std::string((const char*)ram + BUFFER, 13), "hello, amiga\n");
    EXPECT_EQ(peek_byte(BUFFER + 13), 0xEEu);
    const Reply ended = send(END, {key});
    EXPECT_EQ(ended.res1, DOSTRUE);
    EXPECT_EQ(ended.res2, 0u);

    // A new file in the subdirectory, written from chip RAM.
    poke_long(HANDLE + 36, 0);
    const Reply output = send(FINDOUTPUT, {HANDLE >> 2, 0, name("sub/new")});
    EXPECT_EQ(output.res1, DOSTRUE);
    EXPECT_EQ(output.res2, 0u);
    const uint32_t out_key = peek_long(HANDLE + 36);
    EXPECT_NE(out_key, 0u);
    EXPECT_NE(out_key, key);
    const std::string text = "written by the 68k side";
    poke_bytes(BUFFER + 0x100, std::vector<uint8_t>(text.begin(), text.end()));
    const Reply written = send(WRITE, {out_key, BUFFER + 0x100, (uint32_t)text.size()});
    EXPECT_EQ(written.res1, text.size());
    EXPECT_EQ(written.res2, 0u);
    const Reply closed = send(END, {out_key});
    EXPECT_EQ(closed.res1, DOSTRUE);
    EXPECT_EQ(fs_test::temp_tree::read_file(tree.mount + "/sub/new"), text);

    // The lock's block goes back to the pool, which keeps it.
    const int before = lock_blocks();
    const Reply freed = send(FREE_LOCK, {locked.res1});
    EXPECT_EQ(freed.res1, DOSTRUE);
    EXPECT_EQ(freed.res2, 0u);
    EXPECT_EQ(lock_blocks(), before + 1);
    EXPECT_EQ(peek_long(block), lock - 4);
    EXPECT_EQ(peek_long(block + 32 + 28), 0u);
    EXPECT_TRUE(find_unit_by_port(PORT)->locks.empty());

    const Reply missing = send(LOCATE_OBJECT, {0, name("missing"), (uint32_t)-2});
    EXPECT_EQ(missing.res1, 0u);
    EXPECT_EQ(missing.res2, (uint32_t)ERROR_OBJECT_NOT_FOUND);

    // Every packet was answered at once; no block was given back, and
    // each packet found at least the one block a lock needs.
    EXPECT_TRUE(named("FreeMem").empty());
    EXPECT_EQ(named("AllocMem").size(), 1u + 4u);  // the one for the lock made up
    EXPECT_EQ(lock_blocks(), 4);
    EXPECT_TRUE(port_queue.empty());
}

// Many locks taken and given back through the process: every LOCATE finds
// a block, the pool never holds more than 6 before a packet, and only
// blocks that no lock of the host holds are given back to the system.
TEST_F(FsHandler, LockBlockPoolStaysStockedAcrossManyLocks) {
    ASSERT_TRUE(start(STARTUP_KEY));
    ASSERT_TRUE(blocked);
    std::vector<uint32_t> locks;
    for (int i = 0; i < 6; i++) {
        const Reply r = send(LOCATE_OBJECT, {0, name(i % 2 ? "sub" : "readme"), (uint32_t)-2});
        ASSERT_NE(r.res1, 0u) << i;
        EXPECT_EQ(r.res2, 0u);
        EXPECT_EQ(lock_blocks(), 2);
        locks.push_back(r.res1);
    }
    EXPECT_EQ(find_unit_by_port(PORT)->locks.size(), 6u);
    for (size_t i = 0; i < locks.size(); i++) {
        const size_t freed_before = named("FreeMem").size();
        const Reply r = send(FREE_LOCK, {locks[i]});
        EXPECT_EQ(r.res1, DOSTRUE) << i;
        EXPECT_EQ(r.res2, 0u);
        EXPECT_LE(lock_blocks(), 7);
        const auto freed = named("FreeMem");
        for (size_t f = freed_before; f < freed.size(); f++) {
            EXPECT_EQ(freed[f].d[0], 24u);
            for (size_t j = i; j < locks.size(); j++)
                EXPECT_NE(freed[f].a[1], (locks[j] << 2) - 4) << "a held lock's block given back";
        }
    }
    EXPECT_TRUE(find_unit_by_port(PORT)->locks.empty());
    EXPECT_FALSE(named("FreeMem").empty());     // the pool was trimmed on the way
    EXPECT_EQ(peek_long(block + 32 + 28), 0u);  // dol_LockList
}

// The EXTER server with the real helper, called between two instructions of
// the waiting process as an interrupt would be. With no request it is not
// ours; with a request but no unit that has finished work it posts nothing
// and has handled it; a unit with a finished packet gets its notification
// message, which the process then takes as such (no packet in it) and
// acknowledges to the host.
TEST_F(FsHandler, ExterServerAndTheNotificationMessage) {
    ASSERT_TRUE(start(STARTUP_KEY));
    ASSERT_TRUE(blocked);
    fs_unit* u = find_unit_by_port(PORT);
    ASSERT_NE(u, nullptr);
    uint32_t process_regs[16];
    std::memcpy(process_regs, cpu_state.regs, sizeof process_regs);
    const uint32_t process_pc = current_pc();

    struct Case {
        int requested;
        uint32_t completed;  // the unit's finished replies
        uint32_t d0;
        bool z;
        bool posted;
    };
    const Case cases[] = {
        {0, 0, 0, true, false},
        {1, 0, 1, false, false},
        {1, 1, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "requested " << c.requested << " completed " << c.completed);
        calls.clear();
        filesys_interrupt_requested = c.requested;
        u->completed = c.completed;
        cpu_state.addr_reg[2] = 0x2222;
        cpu_state.addr_reg[7] = STACK_ADDRESS - 0x1000;
        ASSERT_TRUE(call(EXTER_SERVER));
        ASSERT_TRUE(returned());
        EXPECT_EQ(cpu_state.data_reg[0], c.d0);
        EXPECT_EQ((ccr_bits() & 4) != 0, c.z);
        EXPECT_EQ(cpu_state.addr_reg[2], 0x2222u);
        EXPECT_EQ(filesys_interrupt_requested, 0);
        const auto put = named("PutMsg");
        ASSERT_EQ(put.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(put[0].a[0], PORT);
            EXPECT_EQ(put[0].a[1], block + 12);
        }
    }
    EXPECT_EQ(u->posted, 1u);
    EXPECT_EQ(u->acknowledged, 0u);

    std::memcpy(cpu_state.regs, process_regs, sizeof process_regs);
    set_pc(process_pc);
    calls.clear();
    ASSERT_TRUE(resume());
    ASSERT_TRUE(blocked);
    EXPECT_EQ(u->acknowledged, 1u);
    EXPECT_TRUE(replies().empty());
    EXPECT_TRUE(port_queue.empty());
}
