// CHK2/CMP2, CAS, CAS2, MOVES, RTM and CALLM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// The operand address is also written into the instruction words below: abs.W cases hold 0x4000
// and abs.L cases hold 0x0000, 0x4000. Changing it here means changing those words too.
constexpr uint32_t DATA = 0x4000;

// ---- CHK2 and CMP2 ----

enum { B, W, L };
// Indexed by B, W, L, so the enum order must match. CHK2 and CMP2 share these opcode words; bit 11
// of the extension word tells them apart.
const uint16_t chk2_aind[] = {0x00D0, 0x02D0, 0x04D0};  // CHK2/CMP2.z (A0),Rn

struct BoundsCase {
    const char* name;
    int size;
    uint16_t extension;  // register entry, and bit 11 for CHK2
    uint32_t reg;        // value of that register
    uint32_t lower, upper;
    // Z means equal to either bound, C means out of bounds. They are independent: value 5 with
    // bounds 5 and 2 sets both, since it equals the lower bound and still exceeds the upper one.
    int want_z, want_c;
    bool traps;
};

// Comparisons are signed at the operand size for a data register, while an address register is
// compared whole against sign-extended bounds. So 0x85 in D1 is -123 and lies in -128..127, but
// 0x00000085 in A1 is 133 and lies above. In the same way the upper bound 0xF0 is -16, which puts
// 0x20 outside 0x10..0xF0.
const BoundsCase bounds_cases[] = {
    {"CMP2.B D1 low byte -123 in -128..127", B, 0x1000, 0x12345685, 0x80, 0x7F, 0, 0, false},
    {"CMP2.B A1 is taken whole", B, 0x9000, 0x00000085, 0x80, 0x7F, 0, 1, false},
    {"CMP2.W A1 = 16 against -16..16", W, 0x9000, 16, 0xFFF0, 0x0010, 1, 0, false},
    {"CMP2.W A1 = 65536 against -16..16", W, 0x9000, 65536, 0xFFF0, 0x0010, 0, 1, false},
    {"CMP2.W D1 low word -1 in -5..5", W, 0x1000, 0x0001FFFF, 0xFFFB, 0x0005, 0, 0, false},
    {"CMP2.W A1 = -16 equals the lower bound", W, 0x9000, 0xFFFFFFF0, 0xFFF0, 0x0010, 1, 0, false},
    {"CMP2.L D1 above", L, 0x1000, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFE, 0, 1, false},
    {"CMP2.B bounds 5 and 2: out, no trap", B, 0x1000, 3, 5, 2, 0, 1, false},
    {"CHK2.L D0 equal to the upper bound", L, 0x0800, 1000, 0xFFFFFC18, 1000, 1, 0, false},
    {"CHK2.L D0 in bounds", L, 0x0800, 0, 0xFFFFFC18, 1000, 0, 0, false},
    {"CHK2.L D0 above", L, 0x0800, 1001, 0xFFFFFC18, 1000, 0, 1, true},
    {"CHK2.B bounds 5 and 2: value 5 traps with Z", B, 0x0800, 5, 5, 2, 1, 1, true},
    {"CHK2.B unsigned-looking bounds 0x10..0xF0", B, 0x0800, 0x20, 0x10, 0xF0, 0, 1, true},
    {"CHK2.W A2 below", W, 0xA800, 0xFFFFFFFF, 0x0000, 0x7FFF, 0, 1, true},
};

