// Differential tests: seeded random instructions drawn from tyx's own decoded
// instruction table, run once on tyx and once on the black-box oracle, with
// every register, the CCR and a 4 KB memory sandbox compared.
//
// Size and seed: TYX_DIFF_CASES (cases per group, default 600) and
// TYX_DIFF_SEED (default 1). A long run:
//   TYX_DIFF_CASES=50000 TYX_DIFF_SEED=7 ./tyx_tests --gtest_filter='Differential*'
//
// Where tyx departs from the real processor on purpose, or where the oracle
// is known to be wrong, the departure table below masks flags or keeps cases
// out of the draw; every row names the hand-written tests that pin tyx's own
// behaviour for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/oracle.h"

namespace {

using oracle::test_case;

// The five condition code bits X, N, Z, V and C. departure_for starts from this mask and clears
// the bits a row says not to compare.
constexpr uint16_t CCR_ALL = 0x1F;
constexpr uint16_t CCR_N = 0x08, CCR_Z = 0x04, CCR_V = 0x02;

// One row of the departure table. The predicate runs after tyx has executed the case, so it can
// look at the result in o as well as at the opcode and the inputs. A row with excluded set drops
// the case, so its ccr_ignored has no effect; any other row only takes flags out of the
// comparison, while registers and memory are still compared.
struct departure {
    const char* what;
    bool (*applies)(int model, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome& o);
    uint16_t ccr_ignored;  // flags not compared
    bool excluded;         // the case is kept out of the draw
    const char* pinned_by;
};

bool is_bit_change(int m) { return m == MN_BCHG || m == MN_BCLR || m == MN_BSET; }
bool pc_relative(int mode) { return mode == am::PC16 || mode == am::PC8r; }

// All rows are tried on each case until an excluding one applies, and the flags of several masking
// rows add up. A new excluding row also lowers the number of cases that survive the draw, which
// run_group checks against a minimum.
const departure departures[] = {
    {"BCHG, BCLR, BSET with a PC-relative operand, which no processor of the family has",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return is_bit_change(r.mnemonic) && pc_relative(r.dmode);
     },
     0, true, "BitInstructions.Cases"},
    {"static BTST with an immediate operand",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_BTST && r.smode == am::imm1 && r.dmode == am::Immd;
     },
     0, true, "BitInstructions.Cases"},
    {"byte ADDX, SUBX, ABCD, SBCD, CMPM, TAS and CAS through (A7)+ or -(A7): the oracle steps A7 by 1 where "
     "every other byte access through A7 steps by 2 (tyx keeps A7 even here too)",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         static const std::set<int> affected = {MN_ADDX, MN_SUBX, MN_ABCD, MN_SBCD, MN_CMPM, MN_TAS, MN_CAS};
         if (r.size != sz::B || !affected.count(r.mnemonic)) return false;
         // pos is the bit position of the operand's register field in the opcode, and a negative
         // pos means there is no such field. With pos 9, opcode 0xCF08 gives (0xCF08 >> 9) & 7 =
         // 7, so that operand goes through A7.
         auto a7 = [&](bool use, int mode, int pos) {
             return use && (mode == am::Aipi || mode == am::Apdi) && pos >= 0 && ((c.opcode >> pos) & 7) == 7;
         };
         return a7(r.suse, r.smode, r.spos) || a7(r.duse, r.dmode, r.dpos);
     },
     0, true, "Cas.ByteThroughA7StepsByTwo, Arith.RegisterPairForms, Logic.MemoryForms"},
    {"ASR.W and LSR.W of a memory word: the oracle swaps the two (LSR shifts the sign in, ASR shifts 0 in); "
     "tyx, like the processor, keeps the sign in ASR and shifts 0 in in LSR",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_LSRW || r.mnemonic == MN_ASRW;
     },
     0, true, "Shift.MemoryForms"},
    {"ASL.W of a memory word: the oracle never sets V; tyx sets V when bits 15 and 14 differ",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_ASLW;
     },
     CCR_V, false, "Shift.MemoryForms"},
    {"BFFFO in a data register with a register offset outside 0-31: the oracle reduces the offset modulo 32 "
     "before adding it; tyx adds the whole signed offset",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         // Bit 0x0800 of the extension word says that the offset is in a data register, whose
         // number is in bits 6 to 8. The register is compared unsigned, so a negative offset such
         // as 0xFFFFFFFF also counts as above 31.
         uint32_t ext = read_be16(c.insn + 2);
         return r.mnemonic == MN_BFFFO && r.dmode == am::Dreg && (ext & 0x0800) &&
                c.in.regs[(ext >> 6) & 7] > 31;
     },
     0, true, "Bitfield.RegisterCases"},
    {"DIVU, DIVS and the long divides on overflow: N and Z, which the processor leaves undefined, are tyx's "
     "own",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome& o) {
         // V in tyx's own result tells that the division overflowed. Without overflow this row
         // does not apply, and N and Z are compared as usual.
         return (r.mnemonic == MN_DIVU || r.mnemonic == MN_DIVS || r.mnemonic == MN_DIVL) &&
                (o.out.ccr & 0x02);
     },
     CCR_N | CCR_Z, false, "WordMultiplyDivide.Cases, LongMultiplyDivide.Handlers, CpuSupport.*"},
    {"ABCD, SBCD and NBCD: N and V, which the processor leaves undefined, are tyx's own",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_ABCD || r.mnemonic == MN_SBCD || r.mnemonic == MN_NBCD;
     },
     CCR_N | CCR_V, false, "Decimal.AbcdSbcdRegisters"},
    {"CHK without trap: N, Z, V and C, which the processor leaves undefined, keep their values in tyx",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         // run_group drops cases that end in an exception before it consults this table, so a CHK
         // that trapped does not get here. The four masked flags leave only X to compare.
         return r.mnemonic == MN_CHK;
     },
     CCR_N | CCR_Z | CCR_V | 0x01, false, "Chk.BoundsAndFlags"},
    {"LINK A7: tyx pushes the already lowered A7; the oracle pushes A7 as it was",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_LINK && (c.opcode & 7) == 7;
     },
     0, true, "Link.WordLongAndA7"},
    {"DIVS.W of 0x80000000 by -1: the oracle dies of a host division fault; tyx reports the overflow",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome& o) {
         // The divisor is not looked at. With this dividend every nonzero word divisor overflows
         // the 16-bit quotient: even 32767 gives about -65538. The row therefore drops more than
         // the divisor -1 alone.
         return r.mnemonic == MN_DIVS && c.in.regs[(c.opcode >> 9) & 7] == 0x80000000 && (o.out.ccr & CCR_V);
     },
     0, true, "WordMultiplyDivide.Cases"},
    {"DIVS.L of 0x80000000 by -1: the oracle dies of a host division fault; tyx reports the overflow",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome& o) {
         // In the extension word 0x0800 selects the signed divide and bits 12 to 14 name the
         // register with the dividend, or with its low half in the 64-bit form. A 64-bit dividend
         // with that low half is dropped too whenever it overflows.
         const uint32_t ext = read_be16(c.insn + 2);
         return r.mnemonic == MN_DIVL && (ext & 0x0800) && c.in.regs[(ext >> 12) & 7] == 0x80000000 &&
                (o.out.ccr & CCR_V);
     },
     0, true, "LongMultiplyDivide.Handlers"},
    {"MULU.L and MULS.L, 32-bit form: N and Z come from the whole 64-bit product in tyx, from the low 32 "
     "bits "
     "in the processor",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         // A clear bit 0x0400 selects the 32-bit form. For example 0x10000 times 0x10000 is
         // 0x100000000: the low 32 bits are zero, which would set Z, but the whole product is not.
         return r.mnemonic == MN_MULL && !(read_be16(c.insn + 2) & 0x0400);
     },
     CCR_N | CCR_Z, false, "CpuSupport.*, LongMultiplyDivide.Handlers"},
    {"PACK and UNPK: the oracle's results are wrong (PACK D0,D1,#0 of 0x0102 gives 0, not 0x12) and some "
     "cases crash it",
     [](int, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_PACK || r.mnemonic == MN_UNPK;
     },
     0, true, "Decimal.*"},
    {"MOVEM registers to -(An) with An in the list: tyx stores An as it was before the instruction on every "
     "model; the 68020 stores it already lowered",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         uint32_t mask = read_be16(c.insn + 2);
         // The register list of the predecrement form is reversed: bit 0 stands for A7 and bit 7
         // for A0. For -(A3) the test therefore looks at bit 7 - 3 = 4.
         return r.mnemonic == MN_MVMLE && r.dmode == am::Apdi && (mask & (1u << (7 - (c.opcode & 7))));
     },
     0, true, "Movem.*"},
    {"UNLK A7: in tyx the popped long is the final A7; the oracle adds 4 to it",
     [](int, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         return r.mnemonic == MN_UNLK && (c.opcode & 7) == 7;
     },
     0, true, "Unlk.UndoesLinkAndPopsIntoA7"},
    {"BRA and Bcc with displacement byte 0xFF on the 68000 and 68010 models: an address error when taken, "
     "no extension words (the processor's own behaviour; kept out because the harness cannot show it)",
     [](int model, const decoded_insn& r, const test_case& c, const oracle::tyx_outcome&) {
         return model < 2 && r.mnemonic == MN_Bcc && (c.opcode & 0xFF) == 0xFF;
     },
     0, true, "BccFF.AddressErrorOn68000And68010"},
    {"BSR with displacement byte 0xFF on the 68000 and 68010 models: tyx keeps the 32-bit displacement of "
     "the "
     "68020, which those processors lack",
     [](int model, const decoded_insn&, const test_case& c, const oracle::tyx_outcome&) {
         return model < 2 && c.opcode == 0x61FF;
     },
     0, true, "BSR.PushesTheReturnAddress"},
    {"68020 forms that every model executes: CMPI and TST with PC-relative, An or immediate operands, "
     "CHK.L, EXTB.L (not on the 68000/68010 processors)",
     [](int model, const decoded_insn& r, const test_case&, const oracle::tyx_outcome&) {
         // On the 68020 model these forms are legal, so they stay in the draw and are compared
         // there.
         if (model >= 2) return false;
         if (r.mnemonic == MN_CMP && r.smode == am::Immd && pc_relative(r.dmode)) return true;
         if (r.mnemonic == MN_TST && (pc_relative(r.smode) || r.smode == am::Areg || r.smode == am::Immd))
             return true;
         if (r.mnemonic == MN_CHK && r.size == sz::L) return true;
         if (r.mnemonic == MN_EXT && r.size == sz::B) return true;
         return false;
     },
     0, true, "Logic.TstAddressRegister, Logic.PcRelativeSources, Chk.BoundsAndFlags"},
};

