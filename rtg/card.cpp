// Card memory and the host refresh: the memory bank Amiga code reaches the
// card's memory through, the tracking of CPU writes into the displayed frame
// (at most one pending row), and the copies of card memory into the host
// card image. The image gets raw card bytes; every copy is clipped to the
// image and reads card memory only inside its buffer.
#include "rtg/card.h"

#include <cstdio>
#include <cstring>

#include "expansion/autoconf.h"
#include "host/frontend.h"

int card_screen_requested;
int card_screen_shown;
card_state_record card_state;
pending_vram_line_record pending_vram_line = {-1, -1, 0, 0, 0};
uint8_t planar_to_chunky_table[256][8];

// ---------------------------------------------------------------------------
// The bank

uint32_t card_memory_offset(uint32_t address) {
    return (address - (card_memory_start & card_memory_mask)) & card_memory_mask;
}

// Byte i of an access of n bytes at offset o: inside the buffer, wrapping at
// its end.
static inline uint8_t& card_byte(uint32_t o, uint32_t i) {
    return card_memory_host[(o + i) & card_memory_mask];
}

// Whether n bytes from offset o lie in the buffer without wrapping.
static inline bool whole_in_buffer(uint32_t o, uint32_t n) { return (uint64_t)o + n <= card_memory_size; }

static void drop_pending_line() { pending_vram_line.start = -1; }

// Tracking of a CPU write of n bytes at card offset o.
static void track_write(uint32_t o, uint32_t n) {
    if (!card_screen_shown) return;
    pending_vram_line_record& p = pending_vram_line;
    if (p.start >= 0) {
        const uint32_t start = (uint32_t)p.start, end = (uint32_t)p.end;
        if (start <= o && (uint64_t)o + n <= end) {
            if (o < p.dirty_start) p.dirty_start = o;
            if (o + n > p.dirty_end) p.dirty_end = o + n;
            return;
        }
        flush_vram_line();
    }
    const card_state_record& c = card_state;
    const uint32_t a = o + card_memory_start;
    if (a < c.frame_address || a + n > c.frame_extent || c.bytes_per_row == 0) return;
    const uint32_t row = (a - c.frame_address) / c.bytes_per_row;
    if (row >= c.height) return;
    const uint32_t start = c.frame_address - card_memory_start + row * c.bytes_per_row;
    p.start = start;
    p.end = (uint32_t)(start + c.bytes_per_row);
    p.row = (int)row;
    p.dirty_start = o;
    p.dirty_end = o + n;
}

static void card_memory_track_long(uint32_t o) { track_write(o, 4); }
static void card_memory_track_word(uint32_t o) { track_write(o, 2); }
static void card_memory_track_byte(uint32_t o) { track_write(o, 1); }

static uint32_t card_memory_lget(uint32_t address) {
    const uint32_t o = card_memory_offset(address);
    if (whole_in_buffer(o, 4)) return read_be32(card_memory_host + o);
    return (uint32_t)card_byte(o, 0) << 24 | (uint32_t)card_byte(o, 1) << 16 |
           (uint32_t)card_byte(o, 2) << 8 | card_byte(o, 3);
}

static uint32_t card_memory_wget(uint32_t address) {
    const uint32_t o = card_memory_offset(address);
    return (uint32_t)card_byte(o, 0) << 8 | card_byte(o, 1);
}

static uint32_t card_memory_bget(uint32_t address) { return card_memory_host[card_memory_offset(address)]; }

static void card_memory_lput(uint32_t address, uint32_t value) {
    const uint32_t o = card_memory_offset(address);
    if (whole_in_buffer(o, 4)) {
        write_be32(card_memory_host + o, value);
    } else {
        for (uint32_t i = 0; i < 4; i++) card_byte(o, i) = (uint8_t)(value >> (24 - 8 * i));
    }
    card_memory_track_long(o);
}

static void card_memory_wput(uint32_t address, uint32_t value) {
    const uint32_t o = card_memory_offset(address);
    card_byte(o, 0) = (uint8_t)(value >> 8);
    card_byte(o, 1) = (uint8_t)value;
    card_memory_track_word(o);
}

static void card_memory_bput(uint32_t address, uint32_t value) {
    const uint32_t o = card_memory_offset(address);
    card_memory_host[o] = (uint8_t)value;
    card_memory_track_byte(o);
}

static uint8_t* card_memory_host_pointer(uint32_t address) {
    return card_memory_host + card_memory_offset(address);
}

int card_memory_check(uint32_t address, uint32_t size) {
    return (uint64_t)card_memory_offset(address) + size < card_memory_size;
}

memory_bank card_bank = {card_memory_lget, card_memory_wget, card_memory_bget,         card_memory_lput,
                         card_memory_wput, card_memory_bput, card_memory_host_pointer, card_memory_check};

void card_memory_bank_init() { card_memory_bank = &card_bank; }

uint8_t* card_host_pointer_of(uint32_t address) {
    if (!card_memory_host || memory_bank_table[address >> 16] != &card_bank) return nullptr;
    return card_memory_host + card_memory_offset(address);
}

