// Card drawing benchmark: 640x480 rectangle fills and BlitRects at 1 and 4
// bytes per pixel through the card's call table, as the Amiga-side driver
// calls them. The bitmap lies in a 4 MB memory bank of the benchmark's own
// (chip RAM is too small for 4 bytes per pixel); the RenderInfo record lies
// in chip RAM. Prints megapixels per second.
//
//   card_bench [--short] [--calls N] [fill-1|fill-4|blit-1|blit-4|scroll-1|scroll-4 ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "expansion/control.h"
#include "rtg/card.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;
constexpr uint32_t BANK_PAGE = 0x200, BANK_SIZE = 0x400000;
constexpr uint32_t BANK_BASE = BANK_PAGE << 16;
constexpr uint32_t RENDERINFO = 0x1000;

std::vector<uint8_t> bank_bytes(BANK_SIZE);
// Masking with BANK_SIZE - 1 works because the size is a power of two. An address past the end
// wraps to the start, so 0x02400000 reads byte 0, and the multi-byte accessors wrap byte by byte
// because each of their bytes passes through here.
uint32_t offset(uint32_t a) { return (a - BANK_BASE) & (BANK_SIZE - 1); }
uint8_t& at(uint32_t a) { return bank_bytes[offset(a)]; }
// Big-endian, as the 68k sees memory: the byte at the lowest address becomes bits 31 to 24,
// whatever the host's byte order.
uint32_t bank_lget(uint32_t a) {
    return (uint32_t)at(a) << 24 | at(a + 1) << 16 | at(a + 2) << 8 | at(a + 3);
}
uint32_t bank_wget(uint32_t a) { return (uint32_t)at(a) << 8 | at(a + 1); }
uint32_t bank_bget(uint32_t a) { return at(a); }
void bank_lput(uint32_t a, uint32_t v) {
    for (uint32_t i = 0; i < 4; i++) at(a + i) = (uint8_t)(v >> (24 - 8 * i));
}
void bank_wput(uint32_t a, uint32_t v) {
    at(a) = (uint8_t)(v >> 8);
    at(a + 1) = (uint8_t)v;
}
void bank_bput(uint32_t a, uint32_t v) { at(a) = (uint8_t)v; }
uint8_t* bank_host_pointer(uint32_t a) { return &bank_bytes[offset(a)]; }
// The sum is made in 64 bits so that a huge n cannot wrap round and pass the test.
int bank_check(uint32_t a, uint32_t n) { return (uint64_t)offset(a) + n < BANK_SIZE; }
memory_bank bench_bank = {bank_lget, bank_wget, bank_bget,         bank_lput,
                          bank_wput, bank_bput, bank_host_pointer, bank_check};

struct workload {
    const char* name;
    const char* what;
    int call;  // 17 fill, 25 BlitRect
    int bpp;
    int dy;  // BlitRect: destination y (source y 0); 1 overlaps the source
};

// A destination y of 480 puts the copy right below the source; at 4 bytes per pixel both areas
// take 640 * 960 * 4 = 2457600 bytes, which fits the bank.
const workload workloads[] = {
    {"fill-1", "rtg_fill_rect 640x480, 1 byte per pixel", 17, 1, 0},
    {"fill-4", "rtg_fill_rect 640x480, 4 bytes per pixel", 17, 4, 0},
    {"blit-1", "BlitRect 640x480 to a separate area, 1 byte per pixel", 25, 1, HEIGHT},
    {"blit-4", "BlitRect 640x480 to a separate area, 4 bytes per pixel", 25, 4, HEIGHT},
    {"scroll-1", "BlitRect 640x480 one row down (overlapping), 1 byte", 25, 1, 1},
    {"scroll-4", "BlitRect 640x480 one row down (overlapping), 4 bytes", 25, 4, 1},
};

}  // namespace

int main(int argc, char** argv) {
    int calls = 1000;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--short") == 0)
            calls = 50;
        else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc)
            calls = std::atoi(argv[++i]);
        else
            chosen.push_back(argv[i]);
    }
    machine_test::power_on(2);
    card_drawing_calls_install();
    // Bank pages are 64 KB, so the bank takes 64 of them from page 0x200 on.
    set_bank_pages(&bench_bank, BANK_PAGE, BANK_SIZE >> 16);
    // i * 13 alone repeats every 256 bytes; the added i >> 11 shifts the pattern every 2048 bytes,
    // so distant areas differ.
    for (uint32_t i = 0; i < BANK_SIZE; i++) bank_bytes[i] = (uint8_t)(i * 13 + (i >> 11));
    for (const workload& w : workloads) {
        if (!workload_chosen(chosen, w.name)) continue;
        const uint32_t format = w.bpp == 1 ? 1 : 6;
        // The record gets the bitmap's address at offset 0, its bytes per row at 4 (640 or 2560)
        // and the pixel format at 8.
        put_long(RENDERINFO, BANK_BASE);
        put_word(RENDERINFO + 4, (uint16_t)(WIDTH * w.bpp));
        put_long(RENDERINFO + 8, format);
        uint32_t* d = cpu_state.data_reg;
        cpu_state.addr_reg[1] = RENDERINFO;
        uint32_t failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; i++) {
            if (w.call == 17) {
                // The data registers are loaded again before every call, so no call depends on
                // what the one before left there. The fill colour grows with i, starting from 0.
                d[0] = 0, d[1] = 0, d[2] = WIDTH, d[3] = HEIGHT, d[4] = 0x01020304u * (uint32_t)i,
                d[5] = 0xFF, d[7] = format;
            } else {
                d[0] = 0, d[1] = 0, d[2] = 0, d[3] = (uint32_t)w.dy, d[4] = WIDTH, d[5] = HEIGHT, d[6] = 0xFF;
            }
            // Any result but 1 counts as refused. Refusals are printed but change neither the
            // pixel total nor the exit code, so the rate means something only without that
            // message.
            failed += card_call_table[w.call]() != 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) std::printf("%s: %u calls refused\n", w.name, failed);
        const double pixels = (double)calls * WIDTH * HEIGHT;
        std::printf("%-9s %-56s %8.0f Mpixels/s %7.0f calls/s\n", w.name, w.what, pixels / seconds / 1e6,
                    calls / seconds);
    }
    return 0;
}
