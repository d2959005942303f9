// The machine powered on with a graphics card whose AutoConfig board the
// test has configured, a headless host screen for the card modes, and the
// card's calls reached through the emulator-control trap with register
// arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "expansion/autoconf.h"
#include "expansion/control.h"
#include "host/frontend.h"
#include "rtg/card.h"
#include "tests/support/machine_fixture.h"

namespace card_test {

constexpr uint32_t CARD_BASE = 0x40000000;
constexpr uint32_t AUTOCONFIG = 0xE80000;
constexpr uint32_t STACK = 0x7000;  // the control trap's function number at STACK + 4

// What the allocation of the board memories logged at the last power-on.
inline std::string allocation_log;

// Power-on with `size` bytes of card memory, the card modes taken from a
// headless screen of the given description, and the card board configured
// at CARD_BASE the way the system software does it (a word write of the
// base to 0xE80044). A size the host refuses (limit) leaves the card
// without memory and its board out of the chain.
inline void power_on_with_card(uint32_t size = 0x100000,
                               headless_card_screen_record screen = {800, 600, 8, 8}, size_t limit = 0) {
    machine_test::power_on(2);
    headless_card_screen = screen;
    current_options.use_24bit_addressing = 0;
    current_options.add_expansion_devices = 0;
    gfx_card_ram_size = size;
    expansion_allocation_limit = limit;
    testing::internal::CaptureStderr();
    expansion_alloc_memory();
    build_memory_map();
    allocation_log = testing::internal::GetCapturedStderr();
    expansion_allocation_limit = 0;
    card_first_reset = 1;
    card_screen_requested = card_screen_shown = 0;
    pending_vram_line.start = -1;
    std::fill(card_dirty_lines, card_dirty_lines + CARD_DIRTY_LINES, 0);
    testing::internal::CaptureStdout();
    reset_processor();  // the chipset reset: board chain and card_reset
    testing::internal::GetCapturedStdout();
    card_host_mode = {};
    if (card_memory_host) {
        testing::internal::CaptureStderr();
        put_word(AUTOCONFIG + 0x44, CARD_BASE >> 16);
        testing::internal::GetCapturedStderr();
    }
    cpu_state.addr_reg[7] = STACK;
}

// A card call through the control trap: the function number on the stack,
// the registers as the test set them; returns the answer that goes to D0.
inline uint32_t call(uint32_t number) {
    put_long(STACK + 4, number);
    cpu_state.addr_reg[7] = STACK;
    return control_trap_dispatch();
}

// The same with standard output captured into *out.
inline uint32_t call_quiet(uint32_t number, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    const uint32_t result = call(number);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return result;
}

inline uint8_t image_byte(int x_byte, int row) {
    const headless_card_image_state& i = headless_card_image;
    if (!i.pixels || x_byte < 0 || row < 0 || x_byte >= i.bytes_per_row || row >= i.height) return 0xEE;
    return i.pixels[(size_t)row * (size_t)i.bytes_per_row + (size_t)x_byte];
}

inline int dirty_rows() {
    int n = 0;
    for (int r = 0; r < CARD_DIRTY_LINES; r++) n += card_dirty_lines[r];
    return n;
}

inline void clear_dirty_rows() { std::fill(card_dirty_lines, card_dirty_lines + CARD_DIRTY_LINES, 0); }

}  // namespace card_test
