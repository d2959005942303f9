// Reading the Kickstart ROM image: accepted lengths, mirroring, checksum and
// the messages, with image files made on the spot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/options.h"
#include "core/startup.h"

namespace {

constexpr size_t HALF = 0x40000;
constexpr size_t FIX_OFFSET = ROM_SIZE - 24;  // where the build's ROM tool puts its fix

// Sum of the big-endian longs with end-around carry.
uint32_t sum_longs(const std::vector<uint8_t>& bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t old = sum;
        sum += read_be32(bytes.data() + i);
        if (sum < old) sum++;
    }
    return sum;
}

// A pattern of the given length whose first image_length bytes carry a
// correct checksum.
std::vector<uint8_t> good_image(size_t length, size_t image_length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; i++) bytes[i] = (uint8_t)(i * 13 + (i >> 9));
    const size_t fix = image_length - 24;
    write_be32(bytes.data() + fix, 0);
    write_be32(bytes.data() + fix, ~sum_longs(bytes, image_length));
    return bytes;
}

class RomImage : public testing::Test {
protected:
    std::vector<std::string> files;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(ROM_SIZE + HOST_BLOCK_GUARD);
    uint8_t* saved_rom = nullptr;
    char saved_name[256] = {};

    void SetUp() override {
        saved_rom = rom_image;
        std::memcpy(saved_name, rom_file_name, sizeof saved_name);
        rom_image = buffer.data();
    }
    void TearDown() override {
        rom_image = saved_rom;
        std::memcpy(rom_file_name, saved_name, sizeof saved_name);
        for (const std::string& f : files) unlink(f.c_str());
    }

    std::string write_file(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/tyx-rom-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        EXPECT_EQ(done, bytes.size());
        close(fd);
        files.push_back(name);
        return name;
    }

    // Loads the file; the message written to standard error goes to *err.
    int load(const std::string& path, std::string* err) {
        std::snprintf(rom_file_name, sizeof rom_file_name, "%s", path.c_str());
        testing::internal::CaptureStderr();
        const int result = load_rom_image();
        *err = testing::internal::GetCapturedStderr();
        return result;
    }
};

constexpr const char* CHECKSUM_WARNING =
    "Kickstart checksum incorrect. You probably have a corrupted ROM image.\n";

TEST_F(RomImage, MissingFileSelectsTheReplacement) {
    std::string err;
    EXPECT_EQ(load("/nonexistent/tyx-test/kick.rom", &err), 0);
    EXPECT_EQ(err, "No Kickstart ROM found.\n");
}

TEST_F(RomImage, AcceptedLengthsAndTheChecksum) {
    struct Case {
        const char* what;
        size_t length;
        size_t image_length;  // the part that carries the checksum
        bool corrupt;
        const char* message;
    };
    const Case cases[] = {
        {"512 KB, good checksum", ROM_SIZE, ROM_SIZE, false, ""},
        {"512 KB, one long changed", ROM_SIZE, ROM_SIZE, true, CHECKSUM_WARNING},
        {"256 KB, good checksum, mirrored", HALF, HALF, false, ""},
        {"256 KB, one long changed", HALF, HALF, true, CHECKSUM_WARNING},
        {"600000 bytes: the first 512 KB", 600000, ROM_SIZE, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good_image(c.length, c.image_length);
        if (c.corrupt) bytes[0x100] ^= 0x01;
        std::fill(buffer.begin(), buffer.end(), 0);
        std::string err;
        ASSERT_EQ(load(write_file(bytes), &err), 1);
        EXPECT_EQ(err, c.message);
        const size_t copied = c.length < ROM_SIZE ? c.length : ROM_SIZE;
        EXPECT_EQ(std::memcmp(rom_image, bytes.data(), copied), 0);
        if (c.length == HALF) {
            EXPECT_EQ(std::memcmp(rom_image + HALF, bytes.data(), HALF), 0);
        }
        EXPECT_EQ(rom_checksum(rom_image) == 0xFFFFFFFF, !c.corrupt);
    }
}

TEST_F(RomImage, OtherLengthsAreRefused) {
    for (size_t length : {(size_t)0, (size_t)300000, HALF + 1, (size_t)ROM_SIZE - 1}) {
        SCOPED_TRACE(length);
        std::string err;
        EXPECT_EQ(load(write_file(std::vector<uint8_t>(length, 0x11)), &err), 0);
        EXPECT_EQ(err, "Error while reading Kickstart.\n");
    }
}

// Only a regular file is an image: a FIFO must not wait for a writer, and a
// device such as /dev/zero would deliver a full image of whatever it holds.
TEST_F(RomImage, WhatIsNotARegularFileIsNoImage) {
    char dir_pattern[] = "/tmp/tyx-rom-dir-XXXXXX";
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    const std::string dir = dir_pattern;
    const std::string fifo = dir + "/kick.rom";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool is_fifo;
    };
    const Case cases[] = {{fifo, true}, {"/dev/zero", false}, {dir, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Should the open wait for a writer on the FIFO, this opens its other
        // end after a while, so that the test fails instead of hanging.
        std::atomic<bool> done{false}, had_to_unblock{false};
        std::thread unblocker([&] {
            for (int i = 0; i < 500 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!c.is_fifo || done) return;
            const int fd = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                had_to_unblock = true;
                close(fd);
            }
        });
        std::string err;
        const int result = load(c.path, &err);
        done = true;
        unblocker.join();
        EXPECT_FALSE(had_to_unblock);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, "No Kickstart ROM found.\n");
    }
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST_F(RomImage, ChecksumAddsTheCarryBackIn) {
    std::vector<uint8_t> bytes(ROM_SIZE, 0);
    EXPECT_EQ(rom_checksum(bytes.data()), 0u);
    write_be32(bytes.data(), 0xFFFFFFFF);
    write_be32(bytes.data() + 4, 0x00000002);  // 0xFFFFFFFF + 2 = 1, carry 1: 2
    EXPECT_EQ(rom_checksum(bytes.data()), 2u);
    write_be32(bytes.data() + FIX_OFFSET, 0xFFFFFFFD);
    EXPECT_EQ(rom_checksum(bytes.data()), 0xFFFFFFFFu);
}

// The build makes the test ROMs with a correct checksum; the map takes them
// in place of the replacement.
TEST_F(RomImage, MemoryMapUsesALoadedImageOrTheReplacement) {
    rom_image = saved_rom;
    const std::string built = std::string(TYX_M68K_DIR) + "/giveup_rom.rom";
    struct Case {
        std::string path;
        int replacement;
        const char* message;
    };
    const Case cases[] = {
        {built, 0, ""},
        {write_file(std::vector<uint8_t>(300000, 0x4E)), 1,
         "Error while reading Kickstart.\nTrying to use Kickstart replacement.\n"},
        {"/nonexistent/tyx-test/kick.rom", 1,
         "No Kickstart ROM found.\nTrying to use Kickstart replacement.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        set_default_options();
        std::snprintf(rom_file_name, sizeof rom_file_name, "%s", c.path.c_str());
        testing::internal::CaptureStderr();
        build_memory_map();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(rom_replacement_active, c.replacement);
        EXPECT_EQ(get_long(0xF80004) >> 16, 0x00F8u);  // a reset PC inside the ROM either way
    }
    saved_rom = rom_image;
}

}  // namespace
