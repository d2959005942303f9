// Makes a raw 68k program linked at 0xF80000 into a 512 KB Kickstart image:
// pads it with zeros and stores, in the long at offset 0x7FFE8, the value
// that makes the end-around-carry sum of all longs 0xFFFFFFFF.
#include <cstdint>
#include <cstdio>
#include <vector>

static constexpr size_t ROM_BYTES = 0x80000;
static constexpr size_t FIX_OFFSET = ROM_BYTES - 24;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: romsum program.bin image.rom\n");
        return 2;
    }
    std::vector<uint8_t> rom(ROM_BYTES, 0);
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    // One byte past the fix tells a program that is too large; the buffer
    // holds that byte.
    size_t n = std::fread(rom.data(), 1, FIX_OFFSET + 1, in);
    std::fclose(in);
    if (n > FIX_OFFSET) {
        std::fprintf(stderr, "%s: program too large for the ROM\n", argv[1]);
        return 1;
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < ROM_BYTES; i += 4) {
        uint32_t w =
            (uint32_t)rom[i] << 24 | (uint32_t)rom[i + 1] << 16 | (uint32_t)rom[i + 2] << 8 | rom[i + 3];
        uint32_t old = sum;
        sum += w;
        if (sum < old) sum++;
    }
    uint32_t fix = ~sum;
    for (int k = 0; k < 4; k++) rom[FIX_OFFSET + k] = (uint8_t)(fix >> (24 - 8 * k));
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(rom.data(), 1, ROM_BYTES, out) != ROM_BYTES || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
