// The graphics card: its memory, its displayed mode, its calls and the card
// screen.
#pragma once

#include <cstdint>

#include "core/memory.h"

extern int card_screen_requested;  // asked for by the card's switch call
extern int card_screen_shown;      // what the frame end last switched to

// The displayed mode of the card; cleared as a whole by card_reset.
struct card_state_record {
    int rgb_format;           // RGB format number of the displayed frame
    uint8_t palette[256][4];  // r, g, b, pad: colours of 1-byte-per-pixel modes
    uint32_t frame_address;   // Amiga address of the first displayed byte
    uint32_t frame_extent;    // frame_address + bytes_per_row * height
    uint16_t width, virtual_width;
    uint16_t bytes_per_row;  // virtual_width * bytes_per_pixel
    uint16_t height, virtual_height;
    uint8_t depth, flags;
    int x_offset, y_offset;  // panning
    uint8_t bytes_per_pixel;
    uint8_t card_found;  // 1 after the first successful probe
};
extern card_state_record card_state;

// At most one card-memory row written by the CPU and not yet copied to the
// host card image; offsets are card-memory offsets, start -1 for none.
struct pending_vram_line_record {
    int64_t start, end;
    int row;
    uint32_t dirty_start, dirty_end;
};
extern pending_vram_line_record pending_vram_line;

// Byte k (0 leftmost) of entry v is bit 7 - k of v.
extern uint8_t planar_to_chunky_table[256][8];

// The card's memory bank (slot order lget, wget, bget, lput, wput, bput,
// host_pointer, check); card_memory_bank_init points the AutoConfig board's
// card_memory_bank at it.
extern memory_bank card_bank;

// card.cpp: card memory and the host refresh
void card_memory_bank_init();
// The card-memory offset of an Amiga address: always inside the buffer.
uint32_t card_memory_offset(uint32_t address);
// True when offset + size lies strictly below the card's memory size.
int card_memory_check(uint32_t address, uint32_t size);
// The host bytes of an Amiga address when the card bank is mapped there, or
// null.
uint8_t* card_host_pointer_of(uint32_t address);
void flush_vram_line();
// Copies h rows of w pixels from card memory (source: the rectangle's first
// byte) into the host card image at pixel (x, y); clipped to the image.
void refresh_rect(const uint8_t* source, int source_bytes_per_row, int x, int y, int w, int h);
// The same with one source row copied into every row.
void refresh_fill(const uint8_t* row, int x, int y, int w, int h);
void refresh_rect_simple(const uint8_t* source, int source_bytes_per_row, int x, int y, int w, int h);
void picasso_refresh();
// 1 when the card screen is shown and memory is the host pointer of the
// displayed frame's first byte.
int renderinfo_on_screen(const uint8_t* memory);
void card_screen_switched(int on);

// The card's display modes, sorted by compare_card_modes; the names are
// written by the first card_reset.
struct card_mode_record {
    uint32_t width, height, bytes_per_pixel, refresh_rate;
    char name[28];
};
constexpr int CARD_MODE_LIMIT = 64;
extern card_mode_record card_modes[CARD_MODE_LIMIT];
extern int card_mode_count;
// Largest (width, height) of planar, chunky, hi-colour, true-colour and
// true-alpha modes.
extern uint32_t card_max_sizes[5][2];
extern uint16_t card_pixel_formats;  // Picasso96 RGB-format bits offered
// 1 until the one-time work of card_reset has run; a test sets it again to
// rebuild the mode list from another host description.
extern int card_first_reset;

// modes.cpp: card state, mode list and board records
void card_power_on();
void card_reset();
// Sort order of card_modes: wider first, then taller, then fewer bytes per
// pixel; negative when a sorts before b.
int compare_card_modes(const card_mode_record& a, const card_mode_record& b);
int GetBytesPerPixel(uint32_t rgb_format);
// Prints the ModeInfo at address on standard output (a debugging aid).
void dump_modeinfo(uint32_t address);
uint32_t rtg_probe_card();
uint32_t rtg_init_board();

// calls.cpp: the call table, switching, palette and display set-up
void card_calls_install();
// The card's entry from the emulator-control trap for calls 16-35: the
// table entry's answer, 0 for an empty entry, and 0 for every call while the
// card has no memory (call 34 keeps its 1 when no card is configured at all).
uint32_t card_call(uint32_t number);

