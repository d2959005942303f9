// MULU.W, MULS.W, DIVU.W, DIVS.W and the long forms' handlers (MULL, DIVL):
// results, flags, lengths, and the division-by-zero frames of each model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Table-driven checks of multiply and divide: each row puts one instruction at CODE_ADDRESS, loads
// registers, memory and flags, runs a single step and compares the registers, flags and PC with
// the row. The rows for division by zero also go through expect_trap_frame, which reads the
// exception frame through A7. Two further tests run whole programs and read the records these
// leave from 0x40000 on. DATA is the usual address of memory operands; some opcode tables also
// spell it out as the words 0x0000, 0x4000, so both must change together.
constexpr uint32_t DATA = 0x4000;

// The frame of a trap-like exception on the stack the bench starts with:
// 68000 SR and PC; 68010/68020 format 2 with the fault address.
void expect_trap_frame(int model, uint16_t sr, uint32_t pc, int vector, uint32_t fault) {
    // A7 is read after the exception, so it points at the lowest word of the frame, the stacked
    // SR.
    const uint32_t sp = cpu_state.addr_reg[7];
    EXPECT_EQ(exception_taken(), vector);
    EXPECT_EQ(peek_word(sp), sr);
    EXPECT_EQ(peek_long(sp + 2), pc);
    if (model == 0) {
        EXPECT_EQ(sp, STACK_ADDRESS - 6);
    } else {
        // SR (2 bytes), PC (4), format word (2) and fault address (4) make 12 bytes, against 6 on
        // the 68000.
        EXPECT_EQ(sp, STACK_ADDRESS - 12);
        // The top four bits hold format 2 and the low bits the vector's table offset: vector 5
        // gives 0x2000 | 20 = 0x2014.
        EXPECT_EQ(peek_word(sp + 6), 0x2000u | (uint32_t)(4 * vector));
        EXPECT_EQ(peek_long(sp + 8), fault);
    }
}

// The enumerators index register_form, so both lists must stay in the same order.
enum op { MULU, MULS, DIVU, DIVS };
const uint16_t register_form[] = {0xC0C1, 0xC1C1, 0x80C1, 0x81C1};  // op D1,D0

// One register-to-register case: D0 is the destination and holds the dividend or one factor, D1
// the divisor or the other factor.
struct WordCase {
    const char* name;
    op operation;
    uint32_t d0, d1;
    uint32_t want_d0;
    int n, z, v;  // c is always 0 afterwards
    // Z before the instruction. The overflow rows expect Z to keep this value; the other rows
    // expect it to follow the result.
    int z_before;
};

