// The X11 front end: the connection to the X server, the visual and its
// colours, the one window with the host image the chipset draws into (in
// MIT shared memory or ordinary memory), the puts of changed rows, and the
// event queue. Closing the window, or its destruction by another client,
// quits the emulator.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_stubs.h"
#include "core/options.h"
#include "core/startup.h"
#include "host/colour_tables.h"
#include "host/frontend.h"
#include "host/pace.h"
#include "host/x11_input.h"

static Display* display;
static int screen_number;
static Window root_window;
static Window window;
static int window_alive;  // 0 once the window is destroyed
static XVisualInfo visual_info;
static int host_depth, host_bits_per_pixel;
// Set when the server's image byte order differs from the host's; the colour table is then built
// with swapped values, so that pixels can still be stored as native words.
static int swap_pixel_bytes;
static Colormap colormap;
static GC window_gc;
static XImage* amiga_host_image;
static XShmSegmentInfo* amiga_shm_info;
static XImage* card_host_image;
static XShmSegmentInfo* card_shm_info;
// Just the pointer is kept, not a copy, so the caller's array must outlive its use here: it is
// read again each time the window turns to the card screen.
static const uint8_t (*card_palette)[4];  // the last palette the card loaded
static int window_width, window_height;
static int dithering_active;
static Atom wm_protocols;
static Atom wm_delete_window;
static int host_display_ready;
static int redraw_needed;      // an Expose arrived: the next poll puts the whole image
static int window_shows_card;  // the last switch_host_display value
static int shm_attach_failed;  // set by the error handler while attaching a segment
static int attaching_shm;
// Made here, switched by the input code (pointer hidden when idle or with -x).
static Cursor blank_cursor, crosshair_cursor;

// The n-th record belongs to the n-th colour handed out and keeps the Amiga's value for it. The
// card palette is stored through copies, so these records can restore the Amiga colours
// afterwards.
static XColor stored_colours[256];
static XColor darkest_colour, lightest_colour;
static unsigned long allocated_cells[256];
static int allocated_cell_count;  // writable cells reserved in the colormap
static int cells_handed_out;
static int least_colour_sum = 0x7FFF, greatest_colour_sum;

constexpr int BLOCK_LINES = 100;  // rows per put_host_block run
constexpr int CELLS = 256;
constexpr int CROSSHAIR_CURSOR = XC_crosshair;  // 34
// StructureNotify on top of the input and Expose events: a window destroyed
// by another client ends tyx instead of leaving it running without one.
constexpr long WINDOW_EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                   EnterWindowMask | LeaveWindowMask | PointerMotionMask | ExposureMask |
                                   FocusChangeMask | StructureNotifyMask;

// ---------------------------------------------------------------------------
// Errors

static int x_error_handler(Display* d, XErrorEvent* e) {
    // While a segment is being attached, an X error means that the server refused it. It is noted
    // quietly and the caller falls back to an ordinary image.
    if (attaching_shm) {
        shm_attach_failed = 1;
        return 0;
    }
    char text[256];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code,
                 e->minor_code, e->resourceid);
    if (e->error_code == BadWindow && e->resourceid == window) {
        // The window is gone: end as if it had been closed.
        window_alive = 0;
        request_quit();
    }
    // Xlib's own handler would end the process on a protocol error; returning lets the emulator go
    // on after errors that do not concern its window.
    return 0;
}

static void release_shared_image();

static int x_io_error_handler(Display*) {
    std::fputs("Lost the connection to the X server.\n", stderr);
    release_shared_image();
    // Xlib ends the process itself if an I/O error handler returns, so nothing after this point
    // could use the connection anyway.
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Connection, visual and colours

static int x11_open_x_display() {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Can't connect to X server %s\n", XDisplayName(nullptr));
        return 0;
    }
    XSetErrorHandler(x_error_handler);
    XSetIOErrorHandler(x_io_error_handler);
    const int host_order = (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) ? MSBFirst : LSBFirst;
    swap_pixel_bytes = ImageByteOrder(display) != host_order;
    return 1;
}

