// Line display decisions: the display registers, the fetch window, each
// line's bitplane DMA and plane bytes, its colours and colour changes, and
// the decision whether its host row must be drawn again. Decisions are taken
// lazily, when a register write or the line end needs them; a frame that is
// not drawn makes none.
#include "chipset/display.h"

#include <cstring>

#include "chipset/sprites.h"
#include "core/host_stubs.h"
#include "core/memory.h"
#include "core/options.h"
#include "host/colour_tables.h"
#include "host/log.h"

uint16_t bplcon0_reg, bplcon1_reg, bplcon2_reg, bplcon3_reg;
int plane_count, effective_plane_count;
uint16_t diwstrt_reg, diwstop_reg, ddfstrt_reg, ddfstop_reg;
int16_t bpl1mod_reg, bpl2mod_reg;
// Byte addresses in chip RAM. Register writes keep bit 0 clear, and add_plane_modulos moves each
// pointer on to the next line once that line's bytes have been taken.
uint32_t plane_pointers[8];
int display_window_vstart, display_window_vstop, display_window_hstart, display_window_hstop;
int fetch_start, fetch_stop, fetch_length;
int vertical_window_open, horizontal_window_open;
int copper_slot_mode = 2;
int pixel_shift, sprite_pixel_width;
uint16_t colour_registers[32];
int current_host_pixels[32];
line_plan current_line_plan;
line_fetch_record line_fetch;
uint8_t line_draw_state[LINE_INDEXES];
// The plan each line index was last drawn from. New plans are compared with it, so it has to
// change only together with a redraw, except for its colour snapshot index.
line_plan shown_line_plans[LINE_INDEXES];
uint8_t line_needs_redraw[LINE_INDEXES];
// Holds the bytes of the last fetch for each line index, so it is both the source for drawing and
// the copy that the next frame's fetch is compared with.
uint8_t plane_line_buffer[LINE_INDEXES][6][PLANE_LINE_BYTES];
static frame_lists frame_list_sets[2];
// The two sets swap roles through these pointers, so the large arrays are never copied. Snapshot
// indexes in shown_line_plans refer to the previous set.
frame_lists* current_frame_lists = &frame_list_sets[0];
frame_lists* previous_frame_lists = &frame_list_sets[1];
bplcon1_write_record bplcon1_records[FRAME_RECORDS];
int bplcon1_record_count;
// least_hstart starts above any possible window start and greatest_hstop at 0, so the first DMA
// line replaces both. A line of -1 means that none has been seen.
bitplane_extent_record bitplane_extent = {10000, 0, -1, -1};
int current_snapshot = -1, snapshot_stale = 1;

static uint16_t plane_data[6];
// The last pair of snapshot indexes compared and the result. -2 matches no real index, nor the -1
// that stands for no snapshot.
static int compared_shown_snapshot = -2, compared_current_snapshot = -2, compared_differs;
static int bad_pointer_warned, torture_warned;

constexpr uint16_t BPLEN = 0x0100;
constexpr uint16_t HIRES = 0x8000;
constexpr int LINE_END_PIXEL = 404;      // << pixel_shift
constexpr int FIRST_RECORDED_LINE = 20;  // colour writes above it are not recorded
constexpr int FIRST_RECORDED_HPOS = 23;
constexpr int FIRST_EXTENT_LINE = 20;  // only lines below it count for centring
// Slot of each plane in a fetch unit (-1: never passed).
constexpr int LORES_PLANE_SLOT[8] = {-1, 3, 5, 1, 6, 2, -1, -1};
constexpr int HIRES_PLANE_SLOT[8] = {-1, 1, 2, 0, -1, -1, -1, -1};

int current_hpos() { return (int)beam_hpos(); }

