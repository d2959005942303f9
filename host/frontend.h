// Operations the core and the chips call on the host front end, and the host
// image the chipset renderer draws into. The table starts out headless: there
// is always a "display", no window, and the frames are drawn into memory where
// tests can look at them. The X11 front end puts its own operations in before
// start-up.
#pragma once

#include <cstdint>

// The memory the renderer writes Amiga pixels into, filled by
// host_display_open. The headless image is 32 bits per pixel in block mode,
// each pixel a host-endian uint32_t 0x00RRGGBB (the colour tables give
// headless pixels in that form).
struct host_frame_buffer_record {
    uint8_t* pixels;       // row 0 of the memory the renderer writes
    uint8_t* line_buffer;  // a one-row buffer, or null in block mode
    int bytes_per_row;
    int bytes_per_pixel;
    int width, height;
    int max_block_lines;  // 100: rows put in runs with put_host_block; 0: each row put with put_host_line
};
extern host_frame_buffer_record host_frame_buffer;

// The card screen's host side: the mode the graphics card shows, the sizes
// it may offer, and the rows of the host card image still to be put.
struct host_card_mode_record {
    int width, height, depth;
    int bytes_per_row;              // of the host card image
    int bytes_per_pixel;            // the host's, as in host_frame_buffer
    int valid;                      // 0 until the first set_host_card_mode
    int image_width, image_height;  // the pixels the host card image holds (0: no image)
};
struct host_card_size {
    int width, height, bytes_per_pixel, refresh_rate;
};
constexpr int CARD_DIRTY_LINES = 1025;  // one more than the tallest card mode: the end marker
constexpr int CARD_MODES_MAX = 64;
extern host_card_mode_record card_host_mode;
extern uint8_t card_dirty_lines[CARD_DIRTY_LINES];
// Sets card_dirty_lines for first..last; first is marked even when last is
// smaller.
void mark_card_lines_dirty(int first, int last);
// Clears the end marker at height, then puts each run of set flags with
// put(first row, row count) and clears them.
void put_dirty_card_rows(int height, void (*put)(int first_row, int rows));
// The Picasso96 RGB-format flag of a host pixel layout (0 for none).
int card_format_of_host_pixels(int bits_per_pixel, int depth);
// The built-in card sizes that fit a screen of the given size, in their
// order, into sizes (at most CARD_MODES_MAX, refresh rate 75); the greatest
// width and height offered into *widest and *tallest. Returns the count.
int offer_card_sizes(int screen_width, int screen_height, int bytes_per_pixel, host_card_size* sizes,
                     int* widest, int* tallest);

// The headless stand-in for a host screen that card modes are taken from:
// its size and pixel layout (a size of 0 x 0 offers no mode). The card image
// is width x height of the largest offered mode, rows packed, and lives
// until exit (or until a later list of modes needs another size).
struct headless_card_screen_record {
    int width, height, bits_per_pixel, depth;
};
extern headless_card_screen_record headless_card_screen;
struct headless_card_image_state {
    uint8_t* pixels;
    int width, height, bytes_per_row, bytes_per_pixel;
    int palette_loads;  // load_card_palette_to_host calls
    int last_palette_first, last_palette_count;
};
extern headless_card_image_state headless_card_image;

// The headless image and what was sent to it since host_display_open (or
// clear_headless_counts).
struct headless_display_state {
    uint32_t* image;  // width x height pixels, rows packed; lives until exit
    int width, height;
    int rows_put;                           // put_host_line calls
    int last_row;                           // the row of the last one (-1: none)
    int blocks_put;                         // put_host_block calls
    int rows_in_blocks;                     // the rows they covered (none for a last row before the first)
    int last_block_first, last_block_last;  // -1: none
    int frames_synced;                      // sync_host_frame calls
    int card_screen;                        // the last switch_host_display value
};
extern headless_display_state headless_display;

