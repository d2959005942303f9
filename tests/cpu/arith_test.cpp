// ADD, SUB, CMP (register, memory, immediate and quick forms), ADDA, SUBA,
// CMPA, ADDX, SUBX, CMPM, NEG and NEGX on the processor bench.
#include <gtest/gtest.h>

#include <vector>

#include "core/newcpu.h"
#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

constexpr int X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// One instruction on D0, D1 and A0: the result in D0 and A0, the flags and
// the instruction length.
struct RegCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0, d1, a0;
    int ccr_in;
    uint32_t d0_out, a0_out;
    int ccr_out;
    uint32_t length;
};

const RegCase reg_cases[] = {
    // ADD and SUB ea,Dn
    {"ADD.L D1,D0 overflow", {0xD081}, 0x7FFFFFFF, 1, 0, 0, 0x80000000, 0, N | V, 2},
    {"ADD.W D1,D0 0x8000+0x8000", {0xD041}, 0x12348000, 0x8000, 0, 0, 0x12340000, 0, X | Z | V | C, 2},
    {"ADD.B D1,D0 keeps upper bits", {0xD001}, 0xAABBCCF0, 0x20, 0, N, 0xAABBCC10, 0, X | C, 2},
    {"SUB.L D0,D0", {0x9080}, 0x1234, 0, 0, X | N | V | C, 0, 0, Z, 2},
    {"SUB.B #$12FF,D0 (low byte only)",
     {0x903C, 0x12FF},
     0xAABBCC00,
     0,
     0,
     N | Z | V,
     0xAABBCC01,
     0,
     X | C,
     4},
    {"SUB.L #1,D0", {0x90BC, 0x0000, 0x0001}, 0, 0, 0, 0, 0xFFFFFFFF, 0, X | N | C, 6},
    {"SUB.W A0,D0 (low word of A0)",
     {0x9048},
     0x55550000,
     0,
     0x00018000,
     0,
     0x55558000,
     0x00018000,
     X | N | V | C,
     2},
    {"ADD.L A0,D0", {0xD088}, 1, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, X | Z | C, 2},
    // ADDX and SUBX: Z only ever cleared
    {"ADDX.B D1,D0 Z stays set", {0xD101}, 0x11FF, 0, 0, X | Z, 0x1100, 0, X | Z | C, 2},
    {"ADDX.B D1,D0 Z stays clear", {0xD101}, 0x11FF, 0, 0, X, 0x1100, 0, X | C, 2},
    {"ADDX.L D1,D0 non-zero clears Z", {0xD181}, 1, 1, 0, X | Z, 3, 0, 0, 2},
    {"ADDX.W D1,D0 overflow", {0xD141}, 0x7FFF, 0, 0, X, 0x8000, 0, N | V, 2},
    {"SUBX.L D1,D0 all ones with X", {0x9181}, 0xFFFFFFFF, 0xFFFFFFFF, 0, X | Z, 0xFFFFFFFF, 0, X | N | C, 2},
    {"SUBX.B 0 - $FF - X borrows", {0x9101}, 0x00, 0xFF, 0, X | Z, 0x00, 0, X | Z | C, 2},
    {"SUBX.W D1,D0 no borrow", {0x9141}, 0x8000, 0x0001, 0, 0, 0x7FFF, 0, V, 2},
    // NEG and NEGX
    {"NEG.W $8000", {0x4440}, 0x8000, 0, 0, 0, 0x8000, 0, X | N | V | C, 2},
    {"NEG.L 0", {0x4480}, 0, 0, 0, X | N | V | C, 0, 0, Z, 2},
    {"NEG.B 1 keeps upper bits", {0x4400}, 0x12345601, 0, 0, Z, 0x123456FF, 0, X | N | C, 2},
    {"NEGX.B 0 with X: non-zero clears Z", {0x4000}, 0, 0, 0, X | Z, 0xFF, 0, X | N | C, 2},
    {"NEGX.B 0 without X keeps Z set", {0x4000}, 0, 0, 0, Z | N | V | C, 0, 0, Z, 2},
    {"NEGX.B 0 without X keeps Z clear", {0x4000}, 0, 0, 0, 0, 0, 0, 0, 2},
    {"NEGX.W $8000", {0x4040}, 0x8000, 0, 0, 0, 0x8000, 0, X | N | V | C, 2},
    {"NEGX.L $7FFFFFFF with X", {0x4080}, 0x7FFFFFFF, 0, 0, X, 0x80000000, 0, X | N | C, 2},
    // ADDQ and SUBQ to Dn
    {"ADDQ.B #1,D0 $FF", {0x5200}, 0x123456FF, 0, 0, 0, 0x12345600, 0, X | Z | C, 2},
    {"ADDQ.B #1,D0 $7F", {0x5200}, 0x7F, 0, 0, 0, 0x80, 0, N | V, 2},
    {"ADDQ.L #8,D0 (field 0)", {0x5080}, 0xFFFFFFF8, 0, 0, 0, 0, 0, X | Z | C, 2},
    {"SUBQ.L #1,D0 0", {0x5380}, 0, 0, 0, 0, 0xFFFFFFFF, 0, X | N | C, 2},
    {"SUBQ.W #8,D0 (field 0)", {0x5140}, 0xABCD0010, 0, 0, 0, 0xABCD0008, 0, 0, 2},
    // ADDI, SUBI, CMPI on Dn
    {"ADDI.B #1,D0 $7F", {0x0600, 0x0001}, 0x7F, 0, 0, X, 0x80, 0, N | V, 4},
    {"ADDI.L #1,D0 -1", {0x0680, 0x0000, 0x0001}, 0xFFFFFFFF, 0, 0, 0, 0, 0, X | Z | C, 6},
    {"SUBI.W #1,D0 0", {0x0440, 0x0001}, 0x12340000, 0, 0, 0, 0x1234FFFF, 0, X | N | C, 4},
    {"CMPI.W #1,D0 0 leaves X clear", {0x0C40, 0x0001}, 0, 0, 0, 0, 0, 0, N | C, 4},
    {"CMPI.W #1,D0 0 leaves X set", {0x0C40, 0x0001}, 0, 0, 0, X, 0, 0, X | N | C, 4},
    {"CMPI.L #imm,D0 equal", {0x0C80, 0x1234, 0x5678}, 0x12345678, 0, 0, N | V | C, 0x12345678, 0, Z, 6},
    // CMP ea,Dn
    {"CMP.B D1,D0 0-1", {0xB001}, 0xFF00, 0x01, 0, X, 0xFF00, 0, X | N | C, 2},
    {"CMP.L D1,D0 overflow", {0xB081}, 0x80000000, 1, 0, 0, 0x80000000, 0, V, 2},
    {"CMP.W A0,D0 (low word of A0)", {0xB048}, 0xFFFF0005, 0, 0x12340005, 0, 0xFFFF0005, 0x12340005, Z, 2},
    // ADDA, SUBA, CMPA and the quick forms on An: the whole register
    {"ADDA.W D1,A0 sign-extends",
     {0xD0C1},
     0,
     0x00008000,
     0x00010000,
     X | N | Z | V | C,
     0,
     0x00008000,
     X | N | Z | V | C,
     2},
    {"ADDA.L D1,A0", {0xD1C1}, 0, 0x80000000, 0x80000000, 0, 0, 0, 0, 2},
    {"SUBA.L #$10,A0", {0x91FC, 0x0000, 0x0010}, 0, 0, 8, Z, 0, 0xFFFFFFF8, Z, 6},
    {"SUBA.W #$8000,A0", {0x90FC, 0x8000}, 0, 0, 0, 0, 0, 0x00008000, 0, 4},
    {"SUBQ.W #1,A0 no flags", {0x5348}, 0, 0, 0, Z, 0, 0xFFFFFFFF, Z, 2},
    {"ADDQ.W #1,A0 carries into bit 16", {0x5248}, 0, 0, 0x0000FFFF, 0, 0, 0x00010000, 0, 2},
    {"ADDQ.L #8,A0", {0x5088}, 0, 0, 0xFFFFFFF8, N, 0, 0, N, 2},
    {"CMPA.W #$FFFF,A0", {0xB0FC, 0xFFFF}, 0, 0, 0xFFFFFFFF, X, 0, 0xFFFFFFFF, X | Z, 4},
    {"CMPA.W D1,A0 source $FFFF8000", {0xB0C1}, 0, 0x00008000, 0x00008000, 0, 0, 0x00008000, C, 2},
    {"CMPA.L D1,A0", {0xB1C1}, 0, 1, 0x80000000, 0, 0, 0x80000000, V, 2},
};

