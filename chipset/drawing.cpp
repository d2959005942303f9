// Frame drawing: nothing is converted into host pixels yet. A drawn frame
// applies the settings that wait for it.
#include "chipset/custom.h"
#include "chipset/display.h"
#include "core/dispatch.h"

int display_h_offset, display_v_offset;

void draw_frame() {}

void prepare_frame() {
    apply_cpu_options();
    apply_pending_settings();
}

void reset_line_counters() { vertical_window_open = horizontal_window_open = 0; }
void force_full_redraw() {}
void build_host_row_table() {}