// An unset or empty variable gives the fallback. Base 0 lets the value be written in decimal, as
// 0x hex or with a leading 0 as octal. Text that is not a number reads as 0, and a case count of 0
// makes run_group fail, because it needs more than count / 4 cases.
uint32_t env_number(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return (uint32_t)std::strtoul(v, nullptr, 0);
}

// Draws the random parts of a case from a single generator. Each draw moves the generator on, so
// adding, removing or reordering a draw changes all later cases of the same seed. The model
// decides whether scaled indexes and full-format index words may appear.
struct drawer {
    std::mt19937 rng;
    int model;
    explicit drawer(uint32_t seed, int m) : rng(seed), model(m) {}

    // A width of 32 is handled apart because shifting a 32-bit 1 by 32 is undefined.
    uint32_t bits(int n) { return n >= 32 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << n) - 1); }
    // Both ends are included, so range(-8, 8) has 17 possible results. hi must not be below lo.
    int range(int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); }
    bool chance(int percent) { return (int)(rng() % 100) < percent; }

    // Mixes four kinds of value with equal weight: a boundary value, a small number around zero, a
    // boundary value moved by up to 2, and plain random bits. Sums wrap as unsigned, so 0 moved by
    // -2 becomes 0xFFFFFFFE.
    uint32_t edge_value() {
        static const uint32_t edges[] = {
            0,      1,          0xFFFFFFFF, 0x7F,       0x80,       0xFF,       0x7FFF, 0x8000,
            0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFF80, 0xFFFF8000, 0x00010000, 0x01,   0xFE};
        int k = range(0, 3);
        if (k == 0) return edges[range(0, 15)];
        if (k == 1) return (uint32_t)range(-8, 8);
        if (k == 2) return edges[range(0, 15)] + (uint32_t)range(-2, 2);
        return bits(32);
    }

    uint32_t sandbox_address(int spread = 0x400) {
        // Offset 0x800 is the middle of the 4 KB sandbox. With the default spread the address
        // falls between offsets 0x400 and 0xC00, which leaves 1 KB on each side for displacements,
        // predecrement and multi-register transfers. Bit 0 is cleared because the 68000 and 68010
        // fault on word and long accesses at odd addresses.
        return (oracle::SANDBOX + 0x800 + (uint32_t)range(-spread, spread)) & ~1u;
    }

    // A full-format index word with no reserved encoding; brief otherwise.
    void index_words(std::vector<uint16_t>& w, bool pc_relative_base, uint32_t base_guess) {
        // Four bits: 0 to 7 choose a data register as index, 8 to 15 an address register.
        uint16_t idx_reg = (uint16_t)range(0, 15);
        uint16_t wl = chance(50) ? 0x800 : 0;
        // Scale factors came with the 68020, so the field stays 0 on the lower models.
        uint16_t scale = model >= 2 ? (uint16_t)(range(0, 3) << 9) : 0;
        // The lower models get brief-format words only. The 68020 gets them in about 60 of 100
        // draws and the full format otherwise.
        if (model < 2 || chance(60)) {
            int disp = range(-128, 127);
            if (pc_relative_base) disp = range(-64, 64);
            w.push_back((uint16_t)(idx_reg << 12 | wl | scale | (disp & 0xFF)));
            return;
        }
        // 0x80 suppresses the base register and 0x40 the index register.
        uint16_t bs = chance(30) ? 0x80 : 0;
        uint16_t is = chance(30) ? 0x40 : 0;
        // Size 1 means no base displacement, 2 a word and 3 a long; 0 is reserved and is not
        // drawn.
        uint16_t bd_size = (uint16_t)range(1, 3);
        // This field selects memory indirection and the size of the outer displacement. With the
        // index suppressed only 0 to 3 are defined; with an index 4 is reserved, so the draw takes
        // 0 to 3 or 5 to 7.
        uint16_t iis = is ? (uint16_t)range(0, 3) : (uint16_t)(chance(50) ? range(0, 3) : range(5, 7));
        w.push_back((uint16_t)(idx_reg << 12 | wl | scale | 0x100 | bs | is | bd_size << 4 | iis));
        uint32_t bd = (uint32_t)range(-256, 256);
        // With the base suppressed the displacement has to supply the whole address; with a PC
        // base it has to supply the distance from base_guess. The word size keeps only the low 16
        // bits, so a value that does not survive sign extension points elsewhere, and run_group
        // drops cases that leave the sandbox.
        if (bs || pc_relative_base) bd = sandbox_address() - (bs ? 0 : base_guess);
        if (bd_size == 2) w.push_back((uint16_t)bd);
        if (bd_size == 3) {
            w.push_back((uint16_t)(bd >> 16));
            w.push_back((uint16_t)bd);
        }
        // Masking with 3 removes the bit that tells postindexed from preindexed, so 2 and 6 both
        // take a word outer displacement, and 3 and 7 a long one. Results 0 and 1 add no words.
        uint16_t od_size = iis & 3;
        uint32_t od = (uint32_t)range(-64, 64);
        if (od_size == 2) w.push_back((uint16_t)od);
        if (od_size == 3) {
            w.push_back((uint16_t)(od >> 16));
            w.push_back((uint16_t)od);
        }
    }

    // Extension words of one operand slot.
    void slot_words(int mnemonic, int mode, int size, std::vector<uint16_t>& w) {
        uint32_t pc_here = oracle::INSN_ADDRESS + 2 * (uint32_t)w.size() + 2;
        switch (mode) {
            case am::Ad16:
                w.push_back((uint16_t)range(-256, 256));
                break;
            case am::PC16:
                w.push_back((uint16_t)(sandbox_address() - pc_here));
                break;
            case am::Ad8r:
                index_words(w, false, 0);
                break;
            case am::PC8r:
                index_words(w, true, pc_here);
                break;
            case am::absw:
                // Absolute short holds only the low 16 bits, which the processor sign-extends. If
                // that does not give back a sandbox address, the case is dropped after the tyx
                // run.
                w.push_back((uint16_t)sandbox_address());
                break;
            case am::absl: {
                uint32_t a = sandbox_address();
                w.push_back((uint16_t)(a >> 16));
                w.push_back((uint16_t)a);
                break;
            }
            case am::Immd: {
                uint32_t v = edge_value();
                // A byte immediate still takes a full extension word, with the value in the low
                // byte. A long goes in high word first.
                if (size == sz::B) w.push_back((uint16_t)(v & 0xFF));
                if (size == sz::W) w.push_back((uint16_t)v);
                if (size == sz::L) {
                    w.push_back((uint16_t)(v >> 16));
                    w.push_back((uint16_t)v);
                }
                break;
            }
            case am::imm0:
                w.push_back((uint16_t)(edge_value() & 0xFF));
                break;
            case am::imm1:
                w.push_back(second_word(mnemonic));
                break;
            case am::imm2:
                // CAS2 carries two instruction words here, one for each compare and update pair,
                // so each is masked on its own. For other mnemonics the slot is a 32-bit value,
                // high word first.
                if (mnemonic == MN_CAS2) {
                    w.push_back(second_word(mnemonic));
                    w.push_back(second_word(mnemonic));
                } else {
                    uint32_t v = edge_value();
                    w.push_back((uint16_t)(v >> 16));
                    w.push_back((uint16_t)v);
                }
                break;
            // The remaining modes, such as registers and plain, postincrement or predecrement
            // indirection, have no extension words.
            default:
                break;
        }
    }

    // Words that are instruction fields rather than data: reserved bits 0.
    uint16_t second_word(int mnemonic) {
        uint16_t v = (uint16_t)bits(16);
        switch (mnemonic) {
            case MN_CHK2:
                // The register number in bits 12 to 15, and bit 11, which tells CHK2 from CMP2.
                return v & 0xF800;
            case MN_CAS:
                // The update register in bits 6 to 8 and the compare register in bits 0 to 2.
                return v & 0x01C7;
            case MN_CAS2:
                // As for CAS, plus the address register number in bits 12 to 15.
                return v & 0xF1C7;
            case MN_MULL:
            case MN_DIVL:
                // Two register numbers, in bits 12 to 14 and 0 to 2, with the signed bit 0x0800
                // and the 64-bit form bit 0x0400 between them.
                return v & 0x7C07;
            case MN_BFTST:
            case MN_BFCHG:
            case MN_BFCLR:
            case MN_BFSET:
                // Offset and width with their register-select bits. These four have no data
                // register operand, so bits 12 to 15 stay 0.
                return v & 0x0FFF;
            case MN_BFEXTU:
            case MN_BFEXTS:
            case MN_BFFFO:
            case MN_BFINS:
                // Bits 12 to 14 also name the data register that receives or supplies the field.
                return v & 0x7FFF;
            case MN_BTST:
            case MN_BCHG:
            case MN_BCLR:
            case MN_BSET:
                return v & 0x00FF;
            default:
                return v;
        }
    }
};