// The beam position in line pixels, two lores pixels per colour clock. With pixel_shift 0, clock
// 28 gives 0 and clock 64 gives 72, the window start that a DIWSTRT low byte of 0x81 produces.
static int line_pixel_now() { return ((2 * current_hpos()) - 56) << pixel_shift; }
static bool bitplane_dma_on() { return (dmacon_reg & (BPLEN | DMAEN)) == (BPLEN | DMAEN); }
static line_plan& shown_plan() { return shown_line_plans[current_line_index]; }
static void needs_redraw() { line_needs_redraw[current_line_index] = 1; }
// Taken from the plan rather than from the global window, so a DDFSTRT or DDFSTOP write after the
// line is decided does not move its end. Until the line is decided the plan still holds older
// values, so callers decide first or check dma_state.
static int fetch_end() { return current_line_plan.fetch_start + current_line_plan.fetch_length; }

// Derives all window values from the four raw registers and must run after any of them changes.
// With pixel_shift 0, low bytes 0x81 and 0xC1 give pixels 72 and 392.
void compute_fetch_window() {
    display_window_hstart = ((diwstrt_reg & 0xFF) - 57) << pixel_shift;
    display_window_hstop = ((diwstop_reg & 0xFF) + 199) << pixel_shift;
    if (display_window_hstop > (LINE_END_PIXEL << pixel_shift))
        display_window_hstop = LINE_END_PIXEL << pixel_shift;
    if (display_window_hstart < 0) display_window_hstart = 0;
    if (display_window_hstop < 0) display_window_hstop = 0;
    display_window_vstart = diwstrt_reg >> 8;
    display_window_vstop = diwstop_reg >> 8;
    if (!(display_window_vstop & 0x80)) display_window_vstop |= 0x100;
    // Both ends are held to 24..216, which bounds the length at (192 + 15) & ~7 = 200 clocks. In
    // hires that is 100 bytes, exactly PLANE_LINE_BYTES.
    int start = ddfstrt_reg, stop = ddfstop_reg;
    if (start < 24) start = 24;
    if (stop < 24) stop = 24;
    if (stop > 216) stop = 216;
    if (start > stop) start = stop;
    fetch_start = start & ~3;
    fetch_stop = stop & ~3;
    // The rounding counts the fetch unit that begins at the stop position. 56 to 208 gives 160
    // clocks, and equal start and stop still give 8.
    fetch_length = (fetch_stop - fetch_start + 15) & ~7;
}

// Depends on the vertical window, the DMA bits and the plane count, so it must be called again
// when one of them changes. Hires planes count twice: three of them make 6 and take copper slots,
// two make 4 and do not.
void update_copper_slot_mode() {
    copper_slot_mode = (vertical_window_open && bitplane_dma_on() && effective_plane_count > 4) ? -1 : 2;
}

// first_line keeps the smallest line number past the limit, while last_line simply takes the line
// of the latest call.
static void note_dma_line() {
    if (beam_vpos > FIRST_EXTENT_LINE &&
        (bitplane_extent.first_line == -1 || beam_vpos < bitplane_extent.first_line))
        bitplane_extent.first_line = beam_vpos;
    bitplane_extent.last_line = beam_vpos;
}

bool line_has_bitplane_dma() { return bitplane_dma_on() && vertical_window_open && plane_count != 0; }

// Fixes the line's DMA state from the registers as they stand now, so a register write that
// affects it must call this before storing its value. Sprite DMA and the vertical window come
// first because they are needed even when the frame is not drawn.
void decide_line_dma() {
    sprite_dma_line(beam_vpos, current_hpos());
    // The window changes only on an exact line match and otherwise carries over from line to line.
    // With equal start and stop lines it opens and closes within this call, so the line gets no
    // bitplane DMA.
    if (!vertical_window_open && beam_vpos == display_window_vstart) {
        vertical_window_open = 1;
        update_copper_slot_mode();
    }
    if (vertical_window_open && beam_vpos == display_window_vstop) {
        vertical_window_open = 0;
        update_copper_slot_mode();
    }
    // This return leaves dma_state untouched, so in a frame that is not drawn the state does not
    // show that this function has run.
    if (!frame_is_drawn()) return;
    line_plan& plan = current_line_plan;
    const line_plan& shown = shown_plan();
    if (line_has_bitplane_dma()) {
        plan.dma_state = 1;
        line_fetch.plane_count = plane_count;
        line_fetch.hires = (bplcon0_reg & HIRES) != 0;
        note_dma_line();
        plan.fetch_start = fetch_start;
        plan.fetch_length = fetch_length;
        plan.bplcon0 = bplcon0_reg;
        plan.bplcon2 = bplcon2_reg;
        // A different fetch window or mode changes the picture even if the plane bytes match. A
        // change of dma_state itself is checked in close_line_decisions.
        if (plan.fetch_start != shown.fetch_start || plan.fetch_length != shown.fetch_length ||
            plan.bplcon0 != shown.bplcon0 || plan.bplcon2 != shown.bplcon2)
            needs_redraw();
    } else {
        // line_fetch.plane_count stays -1 here, which makes decide_plane and add_plane_modulos
        // skip the line. The fetch window is stored all the same, because write_bplcon0 needs its
        // end to judge whether DMA can still start in mid-line.
        plan.dma_state = -1;
        plan.fetch_start = fetch_start;
        plan.fetch_length = fetch_length;
    }
}

