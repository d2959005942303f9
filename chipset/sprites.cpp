// The eight hardware sprites: their registers, their DMA (run from the line
// decisions), the collection of each line's sprite images into the frame's
// sprite list and, when the line is drawn, their merge into the line with
// sprite priority, attached pairs, playfield priority and collisions.
#include "chipset/sprites.h"

#include <cstdio>
#include <cstring>

#include "chipset/custom.h"
#include "chipset/display.h"
#include "chipset/gameports.h"
#include "core/memory.h"

// Sprite images pass through three stages. DMA or register writes fill sprites[] and arm entries,
// collect_line_sprites turns the armed ones into sorted records, and merge_line_sprites or
// find_line_collisions later walks those records. Writes to the position, control and data
// registers collect first, so that what the beam has already passed keeps the old values.
// last_collection_x remembers how far the line has been collected, and sprites_armed lets lines
// without sprites leave early. Drawing and collision detection are separate walks: the merge
// itself leaves clxdat_value alone.
sprite_state sprites[8];
uint16_t clxcon_reg, clxdat_value;
int collision_mask = 0xFF;
int sprites_armed;
uint32_t sprite_spread_data[256], sprite_spread_datb[256], sprite_collision_table[256];
uint64_t plane_bits_to_bytes_8[256], plane_bits_to_bytes_8_lores[256], plane_bits_to_bytes_16[256][2];
uint32_t plane_bits_to_bytes_4[256];

static int last_collection_x;
// The sprites of a line of a frame that is not drawn, collected only for
// the collisions: at most eight per collection, a few collections a line.
constexpr int UNDRAWN_LINE_RECORDS = 64;
static line_sprite_record undrawn_line_records[UNDRAWN_LINE_RECORDS];
static int undrawn_line_count;

constexpr uint16_t SPREN = 0x0020;
constexpr int LAST_LINE_WITHOUT_SPRITES = 28;
constexpr int SPRITE_PIXELS = 16;
constexpr uint32_t LOW_BITS = 0x55555555u;

static void sprite_geometry(sprite_state& s) {
    // The low byte of pos holds all but the lowest bit of the horizontal position, which comes
    // from ctl. With byte 0x40 and ctl bit 0 set this is 129 - 56 = 73, doubled to 146 at
    // pixel_shift 1.
    s.x = ((((s.pos & 0xFF) << 1) | (s.ctl & 1)) - 56) << pixel_shift;
    s.vstart = (s.pos >> 8) | ((s.ctl & 4) ? 0x100 : 0);
    s.vstop = (s.ctl >> 8) | ((s.ctl & 2) ? 0x100 : 0);
}

static void arm(sprite_state& s, int on) {
    // The count moves only when the flag flips, so arming an armed sprite does not count it twice.
    // The comparison needs on to be exactly 0 or 1.
    if (s.armed != on) sprites_armed += on ? 1 : -1;
    s.armed = on;
}

void sprites_reset_collisions() {
    clxdat_value = 0;
    collision_mask = 0xFF;
    for (sprite_state& s : sprites) s.armed = 0;
    sprites_armed = 0;
    last_collection_x = 0;
}

// Power-on: every sprite register and DMA state 0 (the chipset reset keeps
// pointers and data).
void sprites_power_on() {
    // Replacing the whole record bypasses arm, so sprites_armed is stale until
    // sprites_reset_collisions sets it to 0.
    for (sprite_state& s : sprites) s = sprite_state{};
    clxcon_reg = 0;
    sprites_reset_collisions();
    reset_sprite_state();
}

void reset_sprite_state() {
    for (sprite_state& s : sprites) {
        s.dma_state = s.dma_active = 0;
        s.pos = s.ctl = 0;
        // With pos and ctl 0 the x position becomes negative, and collect_line_sprites skips such
        // a sprite even if it is still armed.
        sprite_geometry(s);
    }
}

void reset_sprite_collection() {
    last_collection_x = 0;
    undrawn_line_count = 0;
}