// Classes of the wanted mnemonics that the model has a handler for, by base.
bool has_indexed(const decoded_insn& r) {
    return (r.suse && (r.smode == am::Ad8r || r.smode == am::PC8r)) ||
           (r.duse && (r.dmode == am::Ad8r || r.dmode == am::PC8r));
}

// Groups the opcodes by base opcode, so that run_group can pick a class first and a member second.
// A class with a single opcode is then drawn as often as one with hundreds. An empty mnemonic set
// accepts every mnemonic, and the ordered map keeps the class order the same from run to run,
// which the seed relies on.
std::vector<std::vector<uint16_t>> classes_of(const std::set<int>& mnemonics, int model, bool indexed_only) {
    std::map<uint32_t, std::vector<uint16_t>> by_base;
    for (uint32_t op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        if (r.mnemonic == 0 || (!mnemonics.empty() && !mnemonics.count(r.mnemonic))) continue;
        if (indexed_only && !has_indexed(r)) continue;
        if ((int)r.cpu_level > model || opcode_handler_table[op] == illegal_opcode) continue;
        // A negative base_opcode makes the opcode a class of its own.
        uint32_t base = r.base_opcode < 0 ? op : (uint32_t)r.base_opcode;
        by_base[base].push_back((uint16_t)op);
    }
    std::vector<std::vector<uint16_t>> out;
    for (auto& [base, members] : by_base) out.push_back(members);
    return out;
}

