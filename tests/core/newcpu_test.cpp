/*
 * Drives the CPU run-time core with tiny programs and direct calls, and checks status register
 * handling, exception frames, interrupts, STOP, trace, event timing, illegal opcodes, host blocks,
 * reset and the outer loop. The fixture plants small handlers in the opcode table; a test loads
 * words into memory, run_cycles arms a stop event and enters the run loop, and the handlers leave
 * counts, addresses and cycles in globals that the test then compares. CPU state, pending flags,
 * events and the opcode table are global, so start must run before each fresh case and restore
 * must put the table back. Other tests call one core function directly and inspect that same
 * state.
 */
#include "core/newcpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/dispatch.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/vectors.h"
#include "debugger/debug.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Test instructions on line-A opcodes, which have no handler of their own in
// any model; the fixture puts them into the dispatch table and takes them out
// again, so the run loop can be driven without the instruction handlers.
constexpr uint16_t FAKE_NOP = 0xA0F1;     // counts and moves on by 2
constexpr uint16_t FAKE_SET_SR = 0xA0F2;  // FAKE_SET_SR #imm: SR = imm, as MOVE #imm,SR does
constexpr uint16_t FAKE_STOP = 0xA0F3;    // FAKE_STOP #imm: SR = imm and stop, as STOP does
constexpr uint16_t FAKE_IRQ = 0xA0F4;     // requests level 3 through INTENA/INTREQ, as a register write does
constexpr uint16_t FAKE_HALT = 0xA0F5;    // records cycle and address, then breaks the run loop
constexpr uint16_t FAKE_RTE = 0xA0F6;     // pops a format-0 or format-2 frame
constexpr uint16_t FAKE_ACK = 0xA0F7;     // clears every interrupt request
constexpr uint16_t FAKE_ARM = 0xA0F8;     // FAKE_ARM #delay: arms the copper slot delay cycles on
constexpr uint16_t FAKE_SPEED = 0xA0F9;   // FAKE_SPEED #n: cpu_speed n, as the frame start applies it
constexpr uint16_t FAKE_RTS = 0x4E75;     // RTS itself (its opcode matters to the trace prediction)

// start zeroes these counters but run_cycles does not, so they add up over several runs within one
// test.
int nop_count;
int rte_count;
int halt_count;
uint32_t halt_pc;
// Taken while the halt instruction executes, before its own step is counted: after three NOPs at
// speed 7 it reads 21, while cycle_counter ends at 28.
uint32_t halt_cycle;

// A handler moves pc_host itself, as the loop adds nothing for it; without the += 2 the same
// opcode would be executed again.
void fake_nop(uint32_t) {
    nop_count++;
    cpu_state.pc_host += 2;
}
// pc_host still points at the opcode when a handler runs, so the immediate word lies at + 2. The
// word has to be in sr before decompose_sr, which spreads it over the separate fields and swaps
// stacks if S or M changed.
void fake_set_sr(uint32_t) {
    cpu_state.sr = (uint16_t)read_be16(cpu_state.pc_host + 2);
    cpu_state.pc_host += 4;
    decompose_sr();
}
// The new SR comes first, so the wait already runs under the new mask. The PC is past all 4 bytes
// by then, which is why an interrupt that ends the stop stacks the address after it.
void fake_stop(uint32_t opcode) {
    fake_set_sr(opcode);
    cpu_state.stopped = 1;
    set_pending(PENDING_STOPPED);
}
// Each level from 1 to 6 is represented by one INTREQ bit, and 0x4000 is the master enable: level
// 3 gives INTENA 0x4020 and INTREQ 0x0020. Both registers are overwritten, so an earlier request
// is dropped. The level must be 0 to 6, the range of the table. The variables are set without a
// register write, so the interrupt check has to be requested by hand.
void request_level(int level) {
    static const uint16_t bit_of_level[7] = {0, 0x0001, 0x0008, 0x0020, 0x0080, 0x0800, 0x2000};
    intena_reg = (uint16_t)(0x4000 | bit_of_level[level]);
    intreq_reg = bit_of_level[level];
    set_pending(PENDING_CHECK_INTERRUPT);
}
void fake_irq(uint32_t) {
    request_level(3);
    cpu_state.pc_host += 2;
}
// The address is read before pc_host moves, so halt_pc names the halt instruction itself. The
// break takes effect after the instruction, whose cycles still count.
void fake_halt(uint32_t) {
    halt_count++;
    halt_pc = current_pc();
    halt_cycle = cycle_counter;
    cpu_state.pc_host += 2;
    set_pending(PENDING_BREAK);
}
// An interrupt handler needs this before its RTE: the RTE brings the old, lower mask back and asks
// for a check, and a request still set would enter the handler again at once.
void fake_ack(uint32_t) {
    intreq_reg = 0;
    cpu_state.pc_host += 2;
}
// The size comes from the top four bits of the format word at + 6: 0x2024 gives 2 and pops 12
// bytes, 0x006C gives 0 and pops 8. A 68000 frame has no format word, so this suits the 68010 and
// 68020 frames. A7 must be moved before decompose_sr, because that call may put A7 away and load
// another stack pointer.
void fake_rte(uint32_t) {
    rte_count++;
    uint32_t a7 = cpu_state.addr_reg[7];
    cpu_state.sr = (uint16_t)peek_word(a7);
    uint32_t pc = peek_long(a7 + 2);
    cpu_state.addr_reg[7] = a7 + ((peek_word(a7 + 6) >> 12) == 2 ? 12 : 8);
    decompose_sr();
    load_new_pc(pc);
}
// Declared ahead because fake_arm stores it in the event table, while its body needs the log_event
// template defined much further down.
void log_copper();
// The delay counts from cycle_counter as it stands during this instruction, that is, from the
// start of its step: at speed 4, armed by the second instruction with delay 5, the event comes at
// cycle 9.
void fake_arm(uint32_t) {
    event_table[EV_COPPER].handler = log_copper;
    arm_event(EV_COPPER, read_be16(cpu_state.pc_host + 2));
    cpu_state.pc_host += 4;
}
// Goes through requested_options and apply_cpu_options instead of writing current_options, so the
// run loop meets a speed change in the middle of a run the way the applying code delivers it.
void fake_speed(uint32_t) {
    requested_options.cpu_speed = (int)read_be16(cpu_state.pc_host + 2);
    apply_cpu_options();
    cpu_state.pc_host += 4;
}
// The return address is read before A7 moves past it, and load_new_pc looks up the host memory of
// the target, which a plain change of pc_host could not do.
void fake_rts(uint32_t) {
    uint32_t pc = peek_long(cpu_state.addr_reg[7]);
    cpu_state.addr_reg[7] += 4;
    load_new_pc(pc);
}

struct Fake {
    uint16_t opcode;
    opcode_handler handler;
};
// The position in this table is also the index into saved in the fixture, so both are walked with
// the same loop bounds.
const Fake fakes[] = {{FAKE_NOP, fake_nop},    {FAKE_SET_SR, fake_set_sr}, {FAKE_STOP, fake_stop},
                      {FAKE_IRQ, fake_irq},    {FAKE_HALT, fake_halt},     {FAKE_RTE, fake_rte},
                      {FAKE_ACK, fake_ack},    {FAKE_RTS, fake_rts},       {FAKE_ARM, fake_arm},
                      {FAKE_SPEED, fake_speed}};

// Handler of host_stop_event. It disarms its own event, as the other one-shot handlers here do,
// and the break makes run_loop return to run_cycles.
void stop_run() {
    set_pending(PENDING_BREAK);
    host_stop_event.active = 0;
}

// Collects consecutive big-endian words, so that a whole stack frame can be compared with a list
// in a single check and a mismatch prints all of it.
std::vector<uint16_t> words_at(uint32_t address, size_t count) {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < count; i++) w.push_back((uint16_t)peek_word(address + 2 * (uint32_t)i));
    return w;
}

// Gives each test a 68020 bench with the test instructions installed. Tests for another model, or
// with a table of cases, call start again, which makes every case independent of what the one
// before left in the globals.
class CpuRuntimeTest : public ::testing::Test {
protected:
    // The handlers that the fakes displaced, by index in fakes. A null entry means nothing is
    // saved there, and restore skips it.
    opcode_handler saved[sizeof fakes / sizeof fakes[0]] = {};

    void SetUp() override { start(2); }
    // These globals outlive the fixture object, so they are cleared here for whatever test runs
    // next, also after one that ended early on a failed ASSERT.
    void TearDown() override {
        restore();
        quit_state = 0;
        kickstart_gave_up = 0;
        m68k_go_depth = 0;
        intena_reg = intreq_reg = 0;
    }

