// Control instructions (TRAP, TRAPV, RESET, NOP, STOP, RTE, RTD, RTS, RTR,
// JSR, JMP, MOVE USP, MOVEC, BKPT) and CHK, LEA, PEA, LINK, UNLK: what a
// user-mode oracle cannot show (privilege, frames and stacked PCs per model,
// the stack switches) and the edge cases of each instruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatch.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Three scratch areas at least 0x1000 bytes apart. USER_STACK and MASTER_STACK must stay distinct
// from each other and from STACK_ADDRESS, because the tests tell which stack is active by
// comparing A7 with these values.
constexpr uint32_t DATA = 0x4000;
constexpr uint32_t USER_STACK = 0x6000;
constexpr uint32_t MASTER_STACK = 0x7000;

// User state with A7 = USER_STACK; the supervisor stack stays at STACK_ADDRESS.
void enter_user_state(uint16_t sr = 0x0000) {
    // USP has to be written first: when set_sr clears S, A7 is loaded from it. In the other order
    // A7 would keep the stale user pointer. The sr argument must have S (0x2000) clear.
    cpu_state.usp = USER_STACK;
    set_sr(sr);
}

// One exception frame on the supervisor stack as the model builds it.
struct Frame {
    uint16_t sr;
    uint32_t pc;
    // The top four bits are the format, the low twelve the vector offset, which is four times the
    // vector number. 0x201C is format 2 for vector 7. Ignored for model 0, whose frame has no such
    // word.
    uint16_t format_word;  // 68010 and 68020
    // Address of the instruction that raised the exception. It is compared only when the format is
    // 2, so callers pass 0 for the others.
    uint32_t fault;        // format 2
};

// SR and PC take 6 bytes, the format word makes 8, and format 2 adds a long for 12. Any format
// other than 2 counts as 8 bytes, so a test of a longer frame can't use this helper as it stands.
uint32_t frame_size(int model, uint16_t format_word) {
    if (model == 0) return 6;
    return (format_word >> 12) == 2 ? 12 : 8;
}

// Takes A7 as the base of the new frame, so it must be called right after the step that took the
// exception, before a handler moves the stack. The supervisor stack pointer must have been
// STACK_ADDRESS beforehand. A format 2 frame on the 68020, for example, is expected at
// STACK_ADDRESS - 12.
void expect_frame(int model, int vector, const Frame& want) {
    EXPECT_EQ(exception_taken(), vector);
    const uint32_t sp = cpu_state.addr_reg[7];
    EXPECT_EQ(sp, STACK_ADDRESS - frame_size(model, want.format_word));
    EXPECT_EQ(peek_word(sp), want.sr);
    EXPECT_EQ(peek_long(sp + 2), want.pc);
    if (model != 0) {
        EXPECT_EQ(peek_word(sp + 6), want.format_word);
        if ((want.format_word >> 12) == 2) {
            EXPECT_EQ(peek_long(sp + 8), want.fault);
        }
    }
    // The frame shows S as it was before the exception; this shows that entry itself switched to
    // supervisor state, which matters for the callers that start in user state.
    EXPECT_EQ(cpu_state.s, 1);
}

// ---------------------------------------------------------------------------
// Privilege

struct PrivilegedCase {
    const char* name;
    std::vector<uint16_t> code;
    int lowest_model;  // below it the opcode is not an instruction (vector 4)
};

const PrivilegedCase privileged_cases[] = {
    {"MOVE A0,USP", {0x4E60}, 0},
    {"MOVE USP,A1", {0x4E69}, 0},
    {"RESET", {0x4E70}, 0},
    {"STOP #0x2700", {0x4E72, 0x2700}, 0},
    {"RTE", {0x4E73}, 0},
    {"MOVEC VBR,D0", {0x4E7A, 0x0801}, 1},
    {"MOVEC D0,VBR", {0x4E7B, 0x0801}, 1},
    {"MOVE #0x2700,SR", {0x46FC, 0x2700}, 0},
    {"MOVE SR,D0", {0x40C0}, 1},
};