const departure* departure_for(int model, const decoded_insn& r, const test_case& c,
                               const oracle::tyx_outcome& o, uint16_t& mask) {
    // The mask is set here before any row is tried, so the caller may pass an uninitialised
    // variable. It is complete only when the function returns nullptr; after an excluding row it
    // must not be used.
    mask = CCR_ALL;
    for (const departure& d : departures) {
        if (!d.applies(model, r, c, o)) continue;
        if (d.excluded) return &d;
        // An overflowing DIVS, for example, masks N and Z: 0x1F & ~0x0C leaves 0x13, so X, V and C
        // are still compared.
        mask &= (uint16_t)~d.ccr_ignored;
    }
    return nullptr;
}

enum group_flags : unsigned {
    BRANCHES = 1,      // displacements chosen so that a taken branch lands in the area
    BCD_DIGITS = 2,    // data registers and memory hold valid decimal digits
    INDEXED_ONLY = 4,  // only classes with an indexed operand
};

// An empty mnemonics set places no limit on the mnemonic. The name also enters the random seed, so
// renaming a group changes the cases it draws.
struct group {
    const char* name;
    std::set<int> mnemonics;
    unsigned flags = 0;
};

uint8_t bcd_byte(std::mt19937& rng) { return (uint8_t)((rng() % 10) << 4 | (rng() % 10)); }

