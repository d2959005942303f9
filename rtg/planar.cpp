// The card's planar drawing calls: BlitPlanar2Chunky and BlitPlanar2Direct.
// Every plane row range and the destination rectangle are
// checked as whole extents (card_checked_rows) before any host access.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/newcpu.h"
#include "rtg/card.h"

namespace {

constexpr int MAX_PLANES = 8;
constexpr uint32_t ZERO_PLANE = 0, ONE_PLANE = 0xFFFFFFFF;

uint32_t reg_d(int n) { return cpu_state.data_reg[n]; }
uint32_t reg_a(int n) { return cpu_state.addr_reg[n]; }
int word_d(int n) { return (int)(cpu_state.data_reg[n] & 0xFFFF); }

struct planar_bitmap {
    uint32_t bytes_per_row;  // unsigned word
    uint32_t rows;
    uint8_t flags;
    int depth;  // bounded to 8: the record has 8 plane pointers
    uint32_t planes[MAX_PLANES];
};

// Fails (without a message) when a plane pointer that is not a marker fails
// its bank's check for BytesPerRow x Rows bytes.
int read_planar_bitmap(uint32_t address, planar_bitmap* out) {
    out->bytes_per_row = get_word(address);
    out->rows = get_word(address + 2);
    out->flags = (uint8_t)get_byte(address + 4);
    out->depth = std::min<int>((int)get_byte(address + 5), MAX_PLANES);
    for (int k = 0; k < out->depth; k++) {
        const uint32_t p = get_long(address + 8 + 4 * (uint32_t)k);
        out->planes[k] = p;
        if (p == ZERO_PLANE || p == ONE_PLANE) continue;
        if (!memory_bank_table[p >> 16]->check(p, out->bytes_per_row * out->rows)) return 0;
    }
    return 1;
}

// The planes a call reads: the memory planes with their first row's first
// byte and their plane numbers, and the index bits of the all-one planes.
struct plane_set {
    int count;
    int number[MAX_PLANES];
    const uint8_t* first[MAX_PLANES];
    uint32_t one_bits;
};

// Plane preparation: a plane with its mask bit clear, a zero marker or a
// plane number at or above Depth contributes nothing; a memory plane's h
// rows of row_bytes bytes from source y x BytesPerRow + source x / 8 on
// must pass as one extent.
int prepare_planes(const planar_bitmap& bm, int sx, int sy, int h, int64_t row_bytes, uint8_t plane_mask,
                   plane_set* out) {
    out->count = 0;
    out->one_bits = 0;
    for (int k = 0; k < bm.depth; k++) {
        if (!((plane_mask >> k) & 1) || bm.planes[k] == ZERO_PLANE) continue;
        if (bm.planes[k] == ONE_PLANE) {
            out->one_bits |= 1u << k;
            continue;
        }
        card_extent e;
        if (!card_checked_rows(bm.planes[k], (int64_t)sy * bm.bytes_per_row + sx / 8, bm.bytes_per_row,
                               row_bytes, h, CARD_READ, &e))
            return 0;
        out->number[out->count] = k;
        out->first[out->count] = e.first;
        out->count++;
    }
    return 1;
}

// Pixel j of a row takes bit s + j of each plane's row bytes (bit 7 of a
// byte first). For each group of 8 pixels the plane byte is
// ((p[g] << 8) | p[g + 1]) >> (8 - s); p[g + 1] is read only when it holds
// bits of pixels inside the width (else its bits would be masked off), so
// the reads stay inside the checked (s + w + 7) / 8 bytes of the row. Only
// the pixels inside the width are written: the positions of the last group
// beyond the width keep their contents.
void planar_to_chunky(uint8_t* dst, int64_t dst_stride, const plane_set& planes, int64_t plane_stride, int s,
                      int w, int h) {
    const int groups = (w + 7) / 8;
    const int row_bytes = (s + w + 7) / 8;
    uint64_t table[256];
    static_assert(sizeof planar_to_chunky_table[0] == sizeof(uint64_t));
    std::memcpy(table, planar_to_chunky_table, sizeof table);
    uint64_t ones = 0;
    for (int k = 0; k < MAX_PLANES; k++)
        if ((planes.one_bits >> k) & 1) ones |= table[0xFF] << k;
    for (int r = 0; r < h; r++) {
        uint8_t* d = dst + r * dst_stride;
        const uint8_t* row[MAX_PLANES];
        for (int n = 0; n < planes.count; n++) row[n] = planes.first[n] + r * plane_stride;
        for (int g = 0; g < groups; g++) {
            uint64_t pixels = ones;
            const bool second = g + 1 < row_bytes;
            for (int n = 0; n < planes.count; n++) {
                const uint32_t pair = (uint32_t)row[n][g] << 8 | (second ? row[n][g + 1] : 0);
                pixels |= table[(pair >> (8 - s)) & 0xFF] << planes.number[n];
            }
            const int count = std::min(8, w - 8 * g);
            std::memcpy(d + 8 * g, &pixels, (size_t)count);
        }
    }
}

template <int BPP>
void planar_to_direct(uint8_t* dst, int64_t dst_stride, const plane_set& planes, int64_t plane_stride, int s,
                      int w, int h, const uint32_t* colours) {
    for (int r = 0; r < h; r++) {
        uint8_t* d = dst + r * dst_stride;
        const uint8_t* row[MAX_PLANES];
        for (int n = 0; n < planes.count; n++) row[n] = planes.first[n] + r * plane_stride;
        for (int j = 0; j < w; j++, d += BPP) {
            const int bit = s + j;
            uint32_t index = planes.one_bits;
            for (int n = 0; n < planes.count; n++)
                index |= (uint32_t)((row[n][bit >> 3] >> (7 - (bit & 7))) & 1) << planes.number[n];
            card_store_pixel<BPP>(d, colours[index]);
        }
    }
}

}  // namespace