// A quotient goes to the low word and the remainder to the high word, with the remainder taking
// the dividend's sign: 100/7 is 14 rest 2, so 0x0002000E, and -7/2 is -3 rest -1, so 0xFFFFFFFD.
// When the quotient does not fit in 16 bits, D0 is kept and N and V are expected set. The row
// 0x80000000/-1 matters for the host too, because its quotient of 2^31 does not fit a signed
// 32-bit integer.
const WordCase word_cases[] = {
    {"MULU 0xFFFF*0xFFFF", MULU, 0xFFFF, 0xFFFF, 0xFFFE0001, 1, 0, 0, 1},
    {"MULU ignores both upper words", MULU, 0x12340003, 0xFFFF0004, 12, 0, 0, 0, 1},
    {"MULU by 0", MULU, 0xFFFF1234, 0x55550000, 0, 0, 1, 0, 0},
    {"MULS -1*-1", MULS, 0xFFFF, 0xFFFF, 1, 0, 0, 0, 1},
    {"MULS 0x8000*0x8000", MULS, 0x8000, 0x8000, 0x40000000, 0, 0, 0, 1},
    {"MULS 0x7FFF*0x8000", MULS, 0x7FFF, 0x8000, 0xC0008000, 1, 0, 0, 1},
    {"MULS upper word of Dn never matters", MULS, 0x7FFF0002, 0xFFFD, 0xFFFFFFFA, 1, 0, 0, 0},
    {"DIVU 100/7", DIVU, 100, 7, 0x0002000E, 0, 0, 0, 1},
    {"DIVU 0/5", DIVU, 0, 5, 0, 0, 1, 0, 0},
    {"DIVU 0xFFFE0001/0xFFFF", DIVU, 0xFFFE0001, 0xFFFF, 0x0000FFFF, 1, 0, 0, 1},
    {"DIVU 0x10000/1 overflows, Z kept set", DIVU, 0x10000, 1, 0x10000, 1, 1, 1, 1},
    {"DIVU 0x10000/1 overflows, Z kept clear", DIVU, 0x10000, 1, 0x10000, 1, 0, 1, 0},
    {"DIVU 0xFFFFFFFF/0xFFFF overflows", DIVU, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 1, 0, 1, 0},
    {"DIVS -7/2", DIVS, (uint32_t)-7, 2, 0xFFFFFFFD, 1, 0, 0, 1},
    {"DIVS 7/-2", DIVS, 7, 0xFFFE, 0x0001FFFD, 1, 0, 0, 1},
    {"DIVS -7/-2", DIVS, (uint32_t)-7, 0xFFFE, 0xFFFF0003, 0, 0, 0, 1},
    {"DIVS 0x8000/1 overflows", DIVS, 0x8000, 1, 0x8000, 1, 0, 1, 0},
    {"DIVS -32768/1", DIVS, 0xFFFF8000, 1, 0x00008000, 1, 0, 0, 1},
    {"DIVS 0x80000000/-1 overflows", DIVS, 0x80000000, 0xFFFF, 0x80000000, 1, 1, 1, 1},
    {"DIVS 0x80000000/1 overflows", DIVS, 0x80000000, 1, 0x80000000, 1, 0, 1, 0},
    {"DIVS 0/-1", DIVS, 0, 0xFFFF, 0, 0, 1, 0, 0},
    {"DIVS 32767*-32768 remainder", DIVS, (uint32_t)(32767 * -32768 - 5), 0x8000, 0xFFFB7FFF, 0, 0, 0, 1},
};

TEST(WordMultiplyDivide, Cases) {
    // The same table has to hold for the 68000 and the 68020 models, with no difference in results
    // or flags.
    for (int model : {0, 2}) {
        for (const WordCase& t : word_cases) {
            SCOPED_TRACE(testing::Message() << t.name << " model " << model);
            setup(model);
            load_code({register_form[t.operation]});
            cpu_state.data_reg[0] = t.d0;
            cpu_state.data_reg[1] = t.d1;
            // N and V start as the opposite of what is expected, so a handler that forgets to
            // write them fails. C starts set because it must be cleared, and X starts set because
            // it must survive.
            set_ccr(1, !t.n, t.z_before, !t.v, 1);
            run(1);
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
            EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
            EXPECT_EQ(cpu_state.data_reg[1], t.d1);
            EXPECT_EQ(cpu_flags.n, t.n);
            EXPECT_EQ(cpu_flags.z, t.z);
            EXPECT_EQ(cpu_flags.v, t.v);
            EXPECT_EQ(cpu_flags.c, 0);
            EXPECT_EQ(cpu_flags.x, 1);
        }
    }
}

// The source forms: memory words, immediates, PC-relative and indexed
// operands, with their lengths.
struct SourceCase {
    const char* name;
    int model;
    std::vector<uint16_t> code;
    uint32_t a0;
    uint32_t word_at;  // where the source word 7 is placed (0: immediate)
    // Bytes of the whole instruction, opcode included, which is how far the PC must move.
    uint32_t length;
    uint32_t want_a0;
};

// Each row divides D0 = 100 by a word 7 found through a different addressing mode. D1 = 0x10 is
// the index: in the brief row scaled by 2, A0 = DATA - 0x30 plus 0x20 plus the displacement 0x10
// gives DATA. The 68010 row has scale bits for 8 in its index word, yet must add only 0x10.
// PC-relative rows count from the extension word at CODE_ADDRESS + 2.
const SourceCase source_cases[] = {
    {"(A0)+", 2, {0x80D8}, DATA, DATA, 2, DATA + 2},
    {"-(A0)", 2, {0x80E0}, DATA + 2, DATA, 2, DATA},
    {"(d16,A0)", 2, {0x80E8, 0x0100}, DATA - 0x100, DATA, 4, DATA - 0x100},
    {"abs.L", 2, {0x80F9, 0x0000, 0x4000}, 0, DATA, 6, 0},
    {"(d16,PC) from the extension word", 2, {0x80FA, 0x2FFE}, 0, CODE_ADDRESS + 2 + 0x2FFE, 4, 0},
    {"#imm", 2, {0x80FC, 0x0007}, 0, 0, 4, 0},
    {"(d8,A0,D1.W*2) brief", 2, {0x80F0, 0x1210}, DATA - 0x30, DATA, 4, DATA - 0x30},
    {"(d8,A0,D1.W) full, word displacement", 2, {0x80F0, 0x1120, 0x0010}, DATA - 0x20, DATA, 6, DATA - 0x20},
    {"(d8,PC,D1.W) 68000 brief", 0, {0x80FB, 0x1000}, 0, CODE_ADDRESS + 2 + 0x10, 4, 0},
    {"(d8,A0,D1.W) 68010 brief ignores scale", 1, {0x80F0, 0x1610}, DATA - 0x20, DATA, 4, DATA - 0x20},
};

