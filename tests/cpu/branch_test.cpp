// Conditions, Scc, DBcc, TRAPcc, BRA/Bcc/BSR and the 68000/68010 branches
// with displacement byte 0xFF.
#include "cpu/branch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cpu_fixture.h"

using namespace cpu_test;

namespace {

const char* const condition_name[16] = {"T",  "F",  "HI", "LS", "CC", "CS", "NE", "EQ",
                                        "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

// The condition table written out from the flags, independent of the code.
bool expected_condition(int cc, int c, int z, int n, int v) {
    switch (cc) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return c == 0 && z == 0;
        case 3:
            return c == 1 || z == 1;
        case 4:
            return c == 0;
        case 5:
            return c == 1;
        case 6:
            return z == 0;
        case 7:
            return z == 1;
        case 8:
            return v == 0;
        case 9:
            return v == 1;
        case 10:
            return n == 0;
        case 11:
            return n == 1;
        case 12:
            return n == v;
        case 13:
            return n != v;
        case 14:
            return z == 0 && n == v;
        default:
            return z == 1 || n != v;
    }
}

template <int... CC>
void check_compile_time_conditions(std::integer_sequence<int, CC...>, const cpu_flag_record& f,
                                   const char* where) {
    const bool got[16] = {condition_of<CC>(f)...};
    for (int cc = 0; cc < 16; cc++)
        EXPECT_EQ(got[cc], expected_condition(cc, f.c, f.z, f.n, f.v)) << where << " " << condition_name[cc];
}

uint16_t sp_word(uint32_t offset) { return (uint16_t)peek_word(cpu_state.addr_reg[7] + offset); }
uint32_t sp_long(uint32_t offset) { return peek_long(cpu_state.addr_reg[7] + offset); }

}  // namespace

// Every condition over all 16 combinations of c, z, n and v, with x both
// ways: the compile-time test, the run-time cpu_condition, and Scc, Bcc.B and
// DBcc through the dispatch table.
TEST(Conditions, TruthTableOverAllFlagCombinations) {
    setup(2);
    for (int bits = 0; bits < 32; bits++) {
        const int c = bits & 1, z = (bits >> 1) & 1, n = (bits >> 2) & 1, v = (bits >> 3) & 1, x = bits >> 4;
        char where[64];
        std::snprintf(where, sizeof where, "x%d n%d z%d v%d c%d", x, n, z, v, c);
        const cpu_flag_record f = {c, z, n, v, x};
        check_compile_time_conditions(std::make_integer_sequence<int, 16>(), f, where);
        for (int cc = 0; cc < 16; cc++) {
            SCOPED_TRACE(std::string(where) + " " + condition_name[cc]);
            const bool holds = expected_condition(cc, c, z, n, v);
            cpu_flags = f;
            EXPECT_EQ(cpu_condition(cc) != 0, holds);

            // Scc D3: low byte only, flags untouched.
            load_code({(uint16_t)(0x50C3 | cc << 8)});
            cpu_state.data_reg[3] = 0x12345678;
            cpu_flags = f;
            run(1);
            EXPECT_EQ(cpu_state.data_reg[3], holds ? 0x123456FFu : 0x12345600u);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 2);
            EXPECT_EQ(get_sr() & 0x1F, x << 4 | n << 3 | z << 2 | v << 1 | c);

            // Bcc.B +6 (cc 1 is BSR, not a condition).
            if (cc != 1) {
                load_code({(uint16_t)(0x6006 | cc << 8)});
                cpu_flags = f;
                run(1);
                EXPECT_EQ(current_pc(), holds ? CODE_ADDRESS + 8 : CODE_ADDRESS + 2);
            }

            // DBcc D0 with a counter of 5: a true condition falls through untouched.
            load_code({(uint16_t)(0x50C8 | cc << 8), 0x0010});
            cpu_state.data_reg[0] = 0xABCD0005;
            cpu_flags = f;
            run(1);
            EXPECT_EQ(cpu_state.data_reg[0], holds ? 0xABCD0005u : 0xABCD0004u);
            EXPECT_EQ(current_pc(), holds ? CODE_ADDRESS + 4 : CODE_ADDRESS + 0x12);
        }
    }
}

