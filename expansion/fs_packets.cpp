// The host side of the file-system handler: the startup trap that makes a
// unit and its volume node, the packet trap with the dispatch table, the
// lock actions, examining objects and scanning directories, the volume
// information, and the trap of the EXTER interrupt server. Every packet is
// taken as hostile: Amiga records are read and written through the memory
// banks after their ranges have been checked, locks are known by the
// addresses this unit handed out, and names are resolved below the mounted
// directory's descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/newcpu.h"
#include "expansion/fs_unit.h"
#include "expansion/traps.h"
#include "host/log.h"

constexpr uint32_t PACKET_SIZE = 36;
constexpr uint32_t MESSAGE_SIZE = 14;
constexpr uint32_t INFO_DATA_SIZE = 36;
constexpr uint32_t HANDLER_BLOCK_SIZE = 157;
constexpr uint32_t LOCK_BLOCK_SIZE = 24;
constexpr uint32_t VOLUME_NAME_ROOM = 80;
constexpr uint32_t DOS_DISK_TYPE = 0x444F5301;
constexpr int32_t SHARED_LOCK = -2, EXCLUSIVE_LOCK = -1;

// FileLock and DeviceList offsets.
constexpr uint32_t FL_LINK = 0, FL_KEY = 4, FL_ACCESS = 8, FL_TASK = 12, FL_VOLUME = 16;
constexpr uint32_t DOL_NEXT = 0, DOL_TYPE = 4, DOL_TASK = 8, DOL_LOCK = 12, DOL_VOLUME_DATE = 16,
                   DOL_LOCK_LIST = 28, DOL_DISK_TYPE = 32, DOL_NAME = 40, DOL_NAME_TEXT = 44;

// ---------------------------------------------------------------------------
// Amiga memory

bool amiga_range_ok(uint32_t address, uint64_t length, bool for_write) {
    uint64_t a = address;
    const uint64_t end = a + length;
    if (end > 0x100000000ull) return false;
    while (a < end) {
        const uint64_t n = std::min(end, (a | 0xFFFF) + 1) - a;
        const memory_bank* bank = memory_bank_table[a >> 16];
        if (for_write && bank == &rom_bank) return false;
        // The banks' checks keep one byte short of the end of their memory:
        // the last byte is confirmed by a range one byte shorter. These
        // records are written through the bank operations only.
        if (!bank->check((uint32_t)a, (uint32_t)(n - 1))) return false;
        a += n;
    }
    return true;
}

uint8_t* amiga_memory_block(uint32_t address, uint32_t length, bool for_write) {
    const uint64_t end = (uint64_t)address + length;
    if (length == 0 || end > 0x100000000ull) return nullptr;
    memory_bank* bank = memory_bank_table[address >> 16];
    if (for_write && bank == &rom_bank) return nullptr;
    for (uint64_t page = address >> 16; page <= (end - 1) >> 16; page++)
        if (memory_bank_table[page] != bank) return nullptr;
    // One byte short of the end, as the banks count.
    if (!bank->check(address, length - 1)) return nullptr;
    return bank->host_pointer(address);
}

void packet_result(uint32_t packet, uint32_t res1, uint32_t res2) {
    put_long(packet + DP_RES1, res1);
    put_long(packet + DP_RES2, res2);
}
void packet_fail(uint32_t packet, int32_t error) { packet_result(packet, 0, (uint32_t)error); }
void packet_success(uint32_t packet) { packet_result(packet, 0xFFFFFFFF, 0); }

// A BSTR name from Amiga memory; false for a name holding a NUL byte or
// lying outside memory.
static bool read_name(uint32_t bptr, char out[256]) {
    const uint32_t address = bptr << 2;
    if (!amiga_range_ok(address, 1, false)) return false;
    if (!amiga_range_ok(address, 1 + (uint64_t)get_byte(address), false)) return false;
    return bstr_to_host(address, out) >= 0;
}

// ---------------------------------------------------------------------------
// Locks

// The key of a lock: as recorded for the locks this unit made, else as the
// FileLock says.
static uint32_t key_of_lock(fs_unit* u, uint32_t address) {
    auto it = u->locks.find(address);
    return it != u->locks.end() ? it->second.key : get_long(address + FL_KEY);
}

