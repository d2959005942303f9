// Line display decisions, as far as the chips need them before the picture
// exists: the display registers, the fetch window, each line's bitplane DMA
// decision and the copper's slot timing that follows from it.
#include "chipset/display.h"

#include "chipset/custom.h"
#include "core/options.h"

uint16_t bplcon0_reg, bplcon1_reg, bplcon2_reg, bplcon3_reg;
int plane_count, effective_plane_count;
uint16_t diwstrt_reg, diwstop_reg, ddfstrt_reg, ddfstop_reg;
int display_window_vstart, display_window_vstop;
int fetch_start, fetch_stop, fetch_length;
int vertical_window_open, horizontal_window_open;
int copper_slot_mode = 2;
int pixel_shift, sprite_pixel_width;
uint16_t colour_registers[32];
line_plan current_line_plan;
line_fetch_record line_fetch;
uint8_t line_draw_state[LINE_INDEXES];

static uint32_t plane_pointers[8];
static uint16_t plane_data[6];
static int16_t bpl1mod_reg, bpl2mod_reg;

constexpr uint16_t BPLEN = 0x0100;
constexpr uint16_t HIRES = 0x8000;

static void compute_fetch_window() {
    display_window_vstart = diwstrt_reg >> 8;
    display_window_vstop = diwstop_reg >> 8;
    if (!(display_window_vstop & 0x80)) display_window_vstop |= 0x100;
    int start = ddfstrt_reg, stop = ddfstop_reg;
    if (start < 24) start = 24;
    if (stop < 24) stop = 24;
    if (stop > 216) stop = 216;
    if (start > stop) start = stop;
    fetch_start = start & ~3;
    fetch_stop = stop & ~3;
    fetch_length = (fetch_stop - fetch_start + 15) & ~7;
}

void update_copper_slot_mode() {
    const bool dma = (dmacon_reg & (BPLEN | DMAEN)) == (BPLEN | DMAEN);
    copper_slot_mode = (vertical_window_open && dma && effective_plane_count > 4) ? -1 : 2;
}

void decide_line_dma() {
    if (!vertical_window_open && beam_vpos == display_window_vstart) {
        vertical_window_open = 1;
        update_copper_slot_mode();
    }
    if (vertical_window_open && beam_vpos == display_window_vstop) {
        vertical_window_open = 0;
        update_copper_slot_mode();
    }
    line_plan& plan = current_line_plan;
    plan.fetch_start = fetch_start;
    plan.fetch_length = fetch_length;
    const bool dma = (dmacon_reg & (BPLEN | DMAEN)) == (BPLEN | DMAEN);
    if (dma && vertical_window_open && plane_count != 0) {
        plan.dma_state = 1;
        line_fetch.plane_count = plane_count;
        line_fetch.hires = (bplcon0_reg & HIRES) != 0;
        plan.bplcon0 = bplcon0_reg;
        plan.bplcon2 = bplcon2_reg;
    } else {
        plan.dma_state = -1;
    }
}

void decide_line_dma_if_due() {
    if (current_line_plan.dma_state == 0 && (int)beam_hpos() >= fetch_start) decide_line_dma();
}

void start_line_decisions() {
    line_fetch.plane_count = -1;
    line_fetch.hires = 0;
    line_plan& plan = current_line_plan;
    plan.dma_state = 0;
    plan.window_first_pixel = horizontal_window_open ? 0 : -1;
    plan.window_last_pixel = -2;
    plan.colour_state_index = -1;
    plan.border_colour = -1;
}

void close_line_decisions() {
    if (current_line_plan.dma_state == 0) decide_line_dma();
}

void add_plane_modulos() {}

void reset_line_states() {
    for (uint8_t& s : line_draw_state) s = 1;
}

void invalidate_shown_plans() {}

void display_reset() {
    vertical_window_open = horizontal_window_open = 0;
    copper_slot_mode = 2;
}

