// The beam: lines of 227 colour clocks on event slot 0, frames of 312 or 313
// lines, the work at the end of every line and frame, the chipset reset and
// the one-time start-up, and the geometry that maps Amiga lines to host rows.
#include <sys/time.h>

#include <cstdlib>

#include "chipset/blitter.h"
#include "chipset/cia.h"
#include "chipset/copper.h"
#include "chipset/custom.h"
#include "chipset/disk.h"
#include "chipset/display.h"
#include "chipset/gameports.h"
#include "chipset/keybuf.h"
#include "chipset/sprites.h"
#include "core/host_stubs.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "devices/audio.h"
#include "devices/floppy.h"
#include "expansion/autoconf.h"
#include "expansion/filesys.h"
#include "expansion/traps.h"
#include "host/frontend.h"
#include "host/input.h"
#include "rtg/card.h"

int beam_vpos;
// Kept as bit 15 (0 or 0x8000) so that it can be ORed straight into VPOSR; nonzero gives the frame
// 313 lines instead of 312.
uint16_t long_frame;
int vposw_written, lace_seen, interlace_hold_count;
// A frame_skip_counter of 0 means the current frame is drawn; any other value means its lines are
// neither marked nor shown.
int frame_skip_counter, display_inhibit, line_mode, current_line_index;
int disk_change_countdown;
int frame_time_base, frame_time_last_ms, frame_time_total_ms, frame_time_count, frame_timing_skip;
int* line_to_row;
int* row_to_line;
int first_drawn_line, lines_fitting;
int pf1_value[256], pf2_value[256];
int dual_pf_front1[256], dual_pf_front2[256], dual_pf_colour1[256], dual_pf_colour2[256];
uint32_t frames_completed;

constexpr uint16_t BPLCON0_LACE = 0x0004;
constexpr int DISK_CHANGE_PERIOD = 5;
// Room for the larger of the two index counts below: 626 four-byte ints take 2504 bytes.
constexpr size_t LINE_TO_ROW_BYTES = 2505;
constexpr int LINE_INDEXES_DOUBLED = 626;
constexpr int LINE_INDEXES_SINGLE = 313;

// ---------------------------------------------------------------------------
// Lines

static void mark_line_for_drawing(int i) {
    // Modes 1 and 3 record at an even index and also mark the odd index after it; mode 2 records
    // at an odd index and may change the state of the even one before it. The bounds tests keep
    // these neighbours inside the table.
    switch (line_mode) {
        case 0:
            line_draw_state[i] = 2;
            break;
        case 1:
            line_draw_state[i] = 3;
            if (i + 1 < LINE_INDEXES && line_draw_state[i + 1] != 9) line_draw_state[i + 1] = 4;
            break;
        case 2:
            if (i > 0 && line_draw_state[i - 1] == 1) line_draw_state[i - 1] = 5;
            line_draw_state[i] = 2;
            break;
        case 3:
            line_draw_state[i] = 2;
            if (i + 1 < LINE_INDEXES) {
                uint8_t& next = line_draw_state[i + 1];
                if (next == 1 || next == 9 || next == 4) next = 6;
            }
            break;
        default:
            break;
    }
}

// Audio DMA words due at this line end (only while sound is emulated).
static void fetch_audio_words() {
    for (sound_channel& ch : sound_channel_table) {
        // A new_sample of 2 is a channel's request for a word; setting it back to 0 makes sure
        // that one request fetches one word.
        if (ch.new_sample != 2) continue;
        ch.new_sample = 0;
        ch.next_word = (uint16_t)chip_ram_wget(ch.pointer);
        ch.pointer += 2;
        if (ch.state == 2 || ch.state == 3) {
            // The last word of a block reloads pointer and count from lc and len, so the sound
            // loops without a gap. With len 3 the count goes 3, 2, 1 and back to 3, and irq_gate
            // is set at each return.
            if (ch.words_left == 1) {
                ch.pointer = ch.lc;
                ch.irq_gate = 1;
                ch.words_left = ch.len;
            } else {
                ch.words_left--;
            }
        }
    }
}

