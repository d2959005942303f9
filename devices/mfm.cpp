// Disk images and the MFM tracks built from them: plain images of 512-byte
// sectors, extended images with raw tracks, the sector track layout the
// Amiga's trackdisk code reads, and the decoding of written tracks back
// into sectors.
//
// The MFM words carry no clock bits: a long's odd part is (x >> 1) &
// 0x55555555 and its even part x & 0x55555555, and a reader masks both.
// Encoding and decoding are therefore a shift and a mask per long, done
// once per track load or write-back, never per DMA word.
#include <cstring>

#include "chipset/events.h"
#include "core/options.h"
#include "devices/compressed.h"
#include "devices/floppy.h"
#include "host/gui.h"
#include "host/log.h"

// Inserting a disk reduces its image to a table of track_info entries, whichever kind of image it
// is. No track is converted until drive_load_track finds that the cylinder or the global
// drive_side differs from what the drive holds; it then reads that track's bytes and fills the
// drive's mfm buffer. Writes go the other way: drive_write_mfm searches the written words for
// sectors, checks and decodes them and stores their bytes in the image file. It then marks the
// buffer as not loaded, so the next load rebuilds the track from the file.
constexpr uint32_t MFM_MASK = 0x55555555;
constexpr int SECTOR_WORDS = 544;       // one sector on the track, syncs included
// Info 4 words, label 16, header sum 4, data sum 4 and data 512 make 540. Two gap words and two
// syncs in front give the 544 of SECTOR_WORDS.
constexpr int SECTOR_BODY_WORDS = 540;  // what follows the two sync words
constexpr int TRACK_GAP_WORDS = 360;
constexpr int EMPTY_TRACK_WORDS = 10;
constexpr int HD_SECTORS = 22, DD_SECTORS = 11;
constexpr long HD_IMAGE_SIZE = 0x1B8000;  // 1,802,240 bytes: 160 tracks of 22 sectors
constexpr int WRITABLE_SECTORS = 11;
constexpr char EXTENDED_MAGIC[8] = {'T', 'Y', 'X', '-', '-', 'A', 'D', 'F'};
constexpr int EXTENDED_TRACKS = 160;
// The magic and 160 four-byte entries come first, so the first track's data starts at byte 648.
constexpr uint32_t EXTENDED_DATA_OFFSET = 8 + EXTENDED_TRACKS * 4;
// One buffer word is kept for the track's type word, which leaves 16383 words or 32766 bytes.
constexpr uint16_t MAX_RAW_TRACK_BYTES = (MFM_BUFFER_WORDS - 1) * 2;

// For x = 0xFF030209 the odd part is 0x55010104 and the even part 0x55010001; shifting the odd
// part left by one and combining the two gives x back.
static inline uint32_t mfm_odd(uint32_t x) { return (x >> 1) & MFM_MASK; }
static inline uint32_t mfm_even(uint32_t x) { return x & MFM_MASK; }
static inline void put_mfm_long(uint16_t* w, uint32_t x) {
    w[0] = (uint16_t)(x >> 16);
    w[1] = (uint16_t)x;
}
static inline uint32_t get_mfm_long(const uint16_t* w) { return (uint32_t)w[0] << 16 | w[1]; }
// The long whose odd part is at w and even part at w + 2.
static inline uint32_t decode_mfm_pair(const uint16_t* w) {
    return (get_mfm_long(w) & MFM_MASK) << 1 | (get_mfm_long(w + 2) & MFM_MASK);
}

