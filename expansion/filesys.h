// Host directories and hard-disk images mounted as Amiga volumes.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t HARDFILE_BLOCK = 512;

struct mount_entry {
    std::string volume_name;  // empty for a hard-disk image
    std::string host_path;
    int read_only;
    uint64_t size;  // hard-disk image: its length in bytes
    uint32_t cylinders, sectors, surfaces, reserved;
    int fd;  // hard-disk image, -1 for a directory
    int flags[2];
    std::string device_name;   // TYXn, made at start-up
    uint32_t rom_device_name;  // the same text in the emulator ROM
    int unit;
    uint32_t startup_key;  // dn_Startup of the entry's DOS device node
};

// filesys.cpp
// The file-system boot code at 0xF00004 (822 bytes); the builder continues
// after it.
// Set once the boot code is in the ROM; until then the board's diagnostic
// entry offers no device to the system.
extern int filesys_boot_code_present;
void emit_filesys_boot_code(uint32_t expansion_name, uint32_t dos_name);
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
// 1 when the host file lies inside a mounted host directory (links resolved).
int path_inside_mounted_directory(const char* path);
int mount_table_count();
// The hard-disk image of entry unit; null out of range or for a directory.
mount_entry* mount_table_hardfile(uint32_t unit);
void mount_table_clear();
void filesys_reset_units();
void filesys_free_lru_nodes();