uint32_t BlitPlanar2Chunky() {
    card_drawing_begin();
    const uint32_t minterm = reg_d(6) & 0xFF;
    if (minterm != 0x0C) {
        std::printf(
            "ERROR - BlitPlanar2Chunky() has minterm 0x%x, which I don't handle. Using fall-back routine.\n",
            (unsigned)minterm);
        return 0;
    }
    card_renderinfo ri;
    planar_bitmap bm;
    if (!read_renderinfo(reg_a(2), &ri) || !read_planar_bitmap(reg_a(1), &bm)) return 0;
    const int sx = word_d(0), sy = word_d(1), dx = word_d(2), dy = word_d(3), w = word_d(4), h = word_d(5);
    const int bpp = GetBytesPerPixel(ri.rgb_format);
    if (w == 0 || h == 0) return 1;
    const int s = sx & 7;
    plane_set planes;
    if (!prepare_planes(bm, sx, sy, h, (s + (int64_t)w + 7) / 8, (uint8_t)reg_d(7), &planes)) return 0;
    const int64_t stride = ri.bytes_per_row;
    const int64_t offset = (int64_t)dy * stride + (int64_t)dx * bpp;
    card_extent de;
    // One byte per pixel is written, at pixel positions of the RenderInfo's
    // own format.
    if (!card_checked_rows(ri.memory, offset, stride, w, h, CARD_WRITE, &de)) {
        std::printf("ERROR - Invalid RenderInfo memory area...\n");
        return 0;
    }
    planar_to_chunky(de.first, stride, planes, bm.bytes_per_row, s, w, h);
    card_refresh_drawn(ri, offset, dx, dy, w, h, CARD_REFRESH_RECT);
    return 1;
}

uint32_t BlitPlanar2Direct() {
    card_drawing_begin();
    const uint32_t op = reg_d(6) & 0xFF, mask = reg_d(7) & 0xFF;
    if (op != 0x0C) {
        std::printf(
            "ERROR - BlitPlanar2Direct() has op-code 0x%x, which I don't handle. Using fall-back routine.\n",
            (unsigned)op);
        return 0;
    }
    if (mask != 0xFF) {
        std::printf("ERROR - Unsupported Mask value 0x%x in BlitPlanar2Direct(), using fallback method.\n",
                    (unsigned)mask);
        return 0;
    }
    card_renderinfo ri;
    planar_bitmap bm;
    if (!read_renderinfo(reg_a(2), &ri) || !read_planar_bitmap(reg_a(1), &bm)) return 0;
    const int sx = word_d(0), sy = word_d(1), dx = word_d(2), dy = word_d(3), w = word_d(4), h = word_d(5);
    const int bpp = GetBytesPerPixel(ri.rgb_format);
    // At 1 byte per pixel (and for a format outside the table) nothing is
    // stored.
    if (bpp < 2 || w == 0 || h == 0) return 1;
    const uint32_t table = reg_a(3);
    uint32_t colours[256];
    get_long(table);  // the colour mask, not used
    for (uint32_t i = 0; i < 256; i++) colours[i] = get_long(table + 4 + 4 * i);
    const int s = sx & 7;
    plane_set planes;
    if (!prepare_planes(bm, sx, sy, h, (s + (int64_t)w + 7) / 8, 0xFF, &planes)) return 0;
    const int64_t stride = ri.bytes_per_row;
    const int64_t offset = (int64_t)dy * stride + (int64_t)dx * bpp;
    card_extent de;
    if (!card_checked_rect(ri, dx, dy, w, h, bpp, &de)) return 0;
    switch (bpp) {
        case 2:
            planar_to_direct<2>(de.first, stride, planes, bm.bytes_per_row, s, w, h, colours);
            break;
        case 3:
            planar_to_direct<3>(de.first, stride, planes, bm.bytes_per_row, s, w, h, colours);
            break;
        default:
            planar_to_direct<4>(de.first, stride, planes, bm.bytes_per_row, s, w, h, colours);
            break;
    }
    card_refresh_drawn(ri, offset, dx, dy, w, h, CARD_REFRESH_RECT);
    return 1;
}
