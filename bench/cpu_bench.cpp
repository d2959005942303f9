// Processor benchmark: runs fixed 68k workloads on the 68020 model (or the
// model --model names: 0, 1, 2, or 0c for the compatible 68000 core) through
// the real run loop, headless, and prints emulated instructions per second.
// The 68000 models run 68000 builds of the memory and C workloads; the FPU
// workload always runs on the 68020 with 68881.
//
//   cpu_bench [--short] [--count N] [--model 0|0c|1|2] [alu|mem|c|fpu ...]
//
// The count of emulated instructions is printed too, so that host
// instructions per emulated instruction can be read off a callgrind or perf
// run of the same command.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "tests/support/cpu_fixture.h"

namespace {

struct workload {
    const char* name;
    const char* program;      // the 68020 models
    const char* program_000;  // the 68000 and 68010 models
    long long count;
    const char* what;
    int fixed_model = -1;  // a model of its own, whatever --model says
};

const workload workloads[] = {
    {"alu", "bench_alu_020", "bench_alu_020", 300000000, "register ALU and branch loop"},
    {"mem", "bench_mem_020", "bench_mem", 200000000, "memory loop: (An)+ copies, MOVEM, indexed modes"},
    {"c", "bench_c", "bench_c_000", 200000000, "compiled C: CRC-32, Shell sort, string search"},
    {"fpu", "bench_fpu_881", "bench_fpu_881", 100000000,
     "68881 loop: arithmetic, FSQRT, FCMP/FBcc, FMOVE out", 3},
};

}  // namespace

int main(int argc, char** argv) {
    bool short_run = false;
    long long forced = 0;
    int model = 2;
    bool compatible = false;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--short") == 0)
            short_run = true;
        else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            forced = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            const char* m = argv[++i];
            compatible = std::strcmp(m, "0c") == 0;
            model = std::atoi(m);
            if (model < 0 || model > 2) {
                std::fprintf(stderr, "cpu_bench: --model takes 0, 0c, 1 or 2\n");
                return 2;
            }
        } else
            chosen.push_back(argv[i]);
    }
    int failures = 0;
    for (const workload& w : workloads) {
        if (!workload_chosen(chosen, w.name)) continue;
        long long count = forced > 0 ? forced : short_run ? 1000000 : w.count;
        const int run_model = w.fixed_model >= 0 ? w.fixed_model : model;
        cpu_test::setup(run_model, w.fixed_model >= 0 ? false : compatible);
        const char* program = run_model >= 2 ? w.program : w.program_000;
        if (!cpu_test::load_program(program)) {
            std::fprintf(stderr, "cpu_bench: %s: program %s not found in %s\n", w.name, program,
                         TYX_M68K_DIR);
            failures++;
            continue;
        }
        auto start = std::chrono::steady_clock::now();
        for (long long done = 0; done < count;) {
            long long step = count - done < 10000000 ? count - done : 10000000;
            cpu_test::run((int)step);
            done += step;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint32_t pc = current_pc();
        std::printf("%-4s %lld emulated instructions in %.3f s: %.1f million per second (%s)\n", w.name,
                    count, seconds, count / seconds / 1e6, w.what);
        // The exception landing area starts at 0x100000: a PC there means the
        // workload took an exception it was not written for.
        if (pc >= 0x100000 || cpu_state.stopped) {
            std::printf("%-4s left its code (PC %08x): the workload did not run as intended\n", w.name,
                        (unsigned)pc);
            failures++;
        }
    }
    return failures ? 1 : 0;
}
