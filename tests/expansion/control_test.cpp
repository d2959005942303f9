/*
 * Runs the calls through which a program inside the emulated machine controls the emulator or
 * fetches remote commands. A call puts its arguments on the emulated stack and jumps to a stub in
 * the emulator ROM; the stub's trap word hands over to host code, and the answer comes back in D0.
 * setup_control() has to run first, as it installs the traps and maps that ROM. Effects show up in
 * globals such as the option structures, the RAM sizes and quit_state, or in emulated RAM at
 * BLOCK, so the tests put back much of what they change.
 */
#include "expansion/control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/options.h"
#include "core/startup.h"
#include "debugger/debug.h"
#include "devices/floppy.h"
#include "expansion/autoconf.h"
#include "expansion/filesys.h"
#include "expansion/traps.h"
#include "rtg/card.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/disk_fixture.h"

using namespace cpu_test;

namespace {

constexpr uint32_t ARGS = 0x7000;
constexpr uint32_t BLOCK = 0x20000;

void setup_control() {
    setup(2);
    emulator_rom_init();
    install_control_trap();
    card_calls_install();
    remote_cli_install();
    // Bank 0xF0 holds the stubs. Its plain page entry is emptied as well, so that no direct
    // pointer is left beside the bank.
    memory_bank_table[0xF0] = &emulator_rom_bank;
    plain_page_table[0xF0] = plain_page{nullptr, nullptr, nullptr};
    quit_state = 0;
}

// A call through the real stub: the arguments pushed as a C caller does,
// then JSR 0xF0FF60; returns D0.
uint32_t call(uint32_t stub, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    poke_long(ARGS, a);
    poke_long(ARGS + 4, b);
    poke_long(ARGS + 8, c);
    // JSR pushes the return address at ARGS - 4, so the stub finds the call number at 4(A7) and
    // the arguments after it.
    cpu_state.addr_reg[7] = ARGS;
    load_code({0x4EB9, (uint16_t)(stub >> 16), (uint16_t)stub, 0x4E71});
    set_pc(CODE_ADDRESS);
    // None of the calls here is expected to answer this value, so a stub that leaves D0 alone is
    // noticed.
    cpu_state.data_reg[0] = 0xDEAD;
    // Three instructions run: the JSR, the trap word and the RTS. The JSR is 6 bytes long, so the
    // CPU must stop on the NOP after it.
    run(3);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6) << "call " << a;
    return cpu_state.data_reg[0];
}

uint32_t control(uint32_t number, uint32_t a = 0, uint32_t b = 0) { return call(CONTROL_STUB, number, a, b); }

void poke_string(uint32_t address, const std::string& s) {
    for (size_t i = 0; i <= s.size(); i++) poke_bytes(address + (uint32_t)i, {(uint8_t)s.c_str()[i]});
}

}  // namespace

TEST(EmulatorControl, StubsAtTheirFixedAddresses) {
    setup_control();
    EXPECT_EQ(emulator_rom_bank.wget(CONTROL_STUB), 0xA000u + 4);
    EXPECT_EQ(emulator_rom_bank.wget(CONTROL_STUB + 2), 0x4E75u);
    EXPECT_EQ(emulator_rom_bank.wget(REMOTE_CLI_STUB), 0xA000u + 5);
    EXPECT_EQ(emulator_rom_bank.wget(REMOTE_CLI_STUB + 2), 0x4E75u);
}

