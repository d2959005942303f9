// OR, AND, EOR (register, memory and immediate forms), ORI/ANDI/EORI to CCR
// and SR, CLR, NOT, TST, TAS, EXT, EXTB, SWAP and EXG on the processor bench.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch.h"
#include "core/newcpu.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/recording_bank.h"

namespace {

using namespace cpu_test;

// The values follow the bit positions of the condition codes in the low byte of SR, so the tables
// can OR them together and compare with ccr_bits(). X | N is 0x18, for example.
constexpr int X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// A data access as the tables below give it: read or write, width, address
// (from the bench's recording bank).
struct bank_call {
    char kind;  // 'r' or 'w'
    int size;
    uint32_t address;
    // Compares kind, size and address together. The vector comparison in MemoryForms builds on it,
    // so a missing, extra or reordered access fails the case as well as a wrong one.
    bool operator==(const bank_call&) const = default;
};

// Reduces the recording bank's log to the three fields the tables state, keeping the order in
// which the accesses were made. Each call builds a new vector from the log as it stands at that
// moment.
std::vector<bank_call> bank_calls() {
    std::vector<bank_call> calls;
    for (const cpu_test::access& a : access_log)
        calls.push_back({is_write(a.kind) ? 'w' : 'r', access_size(a.kind), a.address});
    return calls;
}

// Both callers do this last, directly before run(1), once code, operands and registers are in
// place, so that the log describes the instruction and not the preparation.
void log_accesses() { log_all_pages(); }

// One instruction on D0 and D1. Both registers are given before and after, even when one is only
// the source, so a handler that writes to the wrong register or clobbers its source is caught.
struct RegCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0, d1;
    int ccr_in;
    uint32_t d0_out, d1_out;
    int ccr_out;
    // Bytes from CODE_ADDRESS to the next instruction, immediate words included: 2 without an
    // immediate, 4 with a byte or word immediate and 6 with a long one.
    uint32_t length;
};

