// Exception vector numbers of the 680x0 (the vector table holds a long per
// vector at vbr + 4 * number).
#pragma once

#include <cstdint>

constexpr uint32_t VECTOR_ADDRESS_ERROR = 3;
constexpr uint32_t VECTOR_ILLEGAL = 4;
constexpr uint32_t VECTOR_ZERO_DIVIDE = 5;
constexpr uint32_t VECTOR_CHK = 6;
constexpr uint32_t VECTOR_TRAPV = 7;  // TRAPV and TRAPcc
constexpr uint32_t VECTOR_PRIVILEGE = 8;
constexpr uint32_t VECTOR_TRACE = 9;
constexpr uint32_t VECTOR_LINE_A = 10;
constexpr uint32_t VECTOR_LINE_F = 11;
constexpr uint32_t VECTOR_FORMAT_ERROR = 14;     // RTE of an unknown frame format
constexpr uint32_t VECTOR_AUTOVECTOR_BASE = 24;  // + interrupt level
constexpr uint32_t VECTOR_TRAP_BASE = 32;        // + TRAP number