TEST(EmulatorControl, SimpleCallsAndTheirAnswers) {
    setup_control();
    struct Case {
        uint32_t number, argument, result;
    };
    // Refused values must not be stored: layout 6 comes after layout 5 and gets 0, and the layout
    // is still 5 after the loop. Divisors 0 and 21 are refused and 2 is taken.
    const Case cases[] = {
        {0, 0, 69}, {2, 5, 1},    {12, 5, 1}, {12, 6, 0}, {8, 0, 0},          {8, 21, 0},
        {8, 2, 1},  {7, 0x12, 1}, {6, 1, 0},  {14, 4, 0}, {33, 0, 0},         {70, 0, 0},
        {35, 0, 0}, {16, 0, 0},   {34, 0, 1}, {69, 0, 1}, {0xFFFFFFFF, 0, 0},
    };
    // No card: no board memory either.
    const uint32_t saved_fast = fast_ram_size, saved_z3 = zorro3_ram_size;
    fast_ram_size = zorro3_ram_size = gfx_card_ram_size = 0;
    expansion_alloc_memory();
    for (const Case& c : cases)
        EXPECT_EQ(control(c.number, c.argument), c.result) << "call " << c.number << " arg " << c.argument;
    EXPECT_EQ(current_options.keyboard_layout, 5);
    EXPECT_EQ(requested_options.frame_rate_divisor, 2);
    EXPECT_EQ(requested_options.joystick_modes, 0x12);
    // A card configured but without memory answers 0, even to 34 and 35;
    // with its memory, 35 and 34 answer 1.
    gfx_card_ram_size = 0x100000;
    EXPECT_EQ(control(35), 0u);
    EXPECT_EQ(control(34), 0u);
    expansion_alloc_memory();
    EXPECT_EQ(control(35), 1u);
    EXPECT_EQ(control(34), 1u);
    gfx_card_ram_size = 0;
    expansion_alloc_memory();
    fast_ram_size = saved_fast;
    zorro3_ram_size = saved_z3;
}

TEST(EmulatorControl, ResetQuitAndDebugger) {
    setup_control();
    EXPECT_EQ(control(3), 0u);
    EXPECT_EQ(quit_state, -2);
    quit_state = 0;
    EXPECT_EQ(control(4), 0u);
    EXPECT_EQ(quit_state, -2);
    quit_state = 0;
    EXPECT_EQ(control(13), 1u);
    EXPECT_EQ(quit_state, -1);
    quit_state = 0;
    // Call 15 goes straight to the dispatcher, without running the CPU. A7 is set to ARGS - 4, as
    // the JSR would leave it, so the number is found at ARGS.
    cpu_state.addr_reg[7] = ARGS - 4;
    poke_long(ARGS, 15);
    EXPECT_EQ(control_trap_dispatch(), 1u);
    EXPECT_EQ(debugger_requested, 1);
    debugger_requested = 0;
    debugger_active = 0;
    start_debugger = 0;
    cpu_state.pending_flags.store(0);
}

TEST(EmulatorControl, ConfigurationBlock) {
    setup_control();
    chip_ram_size = 0x100000;
    slow_ram_size = 0x80000;
    fast_ram_size = 0x200000;
    // The presence bytes come from the drives, not from the names: df0
    // holds an image, df2 has a name but no disk.
    disk_test::temp_dir dir;
    const std::string image = dir.file("df0.adf", disk_test::pattern_image(901120));
    ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, image.c_str()), 1);
    std::memset(current_options.disk_image_names, 0, sizeof current_options.disk_image_names);
    std::strcpy(current_options.disk_image_names[0], "df0.adf");
    std::strcpy(current_options.disk_image_names[2], "missing.adf");
    // The fill shows which bytes the call writes; the 4 extra bytes reveal a write past the end of
    // the block.
    std::memset(ram + BLOCK, 0xAA, CONTROL_BLOCK_SIZE + 4);
    EXPECT_EQ(control(1, BLOCK), 1u);
    const uint32_t longs[] = {69, 0x100000, 0x80000, 0x200000};
    for (int i = 0; i < 4; i++) EXPECT_EQ(peek_long(BLOCK + 4 * (uint32_t)i), longs[i]) << i;
    // One presence byte per drive, df0 first: 0x01000000 means that only df0 holds a disk.
    EXPECT_EQ(peek_long(BLOCK + 32), 0x01000000u);
    EXPECT_EQ(std::string((const char*)ram + BLOCK + 36), "df0.adf");
    // Four name fields of 256 bytes follow from offset 36, and 36 + 4 * 256 gives the 1060 bytes
    // of the block.
    EXPECT_EQ(ram[BLOCK + 36 + 255], 0);
    EXPECT_EQ(ram[BLOCK + 36 + 256], 0);  // drive 1's name
    EXPECT_EQ(ram[BLOCK + CONTROL_BLOCK_SIZE - 1], 0);
    EXPECT_EQ(ram[BLOCK + CONTROL_BLOCK_SIZE], 0xAA);  // nothing past 1060 bytes

    EXPECT_EQ(control(14, 0, BLOCK + 0x1000), 1u);
    EXPECT_EQ(std::string((const char*)ram + BLOCK + 0x1000), "df0.adf");
    eject_and_forget_disk(0);
    current_options.disk_image_names[0][0] = 0;
    current_options.disk_image_names[2][0] = 0;
    chip_ram_size = 0x80000;
    slow_ram_size = fast_ram_size = 0;
}