// Power-on: every display register 0 (the chipset reset keeps them).
void display_power_on() {
    bplcon0_reg = bplcon1_reg = bplcon2_reg = bplcon3_reg = 0;
    plane_count = effective_plane_count = 0;
    diwstrt_reg = diwstop_reg = ddfstrt_reg = ddfstop_reg = 0;
    compute_fetch_window();
    for (uint32_t& p : plane_pointers) p = 0;
    for (uint16_t& d : plane_data) d = 0;
    bpl1mod_reg = bpl2mod_reg = 0;
    current_line_plan = line_plan{};
    line_fetch = line_fetch_record{-1, 0};
    display_reset();
}

void write_color(uint16_t value, int colour) { colour_registers[colour & 31] = value & 0xFFF; }

// The BPLCON0 filter: no hires picture of more than four planes and no
// seventh lores plane.
static void write_bplcon0(uint16_t value) {
    uint16_t v = value & 0xFF0E;
    if ((v & 0xF000) > 0xC000) v = value & 0x0F0E;
    if ((v & 0xF000) == 0x7000) v &= (uint16_t)~0x1000;
    if (v == bplcon0_reg) return;
    decide_line_dma_if_due();
    bplcon0_reg = v;
    plane_count = (v >> 12) & 7;
    effective_plane_count = (v & HIRES) ? 2 * plane_count : plane_count;
    update_copper_slot_mode();
}

static void store_if_changed_decided(uint16_t& reg, uint16_t value) {
    if (value == reg) return;
    decide_line_dma_if_due();
    reg = value;
}

static void write_window(uint16_t& reg, uint16_t value, bool decide_first) {
    if (value == reg) return;
    if (decide_first) decide_line_dma_if_due();
    reg = value;
    compute_fetch_window();
}

static void write_bplpth(uint16_t v, int p) {
    plane_pointers[p & 7] = (plane_pointers[p & 7] & 0xFFFF) | (uint32_t)v << 16;
}
static void write_bplptl(uint16_t v, int p) {
    plane_pointers[p & 7] = (plane_pointers[p & 7] & 0xFFFF0000) | (v & 0xFFFE);
}
static void write_bpldat(uint16_t v, int p) { plane_data[p % 6] = v; }
static void write_colour_row(uint16_t v, int colour) { write_color(v & 0xFFF, colour); }

static const custom_register_def display_rows[] = {
    {0x08E, {"DIWSTRT", nullptr, [](uint16_t v, int) { write_window(diwstrt_reg, v, true); }, 0}},
    {0x090, {"DIWSTOP", nullptr, [](uint16_t v, int) { write_window(diwstop_reg, v, false); }, 0}},
    {0x092, {"DDFSTRT", nullptr, [](uint16_t v, int) { write_window(ddfstrt_reg, v & 0xFF, true); }, 0}},
    {0x094, {"DDFSTOP", nullptr, [](uint16_t v, int) { write_window(ddfstop_reg, v & 0xFF, true); }, 0}},
    {0x100, {"BPLCON0", nullptr, [](uint16_t v, int) { write_bplcon0(v); }, 0}},
    {0x102, {"BPLCON1", nullptr, [](uint16_t v, int) { bplcon1_reg = v; }, 0}},
    {0x104, {"BPLCON2", nullptr, [](uint16_t v, int) { store_if_changed_decided(bplcon2_reg, v); }, 0}},
    {0x106, {"BPLCON3", nullptr, [](uint16_t v, int) { store_if_changed_decided(bplcon3_reg, v); }, 0}},
    {0x108, {"BPL1MOD", nullptr, [](uint16_t v, int) { bpl1mod_reg = (int16_t)(v & 0xFFFE); }, 0}},
    {0x10A, {"BPL2MOD", nullptr, [](uint16_t v, int) { bpl2mod_reg = (int16_t)(v & 0xFFFE); }, 0}},
};

void display_define_registers() {
    define_custom_registers(display_rows, sizeof display_rows / sizeof display_rows[0]);
    define_register_family(0x0E0, 4, 6, write_bplpth);
    define_register_family(0x0E2, 4, 6, write_bplptl);
    define_register_family(0x110, 2, 6, write_bpldat);
    define_register_family(0x180, 2, 32, write_colour_row);
}
