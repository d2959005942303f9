// The mount table of host directories and hard-disk images. Entries are
// checked and kept; no volume is offered to the Amiga yet.
#include "expansion/filesys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expansion/traps.h"

constexpr int MAX_MOUNTS = 20;

static mount_entry mount_table[MAX_MOUNTS];
static int mount_count;

// The image opened for update, else for reading only; -1 when neither.
static int open_hardfile(const char* path, int* read_only) {
    int fd = open(path, O_RDWR);
    *read_only = 0;
    if (fd < 0) {
        fd = open(path, O_RDONLY);
        *read_only = 1;
    }
    return fd;
}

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
        e.fd = open_hardfile(host_path, &e.read_only);
        if (e.fd < 0) return "Hardfile not found";
        if (sectors_per_track < 1 || sectors_per_track > 32767 || surfaces < 1 || surfaces > 1023 ||
            reserved_blocks < 0 || reserved_blocks > 1023) {
            close(e.fd);
            return "Bad hardfile geometry";
        }
        struct stat st = {};
        fstat(e.fd, &st);
        e.size = (uint64_t)st.st_size;
        e.sectors = (uint32_t)sectors_per_track;
        e.surfaces = (uint32_t)surfaces;
        e.reserved = (uint32_t)reserved_blocks;
        e.cylinders = (uint32_t)((e.size / HARDFILE_BLOCK) / (e.sectors * e.surfaces));
    }
    mount_table[mount_count++] = e;
    return nullptr;
}

void mount_table_reset_flags() {
    for (int i = 0; i < mount_count; i++) mount_table[i].flags[0] = 0;
}

int mount_table_count() { return mount_count; }

mount_entry* mount_table_hardfile(uint32_t unit) {
    if (unit >= (uint32_t)mount_count || mount_table[unit].fd < 0) return nullptr;
    return &mount_table[unit];
}

int path_inside_mounted_directory(const char* path) {
    char* file = realpath(path, nullptr);
    if (!file) return 0;
    int inside = 0;
    for (int i = 0; i < mount_count && !inside; i++) {
        if (mount_table[i].volume_name.empty()) continue;
        char* dir = realpath(mount_table[i].host_path.c_str(), nullptr);
        if (!dir) continue;
        const size_t n = std::strlen(dir);
        inside = std::strncmp(file, dir, n) == 0 && (file[n] == '/' || (n == 1 && dir[0] == '/'));
        std::free(dir);
    }
    std::free(file);
    return inside;
}

constexpr uint32_t BOOT_CODE_START = 0xF00004;
constexpr uint32_t BOOT_CODE_SIZE = 822;

// The boot code's area is kept free until the board boots volumes.
void emit_filesys_boot_code(uint32_t, uint32_t) { rom_set_position(BOOT_CODE_START + BOOT_CODE_SIZE); }

void filesys_setup_traps() {}

// No unit is offered to the Amiga yet, so there is nothing to reset or free.
void filesys_reset_units() {}
void filesys_free_lru_nodes() {}

// Power-on: an empty table (the command line fills it again).
void mount_table_clear() {
    for (int i = 0; i < mount_count; i++) {
        if (mount_table[i].fd >= 0) close(mount_table[i].fd);
        mount_table[i] = mount_entry{};
    }
    mount_count = 0;
}
