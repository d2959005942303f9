// FMOVEM of the data registers (list order in both layouts, dynamic
// lists), the control-register moves, and the FSAVE and FRESTORE frames.
#include <gtest/gtest.h>

#include <vector>

#include "fpu/fpu.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// The tests call SetUp by hand for each table row, which renews the whole machine and refills FP0
// to FP7. Their values all differ, so a register stored in or loaded from the wrong slot shows up.
class FpuMoveMultiple : public ::testing::Test {
protected:
    void SetUp() override {
        setup(3);
        for (int i = 0; i < 8; i++) cpu_state.fp_reg[i] = i + 1;  // FPn holds n + 1
    }
    // The extended value stored at address.
    static double extended_at(uint32_t a) {
        // An extended value takes 12 bytes: sign and exponent in the first long, the 64-bit
        // mantissa in the other two. The small whole numbers used here convert to double exactly.
        return fpu_from_extended(peek_long(a), peek_long(a + 4), peek_long(a + 8));
    }
};

// Registers to memory: the registers stored, lowest first, at ascending
// 12-byte slots from first_slot, and A7 afterwards.
TEST_F(FpuMoveMultiple, StoreLists) {
    struct Row {
        const char* what;
        uint16_t opcode, command;
        uint32_t d5;
        std::vector<int> stored;
        uint32_t first_slot, a7_out;
    };
    const uint32_t sp = STACK_ADDRESS;
    // The two layouts number the list bits in opposite directions. For -(A7) bit n is FPn, so 0x0C
    // is FP2 and FP3; otherwise bit 7 - n is FPn, so 0x30 names the same pair. A dynamic list
    // takes its data register from bits 4 to 6 of the command, 0x50 for D5, and only the low byte
    // counts: 0xFFFFFF03 stores just FP0 and FP1.
    const Row rows[] = {
        {"fmovem.x fp0-fp7,-(a7)", 0xF227, 0xE0FF, 0, {0, 1, 2, 3, 4, 5, 6, 7}, sp - 96, sp - 96},
        {"fmovem.x fp2/fp3,-(a7): list 0x0C", 0xF227, 0xE00C, 0, {2, 3}, sp - 24, sp - 24},
        {"fmovem.x fp0/fp7,-(a7): list 0x81", 0xF227, 0xE081, 0, {0, 7}, sp - 24, sp - 24},
        {"fmovem.x d5,-(a7), low byte of d5", 0xF227, 0xE850, 0xFFFFFF03, {0, 1}, sp - 24, sp - 24},
        {"fmovem.x fp2/fp3,(a7): list 0x30", 0xF217, 0xF030, 0, {2, 3}, sp, sp},
        {"fmovem.x d5,(a7) postincrement layout", 0xF217, 0xF850, 0x00000081, {0, 7}, sp, sp},
        {"empty list", 0xF227, 0xE000, 0, {}, sp, sp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        cpu_state.data_reg[5] = r.d5;
        load_code({r.opcode, r.command});
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_EQ(cpu_state.addr_reg[7], r.a7_out);
        for (size_t i = 0; i < r.stored.size(); i++)
            EXPECT_EQ(extended_at(r.first_slot + 12 * (uint32_t)i), r.stored[i] + 1.0) << "slot " << i;
        // Nothing written outside the block.
        const uint32_t end = r.first_slot + 12 * (uint32_t)r.stored.size();
        // One slot too many would put a nonzero exponent long here. With the empty list the end
        // equals first_slot, so this looks at the untouched top of the stack.
        EXPECT_EQ(peek_long(end), 0u);
        EXPECT_EQ(peek_long(r.first_slot - 4), 0u);
    }
}

TEST_F(FpuMoveMultiple, AllRegistersThereAndBack) {
    load_code({0xF227, 0xE0FF,    // fmovem.x fp0-fp7,-(a7)
               0xF21F, 0xD0FF});  // fmovem.x (a7)+,fp0-fp7
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 96);
    EXPECT_EQ(peek_long(STACK_ADDRESS - 96), 0x3FFF0000u) << "FP0 = 1.0 at the lowest address";
    // Overwriting the registers between the two steps makes sure that the values checked below
    // come from memory.
    for (double& f : cpu_state.fp_reg) f = -1;
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    for (int i = 0; i < 8; i++) EXPECT_EQ(cpu_state.fp_reg[i], i + 1.0) << i;
}