// frontend.cpp (the headless front end, and what every front end shares)
void clamp_display_size();  // current_options.display_width/height, in place
void headless_put_host_line(int row);
void headless_put_host_block(int first_row, int last_row);
void headless_sync_host_frame(int first_row, int last_row);
void headless_switch_host_display(int card_screen);
void headless_set_host_card_mode(int width, int height, int depth);
int headless_list_host_card_modes(int* formats, host_card_size* sizes);
void headless_load_card_palette_to_host(const uint8_t (*palette)[4], int first, int count);
uint8_t* headless_lock_card_image();
void headless_pace_host_frame(uint32_t colour_clocks);  // never waits: tests and benchmarks run flat out
void clear_headless_counts();
uint32_t headless_pixel(int x, int y);     // 0 outside the image
int headless_write_ppm(const char* path);  // binary PPM (P6); 1 = written
int write_ppm_image(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels);

// A front end that fills only the first four keeps the headless frame
// operations, so the renderer always has somewhere to send its rows.
struct host_frontend_ops {
    int (*open_x_display)();
    int (*host_display_open)();
    void (*host_display_close)();
    void (*poll_host_events)();
    void (*put_host_line)(int row) = headless_put_host_line;  // only when max_block_lines is 0
    void (*put_host_block)(int first_row, int last_row) = headless_put_host_block;
    void (*sync_host_frame)(int first_row, int last_row) = headless_sync_host_frame;  // once per drawn frame
    void (*switch_host_display)(int card_screen) = headless_switch_host_display;      // 1 card, 0 Amiga
    void (*set_host_card_mode)(int width, int height, int depth) = headless_set_host_card_mode;
    // The host pixel format flag into *formats, the sizes the card may offer
    // into sizes (at most CARD_MODES_MAX); returns their number.
    int (*list_host_card_modes)(int* formats, host_card_size* sizes) = headless_list_host_card_modes;
    // palette: 256 entries of r, g, b, pad bytes.
    void (*load_card_palette_to_host)(const uint8_t (*palette)[4], int first,
                                      int count) = headless_load_card_palette_to_host;
    uint8_t* (*lock_card_image)() = headless_lock_card_image;
    // At every frame end, before the host events are taken, with the
    // length of the frame just ended.
    void (*pace_host_frame)(uint32_t colour_clocks) = headless_pace_host_frame;
};

extern host_frontend_ops host_frontend;
extern const host_frontend_ops headless_frontend;

inline int open_x_display() { return host_frontend.open_x_display(); }
inline int host_display_open() { return host_frontend.host_display_open(); }
inline void host_display_close() { host_frontend.host_display_close(); }
inline void poll_host_events() { host_frontend.poll_host_events(); }
inline void put_host_line(int row) { host_frontend.put_host_line(row); }
inline void put_host_block(int first_row, int last_row) { host_frontend.put_host_block(first_row, last_row); }
inline void sync_host_frame(int first_row, int last_row) {
    host_frontend.sync_host_frame(first_row, last_row);
}
inline void switch_host_display(int card_screen) { host_frontend.switch_host_display(card_screen); }
inline void set_host_card_mode(int width, int height, int depth) {
    host_frontend.set_host_card_mode(width, height, depth);
}
inline int list_host_card_modes(int* formats, host_card_size* sizes) {
    return host_frontend.list_host_card_modes(formats, sizes);
}
inline void load_card_palette_to_host(const uint8_t (*palette)[4], int first, int count) {
    host_frontend.load_card_palette_to_host(palette, first, count);
}
inline uint8_t* lock_card_image() { return host_frontend.lock_card_image(); }
inline void pace_host_frame(uint32_t colour_clocks) { host_frontend.pace_host_frame(colour_clocks); }
inline void unlock_card_image() {}
inline int dac_bits_per_gun() { return 8; }

// x11_display.cpp (the X11 front end library)
void install_x11_frontend();