    // Fresh bench for a model with the test instructions in the table.
    void start(int model) {
        // Needed because start may run several times in one test: the table could still hold the
        // fakes, and the loop below would then save those as if they were the originals.
        restore();
        setup(model);
        for (size_t i = 0; i < sizeof fakes / sizeof fakes[0]; i++) {
            // Read after setup, so that saved holds the entry the table has for the model just set
            // up.
            saved[i] = opcode_handler_table[fakes[i].opcode];
            opcode_handler_table[fakes[i].opcode] = fakes[i].handler;
        }
        nop_count = rte_count = halt_count = 0;
        halt_pc = halt_cycle = 0;
        intena_reg = intreq_reg = 0;
        quit_state = 0;
        kickstart_gave_up = 0;
        // Tests that go through m68k_go without calling run_cycles run at this speed, 4 cycles a
        // step.
        current_options.cpu_speed = 4;
    }
    void restore() {
        for (size_t i = 0; i < sizeof fakes / sizeof fakes[0]; i++)
            if (saved[i]) opcode_handler_table[fakes[i].opcode] = saved[i];
        // Forgetting the saved entries makes a second restore harmless: it would otherwise write
        // handlers of an earlier setup over a table that has changed since.
        for (auto& s : saved) s = nullptr;
    }

    // Runs the loop with the given speed until a break, at most `cycles` on.
    void run_cycles(int speed, uint32_t cycles) {
        current_options.cpu_speed = speed;
        // Armed afresh for each run and relative to the present counter, so a test can call
        // run_cycles repeatedly and continue where it stopped. A run also ends earlier when a
        // FAKE_HALT breaks it.
        host_stop_event = event_entry{1, cycle_counter + cycles, 0, stop_run};
        // Entries written straight into event_table or host_stop_event do not move
        // next_event_cycle, so it has to be recomputed before the loop. This also picks up the
        // events a test placed before calling run_cycles.
        recompute_next_event();
        run_loop();
    }
    // Turns the entry of an exception into the end of the run: the vector leads to the landing
    // address, and the halt found there records when it was reached.
    void halt_at(int vector) { poke_word(landing_address(vector), FAKE_HALT); }
};

// ---------------------------------------------------------------------------
// Status register