TEST_F(FpuMoveMultiple, LoadLists) {
    // Slots of 1.0 .. 4.0 at 0x3000.
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t a0_in, a0_out;
        std::vector<int> loaded;  // registers receiving the slots in order
    };
    // List 0x30 selects FP2 and FP3, and 0x90 in D5 selects FP0 and FP3, taking consecutive slots
    // without a gap for the registers left out. Two slots step A0 by 24, from 0x3000 to 0x3018.
    // The PC displacement 0x1FFC counts from its own word, at CODE_ADDRESS + 4, and reaches
    // 0x3000.
    const Row rows[] = {
        {"fmovem.x (a0)+,fp2/fp3", {0xF218, 0xD030}, 0x3000, 0x3018, {2, 3}},
        {"fmovem.x (a0),d5 with d5 = 0x90", {0xF210, 0xD850}, 0x3000, 0x3000, {0, 3}},
        {"fmovem.x (d16,pc),fp1", {0xF23A, 0xD040, 0x1FFC}, 0, 0, {1}},
        {"fmovem.x 0x3000.w,fp0-fp3", {0xF238, 0xD0F0, 0x3000}, 0, 0, {0, 1, 2, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        for (uint32_t i = 0; i < 4; i++) {
            uint32_t w[3];
            // The slots hold 10.0 to 13.0, values outside the 1 to 8 that SetUp leaves in the
            // registers, so a register that was never loaded cannot pass.
            fpu_to_extended(10.0 + i, w);
            for (uint32_t k = 0; k < 3; k++) poke_long(0x3000 + 12 * i + 4 * k, w[k]);
        }
        cpu_state.data_reg[5] = 0x90;
        cpu_state.addr_reg[0] = r.a0_in;
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2 * r.code.size());
        EXPECT_EQ(cpu_state.addr_reg[0], r.a0_out);
        for (size_t i = 0; i < r.loaded.size(); i++) EXPECT_EQ(cpu_state.fp_reg[r.loaded[i]], 10.0 + i) << i;
    }
}

TEST_F(FpuMoveMultiple, RefusedModes) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
    };
    const Row rows[] = {
        {"fmovem.x to d0", {0xF200, 0xF0FF}},
        {"fmovem.x to a0", {0xF208, 0xF0FF}},
        {"fmovem.x from an immediate", {0xF23C, 0xD080, 0, 0, 0, 0, 0, 0}},
        {"fmovem.x to (d16,pc)", {0xF23A, 0xF080, 0x0010}},
        {"fmovem.x to (d8,pc,xn)", {0xF23B, 0xF080, 0x0010}},
        {"fmovem.l fpcr to (d16,pc)", {0xF23A, 0xB000, 0x0010}},
        {"fmovem.l fpcr/fpsr to an immediate", {0xF23C, 0xB800, 0x1111, 0x1111, 0x2222, 0x2222}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        cpu_state.fpcr = 0x10;
        cpu_state.fpsr = 0x20;
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), 11);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
        // A PC-relative or immediate destination would lie in the instruction stream. Reading the
        // words back shows that nothing was stored there before the refusal.
        for (size_t i = 0; i < r.code.size(); i++)
            EXPECT_EQ(peek_word(CODE_ADDRESS + 2 * (uint32_t)i), r.code[i]);
        EXPECT_EQ(cpu_state.fp_reg[0], 1.0);
        EXPECT_EQ(cpu_state.fpcr, 0x10u);
    }
}

