// The 68881 floating-point unit of the 68020-with-FPU model. It keeps no
// state of its own: FP0-FP7 are host doubles in cpu_state.fp_reg, beside
// fpcr, fpsr and fpiar. This header holds the data formats and conversions,
// the general operations and the conditions; the opcode handlers are
// templates in fpu/handlers.h.
#pragma once

#include <array>
#include <cstdint>

// FPSR condition bits; the operations set N, Z and NAN, never I.
constexpr uint32_t FPSR_N = 0x08000000;
constexpr uint32_t FPSR_Z = 0x04000000;
constexpr uint32_t FPSR_I = 0x02000000;
constexpr uint32_t FPSR_NAN = 0x01000000;

// Data formats, the source specifier (command word bits 12-10).
namespace ff {
enum : int { L = 0, S = 1, X = 2, P = 3, W = 4, D = 5, B = 6, BAD = 7 };
}

// Bytes of an operand by format: [0] for A0-A6, [1] for A7 and immediates
// (a byte keeps A7 word aligned and fills a word of the instruction stream).
extern const int fpu_operand_size_table[2][8];

// The FSAVE frame of an idle FPU: version 0x1F, 24 bytes after the first long.
extern const uint32_t fpu_idle_frame[7];

// formats.cpp: each format to and from a host double, computed from the
// fields; integer formats saturate, never overflow a host conversion.
double fpu_from_single(uint32_t w);
uint32_t fpu_to_single(double v);
double fpu_from_double(uint32_t w0, uint32_t w1);
void fpu_to_double(double v, uint32_t w[2]);
double fpu_from_extended(uint32_t w0, uint32_t w1, uint32_t w2);
void fpu_to_extended(double v, uint32_t w[3]);
double fpu_from_packed(uint32_t w0, uint32_t w1, uint32_t w2);
void fpu_to_packed(double v, uint32_t w[3]);
// v toward zero, clamped to [lo, hi]; NaN gives hi.
int32_t fpu_to_integer(double v, int32_t lo, int32_t hi);
// The raw words of an operand (w[0] holds a byte or word zero-extended) to
// a value, and a value to the raw words of a format. Format 7 is refused by
// the callers before they get here.
double fpu_value_of(int format, const uint32_t w[3]);
void fpu_encode(int format, double v, uint32_t w[3]);

// operations.cpp
// FPSR from a value moved or computed into a register: N, Z or NAN, nothing
// else.
void fpu_set_condition(double v);
// The general operations by opmode (command word bits 6-0): each stores its
// result in the register of command bits 9-7 (or only compares) and sets
// FPSR, FMOVE included; null for an opmode without an operation.
typedef void (*fpu_operation)(uint32_t command, double source);
extern const std::array<fpu_operation, 128> fpu_operation_table;
// Carries out the operation of a command word of opclass 0 or 2 on the
// source value; 0 for an opmode without one.
inline int fpu_operate(uint32_t command, double source) {
    const fpu_operation op = fpu_operation_table[command & 0x7F];
    if (!op) return 0;
    op(command, source);
    return 1;
}
// FMOVECR: the constant at a ROM offset; 0 for an offset without one.
int fpu_constant(unsigned offset, double* value);
// 1 when the predicate (0-31) holds for the N, Z and NAN bits of FPSR, 0 when
// not, -1 for an illegal predicate (above 31).
int fpu_condition(unsigned predicate);
// The F-line exception for the FPU instruction being executed, with its own
// address stacked however many of its extension words were read: the PC
// goes back to it and nothing else of the instruction happens afterwards.
void fpu_illegal(uint32_t opcode);
