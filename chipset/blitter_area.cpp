// Area blits: a rectangle of words from up to three sources through the
// minterm, with the A masks, the A and B shifts, both directions and the
// area fill. A fast member does the words where one exists and no fill is
// asked for; the generic loop here handles every blit by itself.
#include <algorithm>

#include "chipset/blitter.h"
#include "chipset/blitter_logic.h"
#include "core/memory.h"
#include "host/log.h"

int blit_descending, blit_fill_mode, blit_fill_inclusive, blit_fill_carry;
int blit_column_masks[BLIT_MAX_WIDTH];
uint8_t blit_fill_lookup[256][4][2];

static int weird_fill_reported;

constexpr uint16_t USEA = 0x0800, USEB = 0x0400, USEC = 0x0200, USED = 0x0100;
constexpr uint16_t BLTCON1_FCI = 0x0004, BLTCON1_IFE = 0x0008, BLTCON1_EFE = 0x0010, BLTCON1_DESC = 0x0002;

void blitter_init_tables() {
    for (int& m : blit_column_masks) m = 0xFFFF;
    for (int v = 0; v < 256; v++) {
        for (int j = 0; j < 4; j++) {
            int carry = j & 1;
            const int inclusive = j & 2;
            int out = v;
            for (int bit = 0; bit < 8; bit++) {
                if (carry) {
                    if (inclusive)
                        out |= 1 << bit;
                    else
                        out ^= 1 << bit;
                }
                if (v & (1 << bit)) carry ^= 1;
            }
            blit_fill_lookup[v][j][0] = (uint8_t)out;
            blit_fill_lookup[v][j][1] = (uint8_t)carry;
        }
    }
}

void blit_area_prepare() {
    blit_fill_carry = (bltcon1_reg & BLTCON1_FCI) ? 1 : 0;
    blit_fill_inclusive = bltcon1_reg & BLTCON1_IFE;
    blit_fill_mode = bltcon1_reg & (BLTCON1_IFE | BLTCON1_EFE);
    if (blit_fill_mode == (BLTCON1_IFE | BLTCON1_EFE) && !weird_fill_reported) {
        weird_fill_reported = 1;
        log_message("warning: weird fill mode (further messages suppressed)\n");
    }
    blit_descending = bltcon1_reg & BLTCON1_DESC;
    if (blit_fill_mode && !blit_descending) log_message("warning: blitter fill without desc\n");
}

// The host pointer of a channel whose every word of the blit lies in chip
// RAM, else null. The lowest and highest byte the channel touches are
// computed in 64 bits from the pointer as masked for the host pointer, so
// negative modulos and descending blits are covered and nothing wraps.
static uint8_t* channel_memory(uint32_t pointer, int modulo, bool descending) {
    const int64_t w = blit_params.width_words, h = blit_params.height;
    const int64_t last_row = (h - 1) * (2 * w + modulo);
    int64_t lo, hi;
    if (!descending) {
        lo = std::min<int64_t>(0, last_row);
        hi = std::max<int64_t>(0, last_row) + 2 * w - 1;
    } else {
        lo = std::min<int64_t>(0, -last_row) - 2 * w + 2;
        hi = std::max<int64_t>(0, -last_row) + 1;
    }
    const int64_t base = pointer & chip_ram_mask;
    if (base + lo < 0 || base + hi >= (int64_t)chip_ram_allocated) return nullptr;
    return chip_ram_host_pointer(pointer);
}

// A used channel's host pointer (or null), and its pointer register moved
// to where the blit leaves it.
static uint8_t* set_up_channel(uint16_t use, uint32_t& pointer, int modulo, bool descending) {
    if (!(blit_params.bltcon0 & use)) return nullptr;
    uint8_t* host = channel_memory(pointer, modulo, descending);
    const uint32_t size = (uint32_t)blit_params.height * (uint32_t)(2 * blit_params.width_words + modulo);
    pointer = descending ? pointer - size : pointer + size;
    return host;
}

