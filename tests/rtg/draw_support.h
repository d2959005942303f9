// What the card drawing tests share: a powered-on machine with the drawing
// calls installed, register set-up, Amiga-side records written through the
// memory banks, a test-local bytes-per-pixel table, pen
// stores, and a memory bank of a test buffer with canaries on both sides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/newcpu.h"
#include "expansion/control.h"
#include "rtg/card.h"
#include "tests/support/machine_fixture.h"

namespace card_draw_test {

constexpr uint32_t CHIP = 0x80000;  // the fixture's chip RAM
// Records in chip RAM, well away from the drawing areas.
constexpr uint32_t RI = 0x1000, RI2 = 0x1040, PATTERN = 0x1100, TEMPLATE = 0x1200, BITMAP = 0x1300;
constexpr uint32_t COLOURS = 0x2000;  // 4 + 1024 bytes
constexpr uint32_t DRAW = 0x10000;    // drawing memory from here on

// RGB formats of each size.
constexpr uint32_t FORMAT_1 = 1, FORMAT_2 = 10, FORMAT_3 = 2, FORMAT_4 = 6;
inline uint32_t format_of(int bpp) {
    const uint32_t f[] = {0, FORMAT_1, FORMAT_2, FORMAT_3, FORMAT_4};
    return f[bpp];
}
inline int bpp_of(uint32_t format) {
    if (format == 1) return 1;
    if (format == 2 || format == 3) return 3;
    if (format == 4 || format == 5 || (format >= 10 && format <= 13)) return 2;
    if (format >= 6 && format <= 9) return 4;
    return 0;
}

// The pen bytes of one pixel, in the order the card stores them (3 bytes:
// bits 7-0, 23-16, 15-8).
inline std::vector<uint8_t> pen_bytes(uint32_t pen, int bpp) {
    switch (bpp) {
        case 1:
            return {(uint8_t)pen};
        case 2:
            return {(uint8_t)(pen >> 8), (uint8_t)pen};
        case 3:
            return {(uint8_t)pen, (uint8_t)(pen >> 16), (uint8_t)(pen >> 8)};
        default:
            return {(uint8_t)(pen >> 24), (uint8_t)(pen >> 16), (uint8_t)(pen >> 8), (uint8_t)pen};
    }
}

// Chip RAM filled with seeded noise, so that an unchanged byte means
// something.
inline void fill_chip_noise(uint32_t seed) {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t i = 0; i < chip_ram_allocated; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(chip_ram + i, &x, 8);
    }
}
inline void power_on_card(uint32_t seed = 1) {
    machine_test::power_on(2);
    build_planar_to_chunky_table();
    card_drawing_calls_install();
    fill_chip_noise(seed);
}

inline uint8_t* chip(uint32_t address) { return chip_ram + address; }
inline std::vector<uint8_t> chip_snapshot() {
    return std::vector<uint8_t>(chip_ram, chip_ram + chip_ram_allocated);
}