// The n-th call fills the n-th colour record: a reserved writable cell when
// there is one, else a read-only colour the visual can show.
static int alloc_colour_cell(int r, int g, int b, int* pixel) {
    const int n = cells_handed_out;
    // Past 256 colours the caller gets pixel 0 and still a success, so a table builder that asks
    // for more carries on and no array is overrun.
    if (n >= CELLS) {
        *pixel = 0;
        return 1;
    }
    char spec[16];
    // Each channel is one hex digit, which the X colour syntax scales to the full 16 bits: 15
    // becomes 0xFFFF and 8 becomes 0x8888.
    std::snprintf(spec, sizeof spec, "rgb:%x/%x/%x", r & 15, g & 15, b & 15);
    XColor& c = stored_colours[n];
    XParseColor(display, colormap, spec, &c);
    // XStoreColor changes just the channels flagged here.
    c.flags = DoRed | DoGreen | DoBlue;
    if (n < allocated_cell_count) {
        c.pixel = allocated_cells[n];
        XStoreColor(display, colormap, &c);
    } else {
        // When the colour cannot be had, the nearer extreme stands in. The channel sum runs from 0
        // to 45, so 23 and more gives white and 22 or less gives pixel 0.
        if (!XAllocColor(display, colormap, &c))
            c.pixel = (r + g + b) > 22 ? WhitePixel(display, screen_number) : 0;
    }
    *pixel = (int)c.pixel;
    // The darkest and lightest colours are tracked on the way because the blank cursor and the
    // graphics context need them once all colours are set up.
    const int sum = r + g + b;
    if (sum < least_colour_sum) {
        least_colour_sum = sum;
        darkest_colour = c;
    }
    if (sum > greatest_colour_sum) {
        greatest_colour_sum = sum;
        lightest_colour = c;
    }
    cells_handed_out = n + 1;
    return 1;
}

// Writable cells for the allocator, as many as the colormap gives (up to
// count): stored only after they are allocated.
static void reserve_cells(int count) {
    allocated_cell_count = 0;
    if (count > CELLS) count = CELLS;
    // A failed request allocates nothing, so it is repeated with one cell less until it fits. If
    // even one cell is refused, the count stays 0 and alloc_colour_cell uses read-only colours
    // throughout.
    while (count > 0) {
        unsigned long planes[1];
        if (XAllocColorCells(display, colormap, False, planes, 0, allocated_cells, (unsigned)count)) {
            allocated_cell_count = count;
            return;
        }
        count--;
    }
}

// Needs the visual, the colormap, the dithering decision and the frame buffer's bytes per pixel to
// be settled already. The counters start afresh because cells handed out by an earlier open belong
// to another colormap.
static int setup_host_colours() {
    const int depth = host_depth;
    const int bytes_per_pixel = host_frame_buffer.bytes_per_pixel;
    cells_handed_out = 0;
    least_colour_sum = 0x7FFF;
    greatest_colour_sum = 0;
    if (dithering_active) {
        // Writable cells exist just in visuals with a changeable colormap. Below depth 8 the
        // request is limited to what the depth can address, 16 cells at depth 4.
        if (visual_info.c_class == PseudoColor || visual_info.c_class == GrayScale)
            reserve_cells(depth >= 8 ? CELLS : 1 << depth);
        if (depth == 1)
            build_grey_dither_for_depth(1, alloc_colour_cell);
        else
            build_colour_dither(depth, alloc_colour_cell);
    } else {
        if (depth != 8 && depth != 12 && depth != 15 && depth != 16 && depth != 24) {
            std::fprintf(stderr, "Unsupported bit depth (%d)\n", depth);
            return 0;
        }
        if (visual_info.c_class == GrayScale || visual_info.c_class == PseudoColor) {
            reserve_cells(CELLS);
            build_colour_cube(alloc_colour_cell);
        } else if (visual_info.c_class == TrueColor) {
            int rb, gb, bb, rs, gs, bs;
            channel_mask_bits(visual_info.red_mask, &rb, &rs);
            channel_mask_bits(visual_info.green_mask, &gb, &gs);
            channel_mask_bits(visual_info.blue_mask, &bb, &bs);
            build_host_colour_table(rb, gb, bb, rs, gs, bs);
            // This branch never goes through alloc_colour_cell, so the two extreme colours have to
            // be set by hand.
            XParseColor(display, colormap, "#000000", &darkest_colour);
            XParseColor(display, colormap, "#ffffff", &lightest_colour);
            if (!XAllocColor(display, colormap, &darkest_colour) ||
                !XAllocColor(display, colormap, &lightest_colour))
                std::fputs("Whoops??\n", stderr);
        } else {
            std::fprintf(stderr, "Unsupported visual class (%d)\n", visual_info.c_class);
            return 0;
        }
    }
    replicate_host_colours(bytes_per_pixel);
    // With dithering the table does not hold host pixels but the 16-bit values that dither_row
    // reads as native words, so they must keep the host's byte order.
    if (swap_pixel_bytes && !dithering_active) swap_host_colour_bytes(bytes_per_pixel);
    return 1;
}