// The beam never passes line 312, so the greatest index (2 x 312, and the
// line after it that a doubled line also marks) lies inside every table
// indexed by line.
static_assert(2 * LINES_PER_FRAME + 2 <= LINE_INDEXES, "a line index beyond the line tables");

// Where the line now beginning is recorded, by line doubling and interlace.
static void choose_line_index() {
    line_mode = 0;
    int index = beam_vpos;
    if (current_options.line_doubling) {
        index = 2 * beam_vpos;
        line_mode = 1;
        if (bplcon0_reg & BPLCON0_LACE) {
            if (long_frame) {
                line_mode = 3;
            } else {
                index += 1;
                line_mode = 2;
            }
        }
    }
    current_line_index = index;
    start_line_decisions();
}

// Runs at the end of each line. The finished line is closed and marked under its old index before
// the beam advances; the index of the next line is chosen last, after a possible frame end,
// because that can change both long_frame and frame_skip_counter.
void beam_line_event() {
    const int i = current_line_index;
    close_line_decisions();
    add_plane_modulos();
    if (frame_skip_counter == 0) mark_line_for_drawing(i);

    // The slot fired at its time: the next line end falls as many cycles
    // later as this line lasted.
    const event_entry& e = event_table[EV_LINE_END];
    arm_event_at(EV_LINE_END, cycle_counter + (cycle_counter - e.last_time), cycle_counter);

    cia_line_tick();
    if (current_options.sound_enable > 0) fetch_audio_words();

    // Reached or passed: clearing the long-frame bit on line 312 of a long
    // frame leaves the beam one line beyond the length of the frame.
    beam_vpos++;
    if (beam_vpos >= (long_frame ? LINES_PER_FRAME + 1 : LINES_PER_FRAME)) {
        beam_vpos = 0;
        beam_frame_end();
    }
    // This stands after the frame end, which clears lace_seen, so the first line of a new field
    // can already set it again.
    if ((bplcon0_reg & BPLCON0_LACE) && current_options.line_doubling) lace_seen = 1;
    if (frame_skip_counter == 0)
        choose_line_index();
    else
        reset_sprite_collection();  // a line not drawn collects its sprites for the collisions

    // The request is not cleared here, so the interrupt is raised again at every line end for as
    // long as it stands.
    if (filesys_interrupt_requested) {
        publish_interrupt_flag();
        intreq_reg |= INT_EXTER;
        set_pending(PENDING_CHECK_INTERRUPT);
    }
}

// ---------------------------------------------------------------------------
// Frames

static int host_clock_ms(long* seconds) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    if (seconds) *seconds = tv.tv_sec;
    // Counting from frame_time_base, the second of the last reset, keeps the milliseconds small
    // enough for an int. With a base of 1000 s, a clock of 1002 s and 345678 us gives 2345.
    return (int)((tv.tv_sec - frame_time_base) * 1000 + tv.tv_usec / 1000);
}

static void count_frame_time() {
    const int ms = host_clock_ms(nullptr);
    // The first frame after a reset adds no interval, because frame_time_last_ms still belongs to
    // the time before it, possibly with another base.
    if (!frame_timing_skip) {
        frame_time_total_ms += ms - frame_time_last_ms;
        frame_time_count++;
    }
    frame_time_last_ms = ms;
    frame_timing_skip = 0;
}

// The field just ended was the long field of an interlaced, line-doubled
// picture: it is shown together with the next one.
static bool hold_interlaced_field() {
    // Must run after long_frame has been flipped: a zero there then means the ended field was the
    // long one. The count is raised first, so the long field is held at 1 and the short field
    // after it, at 2, is let through. A write to VPOSW during the field prevents holding.
    interlace_hold_count++;
    return !vposw_written && lace_seen && interlace_hold_count <= 1 && !long_frame;
}

static void switch_card_screen_if_asked() {
    // Called between frames, after the old picture is drawn. Once the two flags agree nothing
    // happens until the next request, so the host display is switched once per change.
    if (card_screen_requested == card_screen_shown) return;
    card_screen_shown = card_screen_requested;
    if (card_screen_shown)
        display_inhibit |= DISPLAY_INHIBIT_CARD;
    else
        display_inhibit &= ~DISPLAY_INHIBIT_CARD;
    switch_host_display(card_screen_shown);
    card_screen_switched(card_screen_requested);
    force_full_redraw();
}

