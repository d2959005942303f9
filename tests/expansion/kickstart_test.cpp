// The built-in Kickstart replacement: a test boot block on a disk the test
// makes boots at 0x400C with the entry state it checks itself, reads
// sectors 2 to 40 with DoIO and finds the test's pattern there; the exec
// functions and the exception entry answer as they should.
#include "expansion/kickstart.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chipset/custom.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/startup.h"
#include "devices/floppy.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

using namespace disk_test;

namespace {

constexpr uint32_t RESULT = 0x300, DONE = 0x304, DONE_MARK = 0x600DB007;

// A disk with the pattern image and the test boot block at its start.
bool boot_disk(std::vector<uint8_t>* image) {
    const std::vector<uint8_t> boot = read_file(std::string(TYX_M68K_DIR) + "/bootblock.bin");
    if (boot.empty() || boot.size() > 1024) return false;
    *image = pattern_image(901120);
    std::memcpy(image->data(), boot.data(), boot.size());
    return true;
}

}  // namespace

TEST(KickstartReplacement, BootsTheBootBlockWhichReadsSectorsWithDoIO) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(boot_disk(&image)) << "bootblock.bin not built";
    temp_dir dir;
    const std::string path = dir.file("boot.adf", image);
    machine_test::power_on(0, 4);
    ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, path.c_str()), 1);
    // The first instruction is the boot call: afterwards the boot block's
    // first instruction is next, in user mode, with the Part's registers.
    machine_test::run_machine_cycles(4);
    EXPECT_EQ(current_pc(), 0x400Cu);
    EXPECT_EQ(cpu_state.s, 0);
    EXPECT_EQ(cpu_state.addr_reg[1], 0x800u);
    EXPECT_EQ(cpu_state.addr_reg[6], 0x676u);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x80000u);
    EXPECT_EQ(cpu_state.isp, 0x800u);
    EXPECT_EQ(cpu_state.imask, 0);
    EXPECT_EQ(std::memcmp(chip_ram + 0x4000, image.data(), 2048), 0);
    EXPECT_EQ(machine_test::peek_chip_long(4), 0x676u);
    EXPECT_EQ(machine_test::peek_chip_long(0x676 - 456 + 2), 0xF80010u);  // DoIO
    EXPECT_EQ(machine_test::peek_chip_word(0x670), 0x4EF9);
    EXPECT_EQ(machine_test::peek_chip_long(0x672), 0xF8000Cu);
    EXPECT_EQ(machine_test::peek_chip_long(0x6C), 0xF80016u);  // level 3 interrupt vector
    EXPECT_EQ(dmacon_reg & 0x0390, 0x0390);
    EXPECT_EQ(intena_reg, 0x602C);
    for (int i = 0; i < 20 && machine_test::peek_chip_long(DONE) != DONE_MARK; i++)
        machine_test::run_frames(1);
    ASSERT_EQ(machine_test::peek_chip_long(DONE), DONE_MARK);
    EXPECT_EQ(machine_test::peek_chip_long(RESULT), 0x3Fu);
    EXPECT_EQ(std::memcmp(chip_ram + 0x10000, image.data() + 1024, 39 * 512), 0);
}

// With no disk in df0 there is nothing to boot: the machine waits in STOP
// inside the replacement, taking its frame interrupts, with no reset and no
// message, instead of running the empty boot block into unmapped memory.
TEST(KickstartReplacement, WithoutADiskTheMachineWaits) {
    machine_test::power_on(0, 4);
    testing::internal::CaptureStderr();
    machine_test::run_frames(5);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "");
    EXPECT_TRUE(cpu_state.stopped);
    EXPECT_GE(current_pc(), 0xF8002Eu);
    EXPECT_LE(current_pc(), 0xF80034u);
    EXPECT_EQ(cpu_state.s, 1);
    EXPECT_EQ(quit_state, 0);
}

