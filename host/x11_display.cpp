// The X11 front end: the connection to the X server, the window with its
// host image, and the event queue. The chipset renderer writes into the
// image through host_frame_buffer and puts finished rows to the window in
// blocks; closing the window quits the emulator.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

#include "core/host_stubs.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/frontend.h"
#include "host/x11_input.h"

static Display* display;
static Window window;
static XImage* amiga_host_image;
static GC window_gc;
static Atom wm_protocols;
static Atom wm_delete_window;
static int host_display_ready;
static int redraw_needed;      // an Expose arrived: the next poll puts the whole image
static int window_shows_card;  // the last switch_host_display value; the card screen comes later

constexpr int BLOCK_LINES = 100;  // rows per put_host_block run
constexpr long WINDOW_EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                   EnterWindowMask | LeaveWindowMask | PointerMotionMask | ExposureMask |
                                   FocusChangeMask;

static int x11_open_x_display() {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Can't connect to X server %s\n", XDisplayName(nullptr));
        return 0;
    }
    return 1;
}

// Bits per pixel of the server's pixmap format of the given depth, or 0.
static int pixmap_bits_per_pixel(int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count && !bits; i++)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

static int x11_host_display_open() {
    host_display_ready = 0;
    window_shows_card = 0;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const int bits_per_pixel = pixmap_bits_per_pixel(depth);
    if (!bits_per_pixel) {
        std::fputs("Your X server is feeling ill.\n", stderr);
        return 0;
    }

    clamp_display_size();
    const int width = current_options.display_width;
    const int height = current_options.display_height;

    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.event_mask = WINDOW_EVENT_MASK;
    attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    window = XCreateWindow(display, root, 0, 0, (unsigned)width, (unsigned)height, 0, depth, InputOutput,
                           visual, CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &attributes);
    if (!window) {
        std::fputs("Can't create the window.\n", stderr);
        return 0;
    }
    XStoreName(display, window, "TYX");
    wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wm_delete_window, 1);
    XMapWindow(display, window);

    std::fputs("Using normal image buffer.\n", stdout);
    const size_t bytes_per_pixel = ((size_t)bits_per_pixel + 7) / 8;
    const size_t image_bytes = (size_t)width * (size_t)height * bytes_per_pixel;
    char* data = static_cast<char*>(alloc_or_abort(image_bytes));
    std::memset(data, 0, image_bytes);  // black until the chipset draws
    amiga_host_image = XCreateImage(display, visual, (unsigned)depth, ZPixmap, 0, data, (unsigned)width,
                                    (unsigned)height, 32, 0);
    if (!amiga_host_image) {
        std::fputs("Can't create the host image.\n", stderr);
        return 0;
    }
    if ((size_t)amiga_host_image->bytes_per_line != (size_t)width * bytes_per_pixel)
        std::fputs("Possible bug here... graphics may look strange.\n", stderr);
    host_frame_buffer.pixels = reinterpret_cast<uint8_t*>(amiga_host_image->data);
    host_frame_buffer.line_buffer = nullptr;
    host_frame_buffer.bytes_per_row = amiga_host_image->bytes_per_line;
    host_frame_buffer.bytes_per_pixel = bits_per_pixel / 8;
    host_frame_buffer.width = width;
    host_frame_buffer.height = height;
    host_frame_buffer.max_block_lines = BLOCK_LINES;
    window_gc = XCreateGC(display, window, 0, nullptr);
    redraw_needed = 0;
    host_display_ready = 1;
    x11_input_open(display, window);
    return 1;
}

static void x11_host_display_close() {
    if (!host_display_ready) return;
    x11_input_close();
    XFlush(display);
    XSync(display, False);
}

// Rows first..last of the image, clipped to it, to the same place in the
// window.
static void put_image_rows(int first_row, int last_row) {
    if (!host_display_ready) return;
    if (first_row < 0) first_row = 0;
    if (last_row >= amiga_host_image->height) last_row = amiga_host_image->height - 1;
    if (last_row < first_row) return;
    XPutImage(display, window, window_gc, amiga_host_image, 0, first_row, 0, first_row,
              (unsigned)amiga_host_image->width, (unsigned)(last_row - first_row + 1));
}

static void x11_put_host_line(int row) { put_image_rows(row, row); }
static void x11_put_host_block(int first_row, int last_row) { put_image_rows(first_row, last_row); }

// Once per drawn frame: hand the queued puts to the server without waiting
// for it.
static void x11_sync_host_frame(int, int) {
    if (host_display_ready) XFlush(display);
}

static void x11_switch_host_display(int card_screen) { window_shows_card = card_screen; }

static void x11_poll_host_events() {
    if (!host_display_ready) return;
    x11_input_poll_begin();
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (x11_input_event(event)) continue;
        if (event.type == Expose)
            redraw_needed = 1;
        else if (event.type == ClientMessage && event.xclient.message_type == wm_protocols &&
                 (Atom)event.xclient.data.l[0] == wm_delete_window)
            request_quit();
    }
    if (redraw_needed) {
        XPutImage(display, window, window_gc, amiga_host_image, 0, 0, 0, 0, (unsigned)amiga_host_image->width,
                  (unsigned)amiga_host_image->height);
        redraw_needed = 0;
    }
    x11_input_poll_end();
}

void install_x11_frontend() {
    host_frontend = {x11_open_x_display,   x11_host_display_open,  x11_host_display_close,
                     x11_poll_host_events, x11_put_host_line,      x11_put_host_block,
                     x11_sync_host_frame,  x11_switch_host_display};
}
