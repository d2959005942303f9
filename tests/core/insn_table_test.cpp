// The instruction definitions, the decoded instruction table they expand
// into, and the folding of register variants into handler classes.
#include "core/insn_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds the decoded table and the classes afresh, returning what the
// expansion wrote to standard error.
std::string rebuild_decoded_table() {
    // The capture starts before the build, because "Double match" complaints are written during
    // the expansion itself; started later, RecordCountsAndNoDoubleMatch would search an empty
    // text.
    testing::internal::CaptureStderr();
    build_decoded_insn_table();
    // Folding works on the finished records, so it must follow the build. It fills in base_opcode,
    // which the class tests below read.
    fold_all_register_variants();
    return testing::internal::GetCapturedStderr();
}

// Holds the text of one expansion for the whole suite. The decoded table is global, so the tests
// share one copy of it, and a test that changes a record has to rebuild the table before it
// returns.
class InsnTable : public testing::Test {
protected:
    // Runs once, before the first test of the suite, rather than once per test.
    static void SetUpTestSuite() { expansion_messages = rebuild_decoded_table(); }
    static std::string expansion_messages;
};
std::string InsnTable::expansion_messages;

TEST_F(InsnTable, DefinitionCountAndVariants) {
    ASSERT_EQ(insn_definition_count, 166);
    long variants = 0;
    for (int i = 0; i < insn_definition_count; i++) {
        const insn_definition& d = insn_definitions[i];
        SCOPED_TRACE(d.text);
        // Every bit is either fixed or variable.
        EXPECT_EQ(__builtin_popcount(d.fixed_mask & 0xFFFF) + d.variable_count, 16);
        // A fixed bit outside the mask would demand a value for a bit that the mask calls
        // variable.
        EXPECT_EQ(d.fixed_bits & ~d.fixed_mask, 0u);
        // A definition with n variable bits spans 2^n opcodes: three variable bits add 8 to the
        // sum.
        variants += 1L << d.variable_count;
    }
    // The sum exceeds the 65536 possible opcodes, so the spans must overlap or contain patterns
    // that are not written. The next test counts 47856 records that really are.
    EXPECT_EQ(variants, 94248);
}

TEST_F(InsnTable, RecordCountsAndNoDoubleMatch) {
    EXPECT_EQ(expansion_messages.find("Double match"), std::string::npos) << expansion_messages;
    int with_mnemonic = 0;
    for (int op = 0; op < 65536; op++)
        if (decoded_insn_table[op].mnemonic) with_mnemonic++;
    // The other 17681 opcodes have mnemonic 0, which the tests below take to mean that there is no
    // instruction to look at.
    EXPECT_EQ(with_mnemonic, 47855);

    // Records written, counted with a mark the expansion never stores:
    // every write sets smode to a mode number 0 to 16.
    for (int op = 0; op < 65536; op++) decoded_insn_table[op].smode = 31;
    // Expands straight onto the marked table, without the full build, so a record that no
    // definition reaches still holds 31 when the loop below counts.
    for (int i = 0; i < insn_definition_count; i++) expand_insn_definition(i);
    int written = 0;
    for (int op = 0; op < 65536; op++)
        if (decoded_insn_table[op].smode != 31) written++;
    EXPECT_EQ(written, 47856);
    // ILLEGAL is the one written record without a mnemonic.
    EXPECT_NE(decoded_insn_table[0x4AFC].smode, 31u);
    EXPECT_EQ(decoded_insn_table[0x4AFC].mnemonic, 0);
    // Clears away the marks and restores the folding for the tests that follow. Without it the
    // unreached records would keep smode 31.
    rebuild_decoded_table();
}