TEST(EmulatorControl, MemorySizesOnlyReportedAndResetRequested) {
    struct Case {
        uint32_t number, bytes, result;
        uint32_t* variable;
        uint32_t stored;
        const char* message;
    };
    // An unsupported size is still acted on: chip RAM becomes 2 MB, slow and fast RAM become 0,
    // and the reset is requested all the same. The answer does not show this, as 9 and 10 give 1
    // and 11 gives 0 in both cases.
    const Case cases[] = {
        {9, 0x300000, 1, &chip_ram_size, 0x200000, "Unsupported chipmem size!\n"},
        {9, 0x100000, 1, &chip_ram_size, 0x100000, ""},
        {10, 0x1C0000, 1, &slow_ram_size, 0x1C0000, ""},
        {10, 0x40000, 1, &slow_ram_size, 0, "Unsupported bogomem size!\n"},
        {11, 0x400000, 0, &fast_ram_size, 0x400000, ""},
        {11, 0x300000, 0, &fast_ram_size, 0, "Unsupported fastmem size!\n"},
    };
    for (const Case& c : cases) {
        setup_control();
        testing::internal::CaptureStderr();
        EXPECT_EQ(control(c.number, c.bytes), c.result) << c.number << " " << c.bytes;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.number << " " << c.bytes;
        EXPECT_EQ(*c.variable, c.stored) << c.number << " " << c.bytes;
        EXPECT_EQ(quit_state, -2) << c.number << " " << c.bytes;
        control(1, BLOCK);
        // The sizes stand in call order from offset 4, so call 10 is checked at 4 + 4 * 1 = 8.
        EXPECT_EQ(peek_long(BLOCK + 4 + 4 * (c.number - 9)), c.stored) << c.number << " " << c.bytes;
    }
    quit_state = 0;
    chip_ram_size = 0x80000;
    slow_ram_size = fast_ram_size = 0;
}

