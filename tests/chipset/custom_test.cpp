// The custom register bank: the map's rows, the 512-byte repetition, byte
// and long accesses built from words, and reads of registers that cannot be
// read.
#include "chipset/custom.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chipset/cia.h"
#include "chipset/copper.h"
#include "chipset/display.h"
#include "core/options.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

class CustomBank : public testing::Test {
protected:
    void SetUp() override { power_on(); }
    memory_bank& bank = custom_chip_bank;
};

TEST_F(CustomBank, ReadableRegistersAnswerFromTheirUnits) {
    beam_vpos = 0x123;
    long_frame = 0x8000;
    intena_reg = 0x4020;
    intreq_reg = 0x0010;
    dmacon_reg = 0x0280;
    adkcon_reg = 0x1100;
    custom_write(0x034, 0xFF00);  // POTGO: all four pot lines driven high
    run_cycles(17);               // HPOS 17
    struct Case {
        uint32_t offset;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x002, 0x0280},                  // DMACONR
        {0x004, 0x8000 | 0x2000 | 0x01},  // VPOSR: LOF, chip id 0x20, V8
        {0x006, 0x2311},                  // VHPOSR: low 8 bits of the line, HPOS
        {0x010, 0x1100},                  // ADKCONR
        {0x01C, 0x4020},                  // INTENAR
        {0x01E, 0x0010},                  // INTREQR
        {0x016, 0xFF00},                  // POTGOR: the lines high, no button
    };
    for (const Case& c : cases) EXPECT_EQ(custom_read(c.offset), c.expected) << std::hex << c.offset;
    EXPECT_EQ(bank.lget(0xDFF004), 0xA0012311u);  // VPOSR then VHPOSR
}

TEST_F(CustomBank, RegistersRepeatEvery512BytesOverTheBank) {
    struct Case {
        uint32_t address;
    };
    const Case cases[] = {{0xDFF09A}, {0xDFF29A}, {0xC0009A}, {0xD0009A}, {0xDFFE9A}};
    for (const Case& c : cases) {
        intena_reg = 0;
        bank.wput(c.address, 0xC008);
        EXPECT_EQ(intena_reg, 0x4008) << std::hex << c.address;
        EXPECT_EQ(bank.wget(c.address - 0x09A + 0x01C), 0x4008u) << std::hex << c.address;
    }
    EXPECT_EQ(memory_bank_table[0xC0], &custom_chip_bank);  // no slow RAM configured
    EXPECT_EQ(memory_bank_table[0xDC], &battery_clock_bank);
    EXPECT_EQ(bank.check(0xDFF000, 2), 0);
}

TEST_F(CustomBank, ByteWritesDoubleTheByteAndReportOnce) {
    testing::internal::CaptureStderr();
    bank.bput(0xDFF181, 0x12);  // COLOR00 low byte
    bank.bput(0xDFF182, 0x34);  // COLOR01 high byte
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Byte put to custom register.\n");
    EXPECT_EQ(colour_registers[0], 0x212);
    EXPECT_EQ(colour_registers[1], 0x434);
    intena_reg = 0x4123;
    EXPECT_EQ(bank.bget(0xDFF01C), 0x41u);
    EXPECT_EQ(bank.bget(0xDFF01D), 0x23u);
}

TEST_F(CustomBank, LongWritesAreTwoWordWritesInOrder) {
    bank.lput(0xDFF080, 0x00012346);  // COP1LCH, COP1LCL (bit 0 dropped)
    EXPECT_EQ(cop1lc_reg, 0x00012346u);
    bank.lput(0xDFF09A, 0xC0208020);  // INTENA then INTREQ
    EXPECT_EQ(intena_reg, 0x4020);
    EXPECT_EQ(intreq_reg, 0x0020);
    bank.lput(0xDFF1BE, 0x0ABC0FFF);  // COLOR31 then 0x1C0, which is ignored
    EXPECT_EQ(colour_registers[31], 0xABC);
}