TEST(WordMultiplyDivide, SourceForms) {
    for (const SourceCase& t : source_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.addr_reg[0] = t.a0;
        cpu_state.data_reg[1] = 0x10;
        cpu_state.data_reg[0] = 100;
        // For the immediate row the divisor is already part of the code, so nothing is poked.
        if (t.word_at) poke_word(t.word_at, 7);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
        EXPECT_EQ(cpu_state.data_reg[0], 0x0002000Eu);  // DIVU 100/7
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
    }
}

// Division by zero: vector 5 after pc_host has passed the whole
// instruction; the register step of (An)+ stays; Dn and the flags keep
// their values; the 68010/68020 frame carries the instruction's address.
struct ZeroCase {
    const char* name;
    int model;
    std::vector<uint16_t> code;
    // Also gives the stacked PC, since the frame must point at the instruction after the division.
    uint32_t length;
    uint32_t want_a0;
};

// Lengths cover each extension word. The memory-indirect row has the opcode, the index word, a
// long base displacement and a word outer displacement: 2 + 2 + 4 + 2 = 10. A0 moves by 2 for a
// word operand in (A0)+ and by 4 for a long one.
const ZeroCase zero_cases[] = {
    {"DIVU.W (A0)+ 68000", 0, {0x80D8}, 2, DATA + 2},
    {"DIVU.W (A0)+ 68010", 1, {0x80D8}, 2, DATA + 2},
    {"DIVU.W (A0)+ 68020", 2, {0x80D8}, 2, DATA + 2},
    {"DIVS.W #0 68000", 0, {0x81FC, 0x0000}, 4, DATA},
    {"DIVS.W #0 68020", 2, {0x81FC, 0x0000}, 4, DATA},
    {"DIVU.W abs.L 68010", 1, {0x80F9, 0x0000, 0x4000}, 6, DATA},
    {"DIVS.W (d8,A0,D1.W) 68000 brief", 0, {0x81F0, 0x1000}, 4, DATA},
    {"DIVS.W (d8,A0,D1.W) 68010 brief", 1, {0x81F0, 0x1000}, 4, DATA},
    {"DIVS.W (bd.W,A0,D1.W) 68020 full", 2, {0x81F0, 0x1120, 0x0000}, 6, DATA},
    {"DIVU.W ([bd.L,A0],D1.W,od.W) 68020 memory indirect",
     2,
     {0x80F0, 0x1136, 0x0000, 0x0000, 0x0000},
     10,
     DATA},
    {"DIVU.L #0,D1 68020", 2, {0x4C7C, 0x1001, 0x0000, 0x0000}, 8, DATA},
    {"DIVS.L (A0)+,D1 68020", 2, {0x4C58, 0x1801}, 4, DATA + 4},
    {"DIVS.L (bd.L,ZPC,D1.W) 68020 full", 2, {0x4C7B, 0x1801, 0x11B0, 0x0000, 0x4000}, 10, DATA},
};

