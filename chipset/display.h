// The display pipeline: each line's bitplane and colour decisions and the
// frame drawn from them into the host image.
#pragma once

#include <cstdint>

constexpr int LINE_INDEXES = 627;  // line indexes with line doubling, plus one

// One line's display decision.
struct line_plan {
    int border_colour;  // -1: none recorded
    int dma_state;      // 0 undecided, 1 bitplane DMA on this line, -1 off
    int fetch_start;    // colour clocks
    int fetch_length;
    int window_first_pixel;
    int window_last_pixel;
    int colour_state_index;
    uint16_t bplcon0, bplcon1, bplcon2;
};

// The current line's fetch decision.
struct line_fetch_record {
    int plane_count;  // -1: undecided
    int hires;
};

extern uint16_t bplcon0_reg, bplcon1_reg, bplcon2_reg, bplcon3_reg;
extern int plane_count, effective_plane_count;
extern uint16_t diwstrt_reg, diwstop_reg, ddfstrt_reg, ddfstop_reg;
extern int display_window_vstart, display_window_vstop;
extern int fetch_start, fetch_stop, fetch_length;
extern int vertical_window_open, horizontal_window_open;
extern int copper_slot_mode;  // -1 while heavy bitplane DMA takes copper slots, else 2
extern int pixel_shift, sprite_pixel_width;
extern uint16_t colour_registers[32];
extern line_plan current_line_plan;
extern line_fetch_record line_fetch;
extern uint8_t line_draw_state[LINE_INDEXES];
// The first line pixel shown at the image's left edge, the first Amiga line
// shown (frame drawing's centering).
extern int display_h_offset, display_v_offset;

// display.cpp: line decisions and the display registers
void display_define_registers();
void display_reset();
void display_power_on();
void start_line_decisions();
void close_line_decisions();
void add_plane_modulos();
void decide_line_dma();
// decide_line_dma when the line is still undecided and the beam has reached
// the fetch start.
void decide_line_dma_if_due();
void update_copper_slot_mode();
void reset_line_states();
void invalidate_shown_plans();
void write_color(uint16_t value, int colour);

// drawing.cpp: the frame drawn into the host image
void draw_frame();
void prepare_frame();
void reset_line_counters();
void force_full_redraw();
void build_host_row_table();
