// MOVEC and the 68020 long multiply and divide: the shared routines behind
// the MOVEC, MULU.L/MULS.L and DIVU.L/DIVS.L handlers.
#include <cstdint>

#include "core/newcpu.h"
#include "core/options.h"

// MOVEC control register codes.
constexpr int MOVEC_SFC = 0x000;
constexpr int MOVEC_DFC = 0x001;
constexpr int MOVEC_CACR = 0x002;
constexpr int MOVEC_USP = 0x800;
constexpr int MOVEC_VBR = 0x801;
constexpr int MOVEC_CAAR = 0x802;
constexpr int MOVEC_MSP = 0x803;
constexpr int MOVEC_ISP = 0x804;

constexpr uint32_t MOVEC_READ_OPCODE = 0x4E7A;   // MOVEC Rc,Rn
constexpr uint32_t MOVEC_WRITE_OPCODE = 0x4E7B;  // MOVEC Rn,Rc

// The 68010 knows SFC, DFC, USP and VBR only.
static int movec_code_known(int code) {
    if (current_options.cpu_model < 2 && (code & 0x7FF) > 1) return 0;
    switch (code) {
        case MOVEC_SFC:
        case MOVEC_DFC:
        case MOVEC_CACR:
        case MOVEC_USP:
        case MOVEC_VBR:
        case MOVEC_CAAR:
        case MOVEC_MSP:
        case MOVEC_ISP:
            return 1;
        default:
            return 0;
    }
}

// The caller leaves pc_host at the MOVEC, so a rejected code stacks its
// address. MOVEC runs only in supervisor state: A7 is then the master stack
// when m is set and the interrupt stack otherwise.
int movec_write(int code, uint32_t* reg) {
    code &= 0xFFF;
    if (!movec_code_known(code)) {
        illegal_opcode(MOVEC_WRITE_OPCODE);
        return 0;
    }
    const uint32_t value = *reg;
    switch (code) {
        case MOVEC_SFC:
            cpu_state.sfc = value & 7;
            break;
        case MOVEC_DFC:
            cpu_state.dfc = value & 7;
            break;
        case MOVEC_CACR:
            cacr = value & 3;
            break;
        case MOVEC_USP:
            cpu_state.usp = value;
            break;
        case MOVEC_VBR:
            cpu_state.vbr = value;
            break;
        case MOVEC_CAAR:
            caar = value & 0xFC;
            break;
        case MOVEC_MSP:
            cpu_state.msp = value;
            if (cpu_state.m) cpu_state.addr_reg[7] = value;
            break;
        case MOVEC_ISP:
            cpu_state.isp = value;
            if (!cpu_state.m) cpu_state.addr_reg[7] = value;
            break;
        default:
            break;
    }
    return 1;
}

int movec_read(int code, uint32_t* reg) {
    code &= 0xFFF;
    if (!movec_code_known(code)) {
        illegal_opcode(MOVEC_READ_OPCODE);
        return 0;
    }
    switch (code) {
        case MOVEC_SFC:
            *reg = cpu_state.sfc;
            break;
        case MOVEC_DFC:
            *reg = cpu_state.dfc;
            break;
        case MOVEC_CACR:
            *reg = cacr;
            break;
        case MOVEC_USP:
            *reg = cpu_state.usp;
            break;
        case MOVEC_VBR:
            *reg = cpu_state.vbr;
            break;
        case MOVEC_CAAR:
            *reg = caar;
            break;
        case MOVEC_MSP:
            *reg = cpu_state.m ? cpu_state.addr_reg[7] : cpu_state.msp;
            break;
        case MOVEC_ISP:
            *reg = cpu_state.m ? cpu_state.isp : cpu_state.addr_reg[7];
            break;
        default:
            break;
    }
    return 1;
}

// Fields of the long multiply and divide extension word.
static unsigned long_low_register(uint16_t extension) { return (extension >> 12) & 7; }  // Dl or Dq
static unsigned long_high_register(uint16_t extension) { return extension & 7; }         // Dh or Dr
static bool long_signed(uint16_t extension) { return (extension & 0x800) != 0; }
static bool long_64bit(uint16_t extension) { return (extension & 0x400) != 0; }

// Dl x source into 64 bits. N and Z come from the 64-bit product in both
// forms; the 32-bit form sets V when the product does not fit and keeps the
// low half all the same.
void multiply_long(uint32_t, uint32_t source, uint16_t extension) {
    const unsigned dl = long_low_register(extension), dh = long_high_register(extension);
    const uint32_t factor = cpu_state.data_reg[dl];
    uint64_t product;
    bool fits32;
    if (long_signed(extension)) {
        // |product| <= 2^62: no signed overflow.
        const int64_t p = (int64_t)(int32_t)factor * (int64_t)(int32_t)source;
        product = (uint64_t)p;
        fits32 = p >= INT32_MIN && p <= INT32_MAX;
    } else {
        product = (uint64_t)factor * source;
        fits32 = (product >> 32) == 0;
    }
    cpu_flags.c = 0;
    cpu_flags.v = 0;
    cpu_flags.z = product == 0;
    cpu_flags.n = (int)(product >> 63);
    if (long_64bit(extension)) {
        cpu_state.data_reg[dh] = (uint32_t)(product >> 32);
        cpu_state.data_reg[dl] = (uint32_t)product;  // wins when Dh = Dl
    } else {
        cpu_flags.v = !fits32;
        cpu_state.data_reg[dl] = (uint32_t)product;
    }
}

// Dividend Dr:Dq (64-bit form) or Dq (32-bit form) by the divisor. The caller
// has moved pc_host past the instruction, so a zero divisor stacks the next
// instruction, with fault_address (the division itself) in the frame.
void divide_long(uint32_t, uint32_t divisor, uint16_t extension, uint32_t fault_address) {
    if (divisor == 0) {
        raise_exception(5, fault_address);
        return;
    }
    const unsigned dq = long_low_register(extension), dr = long_high_register(extension);
    const uint32_t low = cpu_state.data_reg[dq];
    const uint64_t wide = long_64bit(extension) ? (uint64_t)cpu_state.data_reg[dr] << 32 | low : 0;
    uint32_t quotient, remainder;
    bool overflow;
    if (long_signed(extension)) {
        const int64_t dividend = long_64bit(extension) ? (int64_t)wide : (int64_t)(int32_t)low;
        const int64_t d = (int32_t)divisor;
        if (dividend == INT64_MIN && d == -1) {  // would trap on the host
            overflow = true;
            quotient = remainder = 0;
        } else {
            const int64_t q = dividend / d;
            overflow = q < INT32_MIN || q > INT32_MAX;
            quotient = (uint32_t)q;
            remainder = (uint32_t)(dividend % d);  // sign of the dividend
        }
    } else {
        const uint64_t dividend = long_64bit(extension) ? wide : low;
        const uint64_t q = dividend / divisor;
        overflow = (q >> 32) != 0;
        quotient = (uint32_t)q;
        remainder = (uint32_t)(dividend % divisor);
    }
    if (overflow) {
        cpu_flags.v = 1;
        cpu_flags.n = 1;
        cpu_flags.c = 0;
        return;
    }
    cpu_state.data_reg[dr] = remainder;
    cpu_state.data_reg[dq] = quotient;  // wins when Dr = Dq
    cpu_flags.c = 0;
    cpu_flags.v = 0;
    cpu_flags.z = quotient == 0;
    cpu_flags.n = (quotient & 0x80000000u) != 0;
}
