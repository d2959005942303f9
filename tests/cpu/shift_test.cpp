// Shifts and rotates: register forms at every count, memory forms, flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/recording_bank.h"
#include "tests/support/cpu_fixture.h"

using namespace cpu_test;

namespace {

// Operation numbers in the order of the sweep program.
enum shift_op { ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR };
// Follows the order of shift_op, as do the type and left tables below. The number is also the loop
// variable of the sweeps, so a reordering has to be made in all of them.
const char* const op_name[8] = {"ASL", "ASR", "LSL", "LSR", "ROL", "ROR", "ROXL", "ROXR"};

// What one shift leaves behind, in a form that can be compared directly with the register and the
// low five bits of SR.
struct shifted {
    uint32_t result;  // low `bits` bits
    unsigned ccr;     // X N Z V C
};

// Reference: n single steps, one bit at a time, as the processor describes
// them; V for ASL is set when the sign changes at any step.
shifted reference_shift(int op, unsigned bits, uint32_t value, unsigned n, unsigned x) {
    // A 32-bit type cannot be shifted by 32 in C++, so the long size gets its mask written out.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const uint32_t msb = 1u << (bits - 1);
    uint32_t r = value & mask;
    // With a count of 0 the loop does not run, and C and V stay 0.
    unsigned c = 0, v = 0;
    for (unsigned i = 0; i < n; i++) {
        unsigned out;
        switch (op) {
            case ASL:
            case LSL:
                out = (r & msb) != 0;
                r = (r << 1) & mask;
                // Before the step the sign was the bit now in out, so comparing it with the new
                // top bit finds a sign change. V is never reset: 0xC0 by 2 goes to 0x80 without a
                // change, then to 0x00 with one, and V ends up 1.
                if (op == ASL && ((r & msb) != 0) != (out != 0)) v = 1;
                break;
            case ASR:
                out = r & 1;
                // The old top bit is put back after the shift, which copies the sign downwards.
                r = (r >> 1) | (r & msb);
                break;
            case LSR:
                out = r & 1;
                r >>= 1;
                break;
            case ROL:
                out = (r & msb) != 0;
                r = ((r << 1) | out) & mask;
                break;
            case ROR:
                out = r & 1;
                r = (r >> 1) | (out ? msb : 0);
                break;
            case ROXL:
                out = (r & msb) != 0;
                // X enters at the bottom, and the bit pushed out becomes X for the next step. A
                // byte therefore returns to its start after 9 steps, not 8.
                r = ((r << 1) | x) & mask;
                break;
            default:
                out = r & 1;
                r = (r >> 1) | (x ? msb : 0);
                break;
        }
        c = out;
        // Plain rotates leave X alone; the other operations copy the last bit out into it.
        if (op != ROL && op != ROR) x = out;
    }
    // This matters for a count of 0, where C must show the unchanged X. After at least one step
    // the two are equal already.
    if ((op == ROXL || op == ROXR)) c = x;
    const unsigned nflag = (r & msb) != 0, z = r == 0;
    return {r, x << 4 | nflag << 3 | z << 2 | v << 1 | c};
}

// Register form: 1110 count dir size i type reg.
uint16_t shift_opcode(int op, int size, bool count_in_register, unsigned count_field, unsigned reg) {
    // Indexed by operation number. The plain rotates have type 3 and the rotates through X type 2,
    // though ROL and ROR come first in the enumeration.
    static const unsigned type[8] = {0, 0, 1, 1, 3, 3, 2, 2};
    static const unsigned left[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    // An immediate count of 8 is encoded as 0, which the mask produces: ASL.B #8,D0 becomes
    // 0xE100.
    return (uint16_t)(0xE000 | (count_field & 7) << 9 | left[op] << 8 | size << 6 | count_in_register << 5 |
                      type[op] << 3 | reg);
}
// Memory form: 1110 0 type dir 11 mode reg.
uint16_t shift_memory_opcode(int op, unsigned mode_reg) {
    static const unsigned type[8] = {0, 0, 1, 1, 3, 3, 2, 2};
    static const unsigned left[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    // The size field holds 3, which marks the memory form, and the type moves up to bits 10-9. ASR
    // with mode_reg 0x1F gives 0xE0DF, ASRW (A7)+.
    return (uint16_t)(0xE0C0 | type[op] << 9 | left[op] << 8 | mode_reg);
}

// Both tables are indexed by the size field of the opcode: 0 byte, 1 word, 2 long.
const unsigned size_bits[3] = {8, 16, 32};
const uint32_t size_mask[3] = {0xFF, 0xFFFF, 0xFFFFFFFF};

unsigned ccr_now() { return get_sr() & 0x1F; }

// Turns the five bits into text such as "X--VC", so that a failed comparison shows which flag
// differs.
std::string ccr_text(unsigned ccr) {
    char t[8];
    std::snprintf(t, sizeof t, "%c%c%c%c%c", ccr & 16 ? 'X' : '-', ccr & 8 ? 'N' : '-', ccr & 4 ? 'Z' : '-',
                  ccr & 2 ? 'V' : '-', ccr & 1 ? 'C' : '-');
    return t;
}

}  // namespace

// The documented edge cases, written out by hand.
TEST(Shift, RegisterEdgeCases) {
    struct Case {
        const char* name;
        uint16_t opcode;
        uint32_t d0, d1;
        unsigned x_in;
        uint32_t d0_after;
        unsigned ccr;  // X N Z V C
    };
    // ASL.B #8 of 0x01 moves the 1 through the sign position and out on the last step, so X, Z, V
    // and C are set (0x17) and the upper 24 bits of D0 stay. One step more, as in ASL.W by 17 of
    // 0x0001, pushes out a 0, and X and C end up clear. In the LSL.L D0,D0 rows the count register
    // is also the operand, so the count has to be read before the result is written.
    const Case cases[] = {
        {"ASL.B #8 of 0x01", 0xE100, 0xABCDEF01, 0, 0, 0xABCDEF00, 0x17},
        {"ASL.B #1 of 0x40", 0xE300, 0x40, 0, 0, 0x80, 0x0A},
        {"ASL.B #1 of 0xC0", 0xE300, 0xC0, 0, 0, 0x80, 0x19},
        {"ASL.B #2 of 0xC0", 0xE500, 0xC0, 0, 0, 0x00, 0x17},
        {"ASR.L D1,D0 by 40", 0xE2A0, 0x80000000, 40, 0, 0xFFFFFFFF, 0x19},
        {"LSR.W D1,D0 by 16 of 0x8000", 0xE268, 0x55558000, 16, 0, 0x55550000, 0x15},
        {"LSR.W D1,D0 by 17 of 0x8000", 0xE268, 0x55558000, 17, 1, 0x55550000, 0x04},
        {"LSL.L D0,D0 by 33", 0xE1A8, 33, 0, 1, 0, 0x04},
        {"LSL.L D0,D0 by 1", 0xE1A8, 1, 0, 1, 2, 0x00},
        {"ASL.L D1,D0 by 64 is a count of 0", 0xE3A0, 0x80000001, 64, 1, 0x80000001, 0x18},
        {"ROXL.W D1,D0 by 128 is a count of 0: C = X", 0xE370, 0x1234, 128, 1, 0x1234, 0x11},
        {"ROXR.B D1,D0 by 9 with X = 1", 0xE230, 0xA5, 9, 1, 0xA5, 0x19},
        {"ROL.B D1,D0 by 8", 0xE338, 0x81, 8, 0, 0x81, 0x09},
        {"ROR.W D1,D0 by 16", 0xE278, 0x8001, 16, 0, 0x8001, 0x09},
        {"ROR.L D1,D0 by 0: C cleared, X kept", 0xE2B8, 0x80000000, 0, 1, 0x80000000, 0x18},
        {"LSR.L D1,D0 by 32", 0xE2A8, 0x80000000, 32, 0, 0, 0x15},
        {"ASR.B D1,D0 by 63 of 0x7F", 0xE220, 0xFFFFFF7F, 63, 1, 0xFFFFFF00, 0x04},
        {"ASL.W D1,D0 by 16 of 0x8000", 0xE360, 0x8000, 16, 0, 0, 0x06},
        {"ASL.W D1,D0 by 16 of 0x0001", 0xE360, 0x0001, 16, 0, 0, 0x17},
        {"ASL.W D1,D0 by 17 of 0x0001", 0xE360, 0x0001, 17, 1, 0, 0x06},
        {"ROXL.L #1 with X = 1", 0xE390, 0x80000000, 0, 1, 0x00000001, 0x11},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        load_code({k.opcode});
        cpu_state.data_reg[0] = k.d0;
        cpu_state.data_reg[1] = k.d1;
        // N, Z, V and C start set, so each flag expected clear must really be cleared by the
        // handler; X comes from the row.
        set_ccr((int)k.x_in, 1, 1, 1, 1);
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], k.d0_after);
        EXPECT_EQ(ccr_text(ccr_now()), ccr_text(k.ccr));
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
    }
}

