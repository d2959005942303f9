// BTST, BCHG, BCLR, BSET (dynamic and static forms) and MOVEP.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Checks the single-bit instructions and MOVEP on an emulated 68000-family CPU. The bit table and
// the MOVEP table each feed one loop that sets up a model, loads code, places registers and
// memory, presets the flags, runs one instruction and compares the outcome with the row. Two
// further tests look at memory itself: one shows that BTST leaves it alone, the other replaces the
// byte handlers of one memory page to record which addresses MOVEP touches and in what order.
constexpr uint32_t DATA = 0x4000;

struct BitCase {
    const char* name;
    // Model 0 is the 68000, 1 the 68010 and 2 the 68020.
    int model;
    std::vector<uint16_t> code;
    // Register values before the run. D1, or D0 in some rows, holds the bit number of the dynamic
    // forms, and D1 is also the index register of the indexed ones.
    uint32_t d0, d1, a0, a7;
    // The immediate rows of BTST use 0 as well, since their operand lies in the code.
    uint32_t byte_at;  // address of the memory byte (0: none)
    uint8_t byte_before;
    // For memory operands this repeats d0, which checks that the data register isn't written by
    // mistake.
    uint32_t want_d0;
    uint8_t want_byte;
    // Z is the inverse of the bit as it was before the change. BCHG D0,D0 with D0 = 0x21 picks bit
    // 33 modulo 32 = 1, finds it clear, so Z is 1, and leaves 0x23. The same number can pick
    // different bits: 0x109 is bit 9 in a register and bit 1 in memory, where it counts modulo 8.
    int want_z;
    // Bytes of the whole instruction: opcode, the bit-number word of the static form, and any
    // words of the operand address.
    uint32_t length;
    // A byte access through (A7)+ or -(A7) moves A7 by 2, while A0 moves by 1, so the two
    // registers have their own expected values.
    uint32_t want_a0, want_a7;
};

