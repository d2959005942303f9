// The host file system's units: one per started directory volume, with its
// tree of a_inode records (the host objects the Amiga side has named), the
// open file handles, the directory scans and the locks it handed out. Every
// host object is reached from the unit's directory descriptor, component by
// component, never through a host path.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/memory.h"
#include "expansion/filesys.h"

constexpr int32_t ERROR_ACTION_NOT_KNOWN = 209;
constexpr int32_t ERROR_INVALID_LOCK = 211;
constexpr int32_t ERROR_DEVICE_NOT_MOUNTED = 218;
constexpr int32_t ERROR_SEEK_ERROR = 219;
constexpr int32_t ERROR_DELETE_PROTECTED = 222;
constexpr int32_t ERROR_READ_PROTECTED = 224;
constexpr int32_t ERROR_NO_MORE_ENTRIES = 232;

constexpr uint32_t FIB_SIZE = 260;  // a FileInfoBlock
constexpr int FS_EXKEYS = 100;
constexpr int FS_LRU_LIMIT = 500;      // more unlocked file nodes than this start an eviction
constexpr int FS_LRU_FREE = 50;        // which frees at least this many
constexpr int FS_MAX_FILE_KEYS = 512;  // open files per unit
// Descriptors kept free of open files and scans for the rest of tyx (units'
// directories, images, unpacking, pipes, the serial device, the debugger).
constexpr int FS_DESCRIPTOR_MARGIN = 128;

struct a_inode {
    a_inode *lru_next = nullptr, *lru_prev = nullptr;  // both null: not on the LRU list
    a_inode* parent = nullptr;                         // null only for the root
    // A directory's known children by their host names, and by those names
    // folded to lower case (one node per folded name) for Amiga lookups.
    std::unordered_map<std::string, a_inode*> children, folded;
    std::string amiga_name;  // as the Amiga side named it; the root's is the volume name
    std::string host_name;   // the host entry name, one component; the root's is empty
    uint32_t protection = 0;
    int lock_count = 0;  // shared locks and open shared handles
    uint32_t key = 0;    // fl_Key; the root has 0
    bool dir = false;
    bool exclusive = false;  // an exclusive lock or a file opened for output
};

struct file_key {
    uint32_t key;  // fh_Arg1
    a_inode* node;
    int fd;
};

struct exkey {
    uint32_t key;  // 0: a free slot
    a_inode* dir;
    DIR* stream;  // opened at the first step
};

struct lock_record {
    uint32_t key;
    bool exclusive;
};

struct fs_unit {
    fs_unit* next = nullptr;
    uint32_t dos_base = 0, volume_node = 0, port = 0, handler_block = 0;
    int unit_number = 0;
    int mount_index = 0;
    std::string device_name, volume_name;
    int read_only = 0;
    int root_fd = -1;  // the mounted host directory
    uint32_t notify_message = 0;
    uint32_t completed = 0, acknowledged = 0, posted = 0;
    exkey exkeys[FS_EXKEYS] = {};
    uint32_t exkey_counter = 1;
    std::unordered_map<uint32_t, file_key> file_keys;
    uint32_t file_key_counter = 0;
    uint32_t aino_key_counter = 0;
    a_inode root;  // also the sentinel of the circular LRU list
    int lru_count = 0;
    std::unordered_map<uint32_t, a_inode*> nodes;     // every node but the root, by key
    std::unordered_map<uint32_t, lock_record> locks;  // by FileLock address: the locks handed out
};

// fs_unit.cpp
extern fs_unit* fs_unit_list;
// The most descriptors open files and scans may hold over all units: the
// descriptor limit less FS_DESCRIPTOR_MARGIN (set by filesys_setup_traps;
// a test lowers it).
extern int fs_descriptor_budget;
void fs_descriptor_budget_init();
// Whether one more file or scan may be opened; beyond the budget an open
// fails with ERROR_NO_FREE_STORE.
bool fs_descriptor_available();
fs_unit* find_unit_by_port(uint32_t port);
// A new unit for mount entry index on the mounted directory descriptor
// root_fd (which it takes over), at the head of the list.
fs_unit* fs_unit_create(int mount_index, int root_fd);
// The unit started for mount entry index, or null.
fs_unit* fs_unit_of_entry(int index);

