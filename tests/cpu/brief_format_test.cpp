// The 68000/68010 indexed handlers decode the brief extension word only. For
// every indexed class they must agree with the 68020 handler whenever the
// word's bits 10-8 (scale, full-format flag) are clear, and with themselves
// given the same word with those bits clear when they are set.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/recording_bank.h"

namespace {

// Register draws in the test start at WINDOW + 0x4000, which leaves room below the base for
// negative indexes and displacements.
constexpr uint32_t WINDOW = 0x20000;  // where the address registers point
constexpr uint32_t CODE = 0x40000;

// The list ends at the entry with a null handler. A base opcode listed twice keeps its last
// handler.
std::map<uint16_t, opcode_handler> list_map(const cpu_handler_list* list) {
    std::map<uint16_t, opcode_handler> m;
    for (const cpu_handler_list* e = list; e->handler; e++) m[e->base_opcode] = e->handler;
    return m;
}

// The use flags are tested first, so the mode of an operand the instruction does not use cannot
// put it in this class.
bool indexed(const decoded_insn& r) {
    return (r.suse && (r.smode == am::Ad8r || r.smode == am::PC8r)) ||
           (r.duse && (r.dmode == am::Ad8r || r.dmode == am::PC8r));
}

struct snapshot {
    uint32_t regs[16];
    uint32_t usp, isp;
    int flags[5];
    uint32_t pc;
    uint8_t s;
    std::vector<cpu_test::access> log;
};

// Captures the outcome of one run and prepares for the next. The log is copied before it is
// cleared, and the undo comes last, so the next handler starts from the same memory as this one
// did.
snapshot take() {
    snapshot s;
    std::memcpy(s.regs, cpu_state.regs, sizeof s.regs);
    s.usp = cpu_state.usp;
    s.isp = cpu_state.isp;
    s.flags[0] = cpu_flags.c;
    s.flags[1] = cpu_flags.z;
    s.flags[2] = cpu_flags.n;
    s.flags[3] = cpu_flags.v;
    s.flags[4] = cpu_flags.x;
    s.pc = current_pc();
    s.s = cpu_state.s;
    s.log = cpu_test::access_log;
    cpu_test::access_log.clear();
    cpu_test::undo_writes();
    return s;
}

// Text for the failure message only; same() decides. usp, isp and s are not printed, so a failure
// with nothing after the colon means one of those differs.
std::string diff(const snapshot& a, const snapshot& b) {
    std::string d;
    char t[96];
    for (int i = 0; i < 16; i++)
        if (a.regs[i] != b.regs[i]) {
            std::snprintf(t, sizeof t, " %c%d %08x/%08x", i < 8 ? 'D' : 'A', i & 7, a.regs[i], b.regs[i]);
            d += t;
        }
    if (std::memcmp(a.flags, b.flags, sizeof a.flags)) d += " flags";
    if (a.pc != b.pc) {
        std::snprintf(t, sizeof t, " pc %08x/%08x", a.pc, b.pc);
        d += t;
    }
    if (a.log != b.log) {
        std::snprintf(t, sizeof t, " accesses differ (%zu/%zu)", a.log.size(), b.log.size());
        d += t;
    }
    return d;
}

bool same(const snapshot& a, const snapshot& b) {
    return std::memcmp(a.regs, b.regs, sizeof a.regs) == 0 && a.usp == b.usp && a.isp == b.isp &&
           std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 && a.pc == b.pc && a.s == b.s && a.log == b.log;
}

struct start_state {
    uint32_t regs[16];
    int flags[5];
};

// Besides the drawn registers and flags, this fixes supervisor mode, tracing off and no pending
// flags, since an earlier instruction may have changed them.
void restore(const start_state& st) {
    std::memcpy(cpu_state.regs, st.regs, sizeof st.regs);
    cpu_flags = {st.flags[0], st.flags[1], st.flags[2], st.flags[3], st.flags[4]};
    cpu_state.s = 1;
    cpu_state.m = 0;
    cpu_state.t0 = cpu_state.t1 = 0;
    cpu_state.pending_flags.store(0);
}

// Runs one instruction with a given handler, as the run loop would call it.
void run_with(opcode_handler h, const std::vector<uint16_t>& words) {
    uint32_t a = CODE;
    for (uint16_t w : words) {
        cpu_test::poke_word(a, w);
        a += 2;
    }
    cpu_test::set_pc(CODE);
    // Cleared after the code words are in place, so the log holds only what the handler itself
    // does.
    cpu_test::access_log.clear();
    h(words[0]);
    // Work the handler left pending must not carry over into the next run.
    cpu_state.pending_flags.store(0);
}

}  // namespace

