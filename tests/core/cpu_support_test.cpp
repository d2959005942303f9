// movec_read, movec_write, multiply_long and divide_long.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cpu_fixture.h"

namespace {

using namespace cpu_test;

// Extension word of the long multiply and divide: Dl/Dq, signed, 64-bit,
// Dh/Dr.
constexpr uint16_t ext(unsigned low, bool is_signed, bool wide, unsigned high) {
    // Dl goes in at bit 12, the signed flag is bit 11, the 64-bit flag is bit 10, and Dh or Dr
    // fills the low bits. ext(1, true, true, 2) gives 0x1000 | 0x800 | 0x400 | 2 = 0x1C02. Neither
    // register number is masked, so both must stay within 0 to 7 or they spill into neighbouring
    // bits.
    return (uint16_t)(low << 12 | (is_signed ? 0x800 : 0) | (wide ? 0x400 : 0) | high);
}

// C and X have no column because the test expects the same of them for every row: C cleared and X
// kept. In the 32-bit rows want_dh is 0xDDDDDDDD, the value preloaded into D2, which means the
// multiply must leave that register alone.
struct MultiplyCase {
    const char* name;
    uint16_t extension;  // Dl = D1; Dh = D2 unless the case says so
    uint32_t dl, source;
    uint32_t want_dl, want_dh;
    // The flags follow the full 64-bit product, even when only its low half is stored. 0x10000 *
    // 0x10000 in 32 bits leaves 0 in D1, yet Z is 0 and V is 1 because the product is 2^32.
    // 0x80000000 * 1 has N clear as unsigned, but N set as signed, where the product is
    // 0xFFFFFFFF80000000.
    int n, z, v;
};

// 0xFFFFFFFF squared is 0xFFFFFFFE00000001, so D1 gets 1 and D2 gets 0xFFFFFFFE. In the last row
// the product is 0x300000000 and both halves are aimed at D1; the low half 0 must win over the
// high half 3. Z still has to be clear there, since the product is not zero.
const MultiplyCase multiply_cases[] = {
    {"MULU.L 0x10000*0x10000 32-bit", ext(1, false, false, 2), 0x10000, 0x10000, 0, 0xDDDDDDDD, 0, 0, 1},
    {"MULU.L 0x10000*0x10000 64-bit", ext(1, false, true, 2), 0x10000, 0x10000, 0, 1, 0, 0, 0},
    {"MULS.L -1*1 64-bit", ext(1, true, true, 2), 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 0},
    {"MULU.L 0x80000000*1 32-bit: N from bit 63", ext(1, false, false, 2), 0x80000000, 1, 0x80000000,
     0xDDDDDDDD, 0, 0, 0},
    {"MULS.L 0x80000000*1 32-bit fits", ext(1, true, false, 2), 0x80000000, 1, 0x80000000, 0xDDDDDDDD, 1, 0,
     0},
    {"MULS.L 0x80000000*-1 32-bit overflows", ext(1, true, false, 2), 0x80000000, 0xFFFFFFFF, 0x80000000,
     0xDDDDDDDD, 0, 0, 1},
    {"MULS.L 0x80000000*0x80000000 64-bit", ext(1, true, true, 2), 0x80000000, 0x80000000, 0, 0x40000000, 0,
     0, 0},
    {"MULU.L 0xFFFFFFFF^2 64-bit", ext(1, false, true, 2), 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFE, 1, 0, 0},
    {"MULS.L 0 64-bit: Z", ext(1, true, true, 2), 0, 0x12345678, 0, 0, 0, 1, 0},
    {"MULS.L -3*5 32-bit", ext(1, true, false, 2), 0xFFFFFFFD, 5, 0xFFFFFFF1, 0xDDDDDDDD, 1, 0, 0},
    {"MULU.L 64-bit Dh = Dl keeps the low half", ext(1, false, true, 1), 0x10000, 0x30000, 0, 0, 0, 0, 0},
};

TEST(CpuSupport, MultiplyLong) {
    for (const MultiplyCase& t : multiply_cases) {
        SCOPED_TRACE(t.name);
        setup(2);
        cpu_state.data_reg[1] = t.dl;
        cpu_state.data_reg[2] = 0xDDDDDDDD;
        // The arguments are X, N, Z, V, C. N, Z and V start as the opposite of what the row
        // expects and C starts set, so a flag that multiply_long forgets to write fails the
        // checks.
        set_ccr(1, !t.n, !t.z, !t.v, 1);
        multiply_long(0x4C00, t.source, t.extension);
        EXPECT_EQ(cpu_state.data_reg[1], t.want_dl);
        // The low three bits name Dh. When they are 1, Dh is D1 itself, which is already checked
        // above, and D2 takes no part.
        if ((t.extension & 7) != 1) {
            EXPECT_EQ(cpu_state.data_reg[2], t.want_dh);
        }
        EXPECT_EQ(cpu_flags.n, t.n);
        EXPECT_EQ(cpu_flags.z, t.z);
        EXPECT_EQ(cpu_flags.v, t.v);
        EXPECT_EQ(cpu_flags.c, 0);
        EXPECT_EQ(cpu_flags.x, 1);
    }
}

struct DivideCase {
    const char* name;
    uint16_t extension;  // Dq = D1, Dr = D2 unless the case says so
    // In the 64-bit form the dividend is dr:dq. In the 32-bit form dq alone is divided and dr is
    // just the old content of the remainder register, which must not influence the quotient.
    uint32_t dr, dq, divisor;
    bool overflow;
    uint32_t want_dr, want_dq;  // unless overflow
    int n, z;                   // unless overflow
};

// Quotients truncate toward zero and the remainder takes the sign of the dividend: -7/2 is -3
// remainder -1, and 7/-2 is -3 remainder 1. Overflow is judged by the 32-bit quotient: 1:0 divided
// by 2 gives 0x80000000, which fits unsigned, while 1:0 divided by 1 gives 2^32, which does not.
const DivideCase divide_cases[] = {
    {"DIVS.L -7/2", ext(1, true, false, 2), 0, (uint32_t)-7, 2, false, (uint32_t)-1, (uint32_t)-3, 1, 0},
    {"DIVS.L 7/-2", ext(1, true, false, 2), 0, 7, (uint32_t)-2, false, 1, (uint32_t)-3, 1, 0},
    {"DIVS.L -7/-2", ext(1, true, false, 2), 0, (uint32_t)-7, (uint32_t)-2, false, (uint32_t)-1, 3, 0, 0},
    {"DIVS.L 0x80000000/-1 32-bit overflows", ext(1, true, false, 2), 0x55555555, 0x80000000, 0xFFFFFFFF,
     true, 0, 0, 0, 0},
    {"DIVS.L 0x80000000/1", ext(1, true, false, 2), 0, 0x80000000, 1, false, 0, 0x80000000, 1, 0},
    {"DIVU.L 1:0/2 64-bit", ext(1, false, true, 2), 1, 0, 2, false, 0, 0x80000000, 1, 0},
    {"DIVU.L 0xFFFFFFFF:0/2 64-bit overflows", ext(1, false, true, 2), 0xFFFFFFFF, 0, 2, true, 0, 0, 0, 0},
    {"DIVU.L 0:0xFFFFFFFF/0xFFFFFFFF 64-bit", ext(1, false, true, 2), 0, 0xFFFFFFFF, 0xFFFFFFFF, false, 0, 1,
     0, 0},
    {"DIVU.L 1:0/1 64-bit overflows (quotient 2^32)", ext(1, false, true, 2), 1, 0, 1, true, 0, 0, 0, 0},
    {"DIVS.L -2^63/-1 64-bit overflows", ext(1, true, true, 2), 0x80000000, 0, 0xFFFFFFFF, true, 0, 0, 0, 0},
    {"DIVS.L -2^63/1 64-bit overflows", ext(1, true, true, 2), 0x80000000, 0, 1, true, 0, 0, 0, 0},
    {"DIVS.L -2^31 as 64-bit /-1 overflows", ext(1, true, true, 2), 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, true,
     0, 0, 0, 0},
    {"DIVS.L -2^31 as 64-bit /1", ext(1, true, true, 2), 0xFFFFFFFF, 0x80000000, 1, false, 0, 0x80000000, 1,
     0},
    {"DIVS.L -100 as 64-bit /7: remainder sign of dividend", ext(1, true, true, 2), 0xFFFFFFFF,
     (uint32_t)-100, 7, false, (uint32_t)-2, (uint32_t)-14, 1, 0},
    {"DIVS.L 100/-7 64-bit", ext(1, true, true, 2), 0, 100, (uint32_t)-7, false, 2, (uint32_t)-14, 1, 0},
    {"DIVU.L 0/5", ext(1, false, false, 2), 0x55555555, 0, 5, false, 0, 0, 0, 1},
    {"DIVU.L 32-bit ignores Dr as dividend", ext(1, false, false, 2), 0xFFFFFFFF, 100, 7, false, 2, 14, 0, 0},
    {"DIVU.L Dr = Dq keeps the quotient", ext(1, false, false, 1), 0, 100, 7, false, 14, 14, 0, 0},
    {"DIVS.L 64-bit Dr = Dq: -1/2 keeps the quotient", ext(1, true, true, 1), 0, 0xFFFFFFFF, 2, false, 0, 0,
     0, 1},
};

TEST(CpuSupport, DivideLong) {
    for (const DivideCase& t : divide_cases) {
        // Overflow must leave Z as it was. Running each row with Z clear and then set tells an
        // untouched flag from one forced to a constant.
        for (int z_before = 0; z_before < 2; z_before++) {
            SCOPED_TRACE(testing::Message() << t.name << " z before " << z_before);
            setup(2);
            const bool same = (t.extension & 7) == 1;
            cpu_state.data_reg[1] = t.dq;
            // With Dr equal to Dq there is one register to load, and it already holds dq. The dr
            // and want_dr columns of such rows are not used; 100/7 must end with the quotient 14
            // in D1, not the remainder 2.
            if (!same) cpu_state.data_reg[2] = t.dr;
            set_ccr(1, 0, z_before, 0, 1);
            divide_long(0x4C40, t.divisor, t.extension, CODE_ADDRESS);
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(cpu_flags.c, 0);
            EXPECT_EQ(cpu_flags.x, 1);
            if (t.overflow) {
                EXPECT_EQ(cpu_flags.v, 1);
                EXPECT_EQ(cpu_flags.n, 1);
                EXPECT_EQ(cpu_flags.z, z_before);
                // On overflow both operand registers keep the dividend, so a program can still use
                // it after testing V.
                EXPECT_EQ(cpu_state.data_reg[1], t.dq);
                if (!same) {
                    EXPECT_EQ(cpu_state.data_reg[2], t.dr);
                }
            } else {
                EXPECT_EQ(cpu_flags.v, 0);
                EXPECT_EQ(cpu_flags.n, t.n);
                EXPECT_EQ(cpu_flags.z, t.z);
                EXPECT_EQ(cpu_state.data_reg[1], t.want_dq);
                if (!same) {
                    EXPECT_EQ(cpu_state.data_reg[2], t.want_dr);
                }
            }
        }
    }
}

// A zero divisor raises vector 5 with the given fault address and the PC of
// the moment stacked; nothing else changes.
TEST(CpuSupport, DivideLongByZero) {
    // The 32-bit unsigned and the 64-bit signed form are both tried, since a zero divisor must be
    // caught before either kind of division is done.
    for (uint16_t e : {ext(1, false, false, 2), ext(1, true, true, 2)}) {
        SCOPED_TRACE(e);
        setup(2);
        // The PC is moved away from CODE_ADDRESS so that the two addresses in the frame differ and
        // cannot be mistaken for each other.
        set_pc(CODE_ADDRESS + 8);
        cpu_state.data_reg[1] = 100;
        cpu_state.data_reg[2] = 200;
        set_ccr(0, 1, 0, 1, 1);
        divide_long(0x4C40, 0, e, CODE_ADDRESS);
        EXPECT_EQ(exception_taken(), 5);
        // The frame is 12 bytes: the status register at -12, the PC at -10, the format word at -6
        // and the fault address at -4. The low byte 0x0B is N, V and C, the flags set above, so
        // the stacked flags are those from before the division.
        EXPECT_EQ(peek_word(STACK_ADDRESS - 12), 0x270Bu);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 10), CODE_ADDRESS + 8);
        // Format 2 in the top digit, then the vector offset: 5 * 4 = 0x14.
        EXPECT_EQ(peek_word(STACK_ADDRESS - 6), 0x2014u);
        EXPECT_EQ(peek_long(STACK_ADDRESS - 4), CODE_ADDRESS);
        EXPECT_EQ(cpu_state.data_reg[1], 100u);
        EXPECT_EQ(cpu_state.data_reg[2], 200u);
        EXPECT_EQ(cpu_flags.n, 1);
        EXPECT_EQ(cpu_flags.z, 0);
        EXPECT_EQ(cpu_flags.v, 1);
        EXPECT_EQ(cpu_flags.c, 1);
    }
}

