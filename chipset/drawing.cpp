// Line rendering and frame drawing: each line that changed becomes host
// pixels (planes to chunky by table, scroll, HAM, extra-half-brite, dual
// playfield, sprites, mid-line colour changes), and the changed rows go to
// the host in runs. The frame preparation exchanges the per-frame lists and
// centres the picture.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "chipset/custom.h"
#include "chipset/display.h"
#include "chipset/sprites.h"
#include "core/dispatch.h"
#include "core/options.h"
#include "host/colour_tables.h"
#include "host/frontend.h"
#include "host/log.h"

// The frame is drawn from recorded line plans rather than live registers. prepare_frame resets the
// line states, exchanges the record lists and fixes the offsets; draw_frame then walks the lines
// whose state has been decided and hands each to the bitplane or border renderer. A bitplane line
// passes through line_pixel_buffer: margins, planes, scroll, HAM, sprites, then a row writer
// chosen by pixel size, pairing, doubling and playfield rule. The stages take no line argument for
// most of this but share file statics (drawn_plan, drawing_flags, the span, the row address,
// drawing_colours), so they must run in that order and for one line at a time. The host row table
// has to be built before the first frame is drawn.
static_assert(std::endian::native == std::endian::little, "the plane tables put the leftmost pixel lowest");

// display_h_offset is the line pixel shown in host column 0, and visible_end is one past the last
// line pixel that reaches the host. The row writers subtract the offset without a check, so their
// callers clip to these two first.
int display_h_offset, display_v_offset, force_redraw_count;
static int previous_h_offset, previous_v_offset, visible_end;
static int first_visible_line_index, visible_line_count;

// The line pixel buffer, padded on both sides so that scroll reads to the
// left of pixel 0 and writes past the last pixel stay inside it.
constexpr int PIXEL_PAD = 64;
// The largest scroll delay read back is 15 units of 2 pixels, so apply_bplcon1_shifts may read 30
// bytes left of pixel 0, inside the pad of 64.
static uint8_t pixel_storage[PIXEL_PAD + LINE_PIXELS + PIXEL_PAD];
static uint8_t* const line_pixel_buffer = pixel_storage + PIXEL_PAD;
// Holds 12-bit colours, not host pixels. Only six-plane HAM lines fill it, and only they read it
// back in playfield_pixel.
static int ham_colour_buffer[LINE_PIXELS];

// A working copy: mid-line colour writes change it, so after such a line it no longer equals the
// snapshot it came from.
static colour_state drawing_colours;
// The index of the snapshot that drawing_colours still matches, or -1 when it matches none and the
// next selection must copy again.
static int drawing_snapshot = -1;
// Zero while only the host pixels were copied from the snapshot. The registers then still belong
// to some earlier line and must not be used.
static int drawing_registers_current;

// The colours of the line being drawn as the row writers take them: each
// host pixel repeated across 64 bits (so that the low bytes are one pixel,
// two or more of them for a doubled lores pixel), entries 32-63 the
// extra-half-brite halves of the 32 registers. Built again from
// drawing_colours when the colour snapshot changes.
static uint64_t drawing_palette[64];
static int drawing_palette_valid;

// Decoded afresh for each bitplane line. Border lines leave the old values in place, which the row
// fillers never read.
struct drawing_flags_record {
    int hires, planes, ham, dual, ehb, pf1_scroll, pf2_scroll, pf2_front;
    int doubled;  // lores at two line pixels per pixel: every pixel pair is equal
};
static drawing_flags_record drawing_flags;
// Half open: pixels from span_first up to but not including span_last show the playfield, and the
// rest of the visible row is border.
static int span_first, span_last;  // playfield_span
static uint8_t* row_base;          // host row of the line being rendered
static int row_pair_offset;        // bytes to the second row of a doubled line
static const line_plan* drawn_plan;

constexpr int HOST_ROWS_MAX = 2048;
// One entry more than the greatest height, because the table also holds the address just past the
// last row.
static uint8_t* host_row_address[HOST_ROWS_MAX + 1];
// The dirty rows span everything marked since prepare_frame, while the block is the run of
// adjacent rows not yet sent. A block_first of -2 means that no run is open.
static int least_dirty_row, greatest_dirty_row, block_first, block_last;
static int bug_logged;

constexpr int LINE_END_PIXEL = 404;  // << pixel_shift
constexpr int FIRST_CENTRED_LINE = 21;
constexpr int LAST_LINE = 312;
constexpr uint16_t BPLCON0_LACE = 0x0004;

static int bytes_per_pixel() { return host_frame_buffer.bytes_per_pixel; }

// ---------------------------------------------------------------------------
// Host-row writers, one per pixel size, second row and playfield rule

enum playfield_rule { RULE_NORMAL, RULE_DUAL, RULE_EHB, RULE_HAM, RULES };

// A host pixel value of BYTES bytes repeated across 64 bits.
template <int BYTES>
static inline uint64_t repeated_pixel(int value) {
    const uint32_t v = (uint32_t)value;
    if constexpr (BYTES == 1) return (uint64_t)(v & 0xFF) * 0x0101010101010101u;
    // The 16-bit pixel 0xF81F becomes 0xF81FF81FF81FF81F, so the low 32 bits are two equal pixels
    // ready for one store.
    if constexpr (BYTES == 2) return (uint64_t)(v & 0xFFFF) * 0x0001000100010001u;
    return (uint64_t)v * 0x0000000100000001u;
}

// For callers that know the pixel size only at run time. Three bytes fall into the four-byte case,
// which does no harm because the writers for that size store nothing.
static uint64_t repeated_pixel(int value, int bytes) {
    return bytes == 1   ? repeated_pixel<1>(value)
           : bytes == 2 ? repeated_pixel<2>(value)
                        : repeated_pixel<4>(value);
}

static void build_drawing_palette() {
    const int bytes = bytes_per_pixel();
    for (int i = 0; i < 32; i++) {
        drawing_palette[i] = repeated_pixel(drawing_colours.host_pixels[i], bytes);
        // Each 4-bit colour component is halved in one shift, and the mask removes the bit that
        // falls in from the component above: 0xF84 shifted is 0x7C2, masked 0x742, which is F to
        // 7, 8 to 4 and 4 to 2.
        drawing_palette[32 + i] =
            repeated_pixel(host_colour_table[(drawing_colours.registers[i] >> 1) & 0x777], bytes);
    }
    drawing_palette_valid = 1;
}

