// The card's calls: the table the emulator-control trap dispatches calls
// 16-35 through, and the calls that switch the display, load the palette
// and set the displayed mode and frame. Arguments come from the processor
// registers; a call that leaves D0 unchanged answers D0.
#include <cstdio>

#include "core/newcpu.h"
#include "core/options.h"
#include "expansion/autoconf.h"
#include "expansion/control.h"
#include "host/frontend.h"
#include "rtg/card.h"

// Guest calls enter through card_call, which checks the number and the card memory before running
// the handler that card_calls_install put in the table. Handlers read their arguments with the
// register helpers and keep the display settings in card_state. SetGC stores the visible height
// that SetPanning later uses to find the end of the frame, so the mode has to be set before the
// panning.
constexpr uint32_t BI_PALETTE = 578;  // BoardInfo: 3 bytes of colour i at +578 + 3 i
constexpr int PALETTE_ENTRIES = 256;
constexpr uint32_t ALWAYS_TRUE_CALL = 34;

static uint32_t d(int n) { return cpu_state.data_reg[n]; }
// Only the low word counts, so whatever the caller left in the upper half of the register is
// ignored.
static uint32_t dw(int n) { return cpu_state.data_reg[n] & 0xFFFF; }
static uint32_t a(int n) { return cpu_state.addr_reg[n]; }

static uint32_t card_probe_call() { return rtg_probe_card(); }
static uint32_t card_init_board_call() { return rtg_init_board(); }

// Only records the request in card_screen_requested; the answer is 0 for the card's screen and 1
// for the Amiga's.
static uint32_t SetSwitch() {
    const int on = dw(0) != 0;
    card_screen_requested = on;
    std::printf("SetSwitch() - trying to show %s screen\n", on ? "picasso96" : "amiga");
    return on ? 0 : 1;
}

static uint32_t rtg_load_palette() {
    const uint32_t board_info = a(0);
    const uint32_t first = dw(0);
    uint32_t end = first + dw(1);
    // Entries past the table are dropped: first 250 with count 10 gives end 260, cut to 256, so
    // 250 to 255 are loaded. A first of 256 or more loads nothing and skips the host update.
    if (end > PALETTE_ENTRIES) end = PALETTE_ENTRIES;
    for (uint32_t i = first; i < end; i++) {
        const uint32_t at = board_info + BI_PALETTE + 3 * i;
        card_state.palette[i][0] = (uint8_t)get_byte(at);
        card_state.palette[i][1] = (uint8_t)get_byte(at + 1);
        card_state.palette[i][2] = (uint8_t)get_byte(at + 2);
    }
    if (first < end) load_card_palette_to_host(card_state.palette, (int)first, (int)(end - first));
    return d(0);
}

static uint32_t SetDAC() {
    std::fputs("SetDAC()\n", stdout);
    return d(0);
}

static uint32_t SetGC() {
    const uint32_t mode_info = a(1);
    card_state_record& c = card_state;
    // The virtual size starts equal to the visible one; SetPanning may widen it afterwards.
    c.width = c.virtual_width = (uint16_t)get_word(mode_info + 18);
    c.height = c.virtual_height = (uint16_t)get_word(mode_info + 20);
    c.depth = (uint8_t)get_byte(mode_info + 22);
    c.flags = (uint8_t)get_byte(mode_info + 23);
    std::printf("SetGC(%d,%d,%d)\n", c.width, c.height, c.depth);
    set_host_card_mode(c.width, c.height, c.depth);
    // A start of -1, as at startup, marks no line as pending, so the refresh does not meet one
    // recorded under the previous mode.
    pending_vram_line.start = -1;
    picasso_refresh();
    return d(0);
}

static uint32_t SetPanning() {
    card_state_record& c = card_state;
    c.frame_address = a(1);
    c.virtual_width = (uint16_t)dw(0);
    // Offsets are signed words: 0xFFFF in D1 means -1.
    c.x_offset = (int16_t)dw(1);
    c.y_offset = (int16_t)dw(2);
    c.rgb_format = (int)d(7);
    c.bytes_per_pixel = (uint8_t)GetBytesPerPixel(d(7));
    c.bytes_per_row = (uint16_t)((uint32_t)c.virtual_width * c.bytes_per_pixel);
    // With width 640, 4 bytes per pixel and height 480, a row is 2560 bytes and the frame ends
    // 1228800 bytes after its start.
    c.frame_extent = c.frame_address + (uint32_t)c.bytes_per_row * c.height;
    std::printf("SetPanning(%d, %d, %d) Start 0x%x, BPR %d\n", c.virtual_width, c.x_offset, c.y_offset,
                (unsigned)c.frame_address, c.bytes_per_row);
    load_card_palette_to_host(c.palette, 0, PALETTE_ENTRIES);
    pending_vram_line.start = -1;
    picasso_refresh();
    return d(0);
}

static uint32_t rtg_bytes_per_row() { return (d(0) * (uint32_t)GetBytesPerPixel(d(7))) & 0xFFFF; }

static uint32_t rtg_set_display() { return d(0) == 0 ? 1 : 0; }

static uint32_t rtg_always_true() { return 1; }

static uint32_t card_present() { return gfx_card_ram_size != 0 && card_memory_host ? 1 : 0; }

void card_calls_install() {
    // Clearing comes first, since it would wipe handlers already installed; a slot left null makes
    // card_call answer 0.
    for (int n = CARD_CALL_FIRST; n <= CARD_CALL_LAST; n++) card_call_table[n] = nullptr;
    card_call_table[16] = card_probe_call;
    card_call_table[18] = SetSwitch;
    card_call_table[19] = rtg_load_palette;
    card_call_table[20] = SetDAC;
    card_call_table[21] = SetGC;
    card_call_table[22] = SetPanning;
    card_call_table[23] = rtg_bytes_per_row;
    card_call_table[26] = rtg_set_display;
    card_call_table[29] = card_init_board_call;
    card_call_table[34] = rtg_always_true;
    card_call_table[35] = card_present;
    card_drawing_calls_install();
}

uint32_t card_call(uint32_t number) {
    // The range check must precede the table lookup, which has no bounds check of its own.
    if (number < (uint32_t)CARD_CALL_FIRST || number > (uint32_t)CARD_CALL_LAST) return 0;
    uint32_t (*call)() = card_call_table[number];
    if (!call) return 0;
    // A card without memory, configured or not, does nothing; only the call
    // that is always true stays so while no card is configured at all.
    if (!card_memory_host && !(number == ALWAYS_TRUE_CALL && gfx_card_ram_size == 0)) return 0;
    return call();
}