// All cases start with X N V C set (and Z opposite to the expected value), so
// a change of any flag but Z shows.
const BitCase bit_cases[] = {
    // Dynamic form, register destination: modulo 32.
    {"BTST D1,D0 bit 33 -> 1", 2, {0x0300}, 0x2, 33, 0, STACK_ADDRESS, 0, 0, 0x2, 0, 0, 2, 0, STACK_ADDRESS},
    {"BTST D1,D0 bit 31 clear",
     2,
     {0x0300},
     0x7FFFFFFF,
     31,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x7FFFFFFF,
     0,
     1,
     2,
     0,
     STACK_ADDRESS},
    // Dynamic form, memory: modulo 8.
    {"BTST D1,(A0) bit 33 -> 1",
     2,
     {0x0310},
     0,
     33,
     DATA,
     STACK_ADDRESS,
     DATA,
     0x02,
     0,
     0x02,
     0,
     2,
     DATA,
     STACK_ADDRESS},
    {"BCHG D0,D0 uses the old bit number",
     2,
     {0x0140},
     0x21,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x23,
     0,
     1,
     2,
     0,
     STACK_ADDRESS},
    {"BCLR D1,(A0)+ steps by 1",
     2,
     {0x0398},
     0,
     7,
     DATA,
     STACK_ADDRESS,
     DATA,
     0xFF,
     0,
     0x7F,
     0,
     2,
     DATA + 1,
     STACK_ADDRESS},
    {"BSET D1,-(A0)",
     2,
     {0x03E0},
     0,
     4,
     DATA + 1,
     STACK_ADDRESS,
     DATA,
     0x00,
     0,
     0x10,
     1,
     2,
     DATA,
     STACK_ADDRESS},
    // Static form.
    {"BSET #7,D0 from 0", 2, {0x08C0, 0x0007}, 0, 0, 0, STACK_ADDRESS, 0, 0, 0x80, 0, 1, 4, 0, STACK_ADDRESS},
    {"BSET #7,D0 again",
     2,
     {0x08C0, 0x0007},
     0x80,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x80,
     0,
     0,
     4,
     0,
     STACK_ADDRESS},
    {"BSET #0x109,D0 uses bit 9",
     2,
     {0x08C0, 0x0109},
     0,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x200,
     0,
     1,
     4,
     0,
     STACK_ADDRESS},
    {"BSET #0x109,(A0) uses bit 1",
     2,
     {0x08D0, 0x0109},
     0,
     0,
     DATA,
     STACK_ADDRESS,
     DATA,
     0x00,
     0,
     0x02,
     1,
     4,
     DATA,
     STACK_ADDRESS},
    {"BCLR #0,(A7)+ steps by 2", 2, {0x089F, 0x0000}, 0, 0, 0, DATA, DATA, 0x01, 0, 0x00, 0, 4, 0, DATA + 2},
    {"BCLR #0,-(A7) steps by 2", 2, {0x08A7, 0x0000}, 0, 0, 0, DATA + 2, DATA, 0x03, 0, 0x02, 0, 4, 0, DATA},
    {"BCHG #31,D0",
     2,
     {0x0840, 0x001F},
     0x80000001,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x00000001,
     0,
     0,
     4,
     0,
     STACK_ADDRESS},
    {"BCHG #3,(d16,A0)",
     2,
     {0x0868, 0x0003, 0x0010},
     0,
     0,
     DATA - 0x10,
     STACK_ADDRESS,
     DATA,
     0x00,
     0,
     0x08,
     1,
     6,
     DATA - 0x10,
     STACK_ADDRESS},
    {"BCLR D1,abs.L",
     2,
     {0x03B9, 0x0000, 0x4000},
     0,
     2,
     0,
     STACK_ADDRESS,
     DATA,
     0x04,
     0,
     0x00,
     0,
     6,
     0,
     STACK_ADDRESS},
    {"BTST #3,abs.W",
     2,
     {0x0838, 0x0003, 0x4000},
     0,
     0,
     0,
     STACK_ADDRESS,
     DATA,
     0x08,
     0,
     0x08,
     0,
     6,
     0,
     STACK_ADDRESS},
    // Immediate operand of BTST: the low byte of the word.
    {"BTST #3,#0x08",
     2,
     {0x083C, 0x0003, 0x0008},
     0,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0,
     0,
     0,
     6,
     0,
     STACK_ADDRESS},
    {"BTST #11,#0x08 modulo 8",
     2,
     {0x083C, 0x000B, 0x0008},
     0,
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     0,
     0,
     0,
     6,
     0,
     STACK_ADDRESS},
    {"BTST D1,#imm bit 9 -> 1",
     2,
     {0x033C, 0x0002},
     0,
     9,
     0,
     STACK_ADDRESS,
     0,
     0,
     0,
     0,
     0,
     4,
     0,
     STACK_ADDRESS},
    // PC-relative: dynamic base opcode + 2, static + 4; BCHG/BCLR/BSET write back.
    {"BTST D1,(d16,PC)",
     2,
     {0x033A, 0x0FFE},
     0,
     0,
     0,
     STACK_ADDRESS,
     CODE_ADDRESS + 2 + 0xFFE,
     0x01,
     0,
     0x01,
     0,
     4,
     0,
     STACK_ADDRESS},
    {"BSET #0,(d16,PC)",
     2,
     {0x08FA, 0x0000, 0x0FFC},
     0,
     0,
     0,
     STACK_ADDRESS,
     CODE_ADDRESS + 4 + 0xFFC,
     0x00,
     0,
     0x01,
     1,
     6,
     0,
     STACK_ADDRESS},
    {"BSET #0,(d16,PC) on the 68000",
     0,
     {0x08FA, 0x0000, 0x0FFC},
     0,
     0,
     0,
     STACK_ADDRESS,
     CODE_ADDRESS + 4 + 0xFFC,
     0x00,
     0,
     0x01,
     1,
     6,
     0,
     STACK_ADDRESS},
    // Indexed: static PC-relative base is the index word (opcode + 4).
    {"BCHG #1,(d8,PC,D1.W)",
     2,
     {0x087B, 0x0001, 0x1010},
     0,
     0x100,
     0,
     STACK_ADDRESS,
     CODE_ADDRESS + 4 + 0x110,
     0x02,
     0,
     0x00,
     0,
     6,
     0,
     STACK_ADDRESS},
    {"BCHG #1,(d8,PC,D1.W) on the 68010",
     1,
     {0x087B, 0x0001, 0x1010},
     0,
     0x100,
     0,
     STACK_ADDRESS,
     CODE_ADDRESS + 4 + 0x110,
     0x02,
     0,
     0x00,
     0,
     6,
     0,
     STACK_ADDRESS},
    {"BTST D0,(d8,A0,D1.L*4) full word",
     2,
     {0x0130, 0x1D20, 0x0040},
     6,
     3,
     DATA - 0x4C,
     STACK_ADDRESS,
     DATA,
     0x40,
     6,
     0x40,
     0,
     6,
     DATA - 0x4C,
     STACK_ADDRESS},
    {"BSET #2,(d8,A0,D1.W) on the 68000",
     0,
     {0x08F0, 0x0002, 0x10FE},
     0,
     4,
     DATA - 2,
     STACK_ADDRESS,
     DATA,
     0x00,
     0,
     0x04,
     1,
     6,
     DATA - 2,
     STACK_ADDRESS},
    // The 68000 variant ignores the scale and full-format bits: 0x1F04 is
    // D1.L unscaled, displacement 4, one extension word.
    {"BSET #2,(d8,A0,D1.L) scale ignored on the 68000",
     0,
     {0x08F0, 0x0002, 0x1F04},
     0,
     4,
     DATA - 8,
     STACK_ADDRESS,
     DATA,
     0x00,
     0,
     0x04,
     1,
     6,
     DATA - 8,
     STACK_ADDRESS},
};

