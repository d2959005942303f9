// The compatible 68000 core (-C 0c): the same results as the plain 68000
// handlers for every class of its list, the prefetch window, address errors
// with their frames, and the step order that decides what a faulting
// instruction leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/recording_bank.h"

namespace {

using namespace cpu_test;

constexpr uint32_t SANDBOX = 0x20000;  // where the address registers point

struct snapshot {
    uint32_t regs[16];
    uint32_t usp, isp, pc;
    uint16_t sr;
    uint8_t stopped;
    uint32_t pending;
    std::vector<cpu_test::access> log;
};

snapshot take_snapshot() {
    snapshot s{};
    for (int i = 0; i < 16; i++) s.regs[i] = cpu_state.regs[i];
    s.usp = cpu_state.usp;
    s.isp = cpu_state.isp;
    s.pc = current_pc();
    s.sr = get_sr();
    s.stopped = cpu_state.stopped;
    s.pending = get_pending();
    s.log = access_log;
    return s;
}

std::string describe(const snapshot& s) {
    std::string t;
    char b[128];
    for (int i = 0; i < 16; i++) {
        std::snprintf(b, sizeof b, "%c%d=%08x ", i < 8 ? 'D' : 'A', i & 7, (unsigned)s.regs[i]);
        t += b;
    }
    std::snprintf(b, sizeof b, "usp=%08x isp=%08x pc=%08x sr=%04x stopped=%d pending=%x", (unsigned)s.usp,
                  (unsigned)s.isp, (unsigned)s.pc, s.sr, s.stopped, (unsigned)s.pending);
    t += b;
    for (const cpu_test::access& a : s.log) {
        std::snprintf(b, sizeof b, "\n  %c %08x %08x", a.kind, (unsigned)a.address, (unsigned)a.value);
        t += b;
    }
    return t;
}

bool prefetch_matches_pc_host() {
    for (int i = 0; i < 4; i++)
        if (cpu_state.prefetch[i] != cpu_state.pc_host[i]) return false;
    return true;
}

// Every class of the compatible list against its plain 68000 twin on random
// states: registers, flags, status register, program counter, stacks and
// every bank access (kind, address, value, order) must agree. Cases where
// the compatible core raises an address error, and the frames of CHK and
// the zero divide (which name the instruction itself there), are left out.
// After every compatible handler the window must hold the bytes at pc_host.
TEST(CompatibleCore, SameResultsAsThePlain68000ForEveryClass) {
    setup(0);
    std::map<uint32_t, opcode_handler> plain;
    for (const cpu_handler_list* e = handler_list_68000; e->handler; e++) plain[e->base_opcode] = e->handler;
    std::map<uint32_t, std::vector<uint16_t>> members;
    for (uint32_t op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        if (!r.mnemonic || r.cpu_level > 0) continue;
        members[r.base_opcode < 0 ? op : (uint32_t)r.base_opcode].push_back((uint16_t)op);
    }
    std::mt19937 rng(15);
    auto edge = [&]() -> uint32_t {
        static const uint32_t edges[] = {0,      1,      0x7F,       0x80,       0xFF,      0x7FFF,
                                         0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        return rng() % 3 ? edges[rng() % 11] + (uint32_t)(int)(rng() % 5 - 2) : (uint32_t)rng();
    };
    constexpr int CASES_PER_CLASS = 24;
    int classes = 0, compared = 0, address_errors = 0;
    int failures = 0;
    for (const cpu_handler_list* e = handler_list_68000_compat; e->handler; e++) {
        classes++;
        ASSERT_TRUE(plain.count(e->base_opcode)) << std::hex << e->base_opcode;
        const std::vector<uint16_t>& ops = members[e->base_opcode];
        ASSERT_FALSE(ops.empty()) << std::hex << e->base_opcode;
        for (int k = 0; k < CASES_PER_CLASS; k++) {
            const uint16_t op = ops[rng() % ops.size()];
            std::vector<uint16_t> words{op};
            for (int i = 0; i < 5; i++)
                words.push_back((uint16_t)(rng() % 4 ? rng() % 0x200 - 0x100 : rng()));
            uint32_t regs[16];
            for (int i = 0; i < 8; i++) regs[i] = edge();
            for (int i = 8; i < 16; i++) regs[i] = SANDBOX + (rng() % 0x4000) * 2 + (rng() % 8 == 0);
            const uint16_t sr = (uint16_t)((rng() % 4 ? 0x2700 : 0x0000) | (rng() & 0x1F));
            const uint32_t other_sp = SANDBOX + 0x9000 + (rng() % 0x100) * 2;

            auto prepare = [&]() {
                load_words(words);
                set_sr(sr);
                for (int i = 0; i < 16; i++) cpu_state.regs[i] = regs[i];
                cpu_state.usp = cpu_state.isp = other_sp;
                cpu_state.stopped = 0;
                cpu_state.pending_flags.store(0);
                set_pc(CODE_ADDRESS);
                log_all_pages();
                keep_undo = true;
                undo_log.clear();
            };
            testing::internal::CaptureStderr();
            prepare();
            plain[e->base_opcode](op);
            stop_logging();
            const snapshot p = take_snapshot();
            undo_writes();
            prepare();
            e->handler(op);
            stop_logging();
            const int vector = exception_taken();
            const snapshot c = take_snapshot();
            // The window holds the bytes at pc_host as they were when it was
            // reloaded: before or after the handler's writes.
            bool window_ok = prefetch_matches_pc_host();
            undo_writes();
            window_ok = window_ok || prefetch_matches_pc_host();
            keep_undo = false;
            testing::internal::GetCapturedStderr();

            ASSERT_TRUE(window_ok) << "prefetch window stale after opcode " << std::hex << op;
            if (vector == 3) {
                address_errors++;
                continue;
            }
            if (vector == 5 || vector == 6) continue;
            compared++;
            bool same = std::equal(std::begin(p.regs), std::end(p.regs), std::begin(c.regs)) &&
                        p.usp == c.usp && p.isp == c.isp && p.pc == c.pc && p.sr == c.sr &&
                        p.stopped == c.stopped && p.pending == c.pending && p.log == c.log;
            if (!same && failures++ < 10) {
                std::string w;
                for (uint16_t x : words) {
                    char b[8];
                    std::snprintf(b, sizeof b, "%04x ", x);
                    w += b;
                }
                ADD_FAILURE() << "class " << std::hex << e->base_opcode << ", words " << w
                              << "\nplain:  " << describe(p) << "\ncompat: " << describe(c);
            }
        }
    }
    EXPECT_EQ(classes, 1584);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, classes * CASES_PER_CLASS / 2);
    EXPECT_GT(address_errors, 0);
}

// Odd addresses, one row per kind of access: the 14-byte frame (status
// word, access address, opcode, SR, PC), the registers after the fault and
// the memory the instruction would have written. fault false: the access is
// one the core does not test, and the instruction completes.
TEST(CompatibleCore, AddressErrorFramesAndWhatStaysDone) {
    constexpr uint32_t C = CODE_ADDRESS;
    constexpr uint32_t W = 0x3000;  // watched memory, filled with 0x5A
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t a0, a1, a7, d0;
        bool fault;
        uint32_t address, pc;  // frame (fault) or nothing
        uint32_t a0_after, a1_after, d0_after;
    };
    const Case cases[] = {
        {"ORI.W #imm,(A0)", {0x0050, 0x1234}, W + 1, 0, 0x8000, 0, true, W + 1, C + 4, W + 1, 0, 0},
        {"ORI.W #imm,(A0)+", {0x0058, 0x1234}, W + 1, 0, 0x8000, 0, true, W + 1, C + 4, W + 1, 0, 0},
        {"ORI.W #imm,-(A0)", {0x0060, 0x1234}, W + 3, 0, 0x8000, 0, true, W + 1, C + 4, W + 3, 0, 0},
        {"ORI.L #imm,abs.L",
         {0x00B9, 0x1234, 0x5678, 0x0000, W + 1},
         0,
         0,
         0x8000,
         0,
         true,
         W + 1,
         C + 10,
         0,
         0,
         0},
        {"ORI.B #imm,(A0): bytes are not tested",
         {0x0010, 0x0001},
         W + 1,
         0,
         0x8000,
         0,
         false,
         0,
         C + 4,
         W + 1,
         0,
         0},
        {"MOVE.L (A0)+,(A1): the source step stays",
         {0x2298},
         W,
         W + 1,
         0x8000,
         0,
         true,
         W + 1,
         C + 2,
         W + 4,
         W + 1,
         0},
        {"MOVE.L #imm,abs.L",
         {0x23FC, 0x1111, 0x2222, 0x0000, W + 1},
         0,
         0,
         0x8000,
         0,
         true,
         W + 1,
         C + 10,
         0,
         0,
         0},
        {"MOVE.W (d16,PC),D0", {0x303A, 0x0003}, 0, 0, 0x8000, 7, true, C + 5, C + 4, 0, 0, 7},
        {"CLR.W (A0)+", {0x4258}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"MOVEM.L D0,(A0)", {0x48D0, 0x0001}, W + 1, 0, 0x8000, 0, true, W + 1, C + 4, W + 1, 0, 0},
        {"BRA.B with an odd displacement", {0x6003}, 0, 0, 0x8000, 0, true, C + 5, C + 2, 0, 0, 0},
        {"DBF with an odd displacement: the count stays lowered",
         {0x51C8, 0x0003},
         0,
         0,
         0x8000,
         5,
         true,
         C + 7,
         C + 2,
         0,
         0,
         4},
        // A7 has taken A0 when the test fails: the frame lies below A0.
        {"UNLK A0 with A0 odd", {0x4E58}, 0x6001, 0, 0x8000, 0, true, 0x6001, C + 2, 0x6001, 0, 0},
        {"TST.W (d16,PC)", {0x4A7A, 0x0003}, 0, 0, 0x8000, 0, true, C + 5, C + 4, 0, 0, 0},
        {"PEA (A0) with A7 odd", {0x4850}, W, 0, 0x8001, 0, true, 0x7FFD, C + 2, W, 0, 0},
        {"LINK A0,#-8 with A7 odd", {0x4E50, 0xFFF8}, W, 0, 0x8001, 0, true, 0x7FFD, C + 2, W, 0, 0},
        {"RTE with A7 odd", {0x4E73}, 0, 0, 0x8001, 0, true, 0x8001, C + 2, 0, 0, 0},
        {"RTR with A7 odd", {0x4E77}, 0, 0, 0x8001, 0, true, 0x8001, C + 2, 0, 0, 0},
        {"RTD #8 with A7 odd", {0x4E74, 0x0008}, 0, 0, 0x8001, 0, true, 0x8001, C + 2, 0, 0, 0},
        {"MOVE SR,-(A7) with A7 odd", {0x40E7}, 0, 0, 0x7001, 0, true, 0x6FFF, C + 2, 0, 0, 0},
        {"MOVE (A0),CCR", {0x44D0}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"ADD.W (A0),D0", {0xD050}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"ADDA.W (A0)+,A1", {0xD2D8}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"CMPM.W (A0)+,(A1)+: the source step stays",
         {0xB348},
         W,
         W + 1,
         0x8000,
         0,
         true,
         W + 1,
         C + 2,
         W + 2,
         W + 1,
         0},
        {"ADDX.W -(A0),-(A1): the source step stays",
         {0xD348},
         W + 4,
         W + 9,
         0x8000,
         0,
         true,
         W + 7,
         C + 2,
         W + 2,
         W + 9,
         0},
        {"NEG.L -(A0)", {0x44A0}, W + 5, 0, 0x8000, 0, true, W + 1, C + 2, W + 5, 0, 0},
        {"ASL.W (A0)", {0xE1D0}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"CHK.W (A0),D1", {0x4390}, W + 1, 0, 0x8000, 0, true, W + 1, C + 2, W + 1, 0, 0},
        {"MULU.W (d16,A0),D0", {0xC0E8, 0x0001}, W, 0, 0x8000, 0, true, W + 1, C + 4, W, 0, 0},
        {"MOVEM.W (A0)+,D0", {0x4C98, 0x0001}, W + 1, 0, 0x8000, 0, true, W + 1, C + 4, W + 1, 0, 0},
        {"BSR.W with an odd displacement pushes nothing",
         {0x6100, 0x0003},
         0,
         0,
         0x8000,
         0,
         true,
         C + 5,
         C + 2,
         0,
         0,
         0},
        {"RTS with A7 odd is not tested", {0x4E75}, 0, 0, 0x8001, 0, false, 0, 0x5A5A5A5A, 0, 0, 0},
        {"JMP (A0) to an odd target is not tested",
         {0x4ED0},
         W + 1,
         0,
         0x8000,
         0,
         false,
         0,
         W + 1,
         W + 1,
         0,
         0},
        {"BSR.B with A7 odd: the push is not tested", {0x6102}, 0, 0, 0x8001, 0, false, 0, C + 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(0, true);
        poke_bytes(W - 8, std::vector<uint8_t>(32, 0x5A));
        poke_bytes(0x8001, std::vector<uint8_t>(4, 0x5A));
        load_words(c.code);
        cpu_state.addr_reg[0] = c.a0;
        cpu_state.addr_reg[1] = c.a1;
        cpu_state.addr_reg[7] = c.a7;
        cpu_state.data_reg[0] = c.d0;
        const uint16_t sr = get_sr();
        testing::internal::CaptureStderr();
        run(1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cpu_state.addr_reg[0], c.a0_after);
        EXPECT_EQ(cpu_state.addr_reg[1], c.a1_after);
        EXPECT_EQ(cpu_state.data_reg[0], c.d0_after);
        if (c.fault) {
            ASSERT_EQ(exception_taken(), 3);
            const uint32_t f = cpu_state.addr_reg[7];
            EXPECT_EQ(f, (c.code[0] == 0x4E58 ? c.a0 : c.a7) - 14);
            EXPECT_EQ(peek_long(f + 2), c.address);
            EXPECT_EQ(peek_word(f + 6), c.code[0]);
            EXPECT_EQ(peek_word(f + 8), sr);
            EXPECT_EQ(peek_long(f + 10), c.pc);
            for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(peek_byte(W - 8 + i), 0x5Au) << "memory written";
        } else {
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), c.pc);
        }
        EXPECT_TRUE(prefetch_matches_pc_host());
    }
}