// Counts 0, 1, S-1, S, S+1 and 63 of every operation and size, through the
// register-count handlers of the 68000 list and the 68020 list, against the
// bit-by-bit reference. Bits above the operation size must survive.
TEST(Shift, BoundaryCountsOnEveryModel) {
    const uint32_t values[] = {0x00000000, 0xFFFFFFFF, 0x80000001, 0x7FFF7F7E, 0xC0C0C0C0, 0x00000001};
    for (int model : {0, 2}) {
        // Done once per model. The cases below share this state, so each of them sets the code,
        // both registers and the flags again.
        setup(model);
        for (int op = 0; op < 8; op++)
            for (int size = 0; size < 3; size++) {
                const unsigned s = size_bits[size];
                // S+1 is a full turn for the rotates through X, and 63 is the largest count the
                // processor uses.
                for (unsigned n : {0u, 1u, s - 1, s, s + 1, 63u})
                    for (uint32_t value : values)
                        for (unsigned x : {0u, 1u}) {
                            // Count in D3, value in D5.
                            load_code({shift_opcode(op, size, true, 3, 5)});
                            cpu_state.data_reg[3] = n | 0xFFFFFF00;  // only the low six bits count
                            cpu_state.data_reg[5] = value;
                            set_ccr((int)x, 1, 1, 1, 1);
                            run(1);
                            const shifted want = reference_shift(op, s, value, n & 63, x);
                            // The expected register joins the untouched upper bits of the input
                            // with the shifted low part: a byte case on 0xC0C0C0C0 must keep
                            // 0xC0C0C0 at the top.
                            const uint32_t want_reg = (value & ~size_mask[size]) | want.result;
                            // One comparison for register and flags, with the message built only
                            // on a mismatch, since the loops make 8 * 3 * 6 * 6 * 2 = 1728 runs
                            // per model.
                            if (cpu_state.data_reg[5] != want_reg || ccr_now() != want.ccr) {
                                ADD_FAILURE()
                                    << "model " << model << " " << op_name[op] << "."
                                    << "BWL"[size] << " by " << n << " of 0x" << std::hex << value << " x"
                                    << x << ": got 0x" << cpu_state.data_reg[5] << " " << ccr_text(ccr_now())
                                    << ", want 0x" << want_reg << " " << ccr_text(want.ccr);
                            }
                        }
            }
    }
}

