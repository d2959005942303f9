// Floppy drives df0-df3, their disk images and the MFM tracks under the
// heads.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int FLOPPY_DRIVES = 4;
constexpr int MAX_TRACKS = 328;
constexpr int MFM_BUFFER_WORDS = 16384;
constexpr int SECTOR_BYTES = 512;      // the data of one sector, in plain images and on the track
constexpr uint16_t MFM_SYNC = 0x4489;  // the sync word: an MFM pattern no data encodes
constexpr uint16_t MFM_GAP = 0xAAAA;   // encoded zero bits

// Where one track's data lies in the image: type 0 = 512-byte sectors,
// anything else = a raw MFM track whose first word is the type.
struct track_info {
    uint16_t type;
    uint16_t length;
    uint32_t offset;
};

struct floppy_drive {
    FILE* file;
    int extended;
    ::track_info track_info[MAX_TRACKS];
    int loaded_cylinder, loaded_side;  // loaded_side 2: no track loaded
    int cylinder;
    int motor_off;
    int write_protected;
    uint16_t mfm[MFM_BUFFER_WORDS];
    int track_words;
    uint32_t rotation_base;
    int word_position;
    int track_count;
    int sectors_per_track;
    int change_state;
    int change_timer;
};

extern floppy_drive floppy_drive_table[FLOPPY_DRIVES];
extern uint8_t selected_drives;  // bit i clear: drive i selected
extern int drive_side, step_direction, step_line_level, ready_latch;
extern int drive_led_on[FLOPPY_DRIVES];
extern uint16_t disk_read_buffer[MFM_BUFFER_WORDS];
extern int disk_read_words;
extern uint16_t disk_write_buffer[MFM_BUFFER_WORDS];
extern uint16_t* disk_write_buffer_ptr;

// floppy.cpp: the drives
void floppy_reset();
void floppy_init();
void disk_change_frame_tick();
// CIA-A port A bits 2-5 (/CHNG, /WPRO, /TK0, /RDY, active low) and the
// CIA-B port B control lines.
int floppy_status_bits();
void floppy_control_write(int value);
int floppy_read_word(uint16_t* word, uint8_t* byte);
uint32_t floppy_dma_read_start(int count, uint16_t sync, int wait_for_sync);
int floppy_dma_read_finish(uint32_t address);
void floppy_write_buffer_setup();
void floppy_dma_write(int count);
void eject_disk(floppy_drive* drive);
void eject_and_forget_disk(int index);
int drive_is_empty_by_index(int index);
int replace_disk(int index, const char* path);
// The image for the disk requested in drive index, opened already (by the
// emulator-control call): the disk-change check inserts this stream rather
// than opening the name; null withdraws an earlier offer. The drive takes
// the stream over.
void floppy_offer_disk(int index, FILE* file, int write_protected);
int read_df0_sector(int track, int sector, uint32_t address);
int drive_word_under_head(floppy_drive* drive, uint16_t* word);
int drive_is_empty(const floppy_drive* drive);
int drive_at_track0(const floppy_drive* drive);
int drive_write_protected(const floppy_drive* drive);
int drive_motor_on(const floppy_drive* drive);

// mfm.cpp: disk images and MFM tracks
FILE* open_disk_image(const char* path, int* write_protected);
int insert_disk_image(floppy_drive* drive, int index, const char* path);
// Puts the image open as file into the drive under the given name (the
// drive takes the stream over).
void insert_disk_stream(floppy_drive* drive, int index, const char* path, FILE* file, int write_protected);
void drive_load_track(floppy_drive* drive);
void drive_write_mfm(floppy_drive* drive, const uint16_t* words, int count);
// The sector track of S sectors: S x 544 + 360 words from S x 512 bytes.
int build_sector_track(uint16_t* mfm, const uint8_t* sectors, int track, int sectors_per_track);