// A write over the next instruction's first extension word is not seen by
// it (it is in the window already) until it runs again; a write over its
// opcode is seen at once. The plain core sees both at once.
TEST(CompatibleCore, SelfModifyingCodeThroughTheWindow) {
    constexpr uint32_t C = CODE_ADDRESS;
    // ORI.W #0xFFFF,(A0); ADDI.W #1,D0; BRA.B back to the ADDI
    const std::vector<uint16_t> code = {0x0050, 0xFFFF, 0x0640, 0x0001, 0x60FA};
    for (bool compatible : {true, false}) {
        SCOPED_TRACE(compatible ? "compatible" : "plain");
        setup(0, compatible);
        load_words(code);
        cpu_state.addr_reg[0] = C + 6;
        run(2);
        EXPECT_EQ(peek_word(C + 6), 0xFFFFu);
        EXPECT_EQ(cpu_state.data_reg[0] & 0xFFFF, compatible ? 0x0001u : 0xFFFFu);
        run(2);  // the branch back reloads the window: the new word is seen
        EXPECT_EQ(cpu_state.data_reg[0] & 0xFFFF, compatible ? 0x0000u : 0xFFFEu);
    }
    // ORI.W #0x0002,(A0) over the next opcode MOVEQ #1,D0 makes it MOVEQ #3.
    setup(0, true);
    load_words({0x0050, 0x0002, 0x7001});
    cpu_state.addr_reg[0] = C + 4;
    run(2);
    EXPECT_EQ(cpu_state.data_reg[0], 3u);
}