TEST_F(CpuRuntimeTest, ComposeSrPlacesEveryPiece) {
    // The fields stand in the order of the SR bits from the top: T1 15, T0 14, S 13, M 12, the
    // mask 10-8, then X N Z V C in bits 4-0.
    struct Case {
        uint16_t sr;
        int t1, t0, s, m, imask, x, n, z, v, c;
    };
    // Each row but the last sets one piece, so a misplaced bit shows which piece is wrong. The
    // last sets them all: 0xF000 for T1 T0 S M, 0x0700 for mask 7 and 0x001F for the flags make
    // 0xF71F.
    const Case cases[] = {
        {0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x4000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x2000, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0x1000, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {0x0500, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}, {0x0010, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0x0008, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0x0004, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {0x0002, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {0x0001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0xF71F, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sr " << std::hex << c.sr);
        cpu_state.t1 = (uint8_t)c.t1;
        cpu_state.t0 = (uint8_t)c.t0;
        cpu_state.s = (uint8_t)c.s;
        cpu_state.m = (uint8_t)c.m;
        cpu_state.imask = c.imask;
        // The flag structure is filled in the order C, Z, N, V, X, which differs from the order of
        // the bits in the SR.
        cpu_flags = {c.c, c.z, c.n, c.v, c.x};
        compose_sr();
        EXPECT_EQ(cpu_state.sr, c.sr);
    }
}

TEST_F(CpuRuntimeTest, DecomposeThenComposeKeepsAllDefinedBitsOnEveryModel) {
    for (int model = 0; model <= 2; model++) {
        start(model);
        for (uint32_t v = 0; v < 0x10000; v++) {
            cpu_state.sr = (uint16_t)v;
            decompose_sr();
            compose_sr();
            // 0xF71F leaves out bits 11, 7, 6 and 5, which no field holds: 0xFFFF must read back
            // as 0xF71F and 0x08E0 as 0.
            if (cpu_state.sr != (v & 0xF71F)) {
                ADD_FAILURE() << "model " << model << " sr " << std::hex << v << " read back "
                              << cpu_state.sr;
                // One bad value is enough for a model; going on could print up to 65536 failures
                // for the same cause.
                break;
            }
        }
    }
}

TEST_F(CpuRuntimeTest, DecomposeSrSwapsStackPointersByModel) {
    // Four values that differ from each other, so the result tells exactly which pointer was put
    // away and which was loaded.
    constexpr uint32_t A7 = 0xA7A7, USP = 0x0505, ISP = 0x1515, MSP = 0x3535;
    struct Case {
        const char* name;
        int model;
        uint16_t from, to;
        // The value in A7 belongs to the stack that is active under `from`; a swap stores it in
        // that stack's slot and loads the slot chosen by `to`. On the 68020, 0x3000 to 0x0000 puts
        // 0xA7A7 into msp and 0x0505 into A7, and leaves isp at 0x1515.
        uint32_t a7, usp, isp, msp;  // afterwards
    };
    const Case cases[] = {
        {"68000 S 1->0", 0, 0x2000, 0x0000, USP, USP, A7, MSP},
        {"68000 S 0->1", 0, 0x0000, 0x2000, ISP, A7, ISP, MSP},
        {"68000 S 1->0 with M set: M ignored", 0, 0x3000, 0x0000, USP, USP, A7, MSP},
        {"68000 M 0->1 in supervisor: no swap", 0, 0x2000, 0x3000, A7, USP, ISP, MSP},
        {"68010 S 1->0", 1, 0x2000, 0x0000, USP, USP, A7, MSP},
        {"68010 S 0->1 with M set: M ignored", 1, 0x0000, 0x3000, ISP, A7, ISP, MSP},
        {"68020 S 1->0 from the interrupt stack", 2, 0x2000, 0x0000, USP, USP, A7, MSP},
        {"68020 S 1->0 from the master stack", 2, 0x3000, 0x0000, USP, USP, ISP, A7},
        {"68020 S 0->1 to the interrupt stack", 2, 0x0000, 0x2000, ISP, A7, ISP, MSP},
        {"68020 S 0->1 to the master stack", 2, 0x0000, 0x3000, MSP, A7, ISP, MSP},
        {"68020 M 0->1 in supervisor", 2, 0x2000, 0x3000, MSP, USP, A7, MSP},
        {"68020 M 1->0 in supervisor", 2, 0x3000, 0x2000, ISP, USP, ISP, A7},
        {"68020 M changes in user state: no swap", 2, 0x0000, 0x1000, A7, USP, ISP, MSP},
        {"68020 same value: no swap", 2, 0x3000, 0x3000, A7, USP, ISP, MSP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model);
        // The old state is written into the fields directly. Going through decompose_sr here would
        // itself swap stack pointers before the values under test are in place.
        cpu_state.s = (c.from >> 13) & 1;
        cpu_state.m = (c.from >> 12) & 1;
        cpu_state.addr_reg[7] = A7;
        cpu_state.usp = USP;
        cpu_state.isp = ISP;
        cpu_state.msp = MSP;
        // Only sr gets the new value; decompose_sr finds the old state in s and m, and the
        // difference between the two decides about a swap.
        cpu_state.sr = c.to;
        decompose_sr();
        EXPECT_EQ(cpu_state.addr_reg[7], c.a7);
        EXPECT_EQ(cpu_state.usp, c.usp);
        EXPECT_EQ(cpu_state.isp, c.isp);
        EXPECT_EQ(cpu_state.msp, c.msp);
    }
}

TEST_F(CpuRuntimeTest, DecomposeSrRequestsChecksAndCancelsTrace) {
    // The same value again still asks for an interrupt check.
    cpu_state.sr = 0x2700;
    decompose_sr();
    // Removes what the first call left, so the check below sees what the second call alone
    // requested.
    clear_pending(0xFFFFFFFF);
    cpu_state.sr = 0x2700;
    decompose_sr();
    EXPECT_EQ(get_pending(), PENDING_CHECK_INTERRUPT);

    // T1 alone, T0 alone and both together: each arms the trace, and which kind it becomes is
    // settled later, when the pending flags are handled.
    for (uint16_t trace_bits : {0x8000, 0x4000, 0xC000}) {
        clear_pending(0xFFFFFFFF);
        cpu_state.sr = (uint16_t)(0x2700 | trace_bits);
        decompose_sr();
        EXPECT_EQ(get_pending(), PENDING_CHECK_INTERRUPT | PENDING_TRACE) << std::hex << trace_bits;
    }

    // Clearing both T bits cancels a trace already due; other bits stay.
    set_pending(PENDING_TRACE | PENDING_TRACE_NOW | PENDING_DISK_DMA);
    cpu_state.sr = 0x2700;
    decompose_sr();
    EXPECT_EQ(get_pending(), PENDING_CHECK_INTERRUPT | PENDING_DISK_DMA);
}

TEST_F(CpuRuntimeTest, The68000KeepsTheMAndT0Bits) {
    start(0);
    // 0x7700 is T0, S and M with mask 7. The SR must read back unchanged, although M selects no
    // stack on this model.
    cpu_state.sr = 0x7700;
    decompose_sr();
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);  // no swap: S stayed 1
    EXPECT_EQ(get_sr(), 0x7700);
    EXPECT_TRUE(get_pending() & PENDING_TRACE);  // T0 turns on the change-of-flow trace
}

// ---------------------------------------------------------------------------
// Exception frames

TEST_F(CpuRuntimeTest, ExceptionFramesOfEachModel) {
    // Each stack has its own region, so the final A7 alone shows which stack received the frame.
    constexpr uint32_t USER_SP = 0x6000, INT_SP = 0x8000, MASTER_SP = 0x9000, PC = 0x1000;
    // The format word is the format times 0x1000 plus four times the vector: division by zero,
    // vector 5 in format 2, gives 0x2014. In the interrupt rows with M set two frames appear. From
    // user state with vector 26, the first goes to the master stack with the SR as it was, 0x9211,
    // and 0x0068; the second goes to the interrupt stack with S now set, 0xB211, and 0x1068.
    struct Case {
        const char* name;
        int model;
        uint32_t vector, fault;
        int s, m;                      // state at entry
        uint32_t a7;                   // afterwards
        std::vector<uint16_t> frame;   // from the new A7 up
        uint32_t second_at;            // throwaway: where the first frame went (0: none)
        std::vector<uint16_t> second;  // and its words
        // For entries from user state the expected usp is USER_SP, the value A7 had, since an
        // exception has to put the user stack pointer away before it switches.
        uint32_t usp, msp;             // afterwards
    };
    // SR at entry: T1, the state bits of the row, mask 2, X and C set.
    // clang-format off
    const Case cases[] = {
        {"68000 TRAP #0 from user state", 0, 32, 0, 0, 0, INT_SP - 6,
         {0x8211, 0x0000, 0x1000}, 0, {}, USER_SP, MASTER_SP},
        {"68000 division by zero: no format word", 0, 5, 0x1234, 1, 0, INT_SP - 6,
         {0xA211, 0x0000, 0x1000}, 0, {}, USER_SP, MASTER_SP},
        {"68000 address error, 14 bytes", 0, 3, 0, 1, 0, INT_SP - 14,
         {0xA211, 0x0012, 0x3457, 0x3010, 0xA211, 0x0000, 0x0FFE}, 0, {}, USER_SP, MASTER_SP},
        {"68010 TRAP #0, format 0", 1, 32, 0, 0, 0, INT_SP - 8,
         {0x8211, 0x0000, 0x1000, 0x0080}, 0, {}, USER_SP, MASTER_SP},
        {"68010 address error, format 0xA", 1, 3, 0, 1, 0, INT_SP - 32,
         {0xA211, 0x0000, 0x1000, 0xA00C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}, USER_SP, MASTER_SP},
        {"68010 CHK, format 2", 1, 6, 0xFFE, 1, 0, INT_SP - 12,
         {0xA211, 0x0000, 0x1000, 0x2018, 0x0000, 0x0FFE}, 0, {}, USER_SP, MASTER_SP},
        {"68020 TRAP #0 from user state", 2, 32, 0, 0, 0, INT_SP - 8,
         {0x8211, 0x0000, 0x1000, 0x0080}, 0, {}, USER_SP, MASTER_SP},
        {"68020 division by zero, format 2", 2, 5, 0xABCDEF, 1, 0, INT_SP - 12,
         {0xA211, 0x0000, 0x1000, 0x2014, 0x00AB, 0xCDEF}, 0, {}, USER_SP, MASTER_SP},
        {"68020 TRAPV, format 2", 2, 7, 0xFFE, 1, 0, INT_SP - 12,
         {0xA211, 0x0000, 0x1000, 0x201C, 0x0000, 0x0FFE}, 0, {}, USER_SP, MASTER_SP},
        {"68020 trace, format 2", 2, 9, 0xFFE, 1, 0, INT_SP - 12,
         {0xA211, 0x0000, 0x1000, 0x2024, 0x0000, 0x0FFE}, 0, {}, USER_SP, MASTER_SP},
        {"68020 illegal instruction, format 0", 2, 4, 0, 1, 0, INT_SP - 8,
         {0xA211, 0x0000, 0x1000, 0x0010}, 0, {}, USER_SP, MASTER_SP},
        {"68020 address error, format 0xA", 2, 3, 0, 1, 0, INT_SP - 32,
         {0xA211, 0x0000, 0x1000, 0xA00C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}, USER_SP, MASTER_SP},
        {"68020 interrupt on the master stack: throwaway frame", 2, 27, 0, 1, 1, INT_SP - 8,
         {0xB211, 0x0000, 0x1000, 0x106C}, MASTER_SP - 8, {0xB211, 0x0000, 0x1000, 0x006C}, USER_SP, MASTER_SP - 8},
        {"68020 interrupt from user state with M set: throwaway frame", 2, 26, 0, 0, 1, INT_SP - 8,
         {0xB211, 0x0000, 0x1000, 0x1068}, MASTER_SP - 8, {0x9211, 0x0000, 0x1000, 0x0068}, USER_SP, MASTER_SP - 8},
        {"68020 interrupt without M: one frame", 2, 26, 0, 1, 0, INT_SP - 8,
         {0xA211, 0x0000, 0x1000, 0x0068}, 0, {}, USER_SP, MASTER_SP},
        {"68020 TRAP with M set stays on the master stack", 2, 33, 0, 1, 1, MASTER_SP - 8,
         {0xB211, 0x0000, 0x1000, 0x0084}, 0, {}, USER_SP, MASTER_SP},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model);
        cpu_state.s = (uint8_t)c.s;
        cpu_state.m = (uint8_t)c.m;
        cpu_state.imask = 2;
        cpu_flags = {1, 0, 0, 0, 1};
        cpu_state.usp = USER_SP;
        cpu_state.isp = INT_SP;
        cpu_state.msp = MASTER_SP;
        // A7 must agree with the s and m set above, because raise_exception takes it as the
        // pointer of the active stack. User state comes first in the choice, as M selects no stack
        // there.
        cpu_state.addr_reg[7] = !c.s ? USER_SP : c.m ? MASTER_SP : INT_SP;
        if (!c.s) cpu_state.usp = 0;  // must be filled from A7
        cpu_state.t1 = 1;
        // Must still be 1 afterwards: raise_exception does not end a stop. The STOP tests below
        // cover the wait, which does clear it when an interrupt is taken.
        cpu_state.stopped = 1;
        // These three go into the 14-byte frame of the 68000: address 0x00123457, opcode 0x3010
        // and PC 0x0FFE in place of 0x1000. The format 0xA rows stack the ordinary PC and zeros
        // and show none of them.
        address_error_address = 0x123457;
        address_error_opcode = 0x3010;
        address_error_pc = 0xFFE;
        set_pc(PC);
        clear_pending(0xFFFFFFFF);
        // Both trace bits must be gone afterwards, so the handler's first instruction is not
        // traced. The disk bit stands for unrelated work that an exception has to leave pending.
        set_pending(PENDING_TRACE | PENDING_TRACE_NOW | PENDING_DISK_DMA);

        // Only the 68000 address error row expects output; capturing in every row also catches a
        // message where none belongs.
        testing::internal::CaptureStderr();
        raise_exception(c.vector, c.fault);
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(err, c.model == 0 && c.vector == 3 ? "Exception!\n" : "");
        EXPECT_EQ(cpu_state.addr_reg[7], c.a7);
        EXPECT_EQ(words_at(c.a7, c.frame.size()), c.frame);
        if (c.second_at) {
            EXPECT_EQ(words_at(c.second_at, c.second.size()), c.second);
        }
        EXPECT_EQ(cpu_state.usp, c.usp);
        EXPECT_EQ(cpu_state.msp, c.msp);
        EXPECT_EQ(current_pc(), landing_address((int)c.vector));
        // Equal pointers mean the PC was loaded anew for the handler address, and the prefetch
        // check that follows expects the two NOP words found there.
        EXPECT_EQ(cpu_state.pc_host, cpu_state.pc_host_base);
        EXPECT_EQ(read_be32(cpu_state.prefetch), 0x4E714E71u);
        EXPECT_EQ(cpu_state.s, 1);
        EXPECT_EQ(cpu_state.m, 0);
        EXPECT_EQ(cpu_state.t1, 0);
        EXPECT_EQ(cpu_state.t0, 0);
        // Also holds in the interrupt rows: raising the mask is the work of take_interrupt, not of
        // raise_exception.
        EXPECT_EQ(cpu_state.imask, 2);
        EXPECT_EQ(cpu_state.stopped, 1);
        EXPECT_EQ(get_pending(), PENDING_DISK_DMA);
    }
}

TEST_F(CpuRuntimeTest, VectorIsReadThroughTheVectorBase) {
    cpu_state.vbr = 0x20000;
    // Vector 32 is read at 0x20000 + 128 = 0x20080; with the base ignored, the entry at 0x80 would
    // lead elsewhere.
    poke_long(0x20000 + 4 * 32, 0x3000);
    raise_exception(32, 0);
    EXPECT_EQ(current_pc(), 0x3000u);
}

// ---------------------------------------------------------------------------
// Interrupts

TEST_F(CpuRuntimeTest, TakeInterruptRaisesTheMaskAndAsksForAnotherCheck) {
    cpu_state.imask = 1;
    clear_pending(0xFFFFFFFF);
    take_interrupt(3);
    // Level 3 uses autovector 24 + 3 = 27.
    EXPECT_EQ(current_pc(), landing_address(27));
    EXPECT_EQ(cpu_state.imask, 3);
    // The frame must be written before the mask is raised, or an RTE would return with mask 3
    // instead of 1.
    EXPECT_EQ(peek_word(cpu_state.addr_reg[7]), 0x2100u);  // the old mask
    // The further check gives a request above the new mask its turn right after this entry.
    EXPECT_EQ(get_pending(), PENDING_CHECK_INTERRUPT);
}

TEST_F(CpuRuntimeTest, TakeInterruptRejectsLevelsOutsideTheRange) {
    // A death test runs its statement in a child process, so the abort leaves this one alone. The
    // pattern accepts any line number, which keeps it valid when the source moves.
    EXPECT_DEATH(take_interrupt(8), "newcpu\\.cpp:[0-9]+: failed assertion `nr < 8 && nr >= 0'\n");
    EXPECT_DEATH(take_interrupt(-1), "failed assertion `nr < 8 && nr >= 0'");
}

TEST_F(CpuRuntimeTest, InterruptComesOneInstructionAfterTheRequest) {
    // FAKE_IRQ requests level 3 with the mask at 0: the next instruction
    // still runs, then the interrupt is entered.
    cpu_state.imask = 0;
    load_code({FAKE_IRQ, FAKE_NOP, FAKE_NOP, FAKE_NOP});
    halt_at(27);
    run_cycles(4, 100);
    EXPECT_EQ(nop_count, 1);
    EXPECT_EQ(halt_pc, landing_address(27));
    EXPECT_EQ(halt_cycle, 8u);  // two instructions of 4 cycles
    // The stacked PC sits behind the SR word, hence + 2. FAKE_IRQ at 0 and one NOP at 2 have run,
    // so it points at the second NOP.
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), CODE_ADDRESS + 4);
    EXPECT_EQ(cpu_state.imask, 3);
}