// Runs one instruction per table row on the 68020 model and checks the flags, then whether vector
// 6 was taken.
TEST(Chk2Cmp2, Bounds) {
    for (const BoundsCase& t : bounds_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_words({chk2_aind[t.size], t.extension});
        cpu_state.addr_reg[0] = DATA;
        // The top four bits of the extension word index D0-D7 and then A0-A7 as one file: 0x9000
        // >> 12 is 9, which is A1. This store follows the one to A0, so a row naming A0 as the
        // compared register would overwrite the pointer to the bounds.
        cpu_state.regs[t.extension >> 12] = t.reg;
        const uint32_t step = t.size == B ? 1 : t.size == W ? 2 : 4;
        // The lower bound comes first in memory and the upper bound follows directly, one operand
        // size later.
        if (t.size == B) {
            poke_bytes(DATA, {(uint8_t)t.lower, (uint8_t)t.upper});
        } else if (t.size == W) {
            poke_word(DATA, t.lower);
            poke_word(DATA + step, t.upper);
        } else {
            poke_long(DATA, t.lower);
            poke_long(DATA + step, t.upper);
        }
        // Arguments run X, N, Z, V, C. Z and C start as the opposite of the expected result, so a
        // handler that leaves them alone fails; N, V and X start set and must survive, trap or
        // not.
        set_ccr(1, 1, !t.want_z, 1, !t.want_c);
        run(1);
        EXPECT_EQ(cpu_flags.z, t.want_z);
        EXPECT_EQ(cpu_flags.c, t.want_c);
        EXPECT_EQ(cpu_flags.n, 1);
        EXPECT_EQ(cpu_flags.v, 1);
        EXPECT_EQ(cpu_flags.x, 1);
        if (t.traps) {
            EXPECT_EQ(exception_taken(), 6);
        } else {
            EXPECT_EQ(exception_taken(), -1);
            // Opcode and extension word make 4 bytes. The PC is checked only without a trap,
            // because a trap moves it to the handler.
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        }
    }
}

// Out of bounds, CHK2 stacks the next instruction and its own address in
// the format-2 frame, for every mode with its own length.
struct Chk2FrameCase {
    const char* name;
    // Model numbers as used in this file: 0 is the 68000, 1 the 68010, 2 the 68020, 3 the 68020
    // with the 68881.
    int model;
    std::vector<uint16_t> code;
    uint32_t a0;
    // Address of the lower bound word; the upper one is 2 bytes further on.
    uint32_t bounds_at;
    // Instruction length in bytes, twice the number of words in code.
    uint32_t length;
};

// PC-relative modes count from the word holding the displacement or index, which sits at
// CODE_ADDRESS + 4 because the CHK2 extension word comes first: with d16 = 0x1000 the bounds are
// at 0x2004. In the memory-indirect row, A0 + 0x10 holds a pointer to DATA, and the outer
// displacement 4 is added after the fetch, giving DATA + 4.
const Chk2FrameCase chk2_frame_cases[] = {
    {"(A0)", 2, {0x02D0, 0x0800}, DATA, DATA, 4},
    {"(d16,A0)", 2, {0x02E8, 0x0800, 0x0020}, DATA - 0x20, DATA, 6},
    {"abs.W 68020+68881", 3, {0x02F8, 0x0800, 0x4000}, 0, DATA, 6},
    {"abs.L", 2, {0x02F9, 0x0800, 0x0000, 0x4000}, 0, DATA, 8},
    {"(d16,PC): bounds at insn + 4 + d16", 2, {0x02FA, 0x0800, 0x1000}, 0, CODE_ADDRESS + 4 + 0x1000, 6},
    {"(d8,A0,D1.L*4) brief", 2, {0x02F0, 0x0800, 0x1C08}, DATA - 8, DATA, 6},
    {"([bd.W,A0],od.L) memory indirect",
     2,
     {0x02F0, 0x0800, 0x0163, 0x0010, 0x0000, 0x0004},
     DATA,
     DATA + 4,
     12},
    {"(d8,PC,D1.W) base is the index word", 2, {0x02FB, 0x0800, 0x1010}, 0, CODE_ADDRESS + 4 + 0x10, 6},
};

