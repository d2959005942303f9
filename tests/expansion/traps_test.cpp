#include "expansion/traps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/options.h"
#include "tests/support/cpu_fixture.h"

using namespace cpu_test;

namespace {

// The processor bench with the emulator ROM area on its page.
void setup_with_rom(bool use_24bit = true) {
    setup(2);
    current_options.use_24bit_addressing = use_24bit ? 1 : 0;
    emulator_rom_init();
    map_page(0xF0, &emulator_rom_bank);
}

uint32_t calls_seen;
uint32_t counting_trap() { return ++calls_seen; }

}  // namespace

TEST(EmulatorRom, LayoutOfStubsAndStrings) {
    setup_with_rom();
    struct Case {
        uint32_t address;
        uint32_t word;
        const char* what;
    };
    const Case cases[] = {
        {0xF00000, 0xA001, "null function trap"}, {0xF00002, 0x4E75, "its RTS"},
        {0xF0FF00, 0xA002, "no-op trap"},         {0xF0FF02, 0x0000, "no RTS after the no-op"},
        {0xF0FF80, 0xA003, "chip size trap"},     {0xF0FF82, 0x0000, "no RTS after the chip size"},
    };
    for (const Case& c : cases) EXPECT_EQ(emulator_rom_bank.wget(c.address), c.word) << c.what;
    EXPECT_EQ(rom_position(), 0xF0033Au);  // after the 822 bytes of boot code
    // The strings, downwards from 0xF0FEFE in emission order.
    const char* expected[] = {"tyx-0.6.9", "expansion.library", "dos.library", "tyx.device"};
    uint32_t top = 0xF0FEFE;
    for (const char* text : expected) {
        top -= (uint32_t)std::strlen(text) + 1;
        std::string got;
        for (uint32_t a = top; emulator_rom_bank.bget(a); a++) got += (char)emulator_rom_bank.bget(a);
        EXPECT_EQ(got, text);
    }
    EXPECT_EQ(trap_count, 4);
}

TEST(EmulatorRom, BankWrapsAndIgnoresWrites) {
    setup_with_rom();
    emulator_rom[0xFFFF] = 0x12;
    emulator_rom[0] = 0xA0;
    EXPECT_EQ(emulator_rom_bank.wget(0xF0FFFF), 0x12A0u);
    const uint32_t before = emulator_rom_bank.lget(0xF0FF60);
    emulator_rom_bank.lput(0xF0FF60, 0xDEADBEEF);
    emulator_rom_bank.wput(0xF0FF60, 0xBEEF);
    emulator_rom_bank.bput(0xF0FF60, 0xEF);
    EXPECT_EQ(emulator_rom_bank.lget(0xF0FF60), before);
    EXPECT_EQ(emulator_rom_bank.check(0xF00000, 2), 0);
    filesys_interrupt_requested = 1;
    publish_interrupt_flag();
    EXPECT_EQ(emulator_rom_bank.bget(0xF0FFFB), 1u);
}

TEST(EmulatorTraps, CallsFromAmigaCode) {
    setup_with_rom();
    // JSR 0xF00000: "Null function called", D0 = 0, back after the JSR.
    cpu_state.data_reg[0] = 0x55;
    load_code({0x4EB9, 0x00F0, 0x0000, 0x4E71});
    testing::internal::CaptureStderr();
    run(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Null function called\n");
    EXPECT_EQ(cpu_state.data_reg[0], 0u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

    // JSR 0xF0FF80: D0 = chip RAM size through the trap's own return.
    setup_with_rom();
    chip_ram_size = 0x100000;
    load_code({0x4EB9, 0x00F0, 0xFF80, 0x4E71});
    run(2);
    EXPECT_EQ(cpu_state.data_reg[0], 0x100000u);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

    // JSR 0xF0FF00: the no-op keeps D0; execution runs on past the trap word.
    setup_with_rom();
    cpu_state.data_reg[0] = 0x1234;
    load_code({0x4EB9, 0x00F0, 0xFF00});
    run(2);
    EXPECT_EQ(cpu_state.data_reg[0], 0x1234u);
    EXPECT_EQ(current_pc(), 0xF0FF02u);
}

TEST(EmulatorTraps, TrapZeroUndefinedNumbersAndDefinedStubs) {
    setup_with_rom();
    // 0xA000 in the area jumps to address 0.
    rom_set_position(0xF01000);
    rom_emit_word(0xA000);
    set_pc(0xF01000);
    run(1);
    EXPECT_EQ(current_pc(), 0u);

    // A number at or above trap_count: message, D0 = 0, on after the word.
    setup_with_rom();
    rom_set_position(0xF01000);
    rom_emit_word(0xA000 + 100);
    cpu_state.data_reg[0] = 7;
    set_pc(0xF01000);
    testing::internal::CaptureStderr();
    run(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "illegal emulator trap\n");
    EXPECT_EQ(cpu_state.data_reg[0], 0u);
    EXPECT_EQ(current_pc(), 0xF01002u);

    // A fixed stub: result in D0 and back through its RTS; the builder's
    // position is kept.
    setup_with_rom();
    calls_seen = 40;
    const uint32_t position = rom_position();
    const int n = rom_emit_fixed_stub(0xF0FFA0, counting_trap);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(rom_position(), position);
    load_code({0x4EB9, 0x00F0, 0xFFA0, 0x4E71});
    run(3);
    EXPECT_EQ(cpu_state.data_reg[0], 41u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
}

TEST(EmulatorTraps, StackedArguments) {
    setup_with_rom();
    cpu_state.addr_reg[7] = 0x7000;
    poke_long(0x7000, 0x1234);  // return address
    poke_long(0x7004, 11);
    poke_long(0x7008, 22);
    EXPECT_EQ(trap_stack_argument(0), 11u);
    EXPECT_EQ(trap_stack_argument(1), 22u);
}

TEST(EmulatorTraps, GateLooksAtAllAddressBits) {
    struct Case {
        bool use_24bit;
        uint32_t address;
        bool trap;
    };
    const Case cases[] = {
        {true, 0xF01000, true},
        {false, 0xF01000, true},
        {false, 0x10F01000, false},  // Zorro III or card memory
        {false, 0x40F01000, false},
    };
    for (const Case& c : cases) {
        setup_with_rom(c.use_24bit);
        if (c.address >= 0x1000000) {
            poke_word(c.address, 0xA000 + 100);
        } else {
            rom_set_position(c.address);
            rom_emit_word(0xA000 + 100);
        }
        set_pc(c.address);
        testing::internal::CaptureStderr();
        run(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err == "illegal emulator trap\n", c.trap) << std::hex << c.address;
        if (!c.trap) {
            EXPECT_EQ(exception_taken(), 10) << std::hex << c.address;
        }
    }
}
