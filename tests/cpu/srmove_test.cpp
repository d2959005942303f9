// MOVE from SR, MOVE from CCR, MOVE to CCR and MOVE to SR, with the 68000's
// unprivileged MOVE from SR.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Runs hand-assembled opcodes on the emulated processor and compares registers, memory and SR
// afterwards. The tests share the global cpu_state, so every pass starts with setup(model), then
// loads the code, arranges registers and privilege state, and calls run() with an instruction
// count. Model 0 is the 68000, 1 the 68010 and 2 the 68020. Table-driven tests cover addressing
// modes across the models, while the privilege tests pair enter_user_state() before the run with
// expect_privilege_frame() after it.
constexpr uint32_t DATA = 0x4000;
constexpr uint32_t USER_STACK = 0x6000;

// Drops to user state with A7 = USER_STACK (the supervisor stack stays at
// STACK_ADDRESS).
void enter_user_state(uint16_t sr = 0x0000) {
    // Must come before set_sr(): clearing S there loads A7 from usp, so a later write would leave
    // A7 with the old value.
    cpu_state.usp = USER_STACK;
    set_sr(sr);
}

// The exception frame at A7 after a privilege violation: SR and PC (and the
// format word on the 68010 and 68020).
void expect_privilege_frame(int model, uint16_t old_sr) {
    EXPECT_EQ(exception_taken(), 8);
    uint32_t sp = cpu_state.addr_reg[7];
    // SR (2 bytes) and PC (4) make 6; the format word brings it to 8.
    EXPECT_EQ(sp, STACK_ADDRESS - (model == 0 ? 6u : 8u));
    EXPECT_EQ(peek_word(sp), old_sr);
    // The stacked PC is that of the refused instruction itself, so callers must place it first in
    // the loaded code.
    EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS);
    if (model != 0) {
        // Format 0 in the top four bits, then the vector offset: 8 * 4 = 0x20.
        EXPECT_EQ(peek_word(sp + 6), 0x0020u);
    }
}

struct FromSrCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t a0;
    uint32_t want_a0;
    uint32_t store_at;  // 0: the destination is D0
    // Bytes in the whole instruction, extension words included, by which the PC must advance:
    // abs.L has three words, hence 6.
    uint32_t length;
};

// SR = 0x271F plus T0 clear; D1 = 0x10 for the index.
const FromSrCase from_sr_cases[] = {
    {"Dn", {0x40C0}, DATA, DATA, 0, 2},
    {"(An)", {0x40D0}, DATA, DATA, DATA, 2},
    {"(An)+", {0x40D8}, DATA, DATA + 2, DATA, 2},
    {"-(An)", {0x40E0}, DATA, DATA - 2, DATA - 2, 2},
    {"(d16,An)", {0x40E8, 0xFFF0}, DATA, DATA, DATA - 0x10, 4},
    {"(d8,An,D1.W)", {0x40F0, 0x1004}, DATA, DATA, DATA + 0x14, 4},
    {"abs.W", {0x40F8, 0x4100}, DATA, DATA, 0x4100, 4},
    {"abs.L", {0x40F9, 0x0000, 0x4200}, DATA, DATA, 0x4200, 6},
};