TEST(Arith, RegisterForms) {
    for (const RegCase& c : reg_cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words(c.code);
        cpu_state.data_reg[0] = c.d0;
        cpu_state.data_reg[1] = c.d1;
        cpu_state.addr_reg[0] = c.a0;
        set_ccr_bits(c.ccr_in);
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], c.d0_out);
        EXPECT_EQ(cpu_state.data_reg[1], c.d1);
        EXPECT_EQ(cpu_state.addr_reg[0], c.a0_out);
        EXPECT_EQ(ccr_bits(), c.ccr_out);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
    }
}

// The same register forms run by the 68000 and 68010 models, which share
// these handlers.
TEST(Arith, RegisterFormsOnEveryModel) {
    for (int model : {0, 1}) {
        for (const RegCase& c : reg_cases) {
            SCOPED_TRACE(testing::Message() << "model " << model << ": " << c.name);
            setup(model);
            load_words(c.code);
            cpu_state.data_reg[0] = c.d0;
            cpu_state.data_reg[1] = c.d1;
            cpu_state.addr_reg[0] = c.a0;
            set_ccr_bits(c.ccr_in);
            run(1);
            EXPECT_EQ(cpu_state.data_reg[0], c.d0_out);
            EXPECT_EQ(cpu_state.addr_reg[0], c.a0_out);
            EXPECT_EQ(ccr_bits(), c.ccr_out);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
        }
    }
}