TEST(Chk2Cmp2, Chk2FrameAndStackedPc) {
    for (const Chk2FrameCase& t : chk2_frame_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.addr_reg[0] = t.a0;
        // D1 is the index register of the indexed rows; at zero it adds nothing, whatever the
        // scale.
        cpu_state.data_reg[1] = 0;
        // 200 lies above the bounds 10..100, so each row must trap.
        cpu_state.data_reg[0] = 200;
        poke_long(DATA + 0x10, DATA);  // the pointer of the memory-indirect case
        poke_word(t.bounds_at, 10);
        poke_word(t.bounds_at + 2, 100);
        // With the condition codes clear, the stacked SR differs from 0x2700 only by what CHK2
        // sets.
        set_ccr(0, 0, 0, 0, 0);
        run(1);
        // The frame checks below mean nothing without the trap, so a failure here ends the whole
        // test, remaining rows included.
        ASSERT_EQ(exception_taken(), 6);
        const uint32_t sp = cpu_state.addr_reg[7];
        // Frame layout from the stack pointer up: SR at 0, return PC at 2, format and vector word
        // at 6, address of the CHK2 at 8, 12 bytes in all.
        EXPECT_EQ(sp, STACK_ADDRESS - 12);
        EXPECT_EQ(peek_word(sp), 0x2701u) << "C set, Z clear in the stacked SR";
        EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS + t.length);
        // Format 2 in the top four bits and the vector offset 6 * 4 = 0x18 below.
        EXPECT_EQ(peek_word(sp + 6), 0x2018u);
        EXPECT_EQ(peek_long(sp + 8), CODE_ADDRESS);
    }
}

// The same value in bounds: no exception, the same lengths.
TEST(Chk2Cmp2, Chk2InBoundsLengths) {
    for (const Chk2FrameCase& t : chk2_frame_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.addr_reg[0] = t.a0;
        // 50 lies inside 10..100. D1 is not set in this test, so the indexed rows need it to be
        // zero after setup.
        cpu_state.data_reg[0] = 50;
        poke_long(DATA + 0x10, DATA);
        poke_word(t.bounds_at, 10);
        poke_word(t.bounds_at + 2, 100);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
    }
}

// Real code: CHK2 and the divides trap to a handler that logs the frame and
// returns with RTE; the program goes on with the next instruction.
TEST(Chk2Cmp2, TrapProgram) {
    setup(2);
    ASSERT_TRUE(load_program("bits_traps_020"));
    run(5000);
    std::vector<uint32_t> want;  // words of the log
    // Appends the five words the handler logs per trap: vector, format word, instruction length,
    // opcode and stacked SR. The format word carries the vector offset, 0x18 for vector 6 and 0x14
    // for vector 5.
    auto trap = [&](uint16_t vector, uint16_t length, uint16_t opcode, uint16_t sr) {
        want.insert(want.end(), {vector, (uint32_t)(vector == 6 ? 0x2018 : 0x2014), length, opcode, sr});
    };
    // Sixteen values are checked against 0..9, and each logs its condition codes afterwards: 1
    // outside, 4 on a bound, 0 strictly inside. The six values outside log a trap record first, so
    // -3 yields six words and 0 yields one; the loop adds 6 * 6 + 10 = 46 words.
    for (int v = -3; v <= 12; v++) {
        if (v < 0 || v > 9) trap(6, 4, 0x02D2, 0x2701);
        want.push_back(v < 0 || v > 9 ? 0x0001 : v == 0 || v == 9 ? 0x0004 : 0x0000);
    }
    want.push_back(0x0001);       // CMP2.B against A1 = 0x85: out of -128..127, no trap
    trap(6, 10, 0x00F2, 0x2701);  // full format: index word and a long base displacement
    want.push_back(0x0001);
    // 0x1B is X, N, V and C: CHK2 leaves the first three as they were. The next word shows the
    // same codes after RTE, restored from the frame.
    trap(6, 6, 0x04FA, 0x271B);
    want.push_back(0x001B);
    // Four divides by zero, vector 5. The lengths are 2 for the two word forms, 8 for a long
    // divide with an immediate operand and 4 for a long divide through (An)+.
    trap(5, 2, 0x84C3, 0x2714);
    trap(5, 2, 0x85DB, 0x2714);
    trap(5, 8, 0x4C7C, 0x2714);
    trap(5, 4, 0x4C5B, 0x2714);
    // The log has no separators, so a missing or extra record shifts everything after it. The 79
    // expected words take 158 bytes, which leaves a at 0x4009E, where the three closing longs
    // start.
    uint32_t a = 0x40000;
    for (size_t i = 0; i < want.size(); i++, a += 2) EXPECT_EQ(peek_word(a), want[i]) << "log word " << i;
    EXPECT_EQ(peek_long(a), 100u) << "the dividend survives";
    EXPECT_EQ(peek_long(a + 4), 6u) << "(An)+ stepped by 2 and 4";
    EXPECT_EQ(peek_long(a + 8), 0x600DC0DEu) << "the program did not finish";
}