// The exceptions an instruction raises itself: CHK, the zero divide and the
// privilege violation stack the instruction's own address in this core;
// TRAP the next one. A handler that returns to a faulting CHK loops in
// 68k code, one instruction per run-loop step, so the run stays stoppable.
TEST(CompatibleCore, StackedProgramCounters) {
    constexpr uint32_t C = CODE_ADDRESS;
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint16_t sr;
        int vector;
        uint32_t pc;
    };
    const Case cases[] = {
        {"CHK.W #10,D1 with D1 = 11", {0x43BC, 0x000A}, 0x2700, 6, C},
        {"DIVU.W D2,D1 by zero", {0x82C2}, 0x2700, 5, C},
        {"ORI.W #0,SR in user state", {0x007C, 0x0000}, 0x0000, 8, C},
        {"TRAP #1", {0x4E41}, 0x2700, 33, C + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup(0, true);
        load_words(c.code);
        set_sr(c.sr);
        cpu_state.data_reg[1] = 11;
        cpu_state.isp = STACK_ADDRESS;
        run(1);
        ASSERT_EQ(exception_taken(), c.vector);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 6);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 4), c.pc);
        EXPECT_TRUE(prefetch_matches_pc_host());
    }
    setup(0, true);
    load_words({0x43BC, 0x000A});
    poke_word(0x3000, 0x4E73);  // RTE
    poke_long(4 * 6, 0x3000);
    cpu_state.data_reg[1] = 11;
    run(1000);
    EXPECT_TRUE(current_pc() == C || current_pc() == 0x3000);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - (current_pc() == C ? 0u : 6u));
}

