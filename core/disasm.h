// Disassembler and register dump (standard output).
#pragma once

#include <cstdint>

extern int32_t disasm_offset;
extern const char* const condition_names[16];

// disasm.cpp
void disassemble(uint32_t address, uint32_t* next, int count);
int32_t format_operand(int reg, int mode, int size, char* text);
void print_cpu_registers(uint32_t* next);