void decide_line_dma_if_due() {
    if (current_line_plan.dma_state == 0 && current_hpos() >= fetch_start) decide_line_dma();
}

// May run late, so it records the programmed edges and not the beam position. The start is tested
// before the stop, which lets one call at the line end record both.
void decide_display_window() {
    if (!frame_is_drawn()) return;
    line_plan& plan = current_line_plan;
    const line_plan& shown = shown_plan();
    const int x = line_pixel_now();
    if (!horizontal_window_open && plan.window_first_pixel == -1 && x >= display_window_hstart) {
        plan.window_first_pixel = display_window_hstart;
        // The scroll value in force when the window opens. write_bplcon1 calls this function
        // before it stores a new value, so the old one is caught here.
        plan.bplcon1 = bplcon1_reg;
        horizontal_window_open = 1;
        plan.window_last_pixel = -1;
        if (shown.window_first_pixel != plan.window_first_pixel) needs_redraw();
    }
    if (horizontal_window_open && plan.window_last_pixel == -1 && x >= display_window_hstop) {
        plan.window_last_pixel = display_window_hstop;
        horizontal_window_open = 0;
        if (shown.window_last_pixel != plan.window_last_pixel) needs_redraw();
    }
}

// Colour clocks to bytes: a plane gets one 2-byte word per 8 clocks in lores and per 4 in hires.
// 160 clocks give 40 or 80 bytes.
static int plane_bytes(int length) { return (line_fetch.hires ? length / 4 : length / 8) * 2; }

// True if DMA began in mid-unit after this plane's slot, so the plane missed its first word. With
// lores phase 4, the planes at indexes 1, 3 and 5 (slots 3, 1 and 2) have missed it, and those at
// 2 and 4 (slots 5 and 6) have not. Phase 0 means a normal start, where no plane misses anything.
static bool slot_passed(int plane) {
    if (!line_fetch.fetch_phase) return false;
    const int slot = line_fetch.hires ? HIRES_PLANE_SLOT[plane] : LORES_PLANE_SLOT[plane];
    return slot >= 0 && line_fetch.fetch_phase > slot;
}

// Copies the whole line's plane data in one go once the beam is past the fetch end, and at most
// once per line. It must run before add_plane_modulos, which moves the pointers away from this
// line.
void decide_plane() {
    if (!frame_is_drawn() || line_fetch.planes_fetched || line_fetch.plane_count == -1) return;
    if (current_hpos() < fetch_end()) return;
    line_fetch.planes_fetched = 1;
    int bytes = plane_bytes(fetch_length);
    if (bytes > PLANE_LINE_BYTES) {
        log_message("Mysterious bug in decide_plane(). Please report.\n");
        bytes = 0;
    }
    // plane_line_buffer has room for six planes.
    const int planes = line_fetch.plane_count < 6 ? line_fetch.plane_count : 6;
    for (int i = 0; i < planes; i++) {
        uint32_t address = plane_pointers[i];
        // The missed word still takes up a place in the buffer. Starting one word earlier keeps
        // the words that were really fetched in their right columns.
        if (slot_passed(i)) address -= 2;
        if (!chip_ram_check(address, (uint32_t)bytes)) {
            if (!bad_pointer_warned) {
                bad_pointer_warned = 1;
                log_message("Warning: Bad playfield pointer\n");
            }
            // A range outside chip RAM is replaced by one from address 0, so the copy below always
            // has a source. The warning appears once until the next power-on.
            address = 0;
        }
        const uint8_t* source = chip_ram_host_pointer(address);
        uint8_t* destination = plane_line_buffer[current_line_index][i];
        // Once a redraw is certain there is nothing to gain from comparing, so the remaining
        // planes are just copied. The buffer is brought up to date either way, because the next
        // frame compares against it.
        if (line_needs_redraw[current_line_index])
            std::memcpy(destination, source, (size_t)bytes);
        else if (compare_and_copy(destination, source, (size_t)bytes))
            needs_redraw();
    }
}