TEST(BitInstructions, Cases) {
    for (const BitCase& t : bit_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.data_reg[0] = t.d0;
        cpu_state.data_reg[1] = t.d1;
        cpu_state.addr_reg[0] = t.a0;
        cpu_state.addr_reg[7] = t.a7;
        if (t.byte_at) poke_bytes(t.byte_at, {t.byte_before});
        // The arguments are X, N, Z, V, C. Starting Z at the wrong value means that an instruction
        // which never writes it fails.
        set_ccr(1, 1, !t.want_z, 1, 1);
        run(1);
        // Here -1 stands for no exception; an opcode that the model rejects would show up at this
        // line.
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
        EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
        if (t.byte_at) {
            EXPECT_EQ(peek_byte(t.byte_at), t.want_byte);
        }
        EXPECT_EQ(cpu_flags.z, t.want_z);
        // The bit instructions write Z alone, so the four other flags must still be 1.
        EXPECT_EQ(cpu_flags.x, 1);
        EXPECT_EQ(cpu_flags.n, 1);
        EXPECT_EQ(cpu_flags.v, 1);
        EXPECT_EQ(cpu_flags.c, 1);
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
        EXPECT_EQ(cpu_state.addr_reg[7], t.want_a7);
    }
}

// A BTST never writes: the byte's neighbours and the byte stay.
TEST(BitInstructions, BtstWritesNothing) {
    setup(2);
    load_words({0x0810, 0x0000});  // BTST #0,(A0)
    cpu_state.addr_reg[0] = DATA;
    // Bit 0 of 0x22 is clear, which is why Z is expected to be 1 at the end. The differing
    // neighbours would reveal a write that was misplaced or too wide.
    poke_bytes(DATA - 1, {0x11, 0x22, 0x33});
    run(1);
    EXPECT_EQ(peek_byte(DATA - 1), 0x11u);
    EXPECT_EQ(peek_byte(DATA), 0x22u);
    EXPECT_EQ(peek_byte(DATA + 1), 0x33u);
    EXPECT_EQ(cpu_flags.z, 1);
}

struct MovepCase {
    const char* name;
    uint16_t opcode;
    // The raw extension word, read as a signed 16-bit number: 0xFFFE is -2 and 0x8000 is -32768.
    uint16_t displacement;
    uint32_t a0;
    // The value to store for the register-to-memory forms. For the loads it shows what survives:
    // MOVEP.W replaces the low word and keeps 0xAAAA above it.
    uint32_t d0;
    std::vector<uint8_t> memory;  // at the first byte address, before
    uint32_t want_d0;
    // MOVEP uses every second byte, so the bytes between must be the same as in memory. Storing
    // the word 0xABCD over 0xEE filler gives AB EE CD EE.
    std::vector<uint8_t> want_memory;
};