a_inode* aino_from_key(fs_unit* u, uint32_t key);
// The child of dir named name (case ignored), known or found on the host;
// null with *error set (205 missing, 212 dir is no directory).
a_inode* aino_lookup_child(fs_unit* u, a_inode* dir, const char* name, int32_t* error);
// Creates the node of a new object (kind 1 file, 2 directory) named name in
// dir, or finds the host entry that matches it (case ignored) and makes the
// node of that (kind 0 only finds); null when the name cannot be a host name.
a_inode* aino_new_child(fs_unit* u, a_inode* dir, const char* name, int kind);
// The node of an entry a directory scan found (the host name exactly).
a_inode* aino_child_for_host_entry(fs_unit* u, a_inode* dir, const char* host_name, const struct stat& st);
// Walks an AmigaDOS path from start. When only the last component is
// missing the result is its directory with *error 205 and *last the
// component's name (within path); otherwise null with the error.
a_inode* aino_lookup_path(fs_unit* u, a_inode* start, const char* path, int32_t* error, const char** last);
// Frees the node and its subtree, releasing scans of them.
void aino_delete(fs_unit* u, a_inode* node);
// Whether the node or a node below it is locked, open or held exclusively.
bool aino_in_use(const a_inode* node);
// Moves the node to a new parent under a new host name, with a new key.
void aino_move(fs_unit* u, a_inode* node, a_inode* parent, const std::string& name);
void aino_lru_add(fs_unit* u, a_inode* node);
void aino_lru_remove(fs_unit* u, a_inode* node);
// Frees unlocked file nodes while more than FS_LRU_LIMIT are listed; called
// between packets, when no caller holds a node.
void aino_evict(fs_unit* u);

// The host path of a node relative to the mounted directory ("" for the root).
std::string aino_relative_path(const a_inode* node);
// Opens the node's object below the mounted directory (flags as open;
// O_NOFOLLOW added), -1 with *error set.
int aino_open(fs_unit* u, const a_inode* node, int flags, uint32_t mode, int32_t* error);
// The node's host status through its directory's descriptor, without
// following a link; -1 with *error set.
int aino_stat(fs_unit* u, const a_inode* node, struct stat* st, int32_t* error);

void exkey_release(exkey* k);

// fs_packets.cpp
uint32_t filesys_packet_trap();
uint32_t filesys_startup_trap();
uint32_t exter_int_helper();
// Amiga memory: whether [address, address + length) lies in plain memory
// (writable when for_write) page by page, in 64-bit arithmetic.
bool amiga_range_ok(uint32_t address, uint64_t length, bool for_write);
void fill_file_info_block(fs_unit* u, uint32_t block, const a_inode* node, const struct stat* st);

// fs_files.cpp: the actions of file handles and object changes.
void action_find_input(fs_unit* u, uint32_t packet);
void action_find_output(fs_unit* u, uint32_t packet);
void action_find_update(fs_unit* u, uint32_t packet);
void action_read(fs_unit* u, uint32_t packet);
void action_write(fs_unit* u, uint32_t packet);
void action_seek(fs_unit* u, uint32_t packet);
void action_set_file_size(fs_unit* u, uint32_t packet);
void action_end(fs_unit* u, uint32_t packet);
void action_examine_fh(fs_unit* u, uint32_t packet);
void action_delete_object(fs_unit* u, uint32_t packet);
void action_rename_object(fs_unit* u, uint32_t packet);
void action_create_dir(fs_unit* u, uint32_t packet);
void action_set_protect(fs_unit* u, uint32_t packet);
void action_set_date(fs_unit* u, uint32_t packet);
void action_rename_disk(fs_unit* u, uint32_t packet);
void file_key_free(fs_unit* u, uint32_t key);

// Shared by the actions (fs_packets.cpp).
constexpr uint32_t DP_TYPE = 8, DP_RES1 = 12, DP_RES2 = 16, DP_ARG1 = 20, DP_ARG2 = 24, DP_ARG3 = 28,
                   DP_ARG4 = 32;
inline uint32_t packet_arg(uint32_t packet, int n) {
    return get_long(packet + DP_ARG1 + 4 * (uint32_t)(n - 1));
}
void packet_result(uint32_t packet, uint32_t res1, uint32_t res2);
void packet_fail(uint32_t packet, int32_t error);
void packet_success(uint32_t packet);
// The node the lock (BPTR, 0 for the root) stands for.
a_inode* node_of_lock(fs_unit* u, uint32_t lock_bptr);
// Looks a BSTR name (BPTR) up from a lock; as aino_lookup_path.
a_inode* lookup_from_lock(fs_unit* u, uint32_t lock_bptr, uint32_t name_bptr, int32_t* error,
                          std::string* last);
void put_name(uint32_t address, const std::string& name, uint32_t limit, uint32_t field);
// A new FileLock on the node (access -1 exclusive, else shared), taking the
// node's count and off the LRU list; 0, and nothing changed, when no lock
// block is left.
uint32_t lock_create(fs_unit* u, a_inode* node, int32_t access);
bool lock_block_available(fs_unit* u);