static int find_visual() {
    struct choice {
        int depth, c_class;
    };
    // In order of preference, and the first match wins: a server offering TrueColor at both 16 and
    // 24 bits is used at 16. The successful match also fills visual_info, on which the depth,
    // colormap and images depend.
    static const choice order[] = {{12, TrueColor},  {15, TrueColor}, {16, TrueColor},  {24, TrueColor},
                                   {8, PseudoColor}, {8, GrayScale},  {4, PseudoColor}, {1, StaticGray}};
    for (const choice& c : order)
        if (XMatchVisualInfo(display, screen_number, c.depth, c.c_class, &visual_info)) return 1;
    return 0;
}

// Bits per pixel of the server's first pixmap format of the given depth, or 0.
static int pixmap_bits_per_pixel(int depth) {
    // Depth and storage size are different things: pixels of depth 24 are commonly stored in 32
    // bits, and the image layout follows the storage size.
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count && !bits; i++)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

// ---------------------------------------------------------------------------
// Images

static void release_segment(XShmSegmentInfo* info) {
    // May be called repeatedly: the address is cleared after the first release, and a null record
    // or one without an attached segment is passed over.
    if (!info || !info->shmaddr) return;
    if (display) XShmDetach(display, info);
    shmdt(info->shmaddr);
    info->shmaddr = nullptr;
    info->shmid = -1;
}

static void release_shared_image() {
    release_segment(amiga_shm_info);
    release_segment(card_shm_info);
}

// A shared-memory image, or null when the server cannot attach the segment
// (a remote display, for one); the segment is marked for removal at once so
// that none is left behind on any way out.
static XImage* create_shared_image(int width, int height, XShmSegmentInfo** info_out) {
    if (!XShmQueryExtension(display)) return nullptr;
    XShmSegmentInfo* info = static_cast<XShmSegmentInfo*>(alloc_or_abort(sizeof(XShmSegmentInfo)));
    std::memset(info, 0, sizeof *info);
    info->shmid = -1;
    // The image is made without data first, because the segment's size depends on the row length
    // Xlib chooses for it.
    XImage* image = XShmCreateImage(display, visual_info.visual, (unsigned)host_depth, ZPixmap, nullptr, info,
                                    (unsigned)width, (unsigned)height);
    if (!image) {
        std::free(info);
        return nullptr;
    }
    const size_t size = (size_t)image->bytes_per_line * (size_t)height;
    info->shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info->shmid < 0) {
        XDestroyImage(image);
        std::free(info);
        return nullptr;
    }
    void* address = shmat(info->shmid, nullptr, 0);
    if (address == (void*)-1) {
        shmctl(info->shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        std::free(info);
        return nullptr;
    }
    std::memset(address, 0, size);
    info->shmaddr = image->data = static_cast<char*>(address);
    info->readOnly = False;
    shm_attach_failed = 0;
    // XShmAttach merely queues the request, so its result does not tell whether the server could
    // attach. The XSync brings any error to x_error_handler while this flag is still set; clearing
    // the flag before the sync would report the refusal as an ordinary X error and keep an
    // unusable image.
    attaching_shm = 1;
    const Status attached = XShmAttach(display, info);
    XSync(display, False);
    attaching_shm = 0;
    // Removal must wait until the server has attached, since some systems refuse to attach a
    // segment already marked. The memory itself lasts until both sides have detached.
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (!attached || shm_attach_failed) {
        shmdt(address);
        // The segment is unmapped by now, so the image must not be destroyed while still pointing
        // at it.
        image->data = nullptr;
        XDestroyImage(image);
        std::free(info);
        return nullptr;
    }
    *info_out = info;
    return image;
}