TEST(Privilege, EveryPrivilegedInstructionInUserState) {
    for (int model = 0; model <= 2; model++) {
        for (const auto& c : privileged_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words(c.code);
            // A frame the RTE would accept, and values that show any change.
            poke_word(USER_STACK, 0x2000);
            poke_long(USER_STACK + 2, 0x3000);
            cpu_state.addr_reg[0] = 0xA0A0A0A0;
            cpu_state.addr_reg[1] = 0xA1A1A1A1;
            cpu_state.data_reg[0] = 0xD0D0D0D0;
            // S is clear and X, Z and C are set, so the stacked SR has a recognizable pattern and
            // can't be mistaken for the 0x2700 that the bench starts with.
            enter_user_state(0x0015);
            // MOVEC D0,VBR would put 0xD0D0D0D0 here, so a VBR that is still zero after the run
            // proves the write was suppressed.
            cpu_state.vbr = 0;
            run(1);
            // This test has to come before the lowest_model test. The MOVE SR,D0 row has
            // lowest_model 1 although the opcode does run on model 0, so the next check would
            // wrongly expect vector 4 there.
            if (model == 0 && (c.code[0] == 0x40C0)) {
                // The 68000's MOVE from SR is not privileged.
                EXPECT_EQ(exception_taken(), -1);
                continue;
            }
            if (model < c.lowest_model) {
                EXPECT_EQ(exception_taken(), 4);
                continue;
            }
            // The stacked PC is the instruction itself, not the next one as with TRAP. Vector 8
            // gives the offset 8 * 4 = 0x20.
            expect_frame(model, 8, {0x0015, CODE_ADDRESS, 0x0020, 0});
            // The user stack pointer covers two cases: MOVE A0,USP would have replaced it with
            // 0xA0A0A0A0, and an RTE that ran would have popped the frame planted there.
            EXPECT_EQ(cpu_state.usp, USER_STACK);
            EXPECT_EQ(cpu_state.addr_reg[0], 0xA0A0A0A0u);
            EXPECT_EQ(cpu_state.addr_reg[1], 0xA1A1A1A1u);
            EXPECT_EQ(cpu_state.data_reg[0], 0xD0D0D0D0u);
            EXPECT_EQ(cpu_state.vbr, 0u);
            // For the STOP row: the privilege check must come before the wait, so neither the
            // stopped state nor its pending bit may be set.
            EXPECT_EQ(cpu_state.stopped, 0);
            EXPECT_EQ(get_pending() & PENDING_STOPPED, 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// TRAP, TRAPV, CHK: frames and stacked PCs

TEST(Trap, FrameHoldsTheNextInstruction) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E4F});  // TRAP #15
        enter_user_state(0x0004);
        run(1);
        // TRAP #n uses vector 32 + n, so #15 is vector 47 and its offset is 47 * 4 = 0xBC. The PC
        // points past the TRAP so that an RTE goes on after it.
        expect_frame(model, 47, {0x0004, CODE_ADDRESS + 2, 0x00BC, 0});
        EXPECT_EQ(cpu_state.usp, USER_STACK);
    }
    // The lowest trap number, taken from supervisor state this time: vector 32, offset 0x80, and a
    // stacked SR of 0x2700, the one setup leaves.
    setup(2);
    load_words({0x4E40});  // TRAP #0
    run(1);
    expect_frame(2, 32, {0x2700, CODE_ADDRESS + 2, 0x0080, 0});
}

TEST(Trap, RteReturnsToUserStateOnEveryModel) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E41, 0x4E71});               // TRAP #1; NOP
        poke_words(landing_address(33), {0x4E73});  // RTE
        enter_user_state(0x0008);
        // Three steps: the TRAP, the RTE at the landing address of vector 33, and the NOP. The
        // final PC is therefore past both words of the program.
        run(3);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_EQ(cpu_state.s, 0);
        EXPECT_EQ(cpu_state.addr_reg[7], USER_STACK);
        // The supervisor stack is level again only if RTE popped exactly what TRAP pushed, 6 bytes
        // on the 68000 and 8 on the others.
        EXPECT_EQ(cpu_state.isp, STACK_ADDRESS);
        EXPECT_EQ(get_sr(), 0x0008);
    }
}

TEST(Trapv, OnlyWithVSet) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E76});
        run(1);
        EXPECT_EQ(exception_taken(), -1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);

        setup(model);
        load_words({0x4E76});
        // Bit 1 is V. The first half of the loop runs with the flags setup leaves, V clear, and
        // must fall through to the next instruction.
        set_sr(0x2702);
        run(1);
        // The two addresses of a format 2 frame differ here: the PC is the instruction after
        // TRAPV, the last long is TRAPV itself. The 68000 frame carries only the first of them.
        expect_frame(model, 7, {0x2702, CODE_ADDRESS + 2, 0x201C, CODE_ADDRESS});
    }
}

struct ChkCase {
    const char* name;
    std::vector<uint16_t> code;
    // d1 is the value checked and d2 its upper bound, both signed at the operand size; a value
    // from 0 to the bound passes. With a word bound of 0xFFFE, which is -2, even 0 is too large
    // and traps with N clear.
    uint32_t d1, d2;
    bool traps;
    // Has a meaning only when traps is true. In the other rows N must keep the 1 it started with,
    // and this field is not read.
    int want_n;
};

// CHK.W D2,D1 = 0x4382, CHK.L D2,D1 = 0x4302. Every case starts with
// X Z V C set, and N opposite to the value a trap sets (set when none).
const ChkCase chk_cases[] = {
    {"W: -1 traps whatever the bound", {0x4382}, 0x0000FFFF, 0x7FFF, true, 1},
    {"W: 5 within bound 5", {0x4382}, 5, 5, false, 0},
    {"W: 5 above bound 4", {0x4382}, 5, 4, true, 0},
    {"W: 0 above a negative bound", {0x4382}, 0, 0xFFFE, true, 0},
    {"W: only the low word counts", {0x4382}, 0x80000005, 10, false, 0},
    {"W: upper word ignored", {0x4382}, 0x00010005, 16, false, 0},
    {"L: all 32 bits compared", {0x4302}, 0x00010005, 16, true, 0},
    {"L: negative", {0x4302}, 0x80000000, 16, true, 1},
    {"L: zero within zero", {0x4302}, 0, 0, false, 0},
};

