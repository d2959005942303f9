// A seeded stream of random instructions of every class, on every model,
// must never crash the host or touch host memory outside its buffers (this
// test is meant for the sanitizer build, where such faults are caught).
//
// The stream size is TYX_STREAM_INSNS per model (default 300000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/dispatch.h"
#include "core/insn_table.h"
#include "tests/support/cpu_fixture.h"

namespace {

constexpr uint32_t CODE = 0x10000;
constexpr uint32_t CODE_SIZE = 0x10000;

uint32_t stream_length() {
    const char* v = std::getenv("TYX_STREAM_INSNS");
    return v && *v ? (uint32_t)std::strtoul(v, nullptr, 0) : 300000;
}

// Opcodes the stream draws from: every opcode the decoded table knows except
// RESET (it resets the chips and with them the bench's stop event) and the
// built-in Kickstart replacement's call opcode.
std::vector<uint16_t> drawable_opcodes() {
    std::vector<uint16_t> ops;
    for (uint32_t op = 0; op < 65536; op++)
        if (decoded_insn_table[op].mnemonic != 0 && op != 0x4E70 && op != 0xFF0D) ops.push_back((uint16_t)op);
    return ops;
}

void fill_stream(std::mt19937& rng, const std::vector<uint16_t>& ops) {
    for (uint32_t a = CODE; a < CODE + CODE_SIZE; a += 2) {
        uint32_t pick = rng() % 8;
        uint16_t w;
        if (pick < 4)
            w = ops[rng() % ops.size()];
        else if (pick < 6)
            w = (uint16_t)(rng() & 0x00FF);  // small extension words
        else
            w = (uint16_t)rng();
        if (w == 0x4E70 || w == 0xFF0D) w = 0x4E71;
        cpu_test::poke_word(a, w);
    }
}

void randomise_state(std::mt19937& rng) {
    for (int i = 0; i < 16; i++) cpu_state.regs[i] = rng() % 4 ? rng() & 0x00FFFFFE : rng();
    cpu_state.addr_reg[7] = CODE + CODE_SIZE + (rng() & 0xFFFE);
    cpu_flags = {(int)(rng() & 1), (int)(rng() & 1), (int)(rng() & 1), (int)(rng() & 1), (int)(rng() & 1)};
}

}  // namespace

class RandomStream : public ::testing::TestWithParam<int> {};

TEST_P(RandomStream, NeverCrashes) {
    int model = GetParam();
    cpu_test::setup(model);
    std::mt19937 rng(20261227u + (uint32_t)model);
    std::vector<uint16_t> ops = drawable_opcodes();
    fill_stream(rng, ops);
    // Every exception vector points back into the stream.
    for (uint32_t v = 0; v < 256; v++) cpu_test::poke_long(4 * v, CODE + ((rng() % CODE_SIZE) & ~1u));
    randomise_state(rng);
    cpu_test::set_pc(CODE);

    testing::internal::CaptureStderr();
    uint32_t total = stream_length(), done = 0;
    while (done < total) {
        uint32_t step = 1000;
        cpu_test::run((int)step);
        done += step;
        // A STOP with every interrupt masked would hold the bench: go on.
        if (cpu_state.stopped) {
            cpu_state.stopped = 0;
            cpu_state.pending_flags.store(0);
        }
        uint32_t pc = current_pc();
        if (pc < CODE || pc >= CODE + CODE_SIZE || (done % 20000) == 0) {
            if (done % 50000 == 0) fill_stream(rng, ops);
            randomise_state(rng);
            cpu_test::set_sr((uint16_t)(rng() & 0xA71F));
            cpu_test::set_pc(CODE + ((rng() % CODE_SIZE) & ~1u));
        }
    }
    std::string log = testing::internal::GetCapturedStderr();
    SUCCEED() << log.size() << " bytes of messages";
}

INSTANTIATE_TEST_SUITE_P(Models, RandomStream, ::testing::Values(0, 1, 2, 3));
