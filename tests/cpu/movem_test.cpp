// MOVEM in both directions: order, sign extension, the base register
// written back for (An)+ and -(An), and the mode extension words after the
// mask.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Start of the operand area. Some code tables contain 0x4000 literally as an absolute address, and
// the word stores compare a stored base register with the whole constant, so a new value must fit
// in 16 bits and be changed in those tables too.
constexpr uint32_t DATA = 0x4000;

// Every register a value of its own: Dn = 0xD0D0_0000 + n, An = 0xA0A0_0000 + n
// (A7 keeps the stack).
void number_registers() {
    // The low word equals the register number, so a word store still shows which register it came
    // from. Tests that need a particular base or index set it after this call, which would
    // otherwise overwrite it.
    for (uint32_t n = 0; n < 8; n++) cpu_state.data_reg[n] = 0xD0D00000 + n;
    for (uint32_t n = 0; n < 7; n++) cpu_state.addr_reg[n] = 0xA0A00000 + n;
}

struct EmptyCase {
    const char* name;
    std::vector<uint16_t> code;
    // Opcode, mask and any address extension words in bytes. An empty mask must not cause the
    // extension words to be skipped over or executed.
    uint32_t length;
};

// In the indexed row the extension word selects D0.W. number_registers leaves the low word of D0
// at zero, so the address is simply A0.
const EmptyCase empty_cases[] = {
    {"MOVEM.L (A0)+,<none>", {0x4CD8, 0x0000}, 4},
    {"MOVEM.W <none>,-(A0)", {0x48A0, 0x0000}, 4},
    {"MOVEM.L <none>,(d16,A0)", {0x48E8, 0x0000, 0x0010}, 6},
    {"MOVEM.W abs.L,<none>", {0x4CB9, 0x0000, 0x0000, 0x4000}, 8},
    {"MOVEM.L (d8,A0,D0),<none>", {0x4CF0, 0x0000, 0x0000}, 6},
};

