// The disassembler and the register dump: listing lines, operand texts,
// condition annotations and the dump's layout, all read from standard output.
#include "core/disasm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/insn_table.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "tests/support/cpu_fixture.h"

namespace {

using cpu_test::poke_long;

// The disassembler writes to standard output, so its text is caught there. The flush is needed
// before the capture ends, because text still in the stdio buffer would be missing from the
// returned string. next may stay null when the caller does not need the address after the last
// line.
std::string listing(uint32_t address, int count, uint32_t* next = nullptr) {
    testing::internal::CaptureStdout();
    disassemble(address, next, count);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string register_dump(uint32_t* next) {
    testing::internal::CaptureStdout();
    print_cpu_registers(next);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Registers the effective addresses of the cases below are computed from.
void set_address_registers() {
    // The values make sign and size mistakes visible. D2 is -2 as a long. D3 has a zero low word,
    // so D3.W adds nothing while D3.L adds 0x10000. The low word of A3 is 0xFFF0, so A3.W counts
    // as -16 while A3.L is a large positive number.
    cpu_state.data_reg[1] = 3;
    cpu_state.data_reg[2] = 0xFFFFFFFE;
    cpu_state.data_reg[3] = 0x00010000;
    cpu_state.addr_reg[0] = 0x2000;
    cpu_state.addr_reg[1] = 0x3000;
    cpu_state.addr_reg[2] = 0x100;
    cpu_state.addr_reg[3] = 0x0000FFF0;
}

// A row pokes its words at address, sets Z and expects exactly one complete line, newline
// included. The line shows five raw words even when the instruction is shorter, so rows with fewer
// words rely on the memory behind them being zero.
struct LineCase {
    const char* what;
    int model;
    uint32_t address;
    std::vector<uint16_t> words;
    int z;
    const char* line;
};

// Branch targets count from the word after the opcode: BEQ.B at 0x1000 with 4 gives 0x1002 + 4 =
// 0x1006, and DBF with 0xFFFE gives 0x1002 - 2 = 0x1000. The brief index row adds up as 0x2000 + 3
// - 0x80 = 0x1F83.
const LineCase line_cases[] = {
    {"BEQ.B taken",
     2,
     0x1000,
     {0x6704, 0x0000},
     1,
     "00001000: 6704 0000 0000 0000 0000 BEQ.B #$00000004 == 00001006 (TRUE)\n"},
    {"BEQ.B not taken",
     2,
     0x1000,
     {0x6704, 0x0000},
     0,
     "00001000: 6704 0000 0000 0000 0000 BEQ.B #$00000004 == 00001006 (FALSE)\n"},
    {"DBF keeps the blank of F",
     2,
     0x1000,
     {0x51C8, 0xFFFE},
     0,
     "00001000: 51c8 fffe 0000 0000 0000 DBF .W D0,#$fffe == 00001000 (FALSE)\n"},
    {"BRA.B is BT",
     2,
     0x1000,
     {0x6002},
     0,
     "00001000: 6002 0000 0000 0000 0000 BT .B #$00000002 == 00001004 (TRUE)\n"},
    {"RTS: five raw words whatever the length",
     2,
     0x1000,
     {0x4E75, 0x4E71, 0x1234, 0xABCD, 0xFFFF},
     0,
     "00001000: 4e75 4e71 1234 abcd ffff RTS.L \n"},
    {"BSR.W target",
     2,
     0x1000,
     {0x6100, 0x0010},
     0,
     "00001000: 6100 0010 0000 0000 0000 BSR.W #$0010 == 00001012\n"},
    {"BSR.B backwards",
     2,
     0x1000,
     {0x61FE},
     0,
     "00001000: 61fe 0000 0000 0000 0000 BSR.B #$fffffffe == 00001000\n"},
    {"MOVEQ #-1", 2, 0x1000, {0x70FF}, 0, "00001000: 70ff 0000 0000 0000 0000 MOVE.L #$ffffffff,D0\n"},
    {"brief index with displacement 0x80",
     2,
     0x1000,
     {0x3030, 0x1080},
     0,
     "00001000: 3030 1080 0000 0000 0000 MOVE.W (A0, D1.W*1, $ffffff80) == $00001f83,D0\n"},
    {"index register word-sized: high half ignored",
     2,
     0x1000,
     {0x3030, 0x3000},
     0,
     "00001000: 3030 3000 0000 0000 0000 MOVE.W (A0, D3.W*1, $00) == $00002000,D0\n"},
    {"index register long-sized",
     2,
     0x1000,
     {0x3030, 0x3800},
     0,
     "00001000: 3030 3800 0000 0000 0000 MOVE.W (A0, D3.L*1, $00) == $00012000,D0\n"},
    {"line away from the PC",
     2,
     0x4000,
     {0x303A, 0xFFFE},
     0,
     "00004000: 303a fffe 0000 0000 0000 MOVE.W (PC,$fffe) == $00004000,D0\n"},
    {"MOVEC on the 68000 is ILLEGAL",
     0,
     0x1000,
     {0x4E7A, 0x0801},
     0,
     "00001000: 4e7a 0801 0000 0000 0000 ILLEGAL.L \n"},
    {"MOVEC on the 68010",
     1,
     0x1000,
     {0x4E7A, 0x0801},
     0,
     "00001000: 4e7a 0801 0000 0000 0000 MOVEC2.L #$0801\n"},
    {"MULL on the 68010 is ILLEGAL",
     1,
     0x1000,
     {0x4C00, 0x1000},
     0,
     "00001000: 4c00 1000 0000 0000 0000 ILLEGAL.L \n"},
    {"MULL on the 68020",
     2,
     0x1000,
     {0x4C00, 0x1000},
     0,
     "00001000: 4c00 1000 0000 0000 0000 MULL.L #$1000,D0\n"},
    {"FPU opcode on the 68020 is ILLEGAL",
     2,
     0x1000,
     {0xF200, 0x0000},
     0,
     "00001000: f200 0000 0000 0000 0000 ILLEGAL.L \n"},
    {"FPU opcode with the 68881",
     3,
     0x1000,
     {0xF200, 0x0000},
     0,
     "00001000: f200 0000 0000 0000 0000 FPP.L #$0000,D0\n"},
    {"MMUOP is ILLEGAL everywhere",
     3,
     0x1000,
     {0xF000, 0x0000},
     0,
     "00001000: f000 0000 0000 0000 0000 ILLEGAL.L \n"},
    {"no instruction at all", 2, 0x1000, {0xE1C0}, 0, "00001000: e1c0 0000 0000 0000 0000 ILLEGAL.L \n"},
};

TEST(Disassembler, GoldenLines) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.what);
        // The model decides which opcodes have a handler, so the same words may list differently:
        // 0x4C00 is ILLEGAL on model 1 and MULL on model 2.
        cpu_test::setup(c.model);
        set_address_registers();
        for (size_t i = 0; i < c.words.size(); i++)
            cpu_test::poke_word(c.address + 2 * (uint32_t)i, c.words[i]);
        // Z is the one flag a row can choose; it decides the TRUE or FALSE printed for the BEQ
        // rows.
        cpu_flags.z = c.z;
        EXPECT_EQ(listing(c.address, 1), c.line);
    }
}