// A = A0 + d16. The memory vectors cover A .. A+7.
const MovepCase movep_cases[] = {
    {"MOVEP.W (-2,A0),D0 keeps the upper word",
     0x0108,
     0xFFFE,
     DATA + 2,
     0xAAAA5555,
     {0x12, 0xEE, 0x34, 0xEE, 0, 0, 0, 0},
     0xAAAA1234,
     {0x12, 0xEE, 0x34, 0xEE, 0, 0, 0, 0}},
    {"MOVEP.L (0,A0),D0",
     0x0148,
     0x0000,
     DATA,
     0,
     {0x12, 0xEE, 0x34, 0xEE, 0x56, 0xEE, 0x78, 0xEE},
     0x12345678,
     {0x12, 0xEE, 0x34, 0xEE, 0x56, 0xEE, 0x78, 0xEE}},
    {"MOVEP.W D0,(0,A0)",
     0x0188,
     0x0000,
     DATA,
     0x1234ABCD,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     0x1234ABCD,
     {0xAB, 0xEE, 0xCD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"MOVEP.L D0,(0,A0) leaves the bytes between",
     0x01C8,
     0x0000,
     DATA,
     0x12345678,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     0x12345678,
     {0x12, 0xEE, 0x34, 0xEE, 0x56, 0xEE, 0x78, 0xEE}},
    {"MOVEP.W (1,A0),D0 odd address",
     0x0108,
     0x0001,
     DATA - 1,
     0,
     {0x9A, 0, 0xBC, 0, 0, 0, 0, 0},
     0x9ABC,
     {0x9A, 0, 0xBC, 0, 0, 0, 0, 0}},
    {"MOVEP.L (0x8000,A0),D0 is A0 - 32768",
     0x0148,
     0x8000,
     DATA + 0x8000,
     0,
     {1, 0, 2, 0, 3, 0, 4, 0},
     0x01020304,
     {1, 0, 2, 0, 3, 0, 4, 0}},
};

TEST(Movep, Cases) {
    for (const MovepCase& t : movep_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_words({t.opcode, t.displacement});
        // The cast to int16_t sign-extends the displacement, and the sum then wraps modulo 2^32.
        // A0 = DATA + 0x8000 with 0x8000 gives DATA.
        const uint32_t a = t.a0 + (uint32_t)(int32_t)(int16_t)t.displacement;
        poke_bytes(a, t.memory);
        cpu_state.addr_reg[0] = t.a0;
        cpu_state.data_reg[0] = t.d0;
        set_ccr(1, 0, 1, 0, 1);
        run(1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
        // MOVEP forms its address from A0 without updating it.
        EXPECT_EQ(cpu_state.addr_reg[0], t.a0);
        for (size_t i = 0; i < t.want_memory.size(); i++)
            EXPECT_EQ(peek_byte(a + (uint32_t)i), t.want_memory[i]) << i;
        // X, Z and C were set and N and V clear, which is 0x15; MOVEP changes no flags.
        EXPECT_EQ(get_sr() & 0x1F, 0x15);
    }
}

// Every byte goes through the bank of its own page, in order from the most
// significant byte: a bank that logs its calls sees the page boundary.
std::vector<uint32_t> bput_log;
// The value returned reveals the address it came from: 0x50002 reads as 0x42. Reads are logged as
// the bare address, into the same vector that logging_bput uses, so the test clears it before each
// run.
uint32_t logging_bget(uint32_t a) {
    bput_log.push_back(a);
    return 0x40 + (a & 0xF);
}
// Address and byte share one entry: writing 0x22 to 0x50000 is logged as 0x5000022. The shift
// drops the top 8 address bits, which are 0 for the page used here.
void logging_bput(uint32_t a, uint32_t v) { bput_log.push_back(a << 8 | (v & 0xFF)); }

TEST(Movep, BytesReachTheBankOfTheirPage) {
    setup(2);
    // A copy of ram_bank with just the two byte handlers replaced. Word and long accesses would
    // still go to the RAM handlers and leave no log entry, so the count of 3 also shows that MOVEP
    // works byte by byte.
    memory_bank logging = ram_bank;
    logging.bget = logging_bget;
    logging.bput = logging_bput;
    // Page number 5 covers the addresses from 0x50000, since a page is selected by the upper 16
    // bits of the address.
    map_page(0x0005, &logging);
    load_words({0x01C9, 0xFFFC});  // MOVEP.L D0,(-4,A1)
    // With displacement -4 the first byte goes to 0x4FFFE, one page below the logged one, and the
    // next three to 0x50000, 0x50002 and 0x50004. Choosing the bank once for the whole transfer
    // would miss the change of page.
    cpu_state.addr_reg[1] = 0x50002;
    cpu_state.data_reg[0] = 0x11223344;
    bput_log.clear();
    run(1);
    // 0x4FFFE and 0x50000 .. 0x50004: the first byte in RAM, three logged.
    EXPECT_EQ(peek_byte(0x4FFFE), 0x11u);
    ASSERT_EQ(bput_log.size(), 3u);
    EXPECT_EQ(bput_log[0], 0x5000022u);
    EXPECT_EQ(bput_log[1], 0x5000233u);
    EXPECT_EQ(bput_log[2], 0x5000444u);

    load_words({0x0149, 0xFFFC});  // MOVEP.L (-4,A1),D0
    // The first byte comes from RAM and the other three from logging_bget as 0x40, 0x42 and 0x44,
    // so D0 must become 0x99404244.
    poke_bytes(0x4FFFE, {0x99});
    bput_log.clear();
    run(1);
    EXPECT_EQ(cpu_state.data_reg[0], 0x99404244u);
    ASSERT_EQ(bput_log.size(), 3u);
    EXPECT_EQ(bput_log[0], 0x50000u);
    EXPECT_EQ(bput_log[2], 0x50004u);
    map_page(0x0005, &ram_bank);
}

}  // namespace
