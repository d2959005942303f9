// The fast minterm members: one template over the minterm and the
// direction, instantiated for the minterms in member_minterms. Each gives
// the generic loop's destination words with the minterm's own expression,
// reads only the channels the minterm depends on, and with wide blits on
// (and masks and shifts neutral) works on two words at a time.
#include <utility>

#include "chipset/blitter.h"
#include "chipset/blitter_logic.h"
#include "core/memory.h"
#include "core/options.h"

// Copies, clears, masks, cookie cuts, XOR and OR drawing.
static constexpr uint8_t member_minterms[] = {
    0x00, 0x0A, 0x2A, 0x30, 0x3A, 0x3C, 0x4A, 0x6A, 0x8A, 0x8C, 0x9A,
    0xA8, 0xAA, 0xB1, 0xCA, 0xCC, 0xD8, 0xE2, 0xEA, 0xF0, 0xFA, 0xFC,
};

// One word at a time, with the A masks and both shifts. Each D word is
// stored one step late, after the next step has read its sources.
template <unsigned M, bool DESC>
static void word_path(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, blit_params_record* p) {
    constexpr int step = DESC ? -2 : 2;
    const int a_shift = DESC ? p->a_shift_desc : p->a_shift;
    const int b_shift = DESC ? p->b_shift_desc : p->b_shift;
    const int amod = DESC ? -p->amod : p->amod, bmod = DESC ? -p->bmod : p->bmod;
    const int cmod = DESC ? -p->cmod : p->cmod, dmod = DESC ? -p->dmod : p->dmod;
    const int width = p->width_words;
    uint32_t prev_a = 0, prev_b = 0;
    uint32_t a_op = 0, b_op = p->b_hold, c_op = p->bltcdat;
    uint32_t produced = 0;
    uint8_t* pending = nullptr;
    uint32_t pending_value = 0;
    for (int row = 0; row < p->height; row++) {
        for (int k = 0; k < width; k++) {
            if constexpr (minterm_reads_c(M)) {
                if (c) {
                    c_op = read_be16(c);
                    c += step;
                }
            }
            if constexpr (minterm_reads_b(M)) {
                if (b) {
                    const uint32_t w = read_be16(b);
                    b += step;
                    b_op = (DESC ? (w << 16 | prev_b) >> b_shift : (prev_b << 16 | w) >> b_shift) & 0xFFFF;
                    prev_b = w;
                }
            }
            uint32_t a_word = 0;
            if constexpr (minterm_reads_a(M)) {
                if (a) {
                    a_word = read_be16(a);
                    a += step;
                } else {
                    a_word = p->bltadat;
                }
            }
            if (pending) write_be16(pending, pending_value);
            if constexpr (minterm_reads_a(M)) {
                a_word &= (uint32_t)blit_column_masks[k];
                a_op = DESC ? (a_word << 16 | prev_a) >> a_shift : (prev_a << 16 | a_word) >> a_shift;
                prev_a = a_word;
            }
            const uint32_t value = minterm_fixed<M>(a_op, b_op, c_op) & 0xFFFF;
            produced |= value;
            if (d) {
                pending = d;
                pending_value = value;
                d += step;
            }
        }
        if (a) a += amod;
        if (b) b += bmod;
        if (c) c += cmod;
        if (d) d += dmod;
    }
    if (produced) p->zero = 0;
    p->b_hold = (uint16_t)b_op;
    p->bltcdat = (uint16_t)c_op;
    if (pending) write_be16(pending, pending_value);
}