// An address-error handler that faults itself stacks one more frame per
// fault in 68k memory; the host only ever runs one instruction at a time.
TEST(CompatibleCore, AFaultingAddressErrorHandlerOnlyStacksFrames) {
    setup(0, true);
    load_words({0x3010});            // MOVE.W (A0),D0
    poke_long(4 * 3, CODE_ADDRESS);  // the handler is the same instruction
    cpu_state.addr_reg[0] = 0x3001;
    testing::internal::CaptureStderr();
    run(5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 5 * 14);
    EXPECT_EQ(current_pc(), CODE_ADDRESS);
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), 0x3001u);
}

// The bench RAM's bank keeps word and long accesses at its last bytes inside
// the RAM (wrapping to address 0, as the 24-bit space does), so the guard
// that the next test runs into is never overwritten, whatever ran before.
TEST(CompatibleCore, BenchRamAccessesAtItsEndLeaveTheGuard) {
    for (bool compatible : {false, true}) {
        SCOPED_TRACE(compatible ? "compatible" : "plain");
        setup(0, compatible);
        load_words({0x2080, 0x3081, 0x2410});  // MOVE.L D0,(A0); MOVE.W D1,(A0); MOVE.L (A0),D2
        cpu_state.addr_reg[0] = RAM_SIZE - 2;
        cpu_state.data_reg[0] = 0x11223344;
        cpu_state.data_reg[1] = 0x5566;
        run(3);
        EXPECT_EQ(peek_word(0), 0x3344u);
        EXPECT_EQ(cpu_state.data_reg[2], 0x55663344u);
        for (uint32_t g = 0; g < HOST_BLOCK_GUARD; g++)
            ASSERT_EQ(ram[RAM_SIZE + g], 0xF0) << "guard byte " << g;
    }
}

// Running off the end of a host block goes on through the bank mapped at
// the next address with a fresh window: here the 16 MB of RAM end and the
// 24-bit space wraps to address 0.
TEST(CompatibleCore, WindowReloadedAfterRunningOffAHostBlock) {
    setup(0, true);
    poke_words(0, {0x303C, 0x1234});     // MOVE.W #0x1234,D0 at 0 (= 0x1000000)
    load_words({0x4E71}, RAM_SIZE - 2);  // NOP in the last word of RAM
    run(3);                              // the NOP, the step into the guard bytes, the MOVE
    EXPECT_EQ(cpu_state.data_reg[0], 0x1234u);
    EXPECT_TRUE(prefetch_matches_pc_host());
}

}  // namespace