TEST_F(FpuMoveMultiple, ControlRegisters) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        // Command bits 12, 11 and 10 select FPCR, FPSR and FPIAR, and bit 13 set means a store:
        // 0xB800 stores the first two, 0x9800 loads them. In memory and immediate lists they
        // follow in that order from the lowest address.
        uint32_t fpcr, fpsr, fpiar;  // afterwards
        // A data register holds just one long, so a list of several stores each to D0 in turn and
        // the last one, FPIAR's 0x30, remains. In the other direction, each register selected
        // receives the same D0.
        uint32_t d0, a2, a7;
        uint32_t length;
    };
    const uint32_t sp = STACK_ADDRESS;
    // Before: FPCR 0x10, FPSR 0x20, FPIAR 0x30, D0 0xD0, D1 0x0F000000,
    // A2 0xA2, and the longs 0x111, 0x222 just below A7.
    const Row rows[] = {
        {"fmovem.l fpcr/fpsr,-(a7)", {0xF227, 0xB800}, 0x10, 0x20, 0x30, 0xD0, 0xA2, sp - 8, 4},
        {"fmovem.l (a7)+,fpcr/fpsr", {0xF21F, 0x9800}, 0x333, 0x444, 0x30, 0xD0, 0xA2, sp + 8, 4},
        {"fmove.l -(a7),fpsr reads a7 - 4", {0xF227, 0x8800}, 0x10, 0x222, 0x30, 0xD0, 0xA2, sp - 4, 4},
        {"fmove.l fpiar,a2", {0xF20A, 0xA400}, 0x10, 0x20, 0x30, 0xD0, 0x30, sp, 4},
        {"fmove.l d1,fpsr", {0xF201, 0x8800}, 0x10, 0x0F000000, 0x30, 0xD0, 0xA2, sp, 4},
        {"fmovem.l fpcr/fpsr/fpiar,d0 leaves fpiar", {0xF200, 0xBC00}, 0x10, 0x20, 0x30, 0x30, 0xA2, sp, 4},
        {"fmovem.l d0,fpcr/fpsr", {0xF200, 0x9800}, 0xD0, 0xD0, 0x30, 0xD0, 0xA2, sp, 4},
        {"fmovem.l #1,#2,#3 to all three", {0xF23C, 0x9C00, 0, 1, 0, 2, 0, 3}, 1, 2, 3, 0xD0, 0xA2, sp, 16},
        {"fmove.l #5,fpcr", {0xF23C, 0x9000, 0, 5}, 5, 0x20, 0x30, 0xD0, 0xA2, sp, 8},
        {"fmovem.l (a7),fpsr/fpiar", {0xF217, 0x8C00}, 0x10, 0x333, 0x444, 0xD0, 0xA2, sp, 4},
        {"fmovem.l (d16,pc),fpcr", {0xF23A, 0x9000, 0x1FFC}, 0x555, 0x20, 0x30, 0xD0, 0xA2, sp, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        cpu_state.fpcr = 0x10;
        cpu_state.fpsr = 0x20;
        cpu_state.fpiar = 0x30;
        cpu_state.data_reg[0] = 0xD0;
        cpu_state.data_reg[1] = 0x0F000000;
        cpu_state.addr_reg[2] = 0xA2;
        // A different long in each place tells which address was read: 0x222 in FPSR means the
        // predecrement came before the read, 0x333 that it started at A7 itself.
        poke_long(sp - 8, 0x111);
        poke_long(sp - 4, 0x222);
        poke_long(sp, 0x333);
        poke_long(sp + 4, 0x444);
        poke_long(0x3000, 0x555);
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + r.length);
        EXPECT_EQ(cpu_state.fpcr, r.fpcr);
        EXPECT_EQ(cpu_state.fpsr, r.fpsr);
        EXPECT_EQ(cpu_state.fpiar, r.fpiar);
        EXPECT_EQ(cpu_state.data_reg[0], r.d0);
        EXPECT_EQ(cpu_state.addr_reg[2], r.a2);
        EXPECT_EQ(cpu_state.addr_reg[7], r.a7);
    }
    // The stores: FPCR at the lower address.
    SetUp();
    cpu_state.fpcr = 0x10;
    cpu_state.fpsr = 0x20;
    load_code({0xF227, 0xB800});
    run(1);
    EXPECT_EQ(peek_long(STACK_ADDRESS - 8), 0x10u);
    EXPECT_EQ(peek_long(STACK_ADDRESS - 4), 0x20u);
}

