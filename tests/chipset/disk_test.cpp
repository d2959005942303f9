// Disk DMA through the real event table: a read of a track with DSKSYNC
// 0x4489 into chip RAM at the time the turning disk takes, a write that
// reaches the image, DSKBYTR, aborts, a waiting DSKEN and bad pointers.
#include "chipset/disk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chipset/custom.h"
#include "chipset/events.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "devices/floppy.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

using namespace disk_test;
using machine_test::custom_read;
using machine_test::custom_write;

namespace {

constexpr uint32_t DSKPTH = 0x020, DSKPTL = 0x022, DSKLEN = 0x024, DSKSYNC = 0x07E, DSKBYTR = 0x01A,
                   DSKDATR = 0x008, DMACON = 0x096, ADKCON = 0x09E, INTREQ = 0x09C, INTREQR = 0x01E;
constexpr uint16_t DSKBLK_DSKSYN = 0x1002;
constexpr uint32_t BUFFER = 0x10000;

struct DiskDmaTest : testing::Test {
    temp_dir dir;
    std::vector<uint8_t> bytes = pattern_image(901120);
    std::string image;
    void SetUp() override {
        image = dir.file("d.adf", bytes);
        machine_test::power_on();
        ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, image.c_str()), 1);
        put_byte(0xBFD100, 0x77);  // drive 0 selected, motor on, lower side
        custom_write(DMACON, 0x8210);
        custom_write(ADKCON, 0x8400);  // WORDSYNC
        custom_write(DSKSYNC, 0x4489);
        custom_write(INTREQ, 0x7FFF);
        set_pointer(BUFFER);
    }
    void set_pointer(uint32_t a) {
        custom_write(DSKPTH, (uint16_t)(a >> 16));
        custom_write(DSKPTL, (uint16_t)a);
    }
    void start(uint16_t len) {
        custom_write(DSKLEN, len);
        custom_write(DSKLEN, len);
    }
    // The words the drive turns past before its next sync word, as the head
    // stands now.
    uint32_t words_to_sync() {
        floppy_drive* d = &floppy_drive_table[0];
        uint16_t w;
        drive_word_under_head(d, &w);
        uint32_t skipped = 0;
        int p = (d->word_position + 1) % d->track_words;
        while (d->mfm[p] != 0x4489) {
            p = (p + 1) % d->track_words;
            skipped++;
        }
        return skipped;
    }
    // The pending-flags step of the run loop, as it runs between two
    // instructions.
    void instruction_boundary() {
        if (get_pending() & PENDING_DISK_DMA) disk_dma_transfer();
    }
};

}  // namespace

TEST_F(DiskDmaTest, ReadOfATrackAfterItsSyncWord) {
    machine_test::run_cycles(5000);  // the disk has turned some way
    const uint32_t expected = 4 * (words_to_sync() + 6400);
    const uint32_t started = cycle_counter;
    custom_write(DSKLEN, 0x8000 | 6400);
    EXPECT_FALSE(event_table[EV_DISK_DMA].active);  // one write starts nothing
    custom_write(DSKLEN, 0x8000 | 6400);
    ASSERT_TRUE(event_table[EV_DISK_DMA].active);
    EXPECT_EQ(event_table[EV_DISK_DMA].time - started, expected);
    machine_test::run_cycles(expected - 1);
    EXPECT_EQ(get_pending() & PENDING_DISK_DMA, 0u);
    machine_test::run_cycles(1);
    EXPECT_NE(get_pending() & PENDING_DISK_DMA, 0u);
    instruction_boundary();
    EXPECT_EQ(get_pending() & PENDING_DISK_DMA, 0u);
    EXPECT_EQ(custom_read(INTREQR) & DSKBLK_DSKSYN, DSKBLK_DSKSYN);
    EXPECT_EQ(dsklen_writes, -1);
    // Chip RAM holds 6,400 words from the word after the sync on: all 11
    // sectors of track 0, which the tests' decoder recovers.
    std::vector<uint16_t> words(6400);
    for (int i = 0; i < 6400; i++) words[i] = machine_test::peek_chip_word(BUFFER + 2 * i);
    EXPECT_EQ(words[0], 0x4489);
    const std::vector<decoded_sector> found = decode_track(words.data(), words.size());
    ASSERT_GE(found.size(), 11u);
    for (const decoded_sector& s : found) {
        const uint32_t n = s.info >> 8 & 0xFF;
        EXPECT_TRUE(s.header_ok && s.data_ok) << n;
        EXPECT_EQ(s.info >> 16 & 0xFF, 0u);
        EXPECT_EQ(std::memcmp(s.data.data(), bytes.data() + n * 512, 512), 0) << n;
    }
    EXPECT_EQ(machine_test::peek_chip_word(BUFFER + 2 * 6400), 0);  // nothing written beyond the length
}

