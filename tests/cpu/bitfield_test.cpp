// 68020 bit-field instructions on registers and memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/recording_bank.h"
#include "tests/support/cpu_fixture.h"

using namespace cpu_test;

namespace {

// Checks the 68020 bit-field instructions first against hand-written cases and then against a slow
// reference model. The enum values are part of the encoding: bf_opcode shifts them into bits 8 to
// 10 and op_name is indexed by them, so their order must not change. Case tests build words with
// bf_opcode and bf_ext, run one instruction and compare registers, memory, bank accesses and
// flags. The sweep runs a loaded program that leaves a long stream of results in memory, then
// replays the same combinations through reference_bitfield and reads the stream in step.
enum bf_op { TST, EXTU, CHG, EXTS, CLR, FFO, SET, INS };
const char* const op_name[8] = {"BFTST", "BFEXTU", "BFCHG", "BFEXTS", "BFCLR", "BFFFO", "BFSET", "BFINS"};

// Where a field lives, addressed one bit at a time: bit i of the field
// (i = 0 the most significant) is bit 31 - ((offset + i) mod 32) of a
// register, or bit (start + offset + i) of a byte array counted from the
// most significant bit of its first byte.
struct field_place {
    // A non-null reg selects the register form, and bytes and start are then ignored.
    uint32_t* reg;
    uint8_t* bytes;
    // The bit position of the operand's base address within bytes. A value above 0 leaves room for
    // negative offsets: with start 96, offset -65 is bit 31 of the array, the last bit of byte 3.
    // The caller must make sure that the whole field stays inside the array.
    int64_t start;
    int64_t offset;