// For each class, 12 rounds draw a start state and an instruction, then run it three times from
// that state: 68020 handler, brief handler, and brief handler with a noisy index word.
TEST(BriefFormat, IndexedHandlersAgreeWithThe68020) {
    cpu_test::setup(1);
    std::mt19937 fill(99);
    for (uint32_t a = WINDOW; a < WINDOW + 0x10000; a++) cpu_test::ram[a] = (uint8_t)fill();
    cpu_test::keep_undo = true;
    cpu_test::log_all_pages();
    auto h020 = list_map(handler_list_68020);
    auto h010 = list_map(handler_list_68010);
    // Fixed seeds make a failing case repeatable. Adding or removing a draw shifts every case
    // after it.
    std::mt19937 rng(1234);
    int classes = 0, checked = 0;
    for (auto& [base, brief] : h010) {
        const decoded_insn& r = decoded_insn_table[base];
        // Classes where both lists share one handler have nothing to compare. The count() test
        // also keeps h020[base] from inserting a null handler.
        if (!indexed(r) || h020.count(base) == 0 || h020[base] == brief) continue;
        classes++;
        for (int round = 0; round < 12; round++) {
            start_state st;
            // Values from -64 to 64 give nearby addresses when used as an index, as a word or as a
            // long.
            for (int i = 0; i < 8; i++) st.regs[i] = (uint32_t)((int32_t)(rng() % 129) - 64);
            for (int i = 0; i < 8; i++) st.regs[8 + i] = WINDOW + 0x4000 + (rng() & 0x7FFE);
            for (int& f : st.flags) f = (int)(rng() & 1);
            if (rng() & 1) st.regs[3] = (uint32_t)rng();  // a data value that is not an index
            // Instruction words: immediates and the non-indexed operand's
            // words are small; the indexed operand gets a brief word.
            uint16_t opcode = (uint16_t)(base | (rng() & 7));  // register field (mode 6) or the same (PC)
            // The OR can leave the class: low bits 3 with a draw of 4 give 7. The base opcode is
            // used then.
            if (decoded_insn_table[opcode].mnemonic == 0 || decoded_insn_table[opcode].base_opcode != base)
                opcode = base;
            std::vector<uint16_t> words{opcode};
            // Zero means no index word yet, since words[0] is the opcode.
            size_t index_at = 0;
            auto slot = [&](int mode, int size, int mnemonic) {
                switch (mode) {
                    case am::Ad8r:
                    case am::PC8r: {
                        // With two indexed operands the destination call overwrites this, so the
                        // noise below goes into the destination's word.
                        index_at = words.size();
                        // Random register, index size and displacement; bits 10-8 stay clear.
                        uint16_t w = (uint16_t)((rng() & 0xF000) | (rng() & 0x0800) | (rng() & 0xFF));
                        // A PC-relative operand indexed by a long address
                        // register reads data, not the instruction's own words.
                        if (mode == am::PC8r) w |= 0x8800;
                        words.push_back(w);
                        break;
                    }
                    case am::Ad16:
                        words.push_back((uint16_t)(rng() & 0xFE));
                        break;
                    case am::PC16:
                        words.push_back((uint16_t)(WINDOW - CODE + (rng() & 0xFFE)));
                        break;
                    case am::absw:
                        // Sign extension puts these at 0xFFFF8000 to 0xFFFFFFFE.
                        words.push_back((uint16_t)(0x8000 | (rng() & 0x7FFE)));
                        break;
                    case am::absl:
                        // High word 2, so the address is an even one within the filled 64 KB.
                        words.push_back((uint16_t)(WINDOW >> 16));
                        words.push_back((uint16_t)(rng() & 0xFFFE));
                        break;
                    case am::Immd:
                        // A byte immediate still takes a whole extension word.
                        words.push_back((uint16_t)(size == sz::B ? rng() & 0xFF : rng()));
                        if (size == sz::L) words.push_back((uint16_t)rng());
                        break;
                    case am::imm0:
                        words.push_back((uint16_t)(rng() & 0xFF));
                        break;
                    case am::imm1:
                        words.push_back((
                            uint16_t)(mnemonic == MN_MVMEL || mnemonic == MN_MVMLE ? rng() : rng() & 0x00FF));
                        break;
                    case am::imm2:
                        words.push_back((uint16_t)rng());
                        words.push_back((uint16_t)rng());
                        break;
                    default:
                        break;
                }
            };
            // Source words precede destination words in the instruction stream.
            if (r.suse) slot(r.smode, r.size, r.mnemonic);
            if (r.duse) slot(r.dmode, r.size, r.mnemonic);
            ASSERT_NE(index_at, 0u);
            restore(st);
            run_with(h020[base], words);
            snapshot with_020 = take();
            restore(st);
            run_with(brief, words);
            snapshot with_brief = take();
            EXPECT_TRUE(same(with_020, with_brief))
                << "class " << std::hex << base << " opcode " << opcode << " index word " << words[index_at]
                << ":" << diff(with_020, with_brief);

            std::vector<uint16_t> noisy = words;
            // The draw gives 1 to 7, so at least one bit is set: 4 becomes 5, which sets 0x0500.
            // The result is compared with the brief run only, because a 68020 would scale the
            // index or read a full-format word.
            noisy[index_at] |= (uint16_t)(((rng() % 7) + 1) << 8);  // some of bits 10-8 set
            restore(st);
            run_with(brief, noisy);
            snapshot with_noise = take();
            // Same result, and the instruction is no longer: the PC matches.
            EXPECT_TRUE(same(with_brief, with_noise))
                << "class " << std::hex << base << " index word " << noisy[index_at] << " vs "
                << words[index_at] << ":" << diff(with_brief, with_noise);
            checked++;
        }
    }
    // Logging and undo are shared fixture state, so they are switched off for the tests that
    // follow.
    cpu_test::stop_logging();
    cpu_test::keep_undo = false;
    // Pins the number of classes compared, so a handler dropped from a list or newly shared
    // between them shows up here. Update it when the lists change on purpose.
    EXPECT_EQ(classes, 257);
    EXPECT_GT(checked, 0);
}