// Moves the pointers to the next line, once per line and only after decide_plane has taken the
// bytes. The length comes from the plan, so a fetch that began in mid-line advances by its own
// shorter length.
void add_plane_modulos() {
    if (line_fetch.plane_count == -1 || !line_fetch.planes_fetched || line_fetch.moduli_added) return;
    if (current_hpos() < fetch_end()) return;
    const int bytes = plane_bytes(current_line_plan.fetch_length);
    const int planes = line_fetch.plane_count;
    if (planes >= 1 && planes <= 8) {
        for (int i = 0; i < planes; i++) {
            // Indexes count from 0, so even ones use BPL1MOD and odd ones BPL2MOD. With 40 bytes
            // fetched, a modulo of 40 advances 80, and a modulo of -40 leaves the pointer in place
            // so that the same row repeats.
            int step = bytes + ((i & 1) ? line_fetch.modulo2 : line_fetch.modulo1);
            if (slot_passed(i)) step -= 2;
            // A negative step becomes a large unsigned number, and the 32-bit wrap turns the
            // addition into the intended subtraction.
            plane_pointers[i] += (uint32_t)step;
        }
    }
    line_fetch.moduli_added = 1;
}

// A modulo written before the fetch end still counts for this line. A later one waits until
// start_line_decisions latches it for the next line.
static void latch_plane_modulos() {
    decide_line_dma_if_due();
    if (line_fetch.plane_count == -1 || current_hpos() < fetch_end()) {
        line_fetch.modulo1 = bpl1mod_reg;
        line_fetch.modulo2 = bpl2mod_reg;
    }
}

// Gives the line the colours it starts with and compares them with those it was last drawn with.
// Lines without a colour change between them share one snapshot.
void snapshot_line_colours() {
    frame_lists& lists = *current_frame_lists;
    if (snapshot_stale && lists.snapshot_count < COLOUR_SNAPSHOTS) {
        colour_state& s = lists.snapshots[lists.snapshot_count];
        std::memcpy(s.host_pixels, current_host_pixels, sizeof s.host_pixels);
        std::memcpy(s.registers, colour_registers, sizeof s.registers);
        current_snapshot = lists.snapshot_count++;
        snapshot_stale = 0;
    }
    current_line_plan.colour_state_index = current_snapshot;
    const int shown = shown_plan().colour_state_index;
    // Neighbouring lines often have the same pair of snapshots, so the last result is reused
    // instead of comparing all 32 registers again.
    if (shown == compared_shown_snapshot && current_snapshot == compared_current_snapshot) {
        if (compared_differs) needs_redraw();
        return;
    }
    // Without a valid snapshot on both sides the line counts as different, which costs a redraw
    // but cannot leave old colours on screen.
    int differs = 1;
    if (shown >= 0 && shown < previous_frame_lists->snapshot_count && current_snapshot >= 0)
        differs = std::memcmp(previous_frame_lists->snapshots[shown].registers, colour_registers,
                              sizeof colour_registers) != 0;
    compared_shown_snapshot = shown;
    compared_current_snapshot = current_snapshot;
    compared_differs = differs;
    if (differs) needs_redraw();
}