    int get(unsigned i) const {
        // The unsigned cast makes a negative offset wrap modulo 32: -3 becomes 29. A field that
        // runs past bit 0 of the register goes on at bit 31.
        if (reg) return (*reg >> (31 - (unsigned)(((uint64_t)offset + i) & 31))) & 1;
        const int64_t b = start + offset + i;
        return (bytes[b >> 3] >> (7 - (b & 7))) & 1;
    }
    // The method is const although it writes, because it changes what reg or bytes points to and
    // not the field_place itself.
    void set(unsigned i, int v) const {
        if (reg) {
            const unsigned p = 31 - (unsigned)(((uint64_t)offset + i) & 31);
            *reg = (*reg & ~(1u << p)) | ((uint32_t)v << p);
            return;
        }
        const int64_t b = start + offset + i;
        const uint8_t m = (uint8_t)(0x80 >> (b & 7));
        bytes[b >> 3] = (uint8_t)(v ? bytes[b >> 3] | m : bytes[b >> 3] & ~m);
    }
};

// Reference: the operation bit by bit. width_field is the raw five bits (0
// means 32); dr is the Dr register (source of BFINS, destination of the
// extracting ones). Returns the CCR given X.
unsigned reference_bitfield(int op, const field_place& f, unsigned width_field, uint32_t& dr, unsigned x) {
    // Shift counts below use w, which is 1 to 32 here, so w - 1 is a valid shift for a 32-bit
    // value.
    const unsigned w = width_field ? width_field : 32;
    uint32_t field = 0, inserted = 0;
    for (unsigned i = 0; i < w; i++) {
        // The first bit read ends up highest, so field is right-aligned and w bits wide after the
        // loop.
        field = field << 1 | (uint32_t)f.get(i);
        // The low w bits of dr are gathered here, before a case below can overwrite dr.
        inserted |= dr & (1u << i);
    }
    // BFINS takes N and Z from the value being inserted; the other operations take them from the
    // field as it was before any change.
    const uint32_t tested = op == INS ? inserted : field;
    const unsigned n = (tested >> (w - 1)) & 1, z = tested == 0;
    switch (op) {
        case EXTU:
            dr = field;
            break;
        case EXTS:
            dr = field;
            // A clear sign bit ends the loop at once, and w = 32 leaves no bits to fill. For 0x80
            // with width 8, bits 8 to 31 are set, giving 0xFFFFFF80.
            for (unsigned i = w; i < 32 && n; i++) dr |= 1u << i;
            break;
        case FFO: {
            unsigned k = 0;
            while (k < w && !f.get(k)) k++;
            // The offset is added in full, without reduction modulo 32. An all-zero field ends
            // with k = w, so {5:8} gives 13, and offset -3 with the first set bit at k = 1 gives
            // -2, stored as 0xFFFFFFFE.
            dr = (uint32_t)f.offset + k;
            break;
        }
        case CHG:
            for (unsigned i = 0; i < w; i++) f.set(i, !f.get(i));
            break;
        case CLR:
            for (unsigned i = 0; i < w; i++) f.set(i, 0);
            break;
        case SET:
            for (unsigned i = 0; i < w; i++) f.set(i, 1);
            break;
        case INS:
            // Field bit 0 is the most significant, so it receives bit w - 1 of the inserted value.
            for (unsigned i = 0; i < w; i++) f.set(i, (int)((inserted >> (w - 1 - i)) & 1));
            break;
        default:
            break;
    }
    // V and C are left 0 because these instructions clear them; X is passed through.
    return x << 4 | n << 3 | z << 2;
}

// Extension word: Dr, offset (immediate or register), width (immediate or register).
uint16_t bf_ext(unsigned dr, bool offset_reg, unsigned offset, bool width_reg, unsigned width) {
    // When a register is selected, the offset or width argument is the register number. Immediate
    // width 32 is masked to 0, which is how the encoding writes it. For {28:8} with D0 the word is
    // 28 << 6 | 8 = 0x0708.
    return (uint16_t)(dr << 12 | offset_reg << 11 | (offset & 31) << 6 | width_reg << 5 | (width & 31));
}
// The low six bits give the operand: 0x01 is D1 and 0x10 is (A0). BFEXTU on D1 becomes 0xE9C1.
uint16_t bf_opcode(int op, unsigned mode_reg) { return (uint16_t)(0xE8C0 | op << 8 | mode_reg); }

// Comparing flags as text such as "XN---" makes a failed check name the flags that differ.
std::string ccr_text(unsigned ccr) {
    char t[8];
    std::snprintf(t, sizeof t, "%c%c%c%c%c", ccr & 16 ? 'X' : '-', ccr & 8 ? 'N' : '-', ccr & 4 ? 'Z' : '-',
                  ccr & 2 ? 'V' : '-', ccr & 1 ? 'C' : '-');
    return t;
}
unsigned ccr_now() { return get_sr() & 0x1F; }

void run_code(std::initializer_list<uint16_t> words, uint32_t address = CODE_ADDRESS) {
    load_code(words, address);
    run(1);
    // Here -1 means that no exception was taken, so a case that traps fails even if its registers
    // happen to match.
    EXPECT_EQ(exception_taken(), -1);
}

}  // namespace