// draw.cpp, planar.cpp: the drawing calls (17, 24, 25, 27, 28, 30, 31, 32)
void build_planar_to_chunky_table();
void card_drawing_calls_install();

// What the drawing calls share (draw.cpp). A RenderInfo as read from Amiga
// memory: host is the host pointer of memory, which passed its bank's check
// for 1 byte; nothing may be reached through it before card_checked_rows
// has passed for the bytes concerned.
struct card_renderinfo {
    uint32_t memory;
    int32_t bytes_per_row;  // signed
    uint32_t rgb_format;
    uint8_t* host;
};
// 0 (after the message) when Memory fails its bank's check.
int read_renderinfo(uint32_t address, card_renderinfo* out);
// The host byte range [lo, end) that a checked area covers.
struct card_extent {
    uint8_t* first;  // the first row's first byte
    uint8_t* lo;
    uint8_t* end;
};
enum card_access { CARD_READ, CARD_WRITE };
// Checks rows rows of row_bytes bytes, the first at memory + offset, the
// others stride bytes apart (stride may be negative), as one extent (from
// the lowest byte of any row to the highest, 64-bit arithmetic): every
// 64 KB page of it must hold the bank that holds memory, and that bank's
// check must pass for the whole span; CARD_WRITE also refuses the ROM.
// Returns 1 and fills out (may be null), or 0; an empty area gives 0.
int card_checked_rows(uint32_t memory, int64_t offset, int64_t stride, int64_t row_bytes, int64_t rows,
                      card_access access, card_extent* out);
// The destination rectangle of a drawing call: w pixels of bpp bytes in h
// rows from pixel (x, y) of ri, checked for writing as card_checked_rows
// does; 0 after the RenderInfo message when it fails.
int card_checked_rect(const card_renderinfo& ri, int x, int y, int w, int h, int bpp, card_extent* out);
// Flushes a pending CPU line; the first step of every drawing call.
void card_drawing_begin();
// The refresh at the end of a drawing call: when ri is the displayed frame,
// the h rows (1 for CARD_REFRESH_FILL) of w pixels at ri.memory + offset,
// of card_state.bytes_per_pixel bytes each as the refresh copies them, are
// checked as above and handed to the refresh; nothing when they fail.
enum card_refresh_kind { CARD_REFRESH_RECT, CARD_REFRESH_FILL, CARD_REFRESH_SIMPLE };
void card_refresh_drawn(const card_renderinfo& ri, int64_t offset, int x, int y, int w, int h,
                        card_refresh_kind kind);
// A pen or colour stored into one pixel of bpp bytes: 1: bits 7-0; 2: bits
// 15-0 big-endian; 4: bits 31-0 big-endian; 3: bits 7-0, then 23-16, then
// 15-8 (the documented order of pens and colours), exactly the pixel's
// three bytes. COMPLEMENT XORs the pixel with the same bytes.
template <int BPP>
inline void card_store_pixel(uint8_t* p, uint32_t v) {
    if constexpr (BPP == 1) {
        p[0] = (uint8_t)v;
    } else if constexpr (BPP == 2) {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else if constexpr (BPP == 3) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 16);
        p[2] = (uint8_t)(v >> 8);
    } else {
        p[0] = (uint8_t)(v >> 24);
        p[1] = (uint8_t)(v >> 16);
        p[2] = (uint8_t)(v >> 8);
        p[3] = (uint8_t)v;
    }
}
template <int BPP>
inline void card_complement_pixel(uint8_t* p, uint32_t v) {
    uint8_t bytes[BPP];
    card_store_pixel<BPP>(bytes, v);
    for (int i = 0; i < BPP; i++) p[i] ^= bytes[i];
}
// The drawing calls, as card_call_table holds them.
uint32_t rtg_fill_rect();
uint32_t BlitRect();
uint32_t BlitTemplate();
uint32_t rtg_copy_rect_between();
uint32_t BlitPattern();
uint32_t InvertRect();
// planar.cpp
uint32_t BlitPlanar2Chunky();
uint32_t BlitPlanar2Direct();