// Called while colour_registers still holds the old value. A write that is not recorded here still
// changes the register in write_color, so it shows in the next snapshot.
static void record_colour_write(int reg, int value) {
    if (!frame_is_drawn() || beam_vpos <= FIRST_RECORDED_LINE || current_hpos() <= FIRST_RECORDED_HPOS)
        return;
    decide_display_window();
    decide_line_dma_if_due();
    line_plan& plan = current_line_plan;
    // The line's starting colours must be saved before its first change inside the window.
    // Otherwise the new colour would apply from the left edge.
    if (plan.window_first_pixel >= 0 && plan.dma_state != 0 && plan.colour_state_index == -1)
        snapshot_line_colours();
    const bool always = reg == 0 && current_options.accuracy_level > 1;
    // A negative window_last_pixel, -1 or -2, means that the window has not closed. On a DMA line,
    // writes from the fetch end onwards are outside.
    const bool inside = vertical_window_open && plan.window_first_pixel >= 0 && plan.window_last_pixel < 0 &&
                        plan.dma_state != 0 && (plan.dma_state != 1 || current_hpos() < fetch_end());
    if (!always && !inside) return;
    if (reg == 0 && plan.border_colour == -1 && plan.window_first_pixel < 0) {
        // The border left of the window keeps the colour 0 from before this write, which the
        // register still holds at this point.
        plan.border_colour = colour_registers[0];
        if (plan.border_colour != shown_plan().border_colour) needs_redraw();
    }
    frame_lists& lists = *current_frame_lists;
    if (lists.colour_write_count >= FRAME_RECORDS) {
        // Full: the line is drawn again from what could be kept.
        needs_redraw();
        return;
    }
    lists.colour_writes[lists.colour_write_count++] = {current_hpos(), reg, value};
}

void write_color(uint16_t value, int colour) {
    colour &= 31;
    value &= 0xFFF;
    // Rewriting the same colour, as copper lists often do each frame, makes no record and no new
    // snapshot.
    if (colour_registers[colour] == value) return;
    record_colour_write(colour, value);
    // Must follow record_colour_write, which may take a snapshot of the old colours and clear this
    // flag. Set any earlier, the flag would be lost and later lines would miss the new colour.
    snapshot_stale = 1;
    colour_registers[colour] = value;
    current_host_pixels[colour] = host_colour_table[value];
}

// Runs after the register has changed. Before the window opens nothing is needed, since
// decide_display_window will latch the new value, and after it closes the write has no effect on
// this line.
static void record_bplcon1_write() {
    line_plan& plan = current_line_plan;
    if (plan.window_first_pixel == -1 || plan.window_last_pixel > 0) return;
    decide_line_dma_if_due();
    // Without bitplane DMA no planes are being scrolled, so the plan just takes the latest value
    // instead of a record with a position.
    if (plan.dma_state != 1) {
        plan.bplcon1 = bplcon1_reg;
        return;
    }
    if (bplcon1_record_count >= FRAME_RECORDS) {
        needs_redraw();
        return;
    }
    bplcon1_records[bplcon1_record_count++] = {current_hpos(), bplcon1_reg};
    if (!torture_warned) {
        torture_warned = 1;
        log_message("Program is torturing BPLCON1.\n");
    }
}

// Prepares the plan for a new line. current_line_index must already name that line, and at a frame
// start clear_frame_lists must come first, because the list positions stored below are taken from
// its counters.
void start_line_decisions() {
    line_fetch.plane_count = -1;
    line_fetch.hires = 0;
    line_fetch.modulo1 = bpl1mod_reg;
    line_fetch.modulo2 = bpl2mod_reg;
    line_fetch.planes_fetched = line_fetch.moduli_added = line_fetch.fetch_phase = 0;
    const int line = current_line_index;
    line_needs_redraw[line] = 0;
    reset_sprite_collection();
    line_plan& plan = current_line_plan;
    plan.dma_state = 0;
    plan.window_first_pixel = -1;
    plan.window_last_pixel = -2;
    plan.colour_state_index = -1;
    plan.border_colour = -1;
    // A window left open by the line before covers this one from pixel 0.
    if (horizontal_window_open) {
        plan.window_first_pixel = 0;
        if (shown_line_plans[line].window_first_pixel != 0) line_needs_redraw[line] = 1;
    }
    const frame_lists& lists = *current_frame_lists;
    line_list_bound& b = current_frame_lists->bounds[line];
    b.sprite_start = lists.sprite_count;
    b.colour_start = lists.colour_write_count;
    b.scroll_start = bplcon1_record_count;
}