// Building is put off until a row is really written, so lines that share a snapshot share one
// build and border lines need none.
static void ensure_drawing_palette() {
    if (!drawing_palette_valid) build_drawing_palette();
}

// A colour register write inside the line being drawn.
static void set_drawing_colour(int reg, int value) {
    drawing_colours.registers[reg] = (uint16_t)value;
    drawing_colours.host_pixels[reg] = host_colour_table[value & 0xFFF];
    // With no valid palette there is nothing to patch: the later build reads the two values stored
    // above. A valid one is patched in place, both the colour and its half-bright copy, which is
    // cheaper than 64 new entries for each write.
    if (drawing_palette_valid) {
        const int bytes = bytes_per_pixel();
        drawing_palette[reg] = repeated_pixel(host_colour_table[value & 0xFFF], bytes);
        drawing_palette[32 + reg] = repeated_pixel(host_colour_table[(value >> 1) & 0x777], bytes);
    }
}

// The playfield colour at line pixel x, repeated as in drawing_palette (the
// writers store its low bytes). PF_COLOURS is the dual-playfield table of
// the line.
template <typename T, int RULE>
static inline uint64_t playfield_pixel(int x, const int* pf_colours) {
    const uint8_t v = line_pixel_buffer[x];
    if constexpr (RULE == RULE_HAM) {
        // The pixel buffer is not consulted here; decode_ham_segment must have filled the colour
        // buffer for this x beforehand.
        return repeated_pixel<sizeof(T)>(host_colour_table[ham_colour_buffer[x] & 0xFFF]);
    } else if constexpr (RULE == RULE_DUAL) {
        return drawing_palette[pf_colours[v]];
    } else if constexpr (RULE == RULE_EHB) {
        return drawing_palette[v & 63];
    } else {
        // The mask drops bit 5, so a six-plane line that is neither HAM, dual nor extra-half-brite
        // stays within the 32 plain colours.
        return drawing_palette[v & 31];
    }
}

template <typename T>
static inline void store_pixels(uint8_t* p, T v) {
    // Copying through memcpy permits any alignment. A double-width store may begin at an address
    // that is only aligned for a single pixel.
    std::memcpy(p, &v, sizeof v);
}

// Pixels of type T; PAIR: the second row of a doubled line too; DOUBLED:
// the line pixels come in equal pairs from even positions on, each pair
// written as one store of twice the width.
template <typename T, bool PAIR, bool DOUBLED, int RULE>
static void write_row_t(int start, int pf_start, int pf_end, int end) {
    using T2 =
        std::conditional_t<sizeof(T) == 1, uint16_t, std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>;
    // Stores through a byte pointer may alias the globals, so the values needed for each pixel are
    // held in locals instead of being read again after every store.
    uint8_t* const row = row_base;
    const size_t pair = (size_t)row_pair_offset;
    const int o = display_h_offset;
    // The border comes straight from host pixel 0 and not from the palette, so the fillers can
    // work without a built palette.
    const T border = (T)drawing_colours.host_pixels[0];
    const int* const pf_colours = drawing_flags.pf2_front ? dual_pf_colour2 : dual_pf_colour1;
    auto put = [&](int x, T v) {
        // The column is the distance from the display offset, so with an offset of 104 line pixel
        // 144 lands in column 40. x must not be less than the offset.
        uint8_t* p = row + (size_t)(x - o) * sizeof(T);
        store_pixels(p, v);
        if constexpr (PAIR) store_pixels(p + pair, v);
    };
    for (int x = start; x < pf_start; x++) put(x, border);
    int x = pf_start;
    if constexpr (DOUBLED) {
        // Equal pairs begin at even positions. A playfield that starts on an odd pixel has its
        // first pixel written alone, otherwise every double store would straddle two different
        // pairs.
        if ((x & 1) && x < pf_end) {
            put(x, (T)playfield_pixel<T, RULE>(x, pf_colours));
            x++;
        }
#pragma GCC unroll 4
        for (; x + 2 <= pf_end; x += 2) {
            const T2 v = (T2)playfield_pixel<T, RULE>(x, pf_colours);
            uint8_t* p = row + (size_t)(x - o) * sizeof(T);
            store_pixels(p, v);
            if constexpr (PAIR) store_pixels(p + pair, v);
        }
    }
    // Finishes the odd pixel left by the paired loop, or writes the whole playfield when the line
    // is not doubled.
    for (; x < pf_end; x++) put(x, (T)playfield_pixel<T, RULE>(x, pf_colours));
    for (x = pf_end; x < end; x++) put(x, border);
}

template <typename T, bool PAIR>
static void fill_row_t(int from, int to) {
    uint8_t* const row = row_base;
    const size_t pair = (size_t)row_pair_offset;
    const int o = display_h_offset;
    const T border = (T)drawing_colours.host_pixels[0];
    for (int x = from; x < to; x++) {
        uint8_t* p = row + (size_t)(x - o) * sizeof(T);
        store_pixels(p, border);
        if constexpr (PAIR) store_pixels(p + pair, border);
    }
}

// Three bytes per pixel: the Amiga screen is not drawn.
static void write_row_none(int, int, int, int) {}
static void fill_row_none(int, int) {}

typedef void (*row_writer)(int start, int pf_start, int pf_end, int end);
typedef void (*row_filler)(int from, int to);

template <typename T, bool PAIR, bool DOUBLED>
struct writer_rules {
    // The order must follow playfield_rule, whose value is the index.
    static constexpr row_writer list[RULES] = {
        write_row_t<T, PAIR, DOUBLED, RULE_NORMAL>, write_row_t<T, PAIR, DOUBLED, RULE_DUAL>,
        write_row_t<T, PAIR, DOUBLED, RULE_EHB>, write_row_t<T, PAIR, DOUBLED, RULE_HAM>};
};
static constexpr row_writer NO_WRITERS[RULES] = {write_row_none, write_row_none, write_row_none,
                                                 write_row_none};