// ---- CAS and CAS2 ----

struct CasCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t a0;
    uint32_t mem;  // operand at its address, of the size
    int size;
    uint32_t d0, d1;  // Dc = D0, Du = D1
    // The effective address worked out by hand. It is kept apart from a0, which may need a
    // displacement, an index or a decrement to reach it.
    uint32_t operand_at;
    uint32_t want_d0;
    uint32_t want_mem;
    uint32_t want_a0;
    uint32_t length;
    // Flags of the memory operand minus Dc at the operand size. For 0x12 - 0x34 the byte result is
    // 0xDE with a borrow, so N and C are set; 0x80000000 - 1 overflows and sets V alone.
    int n, z, v, c;
};

// The extension word 0x0040 selects Dc = D0 in its low three bits and Du = D1 in bits 8-6. Where
// the operands differ, Du differs from memory too, so a wrong store would show in want_mem.
const CasCase cas_cases[] = {
    {"CAS.B unequal loads the low byte of Dc",
     {0x0AD0, 0x0040},
     DATA,
     0x12,
     B,
     0xAABBCC34,
     0x99,
     DATA,
     0xAABBCC12,
     0x12,
     DATA,
     4,
     1,
     0,
     0,
     1},
    {"CAS.W equal writes Du",
     {0x0CD0, 0x0040},
     DATA,
     0x1234,
     W,
     0xFFFF1234,
     0x5678ABCD,
     DATA,
     0xFFFF1234,
     0xABCD,
     DATA,
     4,
     0,
     1,
     0,
     0},
    {"CAS.L (A0)+ equal",
     {0x0ED8, 0x0040},
     DATA,
     0x80000000,
     L,
     0x80000000,
     0x01020304,
     DATA,
     0x80000000,
     0x01020304,
     DATA + 4,
     4,
     0,
     1,
     0,
     0},
    {"CAS.L (A0)+ unequal",
     {0x0ED8, 0x0040},
     DATA,
     0x80000000,
     L,
     1,
     0x01020304,
     DATA,
     0x80000000,
     0x80000000,
     DATA + 4,
     4,
     0,
     0,
     1,
     0},
    {"CAS.B -(A0)", {0x0AE0, 0x0040}, DATA + 1, 0x7F, B, 0x7F, 0x42, DATA, 0x7F, 0x42, DATA, 4, 0, 1, 0, 0},
    {"CAS.W (d16,A0)",
     {0x0CE8, 0x0040, 0x0010},
     DATA - 0x10,
     0x0001,
     W,
     0x0002,
     0,
     DATA,
     0x0001,
     0x0001,
     DATA - 0x10,
     6,
     1,
     0,
     0,
     1},
    {"CAS.L abs.L", {0x0EF9, 0x0040, 0x0000, 0x4000}, 0, 5, L, 5, 6, DATA, 5, 6, 0, 8, 0, 1, 0, 0},
    {"CAS.W (d8,A0,D2.W*2) full, null base displacement",
     {0x0CF0, 0x0040, 0x2310},
     DATA - 8,
     0x1111,
     W,
     0x1111,
     0x2222,
     DATA,
     0x1111,
     0x2222,
     DATA - 8,
     6,
     0,
     1,
     0,
     0},
};

