// Blitter benchmark: full-screen blits of a 320x256 four-plane interleaved
// screen (20 words by 1024 rows), each started through the registers and
// performed by the blitter's event handler as the event table calls it.
// Prints emulated blits per second and host nanoseconds per destination
// word.
//
//   blitter_bench [--short] [--blits N] [cookie|copy|copy-wide|clear|clear-wide ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "chipset/blitter.h"
#include "chipset/custom.h"
#include "core/memory.h"
#include "core/options.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr uint32_t MASK = 0x10000, SHAPE = 0x20000, SCREEN = 0x30000, SOURCE = 0x40000;
constexpr int ROWS = 1024;  // 256 lines of 4 planes

struct workload {
    const char* name;
    const char* what;
    uint16_t bltcon0, bltcon1;
    int width;
    int amod, bmod, cmod, dmod;
    int wide;
};

// The cookie cut is one word wider than the screen for the shift; its
// sources have 42-byte rows and the screen 40, so C and D skip back 2.
const workload workloads[] = {
    {"cookie", "cookie cut, A B C D, shift 5 (21 words x 1024)", 0x5FCA, 0x5000, 21, 0, 0, -2, -2, 0},
    {"copy", "straight copy A to D (20 words x 1024)", 0x09F0, 0, 20, 0, 0, 0, 0, 0},
    {"copy-wide", "straight copy A to D, 32-bit blits", 0x09F0, 0, 20, 0, 0, 0, 0, 1},
    {"clear", "clear, D only (20 words x 1024)", 0x0100, 0, 20, 0, 0, 0, 0, 0},
    {"clear-wide", "clear, D only, 32-bit blits", 0x0100, 0, 20, 0, 0, 0, 0, 1},
};

void write_pointer(uint32_t high_offset, uint32_t value) {
    machine_test::custom_write(high_offset, (uint16_t)(value >> 16));
    machine_test::custom_write(high_offset + 2, (uint16_t)value);
}

void start_blit(const workload& w) {
    using machine_test::custom_write;
    custom_write(0x040, w.bltcon0);
    custom_write(0x042, w.bltcon1);
    custom_write(0x044, 0xFFFF);
    custom_write(0x046, 0x0000);
    custom_write(0x064, (uint16_t)w.amod);
    custom_write(0x062, (uint16_t)w.bmod);
    custom_write(0x060, (uint16_t)w.cmod);
    custom_write(0x066, (uint16_t)w.dmod);
    write_pointer(0x050, w.bltcon0 == 0x09F0 ? SOURCE : MASK);
    write_pointer(0x04C, SHAPE);
    write_pointer(0x048, SCREEN);
    write_pointer(0x054, SCREEN);
    if (w.bltcon0 == 0x09F0) custom_write(0x046, 0xFFFF);  // a copy keeps every word
    custom_write(0x058, (uint16_t)((ROWS & 1023) << 6 | w.width));
}

}  // namespace

int main(int argc, char** argv) {
    int blits = 2000;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--short") == 0)
            blits = 100;
        else if (std::strcmp(argv[i], "--blits") == 0 && i + 1 < argc)
            blits = std::atoi(argv[++i]);
        else
            chosen.push_back(argv[i]);
    }
    for (const workload& w : workloads) {
        if (!workload_chosen(chosen, w.name)) continue;
        machine_test::power_on(0, 4);
        current_options.wide_blits = w.wide;
        machine_test::custom_write(0x096, 0x8240);  // SET | DMAEN | BLTEN
        uint32_t seed = 1;
        for (uint32_t a = MASK; a < SOURCE + 0x10000; a += 2) {
            seed = seed * 1103515245u + 12345u;
            chip_ram_wput(a, seed >> 16);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < blits; i++) {
            start_blit(w);
            blitter_event();  // what slot 3 runs when the blit is due
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double words = (double)blits * w.width * ROWS;
        std::printf("%-11s %-50s %9.0f blits/s %6.2f ns/word\n", w.name, w.what, blits / seconds,
                    seconds * 1e9 / words);
    }
    return 0;
}