// Scc to memory: one byte written without reading, the address register
// stepped as for a byte, the PC past the extension words.
TEST(Scc, MemoryForms) {
    struct Case {
        const char* name;
        int model;
        std::initializer_list<uint16_t> code;
        int z;
        uint32_t address;  // byte written
        uint8_t value;
        uint32_t length;
        int areg;  // register to check afterwards, or -1
        uint32_t areg_after;
    };
    const Case cases[] = {
        {"SEQ (A7)+", 2, {0x57DF}, 1, 0x8000, 0xFF, 2, 7, 0x8002},
        {"SNE -(A0)", 2, {0x56E0}, 1, 0x4FFF, 0x00, 2, 0, 0x4FFF},
        {"SF (A0) writes 0", 2, {0x51D0}, 0, 0x5000, 0x00, 2, 0, 0x5000},
        {"ST (A0)+ steps 1", 2, {0x50D8}, 0, 0x5000, 0xFF, 2, 0, 0x5001},
        {"SEQ (d16,A0)", 2, {0x57E8, 0xFFF0}, 1, 0x4FF0, 0xFF, 4, -1, 0},
        {"SEQ abs.W", 2, {0x57F8, 0x6000}, 1, 0x6000, 0xFF, 4, -1, 0},
        {"SEQ abs.L", 2, {0x57F9, 0x0000, 0x6002}, 1, 0x6002, 0xFF, 6, -1, 0},
        // D1.L*4 + 2: the 68020 scales the index.
        {"SEQ (2,A0,D1.L*4) 68020", 2, {0x57F0, 0x1C02}, 1, 0x5000 + 0x40 + 2, 0xFF, 4, -1, 0},
        // Same word on the 68000: scale bits ignored.
        {"SEQ (2,A0,D1.L) 68000", 0, {0x57F0, 0x1C02}, 1, 0x5000 + 0x10 + 2, 0xFF, 4, -1, 0},
        // Full format, word base displacement 0x100, no memory indirection.
        {"SEQ (bd,A0,D1.L*4) full", 2, {0x57F0, 0x1D20, 0x0100}, 1, 0x5000 + 0x40 + 0x100, 0xFF, 6, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(k.model);
        load_code(k.code);
        cpu_state.addr_reg[0] = 0x5000;
        cpu_state.data_reg[1] = 0x10;
        for (uint32_t a : {0x4FE0u, 0x5FF0u, 0x7FF0u}) poke_bytes(a, std::vector<uint8_t>(0x220, 0x55));
        cpu_flags.z = k.z;
        run(1);
        EXPECT_EQ(peek_byte(k.address), k.value);
        EXPECT_EQ(peek_byte(k.address + 1), 0x55u);
        EXPECT_EQ(peek_byte(k.address - 1), 0x55u);
        EXPECT_EQ(current_pc(), CODE_ADDRESS + k.length);
        if (k.areg >= 0) {
            EXPECT_EQ(cpu_state.addr_reg[k.areg], k.areg_after);
        }
        EXPECT_EQ(exception_taken(), -1);
    }
}

TEST(DBcc, CounterAndTarget) {
    struct Case {
        const char* name;
        uint16_t opcode;
        uint16_t displacement;
        uint32_t d0_before, d0_after;
        int z;
        uint32_t next;  // offset from the instruction
    };
    const Case cases[] = {
        {"DBF low word 0 falls through", 0x51C8, 0x0010, 0x12340000, 0x1234FFFF, 0, 4},
        {"DBF low word 1 branches", 0x51C8, 0x0010, 0x12340001, 0x12340000, 0, 0x12},
        {"DBF borrows nothing from the upper word", 0x51C8, 0x0010, 0xFFFF0000, 0xFFFFFFFF, 0, 4},
        {"DBEQ with z set leaves D0", 0x57C8, 0x0010, 0x00000000, 0x00000000, 1, 4},
        {"DBEQ with z clear counts", 0x57C8, 0x0010, 0x00000007, 0x00000006, 0, 0x12},
        {"DBT never counts", 0x50C8, 0x0010, 0x00000000, 0x00000000, 0, 4},
        {"displacement 0xFFFE is the DBcc itself", 0x51C8, 0xFFFE, 0x00000002, 0x00000001, 0, 0},
        {"negative displacement", 0x51C8, 0xFF00, 0x00008000, 0x00007FFF, 0, (uint32_t)(2 - 0x100)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        load_code({k.opcode, k.displacement}, 0x2000);
        cpu_state.data_reg[0] = k.d0_before;
        cpu_flags.z = k.z;
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], k.d0_after);
        EXPECT_EQ(current_pc(), 0x2000 + k.next);
    }
}

