// The Kickstart ROM image: reading it into rom_image, mirroring a 256 KB
// image and testing its checksum.
#include <cstring>

#include "core/memory.h"
#include "core/options.h"
#include "devices/compressed.h"
#include "host/log.h"

constexpr size_t HALF_ROM_SIZE = 0x40000;
constexpr uint32_t ROM_CHECKSUM = 0xFFFFFFFF;  // sum of a good image, with end-around carry

uint32_t rom_checksum(const uint8_t* image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < ROM_SIZE; i += 4) {
        const uint32_t old = sum;
        sum += read_be32(image + i);
        if (sum < old) sum++;
    }
    return sum;
}

int load_rom_image() {
    FILE* f = open_maybe_compressed(rom_file_name, "rb");
    if (!f) {
        log_message("No Kickstart ROM found.\n");
        return 0;
    }
    const size_t n = std::fread(rom_image, 1, ROM_SIZE, f);
    if (n == HALF_ROM_SIZE) {
        std::memcpy(rom_image + HALF_ROM_SIZE, rom_image, HALF_ROM_SIZE);
    } else if (n != ROM_SIZE) {
        log_message("Error while reading Kickstart.\n");
        close_maybe_compressed(f);
        return 0;
    }
    close_maybe_compressed(f);
    if (rom_checksum(rom_image) != ROM_CHECKSUM)
        log_message("Kickstart checksum incorrect. You probably have a corrupted ROM image.\n");
    return 1;
}