// A boot block without the signature "DOS" (here a disk of zeros, or the
// test boot block with its first byte changed) is no boot block: one line
// says so and the machine waits as without a disk, instead of running the
// zeros at 0x400C into a reset, over and over.
TEST(KickstartReplacement, ADiskWithoutTheDosSignatureIsNotBooted) {
    std::vector<uint8_t> boot;
    ASSERT_TRUE(boot_disk(&boot)) << "bootblock.bin not built";
    boot[0] = 'd';
    const std::vector<uint8_t> images[] = {std::vector<uint8_t>(901120, 0), boot};
    for (const std::vector<uint8_t>& image : images) {
        temp_dir dir;
        machine_test::power_on(0, 4);
        ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, dir.file("zero.adf", image).c_str()), 1);
        testing::internal::CaptureStderr();
        machine_test::run_frames(5);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages, "The disk in df0 is not bootable.\n") << (int)image[0];
        EXPECT_TRUE(cpu_state.stopped);
        EXPECT_GE(current_pc(), 0xF8002Eu);
        EXPECT_LE(current_pc(), 0xF80034u);
        EXPECT_EQ(quit_state, 0) << "no reset requested";
        EXPECT_EQ(std::memcmp(chip_ram + 0x4000, image.data(), 2048), 0) << "the block was read all the same";
    }
}

// The exec functions the replacement provides, called as the boot block
// would reach them (registers in, D0 out).
TEST(KickstartReplacement, ExecFunctions) {
    machine_test::power_on();
    struct Case {
        uint32_t function, d1, a1, d0;
    };
    const Case cases[] = {
        {5, 4, 0, 0},              // AvailMem, fast memory: none
        {5, 2, 0, 0x70000},        // AvailMem, chip
        {6, 2, 0, 0xF000},         // AllocMem
        {6, 2, 0, 0xF000},         // the same block again
        {6, 4, 0, 0},              // AllocMem, fast memory
        {7, 0, 0x12344, 0x12344},  // AllocAbs: the address asked for
    };
    for (const Case& c : cases) {
        cpu_state.data_reg[0] = 0xDEAD;
        cpu_state.data_reg[1] = c.d1;
        cpu_state.addr_reg[1] = c.a1;
        replacement_rom_call(c.function);
        EXPECT_EQ(cpu_state.data_reg[0], c.d0) << c.function << " " << c.d1;
    }
    // The exception entry clears every pending request.
    machine_test::custom_write(0x09C, 0x8000 | 0x0FFF);
    replacement_rom_call(2);
    EXPECT_EQ(machine_test::custom_read(0x01E) & 0x3FFF, 0);
}

// DoIO counts 11 sectors to a track: the twelfth of a read from offset 0 is
// track 1 sector 0.
TEST(KickstartReplacement, DoIOReadsAcrossTracks) {
    temp_dir dir;
    const std::vector<uint8_t> image = pattern_image(901120);
    machine_test::power_on();
    ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, dir.file("d.adf", image).c_str()), 1);
    struct Case {
        uint32_t offset, length;
    };
    const Case cases[] = {{0, 11 * 512}, {0, 12 * 512}, {21 * 512, 3 * 512}, {901120 - 512, 4 * 512}};
    for (const Case& c : cases) {
        std::memset(chip_ram + 0x20000, 0, 0x10000);
        machine_test::poke_chip_word(0x800 + 28, 2);
        put_long(0x800 + 36, c.length);
        put_long(0x800 + 40, 0x20000);
        put_long(0x800 + 44, c.offset);
        cpu_state.addr_reg[1] = 0x800;
        DoIO();
        const uint32_t inside = std::min<uint32_t>(c.length, 901120 - c.offset);
        EXPECT_EQ(std::memcmp(chip_ram + 0x20000, image.data() + c.offset, inside), 0)
            << c.offset << " " << c.length;
        EXPECT_EQ(chip_ram[0x20000 + inside], 0) << "nothing read past the disk";
    }
}

// What the replacement cannot do ends tyx with status 1 and its message.
TEST(KickstartReplacementDeathTest, UnsupportedCallsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    machine_test::power_on();
    struct Case {
        uint32_t function;
        uint16_t command;
        const char* message;
    };
    const Case cases[] = {
        {3, 3, "Only CMD_READ supported in DoIO\\(\\)"},  // CMD_WRITE
        {1, 0, "Unimplemented Kickstart function called"},
        {4, 0, "Internal error. Giving up."},
        {8, 0, "Internal error. Giving up."},
    };
    for (const Case& c : cases) {
        machine_test::poke_chip_word(0x800 + 28, c.command);
        cpu_state.addr_reg[1] = 0x800;
        EXPECT_EXIT(replacement_rom_call(c.function), testing::ExitedWithCode(1), c.message) << c.function;
    }
}