TEST(Chk, BoundsAndFlags) {
    for (const auto& c : chk_cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words(c.code);
        cpu_state.data_reg[1] = c.d1;
        cpu_state.data_reg[2] = c.d2;
        // N is the second argument. Starting it opposite to the expected result makes a trap that
        // forgets to write N fail: the -1 row wants N = 1 and so starts with 0.
        set_ccr(1, c.traps ? !c.want_n : 1, 1, 1, 1);
        run(1);
        EXPECT_EQ(cpu_flags.n, c.traps ? c.want_n : 1);
        EXPECT_EQ(cpu_flags.x, 1);
        EXPECT_EQ(cpu_flags.z, 1);
        EXPECT_EQ(cpu_flags.v, 1);
        EXPECT_EQ(cpu_flags.c, 1);
        if (c.traps) {
            EXPECT_EQ(exception_taken(), 6);
        } else {
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
        }
    }
}

TEST(Chk, FrameOnEveryModel) {
    struct Form {
        const char* name;
        std::vector<uint16_t> code;
    };
    // The 5 in D1 exceeds the bound in each form. The immediate forms hold 4, the A0 form reads
    // the 4 at DATA with index D0 = 0, and the PC form reads its own extension word at
    // CODE_ADDRESS + 2.
    const Form forms[] = {
        {"CHK.W #imm,D1", {0x43BC, 0x0004}},
        {"CHK.L #imm,D1", {0x433C, 0x0000, 0x0004}},
        {"CHK.W (d8,A0,D0.W),D1", {0x43B0, 0x0000}},
        {"CHK.W (d8,PC,D0.W),D1", {0x43BB, 0x0000}},  // the bound is the index word, 0
    };
    for (int model = 0; model <= 2; model++) {
        for (const auto& f : forms) {
            SCOPED_TRACE(testing::Message() << f.name << " on model " << model);
            setup(model);
            load_words(f.code);
            cpu_state.data_reg[1] = 5;
            cpu_state.addr_reg[0] = DATA;
            poke_word(DATA, 4);
            run(1);
            // Two bytes per code word, so the three words of CHK.L #imm end at CODE_ADDRESS + 6.
            // This expectation is for the plain core; the compatible 68000 core stacks the address
            // of the CHK itself.
            const uint32_t next = CODE_ADDRESS + 2 * (uint32_t)f.code.size();
            expect_frame(model, 6, {0x2700, next, 0x2018, CODE_ADDRESS});
        }
    }
}

TEST(Chk, PostincrementStaysDoneWhenItTraps) {
    setup(2);
    load_words({0x4398});  // CHK.W (A0)+,D1
    cpu_state.addr_reg[0] = DATA;
    poke_word(DATA, 3);
    cpu_state.data_reg[1] = 4;
    run(1);
    EXPECT_EQ(exception_taken(), 6);
    // The frame's PC is past the CHK, so returning from the handler doesn't repeat it. An
    // increment rolled back by the trap would be lost for good.
    EXPECT_EQ(cpu_state.addr_reg[0], DATA + 2);
}

// ---------------------------------------------------------------------------
// LEA, PEA, LINK, UNLK

TEST(Lea, PcRelativeAndIndexed) {
    setup(2);
    load_words({0x41FA, 0x0010});  // LEA (16,PC),A0
    run(1);
    // The PC base of a displacement is the address of its extension word, two bytes past the
    // opcode, and not the start of the next instruction.
    EXPECT_EQ(cpu_state.addr_reg[0], CODE_ADDRESS + 2 + 0x10);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);

    // LEA (4,A1,D2.W*4),A3: scaled on the 68020, unscaled before it.
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x47F1, 0x2404});
        cpu_state.addr_reg[1] = DATA;
        cpu_state.data_reg[2] = 0xFFFF0010;  // word index 0x10
        run(1);
        // The extension word 0x2404 means D2.W, scale 4, displacement 4. The 68020 gives 0x10 * 4
        // + 4 = 0x44; the older models ignore the scale bits and give 0x14. The 0xFFFF in the
        // upper half of D2 would show if the index were taken as a long.
        EXPECT_EQ(cpu_state.addr_reg[3], model == 2 ? DATA + 0x44 : DATA + 0x14);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }

    // LEA ([0x100,A1]),A0 reads the pointer; the words end 8 bytes on.
    setup(2);
    // 0x0171 is a full-format word: index suppressed, long base displacement, memory indirect
    // without outer displacement. The next two words form the displacement 0x00000100, so the
    // pointer is read at DATA + 0x100.
    load_words({0x41F1, 0x0171, 0x0000, 0x0100});
    cpu_state.addr_reg[1] = DATA;
    poke_long(DATA + 0x100, 0x12345678);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[0], 0x12345678u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 8);
}