// A class is counted through its representative, the record whose base_opcode is -1. Records
// without a mnemonic are passed over first, so their base_opcode does not matter.
TEST_F(InsnTable, ClassesByLevel) {
    int by_level[8] = {};
    int classes = 0;
    for (int op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        if (!r.mnemonic || r.base_opcode != -1) continue;
        classes++;
        by_level[r.cpu_level]++;
    }
    EXPECT_EQ(classes, 1852);
    // The number of handlers has to equal the number of classes found by the scan, one handler for
    // each representative.
    EXPECT_EQ(cpu_handler_count, 1852);
    // The five counts add up to the 1852 classes above: 1584 + 10 + 206 + 40 + 12.
    const int expected[5] = {1584, 10, 206, 40, 12};
    for (int level = 0; level < 5; level++) EXPECT_EQ(by_level[level], expected[level]) << "level " << level;
    // The array has room for levels 5 to 7 only so that a class filed there shows up here instead
    // of being missed.
    EXPECT_EQ(by_level[5] + by_level[6] + by_level[7], 0);
}

// The assertions are fatal, so a broken folding stops at the first bad opcode instead of reporting
// thousands.
TEST_F(InsnTable, MembersPointAtTheirRepresentative) {
    for (int op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        if (!r.mnemonic || r.base_opcode == -1) continue;
        ASSERT_GE(r.base_opcode, 0);
        // A member always points downwards, which makes the representative the lowest opcode of
        // its class. For MOVEQ that is 0x7000.
        ASSERT_LT(r.base_opcode, op) << std::hex << "opcode " << op;
        const decoded_insn& b = decoded_insn_table[r.base_opcode];
        // Links are one step long: a representative never points on to another record, so a lookup
        // needs no loop.
        ASSERT_EQ(b.base_opcode, -1) << std::hex << "opcode " << op;
        // These are the fields that members must share. Register numbers and immediate values are
        // left out because they may differ within a class, as in the 2048 MOVEQ opcodes.
        ASSERT_EQ(b.mnemonic, r.mnemonic);
        ASSERT_EQ(b.size, r.size);
        ASSERT_EQ(b.smode, r.smode);
        ASSERT_EQ(b.dmode, r.dmode);
        ASSERT_EQ(b.cc, r.cc);
        ASSERT_EQ(b.cpu_level, r.cpu_level);
    }
}

TEST_F(InsnTable, ClassSizes) {
    // Sizes follow from the variable bits. MOVEQ has 8 registers times 256 data bytes, 2048 in
    // all. BRA.B has 254 instead of 256, because displacement bytes 0x00 and 0xFF select BRA.W and
    // BRA.L, which are classes of one.
    struct Case {
        const char* what;
        int base;
        int members;  // the representative included
    } cases[] = {
        {"MOVEQ", 0x7000, 2048},        {"BRA.B", 0x6001, 254},
        {"BEQ.B", 0x6701, 254},         {"TRAP", 0x4E40, 16},
        {"MOVE.B Dn,Dn", 0x1000, 64},   {"ADDQ.W #q,An", 0x5048, 64},
        {"BRA.W", 0x6000, 1},           {"BRA.L", 0x60FF, 1},
        {"MOVE.W abs.W,Dn", 0x3038, 8}, {"MOVE.W (d16,PC),Dn", 0x303A, 8},
        {"FBcc.W", 0xF280, 64},         {"BKPT", 0x4848, 8},
    };
    int count[65536] = {};
    for (int op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        // A representative counts towards itself and a member towards its base, so the total
        // includes both.
        if (r.mnemonic) count[r.base_opcode == -1 ? op : r.base_opcode]++;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked along with the count, since an opcode that is only a member would show a count
        // of zero and hide the real cause.
        EXPECT_EQ(decoded_insn_table[c.base].base_opcode, -1);
        EXPECT_EQ(count[c.base], c.members);
    }
}

// Lies outside the values that the rows expect, among them -1 for a position and 255 for a
// register, so it cannot be mistaken for one of them.
constexpr int ANY = -1000;