TEST(Disassembler, NextAddressAndCount) {
    // On model 0 the MOVEC opcode has no handler, so its extension word 0x0801 is not skipped and
    // would be listed next as an opcode of its own.
    cpu_test::setup(0);
    cpu_test::load_code({0x4E7A, 0x0801, 0x4E71});
    uint32_t next = 0;
    // An opcode without a handler takes exactly two bytes.
    listing(0x1000, 1, &next);
    EXPECT_EQ(next, 0x1002u);

    cpu_test::setup(2);
    cpu_test::load_code({0x4E71, 0x303C, 0x1234, 0x4E75});
    // The three instructions take 2, 4 and 2 bytes, so next ends at 0x1008. The raw words of a
    // line run on into the following instructions.
    EXPECT_EQ(listing(0x1000, 3, &next),
              "00001000: 4e71 303c 1234 4e75 0000 NOP.L \n"
              "00001002: 303c 1234 4e75 0000 0000 MOVE.W #$1234,D0\n"
              "00001006: 4e75 0000 0000 0000 0000 RTS.L \n");
    EXPECT_EQ(next, 0x1008u);

    next = 0;
    // A count of 0 prints nothing but still stores the start address in next, so callers can
    // continue from it.
    EXPECT_EQ(listing(0x1234, 0, &next), "");
    EXPECT_EQ(next, 0x1234u);
    EXPECT_EQ(current_pc(), 0x1000u) << "disassembling moves no program counter";
}