// The generic loop: every minterm, with the fill, one word at a time.
template <bool DESC>
static void generic_loop(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d) {
    blit_params_record& p = blit_params;
    const int step = DESC ? -2 : 2;
    const int minterm = p.bltcon0 & 0xFF;
    const int a_shift = DESC ? p.a_shift_desc : p.a_shift;
    const int b_shift = DESC ? p.b_shift_desc : p.b_shift;
    const int fill_column = blit_fill_inclusive ? 2 : 0;
    uint32_t prev_a = 0, prev_b = 0;
    uint32_t b_op = p.b_hold;
    uint8_t* pending = nullptr;
    for (int row = 0; row < p.height; row++) {
        blit_fill_carry = (bltcon1_reg & BLTCON1_FCI) ? 1 : 0;
        for (int k = 0; k < p.width_words; k++) {
            uint32_t a_word = a ? read_be16(a) : p.bltadat;
            if (a) a += step;
            a_word &= (uint32_t)blit_column_masks[k];
            const uint32_t a_op =
                (DESC ? (a_word << 16 | prev_a) >> a_shift : (prev_a << 16 | a_word) >> a_shift) & 0xFFFF;
            prev_a = a_word;
            if (b) {
                const uint32_t b_word = read_be16(b);
                b += step;
                b_op =
                    (DESC ? (b_word << 16 | prev_b) >> b_shift : (prev_b << 16 | b_word) >> b_shift) & 0xFFFF;
                prev_b = b_word;
            }
            if (c) {
                p.bltcdat = (uint16_t)read_be16(c);
                c += step;
            }
            if (pending) write_be16(pending, p.last_d);
            uint32_t value = minterm_generic(minterm, a_op, b_op, p.bltcdat) & 0xFFFF;
            if (blit_fill_mode) {
                const uint8_t* low = blit_fill_lookup[value & 0xFF][fill_column + blit_fill_carry];
                const uint8_t* high = blit_fill_lookup[value >> 8][fill_column + low[1]];
                value = (uint32_t)high[0] << 8 | low[0];
                blit_fill_carry = high[1];
            }
            p.last_d = (uint16_t)value;
            if (value) p.zero = 0;
            if (d) {
                pending = d;
                d += step;
            }
        }
        if (a) a += DESC ? -p.amod : p.amod;
        if (b) b += DESC ? -p.bmod : p.bmod;
        if (c) c += DESC ? -p.cmod : p.cmod;
        if (d) d += DESC ? -p.dmod : p.dmod;
    }
    if (pending) write_be16(pending, p.last_d);
    p.b_hold = (uint16_t)b_op;
}

template <bool DESC>
static void blit_area() {
    blit_params_record& p = blit_params;
    const int last = p.width_words - 1;
    blit_column_masks[0] = p.bltafwm;
    blit_column_masks[last] &= p.bltalwm;
    uint8_t* a = set_up_channel(USEA, bltapt_reg, p.amod, DESC);
    uint8_t* b = set_up_channel(USEB, p.bltbpt, p.bmod, DESC);
    uint8_t* c = set_up_channel(USEC, bltcpt_reg, p.cmod, DESC);
    uint8_t* d = set_up_channel(USED, bltdpt_reg, p.dmod, DESC);
    const blit_minterm_function member =
        (DESC ? minterm_table_descending : minterm_table_ascending)[p.bltcon0 & 0xFF];
    if (member && !blit_fill_mode)
        member(a, b, c, d, &p);
    else
        generic_loop<DESC>(a, b, c, d);
    blit_column_masks[0] = blit_column_masks[last] = 0xFFFF;
    blitter_state = 0;
}

void blit_area_ascending() { blit_area<false>(); }
void blit_area_descending() { blit_area<true>(); }

void blit_area_power_on() { weird_fill_reported = 0; }