TEST(Cas, Cases) {
    for (const CasCase& t : cas_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_words(t.code);
        cpu_state.addr_reg[0] = t.a0;
        cpu_state.data_reg[0] = t.d0;
        cpu_state.data_reg[1] = t.d1;
        // Index for the (d8,A0,D2.W*2) row: 4 * 2 = 8 makes up for its A0 of DATA - 8.
        cpu_state.data_reg[2] = 4;
        if (t.size == B)
            poke_bytes(t.operand_at, {(uint8_t)t.mem});
        else if (t.size == W)
            poke_word(t.operand_at, t.mem);
        else
            poke_long(t.operand_at, t.mem);
        // N, Z, V and C start inverted so that each must be written; X starts set and must stay
        // set.
        set_ccr(1, !t.n, !t.z, !t.v, !t.c);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
        // On a mismatch only the operand-sized low part of Dc is replaced: 0xAABBCC34 becomes
        // 0xAABBCC12 for a byte.
        EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
        EXPECT_EQ(cpu_state.data_reg[1], t.d1);
        EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
        const uint32_t now = t.size == B   ? peek_byte(t.operand_at)
                             : t.size == W ? peek_word(t.operand_at)
                                           : peek_long(t.operand_at);
        EXPECT_EQ(now, t.want_mem);
        EXPECT_EQ(cpu_flags.n, t.n);
        EXPECT_EQ(cpu_flags.z, t.z);
        EXPECT_EQ(cpu_flags.v, t.v);
        EXPECT_EQ(cpu_flags.c, t.c);
        EXPECT_EQ(cpu_flags.x, 1);
    }
}

// CAS.B -(A7) steps A7 by 2.
TEST(Cas, ByteThroughA7StepsByTwo) {
    // The stack pointer must stay even, so a byte access through A7 moves it by 2, from DATA + 2
    // to DATA. The Z check needs the low byte of D0 and the byte at DATA to be equal after setup,
    // as neither is written here.
    setup(2);
    load_code({0x0AE7, 0x0040});  // CAS.B D0,D1,-(A7)
    cpu_state.addr_reg[7] = DATA + 2;
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], DATA);
    EXPECT_EQ(cpu_flags.z, 1);
}

struct Cas2Case {
    const char* name;
    bool is_long;
    // Each word names the address register in bits 15-12, Du in bits 8-6 and Dc in bits 2-0. Thus
    // 0x8080 is (A0), D2, D0; 0x90C1 is (A1), D3, D1; and 0x40C1 takes its address from D4.
    uint16_t ext1, ext2;
    uint32_t d[4];    // D0-D3 before
    uint32_t m1, m2;  // the operands at DATA and DATA + 0x10
    uint32_t want_d[4];
    uint32_t want_m1, want_m2;
    // Flags come from the first comparison if it fails, otherwise from the second: with operands
    // 5, 1 and Dc 5, 9, the result is that of 1 - 9, so N and C are set.
    int n, z, v, c;
};

// Addresses: A0 = DATA, A1 = DATA + 0x10, D4 = DATA + 0x10.
const Cas2Case cas2_cases[] = {
    {"CAS2.L both equal writes Du1 then Du2",
     true,
     0x8080,
     0x90C1,
     {5, 6, 0x11111111, 0x22222222},
     5,
     6,
     {5, 6, 0x11111111, 0x22222222},
     0x11111111,
     0x22222222,
     0,
     1,
     0,
     0},
    {"CAS2.W first unequal: flags of the first, both Dc loaded",
     false,
     0x8080,
     0x90C1,
     {0xAAAA0003, 0xBBBB0009, 0, 0},
     5,
     1,
     {0xAAAA0005, 0xBBBB0001, 0, 0},
     5,
     1,
     0,
     0,
     0,
     0},
    {"CAS2.L second unequal: flags of the second",
     true,
     0x8080,
     0x90C1,
     {5, 9, 0x11111111, 0x22222222},
     5,
     1,
     {5, 1, 0x11111111, 0x22222222},
     5,
     1,
     1,
     0,
     0,
     1},
    {"CAS2.L Rn2 a data register (D4)",
     true,
     0x8080,
     0x40C1,
     {5, 6, 7, 8},
     5,
     6,
     {5, 6, 7, 8},
     7,
     8,
     0,
     1,
     0,
     0},
    {"CAS2.W Dc1 = Dc2 ends with the second operand",
     false,
     0x8080,
     0x90C0,
     {0xFFFF0001, 0, 0, 0},
     2,
     3,
     {0xFFFF0003, 0, 0, 0},
     2,
     3,
     0,
     0,
     0,
     0},
};