TEST(Disassembler, ConditionNamesAndTruth) {
    cpu_test::setup(2);
    // Scc.B D0 for every condition; the annotation shows the truth on the
    // current flags.
    static const char* const names[16] = {"ST .B", "SF .B", "SHI.B", "SLS.B", "SCC.B", "SCS.B",
                                          "SNE.B", "SEQ.B", "SVC.B", "SVS.B", "SPL.B", "SMI.B",
                                          "SGE.B", "SLT.B", "SGT.B", "SLE.B"};
    // The truth rows are indexed by condition number, in the order of names. With the flags clear,
    // the even conditions hold: T, HI, CC, NE, VC, PL, GE and GT.
    static const bool clear_truth[16] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    // With the flags all set, N equals V, so GE holds and LT does not. GT still fails because Z is
    // set, and LE holds for the same reason.
    static const bool set_truth[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1};
    // N without V is what separates the signed conditions: LT and LE hold while GE and GT fail.
    static const bool n_only_truth[16] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int cc = 0; cc < 16; cc++) {
        SCOPED_TRACE(names[cc]);
        // Skipping the S leaves the two characters of the condition, including the padding blank
        // of the one-letter names: "ST .B" gives "T ".
        EXPECT_STREQ(condition_names[cc], std::string(names[cc] + 1, 2).c_str());
        // The condition sits in bits 8 to 11, so condition 7 gives 0x57C0, SEQ.B D0.
        cpu_test::poke_word(0x1000, 0x50C0u | (uint32_t)cc << 8);
        struct {
            cpu_flag_record flags;
            const bool* truth;
        } rows[] = {
            {{0, 0, 0, 0, 0}, clear_truth}, {{1, 1, 1, 1, 1}, set_truth}, {{0, 0, 1, 0, 0}, n_only_truth}};
        for (const auto& row : rows) {
            cpu_flags = row.flags;
            char head[64];
            std::snprintf(head, sizeof head, "00001000: %04x 0000 0000 0000 0000 ",
                          0x50C0u | (unsigned)cc << 8);
            // Scc has no displacement, so the address in the annotation is simply that of the next
            // instruction, 0x1002.
            EXPECT_EQ(listing(0x1000, 1), std::string(head) + names[cc] + " D0 == 00001002 (" +
                                              (row.truth[cc] ? "TRUE" : "FALSE") + ")\n");
        }
    }
}

TEST(Disassembler, ConditionalWithoutOperandsShowsTheNextAddress) {
    cpu_test::setup(2);
    cpu_test::load_code({0x57FC});  // TRAPEQ
    cpu_flags.z = 1;
    // The two blanks before == are intended: one ends the mnemonic, the other begins the
    // annotation, and the operand text between them is empty.
    EXPECT_EQ(listing(0x1000, 1), "00001000: 57fc 0000 0000 0000 0000 TRAPEQ.L  == 00001002 (TRUE)\n");
}

// For the immi rows reg is not a register number but the value itself: 0x80 is taken as a signed
// byte and gives -128.
struct OperandCase {
    const char* what;
    int reg, mode, size;
    std::vector<uint16_t> words;  // at the position, 0x3000
    const char* text;
    // The immediate modes imm0, imm1, imm2 and immi return their value sign-extended: the word
    // 0x12F0 as imm0 uses the low byte 0xF0 and returns -16. In the other rows, Immd included, the
    // result is 0 and the text is what counts.
    int32_t result;
    int32_t consumed;
};