template <typename T>
struct writer_rows {
    // [pair][doubled]
    static constexpr const row_writer* list[2][2] = {
        {writer_rules<T, false, false>::list, writer_rules<T, false, true>::list},
        {writer_rules<T, true, false>::list, writer_rules<T, true, true>::list}};
};

static constexpr const row_writer* NO_ROWS[2][2] = {{NO_WRITERS, NO_WRITERS}, {NO_WRITERS, NO_WRITERS}};

// [bytes per pixel - 1][pair][doubled]
static const row_writer* const (*const row_writers[4])[2] = {
    writer_rows<uint8_t>::list,
    writer_rows<uint16_t>::list,
    NO_ROWS,
    writer_rows<uint32_t>::list,
};
// Indexed by size_index() and then by whether a second row is written.
static const row_filler row_fillers[4][2] = {
    {fill_row_t<uint8_t, false>, fill_row_t<uint8_t, true>},
    {fill_row_t<uint16_t, false>, fill_row_t<uint16_t, true>},
    {fill_row_none, fill_row_none},
    {fill_row_t<uint32_t, false>, fill_row_t<uint32_t, true>},
};

static int size_index() {
    const int b = bytes_per_pixel();
    // A pixel size outside 1 to 4 selects the entries that draw nothing, so the table lookups stay
    // in range.
    return (b >= 1 && b <= 4) ? b - 1 : 2;
}

static int playfield_rule_of_line() {
    // HAM counts only with six planes, and it wins over the dual-playfield bit. The HAM decoders
    // test the same condition; if the tests differed, the writer would show colours left over from
    // another line.
    if (drawing_flags.ham && drawing_flags.planes == 6) return RULE_HAM;
    if (drawing_flags.dual) return RULE_DUAL;
    if (drawing_flags.ehb) return RULE_EHB;
    return RULE_NORMAL;
}

static int clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void write_host_row(bool pair) {
    const int from = display_h_offset, to = visible_end;
    if (from >= to) return;
    ensure_drawing_palette();
    // Clipping splits the row into border, playfield and border. With a visible range of 104 to
    // 808 and a span of 144 to 784, columns for 104-143 and 784-807 get the border and the rest
    // the playfield.
    const int pfs = clip(span_first, from, to), pfe = clip(span_last, from, to);
    row_writers[size_index()][pair][drawing_flags.doubled][playfield_rule_of_line()](
        from, pfs, pfe < pfs ? pfs : pfe, to);
}

// Called from segment_walk, which keeps the palette in step with the
// line's colour writes.
static void write_host_row_segment(int from, int to) {
    from = clip(from, display_h_offset, visible_end);
    to = clip(to, display_h_offset, visible_end);
    if (from >= to) return;
    ensure_drawing_palette();
    const int pfs = clip(span_first, from, to), pfe = clip(span_last, from, to);
    // Only the first row is written here, since the pair index is fixed at 0. The caller copies
    // the finished row to the second one after the whole walk.
    row_writers[size_index()][0][drawing_flags.doubled][playfield_rule_of_line()](from, pfs,
                                                                                  pfe < pfs ? pfs : pfe, to);
}

static void fill_host_row_segment(int from, int to) {
    // Segments may lie wholly or partly outside the visible range; after clipping such a range is
    // empty or shortened, and an empty one writes nothing.
    from = clip(from, display_h_offset, visible_end);
    to = clip(to, display_h_offset, visible_end);
    if (from < to) row_fillers[size_index()][0](from, to);
}

// ---------------------------------------------------------------------------
// One line

static void decode_bplcon_for_drawing() {
    const line_plan& p = *drawn_plan;
    drawing_flags_record& f = drawing_flags;
    f.hires = (p.bplcon0 & 0x8000) != 0;
    f.planes = (p.bplcon0 >> 12) & 7;
    f.ham = (p.bplcon0 & 0x0800) != 0;
    f.dual = (p.bplcon0 & 0x0400) != 0;
    // One comparison tests several things: six planes give 0x6000, and the hires, HAM and
    // dual-playfield bits inside the mask must all be clear.
    f.ehb = (p.bplcon0 & 0xFC00) == 0x6000;
    f.pf1_scroll = p.bplcon1 & 0xF;
    f.pf2_scroll = (p.bplcon1 >> 4) & 0xF;
    f.pf2_front = (p.bplcon2 & 0x40) != 0;
    // At full width a lores pixel covers two line pixels, and the delays used by the conversion
    // and the scroll steps are doubled too, which keeps the pairs on even positions.
    f.doubled = !f.hires && pixel_shift == 1;
}

static void zero_pixels(int from, int count) {
    from = clip(from, 0, LINE_PIXELS);
    const int to = clip(from + count, 0, LINE_PIXELS);
    if (to > from) std::memset(line_pixel_buffer + from, 0, (size_t)(to - from));
}

// Sets the playfield span and clears what the planes will not cover. It must run before
// planes_to_pixels, because the cleared ranges can overlap the place where plane data goes.
static void clear_pixel_line_margins(bool with_sprites) {
    const line_plan& p = *drawn_plan;
    const int s1 = drawing_flags.pf1_scroll, s2 = drawing_flags.pf2_scroll;
    const int lo = s1 < s2 ? s1 : s2, hi = s1 < s2 ? s2 : s1;
    const int step = drawing_flags.hires ? 4 : 8;
    const int fs = p.fetch_start, fl = p.fetch_length;
    span_first = p.window_first_pixel;
    span_last = p.window_last_pixel;
    if (!with_sprites) {
        // Where fetched data begins, in the same measure as planes_to_pixels. A lores fetch start
        // of 56 with no scroll gives (56 + 8) * 2 - 56 = 72, doubled to 144, and there 4 * 56 - 80
        // is also 144. Without sprites everything outside the data can be plain border, so the
        // span shrinks to it.
        const int left = ((fs + step) * 2 + lo - 56) << pixel_shift;
        const int right = ((fs + fl + step) * 2 + hi - 56) << pixel_shift;
        if (span_first < left) span_first = left;
        if (span_last > right) span_last = right;
        if (lo != hi) {
            const int count = current_options.lores_drawing ? 20 : 36;
            const int back = current_options.lores_drawing ? 15 : 30;
            zero_pixels(left & ~3, count);
            zero_pixels((right - back) & ~3, count);
        }
    } else {
        // With sprites on the line the span stays as wide as the window, since a sprite may show
        // beyond the fetched data. The pixels there must be zeroed, or they would still hold an
        // earlier line. The larger delay bounds the left part and the smaller one the right, so
        // places reached by only one playfield are cleared as well.
        const int left = ((fs + step) * 2 + hi - 56) << pixel_shift;
        const int right = ((fs + fl + step) * 2 + lo - 56) << pixel_shift;
        const int start = span_first & ~3;
        if (left > start) zero_pixels(start, left - start);
        if (span_last > (right & ~3)) zero_pixels(right & ~3, span_last - (right & ~3));
    }
    // A window that misses the data altogether would leave the end before the start; it becomes an
    // empty span, as the row writers expect.
    if (span_last < span_first) span_last = span_first;
}