// Memory operands: register steps (the byte step of A7), operand order of
// the -(Ay),-(Ax) and (Ay)+,(Ax)+ forms, the source change seen by An.
struct MemCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0;
    uint32_t areg;  // register number 0-7
    uint32_t areg_in, areg_out;
    std::vector<uint8_t> bytes_in;   // at 0x3000
    std::vector<uint8_t> bytes_out;  // at 0x3000
    int ccr_in, ccr_out;
    uint32_t length;
};

const MemCase mem_cases[] = {
    {"ADD.B D0,(A7)+ steps 2", {0xD11F}, 0x05, 7, 0x3000, 0x3002, {0x10, 0x77}, {0x15, 0x77}, X, 0, 2},
    {"ADD.B D0,(A6)+ steps 1", {0xD11E}, 0x05, 6, 0x3000, 0x3001, {0x10, 0x77}, {0x15, 0x77}, X, 0, 2},
    {"SUB.W D0,-(A2)", {0x9162}, 0x0001, 2, 0x3002, 0x3000, {0x80, 0x00}, {0x7F, 0xFF}, 0, V, 2},
    {"ADD.L D0,(d16,A1)",
     {0xD1A9, 0x0004},
     0x01,
     1,
     0x2FFC,
     0x2FFC,
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0x00, 0x00, 0x00, 0x00},
     0,
     X | Z | C,
     4},
    {"ADDQ.B #1,(A7)+ steps 2", {0x521F}, 0, 7, 0x3000, 0x3002, {0x7F, 0x11}, {0x80, 0x11}, 0, N | V, 2},
    {"ADDQ.B #1,(A0)+ steps 1", {0x5218}, 0, 0, 0x3000, 0x3001, {0x7F, 0x11}, {0x80, 0x11}, 0, N | V, 2},
    {"SUBQ.L #2,-(A3)",
     {0x55A3},
     0,
     3,
     0x3004,
     0x3000,
     {0, 0, 0, 1},
     {0xFF, 0xFF, 0xFF, 0xFF},
     0,
     X | N | C,
     2},
    {"NEG.B -(A7) steps 2", {0x4427}, 0, 7, 0x3002, 0x3000, {0x01, 0x55}, {0xFF, 0x55}, 0, X | N | C, 2},
    {"NEGX.W (A4)", {0x4054}, 0, 4, 0x3000, 0x3000, {0x00, 0x00}, {0xFF, 0xFF}, X | Z, X | N | C, 2},
    {"ADDI.W #1,(A5)+", {0x065D, 0x0001}, 0, 5, 0x3000, 0x3002, {0xFF, 0xFF}, {0x00, 0x00}, 0, X | Z | C, 4},
    {"SUBI.B #1,(d16,A0)", {0x0428, 0x0001, 0x0001}, 0, 0, 0x2FFF, 0x2FFF, {0x00}, {0xFF}, 0, X | N | C, 6},
    {"CMPI.B #1,(A0)+ writes nothing",
     {0x0C18, 0x0001},
     0,
     0,
     0x3000,
     0x3001,
     {0x00},
     {0x00},
     X,
     X | N | C,
     4},
    {"CMP.W (A1)+,D0", {0xB059}, 0x8000, 1, 0x3000, 0x3002, {0x00, 0x01}, {0x00, 0x01}, 0, V, 2},
    {"ADD.W -(A2),D0", {0xD062}, 0x0001, 2, 0x3002, 0x3000, {0xFF, 0xFF}, {0xFF, 0xFF}, 0, X | Z | C, 2},
};