// ---- MOVEC ----

uint32_t* control_field(int code) {
    // Gives the test direct access to the storage behind a MOVEC code, so a write can be checked
    // without relying on movec_read. A code not listed falls through to the ISP, so pass only
    // codes from movec_cases; 0x804 relies on that default.
    switch (code) {
        case 0x000:
            return &cpu_state.sfc;
        case 0x001:
            return &cpu_state.dfc;
        case 0x002:
            return &cacr;
        case 0x800:
            return &cpu_state.usp;
        case 0x801:
            return &cpu_state.vbr;
        case 0x802:
            return &caar;
        case 0x803:
            return &cpu_state.msp;
        default:
            return &cpu_state.isp;
    }
}

struct MovecCase {
    int code;
    uint32_t written;
    uint32_t stored;  // the value the control register keeps
    bool on_68010;
};

// Some registers keep only part of what is written. SFC and DFC hold three bits, so 0xFFFFFFFD
// becomes 5 and 0x0E becomes 6; CACR keeps 3 and CAAR keeps 0xFC of a write of all ones.
const MovecCase movec_cases[] = {
    {0x000, 0xFFFFFFFD, 5, true},           {0x001, 0x0000000E, 6, true},
    {0x002, 0xFFFFFFFF, 3, false},          {0x800, 0x12345678, 0x12345678, true},
    {0x801, 0x00F80000, 0x00F80000, true},  {0x802, 0xFFFFFFFF, 0xFC, false},
    {0x803, 0x00007000, 0x00007000, false}, {0x804, 0x00006000, 0x00006000, false},
};

