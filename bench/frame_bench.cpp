// Frame benchmark: an idle machine, headless, through the real run loop and
// the chips: a copper list of a few MOVEs and WAITs every frame, VERTB
// counted, the processor either in a busy loop or asleep in STOP. Prints
// emulated frames per second (PAL real time is 50).
//
//   frame_bench [--short] [--frames N] [busy|stop|cia|rom ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "chipset/cia.h"
#include "chipset/custom.h"
#include "core/memory.h"
#include "tests/support/machine_fixture.h"

namespace {

struct workload {
    const char* name;
    const char* rom;
    const char* what;
};

const workload workloads[] = {
    {"busy", "idle_busy_rom", "processor in a loop, copper list running"},
    {"stop", "idle_stop_rom", "processor in STOP between interrupts, copper list running"},
    {"cia", "idle_cia_rom", "as stop, with all four CIA timers running continuously"},
    {"rom", nullptr, "the built-in Kickstart replacement waiting in STOP without a disk"},
};

constexpr uint32_t COUNT = 0x400;  // the ROMs count VERTB interrupts here

}  // namespace

int main(int argc, char** argv) {
    const frame_bench_args args = parse_frame_bench_args(argc, argv, 5000, 300);
    const int frames = args.frames;
    const std::vector<std::string>& chosen = args.chosen;
    int failures = 0;
    for (const workload& w : workloads) {
        if (!workload_chosen(chosen, w.name)) continue;
        if (!w.rom) {
            machine_test::power_on(0, 4);
        } else if (!machine_test::power_on_with_rom(w.rom, 0, 4)) {
            std::fprintf(stderr, "frame_bench: %s: ROM %s not found in %s\n", w.name, w.rom, TYX_M68K_DIR);
            failures++;
            continue;
        }
        machine_test::run_frames(2);  // start-up
        const uint32_t counted = chip_ram_lget(COUNT);
        const auto start = std::chrono::steady_clock::now();
        machine_test::run_frames(frames);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint32_t interrupts = chip_ram_lget(COUNT) - counted;
        std::printf("%-4s %d frames in %.3f s: %.0f frames per second, %.0f times PAL real time (%s)\n",
                    w.name, frames, seconds, frames / seconds, frames / seconds / 50, w.what);
        // Every frame brings one VERTB interrupt the program counts.
        if (w.rom && interrupts + 1 < (uint32_t)frames) {
            std::printf("%-4s counted %u interrupts in %d frames: the workload did not run as intended\n",
                        w.name, interrupts, frames);
            failures++;
        }
        if (std::strcmp(w.name, "cia") == 0 && !((ciaacra & ciaacrb & ciabcra & ciabcrb) & 1)) {
            std::printf("%-4s the CIA timers are not running: the workload did not run as intended\n",
                        w.name);
            failures++;
        }
    }
    return failures ? 1 : 0;
}