// Branch displacement (from the opcode's address + 2) that lands behind the
// fall-through return jump and leaves room for a second one.
int branch_displacement(std::mt19937& rng, unsigned length) {
    // Displacements count from the opcode's address + 2. For a 4-byte instruction lo is 8, which
    // lands at offset 10, just behind the 6-byte jump at offset 4. hi lands at INSN_AREA - 6, so
    // another 6-byte jump still fits. Steps of 2 from an even lo keep the target even.
    int lo = (int)length + 4, hi = (int)oracle::INSN_AREA - 8;
    return (lo + (int)(rng() % (uint32_t)((hi - lo) / 2 + 1)) * 2);
}

// Works in two phases: it first draws cases and runs them on tyx, then sends the kept ones to the
// oracle in batches. cases, outcomes and masks are parallel vectors and must grow together, since
// the second phase pairs them by index.
void run_group(const group& g, int model) {
    if (!oracle::oracle_available(model)) {
        // Where the oracle is required its absence is a failure, so that a setup meant to run
        // these tests cannot pass by skipping them.
        if (oracle::oracle_required()) FAIL() << "qemu-m68k or the oracle driver is missing";
        GTEST_SKIP() << "qemu-m68k or the oracle driver is missing";
    }
    uint32_t count = env_number("TYX_DIFF_CASES", 600);
    uint32_t seed = env_number("TYX_DIFF_SEED", 1);
    cpu_test::setup(model);
    auto classes = classes_of(g.mnemonics, model, (g.flags & INDEXED_ONLY) != 0);
    // On the 68000 and 68010 models a group may consist of later instructions only, which is a
    // skip. On the 68020 an empty group is an error.
    if (classes.empty() && model < 2) GTEST_SKIP() << g.name << ": no such instructions on this model";
    ASSERT_FALSE(classes.empty()) << g.name;
    // Group name and model enter the seed so that each combination has its own sequence. std::hash
    // is left to the library implementation, so the same TYX_DIFF_SEED may give other cases with a
    // different standard library.
    drawer d(seed * 7919u + (uint32_t)model * 104729u + (uint32_t)std::hash<std::string>{}(g.name), model);

    std::vector<test_case> cases;
    std::vector<oracle::tyx_outcome> outcomes;
    std::vector<uint16_t> masks;
    uint32_t tries = 0;
    // Many draws are thrown away below, so the number of tries is capped at 50 per wanted case to
    // make the loop end.
    while (cases.size() < count && tries < count * 50) {
        tries++;
        const auto& members = classes[d.rng() % classes.size()];
        uint16_t op = members[d.rng() % members.size()];
        const decoded_insn& r = decoded_insn_table[op];
        // Jumps land in the sandbox, which holds data: kept out.
        if (r.mnemonic == MN_JMP || r.mnemonic == MN_JSR) continue;
        bool is_branch = r.mnemonic == MN_Bcc || r.mnemonic == MN_BSR || r.mnemonic == MN_DBcc;
        if (is_branch && !(g.flags & BRANCHES)) continue;
        std::vector<uint16_t> words{op};
        // Source words go before destination words, as the processor fetches them.
        if (r.suse) d.slot_words(r.mnemonic, r.smode, r.size, words);
        if (r.duse) d.slot_words(r.mnemonic, r.dmode, r.size, words);
        // The adjustment word of PACK and UNPK follows the operands and belongs to neither slot.
        if (r.mnemonic == MN_PACK || r.mnemonic == MN_UNPK) words.push_back((uint16_t)d.bits(16));
        unsigned length = 2 * (unsigned)words.size();
        // The 6 bytes are the return jump written behind the instruction: one opcode word and a
        // long address.
        if (length + 6 > oracle::INSN_AREA) continue;
        int displacement = 0;
        if (is_branch) {
            displacement = branch_displacement(d.rng, length);
            // DBcc has its displacement in the destination slot, because its source is the counter
            // register; Bcc and BSR have it in the source slot. The mode tells whether it sits in
            // the opcode byte, in one word or in two, and the chosen displacement overwrites the
            // words drawn above.
            int mode = r.mnemonic == MN_DBcc ? (int)r.dmode : (int)r.smode;
            if (mode == am::immi) {
                words[0] = (uint16_t)((words[0] & 0xFF00) | (displacement & 0xFF));
                // op must follow words[0], because c.opcode is set from it and the departure rows
                // test its low byte.
                op = words[0];
            } else if (mode == am::imm1) {
                words[1] = (uint16_t)displacement;
            } else {
                // The displacement is small and positive, so the high word is 0.
                words[1] = 0;
                words[2] = (uint16_t)displacement;
            }
        }

        test_case c{};
        c.opcode = op;
        c.length = length;
        for (size_t i = 0; i < words.size(); i++) write_be16(c.insn + 2 * i, words[i]);
        // 0x4EF9 is JMP to an absolute long address.
        write_be16(c.insn + length, 0x4EF9);
        write_be32(c.insn + length + 2, oracle::RETURN_ADDRESS);
        if (is_branch) {
            // A second return jump at the branch target, so that a taken branch also gets back.
            // The smallest displacement puts it right behind the first jump, so the two do not
            // overlap.
            write_be16(c.insn + 2 + displacement, 0x4EF9);
            write_be32(c.insn + 4 + displacement, oracle::RETURN_ADDRESS);
        }
        for (int i = 0; i < 8; i++) c.in.regs[i] = d.edge_value();
        // All address registers, A7 included, start at even addresses in the sandbox, so stack
        // operations stay inside it as well.
        for (int i = 8; i < 16; i++) c.in.regs[i] = d.sandbox_address();
        c.in.ccr = (uint16_t)d.bits(5);
        // Sandbox: pointers into the sandbox in the first half (for memory
        // indirection), data in the second.
        for (uint32_t i = 0; i < oracle::SANDBOX_SIZE / 2; i += 4)
            write_be32(c.in.sandbox + i, d.sandbox_address());
        for (uint32_t i = oracle::SANDBOX_SIZE / 2; i < oracle::SANDBOX_SIZE; i++)
            c.in.sandbox[i] = (uint8_t)d.edge_value();
        if ((g.flags & BCD_DIGITS) || r.mnemonic == MN_ABCD || r.mnemonic == MN_SBCD ||
            r.mnemonic == MN_NBCD) {
            // Only the low byte of each data register is replaced. The whole sandbox is refilled,
            // including the half that held pointers.
            for (int i = 0; i < 8; i++) c.in.regs[i] = (c.in.regs[i] & 0xFFFFFF00) | bcd_byte(d.rng);
            for (uint32_t i = 0; i < oracle::SANDBOX_SIZE; i++) c.in.sandbox[i] = bcd_byte(d.rng);
        }

        oracle::tyx_outcome o = oracle::run_on_tyx(c, model);
        // A case that traps in tyx or touches memory outside the sandbox is not compared; the loop
        // draws another instead.
        if (o.exception || o.outside_sandbox) continue;
        uint16_t mask;
        if (departure_for(model, r, c, o, mask)) continue;
        uint32_t target = oracle::INSN_ADDRESS + 2 + (uint32_t)displacement;
        // A branch may end at its target or fall through, and both are accepted here; whether the
        // right one was taken is not decided by this check. Any other instruction has to end
        // exactly behind its encoding. EXPECT does not stop the test, so the case still goes to
        // the oracle.
        if (!(is_branch && o.next_pc == target)) {
            EXPECT_EQ(o.next_pc, oracle::INSN_ADDRESS + length)
                << g.name << ": tyx's instruction length differs from the encoding; "
                << oracle::describe_case(c);
        }
        cases.push_back(c);
        outcomes.push_back(o);
        masks.push_back(mask);
    }
    // Keeps a group from passing with hardly any comparisons. With the default 600 cases more than
    // 150 must remain.
    ASSERT_GT(cases.size(), count / 4) << g.name << ": too few cases survived the draw";

    size_t start = 0;
    int mismatches = 0;
    while (start < cases.size()) {
        // Each round sends all cases not yet handled. There is more than one round only when the
        // oracle stops before the end of a batch.
        std::vector<test_case> batch(cases.begin() + (long)start, cases.end());
        std::vector<oracle::machine_state> results;
        size_t completed = 0;
        std::string error;
        ASSERT_TRUE(oracle::run_on_oracle(batch, model, results, completed, error)) << error;
        for (size_t k = 0; k < completed; k++) {
            std::string diff = oracle::difference(results[k], outcomes[start + k].out, masks[start + k]);
            // The counter rises for every mismatch, but only the first 25 are printed; the total
            // appears in the final check.
            if (!diff.empty() && mismatches++ < 25)
                ADD_FAILURE() << g.name << " on " << oracle::oracle_cpu_name(model) << ": "
                              << oracle::describe_case(batch[k]) << "\n  differs:" << diff;
        }
        // completed is also the index of the first case without a result, so that one is blamed
        // for the stop.
        if (completed < batch.size()) {
            if (mismatches++ < 25)
                ADD_FAILURE() << g.name << ": " << error
                              << "; tyx ran this case normally: " << oracle::describe_case(batch[completed]);
            // The + 1 steps over the case that stopped the oracle. Without it a stop at the first
            // case of a batch would repeat forever.
            start += completed + 1;
        } else {
            start = cases.size();
        }
    }
    EXPECT_EQ(mismatches, 0) << g.name << ": " << mismatches << " mismatches in " << cases.size() << " cases";
}