static XImage* create_host_image(int width, int height, XShmSegmentInfo** info_out) {
    *info_out = nullptr;
    if (current_options.mit_shm_enabled) {
        if (XImage* image = create_shared_image(width, height, info_out)) {
            std::fputs("Using MIT-SHM extension.\n", stdout);
            return image;
        }
    }
    std::fputs("Using normal image buffer.\n", stdout);
    const size_t bytes_per_pixel = ((size_t)host_bits_per_pixel + 7) / 8;
    // Room for the pad Xlib may add to each line.
    const size_t line_bytes = ((size_t)width * (size_t)host_bits_per_pixel + 31) / 32 * 4;
    const size_t image_bytes = line_bytes * (size_t)height;
    // The image takes over this memory, and XDestroyImage frees both together.
    char* data = static_cast<char*>(alloc_or_abort(image_bytes));
    std::memset(data, 0, image_bytes);  // black until the chipset draws
    // A row length of 0 lets Xlib work it out with rows padded to 32 bits, the same rounding as in
    // the size above: 801 pixels of 8 bits take 804 bytes.
    XImage* image = XCreateImage(display, visual_info.visual, (unsigned)host_depth, ZPixmap, 0, data,
                                 (unsigned)width, (unsigned)height, 32, 0);
    if (!image) return nullptr;
    // Padded rows make width times pixel size the wrong step from row to row, hence the message;
    // the code here steps by bytes_per_line.
    if ((size_t)image->bytes_per_line != (size_t)width * bytes_per_pixel)
        std::fputs("Possible bug here... graphics may look strange.\n", stderr);
    return image;
}

static void put_image(XImage* image, XShmSegmentInfo* info, int x, int y, int width, int height) {
    // Empty areas end here, so callers may pass a clipped range without checking it. So do puts
    // after the window's destruction, which would only bring X errors.
    if (!window_alive || width <= 0 || height <= 0) return;
    // The segment record tells which kind of image this is. Source and target positions are the
    // same in either case, because image and window share one coordinate system.
    if (info)
        XShmPutImage(display, window, window_gc, image, x, y, x, y, (unsigned)width, (unsigned)height, False);
    else
        XPutImage(display, window, window_gc, image, x, y, x, y, (unsigned)width, (unsigned)height);
}

// ---------------------------------------------------------------------------
// Open and close

// A one-row buffer, zero-filled so that nothing beyond the drawn area is
// ever undefined.
static uint8_t* zeroed_buffer(size_t size) {
    uint8_t* b = static_cast<uint8_t*>(alloc_or_abort(size));
    std::memset(b, 0, size);
    return b;
}