// The incoming flags are picked to show changes: CLR.B D0 starts with X, N, V and C and must end
// with X and Z, so X survives while N, V and C are cleared. Flags follow the operand width alone.
// In the AND.B row 0x0F & 0xF0 gives a zero low byte and sets Z, although the upper 24 bits are
// still ones. A byte immediate sits in the low half of its word, so 0x1280 supplies 0x80.
const RegCase reg_cases[] = {
    // OR, AND, EOR
    {"OR.B D1,D0 low byte only", {0x8001}, 0x12345600, 0x80, X | Z | V | C, 0x12345680, 0x80, X | N, 2},
    {"OR.L D1,D0 sets N", {0x8081}, 0x00000001, 0x80000000, Z | V | C, 0x80000001, 0x80000000, N, 2},
    {"AND.B D1,D0 Z from the low byte",
     {0xC001},
     0xFFFFFF0F,
     0xF0,
     X | N | V | C,
     0xFFFFFF00,
     0xF0,
     X | Z,
     2},
    {"AND.W #0,D0 keeps the upper word", {0xC07C, 0x0000}, 0xFFFFFFFF, 0, N, 0xFFFF0000, 0, Z, 4},
    {"AND.L D0,D1", {0xC280}, 0xF0F0F0F0, 0xFF00FF00, 0, 0xF0F0F0F0, 0xF000F000, N, 2},
    {"OR.W D0,D1", {0x8240}, 0x0000000F, 0x12340000, Z, 0x0000000F, 0x1234000F, 0, 2},
    {"OR.L #imm,D0", {0x80BC, 0x8000, 0x0000}, 0x1, 0, 0, 0x80000001, 0, N, 6},
    {"EOR.L D0,D0", {0xB180}, 0x12345678, 0, X | N | V | C, 0, 0, X | Z, 2},
    {"EOR.W D1,D0", {0xB340}, 0xAAAA5555, 0xFFFF, 0, 0xAAAAAAAA, 0xFFFF, N, 2},
    // ORI, ANDI, EORI on Dn
    {"ORI.B #$80,D0 (high byte ignored)",
     {0x0000, 0x1280},
     0xFFFFFF00,
     0,
     X | Z | V | C,
     0xFFFFFF80,
     0,
     X | N,
     4},
    {"ANDI.W #0,D0", {0x0240, 0x0000}, 0xFFFFFFFF, 0, N | V | C, 0xFFFF0000, 0, Z, 4},
    {"ANDI.L #imm,D0", {0x0280, 0x0000, 0xFFFF}, 0x12345678, 0, 0, 0x00005678, 0, 0, 6},
    {"EORI.B #$FF,D0", {0x0A00, 0x00FF}, 0x1234560F, 0, X, 0x123456F0, 0, X | N, 4},
    {"EORI.L #-1,D0", {0x0A80, 0xFFFF, 0xFFFF}, 0xFFFFFFFF, 0, N, 0, 0, Z, 6},
    // NOT, CLR, TST
    {"NOT.B $FF", {0x4600}, 0x123456FF, 0, N, 0x12345600, 0, Z, 2},
    {"NOT.W", {0x4640}, 0x12340000, 0, 0, 0x1234FFFF, 0, N, 2},
    {"CLR.B D0", {0x4200}, 0xFFFFFFFF, 0, X | N | V | C, 0xFFFFFF00, 0, X | Z, 2},
    {"CLR.W D0", {0x4240}, 0xFFFFFFFF, 0, N, 0xFFFF0000, 0, Z, 2},
    {"CLR.L D0", {0x4280}, 0xFFFFFFFF, 0, V | C, 0, 0, Z, 2},
    {"TST.W D0", {0x4A40}, 0xFFFF8000, 0, X | Z | V | C, 0xFFFF8000, 0, X | N, 2},
    {"TST.B D0 zero", {0x4A00}, 0x12345600, 0, N, 0x12345600, 0, Z, 2},
    {"TST.B #imm $1280", {0x4A3C, 0x1280}, 0, 0, Z, 0, 0, N, 4},
    {"TST.W #imm", {0x4A7C, 0x0001}, 0, 0, Z, 0, 0, 0, 4},
    {"TST.L #imm 0", {0x4ABC, 0x0000, 0x0000}, 0, 0, N, 0, 0, Z, 6},
    // EXT, EXTB, SWAP
    {"EXT.W $F0", {0x4880}, 0x123456F0, 0, Z, 0x1234FFF0, 0, N, 2},
    {"EXTB.L $F0", {0x49C0}, 0x123456F0, 0, Z, 0xFFFFFFF0, 0, N, 2},
    {"EXT.L $7FFF", {0x48C0}, 0xFFFF7FFF, 0, N, 0x00007FFF, 0, 0, 2},
    {"EXT.W 0", {0x4880}, 0x12345600, 0, N, 0x12340000, 0, Z, 2},
    {"EXT.W D1", {0x4881}, 0, 0x0000007F, 0, 0, 0x0000007F, 0, 2},
    {"SWAP $8000", {0x4840}, 0x00008000, 0, Z | V | C, 0x80000000, 0, N, 2},
    {"SWAP 0", {0x4840}, 0, 0, X | N, 0, 0, X | Z, 2},
    {"SWAP D1", {0x4841}, 0, 0x12345678, 0, 0, 0x56781234, 0, 2},
    // EXG data registers: no flags
    {"EXG D0,D1",
     {0xC141},
     0x11111111,
     0x22222222,
     X | N | Z | V | C,
     0x22222222,
     0x11111111,
     X | N | Z | V | C,
     2},
    {"EXG D1,D1", {0xC341}, 0x11111111, 0x22222222, 0, 0x11111111, 0x22222222, 0, 2},
};

TEST(Logic, RegisterForms) {
    for (int model : {2, 0}) {
        for (const RegCase& c : reg_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " model " << model);
            setup(model);
            load_words(c.code);
            cpu_state.data_reg[0] = c.d0;
            cpu_state.data_reg[1] = c.d1;
            // The flags are loaded right before the run, so what ccr_bits() returns afterwards is
            // the row's input as altered by this one instruction.
            set_ccr_bits(c.ccr_in);
            run(1);
            EXPECT_EQ(cpu_state.data_reg[0], c.d0_out);
            EXPECT_EQ(cpu_state.data_reg[1], c.d1_out);
            EXPECT_EQ(ccr_bits(), c.ccr_out);
            // Shows that the handler consumed exactly its immediate words. A wrong count would
            // leave the result correct but start the next instruction in the wrong place.
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
        }
    }
}