void build_sprite_tables() {
    for (int v = 0; v < 256; v++) {
        // Spreads a byte to every second bit, leftmost pixel lowest: 0x81 becomes 0x4001. The datb
        // table sits one bit higher, so ORing the two gives a two-bit colour per pixel.
        uint32_t spread = 0;
        for (int j = 0; j < 8; j++)
            if (v & (0x80 >> j)) spread |= 1u << (2 * j);
        sprite_spread_data[v] = spread;
        sprite_spread_datb[v] = spread << 1;
        uint32_t c = 0;
        // The index is a set of sprites, and each even and odd pair counts as one. Sprites 0 and 2
        // (0x05) give bit 9, while sprites 0 and 1 (0x03) give nothing.
        const bool p01 = v & 0x03, p23 = v & 0x0C, p45 = v & 0x30, p67 = v & 0xC0;
        if (p01 && p23) c |= 1u << 9;
        if (p01 && p45) c |= 1u << 10;
        if (p01 && p67) c |= 1u << 11;
        if (p23 && p45) c |= 1u << 12;
        if (p23 && p67) c |= 1u << 13;
        if (p45 && p67) c |= 1u << 14;
        sprite_collision_table[v] = c;

        // Line pixels of a plane byte, leftmost first in the lowest address.
        uint64_t b8 = 0, b16lo = 0, b16hi = 0;
        uint32_t b4 = 0;
        for (int i = 0; i < 8; i++) {
            const uint64_t bit = (v >> (7 - i)) & 1;
            b8 |= bit << (8 * i);
            if (i < 4)
                b16lo |= (bit << (16 * i)) | (bit << (16 * i + 8));
            else
                b16hi |= (bit << (16 * (i - 4))) | (bit << (16 * (i - 4) + 8));
        }
        // The four-pixel form keeps every second pixel, from bits 6, 4, 2 and 0 of the byte.
        for (int i = 0; i < 4; i++) b4 |= (uint32_t)((v >> (6 - 2 * i)) & 1) << (8 * i);
        plane_bits_to_bytes_8[v] = plane_bits_to_bytes_8_lores[v] = b8;
        plane_bits_to_bytes_16[v][0] = b16lo;
        plane_bits_to_bytes_16[v][1] = b16hi;
        plane_bits_to_bytes_4[v] = b4;
    }
}

static void fetch_control_words(sprite_state& s, uint16_t w1, uint16_t w2) {
    s.pos = w1;
    sprite_geometry(s);
    s.ctl = w2;
    // New control words end the old image, so nothing more is shown until data is fetched or
    // written.
    arm(s, 0);
    // Two zero words end the sprite's list. DMA then stays off for it until one of its pointer
    // registers is written.
    if (s.pos == 0 && s.ctl == 0) {
        s.dma_state = 0;
        s.dma_active = 0;
    } else {
        s.dma_state = 2;
    }
    sprite_geometry(s);
}

void sprite_dma_line(int line, int hpos) {
    if (line <= LAST_LINE_WITHOUT_SPRITES) return;
    const bool dma = (dmacon_reg & (SPREN | DMAEN)) == (SPREN | DMAEN);
    // Covers only the sprites whose fetch slots lie before hpos: at hpos 40 the limit is 5, so
    // sprites 0 to 4 are served.
    for (int n = 0; n < 8 && hpos / 4 - 5 > n; n++) {
        sprite_state& s = sprites[n];
        if (!s.dma_active) continue;
        enum { NONE, CONTROL, DATA } fetch = NONE;
        if (s.dma_state == 1) {
            fetch = CONTROL;
        } else if (s.dma_state == 2) {
            if (line == s.vstart) {
                fetch = DATA;
                s.dma_state = 3;
            }
        } else if (s.dma_state == 3) {
            fetch = DATA;
        }
        // Tested after the vstart case, so a sprite whose start and stop lines are equal goes
        // straight to its next control words without showing data.
        if (s.dma_state == 3 && line == s.vstop) fetch = CONTROL;
        if (fetch == NONE) continue;
        if (fetch == CONTROL && s.dma_state == 3) s.dma_state = 2;
        // The state has already moved on by now: with DMA off a sprite still passes its start and
        // stop lines, but its pointer and data stay as they are. State 1 simply waits.
        if (!dma) continue;
        const uint16_t w1 = (uint16_t)chip_ram_wget(s.pointer);
        const uint16_t w2 = (uint16_t)chip_ram_wget(s.pointer + 2);
        s.pointer += 4;
        if (fetch == DATA) {
            s.datb = w2;
            s.data = w1;
            arm(s, 1);
        } else {
            fetch_control_words(s, w1, w2);
            // The mouse in follow-sprite mode steers by sprite 0, the pointer.
            if (n == 0 && follow_count == 0 && (w1 & 0xFF) > 28) {
                follow_sprite_pos = w1;
                follow_sprite_ctl = w2;
                // In follow mode the first of the next two counter updates steers by this sample
                // and the second only counts down. A new sample is taken after both.
                follow_count = 2;
            }
        }
    }
}