TEST(Bitfield, RegisterCases) {
    struct Case {
        const char* name;
        int op;
        uint16_t ext;
        uint32_t d0, d1, d2;
        uint32_t d0_after, d1_after;
        unsigned ccr;  // with X set before
    };
    // D1 = 0xA000000B with {28:8} takes 0xB from the low end and goes on with 0xA from the top,
    // giving 0xBA. Register widths count modulo 32, with 0 meaning 32: D2 = 33 reads a single bit
    // and D2 = 64 reads all of them. In the D2 = 40 row the search starts at bit position 8, finds
    // the set bit at position 9 and still reports 41.
    const Case cases[] = {
        {"BFEXTU D1{28:8},D0", EXTU, bf_ext(0, false, 28, false, 8), 0, 0xA000000B, 0, 0xBA, 0xA000000B,
         0x18},
        {"BFCLR D1{28:8}", CLR, bf_ext(0, false, 28, false, 8), 0, 0xFFFFFFFF, 0, 0, 0x0FFFFFF0, 0x18},
        {"BFEXTU D1{0:32},D0 (width 0)", EXTU, bf_ext(0, false, 0, false, 0), 0, 0x12345678, 0, 0x12345678,
         0x12345678, 0x10},
        {"BFEXTS D1{24:8},D0 of 0x80", EXTS, bf_ext(0, false, 24, false, 8), 0, 0x00000080, 0, 0xFFFFFF80,
         0x80, 0x18},
        {"BFEXTS D1{0:32},D0", EXTS, bf_ext(0, false, 0, false, 0), 0, 0x80000001, 0, 0x80000001, 0x80000001,
         0x18},
        {"BFEXTS D1{31:2},D0 wraps to bit 31", EXTS, bf_ext(0, false, 31, false, 2), 0, 0x00000001, 0,
         0xFFFFFFFE, 0x00000001, 0x18},
        {"BFFFO D1{5:8},D0 of a zero field", FFO, bf_ext(0, false, 5, false, 8), 0, 0xF8000000 | 0x7FFFF, 0,
         13, 0xF807FFFF, 0x14},
        {"BFFFO D1{5:8},D0 first bit set", FFO, bf_ext(0, false, 5, false, 8), 0, 0x04000000, 0, 5,
         0x04000000, 0x18},
        {"BFFFO D1{D2:8},D0 with D2 = -3", FFO, bf_ext(0, true, 2, false, 8), 0, 0x00000002, 0xFFFFFFFD,
         0xFFFFFFFE, 0x00000002, 0x10},
        {"BFFFO D1{D2:4},D0 with D2 = 40: the offset is not reduced", FFO, bf_ext(0, true, 2, false, 4), 0,
         0x00400000, 40, 41, 0x00400000, 0x10},
        {"BFEXTU D1{0:D2},D0 with D2 = 32", EXTU, bf_ext(0, false, 0, true, 2), 0, 0xCAFEF00D, 32, 0xCAFEF00D,
         0xCAFEF00D, 0x18},
        {"BFEXTU D1{0:D2},D0 with D2 = 64", EXTU, bf_ext(0, false, 0, true, 2), 0, 0xCAFEF00D, 64, 0xCAFEF00D,
         0xCAFEF00D, 0x18},
        {"BFEXTU D1{0:D2},D0 with D2 = 33", EXTU, bf_ext(0, false, 0, true, 2), 0, 0xCAFEF00D, 33, 1,
         0xCAFEF00D, 0x18},
        {"BFCHG D1{30:4} across bit 0", CHG, bf_ext(0, false, 30, false, 4), 0, 0x00000003, 0, 0, 0xC0000000,
         0x18},
        {"BFSET D1{D2:8} with D2 = -4", SET, bf_ext(0, true, 2, false, 8), 0, 0, 0xFFFFFFFC, 0, 0xF000000F,
         0x14},
        {"BFINS D0,D1{8:8}", INS, bf_ext(0, false, 8, false, 8), 0x1234, 0xFFFFFFFF, 0, 0x1234, 0xFF34FFFF,
         0x10},
        {"BFINS D0,D1{0:4} of zero bits: Z from the source", INS, bf_ext(0, false, 0, false, 4), 0x10,
         0xFFFFFFFF, 0, 0x10, 0x0FFFFFFF, 0x14},
        {"BFEXTU D1{4:8},D1: Dr is the operand", EXTU, bf_ext(1, false, 4, false, 8), 0, 0x0AB00000, 0, 0,
         0xAB, 0x18},
        {"BFFFO D1{D2:8},D2: Dr is the offset register", FFO, bf_ext(2, true, 2, false, 8), 0, 0x00100000, 8,
         0, 0x00100000, 0x10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        cpu_state.data_reg[0] = k.d0;
        cpu_state.data_reg[1] = k.d1;
        cpu_state.data_reg[2] = k.d2;
        // V and C start set because the bit-field instructions must clear them, and X starts set
        // because they must keep it.
        set_ccr(1, 0, 0, 1, 1);
        run_code({bf_opcode(k.op, 0x01), k.ext});
        EXPECT_EQ(cpu_state.data_reg[0], k.d0_after);
        EXPECT_EQ(cpu_state.data_reg[1], k.d1_after);
        // Bits 12 to 15 of the extension word are Dr. Just the last row names D2, and there D2
        // supplies the offset and then receives the result, so the full offset has to be used
        // before the register is overwritten.
        if (k.ext >> 12 == 2) {
            EXPECT_EQ(cpu_state.data_reg[2], 11u);  // offset 8 + 3
        }
        EXPECT_EQ(ccr_text(ccr_now()), ccr_text(k.ccr));
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
}

// Memory fields: the bank calls, in order, with their values.
TEST(Bitfield, MemoryAccesses) {
    struct Case {
        const char* name;
        int op;
        uint16_t ext;
        uint32_t d0, d1;              // D1 is the offset register where used
        std::vector<uint8_t> before;  // from 0x5000 - 4
        // One access per line: l and b are long and byte reads, L and B the writes. Values are
        // hexadecimal without leading zeros, so 1806677 means 0x01806677.
        const char* log;
        std::vector<uint8_t> after;
        uint32_t d0_after;
        unsigned ccr;
    };
    // Twelve bytes for 0x4FFC to 0x5007, which puts 0x5A at the base address in A0.
    const std::vector<uint8_t> plain = {0x11, 0x22, 0x33, 0x44, 0x5A, 0x66,
                                        0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC};
    // The long read starts at the base plus the offset divided by 8 and rounded down: -20 bits is
    // 3 bytes back plus 4 bits, so 0x4FFD. In these rows the fifth byte is read even when the
    // field ends before it, but it is written just in the {4:32} row, where 4 + 32 bits reach into
    // it. BFTST, BFEXTU and BFFFO show no writes. With D1 = 35 the byte at 0x5008 lies past the
    // twelve placed ones and is expected to read 0.
    const Case cases[] = {
        {"BFSET (A0){0:8}",
         SET,
         bf_ext(0, false, 0, false, 8),
         0,
         0,
         plain,
         "l 00005000 5a667788\nb 00005004 9c\nL 00005000 ff667788\n",
         {0x11, 0x22, 0x33, 0x44, 0xFF, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         0,
         0x10},
        {"BFSET (A0){4:32} reaches the fifth byte",
         SET,
         bf_ext(0, false, 4, false, 0),
         0,
         0,
         plain,
         "l 00005000 5a667788\nb 00005004 9c\nL 00005000 5fffffff\nB 00005004 fc\n",
         {0x11, 0x22, 0x33, 0x44, 0x5F, 0xFF, 0xFF, 0xFF, 0xFC, 0xAA, 0xBB, 0xCC},
         0,
         0x18},
        {"BFCLR (A0){4:28} ends in the fourth byte",
         CLR,
         bf_ext(0, false, 4, false, 28),
         0,
         0,
         plain,
         "l 00005000 5a667788\nb 00005004 9c\nL 00005000 50000000\n",
         {0x11, 0x22, 0x33, 0x44, 0x50, 0x00, 0x00, 0x00, 0x9C, 0xAA, 0xBB, 0xCC},
         0,
         0x18},
        {"BFTST (A0){7:25}: reads only", TST, bf_ext(0, false, 7, false, 25), 0, 0, plain,
         "l 00005000 5a667788\nb 00005004 9c\n", plain, 0, 0x10},
        {"BFEXTU (A0){D1:8},D0 with D1 = -1",
         EXTU,
         bf_ext(0, true, 1, false, 8),
         0,
         0xFFFFFFFF,
         {0x11, 0x22, 0x33, 0x01, 0x80, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         "l 00004fff 1806677\nb 00005003 88\n",
         {0x11, 0x22, 0x33, 0x01, 0x80, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         0xC0,
         0x18},
        {"BFCLR (A0){D1:16} with D1 = -20",
         CLR,
         bf_ext(0, true, 1, false, 16),
         0,
         (uint32_t)-20,
         plain,
         "l 00004ffd 2233445a\nb 00005001 66\nL 00004ffd 2000045a\n",
         {0x11, 0x20, 0x00, 0x04, 0x5A, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         0,
         0x10},
        {"BFINS D0,(A0){0:4} of zero bits",
         INS,
         bf_ext(0, false, 0, false, 4),
         0x10,
         0,
         {0x11, 0x22, 0x33, 0x44, 0xF5, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         "l 00005000 f5667788\nb 00005004 9c\nL 00005000 5667788\n",
         {0x11, 0x22, 0x33, 0x44, 0x05, 0x66, 0x77, 0x88, 0x9C, 0xAA, 0xBB, 0xCC},
         0x10,
         0x14},
        {"BFFFO (A0){D1:8},D0 with D1 = 35", FFO, bf_ext(0, true, 1, false, 8), 0, 35, plain,
         "l 00005004 9caabbcc\nb 00005008 0\n", plain, 35, 0x18},
        {"BFCHG (A0){31:2}",
         CHG,
         bf_ext(0, false, 31, false, 2),
         0,
         0,
         plain,
         "l 00005003 889caabb\nb 00005007 cc\nL 00005003 891caabb\n",
         {0x11, 0x22, 0x33, 0x44, 0x5A, 0x66, 0x77, 0x89, 0x1C, 0xAA, 0xBB, 0xCC},
         0,
         0x10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        poke_bytes(0x4FFC, k.before);
        cpu_state.addr_reg[0] = 0x5000;
        cpu_state.data_reg[0] = k.d0;
        cpu_state.data_reg[1] = k.d1;
        set_ccr(1, 0, 0, 1, 1);
        cpu_test::log_page(0x5000);
        run_code({bf_opcode(k.op, 0x10), k.ext});
        // The log is compared before the peek_byte calls of the next loop, so none of those can
        // appear in it.
        EXPECT_EQ(cpu_test::access_text(), k.log);
        // All twelve bytes are compared, which also catches changes next to the field.
        for (size_t i = 0; i < k.after.size(); i++)
            EXPECT_EQ(peek_byte(0x4FFC + (uint32_t)i), k.after[i]) << "byte at " << std::hex << 0x4FFC + i;
        EXPECT_EQ(cpu_state.data_reg[0], k.d0_after);
        EXPECT_EQ(ccr_text(ccr_now()), ccr_text(k.ccr));
        EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    }
}

// The bit-field word comes first: PC-relative bases are the instruction + 4,
// and the operand's own words follow it.
TEST(Bitfield, OperandAddressing) {
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> code;
        // For the PC-relative rows this counts from the instruction at 0x1000: 0x1000 + 4 + 0x100
        // = 0x1104.
        uint32_t field_address;  // where 0xA5 is placed; field {0:8} reads it
        uint32_t length;
    };
    // D1 holds 0x100, so the *4 row reaches 0x5000 + 0x400 + 2. The displacement 0xFFF0 is
    // sign-extended to -16. The abs.L operand takes two words, which makes that instruction 8
    // bytes long.
    const Case cases[] = {
        {"BFEXTU (d16,PC){0:8},D0", {0xE9FA, 0x0008, 0x0100}, 0x1104, 6},
        {"BFEXTU (d8,PC,D1.L){0:8},D0", {0xE9FB, 0x0008, 0x1810}, 0x1004 + 0x100 + 0x10, 6},
        {"BFEXTU (d16,A0){0:8},D0", {0xE9E8, 0x0008, 0xFFF0}, 0x5000 - 0x10, 6},
        {"BFEXTU abs.W{0:8},D0", {0xE9F8, 0x0008, 0x6000}, 0x6000, 6},
        {"BFEXTU abs.L{0:8},D0", {0xE9F9, 0x0008, 0x0001, 0x2000}, 0x12000, 8},
        {"BFEXTU (d8,A0,D1.L*4){0:8},D0", {0xE9F0, 0x0008, 0x1C02}, 0x5000 + 0x400 + 2, 6},
        // Full format, index suppressed, memory indirect: the pointer at A0.
        {"BFEXTU ([A0]){0:8},D0", {0xE9F0, 0x0008, 0x0151}, 0x7000, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        load_code(k.code);
        cpu_state.addr_reg[0] = 0x5000;
        cpu_state.data_reg[1] = 0x100;
        // The pointer for the memory indirect row. It is placed for every row, and none of the
        // field addresses overlaps these four bytes.
        poke_long(0x5000, 0x7000);
        poke_bytes(k.field_address, {0xA5});
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], 0xA5u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + k.length);
    }
}

// BFTST (d16,PC) with the base one word off would see the other byte.
TEST(Bitfield, PcRelativeBaseIsInstructionPlusFour) {
    setup(2);
    load_code({0xE8FA, 0x0001, 0x0100}, 0x1000);  // BFTST (0x100,PC){0:1}
    // A base of instruction + 2 would test this zero byte and set Z instead of N.
    poke_bytes(0x1102, {0x00});
    poke_bytes(0x1104, {0x80});
    run(1);
    // N alone is expected: bit 7 of 0x80 is the tested bit. X must have been clear after setup,
    // since no set_ccr comes before the run.
    EXPECT_EQ(ccr_text(ccr_now()), ccr_text(0x08));
}

// Only the 68020 lists have bit-field handlers.
TEST(Bitfield, IllegalBelowThe68020) {
    // Model 0 is the 68000 and 1 the 68010; both must take exception 4, the illegal-instruction
    // vector.
    for (int model : {0, 1}) {
        SCOPED_TRACE(model);
        setup(model);
        load_code({0xE9C0, 0x0008});
        run(1);
        EXPECT_EQ(exception_taken(), 4);
    }
}

// The sweep program: register offsets (negative ones included) and register
// widths 0-33, on a register and on memory, and immediate forms.
TEST(Bitfield, SweepProgramMatchesReference) {
    setup(2);
    ASSERT_TRUE(load_program("flow_bitfield_020"));
    // 0x60FE is a BRA to itself, the loop in which the program ends. Looking for it between chunks
    // stops the run early, and the 200 chunks bound a program that never gets there.
    for (int chunk = 0; chunk < 200 && peek_word(current_pc()) != 0x60FE; chunk++) run(10000);
    ASSERT_EQ(peek_word(current_pc()), 0x60FEu) << "the sweep did not finish";

    // These values, the offsets and the pattern must match what the sweep program uses, in the
    // same order, because the results carry no labels.
    const uint32_t reg_values[2] = {0x8421f00d, 0x00000100};
    const int32_t offsets[] = {-65, -33, -9, -8, -1, 0, 1, 3, 7, 8, 13, 24, 28, 31, 32, 37, 63};
    const uint32_t pattern[8] = {0x0123a5c3, 0xf00f8001, 0x7e5a9c36, 0xffff0000,
                                 0x13579bdf, 0x2468ace0, 0x00ff55aa, 0xc33c0ff0};
    // The read position in the result stream. The helpers below advance it by the size of what
    // they check, so adding, dropping or reordering one check shifts all the later ones.
    uint32_t at = 0x40000;
    int failures = 0;
    auto expect_long = [&](const std::string& what, uint32_t want) {
        const uint32_t got = peek_long(at);
        at += 4;
        // Mismatches are all counted, but a message is printed for the first 20 only. A slip in
        // the stream would otherwise produce thousands.
        if (got != want && ++failures <= 20)
            ADD_FAILURE() << what << ": got 0x" << std::hex << got << ", want 0x" << want;
    };
    auto expect_ccr = [&](const std::string& what, unsigned want) {
        // The CCR is stored as a word, and the bits above the five flags are masked off.
        const unsigned got = peek_word(at) & 0x1F;
        at += 2;
        if (got != want && ++failures <= 20)
            ADD_FAILURE() << what << ": CCR " << ccr_text(got) << ", want " << ccr_text(want);
    };
    auto expect_bytes = [&](const std::string& what, const uint8_t* want, unsigned count) {
        for (unsigned i = 0; i < count; i++, at++)
            if (peek_byte(at) != want[i] && ++failures <= 20)
                ADD_FAILURE() << what << ": byte " << i << " is 0x" << std::hex << peek_byte(at)
                              << ", want 0x" << (unsigned)want[i];
    };
    char what[96];
    // The nesting is the order of the stream: operation, value, offset, width. It makes 8 * 2 * 17
    // * 34 = 9248 records of 10 bytes each: operand, D3 and CCR.
    for (int op = 0; op < 8; op++)
        for (uint32_t value : reg_values)
            for (int32_t offset : offsets)
                for (unsigned w = 0; w < 34; w++) {
                    std::snprintf(what, sizeof what, "%s D0{%d:%u} D0=0x%x", op_name[op], offset, w, value);
                    // Both registers start afresh for each record. D3 is the source of BFINS and
                    // the destination of the extracting operations; for the others it must come
                    // back as 0x9abcdef1.
                    uint32_t d0 = value, d3 = 0x9abcdef1;
                    // Masking mirrors how a register width is read: 32 becomes 0, which means 32
                    // again, and 33 becomes 1.
                    const unsigned ccr = reference_bitfield(op, {&d0, nullptr, 0, offset}, w & 31, d3, 1);
                    expect_long(std::string(what) + " operand", d0);
                    expect_long(std::string(what) + " D3", d3);
                    expect_ccr(what, ccr);
                }
    for (int op = 0; op < 8; op++)
        for (int32_t offset : offsets)
            for (unsigned w = 0; w < 34; w++) {
                std::snprintf(what, sizeof what, "%s (A2){%d:%u}", op_name[op], offset, w);
                uint8_t area[32];
                // The longs are laid out high byte first, as the 68000 family stores them.
                for (int i = 0; i < 32; i++) area[i] = (uint8_t)(pattern[i / 4] >> (24 - 8 * (i % 4)));
                uint32_t d3 = 0x9abcdef1;
                // The base is 12 bytes into the 32-byte area. The lowest offset, -65, lands in
                // byte 3, and the farthest bit, 96 + 63 + 31 = 190, lands in byte 23, so no field
                // leaves the array.
                const unsigned ccr = reference_bitfield(op, {nullptr, area, 12 * 8, offset}, w & 31, d3, 1);
                expect_bytes(what, area, 32);
                expect_long(std::string(what) + " D3", d3);
                expect_ccr(what, ccr);
            }
    const struct {
        unsigned offset, width;
    } immediates[] = {{0, 0}, {0, 32}, {31, 1}, {28, 8}, {5, 8}, {7, 26}, {13, 19}};
    // The order of operations inside this loop matches the stream and also matters to the data.
    // BFFFO and BFEXTS leave d0 as it is, so BFCHG still sees the starting value; BFEXTU reads the
    // area before BFSET changes it.
    for (auto [offset, width] : immediates) {
        std::snprintf(what, sizeof what, "{%u:%u}", offset, width);
        uint32_t d0 = 0xa0000003, d3 = 0;
        // This keeps a pointer to d0, so the BFCHG call below changes the d0 that is then
        // compared.
        const field_place reg = {&d0, nullptr, 0, offset};
        unsigned ccr = reference_bitfield(FFO, reg, width & 31, d3, 1);
        expect_long(std::string("BFFFO ") + what, d3);
        expect_ccr(std::string("BFFFO ") + what, ccr);
        ccr = reference_bitfield(EXTS, reg, width & 31, d3, 1);
        expect_long(std::string("BFEXTS ") + what, d3);
        expect_ccr(std::string("BFEXTS ") + what, ccr);
        // The stream has no CCR after BFCHG, nor after BFSET below, so their return values are
        // dropped.
        reference_bitfield(CHG, reg, width & 31, d3, 1);
        expect_long(std::string("BFCHG ") + what, d0);
        uint8_t area[12];
        for (int i = 0; i < 12; i++) area[i] = (uint8_t)(pattern[i / 4] >> (24 - 8 * (i % 4)));
        // The base lies 3 bytes into the area, matching the displacement in 3(A2).
        const field_place mem = {nullptr, area, 3 * 8, offset};
        ccr = reference_bitfield(EXTU, mem, width & 31, d3, 1);
        expect_long(std::string("BFEXTU 3(A2)") + what, d3);
        expect_ccr(std::string("BFEXTU 3(A2)") + what, ccr);
        reference_bitfield(SET, mem, width & 31, d3, 1);
        expect_bytes(std::string("BFSET 3(A2)") + what, area, 12);
    }
    // Fails the test when there was any mismatch, including those past the message limit.
    EXPECT_EQ(failures, 0);
}