// Call 5 takes the images the user named and files inside mounts; each is
// opened at the call, so a name that does not open is refused.
TEST(EmulatorControl, InsertDiskOnlyOffered) {
    char dir_template[] = "/tmp/tyx-control-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string top = dir_template, dir = top + "/mount";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string inside = dir + "/game.adf", given = top + "/given.adf";
    // A name of 254 characters that the user gave.
    const std::string long_name = top + "/" + std::string(254 - top.size() - 1, 'b');
    for (const std::string& name : {inside, given, long_name}) {
        FILE* f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_EQ(symlink("/etc/passwd", (dir + "/out.adf").c_str()), 0);

    setup_control();
    floppy_reset();
    std::strcpy(current_options.disk_image_names[1], given.c_str());
    // Installed again after the name is set, so that given.adf counts as an image the user named.
    install_control_trap();
    mount_table_clear();
    ASSERT_EQ(mount_table_add("Work", dir.c_str(), 0, 0, 0, 0), nullptr);
    struct Case {
        std::string name;
        uint32_t drive, result;
    };
    // The spelling matters as well as the file: dir/../given.adf leads to the offered image and
    // dir//game.adf to one inside the mount, but both are refused.
    const Case cases[] = {
        {given, 0, 1},
        {inside, 2, 1},
        {"", 3, 1},  // an empty name ejects
        {given, 4, 0},
        {"/etc/passwd", 0, 0},
        {dir + "/out.adf", 0, 0},
        {dir + "/../given.adf", 0, 0},
        {dir + "//game.adf", 0, 0},
        {dir + "/missing.adf", 0, 0},
        {top + "/mount", 0, 0},
        {std::string(254, 'a'), 0, 0},  // not offered
        {std::string(255, 'a'), 0, 0},
    };
    for (const Case& c : cases) {
        // 0x55 marks the names as untouched, so a refused call can be shown to have left the
        // drive's name alone.
        std::memset(requested_options.disk_image_names, 0x55, sizeof requested_options.disk_image_names);
        poke_string(BLOCK, c.name);
        EXPECT_EQ(control(5, BLOCK, c.drive), c.result) << c.name << " drive " << c.drive;
        if (c.result) {
            EXPECT_EQ(std::string(requested_options.disk_image_names[c.drive]), c.name);
        } else if (c.drive < 4) {
            EXPECT_EQ((uint8_t)requested_options.disk_image_names[c.drive][0], 0x55) << c.name;
        }
    }
    // A given name of 254 characters is accepted whole.
    std::strcpy(current_options.disk_image_names[2], long_name.c_str());
    install_control_trap();
    poke_string(BLOCK, long_name);
    EXPECT_EQ(control(5, BLOCK, 0), 1u);
    EXPECT_EQ(std::string(requested_options.disk_image_names[0]), long_name);

    floppy_reset();
    mount_table_clear();
    // The files go first, since rmdir() only removes empty directories; unlink() on out.adf
    // removes the link and not its target.
    for (const std::string& name : {dir + "/out.adf", inside, given, long_name}) unlink(name.c_str());
    rmdir(dir.c_str());
    rmdir(top.c_str());
}

TEST(RemoteCli, QueueAndDelivery) {
    setup_control();
    EXPECT_EQ(call(REMOTE_CLI_STUB, 0, 0), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(remote_cli_queue("dir"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Remote cli is not running.\n");

    testing::internal::CaptureStderr();
    // The first call with a buffer starts the CLI and the second prints nothing more; with nothing
    // queued, both answer 0.
    EXPECT_EQ(call(REMOTE_CLI_STUB, BLOCK, 16), 0u);
    EXPECT_EQ(call(REMOTE_CLI_STUB, BLOCK, 16), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Remote CLI started.\n");

    EXPECT_EQ(remote_cli_queue("dir"), 0);
    EXPECT_EQ(remote_cli_queue("list all"), 0);
    std::memset(ram + BLOCK, 0xAA, 32);
    testing::internal::CaptureStdout();
    // Each call delivers one queued text, oldest first, and answers with the buffer address. The
    // rest of the buffer is filled with zeros, 13 of them after dir.
    EXPECT_EQ(call(REMOTE_CLI_STUB, BLOCK, 16), BLOCK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sending 'dir' to remote cli\n");
    EXPECT_EQ(std::memcmp(ram + BLOCK, "dir\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(ram[BLOCK + 16], 0xAA);
    // A text as long as the buffer gets no terminating zero.
    testing::internal::CaptureStdout();
    // The queued "list all" is cut to the 4 bytes offered.
    EXPECT_EQ(call(REMOTE_CLI_STUB, BLOCK + 0x100, 4), BLOCK + 0x100);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(ram + BLOCK + 0x100, "list", 4), 0);
    EXPECT_EQ(ram[BLOCK + 0x104], 0);  // untouched (RAM was cleared)

    // A call without a buffer stops it.
    EXPECT_EQ(call(REMOTE_CLI_STUB, 0, 0), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(remote_cli_queue("dir"), 1);
    testing::internal::GetCapturedStderr();
    remote_cli_reset();
}