TEST(MoveFromSr, EveryModeOnEveryModel) {
    for (int model = 0; model <= 2; model++) {
        for (const auto& c : from_sr_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words(c.code);
            set_sr(0x271F);
            // The nonzero upper word shows that a register destination has just its low word
            // replaced.
            cpu_state.data_reg[0] = 0x12345678;
            cpu_state.data_reg[1] = 0x10;
            cpu_state.addr_reg[0] = c.a0;
            // Fills two words, so that a store of the wrong size would disturb the second one.
            if (c.store_at) poke_long(c.store_at, 0xAAAAAAAA);
            run(1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
            EXPECT_EQ(cpu_state.addr_reg[0], c.want_a0);
            if (c.store_at) {
                EXPECT_EQ(peek_word(c.store_at), 0x271Fu);
                EXPECT_EQ(peek_word(c.store_at + 2), 0xAAAAu);  // one word only
            } else {
                EXPECT_EQ(cpu_state.data_reg[0], 0x1234271Fu);
            }
            EXPECT_EQ(get_sr(), 0x271F);
        }
    }
}

TEST(MoveFromSr, SupervisorMaskSevenFlagsClear) {
    setup(2);
    // No set_sr() here: the expected 0x2700 is the state setup() leaves, supervisor with mask 7.
    load_words({0x40C0});  // MOVE SR,D0
    cpu_state.data_reg[0] = 0xFFFF0000;
    run(1);
    EXPECT_EQ(cpu_state.data_reg[0], 0xFFFF2700u);
}

TEST(MoveFromSr, PrivilegedOnThe68010And68020Only) {
    for (int model = 1; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        // Postincrement is chosen because it has a visible side effect: A0 would move if the
        // operand were evaluated before the privilege check.
        load_words({0x40D8});  // MOVE SR,(A0)+
        enter_user_state(0x0004);
        cpu_state.addr_reg[0] = DATA;
        poke_word(DATA, 0x5555);
        run(1);
        expect_privilege_frame(model, 0x0004);
        EXPECT_EQ(cpu_state.addr_reg[0], DATA);
        EXPECT_EQ(peek_word(DATA), 0x5555u);
    }
    // The 68000 executes it in user state, for the brief indexed form too.
    const std::vector<uint16_t> forms[] = {{0x40C3}, {0x40F0, 0x0002}};
    for (const auto& code : forms) {
        setup(0);
        load_words(code);
        enter_user_state(0x0011);
        cpu_state.data_reg[3] = 0xABCD0000;
        cpu_state.addr_reg[0] = DATA;
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2 * (uint32_t)code.size());
        if (code.size() == 1) {
            EXPECT_EQ(cpu_state.data_reg[3], 0xABCD0011u);
        } else {
            // Extension word 0x0002 means D0.W plus 2. D0 is not set in this test, so the address
            // relies on setup() leaving its low word zero.
            EXPECT_EQ(peek_word(DATA + 2), 0x0011u);
        }
    }
}

TEST(MoveFromSr, ToPredecrementA7On68000) {
    setup(0);
    load_words({0x40E7});  // MOVE SR,-(A7)
    set_sr(0x2701);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 2);
    EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x2701u);
}

TEST(MoveFromSr, IndexedFullFormatOn68020AndBriefElsewhere) {
    // Extension word 0x1404: D1.W scale 4 (bits 10-9 = 2), brief, d8 = 4.
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x40F0, 0x1404});
        cpu_state.addr_reg[0] = DATA;
        cpu_state.data_reg[1] = 0x10;
        run(1);
        // The 68020 applies the scale: 0x10 * 4 + 4 = 0x44. The earlier models ignore those bits:
        // 0x10 + 4 = 0x14.
        uint32_t at = model == 2 ? DATA + 0x44 : DATA + 0x14;
        EXPECT_EQ(peek_word(at), 0x2700u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
}

TEST(MoveFromCcr, WordWithZeroHighByteInUserState) {
    for (int model = 1; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x42D0, 0x42C1});  // MOVE CCR,(A0); MOVE CCR,D1
        enter_user_state(0x001F);
        cpu_state.addr_reg[0] = DATA;
        // All ones beforehand, so the zero high byte has to come from the store.
        poke_word(DATA, 0xFFFF);
        cpu_state.data_reg[1] = 0x8765FFFF;
        run(2);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(peek_word(DATA), 0x001Fu);
        EXPECT_EQ(cpu_state.data_reg[1], 0x8765001Fu);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
    setup(0);  // not an instruction of the 68000
    load_words({0x42C0});
    run(1);
    // Vector 4 is the illegal instruction exception.
    EXPECT_EQ(exception_taken(), 4);
}

struct ToCcrCase {
    const char* name;
    std::vector<uint16_t> code;
    // Bit 13 (S) also decides how the test enters the state: directly, or through
    // enter_user_state().
    uint16_t sr_before;
    uint32_t d0, a0;
    uint16_t memory;  // word at DATA
    uint16_t want_sr;
    uint32_t want_a0;
    uint32_t length;
};

