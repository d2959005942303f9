// Differential processor testing: one instruction run on tyx and, as a
// black box, on a user-mode 68k emulator (qemu-m68k) that stands in for the
// real processor. Both see the same registers, CCR, instruction bytes and a
// 4 KB memory sandbox, in user state, at the same addresses; the results are
// compared register by register and byte by byte.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/insn_table.h"

namespace oracle {

// Addresses shared with tests/oracle/driver.s.
constexpr uint32_t INSN_ADDRESS = 0x2000;
constexpr uint32_t INSN_AREA = 32;
constexpr uint32_t RETURN_ADDRESS = 0x1400;
constexpr uint32_t SANDBOX = 0x6000;
constexpr uint32_t SANDBOX_SIZE = 4096;

struct machine_state {
    uint32_t regs[16];  // D0-D7, A0-A7
    uint16_t ccr;       // X N Z V C in bits 4-0
    uint8_t sandbox[SANDBOX_SIZE];
};

struct test_case {
    machine_state in;
    uint8_t insn[INSN_AREA];  // instruction bytes, jumps back to the driver
    uint16_t opcode;
    unsigned length;  // bytes of the instruction under test
};

// Outcome of a case on tyx.
struct tyx_outcome {
    machine_state out;
    bool exception;        // an exception was entered
    bool outside_sandbox;  // a data access left the sandbox
    uint32_t next_pc;
};

// True when the user-mode emulator and the assembled driver exist.
bool oracle_available(int model);
// True under CI (the environment variable CI set, and not to "false" or
// "0"): there a missing oracle is a failure, elsewhere its tests are skipped.
bool oracle_required();
const char* oracle_cpu_name(int model);

// Runs the case on tyx (cpu_test bench, user state) and reports it.
tyx_outcome run_on_tyx(const test_case& c, int model);

// Runs a batch on the oracle. results[i] is filled for every case the
// oracle completed; completed is the count (a case that raised a signal in
// the oracle ends the batch there).
bool run_on_oracle(const std::vector<test_case>& cases, int model, std::vector<machine_state>& results,
                   size_t& completed, std::string& error);

// Runs a whole static Linux program on the oracle, standard input empty,
// and gives what it wrote to standard output; false (with error) when it
// could not be started, did not exit with status 0 or ran past its deadline.
bool run_program_on_oracle(const std::string& program, int model, std::vector<uint8_t>& output,
                           std::string& error);

// A readable difference between two states (registers, CCR under mask,
// first differing sandbox bytes); empty when equal.
std::string difference(const machine_state& expected, const machine_state& actual, uint16_t ccr_mask);

std::string describe_case(const test_case& c);

}  // namespace oracle