// A read of a register that cannot be read is a write of 0 to it.
TEST_F(CustomBank, ReadingAWriteOnlyRegisterWritesZero) {
    colour_registers[0] = 0x0F0;
    EXPECT_EQ(custom_read(0x180), 0xFFFF);
    EXPECT_EQ(colour_registers[0], 0);

    cop1lc_reg = 0x00071234;
    EXPECT_EQ(custom_read(0x080), 0xFFFF);  // COP1LCH: the high half cleared
    EXPECT_EQ(cop1lc_reg, 0x00001234u);

    intena_reg = 0x4020;
    EXPECT_EQ(custom_read(0x09A), 0xFFFF);  // INTENA: a write that clears no bit
    EXPECT_EQ(intena_reg, 0x4020);

    // BLTDDAT and POT1DAT lie below the writable range: nothing changes.
    for (uint32_t offset : {0x000u, 0x014u}) EXPECT_EQ(custom_read(offset), 0xFFFF) << std::hex << offset;
}

TEST_F(CustomBank, WritesOutsideTheRegistersAreIgnored) {
    // Snapshot every row's effect through the state the units keep.
    const uint16_t intena = intena_reg, intreq = intreq_reg, dmacon = dmacon_reg;
    uint16_t colours[32];
    std::memcpy(colours, colour_registers, sizeof colours);
    for (uint32_t offset = 0x1C0; offset <= 0x1FE; offset += 2) custom_write(offset, 0xFFFF);
    for (uint32_t offset = 0x000; offset < 0x020; offset += 2) custom_write(offset, 0xFFFF);
    EXPECT_EQ(intena_reg, intena);
    EXPECT_EQ(intreq_reg, intreq);
    EXPECT_EQ(dmacon_reg, dmacon);
    EXPECT_EQ(std::memcmp(colours, colour_registers, sizeof colours), 0);
}

TEST_F(CustomBank, InterruptRequestsReadTransmitBufferEmptyWithASerialDevice) {
    intreq_reg = 0x0020;
    EXPECT_EQ(custom_read(0x01E), 0x0020);
    current_options.serial_enabled = 1;
    EXPECT_EQ(custom_read(0x01E), 0x0021);
    EXPECT_EQ(intreq_reg, 0x0020);
}

// The names come from the same rows the accesses go through.
TEST_F(CustomBank, EveryRowCarriesItsHardwareName) {
    struct Case {
        uint32_t offset;
        const char* name;
    };
    const Case cases[] = {{0x000, "BLTDDAT"}, {0x002, "DMACONR"}, {0x02E, "COPCON"},   {0x058, "BLTSIZE"},
                          {0x07E, "DSKSYNC"}, {0x096, "DMACON"},  {0x0A8, "AUD0VOL"},  {0x0DA, "AUD3DAT"},
                          {0x0F6, "BPL6PTL"}, {0x106, "BPLCON3"}, {0x13E, "SPR7PTL"},  {0x17E, "SPR7DATB"},
                          {0x180, "COLOR00"}, {0x1BE, "COLOR31"}, {0x1DC, "BEAMCON0"}, {0x1FF, "NO-OP"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(custom_register_name(c.offset), c.name) << std::hex << c.offset;
        EXPECT_STREQ(custom_register_map[(c.offset & 0x1FE) / 2].name, c.name) << std::hex << c.offset;
    }
    // Every row at or above DSKPTH that is written somewhere has no read.
    for (int i = 0x10; i < CUSTOM_REGISTER_ROWS; i++) EXPECT_EQ(custom_register_map[i].read, nullptr) << i;
    for (int i = 0xE0; i < CUSTOM_REGISTER_ROWS; i++) EXPECT_EQ(custom_register_map[i].write, nullptr) << i;
}

TEST_F(CustomBank, AUnitRowUnderTheWrongNameIsRefused) {
    const custom_register_def wrong = {0x180, {"COLOR01", nullptr, nullptr, 0}};
    EXPECT_DEATH(define_custom_registers(&wrong, 1), "failed assertion");
}

}  // namespace