// Planar to chunky: every plane byte becomes 4, 8 or 16 line pixels by
// table, all planes of one scroll delay combined at once by the line
// converters (the odd planes ORed in separately when the two playfields'
// delays differ).
static void planes_to_pixels(int line, bool lores_drawing) {
    const line_plan& p = *drawn_plan;
    // A plane count of 7 is drawn as 6, the highest index the selection tables below have.
    const int planes = drawing_flags.planes < 6 ? drawing_flags.planes : 6;
    // With no planes the window still shows colour 0, so the whole line is zeroed.
    if (planes == 0) {
        std::memset(line_pixel_buffer, 0, LINE_PIXELS);
        return;
    }
    const bool hires = drawing_flags.hires;
    // Bytes in each plane, always a whole number of 16-bit words: a fetch length of 160 gives 40
    // bytes in lores and 80 in hires.
    const int bytes = (hires ? p.fetch_length / 4 : p.fetch_length / 8) * 2;
    int first, per_byte, delay_scale;
    if (!lores_drawing) {
        first = hires ? 4 * p.fetch_start - 96 : 4 * p.fetch_start - 80;
        per_byte = hires ? 8 : 16;
        delay_scale = 2;
    } else {
        first = hires ? 2 * p.fetch_start - 48 : 2 * p.fetch_start - 40;
        per_byte = hires ? 4 : 8;
        delay_scale = 1;
    }
    // The extra 32 pixels cover the greatest delay of 15 * 2 = 30. The odd planes are ORed in, so
    // beyond the end of the even ones they must meet zeros and not the previous line.
    zero_pixels(first, bytes * per_byte + 32);
    const int width = per_byte == 4 ? 0 : per_byte == 8 ? 1 : 2;
    const uint8_t* const source = &plane_line_buffer[line][0][0];
    // Converter selections by plane count: all planes, the even ones, the
    // odd ones (see plane_line_converters).
    static constexpr int ALL[7] = {0, 1, 2, 3, 4, 5, 6};
    // Five planes, for example, take entry 10 (planes 0, 2 and 4) here and entry 13 (planes 1 and
    // 3) from the table below.
    static constexpr int EVEN[7] = {0, 1, 1, 9, 9, 10, 10};
    static constexpr int ODD[7] = {0, 0, 12, 12, 13, 13, 14};
    auto convert = [&](int selection, int delay) {
        const int x = first + delay;
        // A start outside the line converts nothing. Otherwise the byte count is cut so that the
        // last whole group of pixels still ends inside the buffer.
        if (x < 0 || x + per_byte > LINE_PIXELS) return;
        const int fitting = (LINE_PIXELS - x) / per_byte;
        plane_line_converters[selection][width](line_pixel_buffer + x, source,
                                                bytes < fitting ? bytes : fitting);
    };
    const int d1 = drawing_flags.pf1_scroll * delay_scale, d2 = drawing_flags.pf2_scroll * delay_scale;
    // Equal delays need one pass over all planes. A single plane has no odd partner, so the second
    // delay does not matter.
    if (d1 == d2 || planes == 1) {
        convert(ALL[planes], d1);
    } else {
        // The even planes go first because their converter overwrites the destination; in the
        // other order they would wipe out the odd planes.
        convert(EVEN[planes], d1);
        convert(ODD[planes], d2);
    }
}

// Handles scroll values that change within the line. The planes were converted with no delay, and
// each section between two changes is now moved right in place by its own two delays. Section -1
// runs from the fetch start with the value the line began with.
static void apply_bplcon1_shifts(int first_record, int end_record) {
    const line_plan& p = *drawn_plan;
    const int base = drawing_flags.hires ? 48 : 40;
    const int scale = current_options.lores_drawing ? 1 : 2;
    // The same mapping as the first pixel in planes_to_pixels: in full-width lores, position 56
    // becomes (112 - 40) * 2 = 144.
    auto to_pixels = [&](int position) { return ((2 * position) - base) << pixel_shift; };
    const int count = end_record - first_record;
    // Sections and pixels are both walked from right to left. Each pixel reads from places to its
    // left, which must still be unshifted when they are read.
    for (int k = count - 1; k >= -1; k--) {
        const int start = k < 0 ? p.fetch_start : bplcon1_records[first_record + k].hpos;
        const int value = k < 0 ? p.bplcon1 : bplcon1_records[first_record + k].value;
        // The last section ends 8 positions past the fetch, which is 32 pixels at full width and
        // so takes in data pushed out by the longest delay.
        const int next =
            k + 1 < count ? bplcon1_records[first_record + k + 1].hpos : p.fetch_start + p.fetch_length + 8;
        const int d1 = (value & 0xF) * scale, d2 = ((value >> 4) & 0xF) * scale;
        const int x0 = clip(to_pixels(start), 0, LINE_PIXELS), x1 = clip(to_pixels(next), 0, LINE_PIXELS);
        // The mask 0x55 keeps planes 0, 2, 4 and 6 for the first delay and 0xAA the odd planes for
        // the second. With delays of 4 and 0, pixel 200 gets its even planes from pixel 196 and
        // its odd planes from itself.
        for (int x = x1 - 1; x >= x0; x--)
            line_pixel_buffer[x] =
                (uint8_t)((line_pixel_buffer[x - d1] & 0x55) | (line_pixel_buffer[x - d2] & 0xAA));
    }
}