// Five flag bits are taken from the low byte of the source: 0x1215 gives 0x15. The PC-relative
// case counts from its extension word at CODE_ADDRESS + 2, so displacement 0x2FFE reaches DATA
// only while CODE_ADDRESS is 0x1000.
const ToCcrCase to_ccr_cases[] = {
    {"#0x00FF sets XNZVC only", {0x44FC, 0x00FF}, 0x2700, 0, DATA, 0, 0x271F, DATA, 4},
    {"#0xFF00 clears the flags", {0x44FC, 0xFF00}, 0x271F, 0, DATA, 0, 0x2700, DATA, 4},
    {"D0 low byte", {0x44C0}, 0x2300, 0xFFFFFF0A, DATA, 0, 0x230A, DATA, 2},
    {"(A0)+ steps by 2", {0x44D8}, 0x2700, 0, DATA, 0x1215, 0x2715, DATA + 2, 2},
    {"-(A0) steps by 2", {0x44E0}, 0x2700, 0, DATA + 2, 0x0001, 0x2701, DATA, 2},
    {"(d16,PC)", {0x44FA, 0x2FFE}, 0x2700, 0, DATA, 0x0004, 0x2704, DATA, 4},
    {"user state", {0x44FC, 0x0013}, 0x0000, 0, DATA, 0, 0x0013, DATA, 4},
};

TEST(MoveToCcr, KeepsTheSystemByte) {
    for (int model = 0; model <= 2; model++) {
        for (const auto& c : to_ccr_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words(c.code);
            if (c.sr_before & 0x2000)
                set_sr(c.sr_before);
            else
                enter_user_state(c.sr_before);
            cpu_state.data_reg[0] = c.d0;
            cpu_state.addr_reg[0] = c.a0;
            poke_word(DATA, c.memory);
            run(1);
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(get_sr(), c.want_sr);
            EXPECT_EQ(cpu_state.addr_reg[0], c.want_a0);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
        }
    }
}

TEST(MoveToSr, ClearingSSwitchesToTheUserStack) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x46C0});  // MOVE D0,SR
        cpu_state.usp = USER_STACK;
        // The low word, zero, becomes SR; the ones above it must have no effect.
        cpu_state.data_reg[0] = 0xFFFF0000;
        run(1);
        EXPECT_EQ(cpu_state.s, 0);
        EXPECT_EQ(cpu_state.addr_reg[7], USER_STACK);
        // The supervisor A7 is saved in isp when S clears.
        EXPECT_EQ(cpu_state.isp, STACK_ADDRESS);
        EXPECT_EQ(get_sr(), 0x0000);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
    }
}

TEST(MoveToSr, UserStateTrapsBeforeTouchingTheOperand) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x46D8});  // MOVE (A0)+,SR
        enter_user_state(0x0008);
        cpu_state.addr_reg[0] = DATA;
        // If this word were loaded, it would set S and raise the mask to 7.
        poke_word(DATA, 0x2700);
        run(1);
        expect_privilege_frame(model, 0x0008);
        EXPECT_EQ(cpu_state.addr_reg[0], DATA);
        EXPECT_EQ(cpu_state.usp, USER_STACK);
    }
}

TEST(MoveToSr, BitElevenIsNotKept) {
    setup(2);
    load_words({0x46FC, 0x2F05, 0x40C1});  // MOVE #0x2F05,SR; MOVE SR,D1
    run(2);
    // 0x2F05 without bit 11 (0x0800) is 0x2705. The mask drops D1's upper word, which MOVE SR
    // leaves alone.
    EXPECT_EQ(cpu_state.data_reg[1] & 0xFFFF, 0x2705u);
    EXPECT_EQ(cpu_state.imask, 7);
}

TEST(MoveToSr, MasterBitSelectsTheMasterStackOn68020) {
    setup(2);
    load_words({0x46FC, 0x3000});  // MOVE #0x3000,SR
    // Set before the run, because the instruction loads A7 from msp as it sets S and M (0x2000 +
    // 0x1000).
    cpu_state.msp = 0x7000;
    run(1);
    EXPECT_EQ(cpu_state.m, 1);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x7000u);
    EXPECT_EQ(cpu_state.isp, STACK_ADDRESS);
}

TEST(MoveToSr, TraceBitArmsTheTrace) {
    setup(2);
    // 0xA700 is the trace bit 0x8000, S and mask 7. S stays set, so the supervisor stack remains
    // in use.
    load_words({0x46FC, 0xA700, 0x4E71});  // MOVE #0xA700,SR; NOP
    run(2);
    // The NOP after the MOVE is traced: vector 9 with the NOP's address.
    EXPECT_EQ(exception_taken(), 9);
    uint32_t sp = cpu_state.addr_reg[7];
    // Format 2 with vector offset 9 * 4 = 0x24. This format adds the traced instruction's address
    // at offset 8, here 4 bytes on, past the immediate MOVE.
    EXPECT_EQ(peek_word(sp + 6), 0x2024u);
    EXPECT_EQ(peek_long(sp + 8), CODE_ADDRESS + 4);
}

}  // namespace
