// The FPU entry handlers: dispatch by model, the 32 predicates over N, Z
// and NAN, FBcc, FDBcc, FScc, FTRAPcc and the privilege test of FSAVE and
// FRESTORE.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "fpu/fpu.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Each test starts from setup(3), the one model of the four tried below that has these handlers.
// The table-driven tests call setup(3) again for each row, so that registers, memory or an
// exception left by one row cannot decide the next.
class FpuEntry : public ::testing::Test {
protected:
    void SetUp() override { setup(3); }
};

// FPSR with the N, Z and NAN bits of index NAN << 2 | Z << 1 | N.
uint32_t fpsr_of(unsigned bits) {
    // Index 5, for example, gives FPSR_N | FPSR_NAN; 0 to 7 cover all combinations, even those no
    // single value would produce, such as Z with NAN.
    return ((bits & 1) ? FPSR_N : 0) | ((bits & 2) ? FPSR_Z : 0) | ((bits & 4) ? FPSR_NAN : 0);
}

// truth[i] for i = NAN << 2 | Z << 1 | N, "1" when the predicate holds.
struct Predicate {
    const char* name;
    const char* truth;
};
// The position of a row is its predicate number, so rows cannot be reordered. Sixteen rows serve
// 32 predicates because the lookup uses p & 15: predicate 0x13 shares row 3, OGE. That string,
// "10110011", holds at indexes 0, 2, 3, 6 and 7: with Z set, even beside NAN, or with all three
// bits clear.
const Predicate predicates[16] = {
    {"F", "00000000"},   {"EQ", "00110011"},  {"OGT", "10000000"}, {"OGE", "10110011"},
    {"OLT", "01000000"}, {"OLE", "01110011"}, {"OGL", "11000000"}, {"OR", "11110000"},
    {"UN", "00001111"},  {"UEQ", "00111111"}, {"UGT", "10001111"}, {"UGE", "10111111"},
    {"ULT", "01001111"}, {"ULE", "01111111"}, {"NE", "11001100"},  {"T", "11111111"},
};

TEST_F(FpuEntry, OnlyTheFpuModelHasTheHandlers) {
    const uint32_t opcodes[] = {0xF200, 0xF23C, 0xF248, 0xF27A, 0xF280, 0xF2FF, 0xF310, 0xF37B};
    for (int model = 0; model <= 3; model++) {
        setup(model);
        for (uint32_t op : opcodes) {
            SCOPED_TRACE(std::to_string(model) + " " + std::to_string(op));
            // Both sides are booleans, so this one line demands illegal_opcode on models 0 to 2
            // and anything else on model 3.
            EXPECT_EQ(opcode_handler_table[op] != illegal_opcode, model == 3);
        }
    }
    // Line-F opcodes outside the folded classes stay illegal on every model.
    setup(3);
    for (uint32_t op : {0xF000u, 0xF27Du, 0xF27Fu, 0xF318u, 0xF300u, 0xF360u, 0xF37Cu, 0xF400u, 0xFF0Du})
        EXPECT_EQ(opcode_handler_table[op], illegal_opcode) << std::hex << op;
}

// All 32 predicates over the eight combinations, through FScc D3; the
// predicates 32-63 take the F-line exception.
TEST_F(FpuEntry, PredicateTable) {
    for (unsigned p = 0; p < 64; p++) {
        for (unsigned bits = 0; bits < 8; bits++) {
            SCOPED_TRACE(std::to_string(p) + (p < 32 ? std::string(" ") + predicates[p & 15].name : "") +
                         " NAN Z N = " + std::to_string(bits >> 2) + std::to_string((bits >> 1) & 1) +
                         std::to_string(bits & 1));
            setup(3);
            // The low byte 0x55 is neither 0x00 nor 0xFF, so an FScc that writes nothing fails for
            // both outcomes, and the 0x123456 above it shows that only a byte is written.
            cpu_state.data_reg[3] = 0x12345655;
            cpu_state.fpsr = fpsr_of(bits) | 0x02FFFFFF;  // I and the low bytes never count
            load_code({0xF243, (uint16_t)p});             // fscc d3
            run(1);
            if (p >= 32) {
                EXPECT_EQ(exception_taken(), 11);
                EXPECT_EQ(cpu_state.data_reg[3], 0x12345655u);
                continue;
            }
            const bool holds = predicates[p & 15].truth[bits] == '1';
            EXPECT_EQ(fpu_condition(p), holds ? 1 : 0);
            EXPECT_EQ(cpu_state.data_reg[3], holds ? 0x123456FFu : 0x12345600u);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        }
    }
}