// The sweep program: every operation and size, register counts 0-127,
// immediate counts 1-8, then the memory forms; each case leaves the
// register (long) and the CCR (word) in memory.
TEST(Shift, SweepProgramMatchesReference) {
    setup(2);
    ASSERT_TRUE(load_program("flow_shift_020"));
    // 0x60FE is a branch to itself, so a PC resting on it means the program is done. The chunk
    // limit ends a run that never gets there after 200 * 10000 steps.
    for (int chunk = 0; chunk < 200 && peek_word(current_pc()) != 0x60FE; chunk++) run(10000);
    ASSERT_EQ(peek_word(current_pc()), 0x60FEu) << "the sweep did not finish";

    // The program writes bare results without labels, so these values, their order and the nesting
    // of the loops below must match the program exactly. A difference shifts all later
    // comparisons.
    const uint32_t values[6] = {0x00000000, 0xffffffff, 0x80008080, 0x40004001, 0xc5a1e38d, 0x00000001};
    uint32_t at = 0x40000;
    int failures = 0;
    auto check = [&](const std::string& what, uint32_t want_reg, unsigned want_ccr) {
        const uint32_t got = peek_long(at);
        const unsigned got_ccr = peek_word(at + 4) & 0x1F;
        // Moves on whether or not the case matched, which keeps the following records aligned.
        at += 6;
        // All mismatches are counted, but only the first 20 are printed.
        if ((got != want_reg || got_ccr != want_ccr) && ++failures <= 20) {
            ADD_FAILURE() << what << ": got 0x" << std::hex << got << " " << ccr_text(got_ccr) << ", want 0x"
                          << want_reg << " " << ccr_text(want_ccr);
        }
    };
    for (int form = 0; form < 2; form++)
        for (int op = 0; op < 8; op++)
            for (int size = 0; size < 3; size++) {
                // Form 0 takes the count from a register, 0 to 127; form 1 uses the immediate
                // counts 1 to 8.
                const unsigned first = form == 0 ? 0 : 1, last = form == 0 ? 127 : 8;
                for (unsigned n = first; n <= last; n++)
                    for (uint32_t value : values)
                        for (unsigned x : {1u, 0u}) {
                            // Only six bits of a register count are used, so 64 acts like 0 and
                            // 127 like 63.
                            const shifted want = reference_shift(op, size_bits[size], value, n & 63, x);
                            char what[96];
                            std::snprintf(what, sizeof what, "%s.%c %s%u of 0x%x, x%u", op_name[op],
                                          "BWL"[size], form == 0 ? "D1=" : "#", n, value, x);
                            check(what, (value & ~size_mask[size]) | want.result, want.ccr);
                        }
            }
    for (int op = 0; op < 8; op++)
        for (uint32_t value : values)
            for (unsigned x : {1u, 0u}) {
                // Memory shifts work on a word and move it by one bit only.
                const shifted want = reference_shift(op, 16, value & 0xFFFF, 1, x);
                char what[64];
                std::snprintf(what, sizeof what, "%sW (A2) of 0x%x, x%u", op_name[op], value & 0xFFFF, x);
                // No upper bits are merged in here: the long left by the program is expected to
                // have an upper word of 0.
                check(what, want.result, want.ccr);
            }
    EXPECT_EQ(failures, 0);
}