a_inode* node_of_lock(fs_unit* u, uint32_t lock_bptr) {
    if (!lock_bptr) return &u->root;
    a_inode* node = aino_from_key(u, key_of_lock(u, lock_bptr << 2));
    return node ? node : &u->root;
}

// The node of a lock, null when its key names no node.
static a_inode* node_of_lock_strict(fs_unit* u, uint32_t lock_bptr) {
    if (!lock_bptr) return &u->root;
    return aino_from_key(u, key_of_lock(u, lock_bptr << 2));
}

a_inode* lookup_from_lock(fs_unit* u, uint32_t lock_bptr, uint32_t name_bptr, int32_t* error,
                          std::string* last) {
    char name[256];
    if (!read_name(name_bptr, name)) {
        *error = ERROR_OBJECT_NOT_FOUND;
        return nullptr;
    }
    const char* tail = nullptr;
    a_inode* node = aino_lookup_path(u, node_of_lock(u, lock_bptr), name, error, &tail);
    if (last) *last = tail ? tail : "";
    return node;
}

// The first block of the handler's free list, 0 when there is none fit to
// hold a lock.
static uint32_t free_lock_block(fs_unit* u) {
    const uint32_t block = get_long(u->handler_block);
    if (block == 0 || (block & 3) || !amiga_range_ok(block, LOCK_BLOCK_SIZE, true)) return 0;
    return block;
}

bool lock_block_available(fs_unit* u) { return free_lock_block(u) != 0; }

uint32_t lock_create(fs_unit* u, a_inode* node, int32_t access) {
    const uint32_t block = free_lock_block(u);
    if (!block) return 0;
    put_long(u->handler_block, get_long(block));
    const uint32_t lock = block + 4;
    put_long(lock + FL_LINK, get_long(u->volume_node + DOL_LOCK_LIST));
    put_long(lock + FL_KEY, node->key);
    put_long(lock + FL_ACCESS, (uint32_t)access);
    put_long(lock + FL_TASK, u->port);
    put_long(lock + FL_VOLUME, u->volume_node >> 2);
    put_long(u->volume_node + DOL_LOCK_LIST, lock >> 2);
    const bool exclusive = access == EXCLUSIVE_LOCK;
    if (exclusive)
        node->exclusive = true;
    else
        node->lock_count++;
    aino_lru_remove(u, node);
    u->locks[lock] = lock_record{node->key, exclusive};
    return lock;
}

// Unlinks the lock from the volume's lock list (a walk no longer than the
// locks this unit made, so a looped list cannot hold it) and gives its block
// back to the free list.
static void lock_free(fs_unit* u, uint32_t lock) {
    uint32_t previous = 0;
    uint32_t current = get_long(u->volume_node + DOL_LOCK_LIST) << 2;
    for (size_t steps = u->locks.size() + 16; current && steps > 0; steps--) {
        if (current == lock) {
            const uint32_t next = get_long(lock + FL_LINK);
            put_long(previous ? previous + FL_LINK : u->volume_node + DOL_LOCK_LIST, next);
            break;
        }
        previous = current;
        current = get_long(current + FL_LINK) << 2;
    }
    put_long(lock - 4, get_long(u->handler_block));
    put_long(u->handler_block, lock - 4);
}

static void succeed_with_lock(fs_unit* u, uint32_t packet, a_inode* node, int32_t access) {
    const uint32_t lock = lock_create(u, node, access);
    if (!lock) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    packet_result(packet, lock >> 2, 0);
}

// ---------------------------------------------------------------------------
// Actions: locks

static void action_current_volume(fs_unit* u, uint32_t packet) {
    packet_result(packet, u->volume_node >> 2, 0);
}

static void action_locate_object(fs_unit* u, uint32_t packet) {
    int32_t access = (int32_t)packet_arg(packet, 3);
    if (access != EXCLUSIVE_LOCK) access = SHARED_LOCK;
    int32_t error = 0;
    a_inode* node = lookup_from_lock(u, packet_arg(packet, 1), packet_arg(packet, 2), &error, nullptr);
    if (!node || error) {
        packet_fail(packet, error);
        return;
    }
    if (node->exclusive || (access == EXCLUSIVE_LOCK && node->lock_count > 0)) {
        packet_fail(packet, ERROR_OBJECT_IN_USE);
        return;
    }
    succeed_with_lock(u, packet, node, access);
}

