// Headless processor test bench: 16 MB of plain RAM over the whole low
// address space (mirrored in 24-bit fashion), the real dispatch table and the
// real run loop. No X11, no chips: the event table is empty and the run
// ends on the host stop event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/newcpu.h"

namespace cpu_test {

constexpr uint32_t RAM_SIZE = 0x1000000;
constexpr uint32_t CODE_ADDRESS = 0x1000;
constexpr uint32_t STACK_ADDRESS = 0x8000;  // supervisor stack (A7 at start)

extern uint8_t* ram;
extern memory_bank ram_bank;

// Selects the model (0 68000, 1 68010, 2 68020, 3 68020+68881), clears RAM
// and registers, SR = 0x2700 (supervisor, mask 7), A7 = STACK_ADDRESS,
// VBR = 0, PC = CODE_ADDRESS, and every exception vector pointing at an
// address of its own (vector n at 0x100000 + 16 n) where a STOP-free
// "exception landing" opcode sits; exception_taken() tells which vector was
// entered last. compatible selects the compatible 68000 core (model 0 only).
void setup(int model = 2, bool compatible = false);
// Puts bank on page: the fixture's RAM bank as plain memory, any other bank
// with no plain entry, so that every access reaches its calls.
void map_page(uint32_t page, memory_bank* bank);

void poke_words(uint32_t address, std::initializer_list<uint16_t> words);
void poke_bytes(uint32_t address, const std::vector<uint8_t>& bytes);
void poke_long(uint32_t address, uint32_t value);
void poke_word(uint32_t address, uint32_t value);
uint32_t peek_long(uint32_t address);
uint32_t peek_word(uint32_t address);
uint32_t peek_byte(uint32_t address);

// Places code at CODE_ADDRESS (or address) and points the PC at it (the
// prefetch window reloaded there).
void load_code(std::initializer_list<uint16_t> words, uint32_t address = CODE_ADDRESS);
// The same from a table of words.
void load_words(const std::vector<uint16_t>& words, uint32_t address = CODE_ADDRESS);
// Loads a raw binary built from tests/m68k (name without extension).
bool load_program(const std::string& name, uint32_t address = CODE_ADDRESS);

void set_pc(uint32_t address);
void set_sr(uint16_t sr);  // through decompose_sr
uint16_t get_sr();         // through compose_sr
void set_ccr(int x, int n, int z, int v, int c);
// The flags as the CCR's X N Z V C bits (4-0), and back.
int ccr_bits();
void set_ccr_bits(int bits);

// Runs exactly n instructions through run_loop (cpu_speed 1, a stop event
// n cycles ahead). Interrupt and trace work between instructions happens as
// in the machine.
void run(int n);

// The vector whose landing address the PC reached last, or -1.
int exception_taken();
uint32_t landing_address(int vector);

}  // namespace cpu_test