// Loads the colours the line starts with. The registers are copied only on request, since plain
// and border lines need just the host pixels.
static void select_colour_state(int index, bool with_registers) {
    if (index < 0 || index >= current_frame_lists->snapshot_count) {
        // No snapshot (an invalidated neighbour): the colours in force now.
        std::memcpy(drawing_colours.host_pixels, current_host_pixels, sizeof drawing_colours.host_pixels);
        std::memcpy(drawing_colours.registers, colour_registers, sizeof drawing_colours.registers);
        drawing_snapshot = -1;
        drawing_registers_current = 1;
        drawing_palette_valid = 0;
        return;
    }
    const colour_state& s = current_frame_lists->snapshots[index];
    // Neighbouring lines often share a snapshot, and then nothing is copied. If the earlier line
    // did without the registers, they are fetched now and the palette is dropped, because its
    // half-bright entries were computed from older registers.
    if (drawing_snapshot == index) {
        if (with_registers && !drawing_registers_current) {
            std::memcpy(drawing_colours.registers, s.registers, sizeof s.registers);
            drawing_registers_current = 1;
            drawing_palette_valid = 0;
        }
        return;
    }
    std::memcpy(drawing_colours.host_pixels, s.host_pixels, sizeof s.host_pixels);
    drawing_registers_current = with_registers;
    if (with_registers) std::memcpy(drawing_colours.registers, s.registers, sizeof s.registers);
    drawing_snapshot = index;
    drawing_palette_valid = 0;
}

// The colour held from pixel to pixel, 12 bits. It carries over between calls, so the pixels of a
// line must be decoded strictly from left to right.
static int ham_state;

// Bits 4 and 5 choose between loading one of 16 registers and replacing one component of the held
// colour. From 0x123 the pixel 0x1F gives 0x12F, 0x2F gives 0xF23 and 0x3F gives 0x1F3.
static void ham_step(uint8_t v) {
    switch (v & 0x30) {
        case 0x00:
            ham_state = drawing_colours.registers[v & 15] & 0xFFF;
            break;
        case 0x10:
            ham_state = (ham_state & 0xFF0) | (v & 0xF);
            break;
        case 0x20:
            ham_state = (ham_state & 0x0FF) | ((v & 0xF) << 8);
            break;
        default:
            ham_state = (ham_state & 0xF0F) | ((v & 0xF) << 4);
            break;
    }
}

// Runs through the pixels hidden left of the display without storing them. Each HAM colour depends
// on those before it, so skipping them would give the first visible pixel a wrong starting colour.
static void decode_ham_line(int end) {
    ham_state = drawing_colours.registers[0] & 0xFFF;
    const int from = drawn_plan->window_first_pixel < 0 ? 0 : drawn_plan->window_first_pixel;
    for (int x = from; x < end && x < LINE_PIXELS; x++) ham_step(line_pixel_buffer[x]);
}

static void decode_ham_segment(int from, int to) {
    if (!(drawing_flags.ham && drawing_flags.planes == 6)) return;
    const int first = drawn_plan->window_first_pixel;
    if (to > drawn_plan->window_last_pixel) to = drawn_plan->window_last_pixel;
    // Holding begins at the left edge of the window with colour 0 as it stands in this segment, so
    // a colour 0 write further left is taken into account.
    if (from < first) {
        from = first;
        ham_state = drawing_colours.registers[0] & 0xFFF;
    }
    from = clip(from, 0, LINE_PIXELS);
    to = clip(to, 0, LINE_PIXELS);
    for (int x = from; x < to; x++) {
        ham_step(line_pixel_buffer[x]);
        ham_colour_buffer[x] = ham_state;
    }
}

// The row in segments between the line's colour changes, each applied at
// its place.
static void segment_walk(const line_plan& plan, const line_list_bound& b, void (*segment)(int, int)) {
    // A border_colour that is not negative replaces colour 0 before the first segment.
    if (plan.border_colour >= 0) set_drawing_colour(0, plan.border_colour);
    // The writes below change drawing_colours, so it must no longer pass for the snapshot. The
    // next selection then loads the line's starting colours again.
    drawing_snapshot = -1;
    const colour_write_record* records = current_frame_lists->colour_writes + b.colour_start;
    int start = 0;
    // One pass more than there are records: the last one covers the stretch from the final colour
    // write to the line end.
    for (int k = 0; k <= b.colour_count; k++) {
        // A write at position 100 takes effect at (200 - 65) * 2 = 270 at full width. Early
        // positions give negative ends, which make an empty first segment, so those colours apply
        // from the start.
        const int end =
            k < b.colour_count ? ((2 * records[k].hpos) - 65) << pixel_shift : LINE_END_PIXEL << pixel_shift;
        // The segment is handled before the new colour is set, because it lies to the left of the
        // write.
        segment(start, end);
        if (k < b.colour_count) {
            set_drawing_colour(records[k].reg & 31, records[k].value & 0xFFF);
        }
        // The start only moves right, so writes at the same place just apply one after another.
        // Once it reaches the visible end the remaining writes can be left out, as the next line
        // reloads its colours.
        if (end > start) start = end;
        if (start >= visible_end) break;
    }
}

// Must come before any writer or filler. With a single line buffer all lines are rendered into the
// same memory and there is no second row to reach.
static void set_row(int row, int pair_row) {
    if (host_frame_buffer.line_buffer) {
        row_base = host_frame_buffer.line_buffer;
        row_pair_offset = 0;
    } else {
        row_base = host_row_address[row];
        row_pair_offset = pair_row >= 0 ? host_frame_buffer.bytes_per_row * (pair_row - row) : 0;
    }
}

static void copy_row(int row, int pair_row) {
    // With a line buffer there are no addressable host rows, so the second row cannot be made by
    // copying.
    if (host_frame_buffer.line_buffer || pair_row < 0) return;
    std::memcpy(host_row_address[pair_row], host_row_address[row], (size_t)host_frame_buffer.bytes_per_row);
}