TEST(Pea, PushesTheAddressFormedBeforeThePush) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4857, 0x4870, 0x7000});  // PEA (A7); PEA (0,A0,D7.W)
        cpu_state.addr_reg[0] = 0x100;
        cpu_state.data_reg[7] = 0x22;
        run(2);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 8);
        // PEA (A7) pushes A7 as it was before the push. Forming the address after the decrement
        // would store STACK_ADDRESS - 4.
        EXPECT_EQ(peek_long(STACK_ADDRESS - 4), STACK_ADDRESS);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 8), 0x122u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
    }
}

TEST(Link, WordLongAndA7) {
    setup(0);
    load_words({0x4E56, 0xFFF8});  // LINK A6,#-8
    cpu_state.addr_reg[7] = 0x9000;
    cpu_state.addr_reg[6] = 0x12345678;
    run(1);
    // Old A6 goes to 0x9000 - 4 = 0x8FFC, A6 takes that address, and the displacement is added to
    // A7 last: 0x8FFC - 8 = 0x8FF4.
    EXPECT_EQ(peek_long(0x8FFC), 0x12345678u);
    EXPECT_EQ(cpu_state.addr_reg[6], 0x8FFCu);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x8FF4u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);

    setup(1);
    load_words({0x4E57, 0x0000});  // LINK A7,#0
    cpu_state.addr_reg[7] = 0x9000;
    run(1);
    // With A7 as the frame register the value stored is A7 after the decrement, so the long at
    // 0x8FFC holds its own address.
    EXPECT_EQ(peek_long(0x8FFC), 0x8FFCu);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x8FFCu);

    setup(2);
    // The displacement of -0x10000 doesn't fit in a word, so it shows that both words are used:
    // 0x18FFC - 0x10000 = 0x8FFC.
    load_words({0x480E, 0xFFFF, 0x0000});  // LINK.L A6,#-0x10000
    cpu_state.addr_reg[7] = 0x19000;
    cpu_state.addr_reg[6] = 0xCAFEF00D;
    run(1);
    EXPECT_EQ(peek_long(0x18FFC), 0xCAFEF00Du);
    EXPECT_EQ(cpu_state.addr_reg[6], 0x18FFCu);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x8FFCu);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

    for (int model = 0; model <= 1; model++) {  // LINK.L is a 68020 instruction
        setup(model);
        load_words({0x480E, 0xFFFF, 0x0000});
        run(1);
        EXPECT_EQ(exception_taken(), 4);
    }
}

TEST(Unlk, UndoesLinkAndPopsIntoA7) {
    setup(2);
    load_words({0x4E56, 0xFFF0, 0x4E5E});  // LINK A6,#-16; UNLK A6
    cpu_state.addr_reg[7] = 0x9000;
    cpu_state.addr_reg[6] = 0x55AA55AA;
    run(2);
    EXPECT_EQ(cpu_state.addr_reg[6], 0x55AA55AAu);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x9000u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);

    setup(2);
    load_words({0x4E5F});  // UNLK A7
    cpu_state.addr_reg[7] = 0x9000;
    poke_long(0x9000, 0x00012340);
    run(1);
    // The popped long is the final A7. If the increment by 4 were applied after the load, the
    // result would be 0x12344.
    EXPECT_EQ(cpu_state.addr_reg[7], 0x00012340u);
}

// ---------------------------------------------------------------------------
// RESET, NOP, STOP

// The chip reset maps the ROM overlay at address 0; the bench has no ROM.
void restore_bench_memory() {
    // Puts the bench's RAM bank back into the whole table. It must follow each RESET that is
    // executed here and come before the next fetch or memory access through the banks.
    for (auto& bank : memory_bank_table) bank = &ram_bank;
}