// Only a lock this unit handed out can be freed, once; so no forged or
// repeated FREE_LOCK can take a count that a handle or another lock holds.
static void action_free_lock(fs_unit* u, uint32_t packet) {
    const uint32_t lock = packet_arg(packet, 1) << 2;
    if (!lock) {
        packet_success(packet);
        return;
    }
    auto it = u->locks.find(lock);
    if (it == u->locks.end()) {
        packet_fail(packet, ERROR_INVALID_LOCK);
        return;
    }
    const lock_record record = it->second;
    u->locks.erase(it);
    lock_free(u, lock);
    // The lock's block goes back either way; a lock whose object has gone
    // answers that the object was not found.
    a_inode* node = aino_from_key(u, record.key);
    if (!node) {
        packet_fail(packet, ERROR_OBJECT_NOT_FOUND);
        return;
    }
    if (record.exclusive)
        node->exclusive = false;
    else if (node->lock_count > 0)
        node->lock_count--;
    aino_lru_add(u, node);
    packet_success(packet);
}

static void action_copy_dir(fs_unit* u, uint32_t packet) {
    const uint32_t lock = packet_arg(packet, 1);
    if (!lock) {
        packet_result(packet, 0, 0);
        return;
    }
    a_inode* node = node_of_lock_strict(u, lock);
    if (!node) {
        packet_fail(packet, ERROR_OBJECT_NOT_FOUND);
        return;
    }
    if (node->exclusive) {
        packet_fail(packet, ERROR_OBJECT_IN_USE);
        return;
    }
    succeed_with_lock(u, packet, node, SHARED_LOCK);
}

static void action_parent(fs_unit* u, uint32_t packet) {
    const uint32_t lock = packet_arg(packet, 1);
    if (!lock) {
        packet_result(packet, 0, 0);
        return;
    }
    a_inode* node = node_of_lock_strict(u, lock);
    if (!node) {
        packet_fail(packet, ERROR_INVALID_LOCK);
        return;
    }
    if (!node->parent) {
        packet_result(packet, 0, 0);
        return;
    }
    if (node->parent->exclusive) {
        packet_fail(packet, ERROR_OBJECT_IN_USE);
        return;
    }
    succeed_with_lock(u, packet, node->parent, SHARED_LOCK);
}

static void action_same_lock(fs_unit* u, uint32_t packet) {
    const uint32_t a = packet_arg(packet, 1), b = packet_arg(packet, 2);
    const bool same = a && b ? key_of_lock(u, a << 2) == key_of_lock(u, b << 2) : a == b;
    packet_result(packet, same ? 0xFFFFFFFF : 0, 0);
}

// ---------------------------------------------------------------------------
// Examining objects and scanning directories

// A BSTR of at most limit characters, zero bytes after it up to field bytes.
void put_name(uint32_t address, const std::string& name, uint32_t limit, uint32_t field) {
    const uint32_t length = std::min<uint32_t>((uint32_t)name.size(), limit);
    put_byte(address, length);
    for (uint32_t i = 0; i < length; i++) put_byte(address + 1 + i, (uint8_t)name[i]);
    for (uint32_t i = length + 1; i < field; i++) put_byte(address + i, 0);
}

static uint32_t clamp31(int64_t v) { return v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)v; }

void fill_file_info_block(fs_unit* u, uint32_t block, const a_inode* node, const struct stat* st) {
    const int32_t type = !node->parent ? 1 : node->dir ? 2 : -3;
    put_long(block + 4, (uint32_t)type);
    put_name(block + 8, node->parent ? node->amiga_name : u->volume_name, 106, 108);
    put_long(block + 116, node->protection);
    put_long(block + 120, (uint32_t)type);
    put_long(block + 124, st ? clamp31(st->st_size) : 0);
    put_long(block + 128, st ? clamp31(st->st_blocks) : 0);
    const dos_date date = unix_time_to_dos_date(st ? (int64_t)st->st_mtime : 0);
    put_long(block + 132, (uint32_t)date.days);
    put_long(block + 136, (uint32_t)date.minutes);
    put_long(block + 140, (uint32_t)date.ticks);
    put_long(block + 144, 0);
}

