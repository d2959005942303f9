// Floppy benchmark: MFM tracks built from an image (the work of a head or
// side change), tracks decoded and written back (the work of a disk DMA
// write), and the boot of the test disk through the built-in Kickstart
// replacement up to its boot block's result and the next frame end,
// headless. Prints tracks per second and host milliseconds for the boot.
//
//   floppy_bench [--short] [encode|decode|boot ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "chipset/custom.h"
#include "core/memory.h"
#include "core/options.h"
#include "devices/floppy.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

void bench_encode(floppy_drive* d, int rounds) {
    const auto t0 = clock_type::now();
    for (int i = 0; i < rounds; i++) {
        d->cylinder = (i >> 1) % 80;
        drive_side = i & 1;
        drive_load_track(d);
    }
    const double s = seconds_since(t0);
    std::printf("encode: %d sector tracks built from the image in %.3f s: %.0f tracks/s\n", rounds, s,
                rounds / s);
}

void bench_decode(floppy_drive* d, const std::vector<uint8_t>& image, int rounds) {
    const std::vector<uint16_t> words = disk_test::encode_track(image.data() + 11 * 512 * 5, 5, 11);
    d->cylinder = 2;
    drive_side = 1;
    const auto t0 = clock_type::now();
    for (int i = 0; i < rounds; i++) drive_write_mfm(d, words.data(), (int)words.size());
    const double s = seconds_since(t0);
    std::printf("decode: %d written tracks decoded and stored in %.3f s: %.0f tracks/s\n", rounds, s,
                rounds / s);
}

void bench_boot(const std::string& path) {
    const auto t0 = clock_type::now();
    machine_test::power_on(0, 4);
    std::snprintf(printer_command, sizeof printer_command, "cat >/dev/null");  // the boot block prints OK
    insert_disk_image(&floppy_drive_table[0], 0, path.c_str());
    int frames = 0;
    while (machine_test::peek_chip_long(0x304) != 0x600DB007 && frames < 100) {
        machine_test::run_frames(1);
        frames++;
    }
    const double s = seconds_since(t0);
    std::printf("boot: power-on to the boot block's result (%s) and the next frame end: %d frames, %.2f ms\n",
                machine_test::peek_chip_long(0x300) == 0x3F ? "good" : "BAD", frames, s * 1000);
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
    disk_test::temp_dir dir;
    std::vector<uint8_t> image = disk_test::pattern_image(901120);
    const std::vector<uint8_t> boot = disk_test::read_file(std::string(TYX_M68K_DIR) + "/bootblock.bin");
    if (!boot.empty() && boot.size() <= 1024) std::memcpy(image.data(), boot.data(), boot.size());
    const std::string path = dir.file("bench.adf", image);
    machine_test::power_on();
    floppy_drive* d = &floppy_drive_table[0];
    if (!insert_disk_image(d, 0, path.c_str())) {
        std::fprintf(stderr, "floppy_bench: cannot open %s\n", path.c_str());
        return 1;
    }
    const int rounds = short_run ? 2000 : 20000;
    if (workload_chosen(chosen, "encode")) bench_encode(d, rounds);
    if (workload_chosen(chosen, "decode")) bench_decode(d, image, rounds / 4);
    if (workload_chosen(chosen, "boot")) {
        if (boot.empty())
            std::printf("boot: bootblock.bin not built\n");
        else
            bench_boot(path);
    }
    return 0;
}