// A write completes 40 cycles after its second DSKLEN write, whatever its
// length, and stores the sectors on the disk.
TEST_F(DiskDmaTest, WriteTransferReachesTheImage) {
    std::vector<uint8_t> changed = bytes;
    for (int i = 0; i < 11 * 512; i++) changed[11 * 512 + i] = (uint8_t)(i * 7);
    floppy_drive_table[0].loaded_side = 2;
    put_byte(0xBFD100, 0x73);  // upper side: track 1
    const std::vector<uint16_t> track = encode_track(changed.data() + 11 * 512, 1, 11);
    ASSERT_LT(track.size(), 0x3FFFu);
    machine_test::poke_chip_words(BUFFER, track);
    start((uint16_t)(0xC000 | track.size()));
    EXPECT_EQ(event_table[EV_DISK_DMA].time - cycle_counter, 40u);
    machine_test::run_cycles(40);
    instruction_boundary();
    EXPECT_EQ(custom_read(INTREQR) & DSKBLK_DSKSYN, DSKBLK_DSKSYN);
    EXPECT_TRUE(read_file(image) == changed);
}

TEST_F(DiskDmaTest, DskbytrAndDskdatr) {
    custom_write(DSKLEN, 0xC000);
    EXPECT_EQ(custom_read(DSKBYTR) & 0x6000, 0x6000);
    custom_write(DSKLEN, 0x0000);
    EXPECT_EQ(custom_read(DSKBYTR) & 0x6000, 0);
    // BYTEREADY only once a new word has come under the head.
    custom_read(DSKBYTR);
    EXPECT_EQ(custom_read(DSKBYTR) & 0x8000, 0);
    machine_test::run_cycles(4);
    EXPECT_EQ(custom_read(DSKBYTR) & 0x8000, 0x8000);
    // WORDEQUAL while the sync word is under the head.
    floppy_drive* d = &floppy_drive_table[0];
    machine_test::run_cycles(4 * (words_to_sync() + 1));
    EXPECT_EQ(custom_read(DSKDATR), 0x4489);
    EXPECT_EQ(custom_read(DSKBYTR) & 0x1000, 0x1000);
    EXPECT_EQ(d->mfm[d->word_position], 0x4489);
}