static uint32_t sprite_pixel_data(const sprite_state& s) {
    // data supplies the low bit and datb the high bit of each pixel. The high bytes go to the low
    // half, so bits 0 and 1 are the leftmost pixel: 0x8000 in both words gives 3.
    return sprite_spread_data[s.data & 0xFF] << 16 | sprite_spread_data[s.data >> 8] |
           sprite_spread_datb[s.datb & 0xFF] << 16 | sprite_spread_datb[s.datb >> 8];
}

// Record a before b: by x, and at equal x the higher sprite number first.
static bool sorts_before(int xa, int na, int xb, int nb) { return xa < xb || (xa == xb && na > nb); }

// Where a collection puts the line's records: the frame's sprite list
// while the frame is drawn, else the undrawn line's own list.
struct record_list {
    line_sprite_record* records;
    int* count;
    int line_start, capacity;
};

// Records the armed sprites whose x lies after last_collection_x and up to the beam. Repeated
// calls on a line therefore do not record an image twice, and a sprite moved further right and
// armed again is shown a second time. An early return leaves last_collection_x alone, so a later
// call still covers that stretch.
void collect_line_sprites() {
    if (current_hpos() <= 19 || !sprites_armed) return;
    const int x_now = ((2 * current_hpos()) - 56) << pixel_shift;
    if (x_now == last_collection_x) return;
    int window_first, window_last;
    record_list list;
    if (frame_is_drawn()) {
        // Both decisions have to come before current_line_plan is read for the window below.
        decide_display_window();
        decide_line_dma_if_due();
        if (current_line_plan.dma_state != 1) return;
        window_first = current_line_plan.window_first_pixel;
        window_last = current_line_plan.window_last_pixel;
        frame_lists& lists = *current_frame_lists;
        // The line's first record bounds the insertion further down, so records of earlier lines
        // in the shared list are never moved.
        list = {lists.sprites, &lists.sprite_count, lists.bounds[current_line_index].sprite_start,
                FRAME_RECORDS};
    } else {
        // No line decisions: the window as the registers give it.
        if (!line_has_bitplane_dma()) return;
        // An edge the beam has not reached yet is -1, which switches off the matching window test
        // below.
        window_first = x_now >= display_window_hstart ? display_window_hstart : -1;
        window_last = x_now >= display_window_hstop ? display_window_hstop : -1;
        list = {undrawn_line_records, &undrawn_line_count, 0, UNDRAWN_LINE_RECORDS};
    }
    int order[8], count = 0;
    for (int n = 0; n < 8; n++) {
        const sprite_state& s = sprites[n];
        if (!s.armed || s.x < 0 || s.x > x_now || s.x <= last_collection_x) continue;
        if (window_first >= 0 && s.x + sprite_pixel_width < window_first) continue;
        if (window_last >= 0 && s.x > window_last) continue;
        int k = count++;
        // Insertion sort. At equal x an odd sprite lands ahead of its even partner, and the later
        // walks rely on this to skip a partner that was already combined.
        while (k > 0 && sorts_before(s.x, n, sprites[order[k - 1]].x, order[k - 1])) {
            order[k] = order[k - 1];
            k--;
        }
        order[k] = n;
    }
    line_sprite_record* records = list.records;
    for (int c = 0; c < count; c++) {
        // A full list drops the remaining sprites of this collection.
        if (*list.count >= list.capacity) {
            if (frame_is_drawn()) line_needs_redraw[current_line_index] = 1;
            break;
        }
        const sprite_state& s = sprites[order[c]];
        int at = *list.count;
        while (at > list.line_start &&
               sorts_before(s.x, order[c], records[at - 1].x, records[at - 1].sprite)) {
            records[at] = records[at - 1];
            if (frame_is_drawn()) std::fputs("Foo\n", stdout);
            at--;
        }
        records[at] = {s.x, order[c], s.ctl, sprite_pixel_data(s)};
        (*list.count)++;
    }
    last_collection_x = x_now;
}