static int x11_host_display_open() {
    option_record& o = current_options;
    if (o.screen_color_mode > 5) {
        std::fputs("Bad color mode selected. Using default.\n", stderr);
        o.screen_color_mode = 0;
    }
    host_display_ready = 0;
    dithering_active = 0;
    window_shows_card = 0;
    // A card image of an earlier open (tests open more than once) belongs
    // to that connection: the next list of card modes makes a new one.
    if (card_host_image && !card_shm_info) XDestroyImage(card_host_image);
    card_host_image = nullptr;
    card_shm_info = nullptr;
    card_host_mode = {};
    screen_number = DefaultScreen(display);
    root_window = RootWindow(display, screen_number);
    if (!find_visual()) {
        std::fputs("Can't obtain appropriate X visual.\n", stderr);
        return 0;
    }
    host_depth = visual_info.depth;
    host_bits_per_pixel = pixmap_bits_per_pixel(host_depth);
    if (!host_bits_per_pixel) {
        std::fputs("Your X server is feeling ill.\n", stderr);
        return 0;
    }
    std::fprintf(stderr, "Using %d bit visual, %d bits per pixel\n", host_depth, host_bits_per_pixel);

    // Must come before the size is read, as it may change the options that the window, image and
    // frame buffer are all built from.
    clamp_display_size();
    const int width = o.display_width;
    const int height = o.display_height;
    host_frame_buffer.width = width;
    host_frame_buffer.height = height;

    // The chosen visual need not be the root window's. A window with a different visual needs a
    // colormap of its own visual and an explicit border pixel, or its creation fails with
    // BadMatch.
    colormap = XCreateColormap(display, root_window, visual_info.visual, AllocNone);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.backing_store = Always;
    attributes.backing_planes = (unsigned long)host_depth;
    attributes.event_mask = WINDOW_EVENT_MASK;
    attributes.colormap = colormap;
    window = XCreateWindow(
        display, root_window, 0, 0, (unsigned)width, (unsigned)height, 0, host_depth, InputOutput,
        visual_info.visual,
        CWBackPixel | CWBorderPixel | CWBackingStore | CWBackingPlanes | CWEventMask | CWColormap,
        &attributes);
    window_width = width;
    window_height = height;
    window_alive = 1;
    wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Asks the window manager to send a message when the user closes the window, which the poll
    // turns into a quit. Without it the manager would usually just cut the connection.
    XSetWMProtocols(display, window, &wm_delete_window, 1);
    XMapWindow(display, window);
    XStoreName(display, window, "TYX");

    int bytes_per_pixel;
    // Dithered drawing goes through 16-bit intermediate values whatever the host pixel size, hence
    // the 2. It always works row by row through its own line buffer, so the low bandwidth mode is
    // switched off.
    if (host_depth < 8 || (host_depth == 8 && o.screen_color_mode == 3)) {
        dithering_active = 1;
        bytes_per_pixel = 2;
        o.low_bandwidth_mode = 0;
    } else {
        bytes_per_pixel = host_bits_per_pixel / 8;
    }
    host_frame_buffer.bytes_per_pixel = bytes_per_pixel;

    amiga_host_image = create_host_image(width, height, &amiga_shm_info);
    if (!amiga_host_image) {
        std::fputs("Can't create the host image.\n", stderr);
        return 0;
    }
    // Three ways to draw. Dithering offers just a line buffer of intermediate values, which are
    // converted when the row is put. Low bandwidth offers a line buffer of host pixels, compared
    // with the image so that only changes are sent. Otherwise the chipset draws straight into the
    // image and puts blocks of up to BLOCK_LINES rows, with no line buffer at all.
    if (dithering_active) {
        host_frame_buffer.max_block_lines = 0;
        host_frame_buffer.bytes_per_row = bytes_per_pixel * width;
        host_frame_buffer.line_buffer = zeroed_buffer((size_t)host_frame_buffer.bytes_per_row);
        host_frame_buffer.pixels = nullptr;
    } else if (o.low_bandwidth_mode) {
        host_frame_buffer.max_block_lines = 0;
        host_frame_buffer.bytes_per_row = amiga_host_image->bytes_per_line;
        host_frame_buffer.line_buffer = zeroed_buffer((size_t)amiga_host_image->bytes_per_line);
        host_frame_buffer.pixels = host_frame_buffer.line_buffer;
    } else {
        host_frame_buffer.max_block_lines = BLOCK_LINES;
        host_frame_buffer.bytes_per_row = amiga_host_image->bytes_per_line;
        host_frame_buffer.pixels = reinterpret_cast<uint8_t*>(amiga_host_image->data);
        host_frame_buffer.line_buffer = nullptr;
    }

    // Comes after the pixel size is fixed, which the tables depend on, and before the cursors and
    // graphics context, which use the darkest and lightest colours found.
    if (!setup_host_colours()) return 0;

    // A one-pixel cursor whose mask is all zero draws nothing, so the pointer vanishes while it is
    // over the window.
    static char no_bits[1] = {0};
    const Pixmap source = XCreateBitmapFromData(display, window, no_bits, 1, 1);
    const Pixmap mask = XCreateBitmapFromData(display, window, no_bits, 1, 1);
    blank_cursor = XCreatePixmapCursor(display, source, mask, &darkest_colour, &lightest_colour, 0, 0);
    XFreePixmap(display, source);
    XFreePixmap(display, mask);
    crosshair_cursor = XCreateFontCursor(display, CROSSHAIR_CURSOR);
    XGCValues values = {};
    values.foreground = darkest_colour.pixel;
    window_gc = XCreateGC(display, window, GCForeground, &values);
    redraw_needed = 0;
    // The hooks for drawing, events and colours return early while this is 0, so it is set once
    // the window, images, colours and graphics context all exist.
    host_display_ready = 1;
    x11_input_open(display, window, crosshair_cursor, blank_cursor);
    // The next frame end starts the pace, so the time spent opening the window does not count as
    // the machine running late.
    frame_pace_reset();
    return 1;
}