// One value tells the two widths apart: 0x00010000 has a zero low word, so TST.W sets Z, while the
// long is nonzero and positive, so TST.L clears every flag. The second run starts with the Z left
// by the first, which proves that Z is cleared and not merely left alone.
TEST(Logic, TstAddressRegister) {
    setup(2);
    load_words({0x4A48, 0x4A88});  // TST.W A0; TST.L A0
    cpu_state.addr_reg[0] = 0x00010000;
    set_ccr_bits(N | V | C);
    run(1);
    EXPECT_EQ(ccr_bits(), Z);
    run(1);
    EXPECT_EQ(ccr_bits(), 0);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
}

// EXG moves all 32 bits; with A7 it changes only the active stack pointer.
TEST(Logic, ExgForms) {
    struct Case {
        const char* name;
        uint16_t opcode;
        // Indexes into cpu_state.regs, where 0-7 are D0-D7 and 8-15 are A0-A7. A1 is therefore 9
        // and A7 is 15.
        int reg_a, reg_b;  // 16-entry register numbers
    };
    // The first register is in bits 11-9 and the second in bits 2-0, with the mode between them.
    // 0xCD89 holds 6 and 1 with the data/address mode, hence D6 and A1, entries 6 and 9.
    const Case cases[] = {
        {"EXG D3,D5", 0xC745, 3, 5},  {"EXG A2,A4", 0xC54C, 10, 12}, {"EXG D6,A1", 0xCD89, 6, 9},
        {"EXG D0,A7", 0xC18F, 0, 15}, {"EXG A7,A0", 0xCF48, 15, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words({c.opcode});
        // Gives each register a value of its own, such as 0x04040404 in entry 3 and 0x06060606 in
        // entry 5. Swapping only the low words would leave 0x04040606 and fail.
        for (int r = 0; r < 16; r++) cpu_state.regs[r] = 0x01010101u * (uint32_t)(r + 1);
        // These differ from the number just put in A7, so an exchange that also wrote to a saved
        // stack pointer would show up in the checks after the run.
        cpu_state.usp = 0xAAAA0000;
        cpu_state.isp = 0xBBBB0000;
        set_ccr_bits(Z | C);
        run(1);
        for (int r = 0; r < 16; r++) {
            uint32_t expected = 0x01010101u * (uint32_t)(r + 1);
            // No row names the same register twice, so at most one of these two conditions applies
            // to an entry. Entries matching neither must keep their starting value.
            if (r == c.reg_a) expected = 0x01010101u * (uint32_t)(c.reg_b + 1);
            if (r == c.reg_b) expected = 0x01010101u * (uint32_t)(c.reg_a + 1);
            EXPECT_EQ(cpu_state.regs[r], expected) << "register " << r;
        }
        EXPECT_EQ(cpu_state.usp, 0xAAAA0000u);
        EXPECT_EQ(cpu_state.isp, 0xBBBB0000u);
        EXPECT_EQ(ccr_bits(), Z | C);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
    }
}

// Memory operands: register steps, the accesses made (CLR writes without a
// read, TAS reads once and writes once, the read-modify-write forms use
// one read and one write at the same address).
struct MemCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0;
    // Number within A0-A7, not a 16-entry index. Rows with absolute addressing use 0 with equal
    // values before and after, which checks that A0 is left alone.
    unsigned areg;
    uint32_t areg_in, areg_out;
    // The lists may be longer than the operand, to check its neighbours. CLR.B -(A7) turns 0x12,
    // 0x34 into 0x00, 0x34, so a word-wide clear would fail on the second byte.
    std::vector<uint8_t> bytes_in, bytes_out;  // at 0x3000
    int ccr_in, ccr_out;
    uint32_t length;
    std::vector<bank_call> bank;  // the data accesses, in order
};