static void action_examine_object(fs_unit* u, uint32_t packet) {
    a_inode* node = node_of_lock(u, packet_arg(packet, 1));
    const uint32_t block = packet_arg(packet, 2) << 2;
    if (!amiga_range_ok(block, FIB_SIZE, true)) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    struct stat st = {};
    int32_t error = 0;
    const bool known = aino_stat(u, node, &st, &error) == 0;
    fill_file_info_block(u, block, node, known ? &st : nullptr);
    put_long(block, node->dir ? 0xFFFFFFFF : 0);
    packet_success(packet);
}

static exkey* exkey_new(fs_unit* u, a_inode* dir) {
    exkey* slot = nullptr;
    for (exkey& k : u->exkeys)
        if (!k.key) {
            slot = &k;
            break;
        }
    if (!slot) {
        log_message("Houston, we have a problem.\n");
        slot = &u->exkeys[0];
        for (exkey& k : u->exkeys)
            if (k.key < slot->key) slot = &k;
        exkey_release(slot);
    }
    uint32_t key;
    for (;;) {
        key = u->exkey_counter == 0xFFFFFFFF ? 1 : u->exkey_counter;
        u->exkey_counter = key + 1;
        bool taken = false;
        for (const exkey& k : u->exkeys) taken |= k.key == key;
        if (!taken) break;
    }
    *slot = exkey{key, dir, nullptr};
    return slot;
}

static exkey* exkey_find(fs_unit* u, uint32_t key) {
    for (exkey& k : u->exkeys)
        if (k.key && k.key == key) return &k;
    log_message("Houston, we have a BIG problem.\n");
    return nullptr;
}