// FMOVE D1,FPSR hands the predicates whatever N, Z and NAN bits D1 held.
TEST_F(FpuMoveMultiple, WrittenFpsrDrivesTheConditions) {
    cpu_state.data_reg[1] = FPSR_NAN;
    // The FMOVE comes first so that FSUN judges the written bits; no arithmetic instruction has
    // set NAN here.
    load_code({0xF201, 0x8800,    // fmove.l d1,fpsr
               0xF243, 0x0008});  // fsun d3
    run(2);
    EXPECT_EQ(cpu_state.data_reg[3] & 0xFF, 0xFFu);
}

TEST_F(FpuMoveMultiple, SaveFrames) {
    struct Row {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t frame, a0_out;
    };
    const Row rows[] = {
        {"fsave -(a0)", {0xF320}, 0x3000 - 28, 0x3000 - 28},
        {"fsave (a0)", {0xF310}, 0x3000, 0x3000},
        {"fsave (8,a0)", {0xF328, 0x0008}, 0x3008, 0x3000},
        {"fsave (4,a0,d1.w)", {0xF330, 0x1004}, 0x3008, 0x3000},
        {"fsave 0x3100.w", {0xF338, 0x3100}, 0x3100, 0x3000},
        {"fsave 0x3100.l", {0xF339, 0x0000, 0x3100}, 0x3100, 0x3000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Fresh memory matters for the zero checks: the first row leaves 0x70000000 at 0x3000 - 4,
        // exactly where the second row expects 0.
        SetUp();
        cpu_state.addr_reg[0] = 0x3000;
        cpu_state.data_reg[1] = 4;
        load_words(r.code);
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2 * r.code.size());
        EXPECT_EQ(cpu_state.addr_reg[0], r.a0_out);
        for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(peek_long(r.frame + 4 * i), fpu_idle_frame[i]) << i;
        // The loop compares with the emulator's own table; the literals for the first and last
        // long pin the table itself.
        EXPECT_EQ(peek_long(r.frame), 0x1F180000u);
        EXPECT_EQ(peek_long(r.frame + 24), 0x70000000u);
        EXPECT_EQ(peek_long(r.frame + 28), 0u);
        EXPECT_EQ(peek_long(r.frame - 4), 0u);
    }
}

TEST_F(FpuMoveMultiple, RestoreFrames) {
    struct Row {
        uint32_t head;
        uint32_t size;
    };
    // The top byte of the head is a version and the next one the size of the rest: 0x18 is 24,
    // plus 4 for the head gives 28; 0x38 gives 60 and 0xB4 gives 184. With version 0 the size is
    // ignored and only the head is passed, so 0x00180000 steps 4. Size 0x20 also steps just 4.
    const Row rows[] = {
        {0x00000000, 4},  {0x00180000, 4},   {0x1F180000, 28},
        {0x1F380000, 60}, {0x41B40000, 184}, {0x1F200000, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.head);
        SetUp();
        cpu_state.addr_reg[0] = 0x3000;
        cpu_state.fpcr = 0x10;
        cpu_state.fpsr = 0x20;
        poke_long(0x3000, r.head);
        // The second FRESTORE reads its head from where the first left A0 and must not move A0
        // again, so the total step is the first frame's size.
        load_code({0xF358,    // frestore (a0)+
                   0xF350});  // frestore (a0)
        run(2);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(cpu_state.addr_reg[0], 0x3000 + r.size);
        EXPECT_EQ(cpu_state.fpcr, 0x10u);
        EXPECT_EQ(cpu_state.fpsr, 0x20u);
        EXPECT_EQ(cpu_state.fp_reg[7], 8.0);
    }
    // FSAVE -(A7) and FRESTORE (A7)+ leave A7 where it was.
    SetUp();
    // This works only if FRESTORE takes from the stored head the same 28 bytes that FSAVE went
    // down.
    load_code({0xF327, 0xF35F});
    run(2);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
}

}  // namespace