TEST(CpuSupport, MovecWriteAndReadBackPerModel) {
    for (int model : {1, 2, 3}) {
        for (const MovecCase& t : movec_cases) {
            SCOPED_TRACE(testing::Message() << "model " << model << " code " << std::hex << t.code);
            setup(model);
            // Model 1 accepts just the rows marked on_68010; models 2 and 3 accept the whole
            // table.
            const bool accepted = model >= 2 || t.on_68010;
            uint32_t* field = control_field(t.code);
            *field = 0xA5A5A5A5 & (t.code == 0x000 || t.code == 0x001 ? 7 : 0xFFFFFFFF);
            const uint32_t before = *field;
            cpu_state.data_reg[3] = t.written;
            // A rejected code reports itself on stderr. The capture keeps that out of the test
            // output and lets the message be compared below.
            testing::internal::CaptureStderr();
            const int wrote = movec_write(t.code, &cpu_state.data_reg[3]);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(wrote, accepted ? 1 : 0);
            if (!accepted) {
                EXPECT_EQ(*field, before);
                EXPECT_EQ(exception_taken(), 4);
                // The illegal instruction frame here is 8 bytes, with the PC at -6. It points at
                // the instruction itself, not past it.
                EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
                EXPECT_NE(err.find("Illegal instruction: 4e7b at 00001000\n"), std::string::npos) << err;
                continue;
            }
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(*field, t.stored);
            // No row stores 0, so a read that reports success without writing its result is
            // noticed.
            cpu_state.data_reg[4] = 0;
            // The active stack pointer reads back from A7: with m clear the
            // ISP was written into A7 too.
            EXPECT_EQ(movec_read(t.code, &cpu_state.data_reg[4]), 1);
            EXPECT_EQ(cpu_state.data_reg[4], t.stored);
        }
    }
}