TEST_F(CpuRuntimeTest, InterruptAtOrBelowTheMaskIsNotTaken) {
    // Level 3 against mask 3: a request has to be strictly above the mask, so all three NOPs run
    // and the halt at + 8 is reached.
    cpu_state.imask = 3;
    load_code({FAKE_IRQ, FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_HALT});
    run_cycles(4, 100);
    EXPECT_EQ(nop_count, 3);
    EXPECT_EQ(halt_pc, CODE_ADDRESS + 8);
}

// ---------------------------------------------------------------------------
// The STOP wait

TEST_F(CpuRuntimeTest, StopWaitTakesTheInterruptAtTheEndOfTheStep) {
    // STOP runs in cycles 0-4; the request at cycle 10 falls into the step
    // 8-12, and the interrupt is entered when that step is over.
    load_code({FAKE_STOP, 0x2000, FAKE_NOP});
    halt_at(27);
    // The handler is a lambda without captures, which converts to the plain function pointer an
    // event entry holds. It switches itself off first, so the request is made once.
    event_table[EV_CIA] = event_entry{1, 10, 0, [] {
                                          event_table[EV_CIA].active = 0;
                                          request_level(3);
                                      }};
    run_cycles(4, 100);
    EXPECT_EQ(halt_pc, landing_address(27));
    EXPECT_EQ(halt_cycle, 12u);
    EXPECT_EQ(nop_count, 0);
    EXPECT_EQ(cpu_state.stopped, 0);
    EXPECT_FALSE(get_pending() & PENDING_STOPPED);
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), CODE_ADDRESS + 4);  // after the STOP
}

TEST_F(CpuRuntimeTest, StopWaitDropsRequestsAtOrBelowTheMask) {
    load_code({FAKE_STOP, 0x2300, FAKE_NOP});
    halt_at(29);
    event_table[EV_CIA] = event_entry{1, 10, 0, [] {
                                          event_table[EV_CIA].active = 0;
                                          request_level(2);
                                      }};
    run_cycles(4, 40);
    EXPECT_EQ(halt_count, 0);
    EXPECT_EQ(cpu_state.stopped, 1);
    // The request at level 2 is discarded from the pending flags and not kept for later, while
    // INTREQ itself still holds it. The CPU stays in the wait.
    EXPECT_EQ(get_pending() & (PENDING_CHECK_INTERRUPT | PENDING_INTERRUPT_NOW), 0u);

    // The counter has moved on since the first run, so the new event is placed relative to it. The
    // second run finds the CPU still stopped, and level 5 is above mask 3.
    event_table[EV_CIA] = event_entry{1, cycle_counter + 10, 0, [] {
                                          event_table[EV_CIA].active = 0;
                                          request_level(5);
                                      }};
    run_cycles(4, 40);
    EXPECT_EQ(halt_pc, landing_address(29));
    EXPECT_EQ(nop_count, 0);
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), CODE_ADDRESS + 4);
}

TEST_F(CpuRuntimeTest, QuitWhileStoppedWithInterruptsMaskedEndsTheRunAndTheStopSurvives) {
    load_code({FAKE_STOP, 0x2700, FAKE_NOP});
    halt_at(27);
    // What the frame end does with a quit request.
    event_table[EV_LINE_END] = event_entry{1, 40, 0, [] {
                                               event_table[EV_LINE_END].active = 0;
                                               quit_state = 1;
                                               set_pending(PENDING_BREAK | PENDING_CHECK_INTERRUPT);
                                           }};
    // Entry is through m68k_go here, without the recompute that run_cycles does, so the event
    // placed above has to be announced by hand.
    recompute_next_event();
    debugger_active = 0;
    // With 0, m68k_go resumes the CPU as it stands. The event then sets 1 along with the break,
    // and m68k_go returns on seeing it.
    quit_state = 0;
    m68k_go(1);
    EXPECT_EQ(m68k_go_depth, 0);
    // The STOP and nine idle steps of 4 cycles: the wait keeps the event clock running up to the
    // event at 40.
    EXPECT_EQ(cycle_counter, 40u);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_TRUE(get_pending() & PENDING_STOPPED);

    // Entering the run loop again resumes the wait: no instruction runs.
    quit_state = 0;
    // Leaving the loop did not end the stop, so another 20 cycles pass in the wait and the counter
    // goes from 40 to 60.
    run_cycles(4, 20);
    EXPECT_EQ(nop_count, 0);
    EXPECT_EQ(halt_count, 0);
    EXPECT_EQ(cycle_counter, 60u);
    EXPECT_EQ(cpu_state.stopped, 1);

    // An interrupt above the mask still ends the stop, returning after it.
    cpu_state.imask = 2;
    // Mask 7 held level 3 back, so the mask is lowered by hand first; the request is then already
    // there when the loop is entered.
    request_level(3);
    run_cycles(4, 20);
    EXPECT_EQ(halt_pc, landing_address(27));
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), CODE_ADDRESS + 4);
}

TEST_F(CpuRuntimeTest, EmulatorRomStopWaitsAndStopsAgainAfterTheInterrupt) {
    constexpr uint32_t STOP_AT = 0xF00400;
    load_code({0xFF0D, FAKE_NOP}, STOP_AT);
    // The acknowledge must come before the RTE, as the mask returns to 0 and level 3 would
    // interrupt again without end.
    poke_words(landing_address(27), {FAKE_ACK, FAKE_RTE});
    cpu_state.imask = 0;
    const uint32_t sp = cpu_state.addr_reg[7];
    run_cycles(4, 20);
    EXPECT_EQ(cpu_state.stopped, 1);
    // Unlike FAKE_STOP, this one leaves the PC on the opcode, so the interrupt stacks that address
    // and the RTE leads into the same stop again.
    EXPECT_EQ(current_pc(), STOP_AT);

    request_level(3);
    run_cycles(4, 20);
    // Interrupt, RTE back to the 0xFF0D, stopped there again.
    EXPECT_EQ(rte_count, 1);
    EXPECT_EQ(nop_count, 0);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_TRUE(get_pending() & PENDING_STOPPED);
    EXPECT_EQ(current_pc(), STOP_AT);
    // Frame and RTE balance, so waking up repeatedly does not use up the stack.
    EXPECT_EQ(cpu_state.addr_reg[7], sp);
}

// ---------------------------------------------------------------------------
// Trace