// A counted loop: MOVEQ #4,D0; loop: ADDQ.L #1,D1; DBF D0,loop; MOVEQ #9,D2.
TEST(DBcc, LoopRunsCountPlusOneTimes) {
    setup(2);
    load_code({0x7004, 0x5281, 0x51C8, 0xFFFC, 0x7409});
    run(1 + 5 * 2 + 1);
    EXPECT_EQ(cpu_state.data_reg[1], 5u);
    EXPECT_EQ(cpu_state.data_reg[0], 0xFFFFu);
    EXPECT_EQ(cpu_state.data_reg[2], 9u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 10);
}

TEST(TRAPcc, LengthsAndFrames) {
    struct Case {
        const char* name;
        uint16_t opcode;
        int z;
        bool traps;
        uint32_t length;
    };
    const Case cases[] = {
        {"TRAPT.W", 0x50FA, 0, true, 4},
        {"TRAPT.L", 0x50FB, 0, true, 6},
        {"TRAPT", 0x50FC, 0, true, 2},
        {"TRAPF.W", 0x51FA, 0, false, 4},
        {"TRAPF.L", 0x51FB, 1, false, 6},
        {"TRAPF", 0x51FC, 0, false, 2},
        {"TRAPNE.L with z set", 0x56FB, 1, false, 6},
        {"TRAPNE.L with z clear", 0x56FB, 0, true, 6},
        {"TRAPEQ with z set", 0x57FC, 1, true, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        load_code({k.opcode, 0x1234, 0x5678}, 0x3000);
        cpu_flags.z = k.z;
        run(1);
        if (!k.traps) {
            EXPECT_EQ(current_pc(), 0x3000 + k.length);
            EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
            continue;
        }
        ASSERT_EQ(exception_taken(), 7);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 12);
        EXPECT_EQ(sp_word(0), 0x2700u | (k.z ? 4u : 0u));  // SR at entry
        EXPECT_EQ(sp_long(2), 0x3000 + k.length);          // the next instruction
        EXPECT_EQ(sp_word(6), 0x201Cu);                    // format 2, vector 7
        EXPECT_EQ(sp_long(8), 0x3000u);                    // the TRAPcc itself
    }
}

// TRAPcc is a 68020 instruction: illegal on the 68000 and 68010 models.
TEST(TRAPcc, IllegalBelowThe68020) {
    for (int model : {0, 1}) {
        SCOPED_TRACE(model);
        setup(model);
        load_code({0x50FC});
        run(1);
        EXPECT_EQ(exception_taken(), 4);
    }
}

