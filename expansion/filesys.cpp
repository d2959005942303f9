// The mount table of host directories and hard-disk images. Entries are
// checked and kept; the volumes started from them are units (fs_unit.cpp).
#include "expansion/filesys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chipset/gameports.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "devices/compressed.h"
#include "expansion/autoconf.h"
#include "expansion/fs_unit.h"
#include "expansion/hardfile.h"
#include "expansion/traps.h"
#include "host/log.h"

constexpr int MAX_MOUNTS = 20;

// Entries 0 to mount_count - 1 are in use, filled in the order they are added. The index doubles
// as the unit number and as the entry number Amiga code passes in D6, so entries must not be moved
// once the traps are set up.
static mount_entry mount_table[MAX_MOUNTS];
static int mount_count;

// The image opened for update, else for reading only; null when neither.
// Compressed images are unpacked into a temporary copy, which takes the
// writes; only regular files are images, opened without blocking.
static FILE* open_hardfile(const char* path, int* read_only) {
    // Update mode is tried first, so a file that opens only for reading ends up with read_only set
    // to 1.
    FILE* f = open_maybe_compressed(path, "r+b");
    *read_only = 0;
    if (!f) {
        f = open_maybe_compressed(path, "rb");
        *read_only = 1;
    }
    return f;
}

constexpr uint64_t OFFSET_RANGE = 0x100000000ull;  // what the device's 32-bit offsets reach

// A volume name makes the entry a directory, stored without looking at the host path; a null name
// makes it a hard-disk image, whose file and geometry are checked here. Returns null on success,
// else a constant message that the caller must not free, and then the table is unchanged.
const char* mount_table_add(const char* volume_name, const char* host_path, int read_only,
                            int sectors_per_track, int surfaces, int reserved_blocks) {
    if (mount_count >= MAX_MOUNTS) return "Maximum number of file systems mounted";
    mount_entry e = {};
    e.host_path = host_path;
    e.read_only = read_only;
    e.fd = -1;
    if (volume_name) {
        e.volume_name = volume_name;
    } else {
        // Cleared so that the EINVAL test below cannot see a value left by an earlier call.
        errno = 0;
        e.file = open_hardfile(host_path, &e.read_only);
        if (!e.file) return errno == EINVAL ? "Hardfile is not a regular file" : "Hardfile not found";
        e.fd = fileno(e.file);
        const char* refusal = nullptr;
        // Zeroed because fstat is skipped when the geometry is bad, yet st_size is read below in
        // either case.
        struct stat st = {};
        if (sectors_per_track < 1 || sectors_per_track > 32767 || surfaces < 1 || surfaces > 1023 ||
            reserved_blocks < 0 || reserved_blocks > 1023)
            refusal = "Bad hardfile geometry";
        else if (fstat(e.fd, &st) != 0)
            refusal = "Hardfile not found";
        e.sectors = (uint32_t)sectors_per_track;
        e.surfaces = (uint32_t)surfaces;
        e.reserved = (uint32_t)reserved_blocks;
        // Worked out in 64 bits: 32767 sectors times 1023 surfaces is already 33,520,641 blocks,
        // which at 512 bytes each exceeds 32 bits.
        const uint64_t cylinder_bytes = (uint64_t)e.sectors * e.surfaces * HARDFILE_BLOCK;
        const uint64_t length = (uint64_t)st.st_size;
        if (!refusal && length < cylinder_bytes) refusal = "Hardfile is smaller than one cylinder";
        // This return must stay ahead of the division below, since a refused geometry may contain
        // a zero and make cylinder_bytes zero.
        if (refusal) {
            close_maybe_compressed(e.file);
            return refusal;
        }
        // A trailing part of a cylinder is ignored. With 32 sectors, 2 surfaces and 512-byte
        // blocks a cylinder is 32,768 bytes, so a 100,000-byte image has 3 cylinders and its last
        // 1,696 bytes lie outside them.
        e.size = std::min(length, OFFSET_RANGE);
        e.cylinders = (uint32_t)(e.size / cylinder_bytes);
        if (e.cylinders < length / cylinder_bytes)
            log_format("Hardfile %s is larger than 4 GB: only its first %u cylinders are used\n", host_path,
                       e.cylinders);
    }
    // From here the table owns the open stream, and mount_table_clear closes it.
    mount_table[mount_count++] = e;
    return nullptr;
}