TEST(ResetInstruction, KeepsTheProcessorStateAndRearmsTrace) {
    // Called straight through the dispatch table: the chip reset also resets
    // the event table, which holds the bench's stop event.
    struct Case {
        const char* name;
        uint16_t sr;
        uint32_t pending_before;
        // Expected state of the two trace bits alone; the final check masks out the others, so
        // PENDING_CHECK_INTERRUPT in the first row may be kept or cleared.
        uint32_t want_trace_bits;
    };
    const Case cases[] = {
        {"no trace", 0x2700, PENDING_CHECK_INTERRUPT, 0},
        {"T1, trace armed for the next instruction", 0xA700, PENDING_TRACE, PENDING_TRACE},
        {"T1, trace of the RESET itself due", 0xA700, PENDING_TRACE_NOW, PENDING_TRACE | PENDING_TRACE_NOW},
        {"T0 waiting for a change of flow", 0x6700, PENDING_TRACE, PENDING_TRACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words({0x4E70});
        set_sr(c.sr);
        // Stored after set_sr, because setting a trace bit in SR raises PENDING_TRACE by itself
        // and would spoil the chosen starting state.
        cpu_state.pending_flags.store(c.pending_before);
        cpu_state.data_reg[3] = 0x33333333;
        cpu_state.addr_reg[7] = 0x7654;
        opcode_handler_table[0x4E70](0x4E70);
        restore_bench_memory();
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
        EXPECT_EQ(get_sr(), c.sr);
        EXPECT_EQ(cpu_state.data_reg[3], 0x33333333u);
        EXPECT_EQ(cpu_state.addr_reg[7], 0x7654u);
        // The row with PENDING_TRACE_NOW expects both bits: the trace of the RESET stays due, and
        // tracing is armed again for what follows.
        EXPECT_EQ(get_pending() & (PENDING_TRACE | PENDING_TRACE_NOW), c.want_trace_bits);
    }
}

TEST(ResetInstruction, TracingGoesOnAfterIt) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E70, 0x4E71, 0x4E71});  // RESET; NOP; NOP
        set_sr(0xA700);                        // T1: PENDING_TRACE is set
        opcode_handler_table[0x4E70](0x4E70);
        restore_bench_memory();
        run(2);  // the first NOP arms the trace, the second is traced
        EXPECT_EQ(exception_taken(), 9);
        if (model != 0) {
            // The long at offset 8 of the trace frame names the traced instruction, here the
            // second NOP at CODE_ADDRESS + 4. The 68000 frame has no such field, so only its
            // vector is checked.
            EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 8), CODE_ADDRESS + 4);
        }
    }
}

TEST(Nop, AdvancesByTwo) {
    setup(0);
    load_words({0x4E71});
    run(1);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
}

TEST(Stop, LoadsSrStopsAndAdvances) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E72, 0x2315, 0x4E71});  // STOP #0x2315
        run(3);                                // the wait takes the other steps
        EXPECT_EQ(cpu_state.stopped, 1);
        EXPECT_NE(get_pending() & PENDING_STOPPED, 0u);
        // STOP is two words long, so the PC is past its immediate. CODE_ADDRESS + 6 would mean
        // that the NOP had run in spite of the wait.
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        EXPECT_EQ(get_sr(), 0x2315);
    }
    // An immediate with S clear puts the processor in user state.
    setup(2);
    load_words({0x4E72, 0x0000});
    // USP must be in place before the step, since loading an SR with S clear switches A7 to it at
    // once.
    cpu_state.usp = USER_STACK;
    run(1);
    EXPECT_EQ(cpu_state.s, 0);
    EXPECT_EQ(cpu_state.addr_reg[7], USER_STACK);
    EXPECT_EQ(cpu_state.stopped, 1);
}

// ---------------------------------------------------------------------------
// RTE

struct RteCase {
    const char* name;
    uint16_t format_word;
    // The whole frame, including the 8 bytes of SR, PC and format word that RTE reads first.
    // Format B therefore moves A7 by 92 in all, not by 100.
    uint32_t frame_bytes;  // 0: format error
};

const RteCase rte_cases[] = {
    {"format 0", 0x0018, 8},
    {"format 2", 0x2018, 12},
    {"format 8", 0x8008, 58},
    {"format 9", 0x9034, 20},
    {"format A", 0xA00C, 32},
    {"format B", 0xB008, 92},
    {"format 3 is an error", 0x3000, 0},
    {"format F is an error", 0xF000, 0},
};

TEST(Rte, EveryFrameFormatOnThe68010And68020) {
    for (int model = 1; model <= 2; model++) {
        for (const auto& c : rte_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            setup(model);
            load_words({0x4E73});
            const uint32_t sp = 0x7F00;
            cpu_state.addr_reg[7] = sp;
            set_sr(0x2700);
            poke_word(sp, 0x2715);
            poke_long(sp + 2, 0x3000);
            // Only the first 8 bytes are filled in. The longer formats are checked for the
            // distance A7 moves and not for what the rest of the frame contains.
            poke_word(sp + 6, c.format_word);
            run(1);
            if (c.frame_bytes) {
                EXPECT_EQ(current_pc(), 0x3000u);
                EXPECT_EQ(cpu_state.addr_reg[7], sp + c.frame_bytes);
                EXPECT_EQ(get_sr(), 0x2715);
            } else {
                // The eight bytes stay popped; the new frame takes their place.
                EXPECT_EQ(exception_taken(), 14);
                EXPECT_EQ(cpu_state.addr_reg[7], sp);
                // The stacked SR is the 0x2700 from before the RTE, not the 0x2715 in the rejected
                // frame, so the format has to be checked before SR is loaded. Vector 14 gives the
                // offset 0x38.
                EXPECT_EQ(peek_word(sp), 0x2700u);
                EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS);
                EXPECT_EQ(peek_word(sp + 6), 0x0038u);
            }
        }
    }
}