struct RecordCase {
    uint32_t opcode;
    const char* what;
    int mnemonic, size;
    // The position is the lowest opcode bit of the register field, or -1 if there is none. EXG
    // 0xC58B has 2 in bits 9 to 11 and 3 in bits 0 to 2, giving sreg 2 at 9 and dreg 3 at 0. In
    // ADDQ a field of 0 stands for 8, so 0x5048 expects sreg 8 and 0x5E48 expects 7.
    int smode, sreg, spos, stype;
    int dmode, dreg, dpos;
    // The condition comes from bits 8 to 11: 0x57C8 gives 7 and 0x6E80 gives 14. BSR at 0x6100 has
    // 1 in those bits but expects 0, as it is not a conditional branch.
    int cc, level;
};

// The expected record of an opcode; ANY leaves a field unchecked.
const RecordCase record_cases[] = {
    {0x6000, "BRA.W", MN_Bcc, sz::W, am::imm1, ANY, -1, 0, am::none, 255, -1, 0, 0},
    {0x6001, "BRA.B", MN_Bcc, sz::B, am::immi, 1, 0, st::i, am::none, 255, -1, 0, 0},
    {0x60FF, "BRA.L", MN_Bcc, sz::L, am::imm2, ANY, -1, 0, am::none, 255, -1, 0, 0},
    {0x6100, "BSR.W, not Bcc with condition 1", MN_BSR, sz::W, am::imm1, ANY, -1, 0, am::none, 255, -1, 0, 0},
    {0x61FF, "BSR.L", MN_BSR, sz::L, am::imm2, ANY, -1, 0, am::none, 255, -1, 0, 0},
    {0x6E80, "BGT.B -128", MN_Bcc, sz::B, am::immi, 0x80, 0, st::i, am::none, 255, -1, 14, 0},
    {0x70FF, "MOVEQ #-1,D0", MN_MOVE, sz::L, am::immi, 255, 0, st::i, am::Dreg, 0, 9, 0, 0},
    {0x5048, "ADDQ.W #8,A0", MN_ADDA, sz::W, am::immi, 8, 9, st::j, am::Areg, 0, 0, 0, 0},
    {0x5E48, "ADDQ.W #7,A0", MN_ADDA, sz::W, am::immi, 7, 9, st::j, am::Areg, 0, 0, 0, 0},
    {0x5008, "ADDQ.B to An", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0x0808, "BTST # to An", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0x0100, "BTST D0,D0 is long", MN_BTST, sz::L, am::Dreg, 0, 9, 0, am::Dreg, 0, 0, 0, 0},
    {0x0110, "BTST D0,(A0) is byte", MN_BTST, sz::B, am::Dreg, 0, 9, 0, am::Aind, 0, 0, 0, 0},
    {0x083A, "BTST #n,(d16,PC)", MN_BTST, sz::B, am::imm1, ANY, -1, 0, am::PC16, 2, -1, 0, 0},
    {0x0108, "MOVEP.W (d16,A0),D0", MN_MVPMR, sz::W, am::Ad16, 0, 0, 0, am::Dreg, 0, 9, 0, 0},
    {0x0F88, "MOVEP.W D7,(d16,A0)", MN_MVPRM, sz::W, am::Dreg, 7, 9, 0, am::Ad16, 0, 0, 0, 0},
    {0xE1C0, "memory shift of Dn", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0xE108, "LSL.B #8,D0", MN_LSL, sz::B, am::immi, 8, 9, st::j, am::Dreg, 0, 0, 0, 0},
    {0xE0A1, "ASR.L D0,D1", MN_ASR, sz::L, am::Dreg, 0, 9, 0, am::Dreg, 1, 0, 0, 0},
    {0xE7D0, "ROL.W (A0)", MN_ROLW, sz::W, am::Aind, 0, 0, 0, am::none, 255, -1, 0, 0},
    {0x51C8, "DBF D0", MN_DBcc, sz::W, am::Dreg, 0, 0, 0, am::imm1, ANY, -1, 1, 0},
    {0x57C8, "DBEQ D0", MN_DBcc, sz::W, am::Dreg, 0, 0, 0, am::imm1, ANY, -1, 7, 0},
    {0x4E7A, "MOVEC Rc,Rn", MN_MOVEC2, sz::L, am::imm1, ANY, -1, 0, am::none, 255, -1, 0, 1},
    {0x4E7B, "MOVEC Rn,Rc", MN_MOVE2C, sz::L, am::imm1, ANY, -1, 0, am::none, 255, -1, 0, 1},
    {0xF000, "MMUOP", MN_MMUOP, sz::L, am::imm1, ANY, -1, 0, am::Dreg, 0, 0, 0, 4},
    {0xF200, "FPP", MN_FPP, sz::L, am::imm1, ANY, -1, 0, am::Dreg, 0, 0, 0, 3},
    {0xF2BF, "FBcc.W", MN_FBcc, sz::L, am::immi, 0x3F, 0, st::K, am::imm1, ANY, -1, 0, 3},
    {0xF248, "FDBcc (rewritten to Dreg)", MN_FDBcc, sz::L, am::imm1, ANY, -1, 0, am::Dreg, 0, 0, 0, 3},
    {0x40C0, "MOVE from SR", MN_MVSR2, sz::W, am::Dreg, 0, 0, 0, am::none, 255, -1, 0, 0},
    {0x42C0, "MOVE from CCR", MN_MVSR2, sz::B, am::Dreg, 0, 0, 0, am::none, 255, -1, 0, 1},
    {0x4AFC, "ILLEGAL", 0, sz::L, am::none, 255, -1, 0, am::none, 255, -1, 0, 0},
    {0x4E4F, "TRAP #15", MN_TRAP, sz::L, am::immi, 15, 0, st::J, am::none, 255, -1, 0, 0},
    {0x484F, "BKPT #7", MN_BKPT, sz::L, am::immi, 7, 0, st::k, am::none, 255, -1, 0, 2},
    {0x4E75, "RTS", MN_RTS, sz::L, am::none, 255, -1, 0, am::none, 255, -1, 0, 0},
    {0x4E74, "RTD", MN_RTD, sz::L, am::imm1, ANY, -1, 0, am::none, 255, -1, 0, 0},
    {0x4808, "LINK.L A0", MN_LINK, sz::L, am::Areg, 0, 0, 0, am::imm2, ANY, -1, 0, 2},
    {0x0CFC, "CAS2.W", MN_CAS2, sz::W, am::imm2, ANY, -1, 0, am::none, 255, -1, 0, 2},
    {0x0C3A, "CMPI.B #,(d16,PC)", MN_CMP, sz::B, am::Immd, ANY, -1, 0, am::PC16, 2, -1, 0, 0},
    {0x0C3C, "CMPI.B #,#: no instruction", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0x4A3C, "TST.B #", MN_TST, sz::B, am::Immd, 4, -1, 0, am::none, 255, -1, 0, 0},
    {0x4A48, "TST.W A0", MN_TST, sz::W, am::Areg, 0, 0, 0, am::none, 255, -1, 0, 0},
    {0x4A08, "TST.B A0: no instruction", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0x49C0, "EXTB.L", MN_EXT, sz::B, am::Dreg, 0, 0, 0, am::none, 255, -1, 0, 0},
    {0x23C8, "MOVE.L A0,abs.L", MN_MOVE, sz::L, am::Areg, 0, 0, 0, am::absl, 1, -1, 0, 0},
    {0x2248, "MOVEA.L A0,A1", MN_MOVEA, sz::L, am::Areg, 0, 0, 0, am::Areg, 1, 9, 0, 0},
    {0x13FC, "MOVE.B #,abs.L", MN_MOVE, sz::B, am::Immd, 4, -1, 0, am::absl, 1, -1, 0, 0},
    {0x11FA, "MOVE.B (d16,PC),abs.W", MN_MOVE, sz::B, am::PC16, 2, -1, 0, am::absw, 0, -1, 0, 0},
    {0x17FC, "MOVE.B to mode 7 register 3: no instruction", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY,
     ANY},
    {0xB308, "CMPM.B (A0)+,(A1)+", MN_CMPM, sz::B, am::Aipi, 0, 0, 0, am::Aipi, 1, 9, 0, 0},
    {0xD388, "ADDX.L -(A0),-(A1)", MN_ADDX, sz::L, am::Apdi, 0, 0, 0, am::Apdi, 1, 9, 0, 0},
    {0xC58B, "EXG D2,A3", MN_EXG, sz::L, am::Dreg, 2, 9, 0, am::Areg, 3, 0, 0, 0},
    {0x57FC, "TRAPEQ", MN_TRAPcc, sz::L, am::none, 255, -1, 0, am::none, 255, -1, 7, 2},
    {0x0000, "ORI.B #,D0", MN_OR, sz::B, am::Immd, ANY, -1, 0, am::Dreg, 0, 0, 0, 0},
    {0x00C0, "CHK2.B on Dn: no instruction", 0, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY},
    {0x06C0, "RTM D0", MN_RTM, sz::L, am::Dreg, 0, 0, 0, am::none, 255, -1, 0, 2},
    {0x06D0, "CALLM (A0)", MN_CALLM, sz::L, am::Aind, 0, 0, 0, am::none, 255, -1, 0, 2},
};