// The memory-indirect rows show where the index is added. Preindexed: 0x3000 + 4093 + 3 = 0x4000
// holds 0x12340, plus 4 is 0x12344. Postindexed: 0x2000 + 0x3000 = 0x5000 holds 0x10340, plus 3
// minus 16 is 0x10333. PC-relative rows count from 0x3000, the address of their extension word.
const OperandCase operand_cases[] = {
    {"Dreg", 5, am::Dreg, sz::L, {}, "D5", 0, 0},
    {"Areg", 6, am::Areg, sz::L, {}, "A6", 0, 0},
    {"Aind", 2, am::Aind, sz::W, {}, "(A2)", 0, 0},
    {"Aipi", 3, am::Aipi, sz::B, {}, "(A3)+", 0, 0},
    {"Apdi", 4, am::Apdi, sz::W, {}, "-(A4)", 0, 0},
    {"Ad16", 0, am::Ad16, sz::W, {0x0010}, "(A0,$0010) == $00002010", 0, 2},
    {"Ad16 negative", 1, am::Ad16, sz::W, {0x8000}, "(A1,$8000) == $ffffb000", 0, 2},
    {"Ad8r brief, address index", 0, am::Ad8r, sz::W, {0xA810}, "(A0, A2.L*1, $10) == $00002110", 0, 2},
    {"Ad8r brief, scale 8", 1, am::Ad8r, sz::W, {0x1E7F}, "(A1, D1.L*8, $7f) == $00003097", 0, 2},
    {"absw positive", 0, am::absw, sz::W, {0x7FFE}, "$00007ffe", 0, 2},
    {"absw negative", 0, am::absw, sz::W, {0x8000}, "$ffff8000", 0, 2},
    {"absl", 0, am::absl, sz::W, {0xFFFF, 0xFFFE}, "$fffffffe", 0, 4},
    {"PC16", 0, am::PC16, sz::W, {0x0004}, "(PC,$0004) == $00003004", 0, 2},
    {"PC8r brief", 0, am::PC8r, sz::W, {0x1002}, "(PC, D1.W*1, $02) == $00003005", 0, 2},
    {"PC8r full, long displacements, preindexed",
     0,
     am::PC8r,
     sz::W,
     {0x1133, 0x0000, 0x0FFD, 0x0000, 0x0004},
     "(PC, D1.W*1+4093)+4 == $00012344",
     0,
     10},
    {"Ad8r full, negative outer word, postindexed",
     0,
     am::Ad8r,
     sz::W,
     {0x1926, 0x3000, 0xFFF0},
     "(A0, D1.L*1+12288)+-16 == $00010333",
     0,
     6},
    {"Immd byte: low byte of the word", 0, am::Immd, sz::B, {0xAB12}, "#$12", 0, 2},
    {"Immd word", 0, am::Immd, sz::W, {0xBEEF}, "#$beef", 0, 2},
    {"Immd long", 0, am::Immd, sz::L, {0xDEAD, 0xBEEF}, "#$deadbeef", 0, 4},
    {"imm0", 0, am::imm0, sz::L, {0x12F0}, "#$f0", -16, 2},
    {"imm1", 0, am::imm1, sz::L, {0x8000}, "#$8000", -32768, 2},
    {"imm2", 0, am::imm2, sz::W, {0x8000, 0x0001}, "#$80000001", (int32_t)0x80000001, 4},
    {"immi negative", 0x80, am::immi, sz::L, {}, "#$ffffff80", -128, 0},
    {"immi quick 8", 8, am::immi, sz::W, {}, "#$00000008", 8, 0},
};

TEST(Disassembler, FormatOperandIntoText) {
    cpu_test::setup(2);
    set_address_registers();
    poke_long(0x4000, 0x00012340);  // pointer of the preindexed case
    poke_long(0x5000, 0x00010340);  // pointer of the postindexed case
    for (const OperandCase& c : operand_cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.words.size(); i++) cpu_test::poke_word(0x3000 + 2 * (uint32_t)i, c.words[i]);
        // format_operand reads its words at the current PC plus disasm_offset. The offset moves on
        // as words are used, so it must be set again for each row.
        disasm_offset = (int32_t)(0x3000 - current_pc());
        // The text starts non-empty to show that the operand is appended to it and does not
        // replace it.
        char text[256] = "x:";
        int32_t result = format_operand(c.reg, c.mode, c.size, text);
        EXPECT_EQ(std::string(text), std::string("x:") + c.text);
        EXPECT_EQ(result, c.result);
        // The advance in bytes is what lets a following operand, and then the next instruction, be
        // found. A full extension with two long displacements takes 2 + 4 + 4 = 10.
        EXPECT_EQ(disasm_offset, (int32_t)(0x3000 - current_pc()) + c.consumed);
    }
}

