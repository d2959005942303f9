// MOVE and MOVEA with the same address register in both operands, and the
// register and immediate forms whose flags or widths are easy to get wrong,
// on the plain 68000 and 68020 cores and on the compatible 68000 core.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

constexpr uint32_t M = 0x4000;  // A0 at the start

// Memory at M - 8 .. M + 8 holds the longs 0x11111111, 0x22222222 at M - 8
// and M - 4, then 0x33333333, 0x44444444 at M and M + 4.
void fill_memory() {
    poke_long(M - 8, 0x11111111);
    poke_long(M - 4, 0x22222222);
    poke_long(M, 0x33333333);
    poke_long(M + 4, 0x44444444);
}

TEST(Move, SameRegisterInBothOperands) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t a0_after;
        uint32_t written_at;  // 0: no memory write
        uint32_t written;     // long there afterwards
    };
    const Case cases[] = {
        {"MOVE.L (A0)+,(A0)+", {0x20D8}, M + 8, M + 4, 0x33333333},
        {"MOVE.L -(A0),-(A0)", {0x2120}, M - 8, M - 8, 0x22222222},
        {"MOVE.L (A0)+,-(A0)", {0x2118}, M, M, 0x33333333},
        {"MOVE.L -(A0),(A0)+", {0x20E0}, M, M - 4, 0x22222222},
        {"MOVE.L A0,-(A0)", {0x2108}, M - 4, M - 4, M},
        {"MOVEA.L (A0)+,A0", {0x2058}, 0x33333333, 0, 0},
        {"MOVEA.W -(A0),A0", {0x3060}, 0x00002222, 0, 0},
        {"MOVE.B (A0)+,(A0)+", {0x10D8}, M + 2, M, 0x33333333},
    };
    for (int config = 0; config < 3; config++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what
                                            << (config == 0   ? " on the 68000"
                                                : config == 1 ? " on the 68020"
                                                              : " on the compatible core"));
            setup(config == 1 ? 2 : 0, config == 2);
            fill_memory();
            load_words(c.code);
            cpu_state.addr_reg[0] = M;
            run(1);
            EXPECT_EQ(cpu_state.addr_reg[0], c.a0_after);
            if (c.written_at) {
                EXPECT_EQ(peek_long(c.written_at), c.written);
            }
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
        }
        // MOVE.B (A0)+,(A0)+ writes the byte at A0 + 1.
        setup(config == 1 ? 2 : 0, config == 2);
        fill_memory();
        poke_long(M, 0xA1B2C3D4);
        load_words({0x10D8});
        cpu_state.addr_reg[0] = M;
        run(1);
        EXPECT_EQ(peek_long(M), 0xA1A1C3D4u);
    }
}

TEST(Move, RegisterAndImmediateForms) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d0, a1;  // before; D1 = 0x5555FFFF, A0 = 0, X = V = C = 1
        uint32_t d1_after, a0_after;
        int ccr_after;  // X N Z V C
    };
    const Case cases[] = {
        {"MOVE.W D0,D1 of a zero low word", {0x3200}, 0xABCD0000, 0, 0x55550000, 0, 0x14},
        {"MOVEA.W #0x8000,A0 keeps the flags", {0x307C, 0x8000}, 0, 0, 0x5555FFFF, 0xFFFF8000, 0x13},
        {"MOVEA.W A1,A0 uses the low word", {0x3049}, 0, 0x12347FFF, 0x5555FFFF, 0x7FFF, 0x13},
        {"MOVE.B #imm,D1 takes the low byte", {0x123C, 0x7F80}, 0, 0, 0x5555FF80, 0, 0x18},
    };
    for (bool compatible : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (compatible ? " on the compatible core" : ""));
            setup(0, compatible);
            load_words(c.code);
            cpu_state.data_reg[0] = c.d0;
            cpu_state.data_reg[1] = 0x5555FFFF;
            cpu_state.addr_reg[1] = c.a1;
            set_ccr_bits(0x13);
            run(1);
            EXPECT_EQ(cpu_state.data_reg[1], c.d1_after);
            EXPECT_EQ(cpu_state.addr_reg[0], c.a0_after);
            EXPECT_EQ(ccr_bits(), c.ccr_after);
        }
    }
}

}  // namespace
