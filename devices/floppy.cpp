// The four floppy drives: the lines the Amiga drives through CIA-B port B
// (select, side, step, motor), the status lines it reads through CIA-A port
// A, the disk turning under the head (one MFM word every 4 colour clocks,
// an index pulse per revolution while a motor runs), the disk-change
// protocol and the transfers the disk DMA asks for.
#include "devices/floppy.h"

#include <cstring>

#include "chipset/events.h"
#include "core/memory.h"
#include "core/options.h"
#include "devices/compressed.h"
#include "host/gui.h"
#include "host/log.h"

floppy_drive floppy_drive_table[FLOPPY_DRIVES];
uint8_t selected_drives;
int drive_side, step_direction, step_line_level, ready_latch;
int drive_led_on[FLOPPY_DRIVES];
uint16_t disk_read_buffer[MFM_BUFFER_WORDS];
int disk_read_words;
uint16_t disk_write_buffer[MFM_BUFFER_WORDS];
uint16_t* disk_write_buffer_ptr;

constexpr uint8_t NO_DRIVE_SELECTED = 0x0F;
constexpr uint32_t CYCLES_PER_WORD = 4;
constexpr uint32_t INDEX_PERIOD_UNLOADED = 1000;
constexpr int EJECT_CHANGE_STATE = 4;
constexpr int EJECT_CHANGE_CHECKS = 20;

// Port B lines (CIA-B), all active low except the side and direction.
constexpr int PRB_STEP = 0x01, PRB_DIR = 0x02, PRB_SIDE = 0x04, PRB_MOTOR = 0x80;
// Port A status lines (CIA-A), active low.
constexpr int STATUS_CHNG = 0x04, STATUS_WPRO = 0x08, STATUS_TK0 = 0x10, STATUS_RDY = 0x20;

static bool drive_selected(int i) { return !(selected_drives & (1 << i)); }

// Images opened for a requested disk change, one per drive.
struct offered_disk {
    FILE* file;
    int write_protected;
};
static offered_disk offered_disks[FLOPPY_DRIVES];

void floppy_offer_disk(int index, FILE* file, int write_protected) {
    offered_disk& o = offered_disks[index];
    if (o.file) close_maybe_compressed(o.file);
    o = {file, write_protected};
}

int drive_is_empty(const floppy_drive* drive) { return drive->file == nullptr; }
int drive_at_track0(const floppy_drive* drive) { return drive->cylinder == 0; }
int drive_write_protected(const floppy_drive* drive) { return drive->write_protected || !drive->file; }
int drive_motor_on(const floppy_drive* drive) { return drive->motor_off == 0; }
int drive_is_empty_by_index(int index) { return drive_is_empty(&floppy_drive_table[index]); }

// Power-on: every drive empty with its motor counted as running, nothing
// selected. Streams still open from an earlier run of the machine are closed.
void floppy_reset() {
    for (floppy_drive& d : floppy_drive_table) {
        if (d.file) close_maybe_compressed(d.file);
        std::memset(&d, 0, sizeof d);
        d.loaded_side = 2;
    }
    for (int i = 0; i < FLOPPY_DRIVES; i++) floppy_offer_disk(i, nullptr, 1);
    selected_drives = NO_DRIVE_SELECTED;
    drive_side = step_direction = step_line_level = ready_latch = 0;
    for (int& on : drive_led_on) on = 0;
    disk_read_words = 0;
    disk_write_buffer_ptr = disk_write_buffer;
}

// The program's start-up does not run machine_power_on: the drives get
// their power-on state here first.
void floppy_init() {
    floppy_reset();
    for (int i = 0; i < FLOPPY_DRIVES; i++)
        if (!insert_disk_image(&floppy_drive_table[i], i, current_options.disk_image_names[i]))
            eject_and_forget_disk(i);
    if (drive_is_empty(&floppy_drive_table[0])) log_message("No disk in drive 0.\n");
}

// ---------------------------------------------------------------------------
// Drive lines

static void drive_step_head(floppy_drive* drive) {
    if (drive->file) drive->change_state = 0;
    if (step_direction) {
        if (drive->cylinder > 0) drive->cylinder--;
    } else if (drive->cylinder < drive->track_count / 2) {
        drive->cylinder++;
    }
}