// Memory changes only when both comparisons match. If either fails, both operands are loaded into
// their Dc registers, the second last, so a shared Dc ends with the second operand.
TEST(Cas2, Cases) {
    for (const Cas2Case& t : cas2_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        load_words({(uint16_t)(t.is_long ? 0x0EFC : 0x0CFC), t.ext1, t.ext2});
        for (int i = 0; i < 4; i++) cpu_state.data_reg[i] = t.d[i];
        // D4 and A1 hold the same address, so the row with a data register as pointer uses the
        // same operands as the others.
        cpu_state.data_reg[4] = DATA + 0x10;
        cpu_state.addr_reg[0] = DATA;
        cpu_state.addr_reg[1] = DATA + 0x10;
        if (t.is_long) {
            poke_long(DATA, t.m1);
            poke_long(DATA + 0x10, t.m2);
        } else {
            poke_word(DATA, t.m1);
            poke_word(DATA + 0x10, t.m2);
        }
        set_ccr(1, !t.n, !t.z, !t.v, !t.c);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
        for (int i = 0; i < 4; i++) EXPECT_EQ(cpu_state.data_reg[i], t.want_d[i]) << "D" << i;
        EXPECT_EQ(t.is_long ? peek_long(DATA) : peek_word(DATA), t.want_m1);
        EXPECT_EQ(t.is_long ? peek_long(DATA + 0x10) : peek_word(DATA + 0x10), t.want_m2);
        EXPECT_EQ(cpu_flags.n, t.n);
        EXPECT_EQ(cpu_flags.z, t.z);
        EXPECT_EQ(cpu_flags.v, t.v);
        EXPECT_EQ(cpu_flags.c, t.c);
        EXPECT_EQ(cpu_flags.x, 1);
    }
}

// ---- MOVES ----

struct MovesCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t a0, a1, a7;
    uint32_t d0, d1;
    // The starting long has its top bit set, so a byte load sees 0x80 and a word load 0x80AB, both
    // negative. That makes sign extension visible.
    uint32_t long_at;  // DATA-relative operand address, with 0x80ABCDEF before
    uint32_t length;
    uint32_t want_a0, want_a1, want_a7;
    uint32_t want_d0, want_d1;
    uint32_t want_long;
};

// In the extension word, bits 15-12 name the register and bit 11 set means register to memory.
// Loads into an address register are sign-extended to 32 bits, while loads into a data register
// keep the upper bits. A store of 0x55 must give 0x55ABCDEF, which shows the neighbouring bytes
// intact.
const MovesCase moves_cases[] = {
    {"MOVES.W (A0),A1 sign-extends",
     {0x0E50, 0x9000},
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     4,
     DATA,
     0xFFFF80AB,
     STACK_ADDRESS,
     0,
     0,
     0x80ABCDEF},
    {"MOVES.B (A0),D1 low byte only",
     {0x0E10, 0x1000},
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0x11223344,
     DATA,
     4,
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0x11223380,
     0x80ABCDEF},
    {"MOVES.L D1,(A0)+",
     {0x0E98, 0x1800},
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0x11223344,
     DATA,
     4,
     DATA + 4,
     0,
     STACK_ADDRESS,
     0,
     0x11223344,
     0x11223344},
    {"MOVES.B D0,(A7)+ steps by 2",
     {0x0E1F, 0x0800},
     0,
     0,
     DATA,
     0x55,
     0,
     DATA,
     4,
     0,
     0,
     DATA + 2,
     0x55,
     0,
     0x55ABCDEF},
    {"MOVES.L A0,-(A0) stores the old A0",
     {0x0EA0, 0x8800},
     DATA + 4,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     4,
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA + 4},
    {"MOVES.L (A0)+,A0 keeps the loaded long",
     {0x0E98, 0x8000},
     DATA,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     4,
     0x80ABCDEF,
     0,
     STACK_ADDRESS,
     0,
     0,
     0x80ABCDEF},
    {"MOVES.W D0,(d16,A1)",
     {0x0E69, 0x0800, 0x0010},
     0,
     DATA - 0x10,
     STACK_ADDRESS,
     0x1234,
     0,
     DATA,
     6,
     0,
     DATA - 0x10,
     STACK_ADDRESS,
     0x1234,
     0,
     0x1234CDEF},
    {"MOVES.W (d16,A1),D0",
     {0x0E69, 0x0000, 0x0010},
     0,
     DATA - 0x10,
     STACK_ADDRESS,
     0xFFFFFFFF,
     0,
     DATA,
     6,
     0,
     DATA - 0x10,
     STACK_ADDRESS,
     0xFFFF80AB,
     0,
     0x80ABCDEF},
    {"MOVES.L D0,abs.L",
     {0x0EB9, 0x0800, 0x0000, 0x4000},
     0,
     0,
     STACK_ADDRESS,
     0x01020304,
     0,
     DATA,
     8,
     0,
     0,
     STACK_ADDRESS,
     0x01020304,
     0,
     0x01020304},
    {"MOVES.L abs.L,D0",
     {0x0EB9, 0x0000, 0x0000, 0x4000},
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     8,
     0,
     0,
     STACK_ADDRESS,
     0x80ABCDEF,
     0,
     0x80ABCDEF},
    {"MOVES.B abs.W,A1 sign-extends a byte",
     {0x0E38, 0x9000, 0x4000},
     0,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     6,
     0,
     0xFFFFFF80,
     STACK_ADDRESS,
     0,
     0,
     0x80ABCDEF},
    {"MOVES.L (d8,A0,D1.W) full, bd.L",
     {0x0EB0, 0x0000, 0x1130, 0x0000, 0x0020},
     DATA - 0x20,
     0,
     STACK_ADDRESS,
     0,
     0,
     DATA,
     10,
     DATA - 0x20,
     0,
     STACK_ADDRESS,
     0x80ABCDEF,
     0,
     0x80ABCDEF},
};