TEST(Disassembler, FormatOperandPrintsWithoutText) {
    cpu_test::setup(2);
    cpu_test::poke_word(0x3000, 0x1234);
    disasm_offset = (int32_t)(0x3000 - current_pc());
    testing::internal::CaptureStdout();
    // With a null text the operand goes to standard output, while the value is returned as before.
    int32_t result = format_operand(0, am::imm1, sz::W, nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "#$1234");
    EXPECT_EQ(result, 0x1234);
}

TEST(Disassembler, FormatOperandNeverOverrunsTheText) {
    cpu_test::setup(2);
    set_address_registers();
    // A full extension word with two long displacements gives a text far longer than the few bytes
    // left in the buffer.
    cpu_test::poke_words(0x3000, {0x1D33, 0x7FFF, 0xFFFF, 0x8000, 0x0000});
    // format_operand is not told the buffer size, so callers must provide 256 bytes. With 250
    // characters in place, just five more and the terminator fit. The 0x5A bytes from 256 on
    // reveal a write past that limit.
    char area[300];
    std::memset(area, 'x', 250);
    area[250] = 0;
    std::memset(area + 256, 0x5A, sizeof area - 256);
    disasm_offset = (int32_t)(0x3000 - current_pc());
    format_operand(0, am::Ad8r, sz::L, area);
    // The operand is cut off at 255 characters, which leaves the last of the 256 bytes for the
    // terminator.
    EXPECT_EQ(std::strlen(area), 255u);
    for (size_t i = 256; i < sizeof area; i++) ASSERT_EQ(area[i], 0x5A) << "byte " << i;
}

// The listing of an assembled program, line by line: each line starts where
// the previous one ended.
struct ProgramLine {
    uint32_t address;
    const char* text;  // after the address and the five raw words
};

