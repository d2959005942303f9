// The file-system boot code at 0xF00004 run on the emulated 68000 against a
// small fake AmigaOS (tests/support/fake_amiga_os.h): exec, expansion and
// dos bases in RAM whose library vectors jump to trap stubs of the test,
// which record each call with its registers and answer it. The packet,
// startup and EXTER traps at 0xF0FF30/40/50 are stand-ins of the test as
// well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "expansion/autoconf.h"
#include "expansion/filesys.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/fake_amiga_os.h"

using namespace cpu_test;
using namespace fake_amiga_os;

namespace {

// These addresses only have to lie apart from each other in emulated RAM; BOARD is where the
// board's own bank is mapped.
constexpr uint32_t EXPANSION = 0x12000;
constexpr uint32_t RESIDENT = 0x15000;  // the dos.library resident
constexpr uint32_t AREA = 0x20000;      // RAM copy of the diagnostic area
constexpr uint32_t CONFIG_DEV = 0x21000;
constexpr uint32_t BOARD = 0xE90000;
constexpr uint32_t DEVICE_BASE = 0x33330000;

// Name, library base and negative vector offset of each call. The position in the table is the
// trap index, so entries may not be reordered without changing the constants below. Entries with
// base 0 have no library vector and are reached through stub() or trap().
const Function functions[] = {
    {"FindResident", EXEC, -96},
    {"AddIntServer", EXEC, -168},
    {"AllocMem", EXEC, -198},
    {"FreeMem", EXEC, -210},
    {"Enqueue", EXEC, -270},
    {"FindTask", EXEC, -294},
    {"PutMsg", EXEC, -366},
    {"GetMsg", EXEC, -372},
    {"WaitPort", EXEC, -384},
    {"CloseLibrary", EXEC, -414},
    {"OpenLibrary", EXEC, -552},
    {"AddMemList", EXEC, -618},
    {"MakeDosNode", EXPANSION, -144},
    {"AddDosNode", EXPANSION, -150},
    {"dos init", 0, 0},
    {"packet trap", 0, 0},
    {"startup trap", 0, 0},
    {"exter helper", 0, 0},
};
// Indexes into the table above; "dos init" is entry 14, counted from 0.
constexpr size_t DOS_INIT = 14, PACKET_TRAP = 15, STARTUP_TRAP = 16, EXTER_HELPER = 17;

// Combines the gtest fixture with the fake system, so the tests use its call log directly. SetUp
// mounts a directory and a hardfile and installs the stubs; each test then sets registers, runs
// ROM code with call() or resume() and checks the recorded calls.
struct FsBoot : testing::Test, fake_os {
    std::string image;
    // Counts the nodes handed out, so that each gets its own startup value: 0x7000, then 0x7001.
    uint32_t nodes = 0;
    // The newest version the fake OpenLibrary grants for expansion.library; below 36 it plays the
    // older system.
    int expansion_version = 37;
    std::function<uint32_t(const Call&)> packet_trap, startup_trap, exter_helper;
    uint32_t saved_chip_ram_size = 0, saved_board_start = 0;

