// The floppy drives as the Amiga sees them through the CIA ports: drive
// selection and motor, /RDY, /TK0, /WPRO and /CHNG, head stepping and its
// limits, the index pulse, disk changes and the Kickstart replacement's
// sector reads.
#include "devices/floppy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chipset/cia.h"
#include "chipset/events.h"
#include "core/memory.h"
#include "core/options.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine_fixture.h"

using namespace disk_test;

namespace {

constexpr uint32_t CIAB_PRB = 0xBFD100, CIAA_PRA = 0xBFE001;
constexpr int RDY = 0x20, TK0 = 0x10, WPRO = 0x08, CHNG = 0x04;
constexpr int MOTOR_OFF = 0x80, SIDE_LOWER = 0x04, DIR_OUT = 0x02, STEP = 0x01;

// Port B with drive `drive` selected (the others not).
int select_value(int drive) { return (0x0F & ~(1 << drive)) << 3; }

struct FloppyTest : testing::Test {
    temp_dir dir;
    std::string image;
    void SetUp() override {
        image = dir.file("d.adf", pattern_image(901120));
        machine_test::power_on();
    }
    void insert(int drive) {
        ASSERT_EQ(insert_disk_image(&floppy_drive_table[drive], drive, image.c_str()), 1);
    }
    void port_b(int value) { put_byte(CIAB_PRB, (uint32_t)value); }
    int status() { return (int)get_byte(CIAA_PRA) & 0x3C; }
    // One step pulse with the given lines (the falling edge steps).
    void step(int lines) {
        port_b(lines | STEP);
        port_b(lines);
        port_b(lines | STEP);
    }
};

}  // namespace

TEST_F(FloppyTest, ReadyAfterTheSecondStatusReadOfARunningDrive) {
    insert(0);
    port_b(select_value(0) | SIDE_LOWER | STEP);  // motor on
    EXPECT_EQ(status() & RDY, RDY);
    EXPECT_EQ(status() & RDY, 0);
    // A new selection drops the latch again.
    port_b(select_value(1) | SIDE_LOWER | STEP);
    port_b(select_value(0) | SIDE_LOWER | STEP);
    EXPECT_EQ(status() & RDY, RDY);
    // Nothing selected: every line high.
    port_b(0x78 | SIDE_LOWER | STEP);
    EXPECT_EQ(status(), 0x3C);
}

TEST_F(FloppyTest, SteppingStopsAtCylinderZeroAndOneBeyondTheLast) {
    insert(0);
    const int lines = select_value(0) | SIDE_LOWER;
    step(lines | DIR_OUT);
    EXPECT_EQ(floppy_drive_table[0].cylinder, 0);
    EXPECT_EQ(status() & TK0, 0);
    for (int i = 0; i < 85; i++) step(lines);
    EXPECT_EQ(floppy_drive_table[0].cylinder, 80);
    EXPECT_EQ(status() & TK0, TK0);
    step(lines | DIR_OUT);
    EXPECT_EQ(floppy_drive_table[0].cylinder, 79);
    // Side select: the line low is the upper head.
    port_b(select_value(0) | STEP);
    EXPECT_EQ(drive_side, 1);
}

// Four drives, each with its own head, motor and lines; an empty drive
// reads write-protected.
TEST_F(FloppyTest, FourDrivesAnswerForThemselves) {
    for (int i = 0; i < 4; i++) insert(i);
    floppy_drive_table[3].write_protected = 1;
    for (int i = 0; i < 3; i++) step(select_value(2) | SIDE_LOWER);
    port_b(select_value(1) | MOTOR_OFF | SIDE_LOWER | STEP);
    struct Case {
        int drive, cylinder, motor_on, wpro_low;
    };
    const Case cases[] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {2, 3, 1, 0}, {3, 0, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(floppy_drive_table[c.drive].cylinder, c.cylinder) << c.drive;
        EXPECT_EQ(drive_motor_on(&floppy_drive_table[c.drive]), c.motor_on) << c.drive;
        // Select without touching the motor: the motor bit is written to the
        // selected drive, so give it its own state back.
        port_b(select_value(c.drive) | (c.motor_on ? 0 : MOTOR_OFF) | SIDE_LOWER | STEP);
        const int s = status();
        EXPECT_EQ(s & TK0, c.cylinder == 0 ? 0 : TK0) << c.drive;
        EXPECT_EQ(s & WPRO, c.wpro_low ? 0 : WPRO) << c.drive;
        EXPECT_EQ(s & RDY, c.motor_on ? RDY : 0) << c.drive;  // first read of a running drive: not ready
    }
    eject_disk(&floppy_drive_table[1]);
    port_b(select_value(1) | MOTOR_OFF | SIDE_LOWER | STEP);
    EXPECT_EQ(status() & (WPRO | CHNG), 0);
}