static void x11_host_display_close() {
    if (host_display_ready) {
        x11_input_close();
        XFlush(display);
        // Waits until the server has carried out the puts already sent, which may still read the
        // shared memory released below.
        XSync(display, False);
    }
    release_shared_image();
}

// ---------------------------------------------------------------------------
// Puts

static int row_in_image(int row) { return amiga_host_image && row >= 0 && row < amiga_host_image->height; }

template <typename T>
static void put_changed_span(int row) {
    // The image holds what was last put, so comparing with it shows what the window lacks. If
    // pixels 2 and 5 of a row differ, the four pixels from 2 to 5 are copied and sent as one put,
    // including the equal ones between.
    const T* source = reinterpret_cast<const T*>(host_frame_buffer.line_buffer);
    T* target =
        reinterpret_cast<T*>(amiga_host_image->data + (size_t)row * (size_t)amiga_host_image->bytes_per_line);
    const int width = host_frame_buffer.width;
    int first = 0;
    while (first < width && source[first] == target[first]) first++;
    // An unchanged row costs no request at all.
    if (first == width) return;
    // The pixel at first is known to differ, so the backward search ends there at the latest and
    // the span holds at least one pixel.
    int last = width - 1;
    while (last > first && source[last] == target[last]) last--;
    std::memcpy(target + first, source + first, sizeof(T) * (size_t)(last - first + 1));
    put_image(amiga_host_image, amiga_shm_info, first, row, last - first + 1, 1);
}

static void x11_put_host_line(int row) {
    if (!host_display_ready || !row_in_image(row) || !host_frame_buffer.line_buffer) return;
    if (dithering_active) {
        uint8_t* target = reinterpret_cast<uint8_t*>(amiga_host_image->data) +
                          (size_t)row * (size_t)amiga_host_image->bytes_per_line;
        dither_row(target, reinterpret_cast<const uint16_t*>(host_frame_buffer.line_buffer), 0, row,
                   host_frame_buffer.width, host_bits_per_pixel);
        // The dithered row is written straight into the image, so no older version remains to
        // compare with and the whole row is sent.
        put_image(amiga_host_image, amiga_shm_info, 0, row, amiga_host_image->width, 1);
        return;
    }
    switch (host_frame_buffer.bytes_per_pixel) {
        case 1:
            put_changed_span<uint8_t>(row);
            break;
        case 2:
            put_changed_span<uint16_t>(row);
            break;
        case 4:
            put_changed_span<uint32_t>(row);
            break;
        default:
            break;
    }
}