// Only colour 0 matters here, so the registers are not asked for. Without colour writes both rows
// are filled at once; otherwise one row is filled in segments and then copied.
static void render_border_line(const line_plan& plan, const line_list_bound& b, int row, int pair_row) {
    drawn_plan = &plan;
    set_row(row, pair_row);
    select_colour_state(plan.colour_state_index, false);
    const bool pair = pair_row >= 0 && !host_frame_buffer.line_buffer;
    if (b.colour_count == 0) {
        if (display_h_offset < visible_end) row_fillers[size_index()][pair](display_h_offset, visible_end);
    } else {
        segment_walk(plan, b, fill_host_row_segment);
        if (pair) copy_row(row, pair_row);
    }
}

static void render_bitplane_line(int line, const line_plan& plan, const line_list_bound& b, int row,
                                 int pair_row) {
    drawn_plan = &plan;
    set_row(row, pair_row);
    decode_bplcon_for_drawing();
    const bool with_sprites = b.sprite_count > 0;
    clear_pixel_line_margins(with_sprites);
    const int scrolls = b.scroll_end - b.scroll_start;
    if (scrolls > 0) {
        // The margins above have already used the real delays. The conversion must now place the
        // planes unshifted, because apply_bplcon1_shifts adds every delay itself, including the
        // first one.
        drawing_flags.pf1_scroll = drawing_flags.pf2_scroll = 0;
        planes_to_pixels(line, current_options.lores_drawing);
        apply_bplcon1_shifts(b.scroll_start, b.scroll_end);
    } else {
        planes_to_pixels(line, current_options.lores_drawing);
    }
    const bool ham6 = drawing_flags.ham && drawing_flags.planes == 6;
    // HAM loads colours from the registers and the half-bright entries are computed from them;
    // other playfields need only the host pixels at this point.
    select_colour_state(plan.colour_state_index, drawing_flags.ham || drawing_flags.ehb);
    if (ham6) {
        // This sets up the held colour for a display that starts inside the window. The decoding
        // that follows begins anew from colour 0 if it starts left of the window.
        decode_ham_line(display_h_offset);
        if (b.colour_count == 0) {
            decode_ham_segment(display_h_offset, visible_end);
        } else {
            segment_walk(plan, b, decode_ham_segment);
            // The decoding walk has left the colours as they are at the end of the line. The
            // writing walk below goes over the same changes again and must begin with the starting
            // colours.
            select_colour_state(plan.colour_state_index, true);
        }
    }
    if (with_sprites) {
        // The merge is given the registers, which a plain line has not loaded so far.
        select_colour_state(plan.colour_state_index, true);
        merge_line_sprites(current_frame_lists->sprites + b.sprite_start, b.sprite_count, line_pixel_buffer,
                           ham_colour_buffer, ham6, drawing_flags.dual, plan.bplcon2,
                           drawing_colours.registers);
    }
    if (b.colour_count == 0) {
        write_host_row(pair_row >= 0 && !host_frame_buffer.line_buffer);
    } else {
        segment_walk(plan, b, write_host_row_segment);
        copy_row(row, pair_row);
    }
}

void render_line(int line, int row, int pair_row) {
    const line_plan& plan = shown_line_plans[line];
    const line_list_bound& b = current_frame_lists->bounds[line];
    // Any other state is drawn as border, including the -2 set by invalidate_plan.
    if (plan.dma_state == 1)
        render_bitplane_line(line, plan, b, row, pair_row);
    else
        render_border_line(plan, b, row, pair_row);
}

// The host pixel values of every colour record again from
// host_colour_table (after the table changed); 0xFFFF entries stay.
static void recompute_colour_state(colour_state& s) {
    for (int i = 0; i < 32; i++)
        if (s.registers[i] <= 0xFFF) s.host_pixels[i] = host_colour_table[s.registers[i]];
}

void recompute_host_colours() {
    for (int i = 0; i < 32; i++)
        if (colour_registers[i] <= 0xFFF) current_host_pixels[i] = host_colour_table[colour_registers[i]];
    recompute_colour_state(drawing_colours);
    // Its entries were made through the old table.
    drawing_palette_valid = 0;
    // Both list sets hold snapshots with stored host pixels, so both are converted again;
    // otherwise lines drawn from either would keep the old colours.
    for (frame_lists* lists : {current_frame_lists, previous_frame_lists})
        for (int n = 0; n < lists->snapshot_count; n++) recompute_colour_state(lists->snapshots[n]);
}

// ---------------------------------------------------------------------------
// Line converters over the plane_line_buffer layout (planes 100 bytes apart),
// one per plane selection and output width: SELECTION has bit i for plane
// i; FIRST stores where the others OR. Each plane byte's pixels of all the
// selected planes are combined in registers and written once.

template <bool FIRST, typename W>
static inline void put_plane_pixels(uint8_t* p, W bits) {
    // The first selection overwrites and so needs no cleared destination; the others read the
    // pixels back and add their bits.
    if constexpr (!FIRST) {
        W w;
        std::memcpy(&w, p, sizeof w);
        bits |= w;
    }
    std::memcpy(p, &bits, sizeof bits);
}

template <unsigned SELECTION, bool FIRST, int WIDTH>
static void convert_plane_line(uint8_t* destination, const uint8_t* planes, int bytes) {
    for (int k = 0; k < bytes; k++) {
        uint8_t* d = destination + (size_t)k * WIDTH;
        uint64_t low = 0, high = 0;
        uint32_t narrow = 0;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            // The selection is a template argument, so after unrolling these tests are settled at
            // compile time and cost nothing in the loop.
            if (!(SELECTION & (1u << i))) continue;
            const uint8_t b = planes[(size_t)i * PLANE_LINE_BYTES + (size_t)k];
            if constexpr (WIDTH == 4) {
                // The shift moves each pixel's bit to the bit number of its plane. A pixel set in
                // planes 0 and 2 ends up as 1 | 4 = 5, its colour index.
                narrow |= plane_bits_to_bytes_4[b] << i;
            } else if constexpr (WIDTH == 8) {
                low |= plane_bits_to_bytes_8[b] << i;
            } else {
                // One plane byte gives 16 output bytes here, more than one 64-bit word holds: the
                // first eight gather in low and the next eight in high, stored 8 bytes further on.
                low |= plane_bits_to_bytes_16[b][0] << i;
                high |= plane_bits_to_bytes_16[b][1] << i;
            }
        }
        if constexpr (WIDTH == 4) {
            put_plane_pixels<FIRST>(d, narrow);
        } else {
            put_plane_pixels<FIRST>(d, low);
            if constexpr (WIDTH == 16) put_plane_pixels<FIRST>(d + 8, high);
        }
    }
}