// A byte operand through A7 moves the pointer by 2 to keep the stack word-aligned: OR.B D0,(A7)+
// goes from 0x3000 to 0x3002, while the same form on A0 ends at 0x3001. TAS takes its flags from
// the byte before bit 7 is set, so 0x00 gives Z although 0x80 is stored, and 0x01 becomes 0x81
// with N clear.
const MemCase mem_cases[] = {
    {"OR.B D0,(A7)+",
     {0x811F},
     0x81,
     7,
     0x3000,
     0x3002,
     {0x02, 0x00},
     {0x83, 0x00},
     X | Z | V | C,
     X | N,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"OR.B D0,(A0)+",
     {0x8118},
     0x01,
     0,
     0x3000,
     0x3001,
     {0x02, 0x00},
     {0x03, 0x00},
     0,
     0,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"AND.W D0,-(A1)",
     {0xC161},
     0x00FF,
     1,
     0x3002,
     0x3000,
     {0x12, 0x34},
     {0x00, 0x34},
     N,
     0,
     2,
     {{'r', 2, 0x3000}, {'w', 2, 0x3000}}},
    {"EOR.B D0,(A7)+",
     {0xB11F},
     0xFF,
     7,
     0x3000,
     0x3002,
     {0x0F},
     {0xF0},
     Z,
     N,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"EOR.L D0,(d16,A2)",
     {0xB1AA, 0x0010},
     0xFFFFFFFF,
     2,
     0x2FF0,
     0x2FF0,
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0, 0, 0, 0},
     N,
     Z,
     4,
     {{'r', 4, 0x3000}, {'w', 4, 0x3000}}},
    {"ORI.B #x,(A7)+",
     {0x001F, 0x0001},
     0,
     7,
     0x3000,
     0x3002,
     {0x80},
     {0x81},
     0,
     N,
     4,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"ORI.B #x,-(A7)",
     {0x0027, 0x0001},
     0,
     7,
     0x3002,
     0x3000,
     {0x80},
     {0x81},
     0,
     N,
     4,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"ANDI.L #x,(abs.W)",
     {0x02B8, 0x0000, 0x00FF, 0x3000},
     0,
     0,
     0,
     0,
     {0x12, 0x34, 0x56, 0x78},
     {0x00, 0x00, 0x00, 0x78},
     0,
     0,
     8,
     {{'r', 4, 0x3000}, {'w', 4, 0x3000}}},
    {"EORI.W #x,(abs.L)",
     {0x0A79, 0x8000, 0x0000, 0x3000},
     0,
     0,
     0,
     0,
     {0x00, 0x01},
     {0x80, 0x01},
     0,
     N,
     8,
     {{'r', 2, 0x3000}, {'w', 2, 0x3000}}},
    {"CLR.W (A7)+ without a read",
     {0x425F},
     0,
     7,
     0x3000,
     0x3002,
     {0x12, 0x34},
     {0x00, 0x00},
     N | V | C,
     Z,
     2,
     {{'w', 2, 0x3000}}},
    {"CLR.B -(A7)", {0x4227}, 0, 7, 0x3002, 0x3000, {0x12, 0x34}, {0x00, 0x34}, 0, Z, 2, {{'w', 1, 0x3000}}},
    {"CLR.L (A3)", {0x4293}, 0, 3, 0x3000, 0x3000, {1, 2, 3, 4}, {0, 0, 0, 0}, 0, Z, 2, {{'w', 4, 0x3000}}},
    {"NOT.L (A4)+",
     {0x469C},
     0,
     4,
     0x3000,
     0x3004,
     {0x00, 0xFF, 0x00, 0xFF},
     {0xFF, 0x00, 0xFF, 0x00},
     0,
     N,
     2,
     {{'r', 4, 0x3000}, {'w', 4, 0x3000}}},
    {"TST.B (A7)+", {0x4A1F}, 0, 7, 0x3000, 0x3002, {0x80}, {0x80}, Z, N, 2, {{'r', 1, 0x3000}}},
    {"TAS (A0) of 0",
     {0x4AD0},
     0,
     0,
     0x3000,
     0x3000,
     {0x00},
     {0x80},
     N | V | C,
     Z,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"TAS (A0) of $80 still writes",
     {0x4AD0},
     0,
     0,
     0x3000,
     0x3000,
     {0x80},
     {0x80},
     Z,
     N,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"TAS (A7)+ steps 2",
     {0x4ADF},
     0,
     7,
     0x3000,
     0x3002,
     {0x01},
     {0x81},
     X,
     X,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"TAS -(A7) steps 2",
     {0x4AE7},
     0,
     7,
     0x3002,
     0x3000,
     {0x01},
     {0x81},
     0,
     0,
     2,
     {{'r', 1, 0x3000}, {'w', 1, 0x3000}}},
    {"OR.W (A5)+,D0",
     {0x805D},
     0x1,
     5,
     0x3000,
     0x3002,
     {0x80, 0x00},
     {0x80, 0x00},
     0,
     N,
     2,
     {{'r', 2, 0x3000}}},
};

