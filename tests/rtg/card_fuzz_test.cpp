// A seeded fuzzer of the card calls: every non-null entry of
// card_call_table[16..35] with random registers and random records
// (addresses near the ends of chip RAM and of a test bank, random sizes,
// negative BytesPerRow). Checked: the guard bytes behind chip RAM and the
// canaries on both sides of the test bank are never touched, a drawing call
// answers 0 or 1, and a drawing call that answers 0 changes no byte of chip
// RAM or of the test bank. Meant to run under ASan/UBSan too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/rtg/draw_support.h"

using namespace card_draw_test;

namespace {

// Sends random card calls at random memory and checks what they leave behind. One generator with a
// fixed seed supplies the values, so the same build repeats the same sequence. In an iteration
// write_records fills the records in chip RAM, set_registers points registers at them, and
// set_screen reads a frame address back from a record, so it has to run after write_records.
// Snapshots follow this set-up because the records lie in chip RAM too. Failures are kept as text
// until quiet_output has given the output back.
constexpr uint32_t TEST_BANK_PAGE = 0x200, TEST_BANK_SIZE = 0x20000;
constexpr uint32_t TEST_BANK = TEST_BANK_PAGE << 16;
// set_registers picks from this list with below(5), so that bound has to follow a change in its
// length.
constexpr uint32_t RECORDS[] = {RI, RI2, PATTERN, TEMPLATE, BITMAP};
constexpr int ITERATIONS = 3000;

// Numbers listed here get the result and no-change checks, and the test also wants each installed
// one to draw and to refuse at least once, so a new number needs registers in set_registers that
// let it succeed.
bool is_drawing_call(int n) {
    return n == 17 || n == 24 || n == 25 || n == 27 || n == 28 || n == 30 || n == 31 || n == 32;
}

struct fuzzer {
    std::mt19937 rng{0xC0FFEE};

    uint32_t below(uint32_t n) { return n ? (uint32_t)(rng() % n) : 0; }
    bool chance(int percent) { return (int)below(100) < percent; }

    // Three cases in ten lie at the end of chip RAM: CHIP - below(4096) runs from 0x7F001 to
    // 0x80000, the last being the first address past it. Case 5 does the same for the test bank,
    // where 0x2020000 is the first address past the end.
    uint32_t address() {
        switch (below(10)) {
            case 0:
            case 1:
            case 2:
                return CHIP - below(4096);
            case 3:
                return below(4096);
            case 4:
                return TEST_BANK + below(4096);
            case 5:
                return TEST_BANK + TEST_BANK_SIZE - below(4096);
            case 6:
                return below(CHIP);
            case 7:
                return (uint32_t)rng();
            case 8:
                return 0xF80000 + below(0x80000);
            default:
                return chance(50) ? 0 : 0xFFFFFFFF;
        }
    }
    // Results stay within a signed 16-bit word, because the records store the row length in one;
    // case 3 gives its two extremes.
    int bytes_per_row() {
        switch (below(6)) {
            case 0:
                return (int)below(4097) - 2048;
            case 1:
                return (int)below(129) - 64;
            case 2:
                return 0;
            case 3:
                return chance(50) ? 32767 : -32768;
            default:
                return (int)below(1025);
        }
    }
    uint32_t format() { return chance(85) ? 1 + below(13) : (chance(50) ? below(32) : (uint32_t)rng()); }
    uint32_t coordinate() {
        if (chance(70)) return below(65);
        if (chance(67)) return below(2001);
        return below(65536);
    }
    // Width and height: mostly small; a huge one only with a small other.
    void size(uint32_t& w, uint32_t& h) {
        w = chance(75) ? below(65) : below(601);
        h = chance(75) ? below(65) : below(601);
        if (chance(3)) (chance(50) ? w : h) = 0xFFFF - below(2);
        // Ordinary values end at 600, so these caps act just beside a huge one. They keep a call
        // to at most 65535 x 64 pixels, which bounds the time an iteration takes.
        if (w > 1000) h = std::min(h, 64u);
        if (h > 1000) w = std::min(w, 64u);
    }

    void write_records() {
        write_renderinfo(RI, address(), bytes_per_row(), format());
        write_renderinfo(RI2, address(), bytes_per_row(), format());
        write_pattern(PATTERN, address(), (int)below(65536), (uint32_t)rng(), (uint32_t)rng(),
                      (int)below(256), (int)below(256));
        write_template(TEMPLATE, address(), bytes_per_row(), (int)below(256), (int)below(256),
                       (uint32_t)rng(), (uint32_t)rng());
        put_word(BITMAP, (uint16_t)(chance(80) ? below(200) : rng()));
        put_word(BITMAP + 2, (uint16_t)(chance(80) ? below(200) : rng()));
        put_byte(BITMAP + 4, (uint8_t)rng());
        put_byte(BITMAP + 5, (uint8_t)(chance(90) ? below(9) : rng()));
        // The usual plane starts below 0x60000, which leaves at least 128 KB to the end of chip
        // RAM. The largest usual bitmap, 199 bytes by 199 rows, needs 39601 bytes a plane and so
        // fits.
        for (uint32_t k = 0; k < 8; k++)
            put_long(BITMAP + 8 + 4 * k, chance(85) ? below(CHIP - 0x20000) : address());
        for (uint32_t i = 0; i <= 256; i++) put_long(COLOURS + 4 * i, (uint32_t)rng());
    }