TEST(WordMultiplyDivide, DivisionByZeroFrames) {
    for (const ZeroCase& t : zero_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.addr_reg[0] = DATA;
        // A nonzero dividend, so that a handler writing a result before it checks the divisor is
        // noticed.
        cpu_state.data_reg[0] = 0x12345678;
        cpu_state.data_reg[1] = 0;  // index 0, and DIVL's Dq
        // A long of zeros serves both the word and the long divisors at this address.
        poke_long(DATA, 0);
        poke_long(0, 0);  // the memory-indirect case: pointer 0 at DATA, divisor at 0
        // X, Z, V and C set with N clear make the CCR 0x17, the low byte of the 0x2717 expected in
        // the frame and in SR afterwards.
        set_ccr(1, 0, 1, 1, 1);
        run(1);
        expect_trap_frame(t.model, 0x2717, CODE_ADDRESS + t.length, 5, CODE_ADDRESS);
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
        EXPECT_EQ(cpu_state.data_reg[0], 0x12345678u);
        EXPECT_EQ(cpu_state.data_reg[1], 0u);
        EXPECT_EQ(get_sr(), 0x2717) << "flags unchanged (entry keeps S and the mask)";
    }
}

// The long forms' handlers: extension word first, then the operand's
// words; (An)+ steps by 4 whatever the result; the PC base of (d16,PC) is
// the displacement word 4 bytes past the opcode.
struct LongCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t a0;
    uint32_t long_at;  // where the operand long goes (0: none)
    uint32_t operand;
    uint32_t d0, d1, d2;
    uint32_t length;
    uint32_t want_d0, want_d1, want_d2;
    uint32_t want_a0;
    // In the overflow row of the division, Z is expected to stay at z_before, as in the word
    // forms.
    int n, z, v;
    int z_before;
};

// In the extension word, 0x0800 selects signed, 0x0400 the 64-bit form, and the low three bits
// name the register for the high half or remainder. Flags of a multiplication follow the full
// 64-bit product: 0x10000 * 0x10000 leaves 0 in D0, yet Z is clear and V set. With D2:D0 = 2^32
// divided by 2, the quotient 0x80000000 fits unsigned but overflows signed, so only the signed row
// keeps its registers.
const LongCase long_cases[] = {
    {"MULU.L D1,D0", {0x4C01, 0x0000}, 0, 0, 0, 0x10000, 0x10000, 0, 4, 0, 0x10000, 0, 0, 0, 0, 1, 1},
    {"MULS.L (A0)+,D1 fits", {0x4C18, 0x1800}, DATA, DATA, 3, 0, 5, 0, 4, 0, 15, 0, DATA + 4, 0, 0, 0, 1},
    {"MULS.L (A0)+,D1 overflows",
     {0x4C18, 0x1800},
     DATA,
     DATA,
     0x40000000,
     0,
     4,
     0,
     4,
     0,
     0,
     0,
     DATA + 4,
     0,
     0,
     1,
     1},
    {"MULU.L (d16,PC),D2:D0",
     {0x4C3A, 0x0402, 0x1000},
     0,
     CODE_ADDRESS + 4 + 0x1000,
     0xFFFFFFFF,
     0xFFFFFFFF,
     0,
     0,
     6,
     0x00000001,
     0,
     0xFFFFFFFE,
     0,
     1,
     0,
     0,
     1},
    {"MULS.L #-1,D0", {0x4C3C, 0x0800, 0xFFFF, 0xFFFF}, 0, 0, 0, 1, 0, 0, 8, 0xFFFFFFFF, 0, 0, 0, 1, 0, 0, 1},
    {"DIVU.L D1,D0", {0x4C41, 0x0000}, 0, 0, 0, 100, 7, 0, 4, 14, 7, 0, 0, 0, 0, 0, 1},
    {"DIVUL.L D1,D2:D0", {0x4C41, 0x0002}, 0, 0, 0, 100, 7, 0, 4, 14, 7, 2, 0, 0, 0, 0, 1},
    {"DIVS.L (d16,A0),D2:D0 overflows, registers kept",
     {0x4C68, 0x0C02, 0x0010},
     DATA - 0x10,
     DATA,
     2,
     0,
     0,
     1,
     6,
     0,
     0,
     1,
     DATA - 0x10,
     1,
     1,
     1,
     1},
    {"DIVU.L (A0)+,D2:D0 64-bit",
     {0x4C58, 0x0402},
     DATA,
     DATA,
     2,
     0,
     0,
     1,
     4,
     0x80000000,
     0,
     0,
     DATA + 4,
     1,
     0,
     0,
     1},
};