TEST(Bcc, TargetsAndLengths) {
    struct Case {
        const char* name;
        int model;
        std::initializer_list<uint16_t> code;
        int z;
        uint32_t next;  // offset from the instruction
    };
    const Case cases[] = {
        {"BRA.B 0xFE branches to itself", 2, {0x60FE}, 0, 0},
        {"BRA.W 0 continues at the displacement word", 2, {0x6000, 0x0000}, 0, 2},
        {"BRA.W backwards", 2, {0x6000, 0xFF00}, 0, (uint32_t)(2 - 0x100)},
        {"BRA.L forwards", 2, {0x60FF, 0x0001, 0x0000}, 0, 0x10002},
        {"BRA.L backwards", 2, {0x60FF, 0xFFFF, 0xFFF0}, 0, (uint32_t)(2 - 0x10)},
        {"BEQ.W with z clear", 2, {0x6700, 0x0100}, 0, 4},
        {"BEQ.W with z set", 2, {0x6700, 0x0100}, 1, 0x102},
        {"BNE.L with z set", 2, {0x66FF, 0x0000, 0x0100}, 1, 6},
        {"BNE.L with z clear", 2, {0x66FF, 0x0000, 0x0100}, 0, 0x102},
        {"Bcc.B 0x80", 2, {0x6480}, 0, (uint32_t)(2 - 128)},
        {"BRA.B 0x01 goes to an odd address", 2, {0x6001}, 0, 3},
        {"odd word displacement", 2, {0x6000, 0x0011}, 0, 0x13},
        // The 68000 and 68010 take the 68020's byte and word forms.
        {"68000 BRA.B 0x01: odd target, no exception", 0, {0x6001}, 0, 3},
        {"68010 BNE.W", 1, {0x6600, 0x0020}, 0, 0x22},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(k.model);
        load_code(k.code, 0x20000);
        cpu_flags.z = k.z;
        run(1);
        EXPECT_EQ(current_pc(), 0x20000 + k.next);
        EXPECT_EQ(cpu_flags.z, k.z);
        EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
    }
}

// A target outside the current host block is fetched afresh; inside it the
// instruction stream simply continues.
TEST(Bcc, TargetOutsideTheHostBlock) {
    struct Case {
        const char* name;
        uint32_t at;
        std::initializer_list<uint16_t> code;
        uint32_t target;  // emulated address reached
        uint32_t host;    // where its bytes live in the bench RAM
    };
    const Case cases[] = {
        // The bench RAM block ends at 16 MB; the page table mirrors it above.
        {"BRA.W past the end", 0xFFFFF0, {0x6000, 0x001E}, 0x1000010, 0x10},
        {"BRA.L below address 0", 0x100, {0x60FF, 0xFFFF, 0xFE00}, 0xFFFFFF02, 0xFFFF02},
        {"BSR.W past the end", 0xFFFFF0, {0x6100, 0x001E}, 0x1000010, 0x10},
        {"DBF past the end", 0xFFFFF0, {0x51C8, 0x001E}, 0x1000010, 0x10},
        {"BRA.W inside the block", 0x1000, {0x6000, 0x0FFE}, 0x2000, 0x2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(2);
        poke_words(k.host, {0x702A});  // MOVEQ #42,D0
        load_code(k.code, k.at);
        cpu_state.data_reg[0] = 1;
        run(1);
        EXPECT_EQ(current_pc(), k.target);
        run(1);
        EXPECT_EQ(cpu_state.data_reg[0], 42u);
        EXPECT_EQ(current_pc(), k.target + 2);
    }
}

TEST(BSR, PushesTheReturnAddress) {
    struct Case {
        const char* name;
        int model;
        std::initializer_list<uint16_t> code;
        uint32_t length;
        uint32_t next;
    };
    const Case cases[] = {
        {"BSR.B", 2, {0x6110}, 2, 0x12},
        {"BSR.W", 2, {0x6100, 0x0010}, 4, 0x12},
        {"BSR.L", 2, {0x61FF, 0x0000, 0x0010}, 6, 0x12},
        {"BSR.W backwards", 2, {0x6100, 0xFFFE}, 4, 0},
        // 0x61FF keeps the 32-bit form on the 68000 and 68010.
        {"68000 BSR.L", 0, {0x61FF, 0x0000, 0x0010}, 6, 0x12},
        {"68010 BSR.L", 1, {0x61FF, 0x0001, 0x0000}, 6, 0x10002},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setup(k.model);
        load_code(k.code, 0x2000);
        set_ccr(1, 1, 0, 1, 0);
        run(1);
        EXPECT_EQ(cpu_state.addr_reg[7], 0x7FFCu);
        EXPECT_EQ(peek_long(0x7FFC), 0x2000 + k.length);
        EXPECT_EQ(current_pc(), 0x2000 + k.next);
        EXPECT_EQ(get_sr() & 0x1F, 0x1Au);
        EXPECT_EQ(exception_taken(), -1);
    }
}

// BSR and RTS round trip: BSR.B +4; MOVEQ #1,D1; BRA.B self; sub: MOVEQ #2,D2; RTS.
TEST(BSR, ReturnsThroughRts) {
    setup(2);
    load_code({0x6104, 0x7201, 0x60FE, 0x7402, 0x4E75});
    run(4);
    EXPECT_EQ(cpu_state.data_reg[2], 2u);
    EXPECT_EQ(cpu_state.data_reg[1], 1u);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS);
}

