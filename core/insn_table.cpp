// The instruction definitions, their expansion into the decoded table and the
// folding of register variants into handler classes.
#include "core/insn_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_stubs.h"

namespace {

// Kind codes of the variable opcode bits.
enum kind_code : uint8_t {
    // These codes index the arrays of field_state, so KIND_COUNT must stay above the largest. Zero
    // is left free because kind_of_letter returns it for a letter it doesn't know. Upper and lower
    // case are separate kinds.
    K_c = 2, K_C = 3, K_f = 4, K_i = 5, K_I = 6, K_j = 7, K_J = 8, K_k = 9, K_K = 10,
    K_S = 11, K_s = 12, K_D = 13, K_d = 14, K_r = 15, K_R = 16, K_z = 17,
    KIND_COUNT = 18,
};

constexpr uint8_t kind_of_letter(char ch) {
    switch (ch) {
    case 'c': return K_c;
    case 'C': return K_C;
    case 'f': return K_f;
    case 'i': return K_i;
    case 'I': return K_I;
    case 'j': return K_j;
    case 'J': return K_J;
    case 'k': return K_k;
    case 'K': return K_K;
    case 'S': return K_S;
    case 's': return K_s;
    case 'D': return K_D;
    case 'd': return K_d;
    case 'r': return K_r;
    case 'R': return K_R;
    case 'z': return K_z;
    default: return 0;
    }
}

// A definition from its 16-character pattern (bit 15 first): "0" and "1" are
// fixed bits, letters variable bits of that kind.
constexpr insn_definition def(const char* pattern, int level, const char* text) {
    // The fields start out empty: a fixed bit goes into fixed_mask, and into fixed_bits as well
    // when it is 1.
    insn_definition d{0, 0, {}, 0, level, text};
    for (int i = 0; i < 16; i++) {
        uint32_t bit = 1u << (15 - i);
        char ch = pattern[i];
        if (ch == '0' || ch == '1') {
            d.fixed_mask |= bit;
            if (ch == '1') d.fixed_bits |= bit;
        } else {
            // Kinds are recorded from the highest variable bit down. expand_insn_definition walks
            // the opcode in the same order and relies on it to match bits with letters.
            d.kinds[d.variable_count++] = kind_of_letter(ch);
        }
    }
    return d;
}

}  // namespace

