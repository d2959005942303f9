// Disk images and MFM tracks: every sector of plain images recovered by the
// tests' own decoder, raw tracks of extended images, write-back of tracks
// the tests encode themselves, and malformed images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "devices/floppy.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

using namespace disk_test;

namespace {

constexpr size_t DD_SIZE = 901120, HD_SIZE = 1802240;

floppy_drive* insert(const std::string& path) {
    machine_test::power_on();
    floppy_drive* d = &floppy_drive_table[0];
    EXPECT_EQ(insert_disk_image(d, 0, path.c_str()), 1) << path;
    return d;
}

void load(floppy_drive* d, int cylinder, int side) {
    d->cylinder = cylinder;
    drive_side = side;
    drive_load_track(d);
}

void big_endian_16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = (uint8_t)(x >> 8);
    v[at + 1] = (uint8_t)x;
}

}  // namespace

// Every sector of every track of 11- and 22-sector images, decoded by the
// tests' own decoder, with valid checksums, the right info long and the
// image's bytes.
TEST(DiskImage, EverySectorOfPlainImagesDecodes) {
    struct Case {
        size_t size;
        int sectors, tracks, track_words;
    };
    const Case cases[] = {{DD_SIZE, 11, 160, 6344}, {HD_SIZE, 22, 160, 12328}, {DD_SIZE + 1, 11, 160, 6344}};
    temp_dir dir;
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = pattern_image(c.size);
        floppy_drive* d = insert(dir.file("plain.adf", image));
        ASSERT_EQ(d->track_count, c.tracks) << c.size;
        ASSERT_EQ(d->sectors_per_track, c.sectors) << c.size;
        EXPECT_EQ(d->write_protected, 0);
        int bad = 0;
        for (int t = 0; t < c.tracks && bad < 5; t++) {
            load(d, t / 2, t % 2);
            ASSERT_EQ(d->track_words, c.track_words);
            const std::vector<decoded_sector> found = decode_track(d->mfm, (size_t)d->track_words);
            ASSERT_EQ((int)found.size(), c.sectors) << "size " << c.size << " track " << t;
            for (int s = 0; s < c.sectors; s++) {
                const decoded_sector& ds = found[s];
                const uint32_t info =
                    0xFFu << 24 | (uint32_t)t << 16 | (uint32_t)s << 8 | (uint32_t)(c.sectors - s);
                const size_t at = ((size_t)t * c.sectors + s) * 512;
                if (!ds.header_ok || !ds.data_ok || ds.info != info ||
                    std::memcmp(ds.data.data(), image.data() + at, 512) != 0) {
                    ADD_FAILURE() << "size " << c.size << " track " << t << " sector " << s << std::hex
                                  << " info " << ds.info << " header " << ds.header_ok << " data "
                                  << ds.data_ok;
                    bad++;
                }
            }
        }
    }
}

TEST(DiskImage, InfoLongsOfTheFirstTracks) {
    temp_dir dir;
    floppy_drive* d = insert(dir.file("a.adf", pattern_image(DD_SIZE)));
    load(d, 0, 0);
    EXPECT_EQ(decode_track(d->mfm, d->track_words)[0].info, 0xFF00000Bu);
    load(d, 0, 1);
    EXPECT_EQ(decode_track(d->mfm, d->track_words)[10].info, 0xFF010A01u);
    // The gap and the first sync of the first sector.
    EXPECT_EQ(d->mfm[0], 0xAAAA);
    EXPECT_EQ(d->mfm[362], 0x4489);
    EXPECT_EQ(d->mfm[363], 0x4489);
}