TEST(Rte, ToUserStateSwitchesStacks) {
    for (int model = 1; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E73});
        cpu_state.usp = USER_STACK;
        poke_word(STACK_ADDRESS, 0x0015);
        poke_long(STACK_ADDRESS + 2, 0x3000);
        poke_word(STACK_ADDRESS + 6, 0x0000);
        run(1);
        EXPECT_EQ(cpu_state.s, 0);
        EXPECT_EQ(cpu_state.addr_reg[7], USER_STACK);
        // The 8 bytes must be taken off the supervisor stack before the new SR switches A7.
        // Otherwise the pop would be charged to the user stack and this pointer would stay at
        // STACK_ADDRESS.
        EXPECT_EQ(cpu_state.isp, STACK_ADDRESS + 8);
        EXPECT_EQ(current_pc(), 0x3000u);
    }
}

TEST(Rte, ThrowawayFrameContinuesOnTheMasterStack) {
    setup(2);
    load_words({0x4E73});
    // Throwaway frame on the interrupt stack; its SR has M set.
    poke_word(STACK_ADDRESS, 0x3000);
    // The PC of a throwaway frame is never used. RTE loads its SR, which makes the master stack
    // active, and reads the next frame from there, so this address must not turn up as the current
    // PC.
    poke_long(STACK_ADDRESS + 2, 0xDEADBEEE);
    poke_word(STACK_ADDRESS + 6, 0x1068);
    // The frame it points to, on the master stack.
    poke_word(MASTER_STACK, 0x3004);
    poke_long(MASTER_STACK + 2, 0x3000);
    poke_word(MASTER_STACK + 6, 0x0068);
    cpu_state.msp = MASTER_STACK;
    // A single step handles both frames. Each stack loses 8 bytes, and the PC and the final SR,
    // 0x3004, come from the second frame.
    run(1);
    EXPECT_EQ(current_pc(), 0x3000u);
    EXPECT_EQ(cpu_state.m, 1);
    EXPECT_EQ(cpu_state.addr_reg[7], MASTER_STACK + 8);
    EXPECT_EQ(cpu_state.isp, STACK_ADDRESS + 8);
    EXPECT_EQ(get_sr(), 0x3004);
}

TEST(Rte, InterruptFramesWithMasterBitRoundTrip) {
    // An exception with M set builds a throwaway frame for an interrupt;
    // returning through it restores M and both stacks.
    setup(2);
    load_words({0x4E71});
    cpu_state.msp = MASTER_STACK;
    set_sr(0x3000);  // S and M: A7 = MASTER_STACK
    poke_words(landing_address(27), {0x4E73});
    // Level 3 is autovector 24 + 3 = 27, with offset 27 * 4 = 0x6C. Format 1 in front makes
    // 0x106C, found at STACK_ADDRESS - 2 as the last word of the 8-byte throwaway frame.
    take_interrupt(3);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 8);
    EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x106Cu);
    run(1);  // the RTE
    EXPECT_EQ(current_pc(), CODE_ADDRESS);
    EXPECT_EQ(cpu_state.m, 1);
    EXPECT_EQ(cpu_state.addr_reg[7], MASTER_STACK);
    EXPECT_EQ(cpu_state.isp, STACK_ADDRESS);
    EXPECT_EQ(get_sr(), 0x3000);
}

TEST(Rte, RestoresTraceBits) {
    setup(2);
    load_words({0x4E73});
    // T1 is set and S is clear, so the same RTE also leaves supervisor state. Either pending bit
    // is accepted below, as both mean that tracing was picked up from the restored SR.
    poke_word(STACK_ADDRESS, 0x8700);
    poke_long(STACK_ADDRESS + 2, 0x3000);
    poke_word(STACK_ADDRESS + 6, 0x0024);
    run(1);
    EXPECT_EQ(cpu_state.t1, 1);
    EXPECT_NE(get_pending() & (PENDING_TRACE | PENDING_TRACE_NOW), 0u);
}

TEST(Rte, The68000PopsSixBytes) {
    setup(0);
    load_words({0x4E73});
    poke_word(STACK_ADDRESS, 0x2715);
    poke_long(STACK_ADDRESS + 2, 0x2000);
    // 0xF000 would be a format error on the later models. Completing without an exception and
    // popping 6 bytes shows that the 68000 leaves this word alone.
    poke_word(STACK_ADDRESS + 6, 0xF000);  // no format word is read
    run(1);
    EXPECT_EQ(exception_taken(), -1);
    EXPECT_EQ(current_pc(), 0x2000u);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS + 6);
    EXPECT_EQ(cpu_state.s, 1);
    EXPECT_EQ(cpu_state.imask, 7);
    EXPECT_EQ(cpu_flags.x, 1);
    EXPECT_EQ(cpu_flags.z, 1);
    EXPECT_EQ(cpu_flags.c, 1);
    EXPECT_EQ(cpu_flags.n, 0);
    EXPECT_EQ(cpu_flags.v, 0);

    setup(0);
    load_words({0x4E73});
    cpu_state.usp = USER_STACK;
    poke_word(STACK_ADDRESS, 0x0015);
    poke_long(STACK_ADDRESS + 2, 0x2000);
    run(1);
    EXPECT_EQ(cpu_state.s, 0);
    EXPECT_EQ(cpu_state.addr_reg[7], USER_STACK);
    EXPECT_EQ(cpu_state.isp, STACK_ADDRESS + 6);
}