void mount_table_reset_flags() {
    for (int i = 0; i < mount_count; i++) mount_table[i].flags[0] = 0;
}

int mount_table_count() { return mount_count; }

// Null for a directory as well as for a unit out of range, so a caller gets only entries that have
// an open image.
mount_entry* mount_table_hardfile(uint32_t unit) {
    if (unit >= (uint32_t)mount_count || !mount_table[unit].file) return nullptr;
    return &mount_table[unit];
}

mount_entry* mount_table_entry(int index) {
    return index < 0 || index >= mount_count ? nullptr : &mount_table[index];
}

// The part of path below the directory dir (as the user gave it, or
// resolved), compared by text; null when path does not lie below it.
static const char* path_below(const char* path, const char* dir) {
    // Trailing slashes are dropped so that "/work/" and "/work" match alike; "/" shrinks to length
    // 0 and matches every absolute path.
    size_t n = std::strlen(dir);
    while (n > 0 && dir[n - 1] == '/') n--;
    // The character after the prefix must be a slash, else "/work2/a" would count as lying below
    // "/work". For "/work/disks/a" and "/work" the result is "disks/a".
    if (std::strncmp(path, dir, n) != 0 || path[n] != '/') return nullptr;
    return path + n + 1;
}

// Tries the directory mounts in table order and returns the first stream that opens. inside stays
// 1 when a mount covers the path but the open fails; control_insert_disk relies on this to refuse
// the disk instead of opening the same name directly on the host.
FILE* open_image_in_mounts(const char* path, int* write_protected, int* inside) {
    *inside = 0;
    for (int i = 0; i < mount_count; i++) {
        const mount_entry& e = mount_table[i];
        // Hard-disk images are entered without a volume name and cannot contain other images.
        if (e.volume_name.empty()) continue;
        // The path may use the directory's spelling from the command line or its resolved form, so
        // both are compared. realpath gives null if the directory is gone, and then only the first
        // form counts.
        char* resolved = realpath(e.host_path.c_str(), nullptr);
        const char* below = path_below(path, e.host_path.c_str());
        if (!below && resolved) below = path_below(path, resolved);
        // Freeing this is fine before below is used, because below points into path and not into
        // resolved.
        std::free(resolved);
        if (!below) continue;
        *inside = 1;
        const int root = open(e.host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) continue;
        // A read-only mount never attempts update mode; it goes straight to the read-only open
        // below, which also serves files that cannot be opened for writing.
        FILE* f = e.read_only ? nullptr : open_maybe_compressed_beneath(root, below, "r+b");
        *write_protected = e.read_only;
        if (!f) {
            f = open_maybe_compressed_beneath(root, below, "rb");
            *write_protected = 1;
        }
        close(root);
        if (f) return f;
    }
    return nullptr;
}

constexpr uint32_t STORE_STARTUP_STUB = 0xF0FF20;
constexpr uint32_t DOS_NODE_PARAMS_STUB = 0xF0FF28;
constexpr uint32_t PACKET_STUB = 0xF0FF30;
constexpr uint32_t STARTUP_STUB = 0xF0FF40;
constexpr uint32_t EXTER_HELPER_STUB = 0xF0FF50;
constexpr uint32_t PARAMETER_BLOCK = 0x2100;  // in the board's ROM
constexpr uint32_t ROMTAG_OFFSET = 0x10;      // in the RAM copy of the diagnostic area
constexpr uint32_t DN_STARTUP = 28;
constexpr uint32_t DOS_TYPE = 0x444F5300;  // "DOS" and a zero byte