// A comparison with a NaN is unordered: the ordered predicates fail.
TEST_F(FpuEntry, ComparisonWithNaN) {
    cpu_state.fp_reg[0] = 1.0;
    cpu_state.fp_reg[1] = std::numeric_limits<double>::quiet_NaN();
    // One FCMP serves all five FScc, which only read the FPSR, so it has to stay first. Each FScc
    // has a data register of its own, which lets the results be compared together after the sixth
    // instruction.
    load_code({0xF200, 0x0438,    // fcmp.x fp1,fp0
               0xF240, 0x0002,    // fsogt d0
               0xF241, 0x0004,    // fsolt d1
               0xF242, 0x0008,    // fsun d2
               0xF243, 0x000E,    // fsne d3
               0xF244, 0x0013});  // fsge d4
    run(6);
    const uint32_t expected[] = {0x00, 0x00, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 5; i++) EXPECT_EQ(cpu_state.data_reg[i] & 0xFF, expected[i]) << "d" << i;
}

TEST_F(FpuEntry, BranchOnCondition) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t fpsr;
        int vector;  // -1 none
        // The target counts from the word after the opcode, CODE_ADDRESS + 2, for both
        // displacement sizes. In the refused rows this is 0 and is not compared.
        uint32_t pc;
    };
    // The word 0xFFFE is -2, which leads from CODE_ADDRESS + 2 back to the branch itself; the long
    // 0xFFFFFF00 is -0x100. A branch not taken still has to pass its displacement, ending 4 bytes
    // on for .w and 6 for .l. The predicate is the low six bits of the opcode: 0xF2A0 carries
    // 0x20, 0xF2FF carries 0x3F.
    const Row rows[] = {
        {"fbt.w -2 branches to itself", {0xF28F, 0xFFFE}, 0, -1, CODE_ADDRESS},
        {"fbf.w (fnop) goes on", {0xF280, 0x0000}, 0, -1, CODE_ADDRESS + 4},
        {"fbeq.w taken", {0xF281, 0x0100}, FPSR_Z, -1, CODE_ADDRESS + 2 + 0x100},
        {"fbeq.w not taken", {0xF281, 0x0100}, 0, -1, CODE_ADDRESS + 4},
        {"fbngl.l taken backwards", {0xF2D9, 0xFFFF, 0xFF00}, FPSR_NAN, -1, CODE_ADDRESS + 2 - 0x100},
        {"fbne.l not taken", {0xF2CE, 0x0001, 0x0000}, FPSR_Z, -1, CODE_ADDRESS + 6},
        {"fbne.l taken", {0xF2CE, 0x0001, 0x0000}, 0, -1, CODE_ADDRESS + 2 + 0x10000},
        {"predicate 0x20 refused", {0xF2A0, 0x0010}, 0, 11, 0},
        {"predicate 0x3F refused", {0xF2FF, 0x0000, 0x0010}, 0, 11, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.fpsr = r.fpsr;
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), r.vector);
        if (r.vector < 0) {
            EXPECT_EQ(current_pc(), r.pc);
        } else {
            EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS) << "the FBcc's address stacked";
        }
    }
}