// ---------------------------------------------------------------------------
// RTD, RTS, RTR

TEST(Returns, RtdRtsRtr) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E74, 0xFFF8});  // RTD #-8
        poke_long(STACK_ADDRESS, 0x2000);
        run(1);
        EXPECT_EQ(current_pc(), 0x2000u);
        // The return address is popped first and the signed displacement added afterwards: + 4 - 8
        // = - 4.
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 4);

        setup(model);
        load_words({0x4E75});  // RTS
        poke_long(STACK_ADDRESS, 0x2468);
        run(1);
        EXPECT_EQ(current_pc(), 0x2468u);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS + 4);

        setup(model);
        load_words({0x4E77});  // RTR
        set_sr(0x2300);
        poke_word(STACK_ADDRESS, 0xFFFF);
        poke_long(STACK_ADDRESS + 2, 0x2222);
        run(1);
        EXPECT_EQ(current_pc(), 0x2222u);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS + 6);
        // RTR takes only the five flag bits from the stacked word. With 0xFFFF there the flags
        // become 0x1F, while the system byte keeps the 0x23 set above.
        EXPECT_EQ(get_sr(), 0x231F);
    }
}

// ---------------------------------------------------------------------------
// JSR and JMP

struct JumpCase {
    const char* name;
    int model;  // -1: every model
    std::vector<uint16_t> code;
    // Worked out by hand from the register values below. The scaled case is 0x3000 + 0x200 + 8 * 2
    // = 0x3210; the memory-indirect one reads 0x5000 at 0x2000 and adds the outer displacement 4.
    uint32_t target;
    uint32_t return_address;
};

// A0 = 0x3000, D0 = 8, A7 = STACK_ADDRESS. The JSR opcode; JMP is +0x40.
const JumpCase jump_cases[] = {
    {"(A0)", -1, {0x4E90}, 0x3000, CODE_ADDRESS + 2},
    {"(d16,A0)", -1, {0x4EA8, 0xFFF0}, 0x2FF0, CODE_ADDRESS + 4},
    {"(d8,A0,D0.L)", -1, {0x4EB0, 0x0802}, 0x300A, CODE_ADDRESS + 4},
    {"abs.W", -1, {0x4EB8, 0x2400}, 0x2400, CODE_ADDRESS + 4},
    {"abs.L", -1, {0x4EB9, 0x0001, 0x2000}, 0x12000, CODE_ADDRESS + 6},
    {"(d16,PC)", -1, {0x4EBA, 0x0100}, CODE_ADDRESS + 2 + 0x100, CODE_ADDRESS + 4},
    {"(d8,PC,D0.W)", -1, {0x4EBB, 0x0010}, CODE_ADDRESS + 2 + 0x18, CODE_ADDRESS + 4},
    {"(bd.L,A0,D0.W*2) full format", 2, {0x4EB0, 0x0330, 0x0000, 0x0200}, 0x3210, CODE_ADDRESS + 8},
    {"([bd.W,PC],od.W) full format", 2, {0x4EBB, 0x0162, 0x0FFE, 0x0004}, 0x5004, CODE_ADDRESS + 8},
};

TEST(Jumps, JsrAndJmpEveryMode) {
    for (const auto& c : jump_cases) {
        for (int model = 0; model <= 2; model++) {
            if (c.model >= 0 && c.model != model) continue;
            for (uint16_t jmp : {0, 0x40}) {
                SCOPED_TRACE(testing::Message()
                             << (jmp ? "JMP " : "JSR ") << c.name << " on model " << model);
                setup(model);
                std::vector<uint16_t> code = c.code;
                // The tables hold JSR opcodes only; adding 0x40 gives the JMP with the same
                // addressing mode, as 0x4E90 becomes 0x4ED0. The extension words are shared.
                code[0] = (uint16_t)(code[0] + jmp);
                load_words(code);
                cpu_state.addr_reg[0] = 0x3000;
                cpu_state.data_reg[0] = 8;
                poke_long(CODE_ADDRESS + 2 + 0xFFE, 0x5000);  // pointer of the memory-indirect case
                run(1);
                EXPECT_EQ(current_pc(), c.target);
                if (jmp) {
                    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
                } else {
                    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 4);
                    EXPECT_EQ(peek_long(STACK_ADDRESS - 4), c.return_address);
                }
            }
        }
    }
}