static void drive_set_motor(floppy_drive* drive, int off) {
    if (drive->motor_off && !off) {
        drive->word_position = 0;
        drive->rotation_base = cycle_counter;
        arm_event(EV_DISK_INDEX, drive->track_words ? (uint32_t)drive->track_words * CYCLES_PER_WORD
                                                    : INDEX_PERIOD_UNLOADED);
    }
    // One slot serves every drive: any drive switched off stops the pulses.
    if (off) disarm_event(EV_DISK_INDEX);
    drive->motor_off = off;
}

void floppy_control_write(int value) {
    const uint8_t sel = (uint8_t)(value >> 3 & 0x0F);
    if (sel != selected_drives) ready_latch = 0;
    selected_drives = sel;
    drive_side = (value & PRB_SIDE) ? 0 : 1;
    step_direction = (value & PRB_DIR) ? 1 : 0;
    const int step = value & PRB_STEP;
    if (step != step_line_level) {
        step_line_level = step;
        if (!step)
            for (int i = 0; i < FLOPPY_DRIVES; i++)
                if (drive_selected(i)) drive_step_head(&floppy_drive_table[i]);
    }
    for (int i = 0; i < FLOPPY_DRIVES; i++)
        if (drive_selected(i)) drive_set_motor(&floppy_drive_table[i], (value & PRB_MOTOR) ? 1 : 0);
    for (int i = 0; i < FLOPPY_DRIVES; i++) {
        const int on = drive_selected(i) || drive_motor_on(&floppy_drive_table[i]);
        if (on != drive_led_on[i]) {
            gui_set_led(i + 1, on);
            drive_led_on[i] = on;
        }
    }
}