// Record m's pixel data placed over record i's 16 pixels.
static uint32_t aligned_to(const line_sprite_record& m, int x0) {
    // Pixels further right sit in higher bits, so a record 3 sprite pixels to the right is shifted
    // left by 6. The range check also keeps the shift below 32, beyond which it would be
    // undefined.
    const int distance = (m.x - x0) >> (sprite_pixel_width == 32 ? 1 : 0);  // sprite pixels
    if (distance <= -SPRITE_PIXELS || distance >= SPRITE_PIXELS) return 0;
    return distance < 0 ? m.pixels >> (2 * -distance) : m.pixels << (2 * distance);
}

static uint32_t opaque_mask(uint32_t d) {
    // Widens every nonzero pixel to 3 and leaves 0 alone: 0x09, the pixels 1 and 2, becomes 0x0F.
    uint32_t m = (d | (d >> 1)) & LOW_BITS;
    return m | (m << 1);
}

// A second result of overlap_scan, overwritten by each scan, so the merge has to copy it before
// scanning the next record.
static uint32_t attached_partner_data;

// Record index against the records that may lie over it (lower sprite
// numbers are in front): its pixels not covered by them, the attached
// partner's data, and the sprite pairs its pixels meet.
static uint32_t overlap_scan(const line_sprite_record* records, int first, int index, int end,
                             uint16_t* collisions) {
    const line_sprite_record& r = records[index];
    const int n = r.sprite;
    // Only an odd sprite with the attach bit, bit 7 of its control word, has a partner: the even
    // sprite just below it.
    const int partner = ((n & 1) && (r.control & 0x80)) ? n - 1 : -1;
    attached_partner_data = 0;
    uint32_t cover = 0;
    auto consider = [&](const line_sprite_record& m) {
        if (m.sprite > n) return;
        const uint32_t a = aligned_to(m, r.x);
        // The partner supplies colour bits instead of covering, so it neither hides pixels nor
        // counts as a collision.
        if (m.sprite == partner) {
            attached_partner_data |= a;
            return;
        }
        // One sprite can have several records on a line, and these do not hide each other.
        if (m.sprite == n) return;
        const uint32_t mask = opaque_mask(a);
        // Masking out an odd sprite leaves one pair in the index, which the table maps to 0:
        // sprites 1 and 2 under mask 0x55 leave 0x04.
        if (mask & r.pixels)
            *collisions |= (uint16_t)sprite_collision_table[((1 << n) | (1 << m.sprite)) & collision_mask];
        cover |= mask;
    };
    for (int m = first; m < index; m++) consider(records[m]);
    for (int m = index + 1; m < end && records[m].x - r.x < sprite_pixel_width; m++) {
        if (records[m].sprite > n) break;
        consider(records[m]);
    }
    return r.pixels & ~cover;
}

uint32_t sprite_overlap_mask(const line_sprite_record* records, int first, int index, int end) {
    uint16_t collisions = 0;
    return overlap_scan(records, first, index, end, &collisions);
}

