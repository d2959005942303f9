// The host front-end table and the headless front end it starts with: there
// is always a "display", no window, and the Amiga screen is drawn into a
// 32-bit image in memory that tests can read back or write out as a PPM.
// The display size clamp lives here because every front end applies it.
#include "host/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host_stubs.h"
#include "core/options.h"
#include "host/colour_tables.h"

host_frame_buffer_record host_frame_buffer;
headless_display_state headless_display = {nullptr, 0, 0, 0, -1, 0, 0, -1, -1, 0, 0};

constexpr int MIN_WIDTH = 320;
constexpr int MAX_WIDTH = 65528;  // the widest multiple of 8 an X window can be
constexpr int MIN_HEIGHT = 200;
constexpr int MAX_HEIGHT_SINGLE = 300;
constexpr int MAX_HEIGHT = 600;
constexpr int HEADLESS_BYTES_PER_PIXEL = 4;
constexpr int BLOCK_LINES = 100;  // rows per put_host_block run in block mode

void clamp_display_size() {
    option_record& o = current_options;
    if (o.display_width < MIN_WIDTH) o.display_width = MIN_WIDTH;
    if (o.display_width > MAX_WIDTH) o.display_width = MAX_WIDTH;
    if (o.display_height < MIN_HEIGHT) o.display_height = MIN_HEIGHT;
    if (!o.line_doubling && o.display_height > MAX_HEIGHT_SINGLE) o.display_height = MAX_HEIGHT_SINGLE;
    if (o.display_height > MAX_HEIGHT) o.display_height = MAX_HEIGHT;
    o.display_width = (o.display_width + 7) & ~7;
}

void clear_headless_counts() {
    headless_display_state& d = headless_display;
    d.rows_put = 0;
    d.last_row = -1;
    d.blocks_put = 0;
    d.rows_in_blocks = 0;
    d.last_block_first = d.last_block_last = -1;
    d.frames_synced = 0;
}

static int headless_open_x_display() { return 1; }

// A second open reuses the image when the size is unchanged (so row pointers
// taken from host_frame_buffer stay valid) and replaces it otherwise; either
// way it starts black.
static int headless_display_open() {
    clamp_display_size();
    const int width = current_options.display_width;
    const int height = current_options.display_height;
    headless_display_state& d = headless_display;
    const size_t count = (size_t)width * (size_t)height;
    if (!d.image || (size_t)d.width * (size_t)d.height != count) {
        std::free(d.image);
        d.image = static_cast<uint32_t*>(alloc_or_abort(count * sizeof(uint32_t)));
    }
    std::memset(d.image, 0, count * sizeof(uint32_t));
    d.width = width;
    d.height = height;
    d.card_screen = 0;
    clear_headless_counts();

    host_frame_buffer.pixels = reinterpret_cast<uint8_t*>(d.image);
    host_frame_buffer.line_buffer = nullptr;
    host_frame_buffer.bytes_per_row = width * HEADLESS_BYTES_PER_PIXEL;
    host_frame_buffer.bytes_per_pixel = HEADLESS_BYTES_PER_PIXEL;
    host_frame_buffer.width = width;
    host_frame_buffer.height = height;
    host_frame_buffer.max_block_lines = BLOCK_LINES;
    // The colour model of the image: TrueColor, 8 bits per channel at
    // 0xFF0000, 0xFF00 and 0xFF, 4 bytes per pixel.
    build_host_colour_table(8, 8, 8, 16, 8, 0);
    return 1;
}

// The image stays until exit: the renderer may still hold row pointers.
static void headless_display_close() {}
static void headless_poll_host_events() {}

void headless_put_host_line(int row) {
    headless_display.rows_put++;
    headless_display.last_row = row;
}

void headless_put_host_block(int first_row, int last_row) {
    headless_display_state& d = headless_display;
    d.blocks_put++;
    if (last_row >= first_row) d.rows_in_blocks += last_row - first_row + 1;
    d.last_block_first = first_row;
    d.last_block_last = last_row;
}

void headless_sync_host_frame(int, int) { headless_display.frames_synced++; }

void headless_switch_host_display(int card_screen) { headless_display.card_screen = card_screen; }

host_card_mode_record card_host_mode;
uint8_t card_dirty_lines[CARD_DIRTY_LINES];

void mark_card_lines_dirty(int first, int last) {
    if (first < 0 || first >= CARD_DIRTY_LINES - 1) return;
    if (last >= CARD_DIRTY_LINES - 1) last = CARD_DIRTY_LINES - 2;
    card_dirty_lines[first] = 1;
    for (int r = first + 1; r <= last; r++) card_dirty_lines[r] = 1;
}

void put_dirty_card_rows(int height, void (*put)(int first_row, int rows)) {
    if (height < 0) return;
    if (height > CARD_DIRTY_LINES - 1) height = CARD_DIRTY_LINES - 1;
    card_dirty_lines[height] = 0;
    int run = -1;
    for (int r = 0; r <= height; r++) {
        if (card_dirty_lines[r]) {
            card_dirty_lines[r] = 0;
            if (run < 0) run = r;
        } else if (run >= 0) {
            put(run, r - run);
            run = -1;
        }
    }
}