// The index pulse comes once per revolution of the track under the head
// (25,376 cycles for 6,344 words), every 1000 cycles before a track is
// loaded, and stops with the motor.
TEST_F(FloppyTest, IndexPulsePeriod) {
    insert(0);
    const int lines = select_value(0) | SIDE_LOWER | STEP;
    port_b(lines | MOTOR_OFF);
    EXPECT_FALSE(event_table[EV_DISK_INDEX].active);
    port_b(lines);
    EXPECT_EQ(event_table[EV_DISK_INDEX].time - cycle_counter, 1000u);
    drive_load_track(&floppy_drive_table[0]);
    port_b(lines | MOTOR_OFF);
    port_b(lines);
    const event_entry& e = event_table[EV_DISK_INDEX];
    ASSERT_TRUE(e.active);
    EXPECT_EQ(e.time - cycle_counter, 25376u);
    ciabicr = 0;
    machine_test::run_cycles(25375);
    EXPECT_EQ(ciabicr & 0x10, 0);
    machine_test::run_cycles(1);
    EXPECT_EQ(ciabicr & 0x10, 0x10);
    ciabicr = 0;
    machine_test::run_cycles(25376);
    EXPECT_EQ(ciabicr & 0x10, 0x10);
    port_b(lines | MOTOR_OFF);
    EXPECT_FALSE(event_table[EV_DISK_INDEX].active);
}

// A requested change: the old disk goes out at the next check, the new one
// comes in at the first check after three status reads, and /CHNG stays
// low until the head steps.
TEST_F(FloppyTest, DiskChangeAfterThreeStatusReads) {
    insert(0);
    const std::string second = dir.file("e.adf", pattern_image(901120 / 2));
    std::snprintf(requested_options.disk_image_names[0], 256, "%s", second.c_str());
    const int lines = select_value(0) | SIDE_LOWER | STEP;
    port_b(lines);
    disk_change_frame_tick();
    EXPECT_TRUE(drive_is_empty_by_index(0));
    EXPECT_EQ(current_options.disk_image_names[0][0], 0);
    EXPECT_EQ(floppy_drive_table[0].change_state, 4);
    for (int i = 0; i < 3; i++) {
        disk_change_frame_tick();
        EXPECT_TRUE(drive_is_empty_by_index(0)) << "read " << i;
        EXPECT_EQ(status() & CHNG, 0);
    }
    disk_change_frame_tick();
    EXPECT_FALSE(drive_is_empty_by_index(0));
    EXPECT_EQ(floppy_drive_table[0].track_count, 80);
    EXPECT_STREQ(current_options.disk_image_names[0], second.c_str());
    EXPECT_EQ(status() & CHNG, 0);
    step(select_value(0) | SIDE_LOWER);
    EXPECT_EQ(status() & CHNG, CHNG);
}

// Unpolled, the change waits out its 20 checks.
TEST_F(FloppyTest, DiskChangeWithoutPollingTakesTwentyChecks) {
    std::snprintf(requested_options.disk_image_names[2], 256, "%s", image.c_str());
    eject_disk(&floppy_drive_table[2]);
    for (int i = 0; i < 20; i++) {
        EXPECT_TRUE(drive_is_empty_by_index(2)) << i;
        disk_change_frame_tick();
    }
    disk_change_frame_tick();
    EXPECT_FALSE(drive_is_empty_by_index(2));
}

TEST_F(FloppyTest, StartUpWithMissingImagesClearsTheirNames) {
    std::snprintf(current_options.disk_image_names[0], 256, "%s", image.c_str());
    std::snprintf(current_options.disk_image_names[1], 256, "%s/missing.adf", dir.path.c_str());
    testing::internal::CaptureStderr();
    floppy_reset();
    floppy_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(drive_is_empty_by_index(0));
    EXPECT_TRUE(drive_is_empty_by_index(1));
    EXPECT_EQ(current_options.disk_image_names[1][0], 0);
    EXPECT_EQ(floppy_drive_table[1].change_state, 4);
    current_options.disk_image_names[0][0] = 0;
    testing::internal::CaptureStderr();
    floppy_reset();
    floppy_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No disk in drive 0.\n");
}

// The replacement's sector reads: only into plain memory, only sectors of
// the image.
TEST_F(FloppyTest, ReadDf0SectorChecksItsArguments) {
    insert(0);
    const std::vector<uint8_t> bytes = pattern_image(901120);
    struct Case {
        int track, sector;
        uint32_t address;
        int result;
    };
    const Case cases[] = {
        {0, 0, 0x4000, 1},   {159, 10, 0x20000, 1}, {160, 0, 0x4000, 0},
        {0, 11, 0x4000, 0},  {-1, 0, 0x4000, 0},    {0, 0, 0x7FF00, 0},  // runs past 512 KB chip RAM
        {0, 0, 0xDFF000, 0},                                             // custom registers: no plain memory
    };
    for (const Case& c : cases) {
        std::memset(chip_ram, 0, 0x80000);
        EXPECT_EQ(read_df0_sector(c.track, c.sector, c.address), c.result) << c.track << " " << c.sector;
        if (c.result) {
            const size_t at = ((size_t)c.track * 11 + c.sector) * 512;
            EXPECT_EQ(std::memcmp(chip_ram + c.address, bytes.data() + at, 512), 0) << c.track;
        }
    }
    eject_disk(&floppy_drive_table[0]);
    EXPECT_EQ(read_df0_sector(0, 0, 0x4000), 0);
}
