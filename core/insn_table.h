// Instruction definitions, the decoded instruction table and the folding of
// register variants into handler classes. Plain data and code without any
// emulator globals, so the handler generator links it too.
#pragma once

#include <cstdint>

// Operand modes of the decoded records.
namespace am {
// Zero is Dreg here, so a zero-filled record does not mean "no operand"; that state has to be
// stored explicitly as am::none. Its value 16 is also why smode and dmode need five bits.
enum : int {
    Dreg = 0,
    Areg = 1,
    Aind = 2,
    Aipi = 3,
    Apdi = 4,
    Ad16 = 5,
    Ad8r = 6,
    absw = 7,
    absl = 8,
    PC16 = 9,
    PC8r = 10,
    Immd = 11,
    imm0 = 12,
    imm1 = 13,
    imm2 = 14,
    immi = 15,
    none = 16,
};
}

// Operation sizes.
namespace sz {
// These are codes, not byte counts: 1 << size gives the bytes, so B is 1, W is 2 and L is 4.
enum : int { B = 0, W = 1, L = 2 };
}

// Mnemonic ids, as in mnemonic_table.
enum mnemonic_id : int {
    // The ids must stay below 256, because decoded_insn keeps them in a uint8_t.
    MN_ILLEGAL = 0, MN_OR = 1, MN_AND = 2, MN_EOR = 3, MN_ORSR = 4, MN_ANDSR = 5, MN_EORSR = 6,
    MN_SUB = 7, MN_SUBA = 8, MN_SUBX = 9, MN_SBCD = 10, MN_ADD = 11, MN_ADDA = 12, MN_ADDX = 13,
    MN_ABCD = 14, MN_NEG = 15, MN_NEGX = 16, MN_NBCD = 17, MN_CLR = 18, MN_NOT = 19, MN_TST = 20,
    MN_BTST = 21, MN_BCHG = 22, MN_BCLR = 23, MN_BSET = 24, MN_CMP = 25, MN_CMPM = 26, MN_CMPA = 27,
    MN_MVPRM = 28, MN_MVPMR = 29, MN_MOVE = 30, MN_MOVEA = 31, MN_MVSR2 = 32, MN_MV2SR = 33,
    MN_SWAP = 34, MN_EXG = 35, MN_EXT = 36, MN_MVMEL = 37, MN_MVMLE = 38, MN_TRAP = 39,
    MN_MVR2USP = 40, MN_MVUSP2R = 41, MN_RESET = 42, MN_NOP = 43, MN_STOP = 44, MN_RTE = 45,
    MN_RTD = 46, MN_LINK = 47, MN_UNLK = 48, MN_RTS = 49, MN_TRAPV = 50, MN_RTR = 51, MN_JSR = 52,
    MN_JMP = 53, MN_BSR = 54, MN_Bcc = 55, MN_LEA = 56, MN_PEA = 57, MN_DBcc = 58, MN_Scc = 59,
    MN_DIVU = 60, MN_DIVS = 61, MN_MULU = 62, MN_MULS = 63, MN_ASR = 64, MN_ASL = 65, MN_LSR = 66,
    MN_LSL = 67, MN_ROL = 68, MN_ROR = 69, MN_ROXL = 70, MN_ROXR = 71, MN_ASRW = 72, MN_ASLW = 73,
    MN_LSRW = 74, MN_LSLW = 75, MN_ROLW = 76, MN_RORW = 77, MN_ROXLW = 78, MN_ROXRW = 79,
    MN_CHK = 80, MN_CHK2 = 81, MN_MOVEC2 = 82, MN_MOVE2C = 83, MN_CAS = 84, MN_CAS2 = 85,
    MN_DIVL = 86, MN_MULL = 87, MN_BFTST = 88, MN_BFEXTU = 89, MN_BFCHG = 90, MN_BFEXTS = 91,
    MN_BFCLR = 92, MN_BFFFO = 93, MN_BFSET = 94, MN_BFINS = 95, MN_PACK = 96, MN_UNPK = 97,
    MN_TAS = 98, MN_BKPT = 99, MN_CALLM = 100, MN_RTM = 101, MN_TRAPcc = 102, MN_MOVES = 103,
    MN_FPP = 104, MN_FDBcc = 105, MN_FScc = 106, MN_FTRAPcc = 107, MN_FBcc = 108, MN_FSAVE = 109,
    MN_FRESTORE = 110, MN_MMUOP = 111,
};

// Opcode-field kind of an immi source (decoded_insn.stype).
namespace st {
// Unlike in am, none is zero here. Both enums are unscoped, so the namespace prefix is what keeps
// the two none values apart.
enum : int { none = 0, i = 1, J = 2, j = 3, k = 4, K = 5 };
}

struct insn_definition {
    uint32_t fixed_bits;
    int variable_count;
    uint8_t kinds[16];
    uint32_t fixed_mask;
    int cpu_level;
    const char* text;
};

struct decoded_insn {
    int32_t base_opcode;
    uint8_t dreg;
    uint8_t sreg;
    int8_t dpos;
    int8_t spos;
    uint8_t mnemonic;
    // The bit-fields from here on add up to 24 bits. A value too wide for its field loses its high
    // bits silently: a mode of 32 would be stored in smode as 0, which reads back as Dreg.
    unsigned cc : 4;
    unsigned size : 2;
    unsigned smode : 5;
    unsigned stype : 3;
    unsigned dmode : 5;
    unsigned suse : 1;
    unsigned duse : 1;
    unsigned cpu_level : 3;
};

struct mnemonic_entry {
    int id;
    const char* name;
};

// The bound is not part of this declaration, so sizeof cannot give the length to including files;
// loops take it from insn_definition_count.
extern const insn_definition insn_definitions[];
extern const int insn_definition_count;  // 166
extern const mnemonic_entry mnemonic_table[];
// A pointer, not an array, so sizeof does not give the table's size. Valid indexes run from 0 to
// 0xFFFF, the range of a 16-bit opcode word.
extern decoded_insn* decoded_insn_table;  // 65536 records
extern int cpu_handler_count;

// insn_table.cpp
void build_decoded_insn_table();
void expand_insn_definition(int index);
void fold_all_register_variants();
void fold_register_variants(uint32_t opcode);
const char* mnemonic_name(int id);
