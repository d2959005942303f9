// Second-look cases for the instruction handlers: addressing-mode examples,
// PC bases and stacked PCs of the brief-format (68000/68010) handlers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Runs single instructions whose operand address or stacked PC is easy to get wrong, and checks
// where each one read, wrote or trapped. A probe carries its own code words and two callbacks:
// prepare fills registers and memory, and check looks at the outcome. run_probes takes the probes
// in turn, calling prepare after the code is loaded and before the one step. Operands get
// distinctive values at the exact address expected, so a wrong base, scale or sign shows up as a
// wrong value.
struct Probe {
    const char* name;
    int model;
    std::vector<uint16_t> code;
    std::function<void()> prepare;
    std::function<void()> check;
};

// The trace name is the only hint to the failing probe, since the checks inside the callbacks
// carry no message of their own.
void run_probes(const std::vector<Probe>& probes) {
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        setup(p.model);
        load_words(p.code);
        // Runs after setup and load_words, so whatever it writes is what the instruction sees.
        p.prepare();
        run(1);
        p.check();
    }
}

TEST(Review, IndexedOperandsAndTheirStackedPcs) {
    const std::vector<Probe> probes = {
        {"MOVE.B ([0x100,A0,D1.L*4],0x20),D0 pre-indexed",
         2,
         {0x1030, 0x1D22, 0x0100, 0x0020},
         [] {
             // The index is added before the pointer is fetched: 0x2000 + 0x100 + 0x10 * 4 =
             // 0x2140 holds 0x5000, and the outer displacement 0x20 then leads to 0x5020.
             cpu_state.addr_reg[0] = 0x2000;
             cpu_state.data_reg[1] = 0x10;
             poke_long(0x2140, 0x5000);
             poke_bytes(0x5020, {0x5A});
         },
         [] {
             EXPECT_EQ(cpu_state.data_reg[0] & 0xFF, 0x5Au);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 8);
         }},
        {"MOVE.B ([0x100,A0],D1.L*4,0x20),D0 post-indexed",
         2,
         {0x1030, 0x1D26, 0x0100, 0x0020},
         [] {
             // Here the pointer comes from 0x2000 + 0x100, and the index is added afterwards:
             // 0x5000 + 0x40 + 0x20 = 0x5060.
             cpu_state.addr_reg[0] = 0x2000;
             cpu_state.data_reg[1] = 0x10;
             poke_long(0x2100, 0x5000);
             poke_bytes(0x5060, {0xA5});
         },
         [] {
             EXPECT_EQ(cpu_state.data_reg[0] & 0xFF, 0xA5u);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 8);
         }},
        {"MOVE.B (-16,A0,D1.L*4),D0 brief",
         2,
         {0x1030, 0x1CF0},
         [] {
             // The displacement byte 0xF0 is signed: 0x2000 + 0x40 - 0x10 = 0x2030.
             cpu_state.addr_reg[0] = 0x2000;
             cpu_state.data_reg[1] = 0x10;
             poke_bytes(0x2030, {0x77});
         },
         [] {
             EXPECT_EQ(cpu_state.data_reg[0] & 0xFF, 0x77u);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
         }},
        {"word index 0x1FFFF scaled by 8 is -8",
         2,
         {0x1030, 0x1600},  // (0,A0,D1.W*8)
         [] {
             // The low word 0xFFFF is sign-extended to -1 before scaling, so the address is 0x2010
             // - 8. Scaling the full register would land far away.
             cpu_state.addr_reg[0] = 0x2010;
             cpu_state.data_reg[1] = 0x1FFFF;
             poke_bytes(0x2008, {0x33});
         },
         [] { EXPECT_EQ(cpu_state.data_reg[0] & 0xFF, 0x33u); }},
        {"(bd,PC,Xn) with base suppress uses 0",
         2,
         {0x103B, 0x01A0, 0x3000},  // MOVE.B (0x3000,ZPC,D0.W),D0 with D0 = 0
         [] { poke_bytes(0x3000, {0x44}); },
         [] {
             EXPECT_EQ(cpu_state.data_reg[0] & 0xFF, 0x44u);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
         }},
        {"68000: TST.B (5,A0,D1.W) ignores bits 10-8",
         0,
         {0x4A30, 0x1705, 0x4E71},
         [] {
             // Bit 8 of the index word 0x1705 would select the full format on a 68020. The 68000
             // must still treat it as a brief word and read at 0x2000 + 5 - 16.
             cpu_state.addr_reg[0] = 0x2000;
             cpu_state.data_reg[1] = 0x0001FFF0;  // word index -16
             poke_bytes(0x2000 + 5 - 16, {0x80});
         },
         [] {
             EXPECT_EQ(cpu_flags.n, 1);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
         }},
        {"68000: CMPI.L #x,(d8,PC,D0.W) base is +6",
         0,
         {0x0CBB, 0x1234, 0x5678, 0x0010},
         [] {
             // The long immediate fills bytes 2 to 5, so the index word, which is the PC base,
             // sits at 6.
             cpu_state.data_reg[0] = 0;
             poke_long(CODE_ADDRESS + 6 + 0x10, 0x12345678);
         },
         [] {
             EXPECT_EQ(cpu_flags.z, 1);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 8);
         }},
        {"68000: MOVEM.W (d8,PC,D0.W),D1 base is +4",
         0,
         {0x4CBB, 0x0002, 0x0010},
         [] {
             // The register mask comes first at +2, which puts the index word and the PC base at
             // +4.
             cpu_state.data_reg[0] = 0;
             poke_word(CODE_ADDRESS + 4 + 0x10, 0x8001);
         },
         [] {
             // MOVEM.W sign-extends each word it loads into a register, so 0x8001 fills the upper
             // half with ones.
             EXPECT_EQ(cpu_state.data_reg[1], 0xFFFF8001u);
             EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
         }},
        {"68000: JSR (d8,A7,D0.W) uses A7 before the push",
         0,
         {0x4EB7, 0x0000},
         [] { cpu_state.data_reg[0] = 0; },
         [] {
             // The jump target is the old A7. Computing it after the return address is pushed
             // would give a target 4 lower.
             EXPECT_EQ(current_pc(), STACK_ADDRESS);
             EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 4);
             EXPECT_EQ(peek_long(STACK_ADDRESS - 4), CODE_ADDRESS + 4);
         }},
        {"68000: MOVE.B (A7)+,(d8,A7,D0.W)",
         0,
         {0x1F9F, 0x0002},
         [] {
             cpu_state.data_reg[0] = 0;
             poke_bytes(STACK_ADDRESS, {0x5C});
         },
         [] {
             // A byte access through (A7)+ steps by 2, which keeps the stack pointer even.
             EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS + 2);
             // The destination uses A7 after the source's increment: STACK_ADDRESS + 2 plus the
             // displacement 2.
             EXPECT_EQ(peek_byte(STACK_ADDRESS + 4), 0x5Cu);
         }},
        {"68010: CHK.W (d8,A0,D0.W),D1 traps past the index word",
         1,
         {0x43B0, 0x0004},
         [] {
             // D0 is not set here, so the bound is found at 0x2004 only while setup leaves its low
             // word 0. The value 4 in D1 exceeds the bound 3 and traps.
             cpu_state.addr_reg[0] = 0x2000;
             poke_word(0x2004, 3);
             cpu_state.data_reg[1] = 4;
         },
         [] {
             EXPECT_EQ(exception_taken(), 6);
             const uint32_t sp = cpu_state.addr_reg[7];
             EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS + 4);
             // Format 2 with the offset of vector 6, which is 4 * 6 = 0x18.
             EXPECT_EQ(peek_word(sp + 6), 0x2018u);
             EXPECT_EQ(peek_long(sp + 8), CODE_ADDRESS);
         }},
        {"68020: DIVU.W ([bd.L,A0]),D1 by zero stacks the next instruction",
         2,
         {0x82F0, 0x0171, 0x0000, 0x0100},
         [] {
             // The chain is 0x2000 + 0x100, which holds the pointer 0x3000, which holds the zero
             // divisor. The index is suppressed, so D0 plays no part.
             cpu_state.addr_reg[0] = 0x2000;
             poke_long(0x2100, 0x3000);
             poke_word(0x3000, 0);
         },
         [] {
             EXPECT_EQ(exception_taken(), 5);
             const uint32_t sp = cpu_state.addr_reg[7];
             // The opcode, the index word and the long base displacement are 8 bytes; the stacked
             // PC must be past all of them even though the trap comes from the operand's value.
             EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS + 8);
             EXPECT_EQ(peek_long(sp + 8), CODE_ADDRESS);
         }},
    };
    run_probes(probes);
}

}  // namespace