// One step of a scan: the next host entry that is a plain file or a
// directory, described in the block. Each step reads entries on from the
// stream and finds known nodes by name, so a whole scan is linear in the
// entries.
static void examine_next_step(fs_unit* u, uint32_t packet, exkey* k, uint32_t block) {
    if (!k->stream) {
        if (!fs_descriptor_available()) {
            exkey_release(k);
            packet_fail(packet, ERROR_NO_FREE_STORE);
            return;
        }
        int32_t error = 0;
        const int fd = aino_open(u, k->dir, O_RDONLY | O_DIRECTORY, 0, &error);
        k->stream = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!k->stream) {
            if (fd >= 0) close(fd);
            exkey_release(k);
            packet_fail(packet, ERROR_NO_MORE_ENTRIES);
            return;
        }
    }
    for (;;) {
        const dirent* e = readdir(k->stream);
        if (!e) {
            exkey_release(k);
            packet_fail(packet, ERROR_NO_MORE_ENTRIES);
            return;
        }
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (e->d_type != DT_UNKNOWN && e->d_type != DT_REG && e->d_type != DT_DIR) continue;
        struct stat st;
        if (fstatat(dirfd(k->stream), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        a_inode* node = aino_child_for_host_entry(u, k->dir, e->d_name, st);
        fill_file_info_block(u, block, node, &st);
        packet_success(packet);
        return;
    }
}

static void action_examine_next(fs_unit* u, uint32_t packet) {
    a_inode* node = node_of_lock(u, packet_arg(packet, 1));
    const uint32_t block = packet_arg(packet, 2) << 2;
    if (!amiga_range_ok(block, FIB_SIZE, true)) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    const uint32_t k = get_long(block);
    if (k == 0) {
        log_message("ExNext called for a file! (Houston?)\n");
        packet_fail(packet, ERROR_NO_MORE_ENTRIES);
        return;
    }
    exkey* key = k == 0xFFFFFFFF ? exkey_new(u, node) : exkey_find(u, k);
    if (!key) {
        log_message("Couldn't find a matching ExKey. Prepare for trouble.\n");
        packet_fail(packet, ERROR_NO_MORE_ENTRIES);
        return;
    }
    put_long(block, key->key);
    examine_next_step(u, packet, key, block);
}

// ---------------------------------------------------------------------------
// Volume information

static void fill_info_data(fs_unit* u, uint32_t packet, uint32_t info) {
    if (!amiga_range_ok(info, INFO_DATA_SIZE, true)) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    struct statvfs fs;
    if (fstatvfs(u->root_fd, &fs) != 0) {
        packet_fail(packet, host_errno_to_dos_error(errno));
        return;
    }
    // Large host file systems are reported in larger blocks, so the counts
    // fit the Amiga's signed longs.
    uint64_t total = fs.f_blocks, free = fs.f_bfree, size = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    while (total > 0x7FFFFFFF && size < 0x40000000) {
        total >>= 1;
        free >>= 1;
        size <<= 1;
    }
    put_long(info + 0, 0);
    put_long(info + 4, (uint32_t)u->unit_number);
    put_long(info + 8, u->read_only ? 80 : 82);
    put_long(info + 12, (uint32_t)total);
    put_long(info + 16, (uint32_t)(total - std::min(free, total)));
    put_long(info + 20, (uint32_t)size);
    put_long(info + 24, DOS_DISK_TYPE);
    put_long(info + 28, u->volume_node >> 2);
    put_long(info + 32, 0);
    packet_success(packet);
}

static void action_disk_info(fs_unit* u, uint32_t packet) {
    fill_info_data(u, packet, packet_arg(packet, 1) << 2);
}
static void action_info(fs_unit* u, uint32_t packet) {
    fill_info_data(u, packet, packet_arg(packet, 2) << 2);
}
static void action_flush(fs_unit*, uint32_t packet) { packet_success(packet); }

// ---------------------------------------------------------------------------
// Dispatch

using packet_action = void (*)(fs_unit*, uint32_t);

struct action_entry {
    int32_t type;
    packet_action function;
};

static const action_entry action_table[] = {
    {7, action_current_volume},
    {8, action_locate_object},
    {9, action_rename_disk},
    {15, action_free_lock},
    {16, action_delete_object},
    {17, action_rename_object},
    {19, action_copy_dir},
    {21, action_set_protect},
    {22, action_create_dir},
    {23, action_examine_object},
    {24, action_examine_next},
    {25, action_disk_info},
    {26, action_info},
    {27, action_flush},
    {29, action_parent},
    {34, action_set_date},
    {40, action_same_lock},
    {82, action_read},
    {87, action_write},
    {1004, action_find_update},
    {1005, action_find_input},
    {1006, action_find_output},
    {1007, action_end},
    {1008, action_seek},
    {1022, action_set_file_size},
    {1027, action_flush},
    {1034, action_examine_fh},
};

static void dispatch_packet(fs_unit* u, uint32_t packet) {
    put_long(packet + DP_RES2, 0);
    const int32_t type = (int32_t)get_long(packet + DP_TYPE);
    packet_action function = nullptr;
    for (const action_entry& a : action_table)
        if (a.type == type) function = a.function;
    if (function)
        function(u, packet);
    else
        packet_fail(packet, ERROR_ACTION_NOT_KNOWN);
    // Between packets no caller holds a node, so the cache can shrink here.
    aino_evict(u);
}

uint32_t filesys_packet_trap() {
    const uint32_t packet = cpu_state.data_reg[3];
    const uint32_t message = cpu_state.addr_reg[4];
    fs_unit* u = find_unit_by_port(cpu_state.addr_reg[5]);
    if (!amiga_range_ok(packet, PACKET_SIZE, true) || !amiga_range_ok(message, MESSAGE_SIZE, true)) {
        log_message("Bad address passed for packet.\n");
        return 0;
    }
    if (!u || !u->volume_node) {
        log_message("Filesystem was not initialized.\n");
        packet_fail(packet, ERROR_ACTION_NOT_KNOWN);
        return 0;
    }
    put_long(message + 4, 0xFFFFFFFF);  // the done mark
    dispatch_packet(u, packet);
    return 0;
}

// ---------------------------------------------------------------------------
// Startup

static void link_volume_node(fs_unit* u, uint32_t dos_base, uint32_t block) {
    const uint32_t volume = u->volume_node;
    put_long(volume + DOL_TYPE, 2);
    put_long(volume + DOL_TASK, u->port);
    put_long(volume + DOL_LOCK, 0);
    put_long(volume + DOL_VOLUME_DATE, 3800);
    put_long(volume + DOL_VOLUME_DATE + 4, 0);
    put_long(volume + DOL_VOLUME_DATE + 8, 0);
    put_long(volume + DOL_LOCK_LIST, 0);
    put_long(volume + DOL_DISK_TYPE, DOS_DISK_TYPE);
    put_long(volume + DOL_NAME, (block + 76) >> 2);
    put_name(block + 76, u->volume_name, VOLUME_NAME_ROOM, 0);
    const uint32_t dos_info = get_long(get_long(dos_base + 34) + 24) << 2;
    put_long(volume + DOL_NEXT, get_long(dos_info + 4));
    put_long(dos_info + 4, volume >> 2);
}

uint32_t filesys_startup_trap() {
    const uint32_t packet = cpu_state.data_reg[3];
    const uint32_t dos_base = cpu_state.addr_reg[2];
    const uint32_t block = cpu_state.addr_reg[3];
    const uint32_t port = cpu_state.addr_reg[5];
    if (!amiga_range_ok(packet, PACKET_SIZE, true)) {
        log_message("Bad address passed for packet.\n");
        return 1;
    }
    const uint32_t startup = packet_arg(packet, 2);
    int index = -1;
    for (int i = 0; i < mount_table_count() && index < 0; i++) {
        const mount_entry* e = mount_table_entry(i);
        if (!e->volume_name.empty() && e->startup_key == startup) index = i;
    }
    const int root_fd =
        index < 0 ? -1
                  : open(mount_table_entry(index)->host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The handler does not test its AllocMem: a block at 0 (which would put
    // the volume node over the exception vectors) or one that does not lie
    // whole in one bank of memory is refused.
    if (root_fd < 0 || block == 0 || !amiga_memory_block(block, HANDLER_BLOCK_SIZE, true)) {
        if (root_fd >= 0) close(root_fd);
        log_message("Failed attempt to mount device\n");
        packet_fail(packet, ERROR_DEVICE_NOT_MOUNTED);
        return 1;
    }
    const mount_entry* e = mount_table_entry(index);
    fs_unit* u = fs_unit_create(index, root_fd);
    u->dos_base = dos_base;
    u->volume_node = block + 32;
    u->port = port;
    u->handler_block = block;
    u->device_name = e->device_name;
    u->volume_name = e->volume_name.substr(0, VOLUME_NAME_ROOM);
    u->root.amiga_name = u->volume_name;
    u->read_only = e->read_only;
    u->notify_message = block + 12;
    put_long((packet_arg(packet, 3) << 2) + 8, port);  // dn_Task
    link_volume_node(u, dos_base, block);
    put_long(block + 22, 0);
    packet_result(packet, 0xFFFFFFFF, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// The interrupt server's trap

static int exter_scan_position;

uint32_t exter_int_helper() {
    switch (cpu_state.data_reg[0]) {
        case 0:
            if (!filesys_interrupt_requested) return 0;
            filesys_interrupt_requested = 0;
            exter_scan_position = 0;
            return 1;
        case 1:
            if (fs_unit* u = find_unit_by_port(cpu_state.addr_reg[5])) u->acknowledged = u->posted;
            return 0;
        case 2:
            for (; exter_scan_position < mount_table_count(); exter_scan_position++) {
                fs_unit* u = fs_unit_of_entry(exter_scan_position);
                if (u && u->acknowledged == u->posted && u->posted != u->completed) {
                    u->posted = u->completed;
                    exter_scan_position++;
                    return u->port;
                }
            }
            return 0;
        case 3: {
            fs_unit* u = find_unit_by_port(cpu_state.addr_reg[2]);
            return u ? u->notify_message : 0;
        }
        case 4:
            return 0;
        default:
            log_message("Shouldn't happen in exter_int_helper.\n");
            return 0;
    }
}