// Addresses in Amiga memory, not host pointers. The two library names must be set before
// filesys_diag_trap runs, as it copies them into the parameter block.
static uint32_t expansion_library_name, dos_library_name, exec_device_name;
static uint32_t config_dev;
int filesys_boot_code_present;

void filesys_set_library_names(uint32_t expansion_name, uint32_t dos_name) {
    expansion_library_name = expansion_name;
    dos_library_name = dos_name;
}

static void write_romtag(uint32_t area);

// The board's diagnostic entry: the parameter block for the mount routine,
// and the RomTag of the hard-disk device in the RAM copy of the area.
uint32_t filesys_diag_trap() {
    // By the convention for diagnostic routines, A2 holds the RAM copy of the diagnostic area and
    // A3 the board's ConfigDev.
    const uint32_t area = cpu_state.addr_reg[2];
    config_dev = cpu_state.addr_reg[3];
    // Four big-endian longs, written through the host array: expansion library name, ConfigDev,
    // DOS library name and, at 0x210C, the number of mounts.
    write_be32(filesys_board_rom + PARAMETER_BLOCK, expansion_library_name);
    write_be32(filesys_board_rom + PARAMETER_BLOCK + 4, config_dev);
    write_be32(filesys_board_rom + PARAMETER_BLOCK + 8, dos_library_name);
    write_be32(filesys_board_rom + PARAMETER_BLOCK + 12, (uint32_t)mount_count);

    // Without the mount routine in the ROM the device's RomTag would send
    // the system into empty ROM, so none is offered then.
    if (filesys_boot_code_present) write_romtag(area);
    filesys_reset_units();
    // A non-zero result means success; on zero the system would discard the RAM copy that holds
    // the RomTag.
    return 1;
}

static void write_romtag(uint32_t area) {
    const uint32_t tag = area + ROMTAG_OFFSET;
    put_word(tag, 0x4AFC);           // rt_MatchWord
    // The system accepts a RomTag only if this field holds the tag's own address, so it can be
    // filled in only once the location of the RAM copy is known.
    put_long(tag + 2, tag);          // rt_MatchTag
    // The tag starts at 0x10 and is 26 (0x1A) bytes long, so 0x2A is the first byte after it,
    // where the scan for further tags resumes.
    put_long(tag + 6, area + 0x2A);  // rt_EndSkip
    put_byte(tag + 10, 0x81);        // rt_Flags: auto-initialising, cold start
    put_byte(tag + 11, 1);           // rt_Version
    put_byte(tag + 12, 3);           // rt_Type: device
    put_byte(tag + 13, 5);           // rt_Pri
    put_long(tag + 14, hardfile_device_name);
    put_long(tag + 18, hardfile_id_string);
    // As the tag is auto-initialising, this field points to a table and not to code.
    put_long(tag + 22, hardfile_init_table);
}

// The MakeDosNode packet of entry D6 at A0: names, unit, flags and the
// DosEnvec; a directory has no geometry.
uint32_t filesys_dos_node_params_trap() {
    const uint32_t index = cpu_state.data_reg[6];
    if (index >= (uint32_t)mount_count) return 0;
    const mount_entry& e = mount_table[index];
    const bool hardfile = e.file != nullptr;
    // The first four longs are DOS name, device name, unit and flags; then come the table size,
    // the 16 longs it counts, ending with DOS_TYPE, and a closing zero. The last cylinder is
    // inclusive, so 3 cylinders are given as 0 to 2.
    const uint32_t longs[] = {e.rom_device_name,
                              hardfile ? hardfile_device_name : exec_device_name,
                              (uint32_t)e.unit,
                              0,
                              16,   // table size
                              128,  // block size in longs
                              0,
                              hardfile ? e.surfaces : 0,
                              0,
                              hardfile ? e.sectors : 0,
                              hardfile ? e.reserved : 0,
                              0,
                              0,
                              0,
                              hardfile ? e.cylinders - 1 : 0xFFFFFFFF,
                              0,
                              0,
                              0x7FFFFFFF,
                              0xFFFFFFFE,
                              0xFFFFFFFF,  // boot priority -1
                              DOS_TYPE,
                              0};
    // The caller must provide room for 22 longs, 88 bytes, at A0.
    uint32_t a = cpu_state.addr_reg[0];
    for (uint32_t v : longs) {
        put_long(a, v);
        a += 4;
    }
    // A directory gives 0, and so does an index out of range, but in that case nothing has been
    // written at A0.
    return hardfile ? 1 : 0;
}

