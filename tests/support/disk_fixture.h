// Disk images for the floppy tests, made here: plain images filled with a
// pattern, temporary files, and an AmigaDOS track decoder and encoder of the
// tests' own, written from the published track layout (sync words, odd and
// even halves, header and data checksums) rather than from tyx's code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace disk_test {

// The byte at offset o of a pattern image: every long is its offset XOR
// 0xA5A5A5A5 (the boot test's 68k code checks the same pattern).
uint8_t pattern_byte(uint32_t offset);
std::vector<uint8_t> pattern_image(size_t size);

// A file in a private temporary directory, removed by the destructor.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const;
};
std::vector<uint8_t> read_file(const std::string& path);
// gzip -c from into to, by argument vector; true on exit status 0.
bool gzip_into(const std::string& from, const std::string& to);

struct decoded_sector {
    uint32_t info;  // format, track, sector, sectors to the gap
    bool header_ok, data_ok;
    std::array<uint8_t, 512> data;
};
// Every sector found after a sync mark (one or more 0x4489 words).
std::vector<decoded_sector> decode_track(const uint16_t* words, size_t count);
// One track as the Amiga's format routine writes it: MFM with clock bits,
// gap, two sync words per sector, zero labels.
std::vector<uint16_t> encode_track(const uint8_t* sectors, int track, int sector_count);

}  // namespace disk_test