TEST_F(FpuEntry, DecrementAndBranch) {
    struct Row {
        const char* what;
        uint16_t predicate;
        uint32_t d0_in, d0_out, pc;
        int vector;
    };
    // The displacement counts from its own word, which lies 4 bytes in, after the opcode and the
    // predicate word.
    const uint32_t taken = CODE_ADDRESS + 4 + 0x20;
    // Only the low word of D0 counts: 0xABCD0000 becomes 0xABCDFFFF without a borrow from 0xABCD,
    // and that -1 ends the loop, while reaching 0 still branches. The predicate is judged before
    // the count, so a true or a refused one leaves D0 whole.
    const Row rows[] = {
        {"false, count 0: wraps, falls through", 0x00, 0xABCD0000, 0xABCDFFFF, CODE_ADDRESS + 6, -1},
        {"false, count 5: taken", 0x00, 0xABCD0005, 0xABCD0004, taken, -1},
        {"false, count 1: taken to 0", 0x00, 0x00000001, 0x00000000, taken, -1},
        {"true: no count, no branch", 0x0F, 0xABCD0005, 0xABCD0005, CODE_ADDRESS + 6, -1},
        {"predicate 0x21 refused", 0x21, 0xABCD0005, 0xABCD0005, 0, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.data_reg[0] = r.d0_in;
        load_code({0xF248, r.predicate, 0x0020});  // fdbcc d0,*+4+0x20
        run(1);
        EXPECT_EQ(exception_taken(), r.vector);
        EXPECT_EQ(cpu_state.data_reg[0], r.d0_out);
        if (r.vector < 0) {
            EXPECT_EQ(current_pc(), r.pc);
        }
    }
}

TEST_F(FpuEntry, SetOnConditionModes) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        int areg;
        uint32_t a_in, a_out, written;
        uint32_t length;
    };
    // The effective address is 0x3000 in each row; for (2,a2,d1.w) it is 0x2FF0 + 2 + 14, with the
    // 14 from D1. A byte access steps A7 by 2, which keeps the stack pointer even, and A2 by 1.
    const Row rows[] = {
        {"fst (a2)", {0xF252, 0x000F}, 2, 0x3000, 0x3000, 0x3000, 4},
        {"fst (a2)+ steps 1", {0xF25A, 0x000F}, 2, 0x3000, 0x3001, 0x3000, 4},
        {"fst (a7)+ steps 2", {0xF25F, 0x000F}, 7, 0x3000, 0x3002, 0x3000, 4},
        {"fst -(a2) steps 1", {0xF262, 0x000F}, 2, 0x3001, 0x3000, 0x3000, 4},
        {"fst -(a7) steps 2", {0xF267, 0x000F}, 7, 0x3002, 0x3000, 0x3000, 4},
        {"fst (16,a2)", {0xF26A, 0x000F, 0x0010}, 2, 0x2FF0, 0x2FF0, 0x3000, 6},
        {"fst (2,a2,d1.w)", {0xF272, 0x000F, 0x1002}, 2, 0x2FF0, 0x2FF0, 0x3000, 6},
        {"fst 0x3000.w", {0xF278, 0x000F, 0x3000}, -1, 0, 0, 0x3000, 6},
        {"fst 0x3000.l", {0xF279, 0x000F, 0x0000, 0x3000}, -1, 0, 0, 0x3000, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup(3);
        cpu_state.data_reg[1] = 14;
        if (r.areg >= 0) cpu_state.addr_reg[r.areg] = r.a_in;
        poke_long(0x3000, 0x11223344);
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + r.length);
        if (r.areg >= 0) {
            EXPECT_EQ(cpu_state.addr_reg[r.areg], r.a_out);
        }
        // The byte at the lowest address is the top byte of the long, so 0x11 turns into 0xFF and
        // the three bytes after it must survive.
        EXPECT_EQ(peek_long(0x3000), 0xFF223344u);
    }
    // A refused predicate leaves the register alone.
    setup(3);
    cpu_state.addr_reg[2] = 0x3000;
    // Predicate 0x30 comes with (A2)+; if the step were made before the refusal, A2 would read
    // 0x3001.
    load_code({0xF25A, 0x0030});
    run(1);
    EXPECT_EQ(exception_taken(), 11);
    EXPECT_EQ(cpu_state.addr_reg[2], 0x3000u);
}