TEST_F(CpuRuntimeTest, TraceEveryInstructionWithT1) {
    // The instruction that sets T1 is not traced; the one after it is.
    load_code({FAKE_SET_SR, 0xA700, FAKE_NOP, FAKE_NOP});
    halt_at(9);
    run_cycles(4, 100);
    EXPECT_EQ(nop_count, 1);
    EXPECT_EQ(halt_pc, landing_address(9));
    // trace_pc remembers where the traced instruction began: the SR write takes 4 bytes, so the
    // first NOP is at + 4.
    EXPECT_EQ(trace_pc, CODE_ADDRESS + 4);
    const uint32_t a7 = cpu_state.addr_reg[7];
    // The frame in order: SR with T1 still set, the PC of the next instruction 0x1006, format 2
    // with vector offset 9 * 4 = 0x24, and the address of the traced NOP 0x1004.
    EXPECT_EQ(words_at(a7, 6), (std::vector<uint16_t>{0xA700, 0x0000, 0x1006, 0x2024, 0x0000, 0x1004}));
    EXPECT_EQ(cpu_state.t1, 0);
}

TEST_F(CpuRuntimeTest, TraceWithT1ResumesAfterTheHandlersRte) {
    // The handler is a bare RTE; every instruction after the SR write is
    // traced, the handler itself is not.
    load_code({FAKE_SET_SR, 0xA700, FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_HALT});
    // Exception entry clears T1, so the RTE itself runs untraced; the SR it pops has T1 set, and
    // tracing goes on with the next instruction. Three NOPs therefore cost three RTEs.
    poke_word(landing_address(9), FAKE_RTE);
    run_cycles(4, 200);
    EXPECT_EQ(nop_count, 3);
    EXPECT_EQ(rte_count, 3);
    EXPECT_EQ(halt_pc, CODE_ADDRESS + 10);
    // The halt instruction's own trace was entered before the loop returned.
    EXPECT_EQ(current_pc(), landing_address(9));
    // In a format 2 frame the address of the instruction follows the SR, PC and format word, 2 + 4
    // + 2 = 8 bytes up.
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 8), CODE_ADDRESS + 10);
    // The last frame of 12 bytes remains, because the run ended before the handler could pop it.
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 12);
}

TEST_F(CpuRuntimeTest, TraceProgramOnThe68020) {
    // ASSERT, since without the program in memory the pointers read below would mean nothing.
    ASSERT_TRUE(load_program("newcpu_trace_020"));
    run_cycles(1, 10000);
    ASSERT_EQ(halt_count, 1);
    // The program carries two pointers behind its first longword, to the start and to the end of
    // its table of expected traces. The end is exclusive, and an entry has 8 bytes: instruction
    // address, then stacked PC.
    const uint32_t expected = peek_long(CODE_ADDRESS + 4), expected_end = peek_long(CODE_ADDRESS + 8);
    constexpr uint32_t LOG = 0x3000;
    for (uint32_t i = 0; i < expected_end - expected; i += 8) {
        SCOPED_TRACE(testing::Message() << "trace " << i / 8 << " of the instruction at " << std::hex
                                        << peek_long(expected + i));
        EXPECT_EQ(peek_long(LOG + i), peek_long(expected + i));          // fault address
        EXPECT_EQ(peek_long(LOG + i + 4), peek_long(expected + i + 4));  // stacked PC
    }
    // The longword after the last expected entry has to be zero still; a trace too many would have
    // put an address there.
    EXPECT_EQ(peek_long(LOG + (expected_end - expected)), 0u);  // nothing else was traced
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
}

TEST_F(CpuRuntimeTest, InterruptProgramOnThe68000) {
    start(0);
    ASSERT_TRUE(load_program("newcpu_irq"));
    custom_register_map_init();
    // The custom chip registers lie in page 0xDF, so with this mapping the program's own writes
    // reach INTENA and INTREQ instead of plain memory.
    map_page(0xDF, &custom_chip_bank);
    run_cycles(1, 10000);
    // Put back before the ASSERT, which leaves the function when it fails and would otherwise keep
    // the page mapped to the chips.
    map_page(0xDF, &ram_bank);
    ASSERT_EQ(halt_count, 1);
    // As in the trace program, longwords behind the first one give addresses inside the program,
    // so the test does not depend on its exact layout.
    const uint32_t after_enable = peek_long(CODE_ADDRESS + 4), done = peek_long(CODE_ADDRESS + 8);
    constexpr uint32_t LOG = 0x3000;
    EXPECT_EQ(peek_long(LOG), 1u);  // D0 when the interrupt came: one instruction after the enable
    // The log holds D0 at 0, the stacked SR at 4 and the stacked PC at 6. 0x2000 is supervisor
    // state with mask 0, the state before the interrupt.
    EXPECT_EQ(peek_word(LOG + 4), 0x2000u);
    EXPECT_EQ(peek_long(LOG + 6), after_enable);
    EXPECT_EQ(halt_pc, done);
    EXPECT_EQ(cpu_state.data_reg[0], 2u);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    EXPECT_EQ(intreq_reg, 0);
}