// The gap comes first, then the sectors in ascending order. mfm must hold the returned number of
// words: 6344 for 11 sectors, 12328 for 22, both within MFM_BUFFER_WORDS.
int build_sector_track(uint16_t* mfm, const uint8_t* sectors, int track, int sectors_per_track) {
    for (int i = 0; i < TRACK_GAP_WORDS; i++) mfm[i] = MFM_GAP;
    for (int s = 0; s < sectors_per_track; s++) {
        uint16_t* w = mfm + TRACK_GAP_WORDS + SECTOR_WORDS * s;
        w[0] = w[1] = MFM_GAP;
        w[2] = w[3] = MFM_SYNC;
        // The low byte counts the sectors left up to the end of the track, this one included.
        // Track 3, sector 2 of 11 gives 0xFF030209.
        const uint32_t info =
            0xFFu << 24 | (uint32_t)track << 16 | (uint32_t)s << 8 | (uint32_t)(sectors_per_track - s);
        put_mfm_long(w + 4, mfm_odd(info));
        put_mfm_long(w + 6, mfm_even(info));
        for (int i = 8; i < 24; i++) w[i] = 0;  // the label: four zero longs
        const uint32_t header_sum = mfm_odd(info) ^ mfm_even(info);
        // The sum has bits only where MFM_MASK has them, so shifted right by one it falls wholly
        // on bits a reader masks away. The odd half thus reads as 0 and the pair decodes to the
        // sum itself. The zero label adds nothing to it.
        put_mfm_long(w + 24, header_sum >> 1);
        put_mfm_long(w + 26, header_sum);
        const uint8_t* data = sectors + s * SECTOR_BYTES;
        uint32_t data_sum = 0;
        for (int i = 0; i < SECTOR_BYTES / 4; i++) {
            const uint32_t x = (uint32_t)data[4 * i] << 24 | (uint32_t)data[4 * i + 1] << 16 |
                               (uint32_t)data[4 * i + 2] << 8 | data[4 * i + 3];
            // The odd halves of all 128 longs fill words 32 to 287 and the even halves words 288
            // to 543, so one data long is spread over two places 256 words apart.
            put_mfm_long(w + 32 + 2 * i, mfm_odd(x));
            put_mfm_long(w + 288 + 2 * i, mfm_even(x));
            data_sum ^= mfm_odd(x) ^ mfm_even(x);
        }
        put_mfm_long(w + 28, data_sum >> 1);
        put_mfm_long(w + 30, data_sum);
    }
    return sectors_per_track * SECTOR_WORDS + TRACK_GAP_WORDS;
}

// A compressed image is unpacked once: its copy is always writable, so a
// failure there is not a matter of write permission.
FILE* open_disk_image(const char* path, int* write_protected) {
    if (decompress_to_file(path, -1)) {
        *write_protected = 0;
        return open_maybe_compressed(path, "r+b");
    }
    // Opening for update comes first because its success is what shows that the image can be
    // written. Only when it fails is the file tried read-only, and that may still return null.
    FILE* f = open_maybe_compressed(path, "r+b");
    if (f) {
        *write_protected = 0;
        return f;
    }
    *write_protected = 1;
    return open_maybe_compressed(path, "rb");
}

// Reads up to size bytes at offset; what the file does not hold reads as 0.
static void read_image_bytes(FILE* f, uint32_t offset, uint8_t* out, size_t size) {
    // A failed seek leaves got at 0, so the whole buffer is cleared and no stale stack bytes reach
    // the track.
    size_t got = 0;
    if (std::fseek(f, (long)offset, SEEK_SET) == 0) got = std::fread(out, 1, size, f);
    if (got < size) std::memset(out + got, 0, size - got);
}

// Expects the stream just behind the eight magic bytes, where the track table starts.
static void parse_extended_image(floppy_drive* drive) {
    drive->extended = 1;
    drive->track_count = EXTENDED_TRACKS;
    drive->sectors_per_track = DD_SECTORS;
    // Overrides what the open reported: a raw track has no fixed place for each sector, which the
    // write-back relies on.
    drive->write_protected = 1;
    uint8_t table[EXTENDED_TRACKS * 4];
    const size_t got = std::fread(table, 1, sizeof table, drive->file);
    if (got < sizeof table) {
        log_message("Disk image track table is truncated\n");
        std::memset(table + got, 0, sizeof table - got);
    }
    uint32_t offset = EXTENDED_DATA_OFFSET;
    for (int t = 0; t < EXTENDED_TRACKS; t++) {
        track_info& ti = drive->track_info[t];
        ti.type = (uint16_t)(table[4 * t] << 8 | table[4 * t + 1]);
        ti.length = (uint16_t)(table[4 * t + 2] << 8 | table[4 * t + 3]);
        ti.offset = offset;
        // The offset advances by the stored length, before the clamp below. A raw track of 33000
        // bytes is cut to 32766, but the next one still starts 33000 bytes further on.
        offset += ti.length;
        if (ti.type != 0 && ti.length > MAX_RAW_TRACK_BYTES) {
            log_format("Disk image track %d is too long; only %u bytes are used\n", t,
                       (unsigned)MAX_RAW_TRACK_BYTES);
            ti.length = MAX_RAW_TRACK_BYTES;
        }
    }
}