int card_format_of_host_pixels(int bits_per_pixel, int depth) {
    switch (bits_per_pixel) {
        case 8:
            return 0x0002;  // CLUT
        case 16:
            return depth == 15 ? 0x0020 : depth == 16 ? 0x0010 : 0;  // R5G5B5PC, R5G6B5PC
        case 24:
            return 0x0008;  // B8G8R8
        case 32:
            return 0x0200;  // B8G8R8A8
        default:
            return 0;
    }
}

int offer_card_sizes(int screen_width, int screen_height, int bytes_per_pixel, host_card_size* sizes,
                     int* widest, int* tallest) {
    static const int built_in[][2] = {{320, 200},  {320, 240},  {320, 256},  {320, 400},
                                      {640, 350},  {640, 480},  {640, 512},  {800, 600},
                                      {1024, 768}, {1152, 864}, {1280, 1024}};
    int count = 0, w = 0, h = 0;
    for (const auto& size : built_in) {
        if (size[0] > screen_width || size[1] > screen_height || count >= CARD_MODES_MAX) continue;
        if (sizes) sizes[count] = {size[0], size[1], bytes_per_pixel, 75};
        count++;
        if (size[0] > w) w = size[0];
        if (size[1] > h) h = size[1];
    }
    if (widest) *widest = w;
    if (tallest) *tallest = h;
    return count;
}

headless_card_screen_record headless_card_screen = {0, 0, 32, 24};
headless_card_image_state headless_card_image = {nullptr, 0, 0, 0, 0, 0, -1, 0};

void headless_set_host_card_mode(int width, int height, int depth) {
    const headless_card_image_state& i = headless_card_image;
    card_host_mode = {width, height, depth, i.bytes_per_row, i.bytes_per_pixel, 1, i.width, i.height};
}

// The sizes of the headless screen description; the card image is made (or
// remade, for another size) as large as the largest of them, black.
int headless_list_host_card_modes(int* formats, host_card_size* sizes) {
    const headless_card_screen_record& s = headless_card_screen;
    if (formats) *formats = card_format_of_host_pixels(s.bits_per_pixel, s.depth);
    const int bytes_per_pixel = s.bits_per_pixel / 8;
    int widest = 0, tallest = 0;
    const int count = offer_card_sizes(s.width, s.height, bytes_per_pixel, sizes, &widest, &tallest);
    headless_card_image_state& i = headless_card_image;
    if (count == 0 || bytes_per_pixel <= 0) return count;
    const size_t bytes = (size_t)widest * (size_t)bytes_per_pixel * (size_t)tallest;
    if (!i.pixels || (size_t)i.bytes_per_row * (size_t)i.height != bytes) {
        std::free(i.pixels);
        i.pixels = static_cast<uint8_t*>(alloc_or_abort(bytes));
    }
    std::memset(i.pixels, 0, bytes);
    i.width = widest;
    i.height = tallest;
    i.bytes_per_pixel = bytes_per_pixel;
    i.bytes_per_row = widest * bytes_per_pixel;
    return count;
}

void headless_load_card_palette_to_host(const uint8_t (*)[4], int first, int count) {
    headless_card_image.palette_loads++;
    headless_card_image.last_palette_first = first;
    headless_card_image.last_palette_count = count;
}
uint8_t* headless_lock_card_image() { return headless_card_image.pixels; }
void headless_pace_host_frame(uint32_t) {}

uint32_t headless_pixel(int x, int y) {
    const headless_display_state& d = headless_display;
    if (!d.image || x < 0 || y < 0 || x >= d.width || y >= d.height) return 0;
    return d.image[(size_t)y * (size_t)d.width + (size_t)x];
}

int headless_write_ppm(const char* path) {
    const headless_display_state& d = headless_display;
    if (!d.image) return 0;
    return write_ppm_image(path, d.image, d.width, d.height, d.width);
}

// Binary PPM, maxval 255: "P6\n<width> <height>\n255\n", then the rows top
// to bottom as red, green, blue bytes. The top byte of each pixel is dropped.
int write_ppm_image(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels) {
    if (!path || !pixels || width <= 0 || height <= 0 || stride_pixels < width) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    int ok = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
    std::vector<uint8_t> row((size_t)width * 3);
    for (int y = 0; ok && y < height; y++) {
        const uint32_t* source = pixels + (size_t)y * (size_t)stride_pixels;
        for (int x = 0; x < width; x++) {
            row[(size_t)x * 3] = (uint8_t)(source[x] >> 16);
            row[(size_t)x * 3 + 1] = (uint8_t)(source[x] >> 8);
            row[(size_t)x * 3 + 2] = (uint8_t)source[x];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (std::fclose(f) != 0) ok = 0;
    return ok;
}

const host_frontend_ops headless_frontend = {headless_open_x_display,
                                             headless_display_open,
                                             headless_display_close,
                                             headless_poll_host_events,
                                             headless_put_host_line,
                                             headless_put_host_block,
                                             headless_sync_host_frame,
                                             headless_switch_host_display,
                                             headless_set_host_card_mode,
                                             headless_list_host_card_modes,
                                             headless_load_card_palette_to_host,
                                             headless_lock_card_image,
                                             headless_pace_host_frame};

// Headless until a front end puts its own operations in.
host_frontend_ops host_frontend = headless_frontend;