// The 68000 and 68010: BRA/Bcc with displacement byte 0xFF is the odd
// displacement -1; a taken branch is an address error.
TEST(BccFF, AddressErrorOn68000And68010) {
    struct Case {
        const char* name;
        uint16_t opcode;
        int z, n, v;
        bool taken;
    };
    const Case cases[] = {
        {"BRA", 0x60FF, 0, 0, 0, true},
        {"BEQ with z clear", 0x67FF, 0, 0, 0, false},
        {"BEQ with z set", 0x67FF, 1, 0, 0, true},
        {"BGT with z clear, n = v = 1", 0x6EFF, 0, 1, 1, true},
        {"BGT with z set", 0x6EFF, 1, 1, 1, false},
        {"BLE with n != v", 0x6FFF, 0, 1, 0, true},
        {"BHI", 0x62FF, 0, 0, 0, true},
    };
    for (int model : {0, 1}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (model ? " 68010" : " 68000"));
            setup(model);
            // Behind the branch: MOVEQ #7,D0 (reached only when not taken).
            load_code({k.opcode, 0x7007, 0x1234}, 0x1000);
            cpu_state.data_reg[0] = 0xAAAAAAAA;
            cpu_flags = {0, k.z, k.n, k.v, 1};
            run(1);
            if (!k.taken) {
                EXPECT_EQ(current_pc(), 0x1002u);
                run(1);
                EXPECT_EQ(cpu_state.data_reg[0], 7u);
                continue;
            }
            ASSERT_EQ(exception_taken(), 3);
            const uint16_t sr = (uint16_t)(0x2710 | k.n << 3 | k.z << 2 | k.v << 1);
            if (model == 0) {
                // The 14-byte 68000 frame from the address-error record.
                EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 14);
                EXPECT_EQ(sp_word(0), sr);
                EXPECT_EQ(sp_long(2), 0x1003u);  // odd target + 2
                EXPECT_EQ(sp_word(6), k.opcode);
                EXPECT_EQ(sp_word(8), sr);
                EXPECT_EQ(sp_long(10), 0x1004u);
                EXPECT_EQ(address_error_address, 0x1003u);
                EXPECT_EQ(address_error_opcode, k.opcode);
                EXPECT_EQ(address_error_pc, 0x1004u);
            } else {
                // Format 0xA: the PC of the moment, past the opcode.
                EXPECT_EQ(cpu_state.addr_reg[7], STACK_ADDRESS - 32);
                EXPECT_EQ(sp_word(0), sr);
                EXPECT_EQ(sp_long(2), 0x1002u);
                EXPECT_EQ(sp_word(6), 0xA00Cu);
                for (uint32_t o = 8; o < 32; o += 2) EXPECT_EQ(sp_word(o), 0u) << "frame word at +" << o;
            }
            EXPECT_EQ(cpu_state.data_reg[0], 0xAAAAAAAAu);
            EXPECT_EQ(cpu_flags.x, 1);
        }
    }
}

// On the 68020 the same opcodes are the 32-bit forms.
TEST(BccFF, LongFormOn68020) {
    setup(2);
    load_code({0x60FF, 0x0000, 0x0100}, 0x1000);
    run(1);
    EXPECT_EQ(current_pc(), 0x1102u);
    EXPECT_EQ(exception_taken(), -1);
}