    // Work:/tmp and a 1 MB hardfile (32 sectors, 1 surface, 2 reserved), the
    // board at 0xE90000, ExecBase at 4.
    void SetUp() override {
        // These globals outlive the test, so they are saved before anything can fail and put back
        // in TearDown.
        saved_chip_ram_size = chip_ram_size;
        saved_board_start = filesys_board_start;
        char name[] = "/tmp/tyx-fsboot-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        image = name;
        ASSERT_EQ(ftruncate(fd, 0x100000), 0);
        close(fd);
        setup(0);
        emulator_rom_init();
        hardfile_setup_device();
        mount_table_clear();
        ASSERT_EQ(mount_table_add("Work", "/tmp", 0, 0, 0, 0), nullptr);
        ASSERT_EQ(mount_table_add(nullptr, image.c_str(), 0, 32, 1, 2), nullptr);
        filesys_setup_traps();
        map_page(0xF0, &emulator_rom_bank);
        filesys_board_start = BOARD;
        map_page(BOARD >> 16, &filesys_board_bank);

        // The long is written at a fixed place in the ROM, then the write position goes back, so
        // that later output continues where it was.
        const uint32_t saved = rom_position();
        rom_set_position(BOARD_BASE_LONG);
        rom_emit_long(BOARD + 0x2000);
        rom_set_position(saved);
        install(functions);
        // Calls that boot_call does not answer come back as nullopt and are left to the fake
        // system.
        test_calls = [this](Call& c) { return boot_call(c); };
        // Written after filesys_setup_traps, so these three addresses lead to the test's traps.
        // The stubs at 0xF0FF20 and 0xF0FF28 stay the real ones and fill the real packets.
        rom_emit_fixed_stub(0xF0FF30, trap(PACKET_TRAP));
        rom_emit_fixed_stub(0xF0FF40, trap(STARTUP_TRAP));
        rom_emit_fixed_stub(0xF0FF50, trap(EXTER_HELPER));
        // Offset 22 of a resident is its init pointer, where the boot routine goes after
        // FindResident.
        poke_long(RESIDENT + 22, stub(DOS_INIT));
        // Above 2 MB on purpose, so the mount code has extra chip RAM to add.
        chip_ram_size = 0x400000;
    }
    void TearDown() override {
        chip_ram_size = saved_chip_ram_size;
        filesys_board_start = saved_board_start;
        mount_table_clear();
        unlink(image.c_str());
        uninstall();
    }

    // The calls of expansion, FindResident and the stand-in traps.
    std::optional<uint32_t> boot_call(Call& c) {
        const std::string& n = c.name;
        // Strings are copied into the record at call time, so the checks do not depend on the RAM
        // still holding them.
        if (n == "FindResident") {
            c.text = amiga_text(c.a[1]);
            return c.text == "dos.library" ? RESIDENT : 0;
        }
        if (n == "OpenLibrary" && amiga_text(c.a[1]) == "expansion.library") {
            c.text = amiga_text(c.a[1]);
            // An open succeeds if the version asked for is not above the fake one: 36 passes with
            // 37 and fails with 34, while 0 passes with both.
            return (int)c.d[0] <= expansion_version ? EXPANSION : 0;
        }
        if (n == "MakeDosNode") {
            // The boot code fills one packet again for each entry, so its 88 bytes must be copied
            // now; afterwards only the last entry would be left in RAM.
            for (uint32_t i = 0; i < 88; i++) c.bytes.push_back((uint8_t)peek_byte(c.a[0] + i));
            const uint32_t node = alloc(44, false);
            // A fill that no code writes by chance: a field still reading 0xCCCCCCCC was not
            // touched after MakeDosNode.
            std::memset(ram + node, 0xCC, 44);
            poke_long(node + 28, 0x7000 + nodes++);  // dn_Startup
            return node;
        }
        if (n == "packet trap") return packet_trap ? packet_trap(c) : 0;
        if (n == "startup trap") return startup_trap ? startup_trap(c) : 0;
        if (n == "exter helper") return exter_helper ? exter_helper(c) : 0;
        return std::nullopt;
    }

    // Gives calls.size() if no such call was recorded, so the result is a valid index only for a
    // name that did occur.
    size_t index_of(const std::string& n) const {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i].name == n) return i;
        return calls.size();
    }

    // Message i of a DOS packet of the given type for REPLY_PORT; the
    // packet is at message + 0x40.
    static uint32_t message(int i, uint32_t type = 8) {
        return packet_message(MESSAGES + 0x100 * (uint32_t)i, type);
    }
};

// A file that cannot be opened gives an empty vector, which the caller's size check then reports.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST_F(FsBoot, RomBytesAreTheAssembledReference) {
    const std::vector<uint8_t> reference = read_file(std::string(TYX_M68K_DIR) + "/fs_boot_code.bin");
    // 822 is 0x336, so code from 0xF00004 ends just before 0xF0033A, the place where the next stub
    // is expected below.
    ASSERT_EQ(reference.size(), 822u);
    for (uint32_t i = 0; i < reference.size(); i++)
        ASSERT_EQ(emulator_rom_bank.bget(0xF00004 + i), reference[i]) << std::hex << 0xF00004 + i;
    EXPECT_EQ(filesys_boot_entry, 0xF00020u);
    EXPECT_EQ(filesys_mount_entry, 0xF00078u);
    EXPECT_EQ(filesys_boot_code_present, 1);
    EXPECT_EQ(hardfile_open_stub, 0xF0033Au);  // the builder went on after it
}