// A track written back as the Amiga's format routine writes it (clock bits,
// zero labels) stores its 11 sectors and prints nothing; the same data
// leaves the file byte-identical, new data changes only that track.
TEST(DiskImage, WriteBackOfAnEncodedTrack) {
    temp_dir dir;
    const std::vector<uint8_t> image = pattern_image(DD_SIZE);
    const std::string path = dir.file("w.adf", image);
    floppy_drive* d = insert(path);
    const int t = 37;
    load(d, t / 2, t % 2);
    std::vector<uint16_t> same = encode_track(image.data() + t * 11 * 512, t, 11);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    drive_write_mfm(d, same.data(), (int)same.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(read_file(path) == image);

    std::vector<uint8_t> changed = image;
    for (size_t i = 0; i < 11 * 512; i++) changed[t * 11 * 512 + i] = (uint8_t)(i * 13 + 1);
    std::vector<uint16_t> words = encode_track(changed.data() + t * 11 * 512, t, 11);
    drive_write_mfm(d, words.data(), (int)words.size());
    EXPECT_TRUE(read_file(path) == changed);
    // The next access builds the track from the new data.
    drive_load_track(d);
    const std::vector<decoded_sector> found = decode_track(d->mfm, d->track_words);
    ASSERT_EQ(found.size(), 11u);
    EXPECT_EQ(std::memcmp(found[3].data.data(), changed.data() + (t * 11 + 3) * 512, 512), 0);
}

// Broken sectors are reported and skipped; the good ones of the same
// write are stored.
TEST(DiskImage, WriteBackErrors) {
    struct Case {
        const char* what;
        size_t word;  // word index in the track to damage, from the second sector's sync
        uint16_t value;
        int track;  // the track the info long claims
        const char* err;
        const char* out;
    };
    const Case cases[] = {
        {"header checksum", 4 + 20, 0x1111, 5, "Disk write: checksum error on sector header\n", ""},
        {"data bit", 4 + 100, 0x1111, 5, "Disk write: data checksum error\n", ""},
        {"wrong track", 0, 0, 6, "Disk write: checksum error on sector header\n", ""},
    };
    temp_dir dir;
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = pattern_image(DD_SIZE);
        const std::string path = dir.file("e.adf", image);
        floppy_drive* d = insert(path);
        load(d, 2, 1);  // track 5
        std::vector<uint8_t> changed = image;
        for (size_t i = 0; i < 11 * 512; i++) changed[5 * 11 * 512 + i] ^= 0xFF;
        std::vector<uint16_t> w = encode_track(changed.data() + 5 * 11 * 512, c.track, 11);
        // The second sector's sync: the second run of 0x4489.
        size_t sync = 0;
        for (size_t i = 0, runs = 0; i + 1 < w.size(); i++)
            if (w[i] == 0x4489 && w[i + 1] == 0x4489 && ++runs == 2) {
                sync = i;
                break;
            }
        if (c.value) w[sync + c.word] ^= c.value;
        testing::internal::CaptureStderr();
        drive_write_mfm(d, w.data(), (int)w.size());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<uint8_t> after = read_file(path);
        if (c.track == 5) {
            EXPECT_EQ(err, c.err) << c.what;
            // Sector 1 kept its old bytes, the others took the new ones.
            EXPECT_EQ(std::memcmp(after.data() + (55 + 1) * 512, image.data() + (55 + 1) * 512, 512), 0)
                << c.what;
            EXPECT_EQ(std::memcmp(after.data() + 55 * 512, changed.data() + 55 * 512, 512), 0) << c.what;
        } else {
            EXPECT_NE(err.find(c.err), std::string::npos) << c.what << ": " << err;
            EXPECT_NE(err.find("Disk write in unsupported format\n"), std::string::npos) << c.what;
            EXPECT_TRUE(after == image) << c.what;
        }
    }
}