TEST(Logic, MemoryForms) {
    for (const MemCase& c : mem_cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words(c.code);
        poke_bytes(0x3000, c.bytes_in);
        cpu_state.data_reg[0] = c.d0;
        cpu_state.addr_reg[c.areg] = c.areg_in;
        set_ccr_bits(c.ccr_in);
        log_accesses();
        run(1);
        // Compared before memory is read back below, so those reads cannot affect the result. The
        // comparison yields only true or false, hence the access count in the message as a first
        // hint.
        EXPECT_TRUE(bank_calls() == c.bank) << "bank accesses differ (" << bank_calls().size() << " made)";
        EXPECT_EQ(cpu_state.addr_reg[c.areg], c.areg_out);
        for (size_t i = 0; i < c.bytes_out.size(); i++)
            EXPECT_EQ(peek_byte(0x3000 + (uint32_t)i), c.bytes_out[i]) << "byte " << i;
        EXPECT_EQ(ccr_bits(), c.ccr_out);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
    }
}

// PC-relative sources read at the address of the displacement word plus
// the displacement.
TEST(Logic, PcRelativeSources) {
    for (int model : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        setup(model);
        // The displacement word is at 0x1002, and 0x1002 + 0x10 = 0x1012. A base taken from the
        // opcode's address, or from the end of the instruction, would miss the operand by two
        // bytes.
        load_words({0xC0BA, 0x0010});  // AND.L ($10,PC),D0: reads at 0x1012
        poke_long(0x1012, 0x0F0F0F0F);
        cpu_state.data_reg[0] = 0xFFFF0000;
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], 0x0F0F0000u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);

        setup(model);
        load_words({0x4A7A, 0x0008});  // TST.W (8,PC): reads at 0x100A
        poke_word(0x100A, 0x8000);
        run(1);
        EXPECT_EQ(ccr_bits(), N);

        setup(model);
        // The extension word selects D1 as a word index with displacement 4. Only the low word of
        // 0xFFFF0002 counts, so the operand is at 0x1002 + 4 + 2 = 0x1008; a long index would
        // point elsewhere.
        load_words({0x803B, 0x1004});  // OR.B (4,PC,D1.W),D0: base 0x1002
        cpu_state.data_reg[1] = 0xFFFF0002;
        poke_bytes(0x1008, {0x40});
        run(1);
        // OR.B changes only the low byte, so comparing the whole register relies on setup having
        // left D0 at zero.
        EXPECT_EQ(cpu_state.data_reg[0], 0x40u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
}

// On the 68000 and 68010 an index word is always the brief format: scale and
// bit 8 are ignored and the operand has exactly one extension word.
TEST(Logic, BriefFormatOnThe68000) {
    for (int model : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        setup(model);
        // Bits 10-9 ask for a scale of 8 and bit 8 for the full format. These models must ignore
        // both and read at 0x3000 + 5 - 1 = 0x3004.
        load_words({0x4A30, 0x1705});  // TST.B (5,A0,D1.W) with bits 10-8 set
        cpu_state.addr_reg[0] = 0x3000;
        cpu_state.data_reg[1] = 0x0001FFFF;  // word index -1
        poke_bytes(0x3004, {0x80});
        run(1);
        EXPECT_EQ(ccr_bits(), N);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
    // The 68020 reads the same word as the full format.
    setup(2);
    // In 0x1130 bit 8 selects the full format and bits 5-4 a long base displacement, held in the
    // next two words. The operand is at 0x3000 + 0x1000 + 0x10 = 0x4010, and the instruction takes
    // four words.
    load_words({0x4A30, 0x1130, 0x0000, 0x3000});  // TST.B ($3000.L,A0,D1.W)
    cpu_state.addr_reg[0] = 0x1000;
    cpu_state.data_reg[1] = 0x10;
    poke_bytes(0x4010, {0x80});
    run(1);
    EXPECT_EQ(ccr_bits(), N);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 8);
}

// ORI, ANDI and EORI to CCR: the low byte of SR only, in any state.
struct CcrCase {
    const char* name;
    // The immediate is a full word in the code, but only its low byte may act. Some rows fill the
    // high byte to prove that: 0xFF11 must set just X and C.
    uint16_t opcode, immediate;
    uint16_t sr_in, sr_out;
};