TEST(LongMultiplyDivide, Handlers) {
    for (const LongCase& t : long_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_words(t.code);
        cpu_state.addr_reg[0] = t.a0;
        // Zero means that the operand is a register or an immediate inside the code.
        if (t.long_at) poke_long(t.long_at, t.operand);
        cpu_state.data_reg[0] = t.d0;
        cpu_state.data_reg[1] = t.d1;
        cpu_state.data_reg[2] = t.d2;
        set_ccr(1, !t.n, t.z_before, !t.v, 1);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
        EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
        EXPECT_EQ(cpu_state.data_reg[1], t.want_d1);
        EXPECT_EQ(cpu_state.data_reg[2], t.want_d2);
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
        EXPECT_EQ(cpu_flags.n, t.n);
        EXPECT_EQ(cpu_flags.z, t.z);
        EXPECT_EQ(cpu_flags.v, t.v);
        EXPECT_EQ(cpu_flags.c, 0);
        EXPECT_EQ(cpu_flags.x, 1);
    }
}

// The long forms belong to the 68020 only.
TEST(LongMultiplyDivide, IllegalBefore68020) {
    for (int model = 0; model < 2; model++) {
        // One multiply and one divide opcode, both with a register source, so no operand access
        // can raise a different exception first.
        for (uint16_t opcode : {0x4C01, 0x4C41}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " opcode " << opcode);
            setup(model);
            load_code({opcode, 0x0000});
            testing::internal::CaptureStderr();
            run(1);
            testing::internal::GetCapturedStderr();
            // Vector 4 is the illegal-instruction exception.
            EXPECT_EQ(exception_taken(), 4);
        }
    }
}

// Real code: factorials up to 20! with the 64-bit MULU.L, printed in
// decimal with DIVUL.L and the 64-bit DIVU.L.
TEST(LongMultiplyDivide, FactorialProgram) {
    setup(2);
    ASSERT_TRUE(load_program("bits_muldiv_020"));
    run(50000);
    const uint32_t results = 0x40000;
    // The marker lies right after the 20 records of 32 bytes. It is checked first, so an
    // unfinished run stops here instead of failing record by record.
    ASSERT_EQ(peek_long(results + 20 * 32), 0x600DC0DEu) << "the program did not finish";
    uint64_t f = 1;
    // 20! is the last factorial that fits in 64 bits, so neither side of the comparison can wrap.
    for (uint32_t n = 1; n <= 20; n++) {
        SCOPED_TRACE(n);
        f *= n;
        // Each record holds the 64-bit value, high long first, and then its decimal text from
        // offset 8.
        const uint32_t record = results + 32 * (n - 1);
        EXPECT_EQ((uint64_t)peek_long(record) << 32 | peek_long(record + 4), f);
        char want[24];
        std::snprintf(want, sizeof want, "%llu", (unsigned long long)f);
        std::string got;
        // The text has 32 - 8 = 24 bytes, and the limit keeps a string without its terminating
        // zero from running into the next record.
        for (uint32_t i = 0; i < 24 && peek_byte(record + 8 + i) != 0; i++)
            got += (char)peek_byte(record + 8 + i);
        EXPECT_EQ(got, want);
    }
}

// Real code: word divisions by zero on every model, returned from with RTE.
// Each entry: the stacked PC minus the next instruction's address (0), the
// stacked SR with the flags as they were, and the dividend kept.
TEST(WordMultiplyDivide, DivisionByZeroProgram) {
    for (int model : {0, 1, 2}) {
        SCOPED_TRACE(model);
        setup(model);
        ASSERT_TRUE(load_program("bits_divzero"));
        run(2000);
        // One status word for each division in the program's order: N, V and C set, then Z alone,
        // no flags, X and C, and no flags again.
        const uint16_t srs[] = {0x270B, 0x2704, 0x2700, 0x2711, 0x2700};
        uint32_t a = 0x40000;
        for (uint16_t sr : srs) {
            SCOPED_TRACE(sr);
            EXPECT_EQ(peek_long(a), 0u) << "stacked PC is the next instruction";
            EXPECT_EQ(peek_word(a + 4), sr);
            EXPECT_EQ(peek_long(a + 6), 1000u);
            // An entry is a long, a word and a long, so 4 + 2 + 4 = 10 bytes.
            a += 10;
        }
        EXPECT_EQ(peek_long(a), 0u) << "-(An) and (An)+ stepped by 2 each";
        EXPECT_EQ(peek_long(a + 4), 0x600DC0DEu) << "the program did not finish";
    }
}

}  // namespace