TEST(Movem, EmptyMaskMovesNothingButAdvances) {
    for (int model = 0; model <= 2; model++) {
        for (const auto& c : empty_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words(c.code);
            number_registers();
            cpu_state.addr_reg[0] = DATA;
            // Known values just below and at the base address expose a store made by the
            // predecrement form despite its empty mask. A0 must also stay put, since it moves by
            // the size of the registers transferred, which is zero.
            poke_long(DATA - 4, 0x11111111);
            poke_long(DATA, 0x22222222);
            run(1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
            EXPECT_EQ(cpu_state.addr_reg[0], DATA);
            EXPECT_EQ(cpu_state.data_reg[0], 0xD0D00000u);
            EXPECT_EQ(peek_long(DATA - 4), 0x11111111u);
            EXPECT_EQ(peek_long(DATA), 0x22222222u);
        }
    }
}

struct LoadCase {
    const char* name;
    int model;  // -1: every model
    std::vector<uint16_t> code;
    uint32_t a0, d0;
    std::vector<uint32_t> memory;                // longs at DATA
    // Only the registers listed are checked, numbered 0-7 for D0-D7 and 8-15 for A0-A7. Listing 8
    // therefore checks the base register A0.
    std::vector<std::pair<int, uint32_t>> want;  // register (0-15) and value
    uint32_t length;
};

// In these masks bit 0 is D0 and bit 15 is A7, so 0x0202 means D1 and A1. Word loads extend to 32
// bits even into data registers: 0x7FFF8001 yields 0x00007FFF and 0xFFFF8001. With (A0)+ the final
// address replaces a value loaded into A0; with (A0) the loaded value stays. The scaled row reads
// at DATA - 0x20 + 8 * 4 = DATA, and the full-format row suppresses the index and adds -0x100.
const LoadCase load_cases[] = {
    {"MOVEM.W (A0),D0 sign-extends", -1, {0x4C90, 0x0001}, DATA, 0, {0x80001234}, {{0, 0xFFFF8000}}, 4},
    {"MOVEM.W (A0)+,D1/A1 sign-extends both",
     -1,
     {0x4C98, 0x0202},
     DATA,
     0,
     {0x7FFF8001},
     {{1, 0x00007FFF}, {9, 0xFFFF8001}, {8, DATA + 4}},
     2 + 2},
    {"MOVEM.L (A0)+,D0/A0: A0 ends past the list",
     -1,
     {0x4CD8, 0x0101},
     DATA,
     0,
     {0x11111111, 0x22222222},
     {{0, 0x11111111}, {8, DATA + 8}},
     4},
    {"MOVEM.L (A0),D0/A0: A0 takes the second long",
     -1,
     {0x4CD0, 0x0101},
     DATA,
     0,
     {0x11111111, 0x22222222},
     {{0, 0x11111111}, {8, 0x22222222}},
     4},
    {"MOVEM.L (A0),A0/A1: the walk is not disturbed",
     -1,
     {0x4CD0, 0x0300},
     DATA,
     0,
     {0x33333333, 0x44444444},
     {{8, 0x33333333}, {9, 0x44444444}},
     4},
    {"MOVEM.L (d16,A0),D2-D3",
     -1,
     {0x4CE8, 0x000C, 0xFFFC},
     DATA + 4,
     0,
     {0x01020304, 0x05060708},
     {{2, 0x01020304}, {3, 0x05060708}, {8, DATA + 4}},
     6},
    {"MOVEM.L abs.W,D7/A6",
     -1,
     {0x4CF8, 0x4080, 0x4000},
     0,
     0,
     {0x77777777, 0x66666666},
     {{7, 0x77777777}, {14, 0x66666666}},
     6},
    {"MOVEM.W (d8,A0,D0.W),D0/A0 (index D0 = 0)",
     -1,
     {0x4CB0, 0x0101, 0x0002},
     DATA - 2,
     0,
     {0x80008000},
     {{0, 0xFFFF8000}, {8, 0xFFFF8000}},
     6},
    {"MOVEM.L (d8,A0,D0.W*4) scaled on the 68020",
     2,
     {0x4CF0, 0x0002, 0x0400},
     DATA - 0x20,
     8,
     {0x99999999},
     {{1, 0x99999999}},
     6},
    {"MOVEM.L (bd.L,A0) full format",
     2,
     {0x4CF0, 0x0004, 0x0170, 0xFFFF, 0xFF00},
     DATA + 0x100,
     0,
     {0x12345678},
     {{2, 0x12345678}},
     10},
};

TEST(Movem, MemoryToRegisters) {
    for (const auto& c : load_cases) {
        for (int model = 0; model <= 2; model++) {
            if (c.model >= 0 && c.model != model) continue;
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words(c.code);
            number_registers();
            // Comes after number_registers, whose value for D0 would otherwise be used as the
            // index.
            cpu_state.data_reg[0] = c.d0;  // index register of the indexed cases
            cpu_state.addr_reg[0] = c.a0;
            for (size_t i = 0; i < c.memory.size(); i++) poke_long(DATA + 4 * (uint32_t)i, c.memory[i]);
            run(1);
            for (const auto& [reg, value] : c.want)
                EXPECT_EQ(cpu_state.regs[reg], value) << "register " << reg;
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
        }
    }
}

TEST(Movem, PcRelativeBaseIsTheWordAfterTheMask) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4CFA, 0x0001, 0x0010});  // MOVEM.L (16,PC),D0
        // The opcode and the mask take four bytes, so the displacement word is at CODE_ADDRESS + 4
        // and the displacement counts from there, not from the mask.
        poke_long(CODE_ADDRESS + 4 + 0x10, 0xFEEDC0DE);
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], 0xFEEDC0DEu);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

        setup(model);
        // D1 is both index and destination. The address has to be formed from the old value 4,
        // giving 0x10 + 4 = 0x14 past the base, before the sign-extended word replaces it.
        load_words({0x4CBB, 0x0002, 0x1010});  // MOVEM.W (16,PC,D1.W),D1
        cpu_state.data_reg[1] = 4;
        poke_word(CODE_ADDRESS + 4 + 0x14, 0x8765);
        run(1);
        EXPECT_EQ(cpu_state.data_reg[1], 0xFFFF8765u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
    }
}

TEST(Movem, RegistersToMemoryAscending) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x48AD, 0xFFFF, 0x0010});  // MOVEM.W D0-D7/A0-A7,(16,A5)
        number_registers();
        cpu_state.addr_reg[5] = DATA;
        // Sixteen words take 32 bytes from DATA + 0x10, so this is the first word after the list,
        // and a store too many would overwrite it.
        poke_word(DATA + 0x10 + 32, 0xBEEF);
        run(1);
        for (uint32_t n = 0; n < 8; n++) EXPECT_EQ(peek_word(DATA + 0x10 + 2 * n), n) << "D" << n;
        for (uint32_t n = 0; n < 7; n++)
            EXPECT_EQ(peek_word(DATA + 0x20 + 2 * n), n == 5 ? DATA : n) << "A" << n;  // A5 is the base
        EXPECT_EQ(peek_word(DATA + 0x2E), STACK_ADDRESS & 0xFFFF);
        EXPECT_EQ(peek_word(DATA + 0x30), 0xBEEFu);  // nothing past the list
        EXPECT_EQ(cpu_state.addr_reg[5], DATA);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

        setup(model);
        // The extension word gives D2 as a word index and displacement 2, so A0 is stored at DATA
        // + 0x10 + 2 and A1 four bytes later. A0 is the base and also in the list, and is stored
        // unchanged.
        load_words({0x48F0, 0x0300, 0x2002});  // MOVEM.L A0/A1,(2,A0,D2.W)
        number_registers();
        cpu_state.addr_reg[0] = DATA;
        cpu_state.data_reg[2] = 0x10;
        run(1);
        EXPECT_EQ(peek_long(DATA + 0x12), DATA);
        EXPECT_EQ(peek_long(DATA + 0x16), 0xA0A00001u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
    }
}