TEST_F(DiskDmaTest, AbortWaitAndMessages) {
    struct Case {
        const char* what;
        uint16_t sync;
        const char* err;
    };
    const Case cases[] = {
        {"standard sync", 0x4489, ""},
        {"non-standard sync", 0x4124,
         "Non-standard sync: 4124 len: 100\nwarning: sync not found on disk read\n"},
    };
    for (const Case& c : cases) {
        custom_write(DSKSYNC, c.sync);
        testing::internal::CaptureStderr();
        start(0x8100);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        custom_write(DSKLEN, 0);
    }
    custom_write(DSKSYNC, 0x4489);
    start(0x8100);
    ASSERT_TRUE(event_table[EV_DISK_DMA].active);
    testing::internal::CaptureStderr();
    custom_write(DSKLEN, 0x4000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: Disk DMA aborted!\n");
    EXPECT_FALSE(event_table[EV_DISK_DMA].active);

    // DSKEN off when the slot fires: the transfer waits for it.
    custom_write(DMACON, 0x0010);
    start(0x8100);
    machine_test::run_cycles(event_table[EV_DISK_DMA].time - cycle_counter);
    instruction_boundary();
    EXPECT_NE(get_pending() & PENDING_DISK_DMA, 0u);
    EXPECT_EQ(custom_read(INTREQR) & DSKBLK_DSKSYN, 0);
    custom_write(DMACON, 0x8010);
    instruction_boundary();
    EXPECT_EQ(get_pending() & PENDING_DISK_DMA, 0u);
    EXPECT_EQ(custom_read(INTREQR) & DSKBLK_DSKSYN, DSKBLK_DSKSYN);
}

// A pointer whose range runs past the end of chip RAM moves nothing, in
// either direction, and the transfer still ends with its interrupt.
TEST_F(DiskDmaTest, PointerPastTheEndOfChipRam) {
    struct Case {
        uint16_t len;
        const char* err;
    };
    const Case cases[] = {{0x8000 | 0x3FFF, "warning: Bad disk DMA read pointer\n"},
                          {0xC000 | 0x3FFF, "warning: Bad disk write DMA pointer\n"}};
    const std::vector<uint8_t> before = read_file(image);
    for (const Case& c : cases) {
        custom_write(INTREQ, 0x7FFF);
        set_pointer(0x7F000);
        std::memset(chip_ram, 0, 0x80000);
        start(c.len);
        machine_test::run_cycles(event_table[EV_DISK_DMA].time - cycle_counter);
        testing::internal::CaptureStderr();
        instruction_boundary();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(custom_read(INTREQR) & DSKBLK_DSKSYN, DSKBLK_DSKSYN);
        EXPECT_EQ(machine_test::peek_chip_word(0x7F000), 0);
        EXPECT_EQ(machine_test::peek_chip_word(0), 0);  // no wrap to the start either
    }
    EXPECT_TRUE(read_file(image) == before);
}

// 68k code reads a track as a Kickstart's trackdisk code does: motor,
// /RDY, a step, the side, DSKSYNC and two DSKLEN writes, then DSKBLK polled;
// the transfer comes through the run loop's pending step.
TEST(DiskDmaProgram, TrackdiskStyleReadOfTrack3) {
    temp_dir dir;
    const std::vector<uint8_t> bytes = pattern_image(901120);
    const std::string image = dir.file("d.adf", bytes);
    if (!machine_test::power_on_with_rom("diskdma_rom")) GTEST_SKIP() << "diskdma_rom not built";
    ASSERT_EQ(insert_disk_image(&floppy_drive_table[0], 0, image.c_str()), 1);
    for (int i = 0; i < 50 && machine_test::peek_chip_long(0x400) != 1; i++) machine_test::run_frames(1);
    ASSERT_EQ(machine_test::peek_chip_long(0x400), 1u);
    EXPECT_EQ(machine_test::peek_chip_long(0x404), 0xFF03000Bu);
    EXPECT_EQ(chip_ram[0x408] & 0x30, 0x00);  // ready, track 0
    EXPECT_EQ(chip_ram[0x409] & 0x30, 0x10);  // ready, away from track 0
    std::vector<uint16_t> words(6400);
    for (int i = 0; i < 6400; i++) words[i] = machine_test::peek_chip_word(BUFFER + 2 * i);
    const std::vector<decoded_sector> found = decode_track(words.data(), words.size());
    ASSERT_GE(found.size(), 11u);
    for (size_t i = 0; i < 11; i++) {
        const uint32_t n = found[i].info >> 8 & 0xFF;
        EXPECT_EQ(found[i].info >> 16 & 0xFF, 3u);
        EXPECT_TRUE(found[i].data_ok) << n;
        EXPECT_EQ(std::memcmp(found[i].data.data(), bytes.data() + (33 + n) * 512, 512), 0) << n;
    }
}