TEST_F(InsnTable, SpotRecords) {
    for (const RecordCase& c : record_cases) {
        SCOPED_TRACE(c.what);
        const decoded_insn& r = decoded_insn_table[c.opcode];
        EXPECT_EQ(r.mnemonic, c.mnemonic);
        // Rows for opcodes without an instruction end here. ILLEGAL also has mnemonic 0 but states
        // a size, so its remaining fields are still compared.
        if (c.mnemonic == 0 && c.size == ANY) continue;
        auto check = [](int expected, int actual, const char* field) {
            if (expected != ANY) {
                EXPECT_EQ(actual, expected) << field;
            }
        };
        check(c.size, r.size, "size");
        check(c.smode, r.smode, "smode");
        check(c.sreg, r.sreg, "sreg");
        check(c.spos, r.spos, "spos");
        check(c.stype, r.stype, "stype");
        check(c.dmode, r.dmode, "dmode");
        check(c.dreg, r.dreg, "dreg");
        check(c.dpos, r.dpos, "dpos");
        check(c.cc, r.cc, "cc");
        check(c.level, r.cpu_level, "cpu_level");
        // The use flags need no columns of their own, as they must be set exactly when the mode is
        // not none. Rows that reach this point state both modes, so ANY never enters the
        // comparison.
        EXPECT_EQ(r.suse, c.smode != am::none);
        EXPECT_EQ(r.duse, c.dmode != am::none);
    }
}

// Needs no decoded table, so it stands outside the fixture and does not trigger the expansion.
TEST(MnemonicTable, NamesAndIds) {
    int entries = 0;
    while (mnemonic_table[entries].name[0]) entries++;
    // An empty name ends the table. It holds one entry more than the 112 ids checked below, so
    // neither number can be derived from the other.
    EXPECT_EQ(entries, 113);
    EXPECT_STREQ(mnemonic_name(MN_ILLEGAL), "ILLEGAL");
    EXPECT_STREQ(mnemonic_name(MN_CHK), "CHK");
    EXPECT_STREQ(mnemonic_name(MN_MOVEC2), "MOVEC2");
    EXPECT_STREQ(mnemonic_name(MN_FBcc), "FBcc");
    EXPECT_STREQ(mnemonic_name(MN_MMUOP), "MMUOP");
    // Every id 0 to 111 has a name.
    for (int id = 0; id <= MN_MMUOP; id++) EXPECT_STRNE(mnemonic_name(id), "") << "id " << id;
}

}  // namespace