// Compares chip RAM with the expected image, except the records area
// [RI, COLOURS + 1028), which the tests rewrite between calls; reports the
// first difference.
inline ::testing::AssertionResult chip_equals(const std::vector<uint8_t>& expected) {
    if (std::memcmp(chip_ram, expected.data(), RI) == 0 &&
        std::memcmp(chip_ram + COLOURS + 1028, expected.data() + COLOURS + 1028,
                    chip_ram_allocated - (COLOURS + 1028)) == 0)
        return ::testing::AssertionSuccess();
    for (uint32_t i = 0; i < chip_ram_allocated; i++) {
        if (i == RI) i = COLOURS + 1028;
        if (chip_ram[i] != expected[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "first difference at 0x%x: 0x%02x, expected 0x%02x", (unsigned)i,
                          chip_ram[i], expected[i]);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// D0.. and A0.. from the lists, the other registers 0; calls the entry.
inline uint32_t call(int number, std::initializer_list<uint32_t> d, std::initializer_list<uint32_t> a = {}) {
    for (uint32_t& r : cpu_state.data_reg) r = 0;
    for (int i = 0; i < 4; i++) cpu_state.addr_reg[i] = 0;
    int i = 0;
    for (uint32_t v : d) cpu_state.data_reg[i++] = v;
    i = 0;
    for (uint32_t v : a) cpu_state.addr_reg[i++] = v;
    return card_call_table[number]();
}

inline void write_renderinfo(uint32_t at, uint32_t memory, int bytes_per_row, uint32_t format) {
    put_long(at, memory);
    put_word(at + 4, (uint16_t)bytes_per_row);
    put_word(at + 6, 0);
    put_long(at + 8, format);
}
inline void write_pattern(uint32_t at, uint32_t memory, int x_offset, uint32_t fg, uint32_t bg, int size,
                          int draw_mode) {
    put_long(at, memory);
    put_word(at + 4, (uint16_t)x_offset);
    put_word(at + 6, 0x5555);  // YOffset, not used
    put_long(at + 8, fg);
    put_long(at + 12, bg);
    put_byte(at + 16, (uint8_t)size);
    put_byte(at + 17, (uint8_t)draw_mode);
}
inline void write_template(uint32_t at, uint32_t memory, int bytes_per_row, int x_offset, int draw_mode,
                           uint32_t fg, uint32_t bg) {
    put_long(at, memory);
    put_word(at + 4, (uint16_t)bytes_per_row);
    put_byte(at + 6, (uint8_t)x_offset);
    put_byte(at + 7, (uint8_t)draw_mode);
    put_long(at + 8, fg);
    put_long(at + 12, bg);
}
inline void write_bitmap(uint32_t at, int bytes_per_row, int rows, int depth,
                         std::initializer_list<uint32_t> planes) {
    put_word(at, (uint16_t)bytes_per_row);
    put_word(at + 2, (uint16_t)rows);
    put_byte(at + 4, 0);
    put_byte(at + 5, (uint8_t)depth);
    put_word(at + 6, 0);
    int k = 0;
    for (uint32_t p : planes) put_long(at + 8 + 4 * (uint32_t)k++, p);
    for (; k < 8; k++) put_long(at + 8 + 4 * (uint32_t)k, 0);
}

// A bank over a test buffer of `size` bytes, with CANARY bytes of 0xC5 on
// both sides, mapped on pages from first_page; its check is that of the
// core's banks (offset + size strictly below the buffer size).
struct canary_bank {
    static constexpr size_t CANARY = 4096;
    static inline std::vector<uint8_t> storage;
    static inline uint32_t base, size;
    static uint8_t* bytes() { return storage.data() + CANARY; }
    static uint32_t offset(uint32_t a) { return (a - base) & (size - 1); }
    static uint8_t& at(uint32_t a) { return bytes()[offset(a)]; }
    static uint32_t lget(uint32_t a) {
        return (uint32_t)at(a) << 24 | at(a + 1) << 16 | at(a + 2) << 8 | at(a + 3);
    }
    static uint32_t wget(uint32_t a) { return (uint32_t)at(a) << 8 | at(a + 1); }
    static uint32_t bget(uint32_t a) { return at(a); }
    static void lput(uint32_t a, uint32_t v) {
        for (uint32_t i = 0; i < 4; i++) at(a + i) = (uint8_t)(v >> (24 - 8 * i));
    }
    static void wput(uint32_t a, uint32_t v) {
        at(a) = (uint8_t)(v >> 8);
        at(a + 1) = (uint8_t)v;
    }
    static void bput(uint32_t a, uint32_t v) { at(a) = (uint8_t)v; }
    static uint8_t* host_pointer(uint32_t a) { return bytes() + offset(a); }
    static int check(uint32_t a, uint32_t n) { return (uint64_t)offset(a) + n < size; }
    static inline memory_bank bank = {lget, wget, bget, lput, wput, bput, host_pointer, check};
    // size a power of two of at least 64 KB.
    static void map(uint32_t first_page, uint32_t bytes_size) {
        base = first_page << 16;
        size = bytes_size;
        storage.assign(bytes_size + 2 * CANARY, 0xC5);
        set_bank_pages(&bank, first_page, bytes_size >> 16);
    }
    static bool canaries_intact() {
        for (size_t i = 0; i < CANARY; i++)
            if (storage[i] != 0xC5 || storage[CANARY + size + i] != 0xC5) return false;
        return true;
    }
};

// The guard bytes behind chip RAM (0xF0, HOST_BLOCK_GUARD of them).
inline bool chip_guard_intact() {
    for (size_t i = 0; i < HOST_BLOCK_GUARD; i++)
        if (chip_ram[chip_ram_allocated + i] != 0xF0) return false;
    return true;
}

}  // namespace card_draw_test