TEST_F(CpuRuntimeTest, ChangeOfFlowPrediction) {
    // With T0 set, handle_pending_flags looks at the opcode about to run and decides from it, the
    // flags and D0 whether it will change the flow. `due` is the expected answer; the instruction
    // itself is never executed here.
    struct Case {
        const char* name;
        uint16_t opcode;
        int z;        // flag Z
        // Only the low word counts, and the branch is taken unless it is 0 before the decrement:
        // 0x12340000 falls through, 0xFFFF0001 branches. The condition is tested first, so DBEQ
        // with Z set falls through with any counter.
        uint32_t d0;  // counter of a DBcc on D0
        bool due;
    };
    const Case cases[] = {
        {"STOP", 0x4E72, 0, 0, true},
        {"RTD", 0x4E74, 0, 0, true},
        {"RTS", 0x4E75, 0, 0, true},
        {"TRAPV", 0x4E76, 0, 0, true},
        {"RTR", 0x4E77, 0, 0, true},
        {"JSR (A0)", 0x4E90, 0, 0, true},
        {"JMP (A0)", 0x4ED0, 0, 0, true},
        {"JMP abs.l", 0x4EF9, 0, 0, true},
        {"BSR", 0x6100, 0, 0, true},
        {"BSR.B", 0x61FE, 0, 0, true},
        {"BRA", 0x6000, 0, 0, true},
        {"BEQ taken", 0x6702, 1, 0, true},
        {"BEQ not taken", 0x6702, 0, 0, false},
        {"BNE taken", 0x6602, 0, 0, true},
        {"BNE not taken", 0x6602, 1, 0, false},
        {"DBF with counter 5", 0x51C8, 0, 5, true},
        {"DBF with counter 1 still branches", 0x51C8, 0, 0xFFFF0001, true},
        {"DBF with counter 0 falls through", 0x51C8, 0, 0x12340000, false},
        {"DBEQ with Z set falls through", 0x57C8, 1, 5, false},
        {"DBEQ with Z clear branches", 0x57C8, 0, 5, true},
        {"RTE is not predicted", 0x4E73, 0, 0, false},
        {"TRAP is not predicted", 0x4E40, 0, 0, false},
        {"NOP", 0x4E71, 0, 0, false},
        {"Scc is not DBcc", 0x57C0, 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poke_words(CODE_ADDRESS, {c.opcode, 0x0000});
        // The PC is set two bytes early and pc_host moved by hand, so pc and pc_host_base still
        // describe the previous instruction; the checks below can then see that handling the flags
        // reloaded them.
        set_pc(CODE_ADDRESS - 2);
        cpu_state.pc_host += 2;  // as after a 2-byte instruction
        cpu_flags = {0, c.z, 0, 0, 0};
        cpu_state.data_reg[0] = c.d0;
        cpu_state.t0 = 1;
        cpu_state.t1 = 1;  // T0 decides when both are set
        clear_pending(0xFFFFFFFF);
        // When the trace is due this bit is exchanged for PENDING_TRACE_NOW. Otherwise it stays,
        // so the instruction after this one is examined in its turn.
        set_pending(PENDING_TRACE);
        trace_pc = 0;
        EXPECT_EQ(handle_pending_flags(), 0);
        EXPECT_EQ(cpu_state.pc, CODE_ADDRESS);  // the program counter was reloaded
        EXPECT_EQ(cpu_state.pc_host, cpu_state.pc_host_base);
        if (c.due) {
            EXPECT_EQ(get_pending(), PENDING_TRACE_NOW);
            EXPECT_EQ(trace_pc, CODE_ADDRESS);
        } else {
            EXPECT_EQ(get_pending(), PENDING_TRACE);
            EXPECT_EQ(trace_pc, 0u);
        }
    }
}

TEST_F(CpuRuntimeTest, ChangeOfFlowTraceFollowsThePredictedInstruction) {
    // FAKE_NOP is not traced; the RTS is, after it has run: the frame holds
    // the return address and, as fault address, the RTS.
    load_code({FAKE_SET_SR, 0x6700, FAKE_NOP, FAKE_RTS});
    // No call was executed, so the return address for the RTS is pushed by hand.
    cpu_state.addr_reg[7] -= 4;
    poke_long(cpu_state.addr_reg[7], 0x2000);
    halt_at(9);
    run_cycles(4, 100);
    EXPECT_EQ(nop_count, 1);
    EXPECT_EQ(halt_pc, landing_address(9));
    // SR 0x6700 still has T0; the PC 0x2000 is where the RTS went, and 0x1006 is the RTS, after 4
    // bytes of SR write and the NOP at 0x1004.
    EXPECT_EQ(words_at(cpu_state.addr_reg[7], 6),
              (std::vector<uint16_t>{0x6700, 0x0000, 0x2000, 0x2024, 0x0000, 0x1006}));
}

TEST_F(CpuRuntimeTest, InterruptInTheSamePauseCancelsTheTrace) {
    set_pc(CODE_ADDRESS);
    cpu_state.imask = 0;
    cpu_state.t1 = 1;
    intena_reg = 0x4000 | 0x0020;
    intreq_reg = 0x0020;
    clear_pending(0xFFFFFFFF);
    // PENDING_INTERRUPT_NOW is set directly, which skips the one-instruction delay and brings
    // interrupt and trace into the same call. The entry of the interrupt clears T1, and no trace
    // may remain due for its handler.
    set_pending(PENDING_TRACE | PENDING_INTERRUPT_NOW);
    EXPECT_EQ(handle_pending_flags(), 0);
    EXPECT_EQ(current_pc(), landing_address(27));
    EXPECT_EQ(get_pending() & (PENDING_TRACE | PENDING_TRACE_NOW), 0u);
    EXPECT_EQ(cpu_state.t1, 0);
}

// ---------------------------------------------------------------------------
// Event step

std::vector<std::pair<int, uint32_t>> event_log;
// Event handlers get no arguments, so the slot has to be part of the function; the template makes
// one function for each slot used.
template <int SLOT>
void log_event() {
    event_log.push_back({SLOT, cycle_counter});
    event_table[SLOT].active = 0;
}

TEST_F(CpuRuntimeTest, EventStepTakesSingleCyclesOnlyWhenTheEventFallsDue) {
    struct Case {
        int speed;
        uint32_t distance;
        bool runs;
    };
    const Case cases[] = {{4, 4, true},  {4, 5, false},  {4, 1, true},   {1, 1, true},
                          {1, 2, false}, {20, 20, true}, {20, 21, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " distance " << c.distance);
        event_log.clear();
        cycle_counter = 1000;
        // Removes the events that setup may have armed, so the one placed next decides alone where
        // the step has to slow down.
        for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
        event_table[EV_COPPER] = event_entry{1, 1000 + c.distance, 0, log_event<EV_COPPER>};
        recompute_next_event();
        current_options.cpu_speed = c.speed;
        event_step();
        // The counter moves by the full speed whether or not an event ran; only the way there
        // differs.
        EXPECT_EQ(cycle_counter, 1000u + (uint32_t)c.speed);
        if (c.runs) {
            ASSERT_EQ(event_log.size(), 1u);
            // The handler must see its own cycle and not the end of the step: with speed 4 and
            // distance 1 it runs at 1001, and the step still ends at 1004.
            EXPECT_EQ(event_log[0].second, 1000 + c.distance);
            // With no event left, the next one is put 0xFFFFFFFF cycles after the last that ran,
            // the furthest a 32-bit distance reaches. In wrapping arithmetic this is one less than
            // the event's cycle: distance 4 gives 1003.
            EXPECT_EQ(next_event_cycle, cycle_counter - (uint32_t)c.speed + c.distance + 0xFFFFFFFF);
        } else {
            EXPECT_TRUE(event_log.empty());
        }
    }
}

// Arms two events for the very cycle being handled. The slots are passed through once in rising
// order, so the position relative to the running slot decides which of them still comes.
void arm_lower_and_higher() {
    event_log.push_back({EV_BLITTER, cycle_counter});
    event_table[EV_BLITTER].active = 0;
    event_table[EV_COPPER] = event_entry{1, cycle_counter, 0, log_event<EV_COPPER>};  // lower: not this pass
    event_table[EV_AUDIO0] = event_entry{1, cycle_counter, 0, log_event<EV_AUDIO0>};  // higher: runs
}

TEST_F(CpuRuntimeTest, EventsOfOneCycleRunInSlotOrder) {
    event_log.clear();
    // Written in a different order from the one expected, which shows that the slot number decides
    // among events of one cycle, not the order of arming.
    event_table[EV_CIA] = event_entry{1, 3, 0, log_event<EV_CIA>};
    event_table[EV_BLITTER] = event_entry{1, 3, 0, arm_lower_and_higher};
    event_table[EV_LINE_END] = event_entry{1, 3, 0, log_event<EV_LINE_END>};
    recompute_next_event();
    current_options.cpu_speed = 4;
    event_step();
    const std::vector<std::pair<int, uint32_t>> expected = {
        {EV_LINE_END, 3}, {EV_CIA, 3}, {EV_BLITTER, 3}, {EV_AUDIO0, 3}};
    EXPECT_EQ(event_log, expected);
    EXPECT_TRUE(event_table[EV_COPPER].active);  // armed for a cycle already past
}

TEST_F(CpuRuntimeTest, EventStepAcrossTheWrapOfTheCounter) {
    event_log.clear();
    cycle_counter = 0xFFFFFFFE;
    // Cycle 1 is the smaller number but lies 3 cycles ahead of 0xFFFFFFFE, while 0xFFFFFFFF lies 1
    // ahead. Events have to be ranked by their unsigned distance from the counter; a plain
    // comparison would pick the wrong one.
    event_table[EV_DISK_DMA] = event_entry{1, 1, 0, log_event<EV_DISK_DMA>};
    event_table[EV_LINE_END] = event_entry{1, 0xFFFFFFFF, 0, log_event<EV_LINE_END>};
    recompute_next_event();
    EXPECT_EQ(next_event_cycle, 0xFFFFFFFFu);
    current_options.cpu_speed = 4;
    event_step();
    // 0xFFFFFFFE + 4 wraps to 2.
    EXPECT_EQ(cycle_counter, 2u);
    const std::vector<std::pair<int, uint32_t>> expected = {{EV_LINE_END, 0xFFFFFFFF}, {EV_DISK_DMA, 1}};
    EXPECT_EQ(event_log, expected);
}

TEST_F(CpuRuntimeTest, RunLoopAddsTheSpeedPerInstruction) {
    load_code({FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_HALT});
    run_cycles(7, 1000);
    EXPECT_EQ(nop_count, 3);
    EXPECT_EQ(halt_cycle, 21u);
    // The halting instruction counts as well: four steps of 7 cycles.
    EXPECT_EQ(cycle_counter, 28u);
}

void log_copper() { log_event<EV_COPPER>(); }

// The loop counts down to its next event in whole steps; an event an
// instruction arms nearer than that still comes at its own cycle, stepped
// singly, however far the counted-down event lies.
TEST_F(CpuRuntimeTest, RunLoopRunsAnEventArmedByAnInstructionAtItsCycle) {
    struct Case {
        int speed;
        uint16_t delay;
    };
    const Case cases[] = {{1, 1}, {1, 5}, {4, 1}, {4, 4}, {4, 5}, {4, 6}, {7, 30}, {20, 3}, {20, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " delay " << c.delay);
        start(2);
        event_log.clear();
        // The immediate of FAKE_ARM is the delay. The NOPs behind it give the event time to come
        // before the halt; in the longest case for the instruction count, speed 7 and delay 30, it
        // runs at 37 and the halt at 49.
        load_code({FAKE_NOP, FAKE_ARM, c.delay, FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_NOP, FAKE_HALT});
        run_cycles(c.speed, 100000);
        const uint32_t armed_at = (uint32_t)c.speed;  // after the first NOP
        ASSERT_EQ(event_log.size(), 1u);
        EXPECT_EQ(event_log[0].second, armed_at + c.delay);
        // Seven instructions precede the halt, and stepping singly up to the event must not change
        // what they cost.
        EXPECT_EQ(halt_cycle, 7u * (uint32_t)c.speed);
    }
}

// A speed applied by an instruction counts from the step after that
// instruction on, the instruction's own step included.
TEST_F(CpuRuntimeTest, RunLoopTakesANewSpeedFromTheInstructionThatAppliedIt) {
    load_code({FAKE_NOP, FAKE_SPEED, 9, FAKE_NOP, FAKE_HALT});
    run_cycles(4, 100000);
    // The NOP takes 4 cycles; the FAKE_SPEED step and the next NOP take 9 each, so the halt begins
    // at 22.
    EXPECT_EQ(halt_cycle, 4u + 9u + 9u);
    EXPECT_EQ(cycle_counter, 4u + 9u + 9u + 9u);
}

// ---------------------------------------------------------------------------
// Illegal instructions and the emulator-call gate

TEST_F(CpuRuntimeTest, IllegalInstructionRoutes) {
    // The route depends on the opcode, and for some opcodes on the address as well, so both are
    // part of a case. `message` is the whole of the expected stderr output, empty where no text
    // may appear.
    struct Case {
        const char* name;
        int model;
        uint32_t address;
        uint16_t opcode;
        int vector;
        const char* message;
    };
    const Case cases[] = {
        {"ILLEGAL", 2, 0x1000, 0x4AFC, 4, "Illegal instruction: 4afc at 00001000\n"},
        {"ILLEGAL on the 68000", 0, 0x2468, 0x4AFC, 4, "Illegal instruction: 4afc at 00002468\n"},
        {"line A outside the emulator ROM", 2, 0x1000, 0xA005, 10, ""},
        {"line A in the Kickstart area", 2, 0xF80010, 0xA005, 10, ""},
        {"line F", 2, 0x1000, 0xF0F0, 11, ""},
        {"0xFF0D in chip RAM", 2, 0x1000, 0xFF0D, 11, ""},
        {"MOVEC from RAM", 0, 0x1000, 0x4E7B, 4, "Illegal instruction: 4e7b at 00001000\n"},
        {"MOVEC in the ROM once vector 4 is set", 0, 0xF80100, 0x4E7B, 4,
         "Illegal instruction: 4e7b at 00f80100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model);
        poke_words(c.address, {c.opcode, 0x0003});
        set_pc(c.address);
        const uint32_t sp = cpu_state.addr_reg[7];
        testing::internal::CaptureStderr();
        illegal_opcode(c.opcode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(current_pc(), landing_address(c.vector));
        // The PC is 2 bytes into the frame, which has 6 bytes on the 68000 and 8 on the others
        // because of the format word.
        EXPECT_EQ(peek_long(sp - (c.model == 0 ? 6 : 8) + 2), c.address);  // the instruction itself
        // The ROM row must not give up: that takes an empty vector 4, and here it leads to its
        // landing address.
        EXPECT_EQ(quit_state, 0);
        EXPECT_FALSE(get_pending() & PENDING_BREAK);
    }
}

// A handler that has already passed extension words (as an indexed operand
// does) and then raises an exception: the faults stack the instruction's
// own address, taken when it began; the traps stack the program counter of
// the moment, here 6 bytes on.
uint32_t raised_vector;
void fake_decode_then_raise(uint32_t) {
    // Stands for extension words already consumed, so the current PC and the start of the
    // instruction differ when the exception is raised.
    cpu_state.pc_host += 6;
    raise_exception(raised_vector, 0);
}

TEST_F(CpuRuntimeTest, FaultsStackTheInstructionWhereverTheHandlerGot) {
    // Shares its opcode with FAKE_RTE, which these cases do not need. The entry is therefore among
    // those that restore puts back.
    constexpr uint16_t FAKE_DECODE_THEN_RAISE = 0xA0F6;
    struct Case {
        int model;
        uint32_t vector;
        uint32_t stacked;  // from CODE_ADDRESS
    };
    const Case cases[] = {
        {2, VECTOR_ILLEGAL, 0},       {2, VECTOR_PRIVILEGE, 0},    {2, VECTOR_LINE_A, 0},
        {2, VECTOR_LINE_F, 0},        {2, VECTOR_FORMAT_ERROR, 0}, {0, VECTOR_PRIVILEGE, 0},
        {1, VECTOR_LINE_F, 0},        {2, VECTOR_TRAP_BASE, 6},    {2, VECTOR_CHK, 6},
        {0, VECTOR_TRAP_BASE + 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " vector " << c.vector);
        start(c.model);
        // Has to follow start, which installs fake_rte in this entry again for each case.
        opcode_handler_table[FAKE_DECODE_THEN_RAISE] = fake_decode_then_raise;
        raised_vector = c.vector;
        // The NOP in front moves the instruction under test to CODE_ADDRESS + 2, so the address
        // where the run began cannot pass for the right answer.
        load_code({FAKE_NOP, FAKE_DECODE_THEN_RAISE, 0, 0});
        // Two steps of 4 cycles: the NOP and the raising instruction, with nothing executed at the
        // landing address.
        run_cycles(4, 8);
        EXPECT_EQ(current_pc(), landing_address((int)c.vector));
        // Frame sizes of the cases: 6 bytes on the 68000, 12 for CHK with its format 2, and 8 for
        // the others.
        EXPECT_EQ(peek_long(STACK_ADDRESS - (c.model == 0 ? 6 : (c.vector == VECTOR_CHK ? 12 : 8)) + 2),
                  CODE_ADDRESS + 2 + c.stacked);
    }
}

TEST_F(CpuRuntimeTest, KickstartGiveUpStopsTheRunAfterTheIllegalInstruction) {
    start(0);
    load_code({0x4E7B, 0x0002, FAKE_NOP}, 0xF80100);  // MOVEC D0,CACR
    // Vector 4 lies at 4 * 4 = 0x10. While it is zero no handler is installed, and that is what
    // makes a MOVEC in the Kickstart area lead to giving up instead of an ordinary exception.
    poke_long(0x10, 0);
    // A NOP that must not run: if the loop went on after the exception, nop_count would show it.
    poke_word(0, FAKE_NOP);  // where vector 4 (0) leads
    testing::internal::CaptureStderr();
    run_cycles(4, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Your Kickstart requires a 68020 CPU. Giving up.\n"
              "Illegal instruction: 4e7b at 00f80100\n");
    EXPECT_EQ(quit_state, 1);
    EXPECT_EQ(kickstart_gave_up, 1);
    EXPECT_EQ(nop_count, 0);
    EXPECT_EQ(cycle_counter, 4u);  // left after the one instruction
    EXPECT_EQ(current_pc(), 0u);   // vector 4 was entered
    EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), 0xF80100u);
}

TEST_F(CpuRuntimeTest, ReplacementStopInTheEmulatorRom) {
    set_pc(0xF00400);
    poke_word(0xF00400, 0xFF0D);
    const uint32_t sp = cpu_state.addr_reg[7];
    // Brings sr up to date with the separate fields, so the copy taken here can be compared with
    // get_sr at the end.
    compose_sr();
    const uint16_t sr = cpu_state.sr;
    testing::internal::CaptureStderr();
    illegal_opcode(0xFF0D);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_TRUE(get_pending() & PENDING_STOPPED);
    // The PC stays on the opcode, and the checks after it show that neither a frame was pushed nor
    // the SR changed.
    EXPECT_EQ(current_pc(), 0xF00400u);
    EXPECT_EQ(cpu_state.addr_reg[7], sp);
    EXPECT_EQ(get_sr(), sr);
}

TEST_F(CpuRuntimeTest, EmulatorTrapRunsWithThePcPastTheTrap) {
    // Trap 0xFFF has no entry: the dispatcher reports it and returns.
    for (uint32_t address : {0xF0FF00u, 0xF00000u, 0xF7FFF0u, 0x01F0FF00u /* bits 31-24 not looked at */}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        // The words behind the trap are easy to recognise: they must be in the prefetch
        // afterwards, which shows that it was filled again from the advanced PC.
        poke_words(address, {0xAFFF, 0x1234, 0x5678});
        set_pc(address);
        const uint32_t sp = cpu_state.addr_reg[7];
        testing::internal::CaptureStderr();
        illegal_opcode(0xAFFF);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "illegal emulator trap\n");
        EXPECT_EQ(current_pc(), address + 2);
        EXPECT_EQ(cpu_state.addr_reg[7], sp);  // no exception
        EXPECT_EQ(read_be32(cpu_state.prefetch), 0x12345678u);
    }
}

