// The module finder on chip-RAM images built here: each signature at valid
// and invalid offsets against the exact report lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "debugger/debug.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace machine_test;

class SoundModules : public testing::Test {
protected:
    void SetUp() override {
        power_on();
        std::memset(chip_ram, 0, chip_ram_allocated);
    }
    static void put(uint32_t at, const std::vector<uint8_t>& bytes) {
        std::memcpy(chip_ram + at, bytes.data(), bytes.size());
    }
    static void put_text(uint32_t at, const char* text) {
        std::memcpy(chip_ram + at, text, std::strlen(text));
    }
    static std::string search() {
        testing::internal::CaptureStdout();
        find_sound_modules();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(SoundModules, EmptyChipRamPrintsNothing) { EXPECT_EQ(search(), ""); }

TEST_F(SoundModules, TrackerModulesWithTitleAndLength) {
    const uint32_t module = 0x10000;
    put_text(module, "tyx test song");
    put_text(module + 1080, "M.K.");
    chip_ram[module + 952 + 5] = 3;  // highest pattern 3
    EXPECT_EQ(search(),
              "Found possible ProTracker (31 samples) module at 0x10000.\n"
              "Name \"tyx test song\", Length 0x143c bytes.\n");

    // Sample lengths in words, a title of the full 20 characters.
    put_text(module, "twenty characters!!!");
    chip_ram[module + 20] = 'X';                           // beyond the title
    write_be16(chip_ram + module + 42, 0x100);             // sample 0
    write_be16(chip_ram + module + 42 + 30 * 30, 0x0001);  // sample 30
    EXPECT_EQ(search(),
              "Found possible ProTracker (31 samples) module at 0x10000.\n"
              "Name \"twenty characters!!!\", Length 0x163e bytes.\n");

    std::memset(chip_ram, 0, chip_ram_allocated);
    put_text(0x20000 + 1080, "FLT4");
    chip_ram[0x20000 + 952] = 0x80;  // taken as unsigned
    EXPECT_EQ(search(),
              "Found possible Startrekker module at 0x20000.\n"
              "Name \"\", Length 0x2083c bytes.\n");
}

TEST_F(SoundModules, SignaturesAtOffsetsThatDoNotCount) {
    struct Case {
        uint32_t at;
        const char* signature;
    };
    const Case cases[] = {
        {1078, "M.K."},     // a module would begin before chip RAM
        {0x3001, "M.K."},   // odd
        {0x3001, "FLT4"},   // odd
        {0x4001, "SMOD"},   // odd
        {0x4001, "FC14"},   // odd
        {0x7FFD8, "SMOD"},  // within the last 40 bytes
    };
    for (const Case& c : cases) {
        std::memset(chip_ram, 0, chip_ram_allocated);
        put_text(c.at, c.signature);
        EXPECT_EQ(search(), "") << c.signature << " at " << std::hex << c.at;
    }
    put_text(1080, "M.K.");
    EXPECT_EQ(search(),
              "Found possible ProTracker (31 samples) module at 0x0.\nName \"\", Length 0x83c bytes.\n");
}

TEST_F(SoundModules, FutureComposerWhittakerAndMarkII) {
    put_text(0x4000, "SMOD");
    put_text(0x5002, "FC14");
    // MOVEM.L d1-d7/a0-a6,-(a7); BSR.W; MOVEM.L (a7)+,...; RTS, twice.
    const std::vector<uint8_t> whittaker = {0x48, 0xE7, 0x7F, 0xFE, 0x61, 0x00, 0x01, 0x23, 0x4C, 0xDF,
                                            0x7F, 0xFE, 0x4E, 0x75, 0x48, 0xE7, 0x00, 0x01, 0x61, 0x00,
                                            0x04, 0x56, 0x4C, 0xDF, 0x00, 0x01, 0x4E, 0x75};
    put(0x6000, whittaker);
    // MarkII: LEA d16(PC),A0 at +4, ASL.W #3,D2 + LEA at +0x100, two ADDA.L
    // d16(PC),A0 behind it: reported once for the offset.
    put(0x7004, {0x41, 0xFA});
    put(0x7100, {0xE7, 0x42, 0x41, 0xFA});
    put(0x7110, {0xD1, 0xFA});
    put(0x7120, {0xD1, 0xFA});
    EXPECT_EQ(search(),
              "Found possible FutureComposer 1.3 module at 0x4000, length unknown.\n"
              "Found possible FutureComposer 1.4 module at 0x5002, length unknown.\n"
              "Found possible Whittaker module at 0x6000, length unknown.\n"
              "Found possible MarkII module at 7000, length unknown.\n"
              // ASL.W #3,D2 + LEA holds a LEA two bytes on: the offset two
              // before it passes the test too.
              "Found possible MarkII module at 70fe, length unknown.\n");

    // Without its ADDA.L within 50 bytes, or with a broken second half,
    // nothing.
    std::memset(chip_ram, 0, chip_ram_allocated);
    put(0x6000, std::vector<uint8_t>(whittaker.begin(), whittaker.end() - 1));  // no RTS at the end
    put(0x7004, {0x41, 0xFA});
    put(0x7100, {0xE7, 0x42, 0x41, 0xFA});
    put(0x7136, {0xD1, 0xFA});
    EXPECT_EQ(search(), "");
}

TEST_F(SoundModules, MarkIIWindowsEndAtTheEndOfChipRam) {
    // The player's first bytes near the end: the windows are cut there.
    const uint32_t at = chip_ram_allocated - 42;
    put(at + 4, {0x41, 0xFA});
    put(at + 30, {0xE7, 0x42, 0x41, 0xFA});
    put(at + 38, {0xD1, 0xFA});
    EXPECT_EQ(search(), "Found possible MarkII module at 7ffd6, length unknown.\n");
}

}  // namespace