void beam_frame_end() {
    frames_completed++;
    // The frame just ended is as long as the line count was checked for.
    pace_host_frame((uint32_t)(long_frame ? LINES_PER_FRAME + 1 : LINES_PER_FRAME) * CYCLES_PER_LINE);
    // Host events come first so that the joystick states read next include the newest input.
    poll_host_events();
    port_joystick_state(0, &joy0_direction, &joy0_buttons);
    port_joystick_state(1, &joy1_direction, &joy1_buttons);
    intreq_reg |= INT_VERTB;
    set_pending(PENDING_CHECK_INTERRUPT);
    // In interlace the flip makes 313-line and 312-line fields alternate. It has to follow the
    // pacing above, which needs the length of the frame just ended.
    if (bplcon0_reg & BPLCON0_LACE) long_frame ^= 0x8000;

    // A negative quit_state is a request. Negating it marks it as taken, and the break bit makes
    // the run loop stop; the last picture is still drawn, but the preparation of another frame is
    // skipped.
    if (quit_state < 0) {
        quit_state = -quit_state;
        set_pending(PENDING_BREAK | PENDING_CHECK_INTERRUPT);
        display_inhibit |= DISPLAY_INHIBIT_QUIT;
        if (frame_skip_counter == 0) draw_frame();
        filesys_free_lru_nodes();
        return;
    }

    // A held field leaves the skip counter and the prepared frame alone, so the next field is
    // drawn into the same picture.
    if (!hold_interlaced_field()) {
        if (frame_skip_counter == 0) draw_frame();
        // With a divisor of 3 the counter goes 0, 1, 2 and back to 0, so one frame in three is
        // drawn; with 1 it stays at 0.
        if (++frame_skip_counter >= current_options.frame_rate_divisor) frame_skip_counter = 0;
        interlace_hold_count = 0;
        switch_card_screen_if_asked();
        // While anything inhibits the display the counter is forced off 0 at each of these frame
        // ends, which stops marking, drawing and preparing. Once the inhibition ends, normal
        // counting brings it back to 0.
        if (display_inhibit) frame_skip_counter = 1;
        // Starting from 0, the tick runs at once and leaves 4 after the decrement, so it comes
        // again five passes later. Held fields do not count.
        if (disk_change_countdown == 0) {
            disk_change_frame_tick();
            disk_change_countdown = DISK_CHANGE_PERIOD;
        }
        disk_change_countdown--;
        if (frame_skip_counter == 0) prepare_frame();
    }
    vposw_written = 0;
    lace_seen = 0;
    // The strobe restarts the copper from its first list, as the hardware does at every vertical
    // blank.
    write_copjmp1(0);
    reset_line_counters();
    count_frame_time();
    if (mouse_hold_frames > 0) mouse_hold_frames--;
    cia_frame_tick();
}

void apply_pending_settings() {
    current_options.frame_rate_divisor = requested_options.frame_rate_divisor;
    // The comparison has to come before the copy, so that the keyboard joysticks are assigned anew
    // only when the modes really changed.
    if (requested_options.joystick_modes != current_options.joystick_modes) {
        current_options.joystick_modes = requested_options.joystick_modes;
        assign_keyboard_joysticks();
    }
    current_options.instant_blits = requested_options.instant_blits;
    current_options.wide_blits = requested_options.wide_blits;
}

// ---------------------------------------------------------------------------
// Geometry: the host row of every Amiga line and the line of every row

