// The graphics card: its memory, its displayed mode, its calls and the card
// screen.
#pragma once

#include <cstdint>

extern int card_screen_requested;  // asked for by the card's switch call
extern int card_screen_shown;      // what the frame end last switched to

// The displayed mode of the card; cleared as a whole by card_reset.
struct card_state_record {
    int rgb_format;            // RGB format number of the displayed frame
    uint8_t palette[256][4];   // r, g, b, pad: colours of 1-byte-per-pixel modes
    uint32_t frame_address;    // Amiga address of the first displayed byte
    uint32_t frame_extent;     // frame_address + bytes_per_row * height
    uint16_t width, virtual_width;
    uint16_t bytes_per_row;    // virtual_width * bytes_per_pixel
    uint16_t height, virtual_height;
    uint8_t depth, flags;
    int x_offset, y_offset;    // panning
    uint8_t bytes_per_pixel;
    uint8_t card_found;        // 1 after the first successful probe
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

// card.cpp: card memory and the host refresh
void card_memory_bank_init();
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

// modes.cpp: card state, mode list and board records
void card_reset();
int GetBytesPerPixel(uint32_t rgb_format);
uint32_t rtg_probe_card();
uint32_t rtg_init_board();

// calls.cpp: the call table, switching, palette and display set-up
void card_calls_install();

// draw.cpp, planar.cpp: the drawing calls (17, 24, 25, 27, 28, 30, 31, 32)
void build_planar_to_chunky_table();
void card_drawing_calls_install();