TEST(Movem, PredecrementOrderAndBaseRegister) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        // MOVEM.L D0/A0,-(A0) with A0 = 0x2000: the old A0 is stored.
        setup(model);
        // For -(An) the mask is reversed: bit 15 is D0 and bit 0 is A7, so 0x8080 means D0 and A0.
        // Storing starts with the highest register, which puts A0 at 0x1FFC and D0 below it at
        // 0x1FF8.
        load_words({0x48E0, 0x8080});
        cpu_state.data_reg[0] = 0xD0D0D0D0;
        cpu_state.addr_reg[0] = 0x2000;
        run(1);
        EXPECT_EQ(peek_long(0x1FFC), 0x2000u);
        EXPECT_EQ(peek_long(0x1FF8), 0xD0D0D0D0u);
        EXPECT_EQ(cpu_state.addr_reg[0], 0x1FF8u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);

        // All sixteen to -(A7): D0 lowest, A7 (its value before) highest.
        setup(model);
        load_words({0x48E7, 0xFFFF});
        number_registers();
        run(1);
        // Sixteen longs take 64 bytes. In memory the registers ascend from here just as in the
        // other modes, so (A7)+ can read them back.
        const uint32_t base = STACK_ADDRESS - 64;
        EXPECT_EQ(cpu_state.addr_reg[7], base);
        for (uint32_t n = 0; n < 8; n++) EXPECT_EQ(peek_long(base + 4 * n), 0xD0D00000 + n) << "D" << n;
        for (uint32_t n = 0; n < 7; n++) EXPECT_EQ(peek_long(base + 32 + 4 * n), 0xA0A00000 + n) << "A" << n;
        EXPECT_EQ(peek_long(base + 60), STACK_ADDRESS);

        // Word stores write only the low word of each register.
        setup(model);
        // In the reversed mask 0x4001 bit 14 is D1 and bit 0 is A7. A7 goes to DATA - 2 first,
        // then D1 to DATA - 4.
        load_words({0x48A0, 0x4001});  // MOVEM.W D1/A7,-(A0)
        cpu_state.data_reg[1] = 0x12345678;
        cpu_state.addr_reg[0] = DATA;
        poke_long(DATA - 8, 0xAAAAAAAA);
        run(1);
        EXPECT_EQ(peek_word(DATA - 4), 0x5678u);
        EXPECT_EQ(peek_word(DATA - 2), STACK_ADDRESS & 0xFFFF);
        EXPECT_EQ(peek_long(DATA - 8), 0xAAAAAAAAu);
        EXPECT_EQ(cpu_state.addr_reg[0], DATA - 4);
    }
}

TEST(Movem, SaveAndRestoreThroughTheStack) {
    setup(2);
    // The two masks name the same registers in opposite bit orders: 0x7020 has bits 14-12 and 5
    // for the store, 0x040E has bits 1-3 and 10 for the load.
    load_words({0x48E7, 0x7020, 0x4CDF, 0x040E});  // MOVEM.L D1-D3/A2,-(A7); MOVEM.L (A7)+,D1-D3/A2
    number_registers();
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 16);
    // Clears the saved registers between the two instructions, so the values checked below can
    // only have come from the stack.
    cpu_state.data_reg[1] = cpu_state.data_reg[2] = cpu_state.data_reg[3] = cpu_state.addr_reg[2] = 0;
    run(1);
    EXPECT_EQ(cpu_state.data_reg[1], 0xD0D00001u);
    EXPECT_EQ(cpu_state.data_reg[2], 0xD0D00002u);
    EXPECT_EQ(cpu_state.data_reg[3], 0xD0D00003u);
    EXPECT_EQ(cpu_state.addr_reg[2], 0xA0A00002u);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
}

}  // namespace