static void build_display_geometry() {
    const option_record& o = current_options;
    const int width = host_frame_buffer.width;
    const int height = host_frame_buffer.height;
    std::free(line_to_row);
    std::free(row_to_line);
    line_to_row = static_cast<int*>(alloc_or_abort(LINE_TO_ROW_BYTES));
    // At least one int is allocated, so a host buffer of height 0 does not ask for an empty block.
    row_to_line = static_cast<int*>(alloc_or_abort((size_t)(height > 0 ? height : 1) * sizeof(int)));

    double scale = 1.0;
    // Host rows per line index. A 640x400 buffer with doubled lines and hires drawing gives 400 *
    // 640 / 512 / 640 = 0.78125.
    if (o.aspect_correction && width > 0)
        scale = (double)height * (o.lores_drawing ? 320 : 640) / (o.line_doubling ? 512 : 256) / width;
    const int total = o.line_doubling ? LINE_INDEXES_DOUBLED : LINE_INDEXES_SINGLE;
    first_drawn_line = o.line_doubling ? 42 : 21;
    lines_fitting = -1;
    for (int i = 0; i < total; i++) {
        const int r = (int)((i - first_drawn_line) * scale);
        if (r >= height && lines_fitting == -1) lines_fitting = i - first_drawn_line;
        // The test on i is needed besides the one on r: the cast truncates towards zero, so at
        // scale 0.78125 index 41 would also come out as row 0.
        line_to_row[i] = (i >= first_drawn_line && r < height) ? r : -1;
    }
    if (o.line_doubling) lines_fitting >>= 1;
    for (int j = 0; j < height; j++) row_to_line[j] = -1;

    // When shrinking, two indexes can fall on one row and one must give way. For doubled lines an
    // even index that collides takes over its odd partner's row, so the Amiga line stays visible:
    // at 0.78125 indexes 51 and 52 both get row 7, so 52 moves to row 8 and 53 gets -1. Going
    // downwards keeps i - 1 unchanged until it is compared.
    if (scale < 1.0) {
        for (int i = total - 1; i > first_drawn_line; i--) {
            if (line_to_row[i] != line_to_row[i - 1]) continue;
            if (!o.line_doubling || (i & 1)) {
                line_to_row[i] = -1;
            } else if (i + 1 >= total || line_to_row[i + 1] == -1) {
                line_to_row[i] = -1;
            } else {
                line_to_row[i] = line_to_row[i + 1];
                line_to_row[i + 1] = -1;
            }
        }
    }
    // From the bottom up, each line claims its row and the free rows below it until it meets one
    // already claimed. When the picture is stretched this fills the gaps with the line above them.
    for (int i = total - 1; i >= first_drawn_line; i--) {
        const int r = line_to_row[i];
        if (r == -1 || r >= height) continue;
        const int line = o.line_doubling ? i / 2 : i;
        for (int j = r; j < height && row_to_line[j] == -1; j++) row_to_line[j] = line;
    }
}

// ---------------------------------------------------------------------------
// Reset and start-up

void init_event_table() {
    static void (*const handlers[EVENT_SLOTS])() = {
        beam_line_event,
        copper_event,
        cia_timer_event,
        blitter_event,
        disk_dma_event,
        disk_index_event,
        sound_channel_event_0,
        sound_channel_event_1,
        sound_channel_event_2,
        sound_channel_event_3,
        nullptr,
    };
    // Whole entries are overwritten, so events armed earlier are lost and only the line end is
    // pending afterwards. The handlers are listed in slot order; the last slot has none.
    for (int slot = 0; slot < EVENT_SLOTS; slot++) event_table[slot] = {0, 0, 0, handlers[slot]};
    arm_event_at(EV_LINE_END, cycle_counter + CYCLES_PER_LINE, 0);
}