// Records the startup field of the DeviceNode in A3 for entry D6. The node address is handed back,
// or 0 when there is no such entry.
uint32_t filesys_store_startup_trap() {
    const uint32_t index = cpu_state.data_reg[6];
    if (index >= (uint32_t)mount_count) return 0;
    const uint32_t node = cpu_state.addr_reg[3];
    mount_table[index].startup_key = get_long(node + DN_STARTUP);
    return node;
}

// Runs after the mounts have been added: only entries present now get a device name in ROM and a
// unit number.
void filesys_setup_traps() {
    fs_descriptor_budget_init();
    rom_emit_string("TYXunixfs.resource");
    rom_emit_string("TYX unixfs 0.4");
    exec_device_name = rom_emit_string("tyx.device");
    for (int i = 0; i < mount_count; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "TYX%d", i);
        mount_table[i].device_name = name;
        mount_table[i].rom_device_name = rom_emit_string(name);
        // Equal to the index, so that mount_table_hardfile finds this same entry from the unit
        // number.
        mount_table[i].unit = i;
    }
    // Must be read immediately before the trap call is emitted, since the address has to be that
    // of the call itself; the word after it is the 68000's RTS.
    filesys_diag_stub = rom_position();
    rom_emit_trap_call(define_trap(filesys_diag_trap));
    rom_emit_word(0x4E75);
    rom_emit_fixed_stub(STORE_STARTUP_STUB, filesys_store_startup_trap);
    rom_emit_fixed_stub(DOS_NODE_PARAMS_STUB, filesys_dos_node_params_trap);
    rom_emit_fixed_stub(PACKET_STUB, filesys_packet_trap);
    rom_emit_fixed_stub(STARTUP_STUB, filesys_startup_trap);
    rom_emit_fixed_stub(EXTER_HELPER_STUB, exter_int_helper);
    rom_emit_fixed_stub(MOUSE_POSITION_STUB, mouse_position_trap);
}

// Power-on: an empty table (the command line fills it again).
void mount_table_clear() {
    for (int i = 0; i < mount_count; i++) {
        if (mount_table[i].file) close_maybe_compressed(mount_table[i].file);
        // Assigning an empty entry releases the strings and drops the stream pointer just closed,
        // so a second clear cannot close it again.
        mount_table[i] = mount_entry{};
    }
    mount_count = 0;
}

// ---------------------------------------------------------------------------
// Conversions shared by the packet actions

int32_t host_errno_to_dos_error(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_OBJECT_NOT_FOUND;
        case ENOMEM:
            return ERROR_NO_FREE_STORE;
        case EACCES:
            return ERROR_WRITE_PROTECTED;
        case EBUSY:
        case ETXTBSY:
            return ERROR_OBJECT_IN_USE;
        case EEXIST:
            return ERROR_OBJECT_EXISTS;
        case ENOTDIR:
        case EISDIR:
            return ERROR_OBJECT_WRONG_TYPE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EROFS:
            return ERROR_DISK_WRITE_PROTECTED;
        case ENOTEMPTY:
            return ERROR_DIRECTORY_NOT_EMPTY;
        // Any host error without a case above, EPERM for instance, is reported this way.
        default:
            return ERROR_NOT_IMPLEMENTED;
    }
}

// Amiga read, write and execute bits (8, 4, 2) are set when the access is denied, so the owner's
// bits are doubled and taken from 14. Mode 0644 gives 14 - 12 = 2, execute denied; 0444 gives 14 -
// 8 = 6. The delete bit, 1, is never set.
uint32_t protection_from_mode(uint32_t mode) { return 14 - 2 * ((mode >> 6) & 7); }