TEST_F(FsBoot, DiagRomTagThenMountMakesNodesAndBootNodes) {
    cpu_state.addr_reg[2] = AREA;
    cpu_state.addr_reg[3] = CONFIG_DEV;
    ASSERT_TRUE(call(filesys_diag_stub));
    const uint32_t tag = AREA + 0x10;
    EXPECT_EQ(peek_word(tag), 0x4AFCu);
    EXPECT_EQ(peek_long(tag + 2), tag);
    EXPECT_EQ(peek_long(tag + 10), 0x81010305u);  // flags, version, device, priority 5
    EXPECT_EQ(amiga_text(peek_long(tag + 14)), "tyxhf.device");
    // The init field points to a table of four longs whose last, at offset 12, is the routine to
    // run; so the mount code is reached the way exec would reach it.
    const uint32_t init = peek_long(tag + 22);
    EXPECT_EQ(get_long(init + 12), filesys_mount_entry);

    // Every register gets its own value, so a register that is lost or swapped can be told from
    // the others. A6 does not hold ExecBase here, so the mount code has to find it by itself.
    for (int i = 0; i < 8; i++) {
        cpu_state.data_reg[i] = 0x100 + (uint32_t)i;
        cpu_state.addr_reg[i] = 0x200 + (uint32_t)i;
    }
    // D0 carries the device base, as exec passes it to an init routine, and has to come back
    // unchanged as the result. A7 needs a real stack instead of its marker.
    cpu_state.data_reg[0] = DEVICE_BASE;
    cpu_state.addr_reg[7] = STACK_ADDRESS;
    ASSERT_TRUE(call(get_long(init + 12)));
    ASSERT_TRUE(returned());
    EXPECT_EQ(cpu_state.data_reg[0], DEVICE_BASE);
    for (int i = 1; i < 8; i++) EXPECT_EQ(cpu_state.data_reg[i], 0x100u + i) << "D" << i;
    for (int i = 0; i < 7; i++) EXPECT_EQ(cpu_state.addr_reg[i], 0x200u + i) << "A" << i;

    const auto open = named("OpenLibrary");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "expansion.library");
    // Version 36 is granted at once, so there is no second attempt.
    EXPECT_EQ(open[0].d[0], 36u);
    const Call packet = named("AllocMem").at(0);
    EXPECT_EQ(packet.d[0], 88u);

    // One DOS node per entry, from the packet trap 0xF0FF28 filled.
    const auto made = named("MakeDosNode");
    ASSERT_EQ(made.size(), 2u);
    struct Expected {
        const char* name;
        const char* device;
        uint32_t surfaces, sectors, reserved, high_cylinder;
    };
    const Expected expected[] = {{"TYX0", "tyx.device", 0, 0, 0, 0xFFFFFFFF},
                                 {"TYX1", "tyxhf.device", 1, 32, 2, 63}};
    for (int i = 0; i < 2; i++) {
        const std::vector<uint8_t>& b = made[i].bytes;
        // Reads the copied packet, not RAM, in big-endian order as the 68000 stored it.
        auto at = [&](int offset) { return read_be32(b.data() + offset); };
        EXPECT_EQ(amiga_text(at(0)), expected[i].name);
        EXPECT_EQ(amiga_text(at(4)), expected[i].device);
        EXPECT_EQ(at(8), (uint32_t)i);
        EXPECT_EQ(at(16), 16u);  // de_TableSize
        EXPECT_EQ(at(16 + 12), expected[i].surfaces);
        EXPECT_EQ(at(16 + 20), expected[i].sectors);
        EXPECT_EQ(at(16 + 24), expected[i].reserved);
        EXPECT_EQ(at(16 + 40), expected[i].high_cylinder);
        EXPECT_EQ(at(16 + 64), 0x444F5300u);
    }

    // The nodes: no task or handler; the directory runs the ROM segment.
    const auto boot_nodes = named("Enqueue");
    ASSERT_EQ(boot_nodes.size(), 2u);
    EXPECT_TRUE(named("AddDosNode").empty());
    for (int i = 0; i < 2; i++) {
        const uint32_t bn = boot_nodes[i].a[1];
        // The list header that Enqueue receives: the mount list inside ExpansionBase.
        EXPECT_EQ(boot_nodes[i].a[0], EXPANSION + 0x4A);
        // Both links are still 0 because the fake Enqueue records the call but links nothing.
        EXPECT_EQ(peek_long(bn), 0u);
        EXPECT_EQ(peek_long(bn + 4), 0u);
        EXPECT_EQ(peek_byte(bn + 8), 0x10u);           // NT_BOOTNODE
        // Enqueue sorts by falling priority, so -1 and -2 keep the entries in mount table order.
        EXPECT_EQ((int8_t)peek_byte(bn + 9), -1 - i);  // TYX0 -1, TYX1 -2
        EXPECT_EQ(peek_long(bn + 10), CONFIG_DEV);     // ln_Name
        EXPECT_EQ(peek_word(bn + 14), 0u);             // bn_Flags
        const uint32_t node = peek_long(bn + 16);
        EXPECT_EQ(peek_long(node + 8), 0u);   // dn_Task
        EXPECT_EQ(peek_long(node + 16), 0u);  // dn_Handler
    }
    const uint32_t dir = peek_long(boot_nodes[0].a[1] + 16), hf = peek_long(boot_nodes[1].a[1] + 16);
    EXPECT_EQ(peek_long(dir + 20), 4000u);
    // A segment list pointer is an address divided by 4. The segment's first long is its link, so
    // its code begins at 0xF0000C, where the handler tests enter.
    EXPECT_EQ(peek_long(dir + 32), 0xF00008u >> 2);
    // A global vector of -1 marks a handler that is not BCPL code.
    EXPECT_EQ(peek_long(dir + 36), 0xFFFFFFFFu);
    EXPECT_EQ(peek_long(hf + 32), 0u);
    EXPECT_EQ(peek_long(hf + 36), 0xCCCCCCCCu);  // left as MakeDosNode made it
    // The second node carried 0x7001, and the real stub at 0xF0FF20 stored it in entry 1.
    EXPECT_EQ(mount_table_hardfile(1)->startup_key, 0x7001u);

    // The packet goes back, the library is closed, the server installed.
    const auto freed = named("FreeMem");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].d[0], 88u);
    // The address given to the first MakeDosNode is the one freed: a single packet served both
    // entries.
    EXPECT_EQ(freed[0].a[1], made[0].a[0]);
    ASSERT_EQ(named("CloseLibrary").size(), 1u);
    EXPECT_EQ(named("CloseLibrary")[0].a[1], EXPANSION);
    const auto server = named("AddIntServer");
    ASSERT_EQ(server.size(), 1u);
    // 13 is the number of the EXTER interrupt. Both the data and the code field of the server
    // point to 0xF00034, the routine that the EXTER test calls directly.
    EXPECT_EQ(server[0].d[0], 13u);
    const uint32_t is = server[0].a[1];
    EXPECT_EQ(amiga_text(peek_long(is + 10)), "TYX filesystem");
    EXPECT_EQ(peek_long(is + 14), 0xF00034u);
    EXPECT_EQ(peek_long(is + 18), 0xF00034u);

    // 4 MB of chip RAM: the upper 2 MB join the system.
    const auto mem = named("AddMemList");
    ASSERT_EQ(mem.size(), 1u);
    // 4 MB less the first 2 MB leaves 0x200000 bytes, starting at 0x200000. Attributes 3 mean
    // public chip memory, and the low priority makes exec prefer other memory.
    EXPECT_EQ(mem[0].d[0], 0x200000u);
    EXPECT_EQ(mem[0].d[1], 3u);
    EXPECT_EQ((int32_t)mem[0].d[2], -10);
    EXPECT_EQ(mem[0].a[0], 0x200000u);
    EXPECT_EQ(mem[0].a[1], 0u);
}