// SR is given as all 16 bits, so a change above the flags fails too. EORI #$1F turns the flag bits
// 0x15 into 0x0A. ORI #$E0 addresses only bits 5-7, which hold no flag and stay zero.
const CcrCase ccr_cases[] = {
    {"ANDI #$00,CCR", 0x023C, 0x0000, 0x271F, 0x2700},
    {"ANDI #$FE,CCR keeps the upper byte", 0x023C, 0x00FE, 0x271F, 0x271E},
    {"ANDI #$00FE with a zero high byte", 0x023C, 0x00FE, 0x0015, 0x0014},
    {"ORI #$E0,CCR changes nothing", 0x003C, 0x00E0, 0x2700, 0x2700},
    {"ORI #$11,CCR", 0x003C, 0xFF11, 0x2700, 0x2711},
    {"EORI #$1F,CCR", 0x0A3C, 0x001F, 0x2715, 0x270A},
    {"EORI #$FF00,CCR leaves the upper byte", 0x0A3C, 0xFF00, 0x2704, 0x2704},
    {"ORI #$01,CCR in user state", 0x003C, 0x0001, 0x0000, 0x0001},
    {"ANDI #$00,CCR in user state", 0x023C, 0x0000, 0x001F, 0x0000},
};

TEST(Logic, CcrForms) {
    for (int model : {0, 2}) {
        for (const CcrCase& c : ccr_cases) {
            SCOPED_TRACE(testing::Message() << c.name << " model " << model);
            setup(model);
            load_words({c.opcode, c.immediate});
            set_sr(c.sr_in);
            // Read after set_sr, because the rows with a clear supervisor bit select the user
            // stack pointer and A7 may change at that point.
            uint32_t a7 = cpu_state.addr_reg[7];
            run(1);
            EXPECT_EQ(get_sr(), c.sr_out);
            EXPECT_EQ(cpu_state.addr_reg[7], a7);
            // -1 stands for no exception; the tests of trapping forms expect a vector number here.
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        }
    }
}

TEST(Logic, SrFormsInSupervisorState) {
    // EORI #$2000,SR: to user state, A7 becomes the user stack pointer.
    setup(2);
    // After setup the processor is in supervisor state with mask 7, so with Z set SR is 0x2704,
    // and 0x2704 ^ 0x2000 = 0x0704.
    load_words({0x0A7C, 0x2000});
    cpu_state.usp = 0x5000;
    set_ccr_bits(Z);
    run(1);
    EXPECT_EQ(get_sr(), 0x0704);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x5000u);
    // On leaving supervisor state the old A7 has to be saved here, or the next exception would
    // build its frame at the wrong address.
    EXPECT_EQ(cpu_state.isp, STACK_ADDRESS);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);

    // ORI #$001F,SR / ANDI #$F8E0,SR / EORI #$0700,SR, all 16 bits.
    struct Case {
        uint16_t opcode, immediate, sr_in, sr_out;
    };
    // Every result keeps bit 13 set, so the processor stays in supervisor state and A7 must not
    // change. The last row gives 0x2700 ^ 0x0715 = 0x2015: the mask is cleared while X, Z and C
    // are set.
    const Case cases[] = {
        {0x007C, 0x001F, 0x2000, 0x201F},
        {0x007C, 0x0700, 0x2000, 0x2700},
        {0x027C, 0xF8E0, 0x271F, 0x2000},
        {0x0A7C, 0x0715, 0x2700, 0x2015},
    };
    for (int model : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.opcode << " #" << c.immediate << " model " << model);
            setup(model);
            load_words({c.opcode, c.immediate});
            set_sr(c.sr_in);
            run(1);
            EXPECT_EQ(get_sr(), c.sr_out);
            EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        }
    }
}