TEST(CpuSupport, MovecRejectedReadsLeaveTheRegister) {
    for (int model : {1, 2}) {
        // The last two codes depend on the model. 0x002 and 0x804 are rejected by model 1 only, so
        // model 2 gets 0x100 and 0x8FF in their place.
        for (int code :
             {0x003, 0x7FF, 0x805, 0x808, 0xFFF, model == 1 ? 0x002 : 0x100, model == 1 ? 0x804 : 0x8FF}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " code " << std::hex << code);
            setup(model);
            cpu_state.addr_reg[2] = 0xCAFEF00D;
            testing::internal::CaptureStderr();
            EXPECT_EQ(movec_read(code, &cpu_state.addr_reg[2]), 0);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("Illegal instruction: 4e7a at 00001000\n"), std::string::npos) << err;
            EXPECT_EQ(cpu_state.addr_reg[2], 0xCAFEF00Du);
            EXPECT_EQ(exception_taken(), 4);
            EXPECT_EQ(peek_long(STACK_ADDRESS - 6), CODE_ADDRESS);
            // Format 0 with the vector offset 4 * 4 = 0x10.
            EXPECT_EQ(peek_word(STACK_ADDRESS - 2), 0x0010u);
        }
    }
}

// The stack pointer that m selects lives in A7: MSP with m set and ISP with
// m clear go to and come from A7; the other one is the saved field.
TEST(CpuSupport, MovecActiveStackPointerIsA7) {
    setup(2);
    // Setting m directly swaps no stack pointers, so the test fills A7 and the saved fields by
    // hand.
    cpu_state.m = 1;
    cpu_state.addr_reg[7] = 0x7000;
    cpu_state.isp = 0x6000;
    uint32_t value = 0x5000;
    EXPECT_EQ(movec_write(0x803, &value), 1);  // MSP
    EXPECT_EQ(cpu_state.addr_reg[7], 0x5000u);
    EXPECT_EQ(cpu_state.msp, 0x5000u);
    value = 0x4800;
    EXPECT_EQ(movec_write(0x804, &value), 1);  // ISP, not active
    EXPECT_EQ(cpu_state.addr_reg[7], 0x5000u);
    EXPECT_EQ(cpu_state.isp, 0x4800u);
    // The saved msp is still 0x5000 here. Reading 0x5100 shows that the active pointer comes from
    // A7 and not from the stale field.
    cpu_state.addr_reg[7] = 0x5100;  // the program moved its stack
    EXPECT_EQ(movec_read(0x803, &value), 1);
    EXPECT_EQ(value, 0x5100u);
    EXPECT_EQ(movec_read(0x804, &value), 1);
    EXPECT_EQ(value, 0x4800u);

    // From here A7 stands for the ISP. The isp field still holds 0x4800 from above, so a read of
    // 0x7700 can only come from A7.
    cpu_state.m = 0;
    cpu_state.msp = 0x3000;
    cpu_state.addr_reg[7] = 0x7700;
    EXPECT_EQ(movec_read(0x804, &value), 1);
    EXPECT_EQ(value, 0x7700u);
    EXPECT_EQ(movec_read(0x803, &value), 1);
    EXPECT_EQ(value, 0x3000u);
    value = 0x2000;
    EXPECT_EQ(movec_write(0x803, &value), 1);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x7700u);
    EXPECT_EQ(cpu_state.msp, 0x2000u);
    // MOVEC A7,ISP: the register argument may be A7 itself.
    EXPECT_EQ(movec_write(0x804, &cpu_state.addr_reg[7]), 1);
    EXPECT_EQ(cpu_state.isp, 0x7700u);
}