TEST(Moves, Cases) {
    for (const MovesCase& t : moves_cases) {
        // The same results are expected for all four function codes: the value in SFC or DFC must
        // not change which memory is reached.
        for (uint32_t fc : {0u, 1u, 5u, 7u}) {
            SCOPED_TRACE(testing::Message() << t.name << " sfc/dfc " << fc);
            setup(2);
            load_words(t.code);
            cpu_state.addr_reg[0] = t.a0;
            cpu_state.addr_reg[1] = t.a1;
            cpu_state.addr_reg[7] = t.a7;
            cpu_state.data_reg[0] = t.d0;
            cpu_state.data_reg[1] = t.d1;
            // Loads use SFC and stores use DFC; setting both lets one loop serve rows of either
            // direction.
            cpu_state.sfc = cpu_state.dfc = fc;
            poke_long(t.long_at, 0x80ABCDEF);
            set_ccr(1, 0, 1, 0, 1);
            run(1);
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + t.length);
            EXPECT_EQ(cpu_state.addr_reg[0], t.want_a0);
            EXPECT_EQ(cpu_state.addr_reg[1], t.want_a1);
            EXPECT_EQ(cpu_state.addr_reg[7], t.want_a7);
            EXPECT_EQ(cpu_state.data_reg[0], t.want_d0);
            EXPECT_EQ(cpu_state.data_reg[1], t.want_d1);
            EXPECT_EQ(peek_long(t.long_at), t.want_long);
            // 0x15 is X, Z and C, exactly the pattern set before the run.
            EXPECT_EQ(get_sr() & 0x1F, 0x15) << "no flag changes";
        }
    }
}