TEST(Arith, MemoryForms) {
    for (const MemCase& c : mem_cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words(c.code);
        poke_bytes(0x3000, c.bytes_in);
        cpu_state.data_reg[0] = c.d0;
        cpu_state.addr_reg[c.areg] = c.areg_in;
        set_ccr_bits(c.ccr_in);
        run(1);
        EXPECT_EQ(cpu_state.addr_reg[c.areg], c.areg_out);
        for (size_t i = 0; i < c.bytes_out.size(); i++)
            EXPECT_EQ(peek_byte(0x3000 + (uint32_t)i), c.bytes_out[i]) << "byte " << i;
        EXPECT_EQ(ccr_bits(), c.ccr_out);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
    }
}

// ADDX/SUBX -(Ay),-(Ax) and CMPM (Ay)+,(Ax)+: the source register moves
// first, and the destination register is taken after that move.
struct PairCase {
    const char* name;
    uint16_t opcode;
    unsigned ry, rx;
    uint32_t ry_in, rx_in;
    uint32_t ry_out, rx_out;
    uint32_t source_at, dest_at;  // where the source and destination are
    uint32_t source, dest;        // their values (operation size)
    int size;                     // bytes
    int ccr_in, ccr_out;
    uint32_t result;  // written at dest_at (not for CMPM)
};