// Lowering the mask through ANDI to SR requests the interrupt check; so do
// the CCR forms.
TEST(Logic, StatusRegisterFormsRequestInterruptCheck) {
    for (uint16_t opcode : {0x027C, 0x023C}) {
        SCOPED_TRACE(testing::Message() << std::hex << opcode);
        setup(2);
        load_words({opcode, 0xF8FF});
        // Cleared first so that the bit found afterwards can only come from the handler.
        clear_pending(PENDING_CHECK_INTERRUPT);
        // Calls the handler through the table instead of run(1), so the pending bit is examined
        // just as the handler left it, before an execution loop could act on it.
        opcode_handler_table[opcode](opcode);
        EXPECT_NE(get_pending() & PENDING_CHECK_INTERRUPT, 0u);
        // 0xF8FF has zeros in bits 10-8, so the SR form lowers the mask from 7 to 0. The CCR form
        // uses only the low byte 0xFF and changes nothing, yet must still request the check.
        EXPECT_EQ(cpu_state.imask, opcode == 0x027C ? 0 : 7);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
}

// The SR forms in user state: privilege violation with the instruction's
// own address stacked; nothing else changes.
TEST(Logic, SrFormsArePrivileged) {
    for (int model : {0, 1, 2}) {
        for (uint16_t opcode : {0x007C, 0x027C, 0x0A7C}) {
            SCOPED_TRACE(testing::Message() << std::hex << opcode << " model " << model);
            setup(model);
            load_words({opcode, 0x2700});
            set_sr(0x0015);
            // Must follow set_sr: with the supervisor bit clear A7 is the user stack pointer, and
            // this is the value expected in usp once the exception has switched stacks.
            cpu_state.addr_reg[7] = 0x6000;
            for (int r = 0; r < 15; r++) cpu_state.regs[r] = 0x100u + (uint32_t)r;

            run(1);
            EXPECT_EQ(exception_taken(), 8);
            EXPECT_EQ(cpu_state.usp, 0x6000u);
            // A7 is now the supervisor stack pointer and points at the frame, which starts with
            // the SR word followed by the long program counter at offset 2.
            uint32_t sp = cpu_state.addr_reg[7];
            EXPECT_EQ(peek_word(sp), 0x0015u);           // the SR before
            EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS);  // the instruction itself
            // Brings cpu_state.sr up to date from the separately held state before it is read.
            // Only the low byte is compared, because exception entry sets the supervisor bit.
            compose_sr();
            EXPECT_EQ(cpu_state.sr & 0xFF, 0x15);
            for (int r = 0; r < 15; r++)
                EXPECT_EQ(cpu_state.regs[r], 0x100u + (uint32_t)r) << "register " << r;
        }
    }
}

// Every data access of a privileged form in user state belongs to the
// exception entry (vector fetch and frame): the handler reads nothing.
TEST(Logic, PrivilegedFormReadsNoOperand) {
    setup(2);
    load_words({0x007C, 0x2700});
    set_sr(0x0000);
    cpu_state.addr_reg[7] = 0x6000;
    log_accesses();
    run(1);
    ASSERT_EQ(exception_taken(), 8);
    for (const bank_call& a : bank_calls()) {
        // Privilege violation is vector 8 and a vector is four bytes long, so the fetch is at
        // 0x20.
        bool vector = a.kind == 'r' && a.address == 8 * 4;
        // Allows writes within 16 bytes below the initial supervisor stack pointer, which leaves
        // room for the frame without fixing its exact layout or the order of its writes.
        bool frame = a.kind == 'w' && a.address >= STACK_ADDRESS - 16 && a.address < STACK_ADDRESS;
        EXPECT_TRUE(vector || frame) << a.kind << " " << a.size << " at " << std::hex << a.address;
    }
}

// Opcodes of these lines that no definition admits.
TEST(Logic, UndefinedFormsAreIllegal) {
    const uint16_t opcodes[] = {
        0xC180,  // EXG with operation mode 6 and data register
        0x8008,  // OR.B A0,D0
        0xC048,  // AND.W A0,D0
        0xB13A,  // EOR.B D0,(d16,PC)
        0xB13C,  // EOR.B D0,#imm
        0x003A,  // ORI.B #,(d16,PC)
        0x00BC,  // ORI.L #,#imm
        0x4AC8,  // TAS A0
        0x4A08,  // TST.B A0
        0x4248,  // CLR.W A0
        0x427A,  // CLR.W (d16,PC)
    };
    for (int model : {0, 2}) {
        for (uint16_t op : opcodes) {
            SCOPED_TRACE(testing::Message() << std::hex << op << " model " << model);
            setup(model);
            // The zero words give forms with an extension word or immediate something to read,
            // should one be decoded by mistake.
            load_words({op, 0x0000, 0x0000});
            run(1);
            EXPECT_EQ(exception_taken(), 4);
            // The stacked address is that of the opcode itself, so the program counter must not
            // have moved past it when the exception is taken.
            EXPECT_EQ(peek_long(cpu_state.addr_reg[7] + 2), CODE_ADDRESS);
        }
    }
}

}  // namespace