// In user state MOVES is a privilege violation: the MOVES itself is stacked
// and the operand is neither read nor written (nor its register stepped).
TEST(Moves, UserStateIsPrivilegeViolation) {
    // Bit 11 makes 0x1800 the store and 0x1000 the load.
    for (uint16_t ext : {0x1800, 0x1000}) {
        SCOPED_TRACE(ext);
        setup(2);
        load_code({0x0E98, ext});  // MOVES.L D1,(A0)+ / MOVES.L (A0)+,D1
        // Leaving supervisor state must come before A7 is set, so that 0x6000 goes to the user
        // stack pointer and not to the supervisor one.
        set_sr(0x0000);
        cpu_state.addr_reg[7] = 0x6000;  // user stack
        cpu_state.addr_reg[0] = DATA;
        cpu_state.data_reg[1] = 0x11223344;
        // Differs from D1, so an operand moved in either direction would show up in the checks
        // below.
        poke_long(DATA, 0xCAFEF00D);
        run(1);
        EXPECT_EQ(exception_taken(), 8);
        // The frame goes on the supervisor stack and takes 8 bytes: SR, PC, and a format 0 word
        // with the vector offset 8 * 4 = 0x20.
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 8);
        EXPECT_EQ(peek_word(STACK_ADDRESS - 8), 0x0000u);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
        EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x0020u);
        // Taking the exception switches stacks, so the untouched user pointer is now found in usp.
        EXPECT_EQ(cpu_state.usp, 0x6000u);
        EXPECT_EQ(cpu_state.addr_reg[0], DATA);
        EXPECT_EQ(cpu_state.data_reg[1], 0x11223344u);
        EXPECT_EQ(peek_long(DATA), 0xCAFEF00Du);
    }
}

// ---- The 68020-only opcodes on the earlier models, RTM and CALLM ----

// On the 68000 and 68010 every opcode of this unit is an illegal
// instruction (MOVES on the 68010 included); RTM and CALLM are rejected on
// the 68020 too. The message names the opcode and the instruction's own
// address, which is also the stacked PC.
struct IllegalCase {
    const char* name;
    int model;
    std::vector<uint16_t> code;
    // The text contains the address where the code is loaded, 0x1000, so it depends on
    // CODE_ADDRESS.
    const char* message;
};

const IllegalCase illegal_cases[] = {
    {"CHK2.W (A0) on the 68010", 1, {0x02D0, 0x0800}, "Illegal instruction: 02d0 at 00001000\n"},
    {"CAS.L (A0) on the 68000", 0, {0x0ED0, 0x0040}, "Illegal instruction: 0ed0 at 00001000\n"},
    {"CAS2.W on the 68010", 1, {0x0CFC, 0x8080, 0x90C1}, "Illegal instruction: 0cfc at 00001000\n"},
    {"MOVES.L (A0) on the 68010", 1, {0x0E90, 0x1000}, "Illegal instruction: 0e90 at 00001000\n"},
    {"RTM D0 on the 68020", 2, {0x06C0}, "Illegal instruction: 06c0 at 00001000\n"},
    {"RTM A3 on the 68020+68881", 3, {0x06CB}, "Illegal instruction: 06cb at 00001000\n"},
    {"CALLM #0,(A0) on the 68020", 2, {0x06D0, 0x0000}, "Illegal instruction: 06d0 at 00001000\n"},
    {"CALLM #0,(d16,PC) on the 68020",
     2,
     {0x06FA, 0x0000, 0x0010},
     "Illegal instruction: 06fa at 00001000\n"},
};

TEST(Line0Illegal, RejectedWithTheInstructionStacked) {
    for (const IllegalCase& t : illegal_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_words(t.code);
        cpu_state.addr_reg[0] = DATA;
        poke_long(DATA, 0x12345678);
        // Capture surrounds only the run, and it must be ended before the next row starts a new
        // one.
        testing::internal::CaptureStderr();
        run(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(t.message), std::string::npos) << err;
        EXPECT_EQ(exception_taken(), 4);
        // The 68000 stacks only SR and PC, 6 bytes. Later models add a format word, here 0x0010
        // for vector 4, at the top of the frame; the PC stays at offset 2 in both.
        const uint32_t frame = t.model == 0 ? 6 : 8;
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - frame);
        EXPECT_EQ(peek_long(STACK_ADDRESS - frame + 2), CODE_ADDRESS);
        if (t.model > 0) {
            EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x0010u);
        }
        // A rejected instruction must have no side effects: neither the pointer nor the operand
        // may change.
        EXPECT_EQ(cpu_state.addr_reg[0], DATA);
        EXPECT_EQ(peek_long(DATA), 0x12345678u);
    }
}

}  // namespace