// The records of this line against the previous frame's of the same line.
static bool records_differ(const line_list_bound& now, const line_list_bound& before, bool with_sprites) {
    const frame_lists& cur = *current_frame_lists;
    const frame_lists& prev = *previous_frame_lists;
    // Equal counts are established first, so that the loop can use one index for both lines.
    // Positions count as well: the same colour written one clock later is a difference.
    if (now.colour_count != before.colour_count) return true;
    for (int k = 0; k < now.colour_count; k++) {
        const colour_write_record& a = cur.colour_writes[now.colour_start + k];
        const colour_write_record& b = prev.colour_writes[before.colour_start + k];
        if (a.hpos != b.hpos || a.reg != b.reg || a.value != b.value) return true;
    }
    // Sprites are collected only on lines with bitplane DMA, so other lines are compared by their
    // colour writes alone.
    if (!with_sprites) return false;
    if (now.sprite_count != before.sprite_count) return true;
    for (int k = 0; k < now.sprite_count; k++) {
        const line_sprite_record& a = cur.sprites[now.sprite_start + k];
        const line_sprite_record& b = prev.sprites[before.sprite_start + k];
        if (a.x != b.x || a.sprite != b.sprite || a.control != b.control || a.pixels != b.pixels) return true;
    }
    return false;
}

// Takes the decisions that no register write forced earlier, closes the line's record ranges and
// settles whether it is redrawn. The display window and DMA state have to be final before planes
// and sprites are taken.
void close_line_decisions() {
    if (!frame_is_drawn()) {
        // No picture, but the line's sprite DMA and collisions all the same.
        decide_line_dma();
        close_undrawn_line_sprites();
        return;
    }
    decide_display_window();
    line_plan& plan = current_line_plan;
    if (plan.dma_state == 0) decide_line_dma();
    const int line = current_line_index;
    line_plan& shown = shown_line_plans[line];
    // A window still open at the line end is drawn to the right edge, but horizontal_window_open
    // stays set for the next line.
    if (horizontal_window_open) {
        plan.window_last_pixel = LINE_END_PIXEL << pixel_shift;
        if (plan.window_last_pixel != shown.window_last_pixel) line_needs_redraw[line] = 1;
    }
    if (plan.dma_state != shown.dma_state) line_needs_redraw[line] = 1;
    decide_plane();
    bool differs = false;
    if (plan.dma_state == 1) {
        if (display_window_hstart < bitplane_extent.least_hstart)
            bitplane_extent.least_hstart = display_window_hstart;
        if (display_window_hstop > bitplane_extent.greatest_hstop)
            bitplane_extent.greatest_hstop = display_window_hstop;
        // Must come before sprite_end is stored below, because it adds to the list whose end is
        // taken there.
        collect_line_sprites();
        if (plan.bplcon1 != shown.bplcon1) differs = true;
    }
    frame_lists& lists = *current_frame_lists;
    line_list_bound& b = lists.bounds[line];
    b.colour_end = lists.colour_write_count;
    b.scroll_end = bplcon1_record_count;
    b.sprite_end = lists.sprite_count;
    if (plan.colour_state_index == -1) snapshot_line_colours();
    // With no colour 0 change recorded, the whole line is border in the colour now in force.
    if (plan.dma_state != 1 && plan.border_colour == -1) plan.border_colour = colour_registers[0];
    b.colour_count = b.colour_end - b.colour_start;
    b.sprite_count = b.sprite_end - b.sprite_start;
    // Collisions are part of the emulated state, so they are found even when the line turns out
    // not to need drawing.
    if (b.sprite_count) find_line_collisions(lists.sprites + b.sprite_start, b.sprite_count);
    // Scroll records exist for the current frame only, so there is nothing to compare with, and
    // any such record forces a redraw.
    if (b.scroll_end != b.scroll_start) differs = true;
    if (!differs && !line_needs_redraw[line])
        differs = records_differ(b, previous_frame_lists->bounds[line], plan.dma_state == 1);
    if (differs || line_needs_redraw[line]) {
        line_needs_redraw[line] = 1;
        shown = plan;
    } else {
        // The picture stays, but the snapshot index must still move on. The next frame looks it up
        // in this frame's lists, where the old index would name different colours.
        shown.colour_state_index = plan.colour_state_index;
    }
}