// The text after the pattern is a small language: mnemonic, optional size, then up to two
// operands. "[!A,B]" refuses the listed modes, "[A,B]" accepts just those, and "[A-B]" accepts A
// but records B. Patterns may overlap as long as the mode lists and the tests in
// expand_insn_definition leave one definition per opcode; otherwise the later one overwrites the
// earlier. The number is the lowest cpu_model that gets a handler for the instruction.
const insn_definition insn_definitions[] = {
    def("0000000000111100", 0, "ORSR.B  #1"),  // 0
    def("0000000001111100", 0, "ORSR.W  #1"),  // 1
    def("00000zz011SSSsss", 2, "CHK2.z  #1,s[!Dreg,Areg,Aipi,Apdi,Immd]"),  // 2
    def("00000000zzDDDddd", 0, "OR.z    #z,d[!Areg]"),  // 3
    def("0000001000111100", 0, "ANDSR.B #1"),  // 4
    def("0000001001111100", 0, "ANDSR.W #1"),  // 5
    def("00000010zzDDDddd", 0, "AND.z   #z,d[!Areg]"),  // 6
    def("00000100zzDDDddd", 0, "SUB.z   #z,d[!Areg]"),  // 7
    def("00000110zzDDDddd", 0, "ADD.z   #z,d[!Areg]"),  // 8
    def("0000011011SSSsss", 2, "CALLM   s[!Dreg,Areg,Aipi,Apdi,Immd]"),  // 9
    def("0000011011SSSsss", 2, "RTM     s[Dreg,Areg]"),  // 10
    def("0000100000SSSsss", 0, "BTST    #1,s[!Areg]"),  // 11
    def("0000100001SSSsss", 0, "BCHG    #1,s[!Areg,Immd]"),  // 12
    def("0000100010SSSsss", 0, "BCLR    #1,s[!Areg,Immd]"),  // 13
    def("0000100011SSSsss", 0, "BSET    #1,s[!Areg,Immd]"),  // 14
    def("0000101000111100", 0, "EORSR.B #1"),  // 15
    def("0000101001111100", 0, "EORSR.W #1"),  // 16
    def("00001010zzDDDddd", 0, "EOR.z   #z,d[!Areg]"),  // 17
    def("00001100zzSSSsss", 0, "CMP.z   #z,s[!Areg,Immd]"),  // 18
    def("0000101011SSSsss", 2, "CAS.B   #1,s[!Dreg,Areg,Immd,PC8r,PC16]"),  // 19
    def("0000110011SSSsss", 2, "CAS.W   #1,s[!Dreg,Areg,Immd,PC8r,PC16]"),  // 20
    def("0000110011111100", 2, "CAS2.W  #2"),  // 21
    def("00001110zzSSSsss", 2, "MOVES.z #1,s[!Dreg,Areg,Immd,PC8r,PC16]"),  // 22
    def("0000111011SSSsss", 2, "CAS.L   #1,s[!Dreg,Areg,Immd,PC8r,PC16]"),  // 23
    def("0000111011111100", 2, "CAS2.L  #2"),  // 24
    def("0000rrr100DDDddd", 0, "MVPMR.W d[Areg-Ad16],Dr"),  // 25
    def("0000rrr101DDDddd", 0, "MVPMR.L d[Areg-Ad16],Dr"),  // 26
    def("0000rrr110DDDddd", 0, "MVPRM.W Dr,d[Areg-Ad16]"),  // 27
    def("0000rrr111DDDddd", 0, "MVPRM.L Dr,d[Areg-Ad16]"),  // 28
    def("0000rrr100SSSsss", 0, "BTST    Dr,s[!Areg]"),  // 29
    def("0000rrr101SSSsss", 0, "BCHG    Dr,s[!Areg,Immd]"),  // 30
    def("0000rrr110SSSsss", 0, "BCLR    Dr,s[!Areg,Immd]"),  // 31
    def("0000rrr111SSSsss", 0, "BSET    Dr,s[!Areg,Immd]"),  // 32
    def("0001dddDDDSSSsss", 0, "MOVE.B  s,d[!Areg]"),  // 33
    def("0010dddDDDSSSsss", 0, "MOVEA.L s,d[Areg]"),  // 34
    def("0010dddDDDSSSsss", 0, "MOVE.L  s,d[!Areg]"),  // 35
    def("0011dddDDDSSSsss", 0, "MOVEA.W s,d[Areg]"),  // 36
    def("0011dddDDDSSSsss", 0, "MOVE.W  s,d[!Areg]"),  // 37
    def("01000000zzDDDddd", 0, "NEGX.z  d[!Areg]"),  // 38
    def("0100000011DDDddd", 0, "MVSR2.W d[!Areg]"),  // 39
    def("01000010zzDDDddd", 0, "CLR.z   d[!Areg]"),  // 40
    def("0100001011DDDddd", 1, "MVSR2.B d[!Areg]"),  // 41
    def("01000100zzDDDddd", 0, "NEG.z   d[!Areg]"),  // 42
    def("0100010011SSSsss", 0, "MV2SR.B s[!Areg]"),  // 43
    def("01000110zzDDDddd", 0, "NOT.z   d[!Areg]"),  // 44
    def("0100011011SSSsss", 0, "MV2SR.W s[!Areg]"),  // 45
    def("0100100000001rrr", 2, "LINK.L  Ar,#2"),  // 46
    def("0100100000DDDddd", 0, "NBCD.B  d[!Areg]"),  // 47
    def("0100100001001kkk", 2, "BKPT    #k"),  // 48
    def("0100100001SSSsss", 0, "SWAP.W  s[Dreg]"),  // 49
    def("0100100001SSSsss", 0, "PEA.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),  // 50
    def("0100100010DDDddd", 0, "EXT.W   d[Dreg]"),  // 51
    def("0100100010DDDddd", 0, "MVMLE.W #1,d[!Dreg,Areg,Aipi]"),  // 52
    def("0100100011DDDddd", 0, "EXT.L   d[Dreg]"),  // 53
    def("0100100011DDDddd", 0, "MVMLE.L #1,d[!Dreg,Areg,Aipi]"),  // 54
    def("0100100111DDDddd", 0, "EXT.B   d[Dreg]"),  // 55
    def("01001010zzSSSsss", 0, "TST.z   s"),  // 56
    def("0100101011DDDddd", 0, "TAS.B   d[!Areg]"),  // 57
    def("0100101011111100", 0, "ILLEGAL"),  // 58
    def("0100110000SSSsss", 2, "MULL.L  #1,s[!Areg]"),  // 59
    def("0100110001SSSsss", 2, "DIVL.L  #1,s[!Areg]"),  // 60
    def("0100110010SSSsss", 0, "MVMEL.W #1,s[!Dreg,Areg,Apdi,Immd]"),  // 61
    def("0100110011SSSsss", 0, "MVMEL.L #1,s[!Dreg,Areg,Apdi,Immd]"),  // 62
    def("010011100100JJJJ", 0, "TRAP    #J"),  // 63
    def("0100111001010rrr", 0, "LINK.W  Ar,#1"),  // 64
    def("0100111001011rrr", 0, "UNLK.L  Ar"),  // 65
    def("0100111001100rrr", 0, "MVR2USP.L Ar"),  // 66
    def("0100111001101rrr", 0, "MVUSP2R.L Ar"),  // 67
    def("0100111001110000", 0, "RESET"),  // 68
    def("0100111001110001", 0, "NOP"),  // 69
    def("0100111001110010", 0, "STOP    #1"),  // 70
    def("0100111001110011", 0, "RTE"),  // 71
    def("0100111001110100", 0, "RTD     #1"),  // 72
    def("0100111001110101", 0, "RTS"),  // 73
    def("0100111001110110", 0, "TRAPV"),  // 74
    def("0100111001110111", 0, "RTR"),  // 75
    def("0100111001111010", 1, "MOVEC2  #1"),  // 76
    def("0100111001111011", 1, "MOVE2C  #1"),  // 77
    def("0100111010SSSsss", 0, "JSR.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),  // 78
    def("0100rrr100SSSsss", 0, "CHK.L   s[!Areg],Dr"),  // 79
    def("0100rrr110SSSsss", 0, "CHK.W   s[!Areg],Dr"),  // 80
    def("0100111011SSSsss", 0, "JMP.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),  // 81
    def("0100rrr111SSSsss", 0, "LEA.L   s[!Dreg,Areg,Aipi,Apdi,Immd],Ar"),  // 82
    def("0101jjj0zzDDDddd", 0, "ADDA.z  #j,d[Areg]"),  // 83
    def("0101jjj0zzDDDddd", 0, "ADD.z   #j,d[!Areg]"),  // 84
    def("0101jjj1zzDDDddd", 0, "SUBA.z  #j,d[Areg]"),  // 85
    def("0101jjj1zzDDDddd", 0, "SUB.z   #j,d[!Areg]"),  // 86
    def("0101cccc11001rrr", 0, "DBcc.W  Dr,#1"),  // 87
    def("0101cccc11DDDddd", 0, "Scc.B   d[!Areg]"),  // 88
    def("0101cccc11111010", 2, "TRAPcc  #1"),  // 89
    def("0101cccc11111011", 2, "TRAPcc  #2"),  // 90
    def("0101cccc11111100", 2, "TRAPcc"),  // 91
    def("0110000100000000", 0, "BSR.W   #1"),  // 92
    def("01100001IIIIIIII", 0, "BSR.B   #i"),  // 93
    def("0110000111111111", 0, "BSR.L   #2"),  // 94
    def("0110CCCC00000000", 0, "Bcc.W   #1"),  // 95
    def("0110CCCCIIIIIIII", 0, "Bcc.B   #i"),  // 96
    def("0110CCCC11111111", 0, "Bcc.L   #2"),  // 97
    def("0111rrr0iiiiiiii", 0, "MOVE.L  #i,Dr"),  // 98
    def("1000rrr0zzSSSsss", 0, "OR.z    s[!Areg],Dr"),  // 99
    def("1000rrr011SSSsss", 0, "DIVU.W  s[!Areg],Dr"),  // 100
    def("1000rrr100DDDddd", 0, "SBCD.B  d[Dreg],Dr"),  // 101
    def("1000rrr100DDDddd", 0, "SBCD.B  d[Areg-Apdi],Arp"),  // 102
    def("1000rrr1zzDDDddd", 0, "OR.z    Dr,d[!Areg,Dreg]"),  // 103
    def("1000rrr101DDDddd", 2, "PACK    d[Dreg],Dr"),  // 104
    def("1000rrr101DDDddd", 2, "PACK    d[Areg-Apdi],Arp"),  // 105
    def("1000rrr110DDDddd", 2, "UNPK    d[Dreg],Dr"),  // 106
    def("1000rrr110DDDddd", 2, "UNPK    d[Areg-Apdi],Arp"),  // 107
    def("1000rrr111SSSsss", 0, "DIVS.W  s[!Areg],Dr"),  // 108
    def("1001rrr0zzSSSsss", 0, "SUB.z   s,Dr"),  // 109
    def("1001rrr011SSSsss", 0, "SUBA.W  s,Ar"),  // 110
    def("1001rrr1zzDDDddd", 0, "SUBX.z  d[Dreg],Dr"),  // 111
    def("1001rrr1zzDDDddd", 0, "SUBX.z  d[Areg-Apdi],Arp"),  // 112
    def("1001rrr1zzDDDddd", 0, "SUB.z   Dr,d[!Areg,Dreg]"),  // 113
    def("1001rrr111SSSsss", 0, "SUBA.L  s,Ar"),  // 114
    def("1011rrr0zzSSSsss", 0, "CMP.z   s,Dr"),  // 115
    def("1011rrr011SSSsss", 0, "CMPA.W  s,Ar"),  // 116
    def("1011rrr111SSSsss", 0, "CMPA.L  s,Ar"),  // 117
    def("1011rrr1zzDDDddd", 0, "CMPM.z  d[Areg-Aipi],ArP"),  // 118
    def("1011rrr1zzDDDddd", 0, "EOR.z   Dr,d[!Areg]"),  // 119
    def("1100rrr0zzSSSsss", 0, "AND.z   s[!Areg],Dr"),  // 120
    def("1100rrr011SSSsss", 0, "MULU.W  s[!Areg],Dr"),  // 121
    def("1100rrr100DDDddd", 0, "ABCD.B  d[Dreg],Dr"),  // 122
    def("1100rrr100DDDddd", 0, "ABCD.B  d[Areg-Apdi],Arp"),  // 123
    def("1100rrr1zzDDDddd", 0, "AND.z   Dr,d[!Areg,Dreg]"),  // 124
    def("1100rrr101DDDddd", 0, "EXG.L   Dr,d[Dreg]"),  // 125
    def("1100rrr101DDDddd", 0, "EXG.L   Ar,d[Areg]"),  // 126
    def("1100rrr110DDDddd", 0, "EXG.L   Dr,d[Areg]"),  // 127
    def("1100rrr111SSSsss", 0, "MULS.W  s[!Areg],Dr"),  // 128
    def("1101rrr0zzSSSsss", 0, "ADD.z   s,Dr"),  // 129
    def("1101rrr011SSSsss", 0, "ADDA.W  s,Ar"),  // 130
    def("1101rrr1zzDDDddd", 0, "ADDX.z  d[Dreg],Dr"),  // 131
    def("1101rrr1zzDDDddd", 0, "ADDX.z  d[Areg-Apdi],Arp"),  // 132
    def("1101rrr1zzDDDddd", 0, "ADD.z   Dr,d[!Areg,Dreg]"),  // 133
    def("1101rrr111SSSsss", 0, "ADDA.L  s,Ar"),  // 134
    def("1110jjjfzz000RRR", 0, "ASf.z   #j,DR"),  // 135
    def("1110jjjfzz001RRR", 0, "LSf.z   #j,DR"),  // 136
    def("1110jjjfzz010RRR", 0, "ROXf.z  #j,DR"),  // 137
    def("1110jjjfzz011RRR", 0, "ROf.z   #j,DR"),  // 138
    def("1110rrrfzz100RRR", 0, "ASf.z   Dr,DR"),  // 139
    def("1110rrrfzz101RRR", 0, "LSf.z   Dr,DR"),  // 140
    def("1110rrrfzz110RRR", 0, "ROXf.z  Dr,DR"),  // 141
    def("1110rrrfzz111RRR", 0, "ROf.z   Dr,DR"),  // 142
    def("1110000f11DDDddd", 0, "ASfW.W  d[!Dreg,Areg]"),  // 143
    def("1110001f11DDDddd", 0, "LSfW.W  d[!Dreg,Areg]"),  // 144
    def("1110010f11DDDddd", 0, "ROXfW.W d[!Dreg,Areg]"),  // 145
    def("1110011f11DDDddd", 0, "ROfW.W  d[!Dreg,Areg]"),  // 146
    def("1110100011SSSsss", 2, "BFTST   #1,s[!Areg,Apdi,Aipi,Immd]"),  // 147
    def("1110100111SSSsss", 2, "BFEXTU  #1,s[!Areg,Apdi,Aipi,Immd]"),  // 148
    def("1110101011SSSsss", 2, "BFCHG   #1,s[!Areg,Apdi,Aipi,Immd,PC8r,PC16]"),  // 149
    def("1110101111SSSsss", 2, "BFEXTS  #1,s[!Areg,Apdi,Aipi,Immd]"),  // 150
    def("1110110011SSSsss", 2, "BFCLR   #1,s[!Areg,Apdi,Aipi,Immd,PC8r,PC16]"),  // 151
    def("1110110111SSSsss", 2, "BFFFO   #1,s[!Areg,Apdi,Aipi,Immd]"),  // 152
    def("1110111011SSSsss", 2, "BFSET   #1,s[!Areg,Apdi,Aipi,Immd,PC8r,PC16]"),  // 153
    def("1110111111SSSsss", 2, "BFINS   #1,s[!Areg,Apdi,Aipi,Immd,PC8r,PC16]"),  // 154
    def("1111001000SSSsss", 3, "FPP      #1,s"),  // 155
    def("1111001001SSSsss", 3, "FDBcc    #1,s[Areg-Dreg]"),  // 156
    def("1111001001SSSsss", 3, "FScc     #1,s[!Areg,Immd,PC8r,PC16]"),  // 157
    def("1111001001111010", 3, "FTRAPcc  #1"),  // 158
    def("1111001001111011", 3, "FTRAPcc  #2"),  // 159
    def("1111001001111100", 3, "FTRAPcc"),  // 160
    def("1111001010KKKKKK", 3, "FBcc     #K,#1"),  // 161
    def("1111001011KKKKKK", 3, "FBcc     #K,#2"),  // 162
    def("1111001100SSSsss", 3, "FSAVE    s[!Dreg,Areg,Aipi,Immd,PC8r,PC16]"),  // 163
    def("1111001101SSSsss", 3, "FRESTORE s[!Dreg,Areg,Apdi,Immd]"),  // 164
    def("1111000000SSSsss", 4, "MMUOP    #1,s"),  // 165
};
// Taken from the array itself, so a new definition is expanded without further changes.
const int insn_definition_count = sizeof insn_definitions / sizeof insn_definitions[0];

// Maps names to ids in both directions by linear search, first match winning, so the order of ids
// is free. The empty name ends the table. ILLEGAL has id 0, which also marks an undefined opcode
// in the decoded table, so no other instruction may use it.
const mnemonic_entry mnemonic_table[] = {
    {0, "ILLEGAL"},
    {1, "OR"},
    {80, "CHK"},
    {81, "CHK2"},
    {2, "AND"},
    {3, "EOR"},
    {4, "ORSR"},
    {5, "ANDSR"},
    {6, "EORSR"},
    {7, "SUB"},
    {8, "SUBA"},
    {9, "SUBX"},
    {10, "SBCD"},
    {11, "ADD"},
    {12, "ADDA"},
    {13, "ADDX"},
    {14, "ABCD"},
    {15, "NEG"},
    {16, "NEGX"},
    {17, "NBCD"},
    {18, "CLR"},
    {19, "NOT"},
    {20, "TST"},
    {21, "BTST"},
    {22, "BCHG"},
    {23, "BCLR"},
    {24, "BSET"},
    {25, "CMP"},
    {26, "CMPM"},
    {27, "CMPA"},
    {28, "MVPRM"},
    {29, "MVPMR"},
    {30, "MOVE"},
    {31, "MOVEA"},
    {32, "MVSR2"},
    {33, "MV2SR"},
    {34, "SWAP"},
    {35, "EXG"},
    {36, "EXT"},
    {37, "MVMEL"},
    {38, "MVMLE"},
    {39, "TRAP"},
    {40, "MVR2USP"},
    {41, "MVUSP2R"},
    {43, "NOP"},
    {42, "RESET"},
    {45, "RTE"},
    {46, "RTD"},
    {47, "LINK"},
    {48, "UNLK"},
    {49, "RTS"},
    {44, "STOP"},
    {50, "TRAPV"},
    {51, "RTR"},
    {52, "JSR"},
    {53, "JMP"},
    {54, "BSR"},
    {55, "Bcc"},
    {56, "LEA"},
    {57, "PEA"},
    {58, "DBcc"},
    {59, "Scc"},
    {60, "DIVU"},
    {61, "DIVS"},
    {62, "MULU"},
    {63, "MULS"},
    {64, "ASR"},
    {65, "ASL"},
    {66, "LSR"},
    {67, "LSL"},
    {68, "ROL"},
    {69, "ROR"},
    {70, "ROXL"},
    {71, "ROXR"},
    {72, "ASRW"},
    {73, "ASLW"},
    {74, "LSRW"},
    {75, "LSLW"},
    {76, "ROLW"},
    {77, "RORW"},
    {78, "ROXLW"},
    {79, "ROXRW"},
    {83, "MOVE2C"},
    {82, "MOVEC2"},
    {84, "CAS"},
    {85, "CAS2"},
    {87, "MULL"},
    {86, "DIVL"},
    {88, "BFTST"},
    {89, "BFEXTU"},
    {90, "BFCHG"},
    {91, "BFEXTS"},
    {92, "BFCLR"},
    {93, "BFFFO"},
    {94, "BFSET"},
    {95, "BFINS"},
    {96, "PACK"},
    {97, "UNPK"},
    {98, "TAS"},
    {99, "BKPT"},
    {100, "CALLM"},
    {101, "RTM"},
    {102, "TRAPcc"},
    {103, "MOVES"},
    {104, "FPP"},
    {105, "FDBcc"},
    {106, "FScc"},
    {107, "FTRAPcc"},
    {108, "FBcc"},
    {108, "FBcc"},
    {109, "FSAVE"},
    {110, "FRESTORE"},
    {111, "MMUOP"},
    {0, ""},
};

// One record for each of the 65536 opcodes; null until build_decoded_insn_table first runs, and
// reused by later builds.
decoded_insn* decoded_insn_table;
// The number of handler classes, counted by fold_all_register_variants.
int cpu_handler_count;

// An unknown id gives an empty string and not null, so the result can be searched and printed
// directly.
const char* mnemonic_name(int id) {
    for (const mnemonic_entry* e = mnemonic_table; e->name[0]; e++)
        if (e->id == id) return e->name;
    return "";
}

namespace {

// The definitions are constant program data, so an error in one can't be recovered from at run
// time. The definition's text is printed to identify it.
[[noreturn]] void bad_definition(const char* text, const char* what) {
    std::fprintf(stderr, "Bad instruction definition \"%s\": %s\n", text, what);
    std::abort();
}

// The comparison covers the whole name, so "SUB" doesn't match "SUBA". The text parameter serves
// the error message alone.
int mnemonic_lookup(const char* name, const char* text) {
    for (const mnemonic_entry* e = mnemonic_table; e->name[0]; e++)
        if (std::strcmp(e->name, name) == 0) return e->id;
    bad_definition(text, "unknown mnemonic");
}

// The variable fields of one opcode, indexed by kind. pos is the opcode bit where the field
// starts, counted from its low end, and present tells a field that is zero from one the pattern
// doesn't have.
struct field_state {
    uint32_t value[KIND_COUNT];
    int pos[KIND_COUNT];
    bool present[KIND_COUNT];
};

// One parsed operand. The defaults describe a missing one: register 255, and position -1, which
// tells the folding that no opcode bits vary for it.
struct slot {
    int mode = am::none;
    int reg = 255;
    int pos = -1;
    int stype = st::none;
};

struct mode_name {
    const char* name;
    int mode;
};
// Names have exactly four characters; parse_mode_name compares and skips that many.
const mode_name mode_names[] = {
    {"Dreg", am::Dreg}, {"Areg", am::Areg}, {"Aind", am::Aind}, {"Aipi", am::Aipi},
    {"Apdi", am::Apdi}, {"Ad16", am::Ad16}, {"Ad8r", am::Ad8r}, {"absw", am::absw},
    {"absl", am::absl}, {"PC16", am::PC16}, {"PC8r", am::PC8r}, {"Immd", am::Immd},
};

// Moves p past the name, since p is a reference to the caller's cursor; the separator after it is
// left for the caller.
int parse_mode_name(const char*& p, const char* text) {
    for (const mode_name& m : mode_names)
        if (std::strncmp(p, m.name, 4) == 0) {
            p += 4;
            return m.mode;
        }
    bad_definition(text, "unknown mode name");
}

// Reads one operand at p; returns false when the variant is no instruction.
bool parse_operand(const char*& p, const field_state& f, slot& out, const char* text) {
    char ch = *p++;
    if (ch == 'D' || ch == 'A') {
        char which = *p++;
        // "r" and "R" are two different register fields. The shifts need both: in "Dr,DR" the
        // count register comes from bits 11 to 9 and the shifted one from bits 2 to 0.
        int kind = which == 'r' ? K_r : which == 'R' ? K_R : 0;
        if (!kind) bad_definition(text, "bad register operand");
        out.reg = (int)f.value[kind];
        out.pos = f.pos[kind];
        if (ch == 'D') {
            out.mode = am::Dreg;
        } else if (*p == 'P') {
            // Case matters in the suffix: "ArP" is postincrement, as in CMPM, and "Arp" is
            // predecrement, as in ABCD.
            out.mode = am::Aipi;
            p++;
        } else if (*p == 'p') {
            out.mode = am::Apdi;
            p++;
        } else {
            out.mode = am::Areg;
        }
        return true;
    }
    // A digit or "z" names an immediate held in extension words, which leaves reg and pos at their
    // defaults. The other letters name a value inside the opcode and need the field lookup below.
    if (ch == '#') {
        char what = *p++;
        switch (what) {
        case '0': out.mode = am::imm0; return true;
        case '1': out.mode = am::imm1; return true;
        case '2': out.mode = am::imm2; return true;
        case 'z': out.mode = am::Immd; return true;
        case 'i': out.stype = st::i; break;
        case 'J': out.stype = st::J; break;
        case 'j': out.stype = st::j; break;
        case 'k': out.stype = st::k; break;
        case 'K': out.stype = st::K; break;
        default: bad_definition(text, "bad immediate operand");
        }
        int kind = what == 'i' ? K_i : what == 'J' ? K_J : what == 'j' ? K_j : what == 'k' ? K_k : K_K;
        out.mode = am::immi;
        // The raw field is kept without a sign, because the record stores it in eight bits.
        // format_operand extends the sign when it shows the value.
        out.reg = (int)(f.value[kind] & 0xFF);
        out.pos = f.pos[kind];
        return true;
    }
    if (ch != 's' && ch != 'd') bad_definition(text, "bad operand letter");
    // The upper-case letter holds the mode bits, the lower-case one the register bits of the same
    // operand.
    int mode_kind = ch == 's' ? K_S : K_D;
    int reg_kind = ch == 's' ? K_s : K_d;
    uint32_t mf = f.value[mode_kind], rf = f.value[reg_kind];
    bool ok = true;
    int mode;
    if (mf < 7) {
        // Relies on the mode constants from Dreg to Ad8r being consecutive and in the order of the
        // encoding.
        mode = am::Dreg + (int)mf;
    } else {
        // Under mode 7 the register bits select the mode: 2 gives PC16, 4 gives Immd, and 5 to 7
        // encode nothing, so the variant is dropped.
        static const int mode7[8] = {am::absw, am::absl, am::PC16, am::PC8r, am::Immd, -1, -1, -1};
        mode = mode7[rf & 7];
        if (mode < 0) ok = false;
    }
    bool inclusion = false;
    if (*p == '[') {
        p++;
        if (*p == '!') {
            p++;
            for (;;) {
                int m = parse_mode_name(p, text);
                // Parsing goes on after a match, because p has to reach the closing bracket
                // whatever the result.
                if (m == mode) ok = false;
                if (*p == ',') {
                    p++;
                    continue;
                }
                break;
            }
        } else {
            int first = parse_mode_name(p, text);
            if (*p == '-') {
                p++;
                int rewritten = parse_mode_name(p, text);
                // The opcode must carry the first mode, but the record gets the second. In ABCD
                // with "d[Areg-Apdi]" the opcode $C109 has the mode bits of Areg with register 1,
                // and is recorded as -(A1).
                if (mode != first) ok = false;
                mode = rewritten;
            } else {
                // An inclusion list replaces the default limits on destinations tested below, so
                // the list alone decides.
                inclusion = true;
                bool listed = first == mode;
                while (*p == ',') {
                    p++;
                    if (parse_mode_name(p, text) == mode) listed = true;
                }
                if (!listed) ok = false;
            }
        }
        if (*p != ']') bad_definition(text, "unterminated mode list");
        p++;
    }
    // A destination can't be PC-relative or immediate unless an inclusion list names that mode.
    // Definitions that allow such operands without a list, such as BTST, use "s" for this reason.
    if (ch == 'd' && !inclusion && (mode == am::PC16 || mode == am::PC8r || mode == am::Immd)) ok = false;
    out.mode = mode;
    out.reg = (int)rf;
    // For mode 7 this still points at the register bits; expand_insn_definition resets it, since
    // those bits choose the mode there.
    out.pos = f.pos[reg_kind];
    return ok;
}

}  // namespace

// Generates the opcodes one definition covers by counting through the values of its variable bits,
// and stores a record for those its text accepts. The decoded table must already be allocated and
// cleared.
void expand_insn_definition(int index) {
    const insn_definition& d = insn_definitions[index];
    const char* text = d.text;
    bool has_f = false;
    // Looks at the mnemonic alone and stops at the space, so an operand letter can't set the flag.
    for (const char* q = text; *q && *q != ' '; q++)
        if (*q == 'f') has_f = true;
    int fixed_mnemonic = -1;
    // The number of variants doubles with each variable bit; a MOVE pattern with 12 of them gives
    // 4096.
    uint32_t variants = 1u << d.variable_count;
    for (uint32_t v = 0; v < variants; v++) {
        field_state f{};
        uint32_t opcode = d.fixed_bits;
        int k = 0;
        for (int bit = 15; bit >= 0; bit--) {
            if (d.fixed_mask & (1u << bit)) continue;
            // The top bit of v goes to the highest variable bit. For "0111rrr0iiiiiiii" there are
            // 11 of them: v = $2FE splits into r = 2 and i = $FE and builds the opcode $74FE.
            uint32_t b = (v >> (d.variable_count - 1 - k)) & 1;
            int kind = d.kinds[k];
            k++;
            if (b) opcode |= 1u << bit;
            f.value[kind] = f.value[kind] << 1 | b;
            // Overwritten on the way down, so the field's lowest bit remains: 9 for the r field in
            // that example.
            f.pos[kind] = bit;
            f.present[kind] = true;
        }
        // Three bits encode the counts 1 to 8, with 0 standing for 8. Just the value changes; the
        // opcode keeps its zero bits.
        if (f.present[K_j] && f.value[K_j] == 0) f.value[K_j] = 8;
        // Size bits 11 are no size. Those opcodes belong to other definitions, such as MVSR2
        // beside NEGX.
        if (f.present[K_z] && f.value[K_z] == 3) continue;
        // Condition 1 in the branch group encodes BSR, which has its own definitions.
        if (f.present[K_C] && f.value[K_C] == 1) continue;
        // A displacement byte of $00 or $FF announces a word or long displacement, covered by the
        // .W and .L definitions. Without this test the short branch would claim those opcodes too.
        if (f.present[K_I] && (f.value[K_I] == 0x00 || f.value[K_I] == 0xFF)) continue;
        if (f.present[K_I]) {
            // The operand "#i" is looked up under the lower-case kind, so the filtered field is
            // copied there once it has passed.
            f.value[K_i] = f.value[K_I];
            f.pos[K_i] = f.pos[K_I];
            f.present[K_i] = true;
        }
        if (f.present[K_C]) {
            // The record takes its condition from the lower-case kind only.
            f.value[K_c] = f.value[K_C];
            f.present[K_c] = true;
        }

        // Mnemonic and size.
        char name[16];
        int n = 0;
        const char* p = text;
        // Definitions without a size suffix, such as NOP, count as long.
        int size = sz::L;
        while (*p && *p != ' ' && *p != '.') {
            char ch = *p++;
            // The direction bit completes the name: "ASfW" becomes "ASLW" when it is 1 and "ASRW"
            // when it is 0.
            if (ch == 'f') ch = f.value[K_f] ? 'L' : 'R';
            // Further characters are dropped to leave room for the terminator; a name cut this way
            // would then fail the lookup.
            if (n < 15) name[n++] = ch;
        }
        name[n] = 0;
        if (*p == '.') {
            p++;
            switch (*p++) {
            case 'B': size = sz::B; break;
            case 'W': size = sz::W; break;
            case 'L': size = sz::L; break;
            // The two size bits are used as the size constant directly; 3 was rejected above.
            case 'z': size = (int)f.value[K_z]; break;
            default: bad_definition(text, "bad size suffix");
            }
        }
        int mnemonic;
        // Without an "f" the name is the same for the whole definition, so it is looked up once
        // and not for up to 4096 variants.
        if (has_f || fixed_mnemonic < 0) {
            mnemonic = mnemonic_lookup(name, text);
            if (!has_f) fixed_mnemonic = mnemonic;
        } else {
            mnemonic = fixed_mnemonic;
        }
        while (*p == ' ') p++;

        slot src, dst;
        bool suse = false, duse = false, ok = true;
        if (*p) {
            suse = true;
            ok = parse_operand(p, f, src, text);
            // The position is kept just where the bits hold a register number or an immediate. In
            // the absolute and PC modes they select the mode itself, and folding over them would
            // step into other modes.
            if (!((src.mode >= am::Dreg && src.mode <= am::Ad8r) || src.mode == am::immi)) src.pos = -1;
            // Address registers have no byte access. This applies to sources without a mode list,
            // such as "MOVE.B s" with mode 1.
            if (src.mode == am::Areg && size == sz::B) ok = false;
            if (*p == ',') {
                p++;
                duse = true;
                // The destination is parsed even when the source has failed, so a faulty text is
                // reported whichever variant comes first.
                if (!parse_operand(p, f, dst, text)) ok = false;
                // The record has a single stype, describing the source; an immediate destination
                // also loses its position on the next line and isn't folded.
                if (dst.mode == am::immi) dst.stype = st::none;
                if (!(dst.mode >= am::Dreg && dst.mode <= am::Ad8r)) dst.pos = -1;
                if (dst.mode == am::Areg && size == sz::B) ok = false;
            }
            if (*p) bad_definition(text, "trailing text");
        }
        // Rejected combinations leave the record untouched, which lets another definition claim
        // the opcode.
        if (!ok) continue;

        decoded_insn& r = decoded_insn_table[opcode];
        // An overlap is reported but not stopped: the assignments below replace the earlier
        // record. ILLEGAL can't be noticed here, because its id is 0.
        if (r.mnemonic != 0) std::fprintf(stderr, "Double match: %x: %s\n", opcode, text);
        // The bit instructions carry no size in their text. Their size follows from the operand
        // tested: long for a data register, byte for memory. It can be set only now that the
        // destination mode is known.
        if (mnemonic == MN_BTST || mnemonic == MN_BCHG || mnemonic == MN_BCLR || mnemonic == MN_BSET)
            size = dst.mode == am::Dreg ? sz::L : sz::B;
        r.mnemonic = (uint8_t)mnemonic;
        // Unconditional instructions get 0, which is also the code for "true"; the "cc" in the
        // mnemonic tells them apart.
        r.cc = f.present[K_c] ? f.value[K_c] & 15 : 0;
        r.size = (unsigned)size & 3;
        r.sreg = (uint8_t)src.reg;
        r.dreg = (uint8_t)dst.reg;
        r.smode = (unsigned)src.mode;
        r.dmode = (unsigned)dst.mode;
        r.spos = (int8_t)src.pos;
        r.dpos = (int8_t)dst.pos;
        r.stype = src.mode == am::immi ? (unsigned)src.stype : 0;
        r.suse = suse;
        r.duse = duse;
        r.cpu_level = (unsigned)d.cpu_level & 7;
    }
}

// Rebuilds the table from nothing. Folding must follow before handlers are assigned, since all
// records leave here without a class.
void build_decoded_insn_table() {
    if (!decoded_insn_table)
        decoded_insn_table = (decoded_insn*)alloc_or_abort(65536 * sizeof(decoded_insn));
    std::memset(decoded_insn_table, 0, 65536 * sizeof(decoded_insn));
    for (int op = 0; op < 65536; op++) {
        // -1 means not folded into a class. It can't be 0, because that is a valid opcode.
        decoded_insn_table[op].base_opcode = -1;
        decoded_insn_table[op].mnemonic = 0;
    }
    for (int i = 0; i < insn_definition_count; i++) expand_insn_definition(i);
}

// Makes op the leader of its class: the opcodes that differ from it just in register numbers or
// embedded immediate value, and so can share a handler.
void fold_register_variants(uint32_t op) {
    const decoded_insn& r = decoded_insn_table[op];
    int source_values = 1;
    uint32_t source_mask = 0;
    if (r.spos >= 0) {
        int bits;
        // The width has to match the number of letters in the patterns: eight for i, four for J,
        // six for K, and three for j, k and registers.
        switch (r.stype) {
        case st::i: bits = 8; break;
        case st::J: bits = 4; break;
        case st::K: bits = 6; break;
        case st::none:
        case st::j:
        case st::k: bits = 3; break;
        default:
            std::fprintf(stderr, "fold_register_variants: bad stype %u\n", r.stype);
            std::abort();
        }
        source_values = 1 << bits;
        // For a source field at bit 0 with 3 bits this gives $0007. An operand without a position
        // leaves the mask at zero and the loop at a single pass.
        source_mask = (uint32_t)(source_values - 1) << r.spos;
    }
    int dest_values = 1;
    uint32_t dest_mask = 0;
    if (r.dpos >= 0) {
        dest_values = 8;
        // Destinations are folded over registers alone, hence the three bits.
        dest_mask = 7u << r.dpos;
    }
    for (int sv = 0; sv < source_values; sv++) {
        for (int dv = 0; dv < dest_values; dv++) {
            uint32_t candidate = op;
            // For $1000, MOVE.B D0,D0, the source starts at bit 0 and the destination at bit 9, so
            // 64 candidates are tried; $1001 and $1200 are among those that join.
            if (source_mask) candidate = (candidate & ~source_mask) | ((uint32_t)sv << r.spos);
            if (dest_mask) candidate = (candidate & ~dest_mask) | ((uint32_t)dv << r.dpos);
            candidate &= 0xFFFF;
            decoded_insn& c = decoded_insn_table[candidate];
            // Changing the bits can land on a different instruction. From the short branch $6001
            // the loop also reaches $6000 and $60FF, whose operands are extension words; the mode
            // test below turns them away.
            if (c.mnemonic != r.mnemonic || c.size != r.size || c.suse != r.suse || c.duse != r.duse) continue;
            if (r.suse && (c.spos != r.spos || c.smode != r.smode || c.stype != r.stype)) continue;
            if (r.duse && (c.dpos != r.dpos || c.dmode != r.dmode)) continue;
            // The leader itself keeps -1, which is how build_handler_table tells it from the
            // members.
            if (candidate != op) c.base_opcode = (int32_t)op;
        }
    }
}

// Walks upwards, so the first opcode found of a class is its lowest and becomes the leader. The
// handler lists must use these leaders as base opcodes, or build_handler_table aborts.
void fold_all_register_variants() {
    int count = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        // Earlier passes have already given members a base, so each class is counted once.
        // Undefined opcodes and ILLEGAL share mnemonic 0 and form no class.
        if (r.mnemonic != 0 && r.base_opcode == -1) {
            count++;
            fold_register_variants(op);
        }
    }
    cpu_handler_count = count;
}