int floppy_status_bits() {
    int r = STATUS_CHNG | STATUS_WPRO | STATUS_TK0 | STATUS_RDY;
    for (int i = 0; i < FLOPPY_DRIVES; i++) {
        if (!drive_selected(i)) continue;
        floppy_drive* d = &floppy_drive_table[i];
        if (d->motor_off) {
            r &= ~STATUS_RDY;
        } else {
            if (ready_latch) r &= ~STATUS_RDY;
            ready_latch = 1;
        }
        if (drive_at_track0(d)) r &= ~STATUS_TK0;
        if (drive_write_protected(d)) r &= ~STATUS_WPRO;
        if (d->change_state) {
            r &= ~STATUS_CHNG;
            if (d->change_state > 1) d->change_state--;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// The turning disk and the DMA transfers

// Advances the disk to the present cycle without building the track.
static int advance_rotation(floppy_drive* drive) {
    const uint32_t n = (cycle_counter - drive->rotation_base) / CYCLES_PER_WORD;
    drive->word_position = (int)(((uint32_t)drive->word_position + n) % (uint32_t)drive->track_words);
    drive->rotation_base += n * CYCLES_PER_WORD;
    return n != 0;
}

int drive_word_under_head(floppy_drive* drive, uint16_t* word) {
    drive_load_track(drive);
    const int moved = advance_rotation(drive);
    *word = drive->mfm[drive->word_position];
    return moved;
}

static floppy_drive* first_selected_drive() {
    for (int i = 0; i < FLOPPY_DRIVES; i++)
        if (drive_selected(i)) return &floppy_drive_table[i];
    return nullptr;
}

int floppy_read_word(uint16_t* word, uint8_t*) {
    floppy_drive* d = first_selected_drive();
    return d ? drive_word_under_head(d, word) : 0;
}

uint32_t floppy_dma_read_start(int count, uint16_t sync, int wait_for_sync) {
    floppy_drive* d = first_selected_drive();
    if (!d) return 0;
    disk_read_words = 0;
    drive_load_track(d);
    advance_rotation(d);
    const int n = d->track_words;
    const int start = d->word_position;
    int p = (start + 1) % n;
    uint32_t skipped = 0;
    if (d->mfm[p] != sync && wait_for_sync) {
        do {
            p = (p + 1) % n;
            skipped++;
        } while (d->mfm[p] != sync && p != start);
    }
    if (wait_for_sync && d->mfm[p] != sync) {
        log_message("warning: sync not found on disk read\n");
        return 0;
    }
    if (count > MFM_BUFFER_WORDS) count = MFM_BUFFER_WORDS;
    for (int i = 0; i < count; i++) {
        p = (p + 1) % n;
        skipped++;
        disk_read_buffer[i] = d->mfm[p];
    }
    disk_read_words = count;
    return skipped * CYCLES_PER_WORD;
}

int floppy_dma_read_finish(uint32_t address) {
    if (!chip_ram_check(address, (uint32_t)disk_read_words * 2)) {
        log_message("warning: Bad disk DMA read pointer\n");
        return 0;
    }
    uint8_t* p = chip_ram_host_pointer(address);
    for (int i = 0; i < disk_read_words; i++) write_be16(p + 2 * i, disk_read_buffer[i]);
    return 1;
}

void floppy_write_buffer_setup() { disk_write_buffer_ptr = disk_write_buffer; }

void floppy_dma_write(int count) {
    if (count > MFM_BUFFER_WORDS) count = MFM_BUFFER_WORDS;
    for (int i = 0; i < FLOPPY_DRIVES; i++)
        if (drive_selected(i)) drive_write_mfm(&floppy_drive_table[i], disk_write_buffer, count);
}

// ---------------------------------------------------------------------------
// Disk changes

void eject_disk(floppy_drive* drive) {
    if (drive->file) close_maybe_compressed(drive->file);
    drive->file = nullptr;
    drive->change_state = EJECT_CHANGE_STATE;
    drive->change_timer = EJECT_CHANGE_CHECKS;
    drive->loaded_side = 2;
}

void eject_and_forget_disk(int index) {
    gui_set_disk_name(index, "");
    eject_disk(&floppy_drive_table[index]);
    current_options.disk_image_names[index][0] = 0;
    requested_options.disk_image_names[index][0] = 0;
}

int replace_disk(int index, const char* path) {
    eject_disk(&floppy_drive_table[index]);
    return insert_disk_image(&floppy_drive_table[index], index, path);
}

void disk_change_frame_tick() {
    for (int i = 0; i < FLOPPY_DRIVES; i++) {
        char* current = current_options.disk_image_names[i];
        const char* requested = requested_options.disk_image_names[i];
        if (std::strcmp(current, requested) == 0) {
            if (offered_disks[i].file) floppy_offer_disk(i, nullptr, 1);  // the disk is in already
            continue;
        }
        floppy_drive* d = &floppy_drive_table[i];
        if (current[0]) {
            eject_disk(d);
            current[0] = 0;
            gui_set_disk_name(i, "");
        } else if (d->change_state == 1) {
            offered_disk& o = offered_disks[i];
            if (o.file) {
                insert_disk_stream(d, i, requested, o.file, o.write_protected);
                o = {nullptr, 1};
            } else {
                insert_disk_image(d, i, requested);
            }
        } else if (d->change_state > 1 && d->change_timer > 0) {
            if (--d->change_timer == 0) d->change_state = 1;
        }
    }
}

// The Kickstart replacement's boot reads: 512 bytes of drive 0's image into
// Amiga memory whose bank confirms the whole range. Returns 0 when nothing
// was read (no disk, a sector outside the image, or an address outside
// plain memory).
int read_df0_sector(int track, int sector, uint32_t address) {
    floppy_drive* d = &floppy_drive_table[0];
    if (!d->file || track < 0 || track >= d->track_count || sector < 0 || sector >= d->sectors_per_track)
        return 0;
    memory_bank* bank = memory_bank_table[address >> 16];
    if (!bank->check(address, SECTOR_BYTES)) return 0;
    uint8_t buffer[SECTOR_BYTES];
    size_t got = 0;
    const long offset = (long)d->track_info[track].offset + (long)sector * SECTOR_BYTES;
    if (std::fseek(d->file, offset, SEEK_SET) == 0) got = std::fread(buffer, 1, SECTOR_BYTES, d->file);
    if (got < SECTOR_BYTES) std::memset(buffer + got, 0, SECTOR_BYTES - got);
    std::memcpy(bank->host_pointer(address), buffer, SECTOR_BYTES);
    return 1;
}