// Snapshot indexes start again from 0, so the cached comparison is dropped too. Otherwise equal
// numbers from different frames would pass for the same colours. The bounds stay until
// start_line_decisions and close_line_decisions overwrite them line by line.
void clear_frame_lists() {
    frame_lists& lists = *current_frame_lists;
    lists.colour_write_count = 0;
    lists.sprite_count = 0;
    lists.snapshot_count = 0;
    bplcon1_record_count = 0;
    snapshot_stale = 1;
    current_snapshot = -1;
    compared_shown_snapshot = compared_current_snapshot = -2;
}

// The set that becomes current still holds older records, so clear_frame_lists has to follow
// before new ones are added.
void exchange_frame_lists() {
    frame_lists* t = current_frame_lists;
    current_frame_lists = previous_frame_lists;
    previous_frame_lists = t;
}

void reset_line_states() {
    for (frame_lists& lists : frame_list_sets) {
        lists.colour_write_count = lists.sprite_count = lists.snapshot_count = 0;
        std::memset(lists.bounds, 0, sizeof lists.bounds);
    }
    bplcon1_record_count = 0;
    for (uint8_t& s : line_draw_state) s = 1;
}

void invalidate_shown_plans() {
    // No decided line has state -2, so close_line_decisions finds a difference on every drawn line
    // and redraws it.
    for (line_plan& p : shown_line_plans) p.dma_state = -2;
}

void display_reset() {
    vertical_window_open = horizontal_window_open = 0;
    compute_fetch_window();
    update_copper_slot_mode();
}

// Power-on: every display register 0 (the chipset reset keeps them).
void display_power_on() {
    bplcon0_reg = bplcon1_reg = bplcon2_reg = bplcon3_reg = 0;
    plane_count = effective_plane_count = 0;
    diwstrt_reg = diwstop_reg = ddfstrt_reg = ddfstop_reg = 0;
    for (uint32_t& p : plane_pointers) p = 0;
    for (uint16_t& d : plane_data) d = 0;
    bpl1mod_reg = bpl2mod_reg = 0;
    for (int& p : current_host_pixels) p = 0;
    current_line_plan = line_plan{};
    line_fetch = line_fetch_record{-1, 0, 0, 0, 0, 0, 0};
    bitplane_extent = {10000, 0, -1, -1};
    current_frame_lists = &frame_list_sets[0];
    previous_frame_lists = &frame_list_sets[1];
    reset_line_states();
    invalidate_shown_plans();
    std::memset(line_needs_redraw, 0, sizeof line_needs_redraw);
    clear_frame_lists();
    bad_pointer_warned = torture_warned = 0;
    display_reset();
}

// The BPLCON0 filter: no hires picture of more than four planes and no
// seventh lores plane; then a fetch may stop or start in mid-line.
void write_bplcon0(uint16_t value) {
    uint16_t v = value & 0xFF0E;
    // A top digit of D to F asks for hires with five to seven planes, and clearing it leaves no
    // planes at all: 0xD200 becomes 0x0200. On the next line, 0x7200 becomes 0x6200, so
    // plane_count never exceeds 6.
    if ((v & 0xF000) > 0xC000) v = value & 0x0F0E;
    if ((v & 0xF000) == 0x7000) v &= (uint16_t)~0x1000;
    if (v == bplcon0_reg) return;
    // A line whose fetch start has passed is decided with the old mode, before the register
    // changes.
    decide_line_dma_if_due();
    bplcon0_reg = v;
    plane_count = (v >> 12) & 7;
    effective_plane_count = (v & HIRES) ? 2 * plane_count : plane_count;
    line_plan& plan = current_line_plan;
    const int hpos = current_hpos();
    const bool fetching = (v & 0x7000) && bitplane_dma_on();
    if (plan.dma_state == 1 && hpos < fetch_end()) {
        if (!fetching) {
            plan.fetch_length = (hpos - plan.fetch_start) % 8;
            if (plan.fetch_length == 0) plan.dma_state = -1;
            line_fetch.moduli_added = 1;
        }
    } else if (plan.dma_state == -1 && vertical_window_open && fetching && frame_is_drawn() &&
               hpos < fetch_end()) {
        const bool hires = (v & HIRES) != 0;
        line_fetch.hires = hires;
        line_fetch.plane_count = plane_count;
        // DMA begins inside a fetch unit, so the start is rounded down and the phase remembers how
        // far in it was. In lores at clock 100 that is start 96 and phase 4. A normal window of 56
        // plus 160 then leaves 216 - 96 = 120 clocks, so the fetch end does not move.
        const int start = hires ? hpos & ~3 : hpos & ~7;
        line_fetch.fetch_phase = hires ? hpos & 3 : hpos & 7;
        needs_redraw();
        plan.dma_state = 1;
        plan.fetch_length = fetch_start + fetch_length - start;
        plan.fetch_start = start;
        note_dma_line();
        plan.bplcon0 = bplcon0_reg;
        plan.bplcon2 = bplcon2_reg;
    }
    update_copper_slot_mode();
}

