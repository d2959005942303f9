// Host file system benchmark: READ and WRITE packets sent through the real
// trap stub to a file of a temporary mounted directory, headless, with 2 MB
// of chip RAM. Prints packets per second for 512-byte READs and MB/s for
// 1 MB READs and WRITEs.
//
//   fs_bench [--short] [small|read|write ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "tests/support/fs_packets.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace fs_test;

constexpr uint32_t MB = 0x100000;
constexpr uint32_t BIG_BUFFER = 0x100000;  // 1 MB at 1 MB in chip RAM

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Only the primary result decides; the second one, the AmigaDOS error code, is printed to tell why
// a packet failed.
bool check(const result& r, uint32_t expected, const char* what) {
    if (r.res1 == expected) return true;
    std::fprintf(stderr, "fs_bench: %s answered %08x/%u\n", what, r.res1, r.res2);
    return false;
}

void bench_small(fs_machine& m, int rounds) {
    uint32_t key = 0;
    if (!check(m.open(FINDINPUT, "data", &key), 0xFFFFFFFF, "FINDINPUT")) return;
    const auto t0 = clock_type::now();
    for (int i = 0; i < rounds; i++) {
        // The file holds 2048 blocks of 512 bytes, so rewinding every 2048 READs keeps each one a
        // full block. The last argument is -1, a position counted from the file's start. The SEEKs
        // are timed but not counted as packets.
        if (i % (MB / 512) == 0) m.packet(SEEK, {key, 0, 0xFFFFFFFF});
        if (!check(m.read(key, BUFFER, 512), 512, "READ")) return;
    }
    const double s = seconds_since(t0);
    m.end(key);
    std::printf("small: %d READs of 512 bytes in %.3f s: %.0f packets/s\n", rounds, s, rounds / s);
}

void bench_big(fs_machine& m, bool writing, int rounds) {
    uint32_t key = 0;
    if (!check(m.open(writing ? FINDUPDATE : FINDINPUT, "data", &key), 0xFFFFFFFF, "open")) return;
    const auto t0 = clock_type::now();
    for (int i = 0; i < rounds; i++) {
        // Each transfer covers the whole file. Without this rewind the second READ would start at
        // the end and fall short of 1 MB, and each further WRITE would lengthen the file.
        m.packet(SEEK, {key, 0, 0xFFFFFFFF});
        const result r = writing ? m.write(key, BIG_BUFFER, MB) : m.read(key, BIG_BUFFER, MB);
        if (!check(r, MB, writing ? "WRITE" : "READ")) return;
    }
    const double s = seconds_since(t0);
    m.end(key);
    // A round moves 1 MB, so rounds per second are also MB per second.
    std::printf("%s: %d %ss of 1 MB in %.3f s: %.0f MB/s\n", writing ? "write" : "read", rounds,
                writing ? "WRITE" : "READ", s, rounds / s);
}

}  // namespace

int main(int argc, char** argv) {
    bool short_run = false;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--short"))
            short_run = true;
        else
            chosen.push_back(argv[i]);
    }
    temp_tree tree;
    std::string data(MB, 0);
    for (uint32_t i = 0; i < MB; i++) data[i] = (char)(i * 13 + 5);
    temp_tree::write_file(tree.mount + "/data", data);
    fs_machine m;
    // The big buffer needs the full 2 MB of chip RAM: it starts at 1 MB and ends exactly at 2 MB.
    if (m.boot(tree.mount, false, "Work", 2 * MB) != 0) {
        std::fprintf(stderr, "fs_bench: the volume did not start\n");
        return 1;
    }
    if (workload_chosen(chosen, "small")) bench_small(m, short_run ? 20000 : 400000);
    if (workload_chosen(chosen, "read")) bench_big(m, false, short_run ? 50 : 1000);
    // WRITE replaces the file's contents with whatever the big buffer holds; the length stays 1
    // MB, and the other two check only lengths.
    if (workload_chosen(chosen, "write")) bench_big(m, true, short_run ? 50 : 500);
    filesys_reset_units();
    return 0;
}