const ProgramLine program_lines[] = {
    {0x1000, "MOVE.W D1,D0"},
    {0x1002, "MOVE.L A1,D0"},
    {0x1004, "MOVE.B (A0),D0"},
    {0x1006, "MOVE.W (A0)+,-(A1)"},
    {0x1008, "MOVE.L (A0,$fff8) == $00001ff8,D0"},
    {0x100c, "MOVE.W (A0, D1.W*1, $04) == $00002007,D0"},
    {0x1010, "MOVE.W (A0, D2.L*4, $ffffff80) == $00001f78,D0"},
    {0x1014, "MOVE.L (A1, A0.W*8, $00) == $00013000,(A0)"},
    {0x1018, "MOVE.W (A0, D1.L*4+-4)+0 == $00002008,D0"},
    {0x101e, "MOVE.W (A0, D1.L*4+65536)+0 == $0001200c,D0"},
    {0x1026, "MOVE.W (A0, D1.L*4+4)+8 == $00005008,D0"},
    {0x102e, "MOVE.W (A0, D1.L*4+16)+-1 == $0000500b,D0"},
    {0x1038, "MOVE.W (D1.L*4+0)+0 == $00abcde0,D0"},
    {0x103c, "MOVE.W (A0, D3.W*1+2)+0 == $00002002,D0"},
    {0x1042, "MOVE.W (PC, A3.W*2+256)+0 == $00001124,D0"},
    {0x1048, "MOVE.W $00001234,D0"},
    {0x104c, "MOVE.W $ffff8000,D0"},
    {0x1050, "MOVE.W $00123456,D0"},
    {0x1056, "MOVE.W (PC,$0010) == $00001068,D0"},
    {0x105a, "MOVE.W (PC, D1.L*2, $fffffffe) == $00001060,D0"},
    {0x105e, "MOVE.B #$12,D0"},
    {0x1062, "MOVE.W #$1234,D0"},
    {0x1066, "MOVE.L #$12345678,D0"},
    {0x106c, "MOVE.L #$ffffffff,D0"},
    {0x106e, "MOVE.L #$0000007f,D7"},
    {0x1070, "ADDA.W #$00000008,A0"},
    {0x1072, "SUB.L #$00000001,D3"},
    {0x1074, "LSL.B #$00000008,D1"},
    {0x1076, "ASR.W D2,D3"},
    {0x1078, "ROXLW.W (A0)"},
    {0x107a, "TRAP.L #$0000000f"},
    {0x107c, "BKPT.L #$00000003"},
    {0x107e, "OR.B #$01,D0"},
    {0x1082, "ORSR.W #$0700"},
    {0x1086, "ANDSR.B #$00fe"},
    {0x108a, "STOP.L #$2700"},
    {0x108e, "LINK.W A6,#$fff0"},
    {0x1092, "LINK.L A6,#$fff00000"},
    {0x1098, "RTD.L #$0008"},
    {0x109c, "MVMLE.L #$fffe,-(A7)"},
    {0x10a0, "MVMEL.W #$0201,(A7)+"},
    {0x10a4, "BTST.L #$0003,D0"},
    {0x10a8, "BTST.B D1,(A0)"},
    {0x10aa, "BSET.B #$0007,(A1)+"},
    {0x10ae, "BFTST.L #$0108,(A0)"},
    {0x10b2, "MULL.L #$1000,D0"},
    {0x10b6, "DIVL.L #$3c02,#$00000003"},
    {0x10be, "MOVEC2.L #$0801"},
    {0x10c2, "MOVE2C.L #$1002"},
    {0x10c6, "MVSR2.W D0"},
    {0x10c8, "MVSR2.B D1"},
    {0x10ca, "MV2SR.W #$2700"},
    {0x10ce, "MVUSP2R.L A0"},
    {0x10d0, "MVR2USP.L A1"},
    {0x10d2, "EXG.L D0,D1"},
    {0x10d4, "EXG.L A0,A1"},
    {0x10d6, "EXG.L D2,A3"},
    {0x10d8, "CMPM.B (A0)+,(A1)+"},
    {0x10da, "ADDX.L -(A0),-(A1)"},
    {0x10dc, "ABCD.B D1,D2"},
    {0x10de, "CAS.W #$0040,(A0)"},
    {0x10e2, "CAS2.L #$808090c1"},
    {0x10e8, "CHK2.L #$4800,(A0)"},
    {0x10ec, "MOVES.W #$0800,(A0)"},
    {0x10f0, "CHK.W (A0),D1"},
    {0x10f2, "LEA.L (A0,$0008) == $00002008,A1"},
    {0x10f6, "PEA.L (A1)"},
    {0x10f8, "JSR.L (A0)"},
    {0x10fa, "JMP.L (PC,$0040) == $0000113c"},
    {0x10fe, "SWAP.W D3"},
    {0x1100, "EXT.W D1"},
    {0x1102, "EXT.L D1"},
    {0x1104, "EXT.B D1"},
    {0x1106, "TAS.B (A0)"},
    {0x1108, "CLR.L -(A7)"},
    {0x110a, "TST.L A0"},
    {0x110c, "NEG.B D0"},
    {0x110e, "SCS.B D0 == 00001110 (FALSE)"},
    {0x1110, "SNE.B (A0) == 00001112 (TRUE)"},
    {0x1112, "ADD.L D0,(A0)"},
    {0x1114, "ADDA.W D1,A2"},
    {0x1116, "SUB.B (A0),D1"},
    {0x1118, "CMPA.L #$00001000,A0"},
    {0x111e, "CMP.W #$0005,(A0)"},
    {0x1122, "EOR.L D1,D2"},
    {0x1124, "MULS.W D0,D1"},
    {0x1126, "DIVU.W #$000a,D2"},
    {0x112a, "NOP.L "},
    {0x112c, "RTS.L "},
    {0x112e, "RTE.L "},
    {0x1130, "RTR.L "},
    {0x1132, "TRAPV.L "},
    {0x1134, "RESET.L "},
    {0x1136, "ILLEGAL.L "},
    {0x1138, "BEQ.B #$00000004 == 0000113e (FALSE)"},
    {0x113a, "BNE.B #$00000002 == 0000113e (TRUE)"},
    {0x113c, "NOP.L "},
    {0x113e, "BT .W #$fffe == 0000113e (TRUE)"},
    {0x1142, "BSR.W #$fffa == 0000113e"},
    {0x1146, "BSR.B #$fffffff6 == 0000113e"},
    {0x1148, "BSR.L #$fffffff4 == 0000113e"},
    {0x114e, "BHI.L #$ffffffee == 0000113e (TRUE)"},
    {0x1154, "DBF .W D0,#$ffe8 == 0000113e (FALSE)"},
    {0x1158, "DBEQ.W D1,#$ffe4 == 0000113e (FALSE)"},
    {0x115c, "TRAPEQ.L  == 0000115e (FALSE)"},
    {0x115e, "TRAPNE.L #$0005 == 00001165 (TRUE)"},
    {0x1162, "TRAPCS.L #$00000006 == 0000116a (FALSE)"},
};