const PairCase pair_cases[] = {
    {"SUBX.B -(A7),-(A7)", 0x9F0F, 7, 7, 0x3000, 0x3000, 0x2FFC, 0x2FFC, 0x2FFE, 0x2FFC, 0x03, 0x10, 1, X | Z,
     0, 0x0C},
    {"ADDX.W -(A3),-(A3)", 0xD74B, 3, 3, 0x3000, 0x3000, 0x2FFC, 0x2FFC, 0x2FFE, 0x2FFC, 0x0001, 0xFFFF, 2, Z,
     X | Z | C, 0x0000},
    {"ADDX.L -(A1),-(A2)", 0xD589, 1, 2, 0x3000, 0x3100, 0x2FFC, 0x30FC, 0x2FFC, 0x30FC, 0x00000001,
     0x7FFFFFFF, 4, X, N | V, 0x80000001},
    {"SUBX.B -(A0),-(A1)", 0x9308, 0, 1, 0x3000, 0x3100, 0x2FFF, 0x30FF, 0x2FFF, 0x30FF, 0xFF, 0x00, 1, X | Z,
     X | Z | C, 0x00},
    {"CMPM.B (A7)+,(A7)+", 0xBF0F, 7, 7, 0x3000, 0x3000, 0x3004, 0x3004, 0x3000, 0x3002, 0x02, 0x01, 1, 0,
     N | C, 0},
    {"CMPM.W (A0)+,(A0)+", 0xB148, 0, 0, 0x2000, 0x2000, 0x2004, 0x2004, 0x2000, 0x2002, 0x0001, 0x8000, 2, X,
     X | V, 0},
    {"CMPM.L (A1)+,(A2)+", 0xB589, 1, 2, 0x3000, 0x3100, 0x3004, 0x3104, 0x3000, 0x3100, 0x12345678,
     0x12345678, 4, 0, Z, 0},
    {"CMPM.B (A6)+,(A5)+", 0xBB0E, 6, 5, 0x3000, 0x3100, 0x3001, 0x3101, 0x3000, 0x3100, 0x01, 0x00, 1, 0,
     N | C, 0},
};

void poke_sized(uint32_t a, uint32_t v, int size) {
    if (size == 1)
        poke_bytes(a, {(uint8_t)v});
    else if (size == 2)
        poke_word(a, v);
    else
        poke_long(a, v);
}
uint32_t peek_sized(uint32_t a, int size) {
    return size == 1 ? peek_byte(a) : size == 2 ? peek_word(a) : peek_long(a);
}

TEST(Arith, RegisterPairForms) {
    for (const PairCase& c : pair_cases) {
        SCOPED_TRACE(c.name);
        setup(2);
        load_words({c.opcode});
        cpu_state.addr_reg[c.ry] = c.ry_in;
        cpu_state.addr_reg[c.rx] = c.rx_in;
        poke_sized(c.source_at, c.source, c.size);
        poke_sized(c.dest_at, c.dest, c.size);
        set_ccr_bits(c.ccr_in);
        run(1);
        EXPECT_EQ(cpu_state.addr_reg[c.ry], c.ry_out);
        EXPECT_EQ(cpu_state.addr_reg[c.rx], c.rx_out);
        EXPECT_EQ(ccr_bits(), c.ccr_out);
        bool is_cmpm = (c.opcode & 0xF000) == 0xB000;
        EXPECT_EQ(peek_sized(c.dest_at, c.size), is_cmpm ? c.dest : c.result);
        EXPECT_EQ(peek_sized(c.source_at, c.size), c.source);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
    }
}

// ADDA.L (A0)+,A0 and CMPA.L (A0)+,A0 see A0 after the source's step.
TEST(Arith, AddressRegisterSourceStepComesFirst) {
    setup(2);
    load_words({0xD1D8});  // ADDA.L (A0)+,A0
    cpu_state.addr_reg[0] = 0x100;
    poke_long(0x100, 0x1000);
    set_ccr_bits(X | N | Z | V | C);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[0], 0x1104u);
    EXPECT_EQ(ccr_bits(), X | N | Z | V | C);

    setup(2);
    load_words({0xB1D8});  // CMPA.L (A0)+,A0
    cpu_state.addr_reg[0] = 0x100;
    poke_long(0x100, 0x104);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[0], 0x104u);
    EXPECT_EQ(ccr_bits(), Z);

    setup(2);
    load_words({0x90E0});  // SUBA.W -(A0),A0
    cpu_state.addr_reg[0] = 0x102;
    poke_word(0x100, 0xFFFF);
    run(1);
    EXPECT_EQ(cpu_state.addr_reg[0], 0x101u);
}