TEST_F(FsBoot, OlderSystemGetsNoHardfileAnd2MBNoMemory) {
    // The request for version 36 fails, and the code asks again with version 0. It then knows the
    // system is older and mounts only the directory.
    expansion_version = 34;
    // Exactly 2 MB leaves nothing above the limit, so AddMemList must not be called, not even with
    // a size of 0.
    chip_ram_size = 0x200000;
    cpu_state.addr_reg[2] = AREA;
    cpu_state.addr_reg[3] = CONFIG_DEV;
    ASSERT_TRUE(call(filesys_diag_stub));
    ASSERT_TRUE(call(filesys_mount_entry));
    const auto open = named("OpenLibrary");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].d[0], 0u);
    const auto made = named("MakeDosNode");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(amiga_text(read_be32(made[0].bytes.data())), "TYX0");
    EXPECT_EQ(named("Enqueue").size(), 1u);
    EXPECT_TRUE(named("AddMemList").empty());
    // The interrupt server is needed for the directory as well, so it is installed on the older
    // system too.
    EXPECT_EQ(named("AddIntServer").size(), 1u);
}

TEST_F(FsBoot, MountOneEntryWithoutBootNode) {
    cpu_state.addr_reg[2] = AREA;
    cpu_state.addr_reg[3] = CONFIG_DEV;
    ASSERT_TRUE(call(filesys_diag_stub));
    const uint32_t packet = alloc(88, false);
    // The routine for one entry takes its state in registers: A0 the packet, A4 ExpansionBase, A6
    // ExecBase and D6 the entry index. With D7 zero, as here, the node goes to AddDosNode and no
    // boot node is made.
    cpu_state.addr_reg[0] = packet;
    cpu_state.addr_reg[4] = EXPANSION;
    cpu_state.addr_reg[6] = EXEC;
    cpu_state.data_reg[5] = 0;
    cpu_state.data_reg[6] = 1;
    cpu_state.data_reg[7] = 0;
    ASSERT_TRUE(call(0xF00138));
    const auto added = named("AddDosNode");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ((int32_t)added[0].d[0], -1);
    EXPECT_EQ(added[0].d[1], 0u);
    EXPECT_EQ(peek_long(added[0].a[0] + 28), 0x7000u);  // the node MakeDosNode made
    EXPECT_TRUE(named("Enqueue").empty());
    // The mount loop reuses these registers for the next entry, so they must survive the call. The
    // second call below relies on that too.
    EXPECT_EQ(cpu_state.addr_reg[0], packet);
    EXPECT_EQ(cpu_state.addr_reg[4], EXPANSION);
    EXPECT_EQ(cpu_state.addr_reg[6], EXEC);

    // A hardfile on an older system is not mounted at all.
    calls.clear();
    // D5 is set for an older system; entry 1 is still in D6, so the hardfile is skipped before any
    // node is made.
    cpu_state.data_reg[5] = 1;
    ASSERT_TRUE(call(0xF00138));
    EXPECT_TRUE(named("MakeDosNode").empty());
    EXPECT_TRUE(named("AddDosNode").empty());
}