template <unsigned SELECTION, bool FIRST>
struct plane_converter_widths {
    static constexpr plane_line_converter list[3] = {convert_plane_line<SELECTION, FIRST, 4>,
                                                     convert_plane_line<SELECTION, FIRST, 8>,
                                                     convert_plane_line<SELECTION, FIRST, 16>};
};

// Plane 0 alone (twice), 0-1 ... 0-7, 0,2 / 0,2,4 / 0,2,4,6, then the ORing
// plane 1, 1,3 / 1,3,5 / 1,3,5,7; each at 4, 8 and 16 bytes per plane byte.
const plane_line_converter* const plane_line_converters[16] = {
    plane_converter_widths<0x01, true>::list,  plane_converter_widths<0x01, true>::list,
    plane_converter_widths<0x03, true>::list,  plane_converter_widths<0x07, true>::list,
    plane_converter_widths<0x0F, true>::list,  plane_converter_widths<0x1F, true>::list,
    plane_converter_widths<0x3F, true>::list,  plane_converter_widths<0x7F, true>::list,
    plane_converter_widths<0xFF, true>::list,  plane_converter_widths<0x05, true>::list,
    plane_converter_widths<0x15, true>::list,  plane_converter_widths<0x55, true>::list,
    plane_converter_widths<0x02, false>::list, plane_converter_widths<0x0A, false>::list,
    plane_converter_widths<0x2A, false>::list, plane_converter_widths<0xAA, false>::list,
};

// ---------------------------------------------------------------------------
// The frame

void mark_host_row_dirty(int row) {
    if (row < least_dirty_row) least_dirty_row = row;
    if (row > greatest_dirty_row) greatest_dirty_row = row;
    const int max_lines = host_frame_buffer.max_block_lines;
    // A limit of 0 turns batching off, and each row goes to the host at once.
    if (max_lines == 0) {
        put_host_line(row);
        return;
    }
    // Only a row directly below the run extends it. For rows 10, 11 and 13, the run 10-11 is sent
    // when 13 arrives and a new run starts there.
    if (block_first != -2 && row == block_last + 1) {
        block_last = row;
    } else {
        if (block_first != -2) put_host_block(block_first, block_last);
        block_first = block_last = row;
    }
    if (block_last - block_first + 1 >= max_lines + 1) {
        put_host_block(block_first, block_last);
        block_first = block_last = -2;
    }
}

static void invalidate_plan(int s) {
    // The bounds test lets callers pass a neighbouring index without looking at the ends of the
    // table.
    if (s >= 0 && s < LINE_INDEXES) shown_line_plans[s].dma_state = -2;
}

// Draws every line whose state is decided and stops at the first one still at 1. Finished lines
// are set to 7, or 8 for the second row of a pair, so another call within the same frame continues
// without drawing them again.
void draw_frame() {
    const int height = host_frame_buffer.height;
    if (!host_frame_buffer.pixels && !host_frame_buffer.line_buffer) return;
    for (int i = 0; i < visible_line_count; i++) {
        const int s = first_visible_line_index + i;
        // The last index is left out because the loop body looks at line s + 1.
        if (s >= LINE_INDEXES - 1) break;
        const int state = line_draw_state[s];
        if (state == 1) break;
        const int r = line_to_row[first_drawn_line + i];
        if (r >= height) break;
        // The line has no host row of its own, but later lines may have one.
        if (r == -1) continue;
        const int r2 = line_to_row[first_drawn_line + i + 1];
        int pair_row = -1;
        const line_plan* neighbour = nullptr;
        switch (state) {
            case 4:
            case 9:
                if (!bug_logged) {
                    bug_logged = 1;
                    log_message("Shouldn't get here... this is a bug.\n");
                }
                invalidate_plan(s);
                continue;
            case 7:
                continue;
            case 8:
                // This row was drawn as the second row of the line before, so the plan stored for
                // this index does not describe what it shows.
                invalidate_plan(s);
                continue;
            // States 5 and 6 fill the row as border, taking the plan of the next or the previous
            // line. At index 0 there is no previous line and its own plan is used.
            case 5:
                neighbour = &shown_line_plans[s + 1];
                break;
            case 6:
                neighbour = s > 0 ? &shown_line_plans[s - 1] : &shown_line_plans[s];
                break;
            // A doubled line. Its second row is used only if it exists and lies on the host
            // screen; otherwise the line is drawn on a single row.
            case 3:
                invalidate_plan(s + 1);
                if (r2 != -1 && r2 < height) pair_row = r2;
                break;
            default:
                break;
        }
        if (!line_needs_redraw[s] && force_redraw_count == 0) {
            // A one-line buffer holds some other row by now: the second row
            // keeps what it shows.
            if (pair_row >= 0) {
                // State 9 means that this row was already the second of a pair in the last frame,
                // so it still matches. In any other state it shows something else and the
                // unchanged first row must be copied into it.
                if (line_draw_state[s + 1] != 9 && !host_frame_buffer.line_buffer) {
                    copy_row(r, pair_row);
                    invalidate_plan(s + 1);
                    mark_host_row_dirty(pair_row);
                }
                line_draw_state[s + 1] = 8;
            }
            line_draw_state[s] = 7;
            continue;
        }
        if (neighbour) {
            // The colour changes must come from the same line as the plan, so this repeats the
            // choice made in the switch.
            const int n = state == 5 ? s + 1 : (s > 0 ? s - 1 : s);
            render_border_line(*neighbour, current_frame_lists->bounds[n], r, -1);
        } else {
            render_line(s, r, pair_row);
        }
        mark_host_row_dirty(r);
        line_draw_state[s] = 7;
        if (pair_row >= 0) {
            mark_host_row_dirty(pair_row);
            line_draw_state[s + 1] = 8;
        }
    }
    // The last run is sent by no later row, so it has to be sent here before the host is told to
    // show the range.
    if (block_first != -2) {
        put_host_block(block_first, block_last);
        block_first = block_last = -2;
    }
    if (greatest_dirty_row >= least_dirty_row) sync_host_frame(least_dirty_row, greatest_dirty_row);
}