TEST(DiskImage, WriteBeyondTheLastCylinderChangesNoTrack) {
    temp_dir dir;
    const std::vector<uint8_t> image = pattern_image(DD_SIZE);
    const std::string path = dir.file("b.adf", image);
    floppy_drive* d = insert(path);
    load(d, 80, 0);  // one beyond the last cylinder: an unformatted track
    EXPECT_EQ(d->track_words, 6344);
    EXPECT_TRUE(decode_track(d->mfm, d->track_words).empty());
    for (int i = 0; i < d->track_words; i++) ASSERT_EQ(d->mfm[i], 0xAAAA) << i;
    std::vector<uint8_t> sectors(11 * 512, 0x5A);
    std::vector<uint16_t> w = encode_track(sectors.data(), 160, 11);
    testing::internal::CaptureStderr();
    drive_write_mfm(d, w.data(), (int)w.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disk write: track 160 is not in the image\n");
    EXPECT_TRUE(read_file(path) == image);
}

// Extended images: raw tracks, sector tracks and their track table, also
// when the table lies about the file.
TEST(DiskImage, ExtendedImages) {
    std::vector<uint8_t> file(8 + 640);
    std::memcpy(file.data(), "TYX--ADF", 8);
    // Track 0: sectors; track 1: raw 0x4489 with 12,668 bytes.
    big_endian_16(file, 8, 0);
    big_endian_16(file, 10, 11 * 512);
    big_endian_16(file, 12, 0x4489);
    big_endian_16(file, 14, 12668);
    const std::vector<uint8_t> sectors = pattern_image(11 * 512);
    file.insert(file.end(), sectors.begin(), sectors.end());
    for (int i = 0; i < 12668; i++) file.push_back((uint8_t)(i & 1 ? 0x55 : 0x92));
    // Track 2: raw, longer than the MFM buffer holds; its data is not in the
    // file at all.
    big_endian_16(file, 16, 0x4489);
    big_endian_16(file, 18, 0xFFFF);
    temp_dir dir;
    testing::internal::CaptureStderr();
    floppy_drive* d = insert(dir.file("x.adf", file));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Disk image track 2 is too long"), std::string::npos) << err;
    EXPECT_EQ(d->extended, 1);
    EXPECT_EQ(d->track_count, 160);
    EXPECT_EQ(d->write_protected, 1);
    load(d, 0, 0);
    const std::vector<decoded_sector> found = decode_track(d->mfm, d->track_words);
    ASSERT_EQ(found.size(), 11u);
    EXPECT_TRUE(found[10].data_ok);
    EXPECT_EQ(std::memcmp(found[10].data.data(), sectors.data() + 10 * 512, 512), 0);
    load(d, 0, 1);
    EXPECT_EQ(d->track_words, 6335);
    EXPECT_EQ(d->mfm[0], 0x4489);
    EXPECT_EQ(d->mfm[1], 0x9255);
    EXPECT_EQ(d->mfm[6334], 0x9255);
    load(d, 1, 0);  // past the end of the file: zeros, within the buffer
    EXPECT_EQ(d->track_words, MFM_BUFFER_WORDS);
    EXPECT_EQ(d->mfm[0], 0x4489);
    EXPECT_EQ(d->mfm[MFM_BUFFER_WORDS - 1], 0);
    // Every other track of the table is an empty sector track read past the
    // end of the file.
    load(d, 79, 1);
    EXPECT_EQ(d->track_words, 6344);
}

// Truncated and lying images under the sanitizers: clear messages, and
// every track still within its buffers.
TEST(DiskImage, MalformedImages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int tracks;
        const char* message;  // part of standard error, or "" for none
    };
    std::vector<uint8_t> short_table(8 + 100, 0xFF);
    std::memcpy(short_table.data(), "TYX--ADF", 8);
    std::vector<uint8_t> lying(8 + 640, 0);
    std::memcpy(lying.data(), "TYX--ADF", 8);
    for (int t = 0; t < 160; t++) {
        big_endian_16(lying, 8 + 4 * t, (uint16_t)(t & 1 ? 0x4489 : 0));
        big_endian_16(lying, 10 + 4 * t, 0x7FFE);
    }
    const Case cases[] = {
        {"empty file", {}, 0, ""},
        {"magic only", std::vector<uint8_t>{'T', 'Y', 'X', '-', '-', 'A', 'D', 'F'}, 160,
         "track table is truncated"},
        {"short table", short_table, 160, "track table is truncated"},
        {"lying lengths", lying, 160, ""},
        {"half a track", pattern_image(3000), 0, ""},
        {"too big", pattern_image(329 * 22 * 512), 328, "Your diskfile is too big!\n"},
    };
    temp_dir dir;
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        floppy_drive* d = insert(dir.file("m.adf", c.bytes));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d->track_count, c.tracks) << c.what;
        if (*c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        else
            EXPECT_EQ(err, "") << c.what;
        for (int cyl = 0; cyl <= d->track_count / 2; cyl++)
            for (int side = 0; side < 2; side++) {
                load(d, cyl, side);
                ASSERT_GT(d->track_words, 0) << c.what;
                ASSERT_LE(d->track_words, MFM_BUFFER_WORDS) << c.what;
            }
    }
}

// A file that cannot be opened for writing is a write-protected disk.
TEST(DiskImage, ReadOnlyFileIsWriteProtected) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens read-only files for writing";
    temp_dir dir;
    const std::string path = dir.file("ro.adf", pattern_image(DD_SIZE));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    floppy_drive* d = insert(path);
    EXPECT_EQ(d->write_protected, 1);
    EXPECT_EQ(drive_write_protected(d), 1);
}

// A compressed image whose program is missing is tried once: one line, and
// the drive stays empty.
TEST(DiskImage, CompressedImageWithoutItsProgramGivesOneLine) {
    temp_dir dir;
    const std::string path = dir.file("old.bz", {'B', 'Z', 'h', '9'});
    machine_test::power_on();
    testing::internal::CaptureStderr();
    EXPECT_EQ(insert_disk_image(&floppy_drive_table[1], 1, path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't run bzip to unpack ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(drive_is_empty_by_index(1));
}
