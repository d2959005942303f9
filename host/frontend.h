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

// x11_display.cpp (the X11 front end library)
void install_x11_frontend();