static void prepare_frame_hook() {}

static void centre_picture() {
    const option_record& o = current_options;
    bitplane_extent_record& e = bitplane_extent;
    const int width = host_frame_buffer.width;
    const int line_end = LINE_END_PIXEL << pixel_shift;
    const int lo = e.least_hstart, hi = e.greatest_hstop;
    previous_h_offset = display_h_offset;
    if (o.center_horizontal) {
        // Centres the picture on an even pixel: limits of 144 and 784 in a width of 720 give 144 +
        // (640 - 720) / 2 = 104. A picture that does not fit, or the other centring setting, is
        // aligned at its right edge instead.
        if (hi - lo < width && o.center_horizontal == 2)
            display_h_offset = (lo + (hi - lo - width) / 2) & ~1;
        else
            display_h_offset = hi - width;
        // Keeps the old offset while the picture still fits there, so that small changes of its
        // limits do not make it jump sideways. The old offset lies further right than the new one,
        // so the right edge stays visible, and the test against lo protects the left edge.
        if (o.center_horizontal == 2 && display_h_offset < previous_h_offset && previous_h_offset < lo)
            display_h_offset = previous_h_offset;
    } else {
        display_h_offset = line_end - width;
    }
    if (display_h_offset < 0) display_h_offset = 0;
    visible_end = display_h_offset + width;
    if (visible_end > line_end) visible_end = line_end;

    const int fitting = lines_fitting > 0 ? lines_fitting : LAST_LINE;
    const int first = e.first_line, last = e.last_line;
    previous_v_offset = display_v_offset;
    display_v_offset = FIRST_CENTRED_LINE;
    if (o.center_vertical) {
        if (last - first < fitting && o.center_vertical == 2)
            display_v_offset = first + (last - first - fitting) / 2;
        else
            display_v_offset = first;
        // As with the columns, the old offset stays if it still shows every line from first to
        // last.
        if (o.center_vertical == 2 && display_v_offset != previous_v_offset && previous_v_offset <= first &&
            previous_v_offset + fitting > last)
            display_v_offset = previous_v_offset;
    }
    if (display_v_offset + fitting > LAST_LINE) display_v_offset = LAST_LINE - fitting;
    // Applied after the lower limit, so the minimum wins: with room for 312 lines the offset would
    // be 0 and becomes 21.
    if (display_v_offset <= 20) display_v_offset = FIRST_CENTRED_LINE;
    // With line doubling each line has two indexes, so an offset of 28 starts at index 56 and
    // leaves 2 * (312 - 28) = 568 of them.
    first_visible_line_index = o.line_doubling ? 2 * display_v_offset : display_v_offset;
    visible_line_count = o.line_doubling ? 2 * (LAST_LINE - display_v_offset) : LAST_LINE - display_v_offset;

    // When the picture moves, every row shows something else, even where its plan is unchanged.
    // The value 2 lasts for one more frame, needed when alternate frames of a laced picture supply
    // different rows.
    if (display_h_offset != previous_h_offset || display_v_offset != previous_v_offset)
        force_redraw_count |= ((bplcon0_reg & BPLCON0_LACE) && o.line_doubling) ? 2 : 1;
}

void prepare_frame() {
    prepare_frame_hook();
    apply_pending_settings();
    apply_cpu_options();
    bitplane_extent_record& e = bitplane_extent;
    // The extents may be empty or reversed if the last frame showed no picture. They are replaced
    // by usable limits here because centre_picture subtracts them without a check.
    if (e.greatest_hstop == 0) e.greatest_hstop = display_window_hstop;
    if (e.least_hstart > e.greatest_hstop) e.least_hstart = 0;
    if (e.first_line == -1) e.first_line = FIRST_CENTRED_LINE;
    if (e.last_line < e.first_line) e.last_line = e.first_line;

    const int states = current_options.line_doubling ? LINE_INDEXES : 314;
    // Remembers as 9 those rows that were the second of a pair; draw_frame uses this to skip a
    // needless copy. All others go back to undecided.
    for (int s = 0; s < states; s++) line_draw_state[s] = line_draw_state[s] == 8 ? 9 : 1;
    // An empty range, least above greatest, so a frame without changes does not sync the host.
    least_dirty_row = 0x7FFF;
    greatest_dirty_row = 0;
    block_first = block_last = -2;
    if (current_options.benchmark_drawing)
        force_redraw_count = 1;
    else if (force_redraw_count > 0)
        force_redraw_count--;
    // Snapshot indexes refer to the current lists. After the exchange the same number would name a
    // different snapshot and be taken for a match.
    drawing_snapshot = -1;
    drawing_palette_valid = 0;  // the host pixel size may have changed
    exchange_frame_lists();
    clear_frame_lists();
    centre_picture();
    // Cleared only after centring has used the limits of the finished frame. The starting values
    // give way to the first real ones, and the -1 is what the check above recognises as no line.
    e = {10000, 0, -1, -1};
}

void reset_line_counters() {
    current_line_index = 0;
    line_mode = 0;
    vertical_window_open = horizontal_window_open = 0;
}

// The next prepare_frame takes one off before drawing, so a value of 1 would be gone too early; 2
// leaves a full redraw for that frame.
void force_full_redraw() { force_redraw_count = 2; }

void build_host_row_table() {
    const int height = host_frame_buffer.height;
    // The address table has a fixed size, so a greater height would write past its end.
    if (height > HOST_ROWS_MAX) {
        log_message("Resolution too high, aborting\n");
        std::abort();
    }
    // Clears the rows of an earlier, taller screen, and leaves the whole table empty for a host
    // that offers no pixel memory.
    for (int r = 0; r <= HOST_ROWS_MAX; r++) host_row_address[r] = nullptr;
    if (!host_frame_buffer.pixels) return;
    // Includes the address just past the last row, which still fits at the greatest height of
    // 2048.
    for (int r = 0; r <= height; r++)
        host_row_address[r] = host_frame_buffer.pixels + (size_t)r * (size_t)host_frame_buffer.bytes_per_row;
}