static void parse_plain_image(floppy_drive* drive) {
    drive->extended = 0;
    long length = 0;
    if (std::fseek(drive->file, 0, SEEK_END) == 0) length = std::ftell(drive->file);
    if (length < 0) length = 0;
    const int s = length >= HD_IMAGE_SIZE ? HD_SECTORS : DD_SECTORS;
    const long track_bytes = (long)s * SECTOR_BYTES;
    // Only whole tracks count; a partial one at the end is dropped. An image of 901,120 bytes has
    // 11 sectors per track, and 901120 / 5632 gives 160 tracks.
    long count = length / track_bytes;
    if (count > MAX_TRACKS) {
        log_message("Your diskfile is too big!\n");
        count = MAX_TRACKS;
    }
    drive->sectors_per_track = s;
    drive->track_count = (int)count;
    for (int t = 0; t < MAX_TRACKS; t++)
        drive->track_info[t] = ::track_info{0, (uint16_t)track_bytes, (uint32_t)(t * track_bytes)};
}

// The old disk is ejected before the new image is opened, so a return of 0 means that the previous
// disk is gone as well.
int insert_disk_image(floppy_drive* drive, int index, const char* path) {
    char name[256];
    std::snprintf(name, sizeof name, "%s", path);  // path may be one of the option records' names
    if (drive->file) eject_disk(drive);
    int write_protected = 1;
    FILE* file = open_disk_image(name, &write_protected);
    if (!file) return 0;
    insert_disk_stream(drive, index, name, file, write_protected);
    return 1;
}

void insert_disk_stream(floppy_drive* drive, int index, const char* path, FILE* file, int write_protected) {
    char name[256];
    std::snprintf(name, sizeof name, "%s", path);
    if (drive->file) eject_disk(drive);
    drive->file = file;
    drive->write_protected = write_protected;
    std::memcpy(current_options.disk_image_names[index], name, sizeof name);
    std::memcpy(requested_options.disk_image_names[index], name, sizeof name);
    gui_set_disk_name(index, name);

    char magic[8];
    std::memset(drive->track_info, 0, sizeof drive->track_info);
    // An image shorter than eight bytes fails the size test and is taken as plain. On a match the
    // read has also moved the stream to the track table.
    if (std::fread(magic, 1, sizeof magic, drive->file) == sizeof magic &&
        std::memcmp(magic, EXTENDED_MAGIC, sizeof magic) == 0)
        parse_extended_image(drive);
    else
        parse_plain_image(drive);
    // No real side equals 2, so the next drive_load_track cannot mistake the previous disk's track
    // for this one's.
    drive->loaded_side = 2;
}

// Brings the track under the heads into drive->mfm, and returns at once if it is there already. An
// empty drive gets a short run of gap words and leaves the loaded position untouched.
void drive_load_track(floppy_drive* drive) {
    if (!drive->file) {
        drive->track_words = EMPTY_TRACK_WORDS;
        for (int i = 0; i < EMPTY_TRACK_WORDS; i++) drive->mfm[i] = MFM_GAP;
        return;
    }
    if (drive->loaded_cylinder == drive->cylinder && drive->loaded_side == drive_side) return;
    const int t = drive->cylinder * 2 + drive_side;
    const int s = drive->sectors_per_track;
    if (t >= drive->track_count) {
        // Beyond the image's last track: an unformatted track of the usual length.
        drive->track_words = s * SECTOR_WORDS + TRACK_GAP_WORDS;
        for (int i = 0; i < drive->track_words; i++) drive->mfm[i] = MFM_GAP;
    } else if (drive->track_info[t].type == 0) {
        uint8_t sectors[HD_SECTORS * SECTOR_BYTES];
        read_image_bytes(drive->file, drive->track_info[t].offset, sectors, (size_t)s * SECTOR_BYTES);
        drive->track_words = build_sector_track(drive->mfm, sectors, t, s);
    } else {
        const track_info& ti = drive->track_info[t];
        uint8_t raw[MAX_RAW_TRACK_BYTES];
        read_image_bytes(drive->file, ti.offset, raw, ti.length);
        drive->mfm[0] = ti.type;
        // An odd last byte is dropped. The type word takes mfm[0], so the data starts one word
        // later and the track is one word longer.
        const int words = ti.length / 2;
        for (int i = 0; i < words; i++) drive->mfm[1 + i] = (uint16_t)(raw[2 * i] << 8 | raw[2 * i + 1]);
        drive->track_words = words + 1;
    }
    drive->loaded_cylinder = drive->cylinder;
    drive->loaded_side = drive_side;
    // The new track starts at its first word as of the current cycle.
    drive->word_position = 0;
    drive->rotation_base = cycle_counter;
}