// The tests below pick their group by index, so a new group belongs at the end, or the indexes
// must change with it.
const group line0_3_groups[] = {
    {"move", {MN_MOVE, MN_MOVEA}},
    {"immediate", {MN_OR, MN_AND, MN_EOR, MN_SUB, MN_ADD, MN_CMP, MN_ORSR, MN_ANDSR, MN_EORSR}},
    {"bits", {MN_BTST, MN_BCHG, MN_BCLR, MN_BSET}},
    {"movep", {MN_MVPMR, MN_MVPRM}},
    {"cas", {MN_CAS, MN_CAS2}},
};

const group line4_e_groups[] = {
    {"alu", {MN_ADD, MN_SUB, MN_ADDA, MN_SUBA, MN_ADDX, MN_SUBX, MN_CMP, MN_CMPA, MN_CMPM, MN_OR, MN_AND,
             MN_EOR, MN_NEG, MN_NEGX, MN_CLR,  MN_NOT,  MN_TST,  MN_EXT, MN_SWAP, MN_EXG,  MN_TAS}},
    {"shifts",
     {MN_ASR, MN_ASL, MN_LSR, MN_LSL, MN_ROL, MN_ROR, MN_ROXL, MN_ROXR, MN_ASRW, MN_ASLW, MN_LSRW, MN_LSLW,
      MN_ROLW, MN_RORW, MN_ROXLW, MN_ROXRW}},
    {"muldiv", {MN_MULU, MN_MULS, MN_DIVU, MN_DIVS, MN_MULL, MN_DIVL}},
    {"bcd", {MN_ABCD, MN_SBCD, MN_NBCD, MN_PACK, MN_UNPK}, BCD_DIGITS},
    {"movem", {MN_MVMEL, MN_MVMLE}},
    {"lea_pea_chk", {MN_LEA, MN_PEA, MN_CHK, MN_LINK, MN_UNLK}},
    {"conditions", {MN_Scc, MN_DBcc, MN_Bcc, MN_BSR, MN_TRAPcc}, BRANCHES},
    {"bitfields", {MN_BFTST, MN_BFEXTU, MN_BFCHG, MN_BFEXTS, MN_BFCLR, MN_BFFFO, MN_BFSET, MN_BFINS}},
    {"ccr_moves", {MN_MVSR2, MN_MV2SR, MN_NOP}},
};