TEST_F(CpuRuntimeTest, ReplacementCallInTheKickstartArea) {
    // Function 0xFFFF does not exist, and the replacement ends the program on
    // it: reaching it shows the route (elsewhere 0xFF0D is vector 11 or a stop).
    poke_words(0xF80010, {0xFF0D, 0xFFFF});
    set_pc(0xF80010);
    // The predicate accepts any exit status, as the test is about the program ending at all. The
    // call runs in a child process, so the test run itself goes on.
    EXPECT_EXIT(
        illegal_opcode(0xFF0D), [](int) { return true; }, "");
}

// ---------------------------------------------------------------------------
// Host blocks: sequential execution across the end of a block

constexpr uint32_t BLOCK_SIZE = 0x10000;
// Null until the first use; the blocks are then kept and used again if the test is repeated in the
// same process.
uint8_t* block_a;
uint8_t* block_b;
// The bank functions receive the full emulated address and mask it to the offset in their 64 KB
// page: 0x20FFFC becomes 0xFFFC. They carry no context argument, so each block needs a set of its
// own.
uint32_t block_a_lget(uint32_t a) { return read_be32(block_a + (a & 0xFFFF)); }
uint32_t block_a_wget(uint32_t a) { return read_be16(block_a + (a & 0xFFFF)); }
uint32_t block_a_bget(uint32_t a) { return block_a[a & 0xFFFF]; }
void block_a_lput(uint32_t a, uint32_t v) { write_be32(block_a + (a & 0xFFFF), v); }
void block_a_wput(uint32_t a, uint32_t v) { write_be16(block_a + (a & 0xFFFF), v); }
void block_a_bput(uint32_t a, uint32_t v) { block_a[a & 0xFFFF] = (uint8_t)v; }
// Gives the host address from which instructions are fetched directly, without a call for each
// word.
uint8_t* block_a_host_pointer(uint32_t a) { return block_a + (a & 0xFFFF); }
uint32_t block_b_lget(uint32_t a) { return read_be32(block_b + (a & 0xFFFF)); }
uint32_t block_b_wget(uint32_t a) { return read_be16(block_b + (a & 0xFFFF)); }
uint32_t block_b_bget(uint32_t a) { return block_b[a & 0xFFFF]; }
void block_b_lput(uint32_t a, uint32_t v) { write_be32(block_b + (a & 0xFFFF), v); }
void block_b_wput(uint32_t a, uint32_t v) { write_be16(block_b + (a & 0xFFFF), v); }
void block_b_bput(uint32_t a, uint32_t v) { block_b[a & 0xFFFF] = (uint8_t)v; }
uint8_t* block_b_host_pointer(uint32_t a) { return block_b + (a & 0xFFFF); }
// Accepts every address and length; the tests stay within the two blocks.
int block_check(uint32_t, uint32_t) { return 1; }
memory_bank block_a_bank = {block_a_lget, block_a_wget, block_a_bget,         block_a_lput,
                            block_a_wput, block_a_bput, block_a_host_pointer, block_check};