// Sectors are handled one by one: a bad one is reported and skipped while good ones before and
// after it are still stored.
void drive_write_mfm(floppy_drive* drive, const uint16_t* words, int count) {
    if (drive_write_protected(drive)) return;
    drive_load_track(drive);
    const int t = drive->cylinder * 2 + drive_side;
    if (t >= drive->track_count) {
        log_format("Disk write: track %d is not in the image\n", t);
        return;
    }
    int n = 0, write_failed = 0;
    int i = 0;
    // Both syncs and the full body must lie within count, so the fixed offsets from p below need
    // no checks of their own. A sector cut off at the end is not decoded.
    while (i + 2 + SECTOR_BODY_WORDS <= count) {
        if (words[i] != MFM_SYNC || words[i + 1] != MFM_SYNC) {
            i++;
            continue;
        }
        const uint16_t* p = words + i + 2;
        const uint32_t info = decode_mfm_pair(p);
        const int sector = (int)(info >> 8 & 0xFF);
        if (sector >= WRITABLE_SECTORS) {
            std::printf("Disk write: weird sector number %d\n", sector);
            i += 2 + 4;
            continue;
        }
        uint32_t header_sum = (get_mfm_long(p) & MFM_MASK) ^ (get_mfm_long(p + 2) & MFM_MASK);
        for (int l = 0; l < 4; l++) {
            const uint32_t odd = get_mfm_long(p + 4 + 2 * l) & MFM_MASK;
            const uint32_t even = get_mfm_long(p + 12 + 2 * l) & MFM_MASK;
            // Marks that a label was not zero, since the image has no room for labels. The value
            // is low enough that the n++ of the good sectors on a track leaves it negative, which
            // selects the last message below.
            if (odd || even) n = -200;
            header_sum ^= odd ^ even;
        }
        // The stored track number must also match the heads' position, or the data would land in
        // another track's place in the image.
        if (decode_mfm_pair(p + 20) != header_sum || (int)(info >> 16 & 0xFF) != t) {
            log_message("Disk write: checksum error on sector header\n");
            i += 2;
            continue;
        }
        // Starts from the stored sum and XORs in every data half, so an intact sector ends at 0.
        uint32_t data_sum = decode_mfm_pair(p + 24);
        uint8_t sector_bytes[SECTOR_BYTES];
        for (int l = 0; l < SECTOR_BYTES / 4; l++) {
            const uint32_t odd = get_mfm_long(p + 28 + 2 * l) & MFM_MASK;
            const uint32_t even = get_mfm_long(p + 284 + 2 * l) & MFM_MASK;
            data_sum ^= odd ^ even;
            const uint32_t x = odd << 1 | even;
            sector_bytes[4 * l] = (uint8_t)(x >> 24);
            sector_bytes[4 * l + 1] = (uint8_t)(x >> 16);
            sector_bytes[4 * l + 2] = (uint8_t)(x >> 8);
            sector_bytes[4 * l + 3] = (uint8_t)x;
        }
        if (data_sum != 0) {
            log_message("Disk write: data checksum error\n");
            i += 2;
            continue;
        }
        n++;
        // In a plain image of 11 sectors per track, sector 2 of track 3 goes to 3 * 5632 + 2 * 512
        // = 17920.
        const long offset = (long)drive->track_info[t].offset + (long)sector * SECTOR_BYTES;
        if (std::fseek(drive->file, offset, SEEK_SET) != 0 ||
            std::fwrite(sector_bytes, 1, SECTOR_BYTES, drive->file) != SECTOR_BYTES)
            write_failed = 1;
        i += 2 + SECTOR_BODY_WORDS;
    }
    if (std::fflush(drive->file) != 0) write_failed = 1;
    if (write_failed) log_message("Disk write: the image file could not be written\n");
    // The buffer still holds the track as it was before the write; this makes the next load read
    // it anew from the file.
    drive->loaded_side = 2;
    if (n == 0)
        log_message("Disk write in unsupported format\n");
    else if (n < 0)
        log_message("Disk write: sector labels ignored\n");
}