TEST_F(FsBoot, BootRoutineStartsDos) {
    // With A6 zero the routine has to fetch ExecBase itself, and it must pass it on in A6 to the
    // dos init.
    cpu_state.addr_reg[6] = 0;
    ASSERT_TRUE(call(filesys_boot_entry));
    EXPECT_TRUE(returned());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "FindResident");
    EXPECT_EQ(calls[0].text, "dos.library");
    EXPECT_EQ(calls[1].name, "dos init");
    EXPECT_EQ(calls[1].a[6], EXEC);
}

TEST_F(FsBoot, ExterServerPostsNotifications) {
    uint32_t pending = 0;
    std::deque<uint32_t> ports;
    // Plays the host side, chosen by D0: 0 asks whether anything is pending, 2 takes the next port
    // until 0 ends the list, 3 gives the message for the port in A2, and 4, answered by the
    // default, comes last.
    exter_helper = [&](const Call& c) -> uint32_t {
        switch (c.d[0]) {
            case 0:
                return pending;
            case 2: {
                if (ports.empty()) return 0;
                const uint32_t p = ports.front();
                ports.pop_front();
                return p;
            }
            case 3:
                return c.a[2] + 0x1000;  // the unit's notification message
            default:
                return 0;
        }
    };
    cpu_state.addr_reg[2] = 0x2222;
    ASSERT_TRUE(call(0xF00034));
    EXPECT_EQ(cpu_state.data_reg[0], 0u);
    // In a server chain the Z flag decides: set, exec asks the next server; clear, the interrupt
    // counts as handled. One helper call is all an interrupt from elsewhere may cost.
    EXPECT_TRUE(ccr_bits() & 4);  // Z: not ours
    EXPECT_EQ(calls.size(), 1u);

    calls.clear();
    pending = 1;
    ports = {0x30000, 0x31000};
    ASSERT_TRUE(call(0xF00034));
    EXPECT_EQ(cpu_state.data_reg[0], 1u);
    EXPECT_FALSE(ccr_bits() & 4);
    EXPECT_EQ(cpu_state.addr_reg[2], 0x2222u);
    const auto posted = named("PutMsg");
    ASSERT_EQ(posted.size(), 2u);
    for (int i = 0; i < 2; i++) {
        // Each message belongs to its port: 0x31000 goes to 0x30000, then 0x32000 to 0x31000.
        EXPECT_EQ(posted[i].a[0], 0x30000u + 0x1000 * i);
        EXPECT_EQ(posted[i].a[1], 0x31000u + 0x1000 * i);
    }
    EXPECT_EQ(calls.back().name, "exter helper");
    EXPECT_EQ(calls.back().d[0], 4u);
}