static void x11_put_host_block(int first_row, int last_row) {
    if (!host_display_ready) return;
    // Both ends are inclusive and clipped to the image: rows 90 to 120 of a 100-row image become
    // 90 to 99, ten rows. A range wholly outside gives a height of 0 or less, which put_image
    // drops.
    if (first_row < 0) first_row = 0;
    if (last_row >= amiga_host_image->height) last_row = amiga_host_image->height - 1;
    put_image(amiga_host_image, amiga_shm_info, 0, first_row, amiga_host_image->width,
              last_row - first_row + 1);
}

// Once per drawn frame: with shared memory wait until the server has read
// the image; otherwise hand the queued puts over without waiting.
static void x11_sync_host_frame(int, int) {
    if (!host_display_ready) return;
    // XPutImage copies the pixels into the request, so drawing may go on at once. XShmPutImage
    // leaves them in the segment, where the next frame could overwrite rows the server has yet to
    // read.
    if (amiga_shm_info)
        XSync(display, False);
    else
        XFlush(display);
}

// ---------------------------------------------------------------------------
// The card screen

static void resize_window(int width, int height) {
    // Compares with the size last asked for here, so switching between screens of equal size sends
    // no request.
    if (window_width == width && window_height == height) return;
    window_width = width;
    window_height = height;
    if (window_alive) XResizeWindow(display, window, (unsigned)width, (unsigned)height);
}