// Every level-0 class with a (d8,An,Xn) or (d8,PC,Xn) operand.
const group indexed_group = {"indexed", {}, INDEXED_ONLY};

}  // namespace

// The parameter is the model number handed to run_group: 0 for the 68000 and 2 for the 68020.
class DifferentialLine0to3 : public ::testing::TestWithParam<int> {};

TEST_P(DifferentialLine0to3, Move) { run_group(line0_3_groups[0], GetParam()); }
TEST_P(DifferentialLine0to3, Immediate) { run_group(line0_3_groups[1], GetParam()); }
TEST_P(DifferentialLine0to3, Bits) { run_group(line0_3_groups[2], GetParam()); }
TEST_P(DifferentialLine0to3, Movep) { run_group(line0_3_groups[3], GetParam()); }

INSTANTIATE_TEST_SUITE_P(Differential, DifferentialLine0to3, ::testing::Values(2, 0));

// Run on the 68020 model only, as CAS and CAS2 do not exist on the 68000 and 68010.
TEST(Differential68020, CasCas2) { run_group(line0_3_groups[4], 2); }

// The oracle does not implement CHK2 and CMP2 (it takes an illegal
// instruction), so only the hand tables cover them.
TEST(Differential68020, Chk2Cmp2WithoutTrap) { GTEST_SKIP() << "the oracle has no CHK2/CMP2"; }

