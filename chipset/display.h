// The display pipeline: each line's bitplane and colour decisions and the
// frame drawn from them into the host image.
#pragma once

#include <cstdint>

#include "chipset/custom.h"

constexpr int LINE_INDEXES = 627;         // line indexes with line doubling, plus one
constexpr int PLANE_LINE_BYTES = 100;     // the most one plane fetches on a line
constexpr int FRAME_RECORDS = 227 * 626;  // colour, sprite and scroll records per frame
constexpr int COLOUR_SNAPSHOTS = 627;     // at most one new snapshot per line
constexpr int LINE_PIXELS = 880;          // the line pixel buffer

// One line's display decision.
struct line_plan {
    int border_colour;  // -1: none recorded
    int dma_state;      // 0 undecided, 1 bitplane DMA on this line, -1 off, -2 invalid (shown plans)
    int fetch_start;    // colour clocks
    int fetch_length;
    int window_first_pixel;  // -1: not started on this line
    int window_last_pixel;   // -2: open from before and not stopped, -1: started here and open
    int colour_state_index;  // -1: none yet
    uint16_t bplcon0, bplcon1, bplcon2;
};

// The current line's fetch decision.
struct line_fetch_record {
    int plane_count;  // -1: undecided
    int hires;
    int16_t modulo1, modulo2;  // latched for this line
    int planes_fetched;
    int moduli_added;
    int fetch_phase;  // where in a fetch unit DMA began in mid-line; 0 none
};

// Colours in force: the host pixel value and register value of each entry.
struct colour_state {
    int host_pixels[32];
    uint16_t registers[32];
};

struct colour_write_record {
    int hpos, reg, value;
};
struct bplcon1_write_record {
    int hpos, value;
};
struct line_sprite_record {
    int x;            // line pixels
    int sprite;       // 0..7
    int control;      // CTL at collection
    uint32_t pixels;  // pixel k (0 leftmost) in bits 2k (DATA) and 2k+1 (DATB)
};
struct line_list_bound {
    int sprite_start, sprite_end, colour_start, colour_end, scroll_start, scroll_end, colour_count,
        sprite_count;
};

// One frame's records; two sets exist, the current and the previous drawn.
struct frame_lists {
    colour_write_record colour_writes[FRAME_RECORDS];
    int colour_write_count;
    line_sprite_record sprites[FRAME_RECORDS];
    int sprite_count;
    colour_state snapshots[COLOUR_SNAPSHOTS];
    int snapshot_count;
    line_list_bound bounds[LINE_INDEXES];
};

struct bitplane_extent_record {
    int least_hstart, greatest_hstop, first_line, last_line;
};

extern uint16_t bplcon0_reg, bplcon1_reg, bplcon2_reg, bplcon3_reg;
extern int plane_count, effective_plane_count;
extern uint16_t diwstrt_reg, diwstop_reg, ddfstrt_reg, ddfstop_reg;
extern int16_t bpl1mod_reg, bpl2mod_reg;
extern uint32_t plane_pointers[8];
extern int display_window_vstart, display_window_vstop, display_window_hstart, display_window_hstop;
extern int fetch_start, fetch_stop, fetch_length;
extern int vertical_window_open, horizontal_window_open;
extern int copper_slot_mode;  // -1 while heavy bitplane DMA takes copper slots, else 2
extern int pixel_shift, sprite_pixel_width;
extern uint16_t colour_registers[32];
extern int current_host_pixels[32];  // host pixel value of each colour register
extern line_plan current_line_plan;
extern line_fetch_record line_fetch;
extern uint8_t line_draw_state[LINE_INDEXES];
extern line_plan shown_line_plans[LINE_INDEXES];
extern uint8_t line_needs_redraw[LINE_INDEXES];
extern uint8_t plane_line_buffer[LINE_INDEXES][6][PLANE_LINE_BYTES];
extern frame_lists* current_frame_lists;
extern frame_lists* previous_frame_lists;
extern bplcon1_write_record bplcon1_records[FRAME_RECORDS];
extern int bplcon1_record_count;
extern bitplane_extent_record bitplane_extent;
extern int current_snapshot, snapshot_stale;

// display.cpp: line decisions and the display registers
void display_define_registers();
void display_reset();
void display_power_on();
void start_line_decisions();
void close_line_decisions();
void add_plane_modulos();
// Bitplane DMA on, the vertical window open and planes selected.
bool line_has_bitplane_dma();
void decide_line_dma();
// decide_line_dma when the line is still undecided and the beam has reached
// the fetch start.
void decide_line_dma_if_due();
void decide_display_window();
void decide_plane();
void compute_fetch_window();
void update_copper_slot_mode();
void snapshot_line_colours();
void reset_line_states();
void invalidate_shown_plans();
void write_color(uint16_t value, int colour);
void write_bplcon0(uint16_t value);
int current_hpos();
// Empties the current lists (the frame start of the decisions).
void clear_frame_lists();
void exchange_frame_lists();

// drawing.cpp: the frame drawn into the host image
extern int display_h_offset, display_v_offset, force_redraw_count;
void draw_frame();
void prepare_frame();
void reset_line_counters();
void force_full_redraw();
void build_host_row_table();
void render_line(int line, int row, int doubled_row);
void recompute_host_colours();
// (destination, first plane's bytes, byte count); [selection][width 4, 8, 16]
typedef void (*plane_line_converter)(uint8_t* destination, const uint8_t* planes, int bytes);
extern const plane_line_converter* const plane_line_converters[16];
void mark_host_row_dirty(int row);

// The frame is drawn: decisions are made only then.
inline bool frame_is_drawn() { return frame_skip_counter == 0; }
