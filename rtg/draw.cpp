// The card's drawing calls: fill, invert, copy, pattern and template, what
// they share with the planar calls of planar.cpp, and the installation of
// all eight drawing calls into card_call_table.
//
// Every area a call reaches through a host pointer (rectangle, pattern
// rows, template rows) is checked as one extent by card_checked_rows before
// the first host access; a call whose area does not pass answers 0 and
// changes nothing. Rectangles are drawn row by row with memset, memcpy and
// memmove, or with tight loops per pixel format; one refresh per call.
//
// Choices made where the calls' behaviour is open, or where drawing as
// asked would reach outside the records' memory:
// - 3-byte pixels take a pen as bits 7-0, 23-16, 15-8 (the documented
//   order), exactly the pixel's three bytes; COMPLEMENT XORs those same
//   three bytes.
// - A fill of zero height or width draws nothing and answers 1.
// - The ROM passes its bank check but is never a destination (answer 0).
// - Pattern Size 16 or more never wraps within the 65535 rows a rectangle
//   can have, so the row index is used whole (no shift by the type width).
// - Template BytesPerRow is a signed word like RenderInfo's.
// - An area that reaches outside the memory holding its record's Memory
//   answers 0 with that record's "Invalid ... memory area" message.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_stubs.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "expansion/control.h"
#include "host/log.h"
#include "rtg/card.h"

