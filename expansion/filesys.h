// Host directories and hard-disk images mounted as Amiga volumes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint32_t HARDFILE_BLOCK = 512;

struct mount_entry {
    std::string volume_name;  // empty for a hard-disk image
    std::string host_path;
    int read_only;
    // Hard-disk image: the bytes the device serves (the image's length, at
    // most 4 GB, which 32-bit offsets reach) and its geometry.
    uint64_t size;
    uint32_t cylinders, sectors, surfaces, reserved;
    FILE* file;  // hard-disk image (the unpacked copy of a compressed one); null for a directory
    int fd;      // its descriptor, -1 for a directory; transfers use it directly
    int flags[2];
    std::string device_name;   // TYXn, made at start-up
    uint32_t rom_device_name;  // the same text in the emulator ROM
    int unit;
    uint32_t startup_key;  // dn_Startup of the entry's DOS device node
};

// AmigaDOS error codes of the packet results.
constexpr int32_t ERROR_NO_FREE_STORE = 103;
constexpr int32_t ERROR_OBJECT_IN_USE = 202;
constexpr int32_t ERROR_OBJECT_EXISTS = 203;
constexpr int32_t ERROR_OBJECT_NOT_FOUND = 205;
constexpr int32_t ERROR_OBJECT_WRONG_TYPE = 212;
constexpr int32_t ERROR_DISK_WRITE_PROTECTED = 214;
constexpr int32_t ERROR_DIRECTORY_NOT_EMPTY = 216;
constexpr int32_t ERROR_DISK_FULL = 221;
constexpr int32_t ERROR_WRITE_PROTECTED = 223;
constexpr int32_t ERROR_NOT_IMPLEMENTED = 236;

struct dos_date {
    int32_t days, minutes, ticks;
};

// filesys.cpp
int32_t host_errno_to_dos_error(int error);
// AmigaDOS protection bits (R W E D set when not allowed) from a host mode.
uint32_t protection_from_mode(uint32_t mode);
dos_date unix_time_to_dos_date(int64_t seconds);
int64_t dos_date_to_unix_time(const dos_date& date);
// Copies the BSTR at the Amiga address (length byte, characters, read
// through the banks) into out with a terminating zero; -1 when the name
// holds a NUL byte, which no host name can carry.
int bstr_to_host(uint32_t address, char out[256]);
// The part of a name after its last "/" or its first ":", whichever is later.
const char* bstr_path_tail(const char* name);
// Opens the object at the relative host path below the directory root_fd,
// component by component without following symbolic links, so nothing
// outside the mount can be reached. Components "", ".", ".." are refused
// with ERROR_OBJECT_NOT_FOUND, as is any link on the way. flags and mode
// apply to the last component (O_NOFOLLOW is added). Returns the descriptor,
// or -1 with *dos_error set.
int open_beneath(int root_fd, const char* path, int flags, uint32_t mode, int32_t* dos_error);
// A valid host name component: 1-255 bytes, no "/" or NUL, not "." or "..".
// The one check every walk below a mounted directory makes.
bool valid_component(const char* name, size_t length);
// Set once the boot code is in the ROM; until then the board's diagnostic
// entry offers no device to the system.
extern int filesys_boot_code_present;
// The ROM strings the diag trap's parameter block names.
void filesys_set_library_names(uint32_t expansion_name, uint32_t dos_name);
// Returns null on success, otherwise the reason the entry was not added.
const char* mount_table_add(const char* volume_name, const char* host_path, int read_only,
                            int sectors_per_track, int surfaces, int reserved_blocks);
void mount_table_reset_flags();
// The strings, per-entry device names, the diag stub and the fixed stubs of
// the file system in the emulator ROM.
void filesys_setup_traps();
uint32_t filesys_diag_trap();
uint32_t filesys_dos_node_params_trap();
uint32_t filesys_store_startup_trap();
// Amiga memory: the host bytes of [address, address + length) when the
// whole range, summed in 64 bits, lies in one memory bank whose check
// confirms it (and, when for_write, not in the ROM); null otherwise and for
// length 0. Host code may then read or write the range in place.
uint8_t* amiga_memory_block(uint32_t address, uint32_t length, bool for_write);
// Opens a disk image Amiga code named by host path: a regular file inside a
// mounted directory, reached from it through open_beneath (so no link is
// followed, also for the compressed forms of the name). *inside tells
// whether the path lies in a mount at all. *write_protected is set for a
// read-only mount and for a file the host lets us only read. Null when the
// name is in no mount or does not open there.
FILE* open_image_in_mounts(const char* path, int* write_protected, int* inside);
int mount_table_count();
// The hard-disk image of entry unit; null out of range or for a directory.
mount_entry* mount_table_hardfile(uint32_t unit);
// Entry index of the table, null out of range.
mount_entry* mount_table_entry(int index);
void mount_table_clear();
// fs_unit.cpp
void filesys_reset_units();
void filesys_free_lru_nodes();

// fs_boot.cpp
// The file-system boot code at 0xF00004 (822 bytes); the builder continues
// after it. Also hands the two library names to filesys_set_library_names.
void emit_filesys_boot_code(uint32_t expansion_name, uint32_t dos_name);
// The boot routine (0xF00020) and the mount routine (0xF00078) as emitted.
extern uint32_t filesys_boot_entry, filesys_mount_entry;
