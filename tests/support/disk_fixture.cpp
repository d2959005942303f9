/*
 * Supplies disk tests with image data, scratch files and AmigaDOS tracks in MFM form. encode_track
 * turns sectors into track words through bit_writer, and decode_track finds the sync words and
 * turns such words back into sectors with their checksum results. The two share the sector layout
 * but not the bit-handling helpers, apart from be32. Scratch files live in a temp_dir, whose
 * destructor deletes them, so paths from its file method are good only while it exists.
 */
#include "tests/support/disk_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace disk_test {

// Each aligned long holds its own offset XOR 0xA5A5A5A5, big-endian, so data from a wrong position
// shows up. Offset 0x206 lies in the long at 0x204, which is 0xA5A5A7A1, and its third byte is
// 0xA7.
uint8_t pattern_byte(uint32_t offset) {
    const uint32_t word = (offset & ~3u) ^ 0xA5A5A5A5u;
    return (uint8_t)(word >> (8 * (3 - (offset & 3))));
}

std::vector<uint8_t> pattern_image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; i++) image[i] = pattern_byte((uint32_t)i);
    return image;
}

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/tyx-disk-test-XXXXXX";
    // mkdtemp replaces the X's inside t itself, so t is the real name only afterwards. On failure
    // path stays empty and the destructor does nothing.
    if (mkdtemp(t.data())) path = t;
}