static void x11_load_card_palette_to_host(const uint8_t (*palette)[4], int first, int count) {
    // A null palette means that the remembered one is to be stored again. A new one is remembered
    // even while the Amiga screen is showing, and takes effect at the next switch to the card.
    if (palette) card_palette = palette;
    if (!host_display_ready || !window_shows_card || card_host_mode.bytes_per_pixel != 1 || !card_palette)
        return;
    for (int k = 0; k < count; k++) {
        const int n = first + k;
        // Entries without a writable cell are skipped, since storing into a cell that was not
        // allocated for writing is an X error.
        if (n < 0 || n >= allocated_cell_count) continue;
        XColor c = stored_colours[n];
        // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 255 becomes
        // 65535 and 128 becomes 0x8080.
        c.red = (unsigned short)(card_palette[n][0] * 257);
        c.green = (unsigned short)(card_palette[n][1] * 257);
        c.blue = (unsigned short)(card_palette[n][2] * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(display, colormap, &c);
    }
}

// Before the first mode is set the card screen has no size: the window keeps
// its own.
static void resize_window_for_card() {
    if (card_host_mode.valid && card_host_mode.width > 0 && card_host_mode.height > 0)
        resize_window(card_host_mode.width, card_host_mode.height);
    // The cells still hold the Amiga's colours after a switch, so the whole remembered palette is
    // loaded even when the window size stays the same.
    x11_load_card_palette_to_host(nullptr, 0, 256);
}

static void resize_window_for_amiga() {
    resize_window(current_options.display_width, current_options.display_height);
    // Restores no more than the records that were both filled and given a writable cell: with 256
    // cells reserved and 200 handed out, the first 200 are stored.
    const int cells = cells_handed_out < allocated_cell_count ? cells_handed_out : allocated_cell_count;
    if (host_frame_buffer.bytes_per_pixel == 1 && cells > 0)
        XStoreColors(display, colormap, stored_colours, cells);
}

static void x11_switch_host_display(int card_screen) {
    if (card_screen == window_shows_card) return;
    window_shows_card = card_screen;
    if (!host_display_ready) return;
    if (card_screen)
        resize_window_for_card();
    else
        resize_window_for_amiga();
}

static void x11_set_host_card_mode(int width, int height, int depth) {
    // The row length and limits come from the card image, not from the mode, because one large
    // image serves every mode and a smaller mode uses its top left part. They are 0 until the
    // image exists.
    card_host_mode = {width,
                      height,
                      depth,
                      card_host_image ? card_host_image->bytes_per_line : 0,
                      host_frame_buffer.bytes_per_pixel,
                      1,
                      card_host_image ? card_host_image->width : 0,
                      card_host_image ? card_host_image->height : 0};
    // While the Amiga screen shows, the mode is just recorded; the later switch resizes the
    // window.
    if (window_shows_card && host_display_ready) resize_window_for_card();
}

static int x11_list_host_card_modes(int* formats, host_card_size* sizes) {
    // The pixel format is filled in before the readiness test, so a caller gets it even when no
    // sizes can be offered.
    if (formats) *formats = card_format_of_host_pixels(host_bits_per_pixel, host_depth);
    if (!host_display_ready) return 0;
    int widest = 0, tallest = 0;
    // Also yields the largest width and height offered. The card image is made once at that size,
    // so every offered mode fits and a mode change needs no new image.
    const int count =
        offer_card_sizes(DisplayWidth(display, screen_number), DisplayHeight(display, screen_number),
                         host_bits_per_pixel / 8, sizes, &widest, &tallest);
    // A screen smaller than every size offers none and gets no card image.
    if (count && !card_host_image) card_host_image = create_host_image(widest, tallest, &card_shm_info);
    return count;
}

static uint8_t* x11_lock_card_image() {
    // Hands out the image's own memory, so writes need no copying back, but they show only when
    // the poll puts the rows. Null until a list of modes has created the image.
    return card_host_image ? reinterpret_cast<uint8_t*>(card_host_image->data) : nullptr;
}

static void put_card_rows(int first_row, int rows) {
    put_image(card_host_image, card_shm_info, 0, first_row, card_host_mode.width, rows);
}

// ---------------------------------------------------------------------------
// Events

static void x11_poll_host_events() {
    if (!host_display_ready) return;
    x11_input_poll_begin();
    // The flag is tested for each event because one of them may report the window's destruction;
    // the rest of the queue is then left unread.
    while (window_alive && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        // Input handling gets each event first, and what it takes does not reach the cases below.
        if (x11_input_event(event)) continue;
        switch (event.type) {
            case Expose:
                redraw_needed = 1;
                break;
            case ClientMessage:
                if (event.xclient.message_type == wm_protocols &&
                    (Atom)event.xclient.data.l[0] == wm_delete_window)
                    request_quit();
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) {
                    window_alive = 0;
                    request_quit();
                }
                break;
            default:
                break;
        }
    }
    if (window_shows_card) {
        if (card_host_image && card_host_mode.valid) {
            // A mode larger than the image is cut down to it, as a put must not read outside the
            // image: a height of 1024 on a 768-row image becomes 768.
            if (card_host_mode.height > card_host_image->height)
                card_host_mode.height = card_host_image->height;
            if (card_host_mode.width > card_host_image->width) card_host_mode.width = card_host_image->width;
            // A full put replaces the search for changed rows in this poll. While the card has no
            // image or mode this point is not reached, and the request stays pending for a later
            // poll.
            if (redraw_needed) {
                put_image(card_host_image, card_shm_info, 0, 0, card_host_mode.width, card_host_mode.height);
                redraw_needed = 0;
            } else {
                put_dirty_card_rows(card_host_mode.height, put_card_rows);
            }
        }
    } else if (redraw_needed) {
        // The image keeps the last drawn frame, so an uncovered window is filled again without the
        // chipset drawing anything.
        put_image(amiga_host_image, amiga_shm_info, 0, 0, amiga_host_image->width, amiga_host_image->height);
        redraw_needed = 0;
    }
    // Follows the event loop, so that the input state it works on includes the events just read.
    x11_input_poll_end();
}

void install_x11_frontend() {
    // The hooks are matched to the record's fields by position, so a change in the order of either
    // must be made in both. The pace hook needs no X code and is taken directly from the pacing
    // unit.
    host_frontend = {x11_open_x_display,
                     x11_host_display_open,
                     x11_host_display_close,
                     x11_poll_host_events,
                     x11_put_host_line,
                     x11_put_host_block,
                     x11_sync_host_frame,
                     x11_switch_host_display,
                     x11_set_host_card_mode,
                     x11_list_host_card_modes,
                     x11_load_card_palette_to_host,
                     x11_lock_card_image,
                     pace_frame};
}
