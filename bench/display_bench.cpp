// Display benchmark: a full-screen picture of four lores planes that changes
// every frame (every line re-rendered and sent), through the real run loop,
// drawn into the headless memory image or, with "x11", into the X11 window
// on $DISPLAY ("x11-shm": through MIT shared memory); "headless-ehb" draws
// six extra-half-brite planes headless. Prints emulated frames per second.
//
//   display_bench [--short] [--frames N] [headless|headless-ehb|x11|x11-shm ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "chipset/custom.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "host/frontend.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr uint32_t COUNT = 0x400;  // the ROM counts VERTB interrupts here

struct workload {
    const char* name;
    const char* rom;
    const char* picture;
};
const workload workloads[] = {
    {"headless", "display_scroll_rom", "4 lores planes"},
    {"headless-ehb", "display_ehb_rom", "6 extra-half-brite planes"},
    {"x11", "display_scroll_rom", "4 lores planes"},
    {"x11-shm", "display_scroll_rom", "4 lores planes"},
};

}  // namespace

int main(int argc, char** argv) {
    const frame_bench_args args = parse_frame_bench_args(argc, argv, 3000, 200);
    const int frames = args.frames;
    const std::vector<std::string>& chosen = args.chosen;
    int failures = 0;
    for (const workload& w : workloads) {
        const char* const mode = w.name;
        if (!workload_chosen(chosen, mode)) continue;
        if (!machine_test::power_on_with_rom(w.rom, 0, 4)) {
            std::fprintf(stderr, "display_bench: ROM %s not found in %s\n", w.rom, TYX_M68K_DIR);
            return 1;
        }
        const bool x11 = std::strncmp(mode, "x11", 3) == 0;
        if (x11) {
            current_options.mit_shm_enabled = std::strcmp(mode, "x11-shm") == 0;
            install_x11_frontend();
            // Flat out: the bench measures the drawing, not the machine's pace.
            host_frontend.pace_host_frame = headless_pace_host_frame;
            if (!open_x_display() || !host_display_open()) {
                std::fprintf(stderr, "display_bench: x11: no X display\n");
                failures++;
                continue;
            }
            reset_processor();
        }
        machine_test::run_frames(30);  // the ROM fills its planes
        const uint32_t counted = chip_ram_lget(COUNT);
        const auto start = std::chrono::steady_clock::now();
        machine_test::run_frames(frames);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint32_t interrupts = chip_ram_lget(COUNT) - counted;
        std::printf("%-12s %d frames in %.3f s: %.0f frames per second (%s, every line changed)\n", mode,
                    frames, seconds, frames / seconds, w.picture);
        if (interrupts + 1 < (uint32_t)frames) {
            std::printf("%-12s counted %u interrupts in %d frames: the workload did not run as intended\n",
                        mode, interrupts, frames);
            failures++;
        }
        if (x11) host_display_close();
        host_frontend = headless_frontend;
    }
    return failures ? 1 : 0;
}