void custom_chips_reset() {
    // Amiga colours have 12 bits, so 0xFFFF equals no real colour.
    for (uint16_t& c : colour_registers) c = 0xFFFF;
    display_inhibit = 0;
    board_chain_reset();
    filesys_reset_units();
    cia_chips_reset();
    card_reset();
    // Both flags are cleared together; otherwise the next frame end would see a difference and
    // switch the display again.
    card_screen_shown = card_screen_requested = 0;
    switch_host_display(0);
    cycle_counter = 0;
    // A pending break outlives the reset, so a quit already asked for is not lost.
    clear_pending(~PENDING_BREAK);
    pixel_shift = current_options.lores_drawing ? 0 : 1;
    sprite_pixel_width = current_options.lores_drawing ? 16 : 32;
    beam_vpos = 0;
    long_frame = 0;
    bitplane_extent.greatest_hstop = 0;
    display_reset();
    if (pointer_tracking_available()) {
        if (mouse_mode != 1) set_mouse_mode_free();
    } else {
        mouse_mode = 0;
    }
    mouse_hold_frames = 0;
    sprites_reset_collisions();
    for (uint8_t& s : line_draw_state) s = 1;
    intena_reg = 0;
    dmacon_reg = 0;
    blitter_chip_reset();
    copper_reset();
    vertical_window_open = horizontal_window_open = 0;
    disk_registers_reset();
    cycle_counter = 0;
    sound_channels_reset();
    bplcon3_reg = 0x0C00;
    init_event_table();
    build_display_geometry();
    build_host_row_table();
    reset_sprite_state();
    reset_line_counters();
    prepare_frame();
    interlace_hold_count = 0;
    start_line_decisions();
    long seconds = 0;
    // Only the seconds are wanted here; the returned milliseconds still refer to the old base and
    // are dropped.
    host_clock_ms(&seconds);
    frame_time_base = (int)seconds;
    frame_timing_skip = 1;
}

static void build_dual_playfield_tables() {
    // Even bits of v form the first playfield's value and odd bits the second's. For v = 6 that is
    // p1 = 2 and p2 = 1: with the first in front the colour is 2, with the second in front 1 + 8 =
    // 9. A playfield value of 0 is transparent and lets the other show. Values above 127 skip this
    // and keep their low seven bits.
    for (int v = 0; v < 256; v++) {
        int p1 = 0, p2 = 0;
        for (int b = 0; b < 4; b++) {
            p1 |= ((v >> (2 * b)) & 1) << b;
            p2 |= ((v >> (2 * b + 1)) & 1) << b;
        }
        pf1_value[v] = p1;
        pf2_value[v] = p2;
        dual_pf_front1[v] = p1 ? 1 : p2 ? 2 : 0;
        dual_pf_front2[v] = p2 ? 2 : p1 ? 1 : 0;
        dual_pf_colour1[v] = v > 127 ? v & 0x7F : p1 ? p1 : p2 ? p2 + 8 : 0;
        dual_pf_colour2[v] = v > 127 ? v & 0x7F : p2 ? p2 + 8 : p1;
    }
}

void custom_chips_init() {
    if (pointer_tracking_available()) set_mouse_mode_follow_sprite();
    reset_line_states();
    invalidate_shown_plans();
    build_dual_playfield_tables();
    blitter_init_tables();
    build_sprite_tables();
    custom_register_map_init();
}

// Power-on state of what the chipset reset keeps: frame counters, the
// interlace and drawing state, the geometry tables (rebuilt at reset).
void beam_power_on() {
    beam_vpos = 0;
    long_frame = 0;
    vposw_written = lace_seen = interlace_hold_count = 0;
    frame_skip_counter = display_inhibit = line_mode = current_line_index = 0;
    disk_change_countdown = 0;
    frame_time_base = frame_time_last_ms = frame_time_total_ms = frame_time_count = frame_timing_skip = 0;
    frames_completed = 0;
    // No slot has a handler until init_event_table fills the table during the chipset reset.
    for (event_entry& e : event_table) e = {0, 0, 0, nullptr};
    host_stop_event = {0, 0, 0, nullptr};
    cycle_counter = 0;
    next_event_cycle = 0xFFFFFFFF;
    stop_wait_jumps = 1;
}

static uint16_t read_vposr() { return (uint16_t)(long_frame | (beam_vpos >> 8) | 0x2000); }
static uint16_t read_vhposr() { return (uint16_t)(((unsigned)beam_vpos << 8) | beam_hpos()); }

static const custom_register_def beam_rows[] = {
    {0x004, {"VPOSR", read_vposr, nullptr, 0}},
    {0x006, {"VHPOSR", read_vhposr, nullptr, 0}},
};

void beam_define_registers() { define_custom_registers(beam_rows, sizeof beam_rows / sizeof beam_rows[0]); }