temp_dir::~temp_dir() {
    if (path.empty()) return;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            // Handles plain files only: a subdirectory would survive unlink and make the rmdir
            // below fail, leaving the directory behind.
            unlink((path + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// The path is returned even when the file could not be opened. Empty bytes give an empty file, and
// an existing file is overwritten.
std::string temp_dir::file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = path + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return p;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that can't be opened and an empty one look the same to the caller.
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back((uint8_t)c);
    std::fclose(f);
    return out;
}

// The track as a byte stream, big-endian words.
static std::vector<uint8_t> track_bytes(const uint16_t* words, size_t count) {
    std::vector<uint8_t> b(count * 2);
    for (size_t i = 0; i < count; i++) {
        b[2 * i] = (uint8_t)(words[i] >> 8);
        b[2 * i + 1] = (uint8_t)words[i];
    }
    return b;
}

// Only p[0] needs the cast: shifted by 24 as an int, a byte of 0x80 or more would run into the
// sign bit.
static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Decodes n bytes whose odd bits are at odd[] and even bits at odd[n].
static void decode_block(const uint8_t* odd, size_t n, uint8_t* out) {
    // The mask drops the clock bits. Halves 0x50 and 0x05 give 0xA0 | 0x05 = 0xA5.
    for (size_t i = 0; i < n; i++) out[i] = (uint8_t)((odd[i] & 0x55) << 1 | (odd[n + i] & 0x55));
}

// The AmigaDOS checksum: XOR of the raw longs, data bits only.
static uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    // Steps by whole longs, so n must be a multiple of 4.
    for (size_t i = 0; i < n; i += 4) sum ^= be32(p + i);
    return sum & 0x55555555;
}

// Looks for the sync at word boundaries only, so a bit-shifted track yields nothing. Sectors come
// back in track order, and those with bad checksums are kept, with the result in their flags.
std::vector<decoded_sector> decode_track(const uint16_t* words, size_t count) {
    const std::vector<uint8_t> b = track_bytes(words, count);
    std::vector<decoded_sector> out;
    constexpr size_t SECTOR_AFTER_SYNC = 1080;  // bytes from the info long to the end of the data
    size_t i = 0;
    while (i + 2 <= b.size()) {
        if (!(b[i] == 0x44 && b[i + 1] == 0x89)) {
            i += 2;
            continue;
        }
        while (i + 2 <= b.size() && b[i] == 0x44 && b[i + 1] == 0x89) i += 2;
        // A sector cut off by the end of the words is dropped; the search does not wrap to the
        // start of the track.
        if (i + SECTOR_AFTER_SYNC > b.size()) break;
        const uint8_t* s = b.data() + i;
        decoded_sector d;
        uint8_t info[4], header_sum[4], data_sum[4];
        // After the sync come 8 bytes of info, 32 of label, the header sum at 40, the data sum at
        // 48 and 1024 bytes of data at 56. The header sum thus covers the first 40 bytes.
        decode_block(s, 4, info);
        decode_block(s + 40, 4, header_sum);
        decode_block(s + 48, 4, data_sum);
        d.info = be32(info);
        d.header_ok = be32(header_sum) == checksum(s, 40);
        d.data_ok = be32(data_sum) == checksum(s + 56, 1024);
        decode_block(s + 56, 512, d.data.data());
        out.push_back(d);
        i += SECTOR_AFTER_SYNC;
    }
    return out;
}

// MFM with clock bits: a clock bit is 1 between two zero data bits. The
// bit stream is built from the data bits of every long in order.
struct bit_writer {
    std::vector<uint16_t> words;
    // Cells collect here until there are 16. A shorter remainder never reaches words, so callers
    // must write whole words in total; 8 data bits make exactly one.
    uint32_t acc = 0;
    int bits = 0;
    int last = 0;  // the previous bit written
    void raw_bit(int b) {
        acc = acc << 1 | (uint32_t)b;
        last = b;
        if (++bits == 16) {
            words.push_back((uint16_t)acc);
            acc = 0;
            bits = 0;
        }
    }
    // 16 data bits given as 8 cells (the odd or even bits of a value).
    void data_bits(uint32_t value, int count) {
        // Highest bit first, each preceded by its clock. The data bits 1001 become 01 00 10 01, or
        // 0x49: only the second zero follows a zero and gets a clock of 1.
        for (int k = count - 1; k >= 0; k--) {
            const int d = (int)(value >> k & 1);
            raw_bit(last == 0 && d == 0 ? 1 : 0);
            raw_bit(d);
        }
    }
    void raw_word(uint16_t w) {
        // No clocks are inserted, which lets the sync 0x4489 break the clock rule and stand out
        // from data. raw_bit still records the last bit, so the clock after the sync comes out
        // right.
        for (int k = 15; k >= 0; k--) raw_bit(w >> k & 1);
    }
};

static uint32_t odd_bits(uint32_t x) {
    // Packs bits 31, 29 down to 1 into the low 16 bits: 0xA5 gives 0xC here and 0x3 in even_bits.
    uint32_t r = 0;
    for (int k = 0; k < 16; k++) r |= (x >> (2 * k + 1) & 1) << k;
    return r;
}
static uint32_t even_bits(uint32_t x) {
    uint32_t r = 0;
    for (int k = 0; k < 16; k++) r |= (x >> (2 * k) & 1) << k;
    return r;
}
// The 32 MFM bits of the odd or even half of x as a spread long (data bits
// in the 0x55555555 positions), for the checksums.
static uint32_t spread(uint32_t half16) {
    uint32_t r = 0;
    for (int k = 0; k < 16; k++) r |= (half16 >> k & 1) << (2 * k);
    return r;
}

// Needs 512 * sector_count bytes at sectors, and track and sector_count must each fit in a byte of
// the info long. Every part is a whole number of words, so the sync lands on the word boundary
// that decode_track relies on.
std::vector<uint16_t> encode_track(const uint8_t* sectors, int track, int sector_count) {
    bit_writer w;
    for (int i = 0; i < 300; i++) w.data_bits(0, 8);  // the gap: zero bytes
    for (int s = 0; s < sector_count; s++) {
        w.data_bits(0, 8);
        w.data_bits(0, 8);
        w.data_bits(0, 8);
        w.data_bits(0, 8);
        w.raw_word(0x4489);
        w.raw_word(0x4489);
        // Track 3, sector 2 of 11 gives 0xFF030209; the last byte counts the sectors left, this
        // one included.
        const uint32_t info =
            0xFFu << 24 | (uint32_t)track << 16 | (uint32_t)s << 8 | (uint32_t)(sector_count - s);
        uint32_t longs[128];
        const uint8_t* p = sectors + 512 * s;
        for (int i = 0; i < 128; i++) longs[i] = be32(p + 4 * i);
        // Spread halves equal the raw longs without their clocks, so this matches the decoder's
        // masked XOR. The label is zero and adds nothing.
        const uint32_t header_sum = spread(odd_bits(info)) ^ spread(even_bits(info));
        uint32_t data_sum = 0;
        for (uint32_t x : longs) data_sum ^= spread(odd_bits(x)) ^ spread(even_bits(x));
        w.data_bits(odd_bits(info), 16);
        w.data_bits(even_bits(info), 16);
        for (int i = 0; i < 8; i++) w.data_bits(0, 16);  // label
        w.data_bits(odd_bits(header_sum), 16);
        w.data_bits(even_bits(header_sum), 16);
        w.data_bits(odd_bits(data_sum), 16);
        w.data_bits(even_bits(data_sum), 16);
        // All odd halves of the sector go before all even ones, because the data is split as one
        // block of 512 bytes and not long by long.
        for (uint32_t x : longs) w.data_bits(odd_bits(x), 16);
        for (uint32_t x : longs) w.data_bits(even_bits(x), 16);
    }
    for (int i = 0; i < 16; i++) w.data_bits(0, 8);
    return w.words;
}

bool gzip_into(const std::string& from, const std::string& to) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, where gzip -c writes, leaving the source file
    // in place. No shell is involved, so the paths need no quoting.
    posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {"gzip", "-c", from.c_str(), nullptr};
    pid_t pid;
    const int e = posix_spawnp(&pid, "gzip", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 1;
    // pid is only meaningful after a successful spawn. A child killed by a signal counts as
    // failure, and the target file may then exist incomplete.
    if (e == 0) waitpid(pid, &status, 0);
    return e == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace disk_test