constexpr int64_t DOS_EPOCH = 252460800;  // 1978-01-01 in host seconds

// Splits the time into days, minutes of the day and ticks of 1/50 second. 90,061 seconds after the
// epoch give day 1, minute 61 and 50 ticks.
dos_date unix_time_to_dos_date(int64_t seconds) {
    const int64_t s = seconds - DOS_EPOCH;
    const int64_t days = s / 86400;
    const int64_t rest = s - days * 86400;
    return {(int32_t)days, (int32_t)(rest / 60), (int32_t)((rest % 60) * 50)};
}

int64_t dos_date_to_unix_time(const dos_date& date) {
    // The 64-bit casts matter because days times 86400 passes the signed 32-bit range after 24,855
    // days. Ticks short of a full second are dropped.
    return date.ticks / 50 + (int64_t)date.minutes * 60 + (int64_t)date.days * 86400 + DOS_EPOCH;
}

// Takes the byte address of a length-prefixed string. The length is one byte, so at most 255
// characters and the terminator fill out exactly. An embedded zero gives -1, as a host string
// would end there; out is then not terminated.
int bstr_to_host(uint32_t address, char out[256]) {
    const uint32_t length = get_byte(address);
    for (uint32_t i = 0; i < length; i++) {
        out[i] = (char)get_byte(address + 1 + i);
        if (!out[i]) return -1;
    }
    out[length] = 0;
    return (int)length;
}

// The tail starts after the last slash or the first colon, whichever is later: "Work:dir/file"
// gives "file", and "dir/" gives an empty string.
const char* bstr_path_tail(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* colon = std::strchr(name, ':');
    const char* tail = name;
    if (slash && slash + 1 > tail) tail = slash + 1;
    if (colon && colon + 1 > tail) tail = colon + 1;
    return tail;
}

// ---------------------------------------------------------------------------
// Confinement

bool valid_component(const char* name, size_t length) {
    // The limit of 255 also keeps a component within the 256-byte buffer in open_beneath.
    if (length == 0 || length > 255) return false;
    if (length == 1 && name[0] == '.') return false;
    if (length == 2 && name[0] == '.' && name[1] == '.') return false;
    for (size_t i = 0; i < length; i++)
        if (name[i] == '/' || name[i] == 0) return false;
    return true;
}

// Opens path one component at a time relative to the directory reached so far, so no step can lead
// out of root_fd. For "a/b", "a" is opened as a directory and "b" with the caller's flags and
// mode. Returns a descriptor the caller must close, or -1 with dos_error set.
int open_beneath(int root_fd, const char* path, int flags, uint32_t mode, int32_t* dos_error) {
    // A duplicate, because the loop closes each directory it leaves while root_fd stays the
    // caller's.
    int dir = dup(root_fd);
    if (dir < 0) {
        *dos_error = host_errno_to_dos_error(errno);
        return -1;
    }
    const char* p = path;
    for (;;) {
        const char* slash = std::strchr(p, '/');
        const size_t length = slash ? (size_t)(slash - p) : std::strlen(p);
        // Empty components fail here too, so a leading, doubled or trailing slash is answered as
        // object not found.
        if (!valid_component(p, length)) {
            close(dir);
            *dos_error = ERROR_OBJECT_NOT_FOUND;
            return -1;
        }
        char name[256];
        std::memcpy(name, p, length);
        name[length] = 0;
        const int next = slash ? openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                               : openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
        // Saved before close, which may change errno.
        const int saved = errno;
        close(dir);
        if (next < 0) {
            // A symbolic link anywhere on the way is not followed.
            *dos_error = saved == ELOOP ? ERROR_OBJECT_NOT_FOUND : host_errno_to_dos_error(saved);
            return -1;
        }
        if (!slash) return next;
        // The directory just opened becomes the base for the next component and is closed on the
        // next pass.
        dir = next;
        p = slash + 1;
    }
}