TEST_F(FsBoot, HandlerProcessServesPackets) {
    std::vector<uint32_t> give_back;  // blocks the "host" puts on the free list
    uint32_t packet_result = 0;
    int blocks_seen = -1;
    startup_trap = [&](const Call&) { return 0u; };
    // Records how many free blocks the list headed by the first long at A3 holds, then pushes the
    // prepared ones on its front. The result says who answers: 0 lets the handler reply at once, 1
    // means the host keeps the packet. Captures are by reference, so the test can change both
    // between two resumes.
    packet_trap = [&](const Call& c) {
        blocks_seen = lock_blocks(c.a[3]);
        for (uint32_t b : give_back) {
            poke_long(b, peek_long(c.a[3]));
            poke_long(c.a[3], b);
        }
        give_back.clear();
        return packet_result;
    };

    // The startup packet: the unit is started and the packet replied.
    const uint32_t m0 = message(0, 0);
    port_queue = {m0};
    ASSERT_TRUE(call(0xF0000C));  // the segment's code
    // The handler never returns here: it stops when it waits on an empty port, and resume()
    // continues it from there with new messages.
    ASSERT_TRUE(blocked);
    const Call start = named("startup trap").at(0);
    const uint32_t block = start.a[3];
    EXPECT_EQ(start.d[3], m0 + 0x40);
    EXPECT_EQ(start.a[2], DOS);
    EXPECT_EQ(start.a[5], PORT);
    // The handler's own block of 157 bytes, cleared and public. Its first long heads the free
    // list, offset 4 the deferred packets, and offset 12 holds the notification message.
    EXPECT_EQ(named("AllocMem").at(0).d[0], 157u);
    EXPECT_EQ(named("AllocMem").at(0).d[1], 0x10001u);
    EXPECT_EQ(named("OpenLibrary").at(0).text, "dos.library");
    EXPECT_EQ(replies(), std::vector<uint32_t>{m0});
    EXPECT_EQ(peek_long(m0 + 0x40 + 4), PORT);  // dp_Port: the handler's port

    // A packet: the pool is stocked to 3 blocks, the host answers at once.
    const uint32_t m1 = message(1);
    // These five come from the test and do not count as AllocMem calls of the handler. With the 3
    // in stock the list grows to 8.
    for (int i = 0; i < 5; i++) give_back.push_back(alloc(24, false));
    port_queue = {m1};
    ASSERT_TRUE(resume());
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocks_seen, 3);
    const Call handed = named("packet trap").at(0);
    EXPECT_EQ(handed.d[3], m1 + 0x40);
    EXPECT_EQ(handed.a[4], m1);
    EXPECT_EQ(handed.a[5], PORT);
    // One call for the handler's block and three for the pool.
    EXPECT_EQ(named("AllocMem").size(), 4u);
    EXPECT_EQ(replies(), (std::vector<uint32_t>{m0, m1}));

    // With 8 blocks the pool gives 5 back; the host keeps this packet.
    const uint32_t m2 = message(2);
    packet_result = 1;
    port_queue = {m2};
    ASSERT_TRUE(resume());
    // The surplus is freed before the trap runs, so the host sees 3 again: 8 - 5 = 3.
    EXPECT_EQ(blocks_seen, 3);
    const auto freed = named("FreeMem");
    EXPECT_EQ(freed.size(), 5u);
    for (const Call& c : freed) EXPECT_EQ(c.d[0], 24u);
    EXPECT_EQ(replies().size(), 2u);
    EXPECT_EQ(peek_long(block + 4), m2);  // on the deferred list

    // The host marks it done and notifies: it is replied.
    poke_long(m2 + 4, 0xFFFFFFFF);
    port_queue = {block + 12};
    ASSERT_TRUE(resume());
    const Call notified = calls[index_of("exter helper")];
    EXPECT_EQ(notified.d[0], 1u);
    EXPECT_EQ(notified.a[5], PORT);
    EXPECT_EQ(replies(), (std::vector<uint32_t>{m0, m1, m2}));
    // The replied packet must also leave the list, or it would be answered twice.
    EXPECT_EQ(peek_long(block + 4), 0u);
}