// The same walk over the records as the merge, for the collisions alone.
void find_line_collisions(const line_sprite_record* records, int count) {
    uint16_t collisions = 0;
    // The records have to be sorted by x. All are equally wide, so j only moves forward, past
    // those that end before the current one begins.
    int j = 0;
    for (int i = 0; i < count; i++) {
        const line_sprite_record& r = records[i];
        while (j < i && records[j].x + sprite_pixel_width <= r.x) j++;
        overlap_scan(records, j, i, count, &collisions);
        const bool attached = (r.sprite & 1) && (r.control & 0x80);
        if (attached && i + 1 < count && records[i + 1].sprite == r.sprite - 1 && records[i + 1].x == r.x)
            i++;
    }
    clxdat_value |= collisions;
}

void close_undrawn_line_sprites() {
    // Picks up what is left of the line first. The list is not emptied here;
    // reset_sprite_collection does that before the next line.
    collect_line_sprites();
    if (undrawn_line_count) find_line_collisions(undrawn_line_records, undrawn_line_count);
}

void merge_line_sprites(const line_sprite_record* records, int count, uint8_t* pixels, int* ham_colours,
                        int ham, int dual, uint16_t bplcon2, const uint16_t* registers) {
    // The playfield as it was before any sprite was written into it.
    static uint8_t playfield[LINE_PIXELS];
    // Priority is tested against this copy, because colours of sprites already merged would
    // otherwise count as playfield pixels.
    std::memcpy(playfield, pixels, LINE_PIXELS);
    const int pf1p = bplcon2 & 7, pf2p = (bplcon2 >> 3) & 7;
    // A priority of p puts sprites from number 2p on behind the playfield: 2 hides sprites 4 to 7.
    // From 4 upward no sprite number reaches the limit, so the masks need not be built.
    const bool playfield_priority = (dual && pf1p <= 3) || pf2p <= 3;
    const int step = sprite_pixel_width / SPRITE_PIXELS;  // line pixels per sprite pixel
    const uint8_t mark = dual ? 0x80 : 0;
    int j = 0;
    for (int i = 0; i < count; i++) {
        const line_sprite_record& r = records[i];
        const int n = r.sprite;
        while (j < i && records[j].x + sprite_pixel_width <= r.x) j++;
        uint32_t visible = sprite_overlap_mask(records, j, i, count);
        // Taken right after the scan that set it.
        uint32_t partner = attached_partner_data;
        const bool attached = (n & 1) && (r.control & 0x80);
        if (playfield_priority) {
            uint32_t pf1_mask = 0, pf2_mask = 0;
            // Builds masks in the layout of the sprite data, two bits per pixel. With double-width
            // sprites only the first line pixel under each sprite pixel is tested.
            for (int k = 0; k < SPRITE_PIXELS; k++) {
                const int x = r.x + k * step;
                if (x < 0 || x >= LINE_PIXELS) continue;
                const uint8_t v = playfield[x];
                const bool o1 = dual ? pf1_value[v] != 0 : false;
                const bool o2 = dual ? pf2_value[v] != 0 : v != 0;
                if (o1) pf1_mask |= 3u << (2 * k);
                if (o2) pf2_mask |= 3u << (2 * k);
            }
            if (dual && n >= 2 * pf1p) {
                // The partner's bits are cleared as well, or an attached pixel would still appear
                // through its other half.
                visible &= ~pf1_mask;
                partner &= ~pf1_mask;
            }
            if (n >= 2 * pf2p) {
                visible &= ~pf2_mask;
                partner &= ~pf2_mask;
            }
        }
        for (int k = 0; k < SPRITE_PIXELS; k++) {
            const int own = (visible >> (2 * k)) & 3;
            int colour;
            if (attached) {
                const int other = (partner >> (2 * k)) & 3;
                if (!own && !other) continue;
                // The odd sprite gives the upper two bits of a four-bit colour: own 2 and other 1
                // make 16 + 8 + 1 = 25. Either half alone is enough to draw the pixel.
                colour = 16 + own * 4 + other;
            } else {
                if (!own) continue;
                // Each pair of sprites shares four colours: sprite 5 with pixel value 3 uses 16 +
                // 8 + 3 = 27.
                colour = 16 + 4 * (n / 2) + own;
            }
            const int x = r.x + k * step;
            for (int d = 0; d < step; d++) {
                if (x + d < 0 || x + d >= LINE_PIXELS) continue;
                // A hold-and-modify line takes the sprite's 12-bit colour itself, looked up in
                // registers, rather than a colour number.
                if (ham)
                    ham_colours[x + d] = registers[colour] & 0xFFF;
                else
                    pixels[x + d] = (uint8_t)(colour + mark);
            }
        }
        // A partner at the same x is already part of the attached pixels and must not be drawn
        // again. At a different x it still gets its own turn.
        if (attached && i + 1 < count && records[i + 1].sprite == n - 1 && records[i + 1].x == r.x) i++;
    }
}