// Through the MOVEC instructions: a rejected code leaves the control
// register and stacks the MOVEC itself; an accepted one moves on by 4.
struct MovecInsnCase {
    const char* name;
    int model;
    uint16_t opcode, extension;
    bool accepted;
};

// Opcode 0x4E7B writes a control register and 0x4E7A reads one. The top digit of the extension
// names the general register and the low 12 bits the control code: 0x1802 is D1 with code 0x802.
const MovecInsnCase movec_insn_cases[] = {
    {"MOVEC D0,CACR on the 68010", 1, 0x4E7B, 0x0002, false},
    {"MOVEC D0,VBR on the 68010", 1, 0x4E7B, 0x0801, true},
    {"MOVEC CAAR,D1 on the 68010", 1, 0x4E7A, 0x1802, false},
    {"MOVEC D0,CACR on the 68020", 2, 0x4E7B, 0x0002, true},
    {"MOVEC D0,#0x805 on the 68020", 2, 0x4E7B, 0x0805, false},
    {"MOVEC CACR,D1 on the 68000 (no MOVEC at all)", 0, 0x4E7A, 0x1002, false},
};

TEST(CpuSupport, MovecInstructions) {
    for (const MovecInsnCase& t : movec_insn_cases) {
        SCOPED_TRACE(t.name);
        setup(t.model);
        load_code({t.opcode, t.extension});
        cpu_state.data_reg[0] = 0xFFFFFFFF;
        cpu_state.data_reg[1] = 0x55555555;
        // D0 is all ones, which an accepted write would store as 3, so finding 1 afterwards proves
        // that CACR was not touched.
        cacr = 1;
        testing::internal::CaptureStderr();
        run(1);
        testing::internal::GetCapturedStderr();
        if (t.accepted) {
            EXPECT_EQ(exception_taken(), -1);
            EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
        } else {
            EXPECT_EQ(exception_taken(), 4);
            // The 68000 stacks 6 bytes, the status register and the PC, which puts the PC at -4.
            // The later models add a format word above it, which moves the PC to -6.
            EXPECT_EQ(peek_long(STACK_ADDRESS - (t.model == 0 ? 4 : 6)), CODE_ADDRESS);
            EXPECT_EQ(cacr, 1u);
            EXPECT_EQ(cpu_state.data_reg[1], 0x55555555u);
        }
    }
}

// MOVEC A0,MSP with M set changes A7 at once.
TEST(CpuSupport, MovecMspWithMSetChangesA7) {
    setup(2);
    load_code({0x4E7B, 0x8803});
    // M must be set before the instruction runs, or A7 would be the interrupt stack and the write
    // to MSP would stay in the saved field. In the extension 0x8803 the top bit selects an address
    // register, here A0.
    set_sr(0x3700);  // S and M: A7 is the master stack
    cpu_state.addr_reg[0] = 0x9000;
    run(1);
    EXPECT_EQ(current_pc(), CODE_ADDRESS + 4);
    EXPECT_EQ(cpu_state.addr_reg[7], 0x9000u);
    EXPECT_EQ(get_sr(), 0x3700);
}

}  // namespace