    void set_registers(int n) {
        uint32_t w, h;
        size(w, h);
        uint32_t* d = cpu_state.data_reg;
        d[0] = coordinate();
        d[1] = coordinate();
        if (n == 24 || n == 25 || n == 28 || n == 32) {
            d[2] = coordinate();
            d[3] = coordinate();
            d[4] = w;
            d[5] = h;
        } else {
            d[2] = w;
            d[3] = h;
            d[4] = chance(40) ? 0xFF : (uint32_t)rng();
            d[5] = chance(50) ? 0xFF : (uint32_t)rng();
        }
        d[6] = chance(60) ? 0x0C : (chance(50) ? 0xFF : (uint32_t)rng());
        d[7] = chance(60) ? format() : (chance(50) ? 0xFF : (uint32_t)rng());
        // A0 to A3 first get a record of whatever kind, fitting or not. For drawing calls the
        // branches below then mostly put in a fitting one, so that enough of them get as far as
        // drawing.
        for (int i = 0; i < 4; i++) cpu_state.addr_reg[i] = chance(90) ? RECORDS[below(5)] : address();
        if (n == 24 || n == 32) {
            cpu_state.addr_reg[1] = chance(90) ? BITMAP : address();
            cpu_state.addr_reg[2] = chance(90) ? (chance(50) ? RI : RI2) : address();
            cpu_state.addr_reg[3] = chance(90) ? COLOURS : address();
            d[7] = chance(70) ? 0xFF : (uint32_t)rng();
        } else if (is_drawing_call(n)) {
            cpu_state.addr_reg[1] = chance(90) ? RI : address();
            if (n == 27) cpu_state.addr_reg[2] = TEMPLATE;
            if (n == 30) cpu_state.addr_reg[2] = PATTERN;
            if (n == 28) cpu_state.addr_reg[2] = RI2;
        }
    }

    // Now and then the card screen is shown with the destination as the
    // displayed frame, so that the refresh paths run.
    void set_screen() {
        card_screen_shown = chance(25);
        card_state.frame_address = get_long(chance(50) ? RI : RI2);
        card_state.bytes_per_pixel = (uint8_t)below(5);
        card_state.width = (uint16_t)below(700);
        card_state.height = (uint16_t)below(500);
        card_state.bytes_per_row = (uint16_t)(card_state.width * card_state.bytes_per_pixel);
        card_state.frame_extent = card_state.frame_address + card_state.bytes_per_row * card_state.height;
    }
};

// Standard output and error to /dev/null while it lives: the calls print
// their refusals.
struct quiet_output {
    int saved_out, saved_err;
    quiet_output() {
        // Text buffered so far has to leave before descriptors 1 and 2 are replaced, or it would
        // end up in /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out = dup(1);
        saved_err = dup(2);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        close(null_fd);
    }
    ~quiet_output() {
        // Flushed while the descriptors still point at /dev/null; any later, the calls' buffered
        // messages would appear on the restored output.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
};

}  // namespace

TEST(CardFuzz, RandomCallsStayInsideTheirMemory) {
    power_on_card(7);
    canary_bank::map(TEST_BANK_PAGE, TEST_BANK_SIZE);
    for (uint32_t i = 0; i < TEST_BANK_SIZE; i++) canary_bank::bytes()[i] = (uint8_t)(i * 7 + 3);
    std::vector<int> calls;
    for (int n = CARD_CALL_FIRST; n <= CARD_CALL_LAST; n++)
        if (card_call_table[n]) calls.push_back(n);
    // An empty list would make calls[0] invalid in the loop, as below(0) gives 0.
    ASSERT_GE(calls.size(), 8u);

    fuzzer f;
    // Indexed by call number, hence one element more than the last number.
    std::vector<int> drawn(CARD_CALL_LAST + 1), refused(CARD_CALL_LAST + 1);
    std::vector<uint8_t> chip_before, bank_before;
    std::vector<std::string> failures;  // reported once the output is back
    {
        quiet_output quiet;
        for (int i = 0; i < ITERATIONS && failures.size() < 5; i++) {
            const int n = calls[f.below((uint32_t)calls.size())];
            f.write_records();
            f.set_registers(n);
            f.set_screen();
            const bool drawing = is_drawing_call(n);
            if (drawing) {
                chip_before.assign(chip_ram, chip_ram + chip_ram_allocated);
                bank_before = canary_bank::storage;
            }
            const uint32_t result = card_call_table[n]();
            bool ok = chip_guard_intact() && canary_bank::canaries_intact();
            if (drawing) {
                ok = ok && result <= 1;
                (result ? drawn : refused)[n]++;
                // A refusal has to come before the first write: a call that changes part of its
                // area and then answers 0 fails here.
                if (result == 0)
                    ok = ok && std::memcmp(chip_before.data(), chip_ram, chip_ram_allocated) == 0 &&
                         bank_before == canary_bank::storage;
            }
            if (!ok)
                failures.push_back("iteration " + std::to_string(i) + ", call " + std::to_string(n) +
                                   ", result " + std::to_string(result));
        }
    }
    card_screen_shown = 0;
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    std::printf("drawn/refused per drawing call:");
    for (int n : calls)
        if (is_drawing_call(n)) std::printf(" %d:%d/%d", n, drawn[n], refused[n]);
    std::printf("\n");
    // Every drawing call both drew and refused at least once.
    for (int n : calls)
        if (is_drawing_call(n)) {
            EXPECT_GT(drawn[n], 0) << "call " << n;
            EXPECT_GT(refused[n], 0) << "call " << n;
        }
}