TEST_F(FpuEntry, TrapOnCondition) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t length;
    };
    // The second word is overwritten with the predicate by the inner loop. The length includes the
    // operand, which an untaken trap must also skip, or 0x1234 would run as the next instruction.
    const Row rows[] = {
        {"ftrapcc.w", {0xF27A, 0x0000, 0x1234}, 6},
        {"ftrapcc.l", {0xF27B, 0x0000, 0x1234, 0x5678}, 8},
        {"ftrapcc", {0xF27C, 0x0000}, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (uint16_t predicate : {0x00, 0x0F, 0x25}) {
            SCOPED_TRACE(predicate);
            setup(3);
            std::vector<uint16_t> code = r.code;
            code[1] = predicate;
            load_words(code);
            run(1);
            if (predicate == 0x00) {
                EXPECT_EQ(exception_taken(), -1);
                EXPECT_EQ(current_pc(), CODE_ADDRESS + r.length);
            } else if (predicate == 0x0F) {
                EXPECT_EQ(exception_taken(), 7);
                EXPECT_EQ(peek_long(STACK_ADDRESS - 4), CODE_ADDRESS) << "the instruction's address";
                // This frame takes 12 bytes: SR at -12, the next PC at -10, this word at -6 and
                // the instruction's address at -4. The word is the format in the top four bits
                // over the vector offset, 7 * 4 = 0x1C.
                EXPECT_EQ(peek_word(STACK_ADDRESS - 6), 0x201Cu) << "format 2, vector 7";
                EXPECT_EQ(peek_long(STACK_ADDRESS - 10), CODE_ADDRESS + r.length) << "the next instruction";
            } else {
                EXPECT_EQ(exception_taken(), 11);
                EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
            }
        }
    }
}

// In user state FSAVE and FRESTORE take the privilege violation with the
// instruction's address and touch neither An nor memory.
TEST_F(FpuEntry, SaveAndRestoreArePrivileged) {
    for (uint16_t opcode : {0xF327, 0xF35F, 0xF310}) {
        SCOPED_TRACE(opcode);
        setup(3);
        // Clearing the supervisor bit makes A7 the user stack pointer, so this has to precede the
        // write to A7. The other way round, 0x4000 would replace the supervisor stack pointer and
        // the frame would not lie below STACK_ADDRESS.
        set_sr(0x0000);
        cpu_state.addr_reg[7] = 0x4000;
        load_code({opcode});
        run(1);
        EXPECT_EQ(exception_taken(), 8);
        // The exception switches to the supervisor stack, so the user's A7 is found in usp; still
        // 0x4000, it was stepped neither by -(A7) nor by (A7)+.
        EXPECT_EQ(cpu_state.usp, 0x4000u);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
        EXPECT_EQ(peek_long(0x4000 - 4), 0u);
        EXPECT_EQ(peek_long(0x4000 - 28), 0u);
    }
}

// A refused FPU instruction with an indexed operand takes the F-line
// exception with its own address stacked, however many extension words the
// address decoding has passed; a handler that steps the stacked PC over the
// instruction and returns resumes right after it.
TEST_F(FpuEntry, RefusedIndexedOperandsStackTheInstruction) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"opmode 0x05 of (0,a0,d0.w)", {0xF230, 0x4005, 0x0000}},
        {"opmode 0x05 of (0,pc,d0.w)", {0xF23B, 0x4005, 0x0000}},
        {"opmode 0x05 of (0x10,a0,d0.l)", {0xF230, 0x4005, 0x0910, 0x0010}},
        {"opmode 0x05 of ([0x100,a0,d0.l],0x20)", {0xF230, 0x4005, 0x0933, 0x0000, 0x0100, 0x0000, 0x0020}},
        {"opclass 1 of (0,a0,d0.w)", {0xF230, 0x2000, 0x0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(3);
        // The handler adds this to the stacked PC; it runs from 6 bytes for three words to 14 for
        // the memory-indirect case with seven.
        const uint32_t length = 2 * (uint32_t)c.words.size();
        // The F-line handler: ADDI.L #length,2(A7); RTE.
        poke_words(landing_address(11), {0x06AF, (uint16_t)(length >> 16), (uint16_t)length, 0x0002, 0x4E73});
        std::vector<uint16_t> code = c.words;
        code.push_back(0x7007);  // MOVEQ #7,D0
        load_words(code);
        cpu_state.addr_reg[0] = 0x3000;
        cpu_state.fp_reg[0] = 4.0;
        run(1);
        ASSERT_EQ(exception_taken(), 11);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
        EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x002Cu) << "format 0, vector 11";
        // These three are the ADDI, the RTE and the MOVEQ. The ADDI uses 2(A7) because the PC lies
        // behind the two-byte SR. D0 = 7 then shows that the return landed on the MOVEQ, which
        // needs the stacked PC to be the instruction's own address and not one already advanced
        // past extension words.
        run(3);
        EXPECT_EQ(cpu_state.data_reg[0], 7u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + length + 2);
        EXPECT_EQ(cpu_state.fp_reg[0], 4.0);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    }
}

}  // namespace