static void write_sprpth(uint16_t v, int n) {
    // Settles the DMA due so far while the old pointer is still in place.
    decide_line_dma_if_due();
    sprite_state& s = sprites[n & 7];
    s.pointer = (s.pointer & 0xFFFF) | (uint32_t)v << 16;
    if (s.dma_state == 0 || beam_vpos <= LAST_LINE_WITHOUT_SPRITES) s.dma_state = 1;
    s.dma_active = 1;
}
static void write_sprptl(uint16_t v, int n) {
    decide_line_dma_if_due();
    sprite_state& s = sprites[n & 7];
    s.pointer = (s.pointer & 0xFFFF0000) | v;
    if (s.dma_state == 0 || beam_vpos <= LAST_LINE_WITHOUT_SPRITES) s.dma_state = 1;
    s.dma_active = 1;
}
static void write_sprpos(uint16_t v, int n) {
    collect_line_sprites();
    sprites[n & 7].pos = v;
    sprite_geometry(sprites[n & 7]);
}
static void write_sprctl(uint16_t v, int n) {
    collect_line_sprites();
    sprite_state& s = sprites[n & 7];
    s.ctl = v;
    // A control write disarms and a data write arms, so a program that sets up a sprite by hand
    // has to write its data word after the control word.
    arm(s, 0);
    if (s.pos == 0 && v == 0) {
        s.dma_state = 0;
        s.dma_active = 0;
    } else {
        // dma_active is left alone, so a sprite driven purely through registers does not start
        // fetching.
        s.dma_state = 2;
    }
    sprite_geometry(s);
}
static void write_sprdata(uint16_t v, int n) {
    collect_line_sprites();
    sprites[n & 7].data = v;
    arm(sprites[n & 7], 1);
}
static void write_sprdatb(uint16_t v, int n) {
    collect_line_sprites();
    // Does not arm the sprite; only the data word does.
    sprites[n & 7].datb = v;
}

static void write_clxcon(uint16_t v, int) {
    clxcon_reg = v;
    // Even sprites always take part, and bits 15 to 12 add the odd sprites 7, 5, 3 and 1: 0x1000
    // gives 0x57.
    collision_mask = 0x55 | ((v & 0x8000) ? 0x80 : 0) | ((v & 0x4000) ? 0x20 : 0) |
                     ((v & 0x2000) ? 0x08 : 0) | ((v & 0x1000) ? 0x02 : 0);
}

static uint16_t read_clxdat() {
    const uint16_t v = clxdat_value;
    // Reading clears the collected collisions, so each read reports those found since the one
    // before.
    clxdat_value = 0;
    return v;
}

void sprites_define_registers() {
    static const custom_register_def rows[] = {
        {0x00E, {"CLXDAT", read_clxdat, nullptr, 0}},
        {0x098, {"CLXCON", nullptr, write_clxcon, 0}},
    };
    define_custom_registers(rows, sizeof rows / sizeof rows[0]);
    // The pointer pairs lie 4 bytes apart, the position, control and data groups 8 bytes, with one
    // group per sprite.
    define_register_family(0x120, 4, 8, write_sprpth);
    define_register_family(0x122, 4, 8, write_sprptl);
    define_register_family(0x140, 8, 8, write_sprpos);
    define_register_family(0x142, 8, 8, write_sprctl);
    define_register_family(0x144, 8, 8, write_sprdata);
    define_register_family(0x146, 8, 8, write_sprdatb);
}