TEST(Shift, MemoryForms) {
    struct Case {
        const char* name;
        int model;
        int op;
        unsigned mode_reg;
        std::initializer_list<uint16_t> extension;
        uint32_t address;  // of the word
        uint16_t before, after;
        unsigned x_in, ccr;
        uint32_t length;
        uint32_t a0_after;
    };
    // The two rows with extension word 0x1204 show the scale bits at work: with D1.W = 0x10 the
    // 68020 adds 0x20 and the 68000 only 0x10, so the same code addresses 0x5024 and 0x5014.
    const Case cases[] = {
        {"RORW (A0) of 0x0001", 2, ROR, 0x10, {}, 0x5000, 0x0001, 0x8000, 0, 0x09, 2, 0x5000},
        {"RORW keeps X", 2, ROR, 0x10, {}, 0x5000, 0x0002, 0x0001, 1, 0x10, 2, 0x5000},
        {"ROLW (A0) of 0x8000", 2, ROL, 0x10, {}, 0x5000, 0x8000, 0x0001, 0, 0x01, 2, 0x5000},
        {"ASLW (A0) of 0x4000", 2, ASL, 0x10, {}, 0x5000, 0x4000, 0x8000, 0, 0x0A, 2, 0x5000},
        {"ASLW (A0) of 0xC000", 2, ASL, 0x10, {}, 0x5000, 0xC000, 0x8000, 0, 0x19, 2, 0x5000},
        {"ASRW (A0)+ of 0x8001", 2, ASR, 0x18, {}, 0x5000, 0x8001, 0xC000, 0, 0x19, 2, 0x5002},
        {"LSRW -(A0) of 0x8001", 2, LSR, 0x20, {}, 0x4FFE, 0x8001, 0x4000, 0, 0x11, 2, 0x4FFE},
        {"LSLW (d16,A0) of 0x8000", 2, LSL, 0x28, {0x0010}, 0x5010, 0x8000, 0x0000, 0, 0x15, 4, 0x5000},
        {"ROXRW abs.W with X", 2, ROXR, 0x38, {0x6000}, 0x6000, 0x0000, 0x8000, 1, 0x08, 4, 0x5000},
        {"ROXLW abs.L", 2, ROXL, 0x39, {0x0000, 0x6002}, 0x6002, 0x8000, 0x0000, 0, 0x15, 6, 0x5000},
        {"ASRW (4,A0,D1.W*2) 68020",
         2,
         ASR,
         0x30,
         {0x1204},
         0x5000 + 0x20 + 4,
         0x0002,
         0x0001,
         0,
         0x00,
         4,
         0x5000},
        {"ASRW (4,A0,D1.W) 68000",
         0,
         ASR,
         0x30,
         {0x1204},
         0x5000 + 0x10 + 4,
         0x0002,
         0x0001,
         0,
         0x00,
         4,
         0x5000},
        {"LSRW (A0) on the 68010", 1, LSR, 0x10, {}, 0x5000, 0xFFFF, 0x7FFF, 0, 0x11, 2, 0x5000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(k.model);
        std::vector<uint16_t> code = {shift_memory_opcode(k.op, k.mode_reg)};
        code.insert(code.end(), k.extension.begin(), k.extension.end());
        for (size_t i = 0; i < code.size(); i++) poke_word(CODE_ADDRESS + 2 * (uint32_t)i, code[i]);
        // The code is poked word by word, so the PC has to be placed at its start here.
        set_pc(CODE_ADDRESS);
        cpu_state.addr_reg[0] = 0x5000;
        // The upper word is filled with ones to show that a word index uses only the low 0x0010.
        cpu_state.data_reg[1] = 0xFFFF0010;
        poke_word(k.address, k.before);
        set_ccr((int)k.x_in, 1, 1, 1, 1);
        // Logging starts after the operand has been placed, just before the instruction runs.
        cpu_test::log_page(k.address);
        run(1);
        EXPECT_EQ(peek_word(k.address), k.after);
        EXPECT_EQ(ccr_text(ccr_now()), ccr_text(k.ccr));
        EXPECT_EQ(current_pc(), CODE_ADDRESS + k.length);
        EXPECT_EQ(cpu_state.addr_reg[0], k.a0_after);
        char want[64];
        // Exactly one word read with the old value and one word write with the new one are
        // expected, in this order. A second access, or one split into bytes, would change the
        // text.
        std::snprintf(want, sizeof want, "w %08x %x\nW %08x %x\n", k.address, k.before, k.address, k.after);
        EXPECT_EQ(cpu_test::access_text(), want);
    }
}

// A7 steps by 2 in both directions for the word of a memory shift.
TEST(Shift, MemoryFormStackPointer) {
    setup(2);
    load_code({0xE0DF, 0xE0E7});  // ASRW (A7)+; ASRW -(A7)
    // Both instructions hit the same word, 0x0004 to 0x0002 to 0x0001, which also proves that the
    // predecrement came back to the starting address.
    poke_word(STACK_ADDRESS, 0x0004);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS + 2);
    EXPECT_EQ(peek_word(STACK_ADDRESS), 0x0002u);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    EXPECT_EQ(peek_word(STACK_ADDRESS), 0x0001u);
}