static void store_if_changed_decided(uint16_t& reg, uint16_t value) {
    if (value == reg) return;
    decide_line_dma_if_due();
    reg = value;
}

// The derived window values change along with the register. With decide_first, a line that has
// reached its fetch start is decided with the old window before that happens.
static void write_window(uint16_t& reg, uint16_t value, bool decide_first) {
    if (value == reg) return;
    if (decide_first) decide_line_dma_if_due();
    reg = value;
    compute_fetch_window();
}

static void write_bplcon1(uint16_t value) {
    if (value == bplcon1_reg) return;
    decide_display_window();
    bplcon1_reg = value;
    record_bplcon1_write();
}

static void write_modulo(int16_t& reg, uint16_t value) {
    // Modulos are signed and even: 0xFFD8 is -40, and bit 0 is dropped.
    const int16_t v = (int16_t)(value & 0xFFFE);
    if (v == reg) return;
    reg = v;
    latch_plane_modulos();
}

// If the fetch is over, the line's bytes are copied and the modulos added with the old pointers,
// so the new value holds for the next line. Done after the write, the modulo would be added to the
// new pointer as well.
static void before_plane_pointer_write() {
    decide_line_dma_if_due();
    decide_plane();
    add_plane_modulos();
}
static void write_bplpth(uint16_t v, int p) {
    before_plane_pointer_write();
    // Each half is replaced on its own, so the two can be written in either order.
    plane_pointers[p & 7] = (plane_pointers[p & 7] & 0xFFFF) | (uint32_t)v << 16;
}
static void write_bplptl(uint16_t v, int p) {
    before_plane_pointer_write();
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
    {0x102, {"BPLCON1", nullptr, [](uint16_t v, int) { write_bplcon1(v); }, 0}},
    {0x104, {"BPLCON2", nullptr, [](uint16_t v, int) { store_if_changed_decided(bplcon2_reg, v); }, 0}},
    {0x106, {"BPLCON3", nullptr, [](uint16_t v, int) { store_if_changed_decided(bplcon3_reg, v); }, 0}},
    {0x108, {"BPL1MOD", nullptr, [](uint16_t v, int) { write_modulo(bpl1mod_reg, v); }, 0}},
    {0x10A, {"BPL2MOD", nullptr, [](uint16_t v, int) { write_modulo(bpl2mod_reg, v); }, 0}},
};

void display_define_registers() {
    define_custom_registers(display_rows, sizeof display_rows / sizeof display_rows[0]);
    // The high and low pointer words alternate in the register map, so each family steps by 4:
    // high words at 0x0E0 to 0x0F4, low words at 0x0E2 to 0x0F6. The 32 colours fill 0x180 to
    // 0x1BE.
    define_register_family(0x0E0, 4, 6, write_bplpth);
    define_register_family(0x0E2, 4, 6, write_bplptl);
    define_register_family(0x110, 2, 6, write_bpldat);
    define_register_family(0x180, 2, 32, write_colour_row);
}