TEST(Jumps, JsrThroughA7UsesTheOldA7) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E97});  // JSR (A7)
        cpu_state.addr_reg[7] = 0x5000;
        run(1);
        // The target is formed before the return address is pushed. Using the decremented A7 would
        // jump to 0x4FFC, right onto the pushed address.
        EXPECT_EQ(current_pc(), 0x5000u);
        EXPECT_EQ(cpu_state.addr_reg[7], 0x4FFCu);
        EXPECT_EQ(peek_long(0x4FFC), CODE_ADDRESS + 2);

        setup(model);
        load_words({0x4EB7, 0x0000});  // JSR (0,A7,D0.W)
        cpu_state.addr_reg[7] = 0x5000;
        cpu_state.data_reg[0] = 0x20;
        run(1);
        EXPECT_EQ(current_pc(), 0x5020u);
        EXPECT_EQ(peek_long(0x4FFC), CODE_ADDRESS + 4);
    }
}

// ---------------------------------------------------------------------------
// MOVE USP, MOVEC, BKPT

TEST(MoveUsp, BothDirections) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x4E63, 0x4E6D, 0x4E6F});  // MOVE A3,USP; MOVE USP,A5; MOVE USP,A7
        cpu_state.addr_reg[3] = 0x00ABCDEF;
        run(3);
        EXPECT_EQ(cpu_state.usp, 0x00ABCDEFu);
        EXPECT_EQ(cpu_state.addr_reg[5], 0x00ABCDEFu);
        // In supervisor state the last move replaces the active stack pointer only; USP keeps its
        // value and S stays set.
        EXPECT_EQ(cpu_state.addr_reg[7], 0x00ABCDEFu);
        EXPECT_EQ(cpu_state.s, 1);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 6);
    }
}

TEST(MovecInstruction, RegisterViewAndAdvance) {
    for (int model = 1; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        // MOVEC D0,VBR; MOVEC VBR,A2; MOVEC A1,USP; MOVEC USP,D7
        load_words({0x4E7B, 0x0801, 0x4E7A, 0xA801, 0x4E7B, 0x9800, 0x4E7A, 0x7800});
        cpu_state.data_reg[0] = 0x00200000;
        cpu_state.addr_reg[1] = 0x00112233;
        run(4);
        EXPECT_EQ(cpu_state.vbr, 0x00200000u);
        EXPECT_EQ(cpu_state.addr_reg[2], 0x00200000u);
        EXPECT_EQ(cpu_state.usp, 0x00112233u);
        EXPECT_EQ(cpu_state.data_reg[7], 0x00112233u);
        // Each MOVEC takes two words, so four end 16 bytes on. In the second word the top bit
        // picks A or D, the next three bits the register, and the low twelve the control register:
        // 0xA801 is A2 with VBR.
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 16);
    }
}

TEST(MovecInstruction, RejectedCodesEnterVectorFour) {
    struct Case {
        const char* name;
        int model;
        std::vector<uint16_t> code;
    };
    const Case cases[] = {
        {"MOVEC D0,CACR on the 68010", 1, {0x4E7B, 0x0002}},
        {"MOVEC 0x005,D0 on the 68020", 2, {0x4E7A, 0x0005}},
        {"MOVEC D0,0x805 on the 68020", 2, {0x4E7B, 0x0805}},
        {"MOVEC on the 68000", 0, {0x4E7A, 0x0801}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup(c.model);
        load_words(c.code);
        cpu_state.data_reg[0] = 3;
        testing::internal::CaptureStderr();
        run(1);
        std::string err = testing::internal::GetCapturedStderr();
        char line[64];
        // The message must name the first code word and the address of the instruction itself,
        // which is also the PC expected in the frame.
        std::snprintf(line, sizeof line, "Illegal instruction: %04x at %08x\n", c.code[0], CODE_ADDRESS);
        EXPECT_NE(err.find(line), std::string::npos) << err;
        expect_frame(c.model, 4, {0x2700, CODE_ADDRESS, 0x0010, 0});
        // D0 holds 3, so a rejected write to CACR that went through anyway would leave a nonzero
        // value.
        EXPECT_EQ(cacr, 0u);
    }
}

TEST(MovecInstruction, MasterStackPointerWithMSet) {
    setup(2);
    load_words({0x4E7B, 0x8803});  // MOVEC A0,MSP
    cpu_state.msp = MASTER_STACK;
    set_sr(0x3000);
    cpu_state.addr_reg[0] = 0x7800;
    run(1);
    // With S and M set, A7 is the live master stack pointer. Writing MSP must therefore change A7
    // too, or the next stack switch would store the old value over the new one.
    EXPECT_EQ(cpu_state.addr_reg[7], 0x7800u);
    EXPECT_EQ(cpu_state.msp, 0x7800u);
}

TEST(Bkpt, IsAnIllegalInstruction) {
    for (int model = 0; model <= 2; model++) {
        SCOPED_TRACE(model);
        setup(model);
        load_words({0x484B});  // BKPT #3
        testing::internal::CaptureStderr();
        run(1);
        std::string err = testing::internal::GetCapturedStderr();
        // The address in this text is CODE_ADDRESS written out as a literal, so it has to be
        // changed along with that constant.
        EXPECT_NE(err.find("Illegal instruction: 484b at 00001000\n"), std::string::npos) << err;
        expect_frame(model, 4, {0x2700, CODE_ADDRESS, 0x0010, 0});
    }
}

}  // namespace