// ---------------------------------------------------------------------------
// Copies into the host card image

// The image, when there is one to copy into; its rows hold bytes_per_row
// bytes of which row_bytes are pixels.
struct image_target {
    uint8_t* pixels;
    size_t bytes_per_row, row_bytes, rows;
};

static bool lock_target(image_target* t) {
    const host_card_mode_record& m = card_host_mode;
    if (!m.valid || m.bytes_per_row <= 0 || m.image_width <= 0 || m.image_height <= 0) return false;
    uint8_t* pixels = lock_card_image();
    if (!pixels) return false;
    t->pixels = pixels;
    t->bytes_per_row = (size_t)m.bytes_per_row;
    t->row_bytes = (size_t)m.image_width * (size_t)(m.bytes_per_pixel > 0 ? m.bytes_per_pixel : 1);
    if (t->row_bytes > t->bytes_per_row) t->row_bytes = t->bytes_per_row;
    t->rows = (size_t)m.image_height;
    return true;
}

// Copies length bytes from source to image row `row` at byte column
// `column`, keeping the destination inside the image row and the source
// inside card memory.
static void copy_clipped(const image_target& t, size_t row, int64_t column, uintptr_t s, int64_t length) {
    if (row >= t.rows || length <= 0 || !card_memory_host) return;
    // The source bounds: card memory only.
    const uintptr_t lo = (uintptr_t)card_memory_host, hi = lo + card_memory_size;
    int64_t skip = 0;
    if (s < lo) {
        if (lo - s >= (uint64_t)length) return;
        skip = (int64_t)(lo - s);
    }
    if (column + skip < 0) skip = -column;
    if (skip >= length) return;
    const uintptr_t first = s + (uintptr_t)skip;
    if (first >= hi) return;
    int64_t count = length - skip;
    if ((uint64_t)count > hi - first) count = (int64_t)(hi - first);
    const int64_t at = column + skip;
    if ((uint64_t)at >= t.row_bytes) return;
    if ((uint64_t)(at + count) > t.row_bytes) count = (int64_t)t.row_bytes - at;
    std::memcpy(t.pixels + row * t.bytes_per_row + (size_t)at, reinterpret_cast<const uint8_t*>(first),
                (size_t)count);
}

void flush_vram_line() {
    pending_vram_line_record& p = pending_vram_line;
    if (p.start < 0) return;
    mark_card_lines_dirty(p.row, p.row);
    image_target t;
    if (lock_target(&t) && p.row >= 0) {
        const uint32_t column = p.dirty_start - (uint32_t)p.start;
        copy_clipped(t, (size_t)p.row, column, (uintptr_t)card_memory_host + p.dirty_start,
                     (int64_t)p.dirty_end - (int64_t)p.dirty_start);
        unlock_card_image();
    }
    drop_pending_line();
}

static void refresh_rows(const uint8_t* source, int source_bytes_per_row, int x, int y, int w, int h) {
    mark_card_lines_dirty(y, y + h - 1);
    image_target t;
    if (w <= 0 || h <= 0 || !lock_target(&t)) return;
    const int64_t bytes_per_pixel = card_state.bytes_per_pixel;
    const int64_t row_length = (int64_t)w * bytes_per_pixel;
    const int64_t column = (int64_t)x * bytes_per_pixel;
    for (int64_t r = 0; r < h; r++) {
        const int64_t row = (int64_t)y + r;
        if (row >= (int64_t)t.rows) break;
        if (row >= 0)
            copy_clipped(t, (size_t)row, column,
                         (uintptr_t)source + (uintptr_t)(r * (int64_t)source_bytes_per_row), row_length);
    }
    unlock_card_image();
}

void refresh_rect(const uint8_t* source, int source_bytes_per_row, int x, int y, int w, int h) {
    refresh_rows(source, source_bytes_per_row, x, y, w, h);
}

void refresh_fill(const uint8_t* row, int x, int y, int w, int h) { refresh_rows(row, 0, x, y, w, h); }

void refresh_rect_simple(const uint8_t* source, int source_bytes_per_row, int x, int y, int w, int h) {
    refresh_rect(source, source_bytes_per_row, x, y, w, h);
}

void picasso_refresh() {
    if (!card_screen_shown) return;
    if (card_state.frame_address == 0) {
        std::fputs("ERROR - picasso_refresh() can't refresh!\n", stdout);
        return;
    }
    const uint8_t* frame = card_host_pointer_of(card_state.frame_address);
    if (frame)
        refresh_rect(frame, card_state.bytes_per_row, 0, 0, card_state.width, card_state.height);
    else
        mark_card_lines_dirty(0, card_state.height - 1);
    std::fputs("picasso_refresh() successful.\n", stdout);
}

int renderinfo_on_screen(const uint8_t* memory) {
    if (!card_screen_shown || !memory) return 0;
    return memory == card_host_pointer_of(card_state.frame_address) ? 1 : 0;
}

void card_screen_switched(int on) {
    drop_pending_line();
    picasso_refresh();
    std::printf("SetSwitch() - showing %s screen\n", on ? "picasso96" : "amiga");
}