// Two words at a time as one 32-bit value, the lower-addressed word in the
// high half; a pair covers the word at the pointer and the one above it
// (ascending) or below it (descending). An odd row ends with one word.
template <unsigned M, bool DESC>
static void two_words_path(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, blit_params_record* p) {
    constexpr int pair_step = DESC ? -4 : 4, word_step = DESC ? -2 : 2;
    constexpr int pair_at = DESC ? -2 : 0;
    const int amod = DESC ? -p->amod : p->amod, bmod = DESC ? -p->bmod : p->bmod;
    const int cmod = DESC ? -p->cmod : p->cmod, dmod = DESC ? -p->dmod : p->dmod;
    const int pairs = p->width_words / 2;
    const bool odd = p->width_words & 1;
    // An operand holds the last pair or word its channel read; a single
    // word is kept in both halves, so the last word read is the low half
    // ascending and the high half descending either way. B not read from
    // memory is the held B word, as in the generic loop.
    uint32_t a_op = p->bltadat * 0x10001u, b_op = p->b_hold * 0x10001u, c_op = p->bltcdat * 0x10001u;
    uint32_t last_d = 0;
    uint32_t produced = 0;
    for (int row = 0; row < p->height; row++) {
        for (int n = 0; n < pairs; n++) {
            if constexpr (minterm_reads_a(M)) {
                if (a) {
                    a_op = read_be32(a + pair_at);
                    a += pair_step;
                }
            }
            if constexpr (minterm_reads_b(M)) {
                if (b) {
                    b_op = read_be32(b + pair_at);
                    b += pair_step;
                }
            }
            if constexpr (minterm_reads_c(M)) {
                if (c) {
                    c_op = read_be32(c + pair_at);
                    c += pair_step;
                }
            }
            const uint32_t value = minterm_fixed<M>(a_op, b_op, c_op);
            produced |= value;
            if (d) {
                write_be32(d + pair_at, value);
                last_d = value;
                d += pair_step;
            }
        }
        if (odd) {
            if constexpr (minterm_reads_a(M)) {
                if (a) {
                    a_op = read_be16(a) * 0x10001u;
                    a += word_step;
                }
            }
            if constexpr (minterm_reads_b(M)) {
                if (b) {
                    b_op = read_be16(b) * 0x10001u;
                    b += word_step;
                }
            }
            if constexpr (minterm_reads_c(M)) {
                if (c) {
                    c_op = read_be16(c) * 0x10001u;
                    c += word_step;
                }
            }
            const uint32_t value = minterm_fixed<M>(a_op, b_op, c_op) & 0xFFFF;
            produced |= value;
            if (d) {
                write_be16(d, value);
                last_d = value * 0x10001u;
                d += word_step;
            }
        }
        if (a) a += amod;
        if (b) b += bmod;
        if (c) c += cmod;
        if (d) d += dmod;
    }
    auto last_word = [](uint32_t v) { return (uint16_t)(DESC ? v >> 16 : v); };
    // What the next blit reads as the held B and the last C is what the
    // generic loop leaves; BLTADAT and BLTBDAT keep their written values.
    if (produced) p->zero = 0;
    if (minterm_reads_b(M)) p->b_hold = last_word(b_op);
    if (minterm_reads_c(M) && c) p->bltcdat = last_word(c_op);
    if (d) p->last_d = last_word(last_d);
}

template <unsigned M, bool DESC>
static void blit_minterm(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, blit_params_record* p) {
    if constexpr (!minterm_reads_a(M)) a = nullptr;
    if constexpr (!minterm_reads_b(M)) b = nullptr;
    if constexpr (!minterm_reads_c(M)) c = nullptr;
    const bool wide =
        current_options.wide_blits && p->width_words >= 2 &&
        (!minterm_reads_a(M) || (p->a_shift == 0 && p->bltafwm == 0xFFFF && p->bltalwm == 0xFFFF)) &&
        (!minterm_reads_b(M) || p->b_shift == 0);
    if (wide)
        two_words_path<M, DESC>(a, b, c, d, p);
    else
        word_path<M, DESC>(a, b, c, d, p);
}

template <bool DESC, size_t... I>
static constexpr std::array<blit_minterm_function, 256> member_table(std::index_sequence<I...>) {
    std::array<blit_minterm_function, 256> table{};
    ((table[member_minterms[I]] = blit_minterm<member_minterms[I], DESC>), ...);
    return table;
}

constexpr auto member_indices = std::make_index_sequence<sizeof member_minterms>();
std::array<blit_minterm_function, 256> minterm_table_ascending = member_table<false>(member_indices);
std::array<blit_minterm_function, 256> minterm_table_descending = member_table<true>(member_indices);