TEST_F(FsBoot, HandlerHoldsBackPacketsBeyondTwentyAndHandsThemOverLater) {
    // The host keeps every packet at first, so the count of open ones climbs to the limit of 20.
    uint32_t packet_result = 1;
    startup_trap = [&](const Call&) { return 0u; };
    packet_trap = [&](const Call&) { return packet_result; };
    port_queue = {message(0, 0)};
    ASSERT_TRUE(call(0xF0000C));
    const uint32_t block = named("startup trap").at(0).a[3];
    for (int i = 1; i <= 21; i++) port_queue.push_back(message(i));
    ASSERT_TRUE(resume());
    ASSERT_EQ(named("packet trap").size(), 20u);
    const uint32_t m21 = MESSAGES + 0x100 * 21;
    // New packets go on the front of the list, so the last one is at its head. State 1 marks it as
    // not yet handed over, against 0xFFFFFFFF for finished.
    EXPECT_EQ(peek_long(block + 4), m21);  // held back, not handed over
    EXPECT_EQ(peek_long(m21 + 4), 1u);

    // One finishes: it is replied, and the held one goes to the host.
    const uint32_t m1 = MESSAGES + 0x100;
    // Finishing one brings the count from 20 to 19, which makes room for message 21. With the
    // result now 0 the host answers it at once, so both replies come from a single wake-up.
    poke_long(m1 + 4, 0xFFFFFFFF);
    packet_result = 0;
    port_queue = {block + 12};
    ASSERT_TRUE(resume());
    const auto handed = named("packet trap");
    // 20 earlier calls and one for the held packet: none is handed over twice.
    ASSERT_EQ(handed.size(), 21u);
    EXPECT_EQ(handed.back().a[4], m21);
    const std::vector<uint32_t> r = replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], m1);
    EXPECT_EQ(r[2], m21);
}

TEST_F(FsBoot, RefusedStartupEndsTheHandler) {
    // Any result but 0 would not start the unit; the startup packet still gets its reply, since
    // its sender waits for one.
    startup_trap = [&](const Call&) { return 1u; };
    const uint32_t m0 = message(0, 0);
    port_queue = {m0};
    ASSERT_TRUE(call(0xF0000C));
    EXPECT_TRUE(returned());  // the process code returned
    EXPECT_EQ(replies(), std::vector<uint32_t>{m0});
    const uint32_t block = named("startup trap").at(0).a[3];
    const auto freed = named("FreeMem");
    // Only the handler's block is freed: the pool is stocked when a packet arrives, so it is still
    // empty here.
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a[1], block);
    EXPECT_EQ(freed[0].d[0], 157u);
    ASSERT_EQ(named("CloseLibrary").size(), 1u);
    EXPECT_EQ(named("CloseLibrary")[0].a[1], DOS);
}