// PC-relative operands: the base is the address of the operand's own first
// extension word, behind the immediate of CMPI. Every model runs these
// forms; the indexed one decodes the brief format only on the 68000/68010.
struct PcCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t d0;
    uint32_t operand_at;  // where the operand must be read
    uint32_t operand;     // long written there (the byte/word at its start)
    int ccr_out;
    uint32_t length;
    int model_mask;  // bit per model
};

const PcCase pc_cases[] = {
    // CMPI.B #$42,(16,PC): base 0x1004
    {"CMPI.B #,(d16,PC)", {0x0C3A, 0x0042, 0x0010}, 0, 0x1014, 0x42000000, Z, 6, 0b111},
    // CMPI.W #$4243,(16,PC): base 0x1004
    {"CMPI.W #,(d16,PC)", {0x0C7A, 0x4243, 0x0010}, 0, 0x1014, 0x42430000, Z, 6, 0b111},
    // CMPI.L #$11223344,(16,PC): base 0x1006
    {"CMPI.L #,(d16,PC)", {0x0CBA, 0x1122, 0x3344, 0x0010}, 0, 0x1016, 0x11223344, Z, 8, 0b111},
    // CMPI.W #$5555,(16,PC,D0.W): base 0x1004, D0 = 4
    {"CMPI.W #,(d8,PC,D0.W)", {0x0C7B, 0x5555, 0x0010}, 4, 0x1018, 0x55550000, Z, 6, 0b111},
    // CMPI.L #,(16,PC,D0.W): base 0x1006
    {"CMPI.L #,(d8,PC,D0.W)", {0x0CBB, 0x0102, 0x0304, 0x0010}, 4, 0x101A, 0x01020304, Z, 8, 0b111},
    // the same word with scale 2: scaled on the 68020 only
    {"CMPI.W #,(d8,PC,D0.W*2) 68020", {0x0C7B, 0x5555, 0x0210}, 4, 0x101C, 0x55550000, Z, 6, 0b100},
    {"CMPI.W #,(d8,PC,D0.W*2) 68000", {0x0C7B, 0x5555, 0x0210}, 4, 0x1018, 0x55550000, Z, 6, 0b011},
    // ADD.L (16,PC),D0: base 0x1002
    {"ADD.L (d16,PC),D0", {0xD0BA, 0x0010}, 1, 0x1012, 0xFFFFFFFF, X | Z | C, 4, 0b111},
    // SUB.W (8,PC,D0.L),D0: base 0x1002, D0 = 0x10
    {"SUB.W (d8,PC,D0.L),D0", {0x907B, 0x0808}, 0x10, 0x101A, 0x00100000, Z, 4, 0b111},
    // CMP.L (-2,PC),D0: base 0x1002, so it reads the instruction itself
    {"CMP.L (d16,PC),D0", {0xB0BA, 0xFFFE}, 0x0000B0BA, 0x1000, 0xB0BAFFFE, C, 4, 0b111},
};

TEST(Arith, PcRelativeBases) {
    for (const PcCase& c : pc_cases) {
        for (int model = 0; model <= 2; model++) {
            if (!(c.model_mask & (1 << model))) continue;
            SCOPED_TRACE(testing::Message() << c.name << " model " << model);
            setup(model);
            load_words(c.code);
            if (c.operand_at != CODE_ADDRESS) poke_long(c.operand_at, c.operand);
            cpu_state.data_reg[0] = c.d0;
            run(1);
            EXPECT_EQ(ccr_bits(), c.ccr_out);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + c.length);
        }
    }
}