memory_bank block_b_bank = {block_b_lget, block_b_wget, block_b_bget,         block_b_lput,
                            block_b_wput, block_b_bput, block_b_host_pointer, block_check};

TEST_F(CpuRuntimeTest, ExecutionRunsOnIntoTheBankOfTheNextAddress) {
    if (!block_a) {
        block_a = alloc_host_block(BLOCK_SIZE);
        block_b = alloc_host_block(BLOCK_SIZE);
    }
    // Cleared on each run because the blocks survive from an earlier one.
    std::memset(block_a, 0, BLOCK_SIZE);
    std::memset(block_b, 0, BLOCK_SIZE);
    // Pages are 64 KB, so the two blocks follow each other in emulated addresses, while their host
    // memory need not be adjacent.
    map_page(0x20, &block_a_bank);
    map_page(0x21, &block_b_bank);
    // The last two words of block A, then block B.
    block_a_wput(0x20FFFC, FAKE_NOP);
    block_a_wput(0x20FFFE, FAKE_NOP);
    block_b_wput(0x210000, FAKE_NOP);
    block_b_wput(0x210002, FAKE_HALT);
    set_pc(0x20FFFC);
    EXPECT_EQ(pc_block_lo, block_a);
    // The upper limit is exclusive, one byte past the block. Adding to pc_host after the word at
    // 0x20FFFE reaches exactly this address, and execution has to go on in the block that belongs
    // to 0x210000.
    EXPECT_EQ(pc_block_hi, block_a + BLOCK_SIZE);
    testing::internal::CaptureStderr();
    run_cycles(4, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(nop_count, 3);
    EXPECT_EQ(halt_pc, 0x210002u);
    // The limits now belong to the second block, so the crossing was noticed and the PC loaded
    // anew.
    EXPECT_EQ(pc_block_lo, block_b);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);  // no exception
    // Both pages return to RAM, so that later tests do not meet these banks.
    for (uint32_t p = 0x20; p <= 0x21; p++) map_page(p, &ram_bank);
}

TEST_F(CpuRuntimeTest, LoadNewPcOutsideEveryBlock) {
    // An ordinary array that does not come from alloc_host_block, so no known block contains it.
    static uint8_t loose[16];
    static memory_bank loose_bank = ram_bank;
    // The remaining functions stay those of the RAM bank. The mask keeps the pointer within the 16
    // bytes: 0x300004 gives offset 4.
    loose_bank.host_pointer = [](uint32_t a) { return loose + (a & 15); };
    map_page(0x30, &loose_bank);
    load_new_pc(0x300004);
    EXPECT_EQ(cpu_state.pc_host, loose + 4);
    EXPECT_EQ(cpu_state.pc, 0x300004u);
    // With no block found, both limits equal the host pointer, an empty range, so no other address
    // can pass as lying in the same block.
    EXPECT_EQ(pc_block_lo, loose + 4);
    EXPECT_EQ(pc_block_hi, loose + 4);
    map_page(0x30, &ram_bank);
}

// ---------------------------------------------------------------------------
// Reset and the outer loop

TEST_F(CpuRuntimeTest, ResetLoadsTheRomVectorsAndKeepsTheOtherRegisters) {
    // The first ROM longword is the stack pointer and the second the start address, as reset
    // expects them.
    poke_long(0xF80000, 0x00007FF0);
    poke_long(0xF80004, 0x00F80010);
    poke_long(0x000000, 0x11111111);  // what page 0 holds is not used
    cpu_state.data_reg[3] = 0x33;
    cpu_state.usp = 0x4444;
    cpu_state.vbr = 0x100;
    // The state is made the opposite of what reset has to leave: user state, M, trace and stop on,
    // mask 0.
    cpu_state.s = 0;
    cpu_state.m = cpu_state.t1 = cpu_state.t0 = cpu_state.stopped = 1;
    cpu_state.imask = 0;
    cpu_state.fpcr = cpu_state.fpsr = cpu_state.fpiar = 9;
    cpu_flags = {1, 1, 1, 1, 1};
    set_pending(PENDING_STOPPED | PENDING_TRACE);
    reset_processor();
    EXPECT_EQ(cpu_state.addr_reg[7], 0x7FF0u);
    EXPECT_EQ(current_pc(), 0xF80010u);
    // 0x2000 for S, 0x0700 for the mask and 0x0010 for X. N, Z, V and C were set above and have to
    // be gone.
    EXPECT_EQ(get_sr(), 0x2710);  // supervisor, mask 7, X kept
    EXPECT_EQ(cpu_state.stopped, 0);
    EXPECT_EQ(cpu_state.vbr, 0u);
    EXPECT_EQ(cpu_state.fpcr | cpu_state.fpsr | cpu_state.fpiar, 0u);
    EXPECT_EQ(cpu_state.data_reg[3], 0x33u);
    EXPECT_EQ(cpu_state.usp, 0x4444u);
    // An interrupt check may be pending after a reset and is masked out here; a leftover stop or
    // trace may not.
    EXPECT_EQ(get_pending() & ~PENDING_CHECK_INTERRUPT, 0u);
}

TEST_F(CpuRuntimeTest, GoWithQuitStateOneReturnsAtOnce) {
    set_pc(0x1234);
    // 1 is the request to quit, and it is honoured before anything is reset or executed.
    quit_state = 1;
    m68k_go(1);
    EXPECT_EQ(current_pc(), 0x1234u);  // no reset
    EXPECT_EQ(m68k_go_depth, 0);
}

TEST_F(CpuRuntimeTest, GoResetsFirstAndRunsUntilQuit) {
    poke_long(0xF80000, 0x7000);
    poke_long(0xF80004, 0x200000);  // above the pages the ROM overlay may take
    poke_words(0x200000, {FAKE_NOP, FAKE_NOP, FAKE_HALT});
    // FAKE_HALT breaks; quit_state stays 0, so m68k_go runs on until this
    // event asks it to quit.
    for (auto& e : event_table) e = event_entry{0, 0, 0, nullptr};
    // 2 asks for a reset, so m68k_go takes stack and start address from the ROM longwords above
    // before it runs.
    quit_state = 2;
    debugger_active = 0;
    // Wraps the usual halt and sets quit_state to 1 in the same instruction, so the break leads
    // out of m68k_go after the two NOPs. restore still has the original entry, as start saved it.
    opcode_handler_table[FAKE_HALT] = [](uint32_t op) {
        fake_halt(op);
        quit_state = 1;
    };
    m68k_go(1);
    EXPECT_EQ(quit_state, 1);
    EXPECT_EQ(nop_count, 2);
    EXPECT_EQ(halt_pc, 0x200004u);
    EXPECT_EQ(m68k_go_depth, 0);
}

TEST_F(CpuRuntimeTest, GoIsNotReentrant) {
    // The depth is set inside the statement, which runs in the child process, so the count here
    // stays 0.
    EXPECT_DEATH(
        {
            m68k_go_depth = 1;
            m68k_go(1);
        },
        "Bug! m68k_go is not reentrant.\n");
    // An argument of 0 is refused with the same message, even with no run in progress.
    EXPECT_DEATH(m68k_go(0), "Bug! m68k_go is not reentrant.\n");
}

}  // namespace