TEST(Disassembler, AssembledProgram) {
    cpu_test::setup(2);
    // Without the program every line below would fail, so a failed load ends the test here.
    ASSERT_TRUE(cpu_test::load_program("disasm_modes_020"));
    set_address_registers();
    // The pointers go in after the program is loaded, as the effective addresses in the listing
    // depend on these memory contents.
    poke_long(0x2010, 0x00005000);  // pointer of the memory-indirect lines
    poke_long(0x0000, 0x00ABCDE0);  // pointer of the fully suppressed line
    cpu_flags = {0, 0, 0, 0, 0};
    uint32_t address = 0x1000;
    for (const ProgramLine& l : program_lines) {
        SCOPED_TRACE(l.text);
        // A wrong instruction length shifts the rest of the listing. Stopping at the first
        // mismatch points at the instruction before this one and avoids a long run of follow-up
        // failures.
        ASSERT_EQ(address, l.address);
        std::string line = listing(address, 1, &address);
        char head[16];
        std::snprintf(head, sizeof head, "%08x: ", (unsigned)l.address);
        EXPECT_EQ(line.substr(0, 10), head);
        // "%04x " five times after the address.
        ASSERT_GE(line.size(), 35u);
        EXPECT_EQ(line.substr(35), std::string(l.text) + "\n");
    }
    // The last instruction, at 0x1162, has a long operand and takes 6 bytes, so the program ends
    // at 0x1168.
    EXPECT_EQ(address, 0x1168u);
}

// Register dump.

void set_dump_state() {
    // The registers get distinct values, so a swapped pair in the dump shows up. With s set and m
    // clear, A7 is the interrupt stack, which makes the 0x333 in isp a stale value that the dump
    // has to replace.
    for (int i = 0; i < 8; i++) {
        cpu_state.data_reg[i] = 0x10000000u + (uint32_t)i;
        cpu_state.addr_reg[i] = 0x20000000u + (uint32_t)i;
    }
    cpu_state.addr_reg[7] = 0x7000;
    cpu_state.usp = 0x111;
    cpu_state.isp = 0x333;
    cpu_state.msp = 0x222;
    cpu_state.vbr = 0x400;
    cpu_state.t1 = 1;
    cpu_state.t0 = 0;
    cpu_state.s = 1;
    cpu_state.m = 0;
    cpu_state.imask = 3;
    cpu_flags = {1, 1, 0, 0, 1};  // c z n v x
    const double fp[8] = {0, 1.5, -2, 1e10, 0.1, 0, 0, 3};
    for (int i = 0; i < 8; i++) cpu_state.fp_reg[i] = fp[i];
    // Bit 27 is N and bit 25 is I, so the dump must show N=1 and I=1 with Z and NAN at 0. These
    // are separate from the integer flags, where N is 0.
    cpu_state.fpsr = 0x0A000000;  // N and I
}