// An immediate before a full-format indexed destination: the index word
// comes after the immediate and the instruction ends after the base
// displacement.
TEST(Arith, ImmediateBeforeFullFormatOperand) {
    setup(2);
    // CMPI.L #$12345678,($100,A0,D1.W) full format, word base displacement
    load_words({0x0CB0, 0x1234, 0x5678, 0x1120, 0x0100});
    cpu_state.addr_reg[0] = 0x3000;
    cpu_state.data_reg[1] = 0x10;
    poke_long(0x3110, 0x12345678);
    run(1);
    EXPECT_EQ(ccr_bits(), Z);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 10u);

    setup(2);
    // ADDI.W #1,([$2000],D1.L*4,$10): memory indirect, post-indexed, word
    // base and outer displacement; index word 0x1DA6 with BS set.
    load_words({0x0670, 0x0001, 0x1DA6, 0x2000, 0x0010});
    cpu_state.data_reg[1] = 0x4;
    poke_long(0x2000, 0x4000);
    poke_word(0x4020, 0x7FFF);
    run(1);
    EXPECT_EQ(peek_word(0x4020), 0x8000u);
    EXPECT_EQ(ccr_bits(), N | V);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 10u);
}

// tests/m68k/alu_chain_020.s: multi-precision chains, CMPM, EXT, a quick
// loop and TAS as a program runs them (values as the real processor
// leaves them).
TEST(Arith, ChainProgram) {
    setup(2);
    ASSERT_TRUE(load_program("alu_chain_020"));
    for (int chunk = 0; chunk < 10 && peek_word(current_pc()) != 0x60FE; chunk++) run(1000);
    ASSERT_EQ(peek_word(current_pc()), 0x60FEu) << "the program did not finish";

    struct Result {
        const char* what;
        uint32_t offset;
        int size;
        uint32_t value;
    };
    const Result results[] = {
        {"sum, high", 12, 4, 0x80000001},
        {"sum, middle", 16, 4, 0},
        {"sum, low", 20, 4, 0},
        {"CCR after ADDX chain", 24, 2, N | V},
        {"difference, high", 28, 4, 0},
        {"difference, low", 36, 4, 0},
        {"CCR after SUBX chain to 0", 40, 2, Z},
        {"-1, high", 42, 4, 0xFFFFFFFF},
        {"-1, low", 46, 4, 0xFFFFFFFF},
        {"CCR after NEGX", 50, 2, X | N | C},
        {"CCR after negating 0", 52, 2, Z},
        {"bytes compared by CMPM", 54, 4, 4},
        {"CCR at the difference", 58, 2, 0},
        {"EXT.W", 60, 4, 0x1234FF80},
        {"EXT.L", 64, 4, 0xFFFFFF80},
        {"EXTB.L", 68, 4, 0x0000007F},
        {"quick loop", 72, 4, 5050 - 8},
        {"semaphore byte", 76, 1, 0x80},
        {"CCR after first TAS", 78, 2, Z},
        {"CCR after second TAS", 80, 2, N},
    };
    for (const Result& r : results) {
        uint32_t a = 0x40000 + r.offset;
        uint32_t got = r.size == 1 ? peek_byte(a) : r.size == 2 ? peek_word(a) : peek_long(a);
        EXPECT_EQ(got, r.value) << r.what;
    }
}

// Opcodes of these lines that no definition admits reach the illegal
// instruction handler with the PC at the opcode.
TEST(Arith, UndefinedFormsAreIllegal) {
    const uint16_t opcodes[] = {
        0x9008,  // SUB.B A0,D0
        0xD008,  // ADD.B A0,D0
        0xB008,  // CMP.B A0,D0
        0xD13A,  // ADD.B D0,(d16,PC)
        0x913C,  // SUB.B D0,#imm
        0x5008,  // ADDQ.B #8,A0
        0x0C3C,  // CMPI.B #,#imm
        0x063A,  // ADDI.B #,(d16,PC)
        0x4448,  // NEG.W A0
        0x407A,  // NEGX.W (d16,PC)
    };
    for (int model : {0, 2}) {
        for (uint16_t op : opcodes) {
            SCOPED_TRACE(testing::Message() << std::hex << op << " model " << model);
            setup(model);
            load_words({op, 0x0000, 0x0000});
            run(1);
            EXPECT_EQ(exception_taken(), 4);
            uint32_t sp = cpu_state.addr_reg[7];
            EXPECT_EQ(peek_long(sp + 2), CODE_ADDRESS);
        }
    }
}

}  // namespace