class DifferentialLine4toE : public ::testing::TestWithParam<int> {};

TEST_P(DifferentialLine4toE, Alu) { run_group(line4_e_groups[0], GetParam()); }
TEST_P(DifferentialLine4toE, ShiftsAndRotates) { run_group(line4_e_groups[1], GetParam()); }
TEST_P(DifferentialLine4toE, MultiplyDivide) { run_group(line4_e_groups[2], GetParam()); }
TEST_P(DifferentialLine4toE, Decimal) { run_group(line4_e_groups[3], GetParam()); }
TEST_P(DifferentialLine4toE, Movem) { run_group(line4_e_groups[4], GetParam()); }
TEST_P(DifferentialLine4toE, LeaPeaChkLink) { run_group(line4_e_groups[5], GetParam()); }
// The only group with BRANCHES set; without that flag run_group skips Bcc, BSR and DBcc. TRAPcc is
// not a branch here, and its cases that trap are dropped.
TEST_P(DifferentialLine4toE, Conditions) { run_group(line4_e_groups[6], GetParam()); }
TEST_P(DifferentialLine4toE, BitFields) { run_group(line4_e_groups[7], GetParam()); }
TEST_P(DifferentialLine4toE, CcrMoves) { run_group(line4_e_groups[8], GetParam()); }

INSTANTIATE_TEST_SUITE_P(Differential, DifferentialLine4toE, ::testing::Values(2, 0));

// The 68000 and 68010 models' brief-format indexed handlers against the
// oracle's 68000 (and 68010).
TEST(Differential68000, IndexedForms) { run_group(indexed_group, 0); }
// The model number enters the seed, so this run draws its own cases and does not repeat those of
// the 68000.
TEST(Differential68010, IndexedForms) { run_group(indexed_group, 1); }