namespace {

uint32_t reg_d(int n) { return cpu_state.data_reg[n]; }
uint32_t reg_a(int n) { return cpu_state.addr_reg[n]; }
int word_d(int n) { return (int)(cpu_state.data_reg[n] & 0xFFFF); }

void invalid_renderinfo() { std::printf("ERROR - Invalid RenderInfo memory area...\n"); }

// 1 when Memory passes its bank's check for 1 byte (the records' own test).
int memory_passes(uint32_t memory) { return memory_bank_table[memory >> 16]->check(memory, 1); }

// Stores the pen into the w pixels from p: the first pixel, then doubling
// copies.
void fill_pixels(uint8_t* p, int64_t w, int bpp, uint32_t pen) {
    const int64_t total = w * bpp;
    switch (bpp) {
        case 1:
            std::memset(p, (uint8_t)pen, (size_t)total);
            return;
        case 2:
            card_store_pixel<2>(p, pen);
            break;
        case 3:
            card_store_pixel<3>(p, pen);
            break;
        default:
            card_store_pixel<4>(p, pen);
            break;
    }
    for (int64_t done = bpp; done < total;) {
        const int64_t n = std::min(done, total - done);
        std::memcpy(p + done, p, (size_t)n);
        done += n;
    }
}

void xor_bytes(uint8_t* p, int64_t count, uint32_t value) {
    const uint8_t v = (uint8_t)value;
    for (int64_t i = 0; i < count; i++) p[i] ^= v;
}

// (copy & mask) | (old & ~mask) over n bytes, in ascending or descending
// order so that an overlapping source byte is read before it is written.
void masked_copy_bytes(uint8_t* d, const uint8_t* s, int64_t n, uint8_t mask, bool descending) {
    const uint8_t keep = (uint8_t)~mask;
    if (descending)
        for (int64_t i = n - 1; i >= 0; i--) d[i] = (uint8_t)((s[i] & mask) | (d[i] & keep));
    else
        for (int64_t i = 0; i < n; i++) d[i] = (uint8_t)((s[i] & mask) | (d[i] & keep));
}

// The copier of BlitRect and rtg_copy_rect_between. Both rectangles use
// the source's bytes per pixel. The result is that of a copy of the whole
// source rectangle taken before the first destination byte is written:
// disjoint areas are copied row by row; overlapping areas with equal row
// distances and rows that do not overlap each other are copied in the row
// order (and, masked, the byte order) that reads every source byte before
// it is overwritten, each row with memmove; any other overlap goes through
// a copy of the source extent (bounded: it lies inside one checked bank).
uint32_t blit_rect_copy(const card_renderinfo& src, const card_renderinfo& dst, int sx, int sy, int dx,
                        int dy, int w, int h, uint8_t mask) {
    const int bpp = GetBytesPerPixel(src.rgb_format);
    const int64_t row_bytes = (int64_t)w * bpp;
    if (mask != 0xFF && bpp > 1) {
        std::printf("ERROR - not obeying BlitRect() mask 0x%x properly with Bpp %d.\n", mask, bpp);
        mask = 0xFF;
    }
    if (row_bytes == 0 || h == 0) return 1;
    const int64_t ss = src.bytes_per_row, ds = dst.bytes_per_row;
    const int64_t dst_offset = (int64_t)dy * ds + (int64_t)dx * bpp;
    card_extent se, de;
    if (!card_checked_rows(src.memory, (int64_t)sy * ss + (int64_t)sx * bpp, ss, row_bytes, h, CARD_READ,
                           &se) ||
        !card_checked_rows(dst.memory, dst_offset, ds, row_bytes, h, CARD_WRITE, &de)) {
        invalid_renderinfo();
        return 0;
    }
    const uint8_t* s = se.first;
    uint8_t* d = de.first;
    const auto overlaps = [&] {
        const uintptr_t s_lo = (uintptr_t)se.lo, s_end = (uintptr_t)se.end;
        const uintptr_t d_lo = (uintptr_t)de.lo, d_end = (uintptr_t)de.end;
        return d_lo < s_end && s_lo < d_end;
    };
    const auto copy_rows = [&](const uint8_t* from) {
        for (int64_t i = 0; i < h; i++) {
            if (mask == 0xFF)
                std::memcpy(d + i * ds, from + i * ss, (size_t)row_bytes);
            else
                masked_copy_bytes(d + i * ds, from + i * ss, row_bytes, mask, false);
        }
    };
    if (!overlaps()) {
        copy_rows(s);
    } else if (ss == ds && row_bytes <= (ss < 0 ? -ss : ss)) {
        if (d != s) {
            // Ascending addresses when the destination lies below the source.
            const bool ascending = (uintptr_t)d < (uintptr_t)s;
            const bool top_down = ascending == (ss > 0);
            for (int64_t n = 0; n < h; n++) {
                const int64_t i = top_down ? n : h - 1 - n;
                if (mask == 0xFF)
                    std::memmove(d + i * ds, s + i * ss, (size_t)row_bytes);
                else
                    masked_copy_bytes(d + i * ds, s + i * ss, row_bytes, mask, !ascending);
            }
        }
    } else {
        const size_t span = (size_t)(se.end - se.lo);
        uint8_t* copy = (uint8_t*)alloc_or_abort(span);
        std::memcpy(copy, se.lo, span);
        copy_rows(copy + (s - se.lo));
        std::free(copy);
    }
    card_refresh_drawn(dst, dst_offset, dx, dy, w, h, CARD_REFRESH_RECT);
    return 1;
}

// DrawMode and pens of a pattern or template.
struct pen_job {
    uint8_t draw_mode;
    uint32_t fg, bg;
    uint8_t mask;  // honoured at 1 byte per pixel only
};

template <int BPP>
inline void store_pen(uint8_t* p, uint32_t pen, uint8_t mask) {
    if constexpr (BPP == 1)
        p[0] = (uint8_t)((pen & mask) | (p[0] & ~mask));
    else
        card_store_pixel<BPP>(p, pen);
}

// Draws h rows of w pixels from dst, rows stride apart; row_bits(i) gives
// the bit source of row i, a callable of the pixel index.
template <int BPP, class RowBits>
void expand_rows(uint8_t* dst, int64_t stride, int w, int h, const pen_job& job, const RowBits& row_bits) {
    const int mode = job.draw_mode & 3;
    if (mode == 3) return;
    const uint32_t flip = (mode != 2 && (job.draw_mode & 4)) ? 1 : 0;
    for (int i = 0; i < h; i++) {
        uint8_t* p = dst + i * stride;
        const auto bit = row_bits(i);
        for (int j = 0; j < w; j++, p += BPP) {
            const uint32_t b = bit(j) ^ flip;
            if (mode == 1)
                store_pen<BPP>(p, b ? job.fg : job.bg, job.mask);
            else if (b) {
                if (mode == 0)
                    store_pen<BPP>(p, job.fg, job.mask);
                else
                    card_complement_pixel<BPP>(p, job.fg);
            }
        }
    }
}

template <class RowBits>
void expand_by_bpp(int bpp, uint8_t* dst, int64_t stride, int w, int h, const pen_job& job,
                   const RowBits& rb) {
    switch (bpp) {
        case 1:
            expand_rows<1>(dst, stride, w, h, job, rb);
            break;
        case 2:
            expand_rows<2>(dst, stride, w, h, job, rb);
            break;
        case 3:
            expand_rows<3>(dst, stride, w, h, job, rb);
            break;
        case 4:
            expand_rows<4>(dst, stride, w, h, job, rb);
            break;
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

int read_renderinfo(uint32_t address, card_renderinfo* out) {
    out->memory = get_long(address);
    out->bytes_per_row = (int16_t)get_word(address + 4);
    out->rgb_format = get_long(address + 8);
    out->host = nullptr;
    memory_bank* bank = memory_bank_table[out->memory >> 16];
    if (!bank->check(out->memory, 1)) {
        invalid_renderinfo();
        return 0;
    }
    out->host = bank->host_pointer(out->memory);
    return 1;
}

int card_checked_rows(uint32_t memory, int64_t offset, int64_t stride, int64_t row_bytes, int64_t rows,
                      card_access access, card_extent* out) {
    if (rows <= 0 || row_bytes <= 0) return 0;
    const int64_t first = (int64_t)memory + offset;
    const int64_t last = first + (rows - 1) * stride;
    const int64_t lo = std::min(first, last);
    const int64_t hi = std::max(first, last) + row_bytes - 1;  // the last byte
    if (lo < 0 || hi > (int64_t)0xFFFFFFFF) return 0;
    const int64_t span = hi - lo + 1;
    if (span > (int64_t)0xFFFFFFFF) return 0;
    memory_bank* bank = memory_bank_table[memory >> 16];
    // The ROM passes its check (its bytes are plain memory) but is not
    // written.
    if (access == CARD_WRITE && bank == &rom_bank) return 0;
    const uint32_t first_page = (uint32_t)(lo >> 16), last_page = (uint32_t)(hi >> 16);
    if (memory_bank_table[first_page] != bank || memory_bank_table[last_page] != bank) return 0;
    if (!bank->check((uint32_t)lo, (uint32_t)span)) return 0;
    for (uint32_t page = first_page + 1; page < last_page; page++)
        if (memory_bank_table[page] != bank) return 0;
    uint8_t* base = bank->host_pointer((uint32_t)lo);
    if (out) *out = card_extent{base + (first - lo), base, base + span};
    return 1;
}

int card_checked_rect(const card_renderinfo& ri, int x, int y, int w, int h, int bpp, card_extent* out) {
    const int64_t stride = ri.bytes_per_row;
    if (card_checked_rows(ri.memory, (int64_t)y * stride + (int64_t)x * bpp, stride, (int64_t)w * bpp, h,
                          CARD_WRITE, out))
        return 1;
    invalid_renderinfo();
    return 0;
}

void card_drawing_begin() {
    if (pending_vram_line.start != -1) flush_vram_line();
}

void card_refresh_drawn(const card_renderinfo& ri, int64_t offset, int x, int y, int w, int h,
                        card_refresh_kind kind) {
    if (w <= 0 || h <= 0 || !ri.host || !renderinfo_on_screen(ri.host)) return;
    card_extent e;
    const int64_t rows = kind == CARD_REFRESH_FILL ? 1 : h;
    if (!card_checked_rows(ri.memory, offset, ri.bytes_per_row, (int64_t)w * card_state.bytes_per_pixel, rows,
                           CARD_READ, &e))
        return;
    switch (kind) {
        case CARD_REFRESH_RECT:
            refresh_rect(e.first, ri.bytes_per_row, x, y, w, h);
            break;
        case CARD_REFRESH_FILL:
            refresh_fill(e.first, x, y, w, h);
            break;
        case CARD_REFRESH_SIMPLE:
            refresh_rect_simple(e.first, ri.bytes_per_row, x, y, w, h);
            break;
    }
}

void build_planar_to_chunky_table() {
    for (int v = 0; v < 256; v++)
        for (int k = 0; k < 8; k++) planar_to_chunky_table[v][k] = (uint8_t)((v >> (7 - k)) & 1);
}

// ---------------------------------------------------------------------------
// The calls

uint32_t rtg_fill_rect() {
    card_drawing_begin();
    card_renderinfo ri;
    if (!read_renderinfo(reg_a(1), &ri)) return 0;
    const int x = word_d(0), y = word_d(1), w = word_d(2), h = word_d(3);
    if (y == 0xFFFF) return 0;
    const uint32_t pen = reg_d(4), format = reg_d(7);
    const uint8_t mask = (uint8_t)reg_d(5);
    if (ri.rgb_format != format) std::printf("Weird Stuff!\n");
    const int bpp = GetBytesPerPixel(format);
    if (mask != 0xFF && bpp != 1) {
        log_message("Picasso: mask != 0xFF in truecolor mode!\n");
        return 0;
    }
    // A zero-height (or zero-width) fill draws nothing.
    const int64_t row_bytes = (int64_t)w * bpp, stride = ri.bytes_per_row;
    if (row_bytes == 0 || h == 0) return 1;
    const int64_t offset = (int64_t)y * stride + (int64_t)x * bpp;
    card_extent e;
    if (!card_checked_rect(ri, x, y, w, h, bpp, &e)) return 0;
    uint8_t* first = e.first;
    if (mask != 0xFF) {
        const uint8_t keep = (uint8_t)~mask, set = (uint8_t)(pen & mask);
        for (int64_t i = 0; i < h; i++) {
            uint8_t* p = first + i * stride;
            for (int64_t b = 0; b < row_bytes; b++) p[b] = (uint8_t)(set | (p[b] & keep));
        }
        card_refresh_drawn(ri, offset, x, y, w, h, CARD_REFRESH_RECT);
        return 1;
    }
    fill_pixels(first, w, bpp, pen);
    const bool rows_apart = (stride < 0 ? -stride : stride) >= row_bytes;
    for (int64_t i = 1; i < h; i++) {
        if (rows_apart)
            std::memcpy(first + i * stride, first, (size_t)row_bytes);
        else
            std::memmove(first + i * stride, first, (size_t)row_bytes);
    }
    card_refresh_drawn(ri, offset, x, y, w, h, CARD_REFRESH_FILL);
    return 1;
}

uint32_t InvertRect() {
    card_drawing_begin();
    const int bpp = GetBytesPerPixel(reg_d(7));
    card_renderinfo ri;
    if (!read_renderinfo(reg_a(1), &ri)) return 0;
    uint32_t mask = reg_d(4);
    if (mask != 0xFF && bpp > 1) {
        std::printf("InvertRect: not obeying mask 0x%x properly with Bpp %d.\n", (unsigned)mask, bpp);
        mask = 0xFF;
    }
    if (mask & ~0xFFu) std::printf("InvertRect: mask has high bits set!\n");
    const int x = word_d(0), y = word_d(1), w = word_d(2), h = word_d(3);
    const int64_t row_bytes = (int64_t)w * bpp, stride = ri.bytes_per_row;
    if (row_bytes == 0 || h == 0) return 1;
    const int64_t offset = (int64_t)y * stride + (int64_t)x * bpp;
    card_extent e;
    if (!card_checked_rect(ri, x, y, w, h, bpp, &e)) return 0;
    for (int64_t i = 0; i < h; i++) xor_bytes(e.first + i * stride, row_bytes, mask);
    card_refresh_drawn(ri, offset, x, y, w, h, CARD_REFRESH_SIMPLE);
    return 1;
}

uint32_t BlitRect() {
    card_drawing_begin();
    card_renderinfo ri;
    if (!read_renderinfo(reg_a(1), &ri)) return 0;
    return blit_rect_copy(ri, ri, word_d(0), word_d(1), word_d(2), word_d(3), word_d(4), word_d(5),
                          (uint8_t)reg_d(6));
}

uint32_t rtg_copy_rect_between() {
    card_drawing_begin();
    GetBytesPerPixel(reg_d(7));
    card_renderinfo src, dst;
    if (!read_renderinfo(reg_a(1), &src) || !read_renderinfo(reg_a(2), &dst)) return 0;
    if ((reg_d(6) & 0xFF) != 0x0C) return 0;
    return blit_rect_copy(src, dst, word_d(0), word_d(1), word_d(2), word_d(3), word_d(4), word_d(5), 0xFF);
}

uint32_t BlitPattern() {
    card_drawing_begin();
    GetBytesPerPixel(reg_d(7));
    card_renderinfo ri;
    if (!read_renderinfo(reg_a(1), &ri)) return 0;
    const uint32_t pattern = reg_a(2);
    const uint32_t memory = get_long(pattern);
    const uint32_t x_offset = get_word(pattern + 4);
    pen_job job{(uint8_t)get_byte(pattern + 17), get_long(pattern + 8), get_long(pattern + 12), 0xFF};
    const uint32_t size = get_byte(pattern + 16);
    if (!memory_passes(memory)) {
        std::printf("ERROR - Invalid Pattern memory area...\n");
        return 0;
    }
    const int bpp = GetBytesPerPixel(ri.rgb_format);
    const uint8_t mask = (uint8_t)reg_d(4);
    if (mask != 0xFF) {
        if (bpp > 1) {
            std::printf("ERROR - not obeying BlitPattern() mask 0x%x properly with Bpp %d.\n", mask, bpp);
        } else if (bpp == 1 && (job.draw_mode & 3) == 2) {
            std::printf(
                "ERROR - Unsupported Mask value 0x%x with COMP Draw in BlitPattern(), using fallback "
                "method.\n",
                mask);
            return 0;
        } else {
            job.mask = mask;
        }
    }
    const int x = word_d(0), y = word_d(1), w = word_d(2), h = word_d(3);
    if (w == 0 || h == 0 || bpp == 0) return 1;
    // Rows 0 .. 2^Size - 1; a Size of 16 or more never wraps below 65536
    // rows, so the row index is used as it is.
    const uint32_t row_mask = size >= 16 ? 0xFFFFu : (1u << size) - 1;
    const int64_t rows_read = std::min<int64_t>(h, (int64_t)row_mask + 1);
    card_extent pe, de;
    if (!card_checked_rows(memory, 0, 2, 2, rows_read, CARD_READ, &pe)) {
        std::printf("ERROR - Invalid Pattern memory area...\n");
        return 0;
    }
    const int64_t stride = ri.bytes_per_row;
    if (!card_checked_rect(ri, x, y, w, h, bpp, &de)) return 0;
    const uint8_t* words = pe.first;
    const unsigned rotate = x_offset & 15;
    expand_by_bpp(bpp, de.first, stride, w, h, job, [&](int i) {
        uint32_t word = read_be16(words + 2 * (i & row_mask));
        if (rotate) word = ((word << rotate) | (word >> (16 - rotate))) & 0xFFFF;
        return [word](int j) { return (word >> (15 - (j & 15))) & 1; };
    });
    card_refresh_drawn(ri, (int64_t)y * stride + (int64_t)x * card_state.bytes_per_pixel, x, y, w, h,
                       CARD_REFRESH_RECT);
    return 1;
}

uint32_t BlitTemplate() {
    card_drawing_begin();
    card_renderinfo ri;
    if (!read_renderinfo(reg_a(1), &ri)) return 0;
    const uint32_t tmpl = reg_a(2);
    const uint32_t memory = get_long(tmpl);
    const int64_t tstride = (int16_t)get_word(tmpl + 4);
    const uint32_t x_offset = get_byte(tmpl + 6);
    pen_job job{(uint8_t)get_byte(tmpl + 7), get_long(tmpl + 8), get_long(tmpl + 12), 0xFF};
    if (!memory_passes(memory)) {
        std::printf("ERROR - Invalid Template memory area...\n");
        return 0;
    }
    const int bpp = GetBytesPerPixel(ri.rgb_format);
    const uint32_t mask = reg_d(4) & 0xFFFF;
    if (mask != 0x00FF) {
        if (bpp > 1) {
            std::printf("ERROR - not obeying BlitTemplate() mask 0x%x properly with Bpp %d.\n",
                        (unsigned)mask, bpp);
        } else if (bpp == 1 && (job.draw_mode & 3) == 2) {
            std::printf(
                "ERROR - Unsupported Mask value 0x%x with COMP Draw in BlitTemplate(), using fallback "
                "method.\n",
                (unsigned)mask);
            return 0;
        } else {
            job.mask = (uint8_t)mask;
        }
    }
    const int x = word_d(0), y = word_d(1), w = word_d(2), h = word_d(3);
    if (w == 0 || h == 0 || bpp == 0) return 1;
    // Pixel j of a row is bit s + j of the row's bits from Memory +
    // XOffset / 8 on, bit 7 of a byte first: the bits run k takes from
    // (byte k << 8 | byte k + 1) >> (8 - s). Only the bytes that hold those
    // bits are read (and checked), so the second byte of the last run is
    // not read when none of its bits are drawn.
    const int s = (int)(x_offset & 7);
    const int64_t row_bytes = (s + (int64_t)w + 7) / 8;
    card_extent te, de;
    if (!card_checked_rows(memory, x_offset / 8, tstride, row_bytes, h, CARD_READ, &te)) {
        std::printf("ERROR - Invalid Template memory area...\n");
        return 0;
    }
    const int64_t stride = ri.bytes_per_row;
    if (!card_checked_rect(ri, x, y, w, h, bpp, &de)) return 0;
    const uint8_t* rows = te.first;
    expand_by_bpp(bpp, de.first, stride, w, h, job, [&](int i) {
        const uint8_t* t = rows + i * tstride;
        return [t, s](int j) {
            const int bit = s + j;
            return (uint32_t)(t[bit >> 3] >> (7 - (bit & 7))) & 1;
        };
    });
    card_refresh_drawn(ri, (int64_t)y * stride + (int64_t)x * card_state.bytes_per_pixel, x, y, w, h,
                       CARD_REFRESH_RECT);
    return 1;
}

void card_drawing_calls_install() {
    card_call_table[17] = rtg_fill_rect;
    card_call_table[24] = BlitPlanar2Chunky;
    card_call_table[25] = BlitRect;
    card_call_table[27] = BlitTemplate;
    card_call_table[28] = rtg_copy_rect_between;
    card_call_table[30] = BlitPattern;
    card_call_table[31] = InvertRect;
    card_call_table[32] = BlitPlanar2Direct;
}