TEST(RegisterDump, Layout) {
    cpu_test::setup(2);
    cpu_test::load_code({0x4E71, 0x4E75});
    set_dump_state();
    uint32_t next = 0;
    // ISP shows 00007000, the live A7, and not the 0x333 stored in the field. The dump closes with
    // the instruction at the PC and, when next is given, the address behind it.
    EXPECT_EQ(register_dump(&next),
              "D0: 10000000 D1: 10000001 D2: 10000002 D3: 10000003 \n"
              "D4: 10000004 D5: 10000005 D6: 10000006 D7: 10000007 \n"
              "A0: 20000000 A1: 20000001 A2: 20000002 A3: 20000003 \n"
              "A4: 20000004 A5: 20000005 A6: 20000006 A7: 00007000 \n"
              "USP=00000111 ISP=00007000 MSP=00000222 VBR=00000400\n"
              "T=10 S=1 M=0 X=1 N=0 Z=1 V=0 C=1 IMASK=3\n"
              "FP0: 0 FP1: 1.5 FP2: -2 FP3: 1e+10 \n"
              "FP4: 0.1 FP5: 0 FP6: 0 FP7: 3 \n"
              "N=1 Z=0 I=1 NAN=0\n"
              "00001000: 4e71 4e75 0000 0000 0000 NOP.L \n"
              "next PC: 00001002\n");
    EXPECT_EQ(next, 0x1002u);

    // Without next: no "next PC" line.
    std::string dump = register_dump(nullptr);
    EXPECT_EQ(dump.find("next PC"), std::string::npos);
    EXPECT_NE(dump.find("00001000: 4e71 4e75 0000 0000 0000 NOP.L \n"), std::string::npos);
}

// The dump first saves A7 into the field that s and m select, so it changes cpu_state. The test
// checks both the printed line and the three fields afterwards: the selected one takes 0x7000, the
// other two keep their values and A7 itself does not move.
TEST(RegisterDump, ActiveStackIsLive) {
    struct Case {
        const char* what;
        int s, m;
        const char* stack_line;
        uint32_t usp, isp, msp;
    } cases[] = {
        {"user", 0, 0, "USP=00007000 ISP=00000333 MSP=00000222 VBR=00000400\n", 0x7000, 0x333, 0x222},
        {"supervisor, interrupt stack", 1, 0, "USP=00000111 ISP=00007000 MSP=00000222 VBR=00000400\n", 0x111,
         0x7000, 0x222},
        {"supervisor, master stack", 1, 1, "USP=00000111 ISP=00000333 MSP=00007000 VBR=00000400\n", 0x111,
         0x333, 0x7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_test::setup(2);
        cpu_test::load_code({0x4E71});
        set_dump_state();
        // s and m are written directly after set_dump_state, so no stack pointers are exchanged
        // and A7 stays at 0x7000 in each case.
        cpu_state.s = (uint8_t)c.s;
        cpu_state.m = (uint8_t)c.m;
        std::string dump = register_dump(nullptr);
        EXPECT_NE(dump.find(c.stack_line), std::string::npos) << dump;
        EXPECT_EQ(cpu_state.usp, c.usp);
        EXPECT_EQ(cpu_state.isp, c.isp);
        EXPECT_EQ(cpu_state.msp, c.msp);
        EXPECT_EQ(cpu_state.addr_reg[7], 0x7000u);
    }
}

TEST(RegisterDump, PrefetchLineOnlyWithTheCompatibleCore) {
    cpu_test::setup(2);
    cpu_test::load_code({0x4E71});
    set_dump_state();
    // The last two bytes differ from the memory at the PC, so the printed 4e71a005 must come from
    // the prefetch buffer, in byte order.
    const uint8_t prefetch[4] = {0x4E, 0x71, 0xA0, 0x05};
    std::memcpy(cpu_state.prefetch, prefetch, 4);
    EXPECT_EQ(register_dump(nullptr).find("prefetch"), std::string::npos);
    current_options.compatible_core = 1;
    std::string dump = register_dump(nullptr);
    // The option is global, so it is switched back before the check to keep it from reaching later
    // tests.
    current_options.compatible_core = 0;
    EXPECT_NE(dump.find("N=1 Z=0 I=1 NAN=0\nprefetch 4e71a005\n00001000: 4e71 "), std::string::npos) << dump;
}

}  // namespace
