// File handles (open, read, write, seek, set size, close, examine) and the
// actions that change objects (delete, rename, create directory, protection,
// dates, volume name). Host objects are opened below the mounted directory
// without following links, attributes change through descriptors, data moves
// between the descriptor and Amiga memory in pieces that never cross a 64 KB
// page and only where the page's bank confirms plain memory, and a read-only
// volume refuses every change.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "expansion/fs_unit.h"
#include "host/log.h"

constexpr uint32_t FH_ARG1 = 36;
constexpr uint32_t PIECE = 0x10000;
constexpr int ACCESS_READ = 8, ACCESS_WRITE = 4;
constexpr uint32_t PROTECT_READ = 8, PROTECT_WRITE = 4, PROTECT_DELETE = 1;

static file_key* file_key_find(fs_unit* u, uint32_t key) {
    auto it = u->file_keys.find(key);
    if (it != u->file_keys.end()) return &it->second;
    log_message("Error: couldn't find key!\n");
    log_message("Better reset that Amiga - the system is messed up.\n");
    return nullptr;
}

void file_key_free(fs_unit* u, uint32_t key) {
    auto it = u->file_keys.find(key);
    if (it == u->file_keys.end()) return;
    if (it->second.fd >= 0) close(it->second.fd);
    u->file_keys.erase(it);
}

static uint32_t file_key_new(fs_unit* u, a_inode* node, int fd) {
    uint32_t key;
    do key = ++u->file_key_counter;
    while (key == 0 || u->file_keys.count(key));
    u->file_keys[key] = file_key{key, node, fd};
    return key;
}

// ---------------------------------------------------------------------------
// Opening files

static void open_file_action(fs_unit* u, uint32_t packet, int access, int mode, bool may_drop_write) {
    const uint32_t handle = packet_arg(packet, 1) << 2;
    if (!amiga_range_ok(handle + FH_ARG1, 4, true) || u->file_keys.size() >= (size_t)FS_MAX_FILE_KEYS ||
        !fs_descriptor_available()) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    int32_t error = 0;
    std::string last;
    a_inode* node = lookup_from_lock(u, packet_arg(packet, 2), packet_arg(packet, 3), &error, &last);
    if (!node || (error && error != ERROR_OBJECT_NOT_FOUND)) {
        packet_fail(packet, error);
        return;
    }
    bool created = false;
    if (error == ERROR_OBJECT_NOT_FOUND) {
        if (mode == 0) {
            packet_fail(packet, ERROR_OBJECT_NOT_FOUND);
            return;
        }
        node = aino_new_child(u, node, last.c_str(), 1);
        if (!node) {
            packet_fail(packet, ERROR_DISK_FULL);
            return;
        }
        created = true;
    } else {
        int32_t refusal = 0;
        if (node->dir)
            refusal = ERROR_OBJECT_WRONG_TYPE;
        else if (node->exclusive)
            refusal = ERROR_OBJECT_IN_USE;
        else if (mode == 2 && node->lock_count > 0)
            refusal = ERROR_OBJECT_IN_USE;
        else if (mode == 2 && (node->protection & PROTECT_DELETE))
            refusal = ERROR_DELETE_PROTECTED;
        if (mode != 2 && !refusal) {
            if (((access & node->protection & PROTECT_WRITE) || u->read_only) && may_drop_write)
                access &= ~ACCESS_WRITE;
            if ((access & ACCESS_WRITE) && u->read_only)
                refusal = ERROR_DISK_WRITE_PROTECTED;
            else if (((access & ACCESS_WRITE) && (node->protection & PROTECT_WRITE)) || access == 0)
                refusal = ERROR_WRITE_PROTECTED;
            else if ((access & ACCESS_READ) && (node->protection & PROTECT_READ))
                refusal = ERROR_READ_PROTECTED;
        }
        if (refusal) {
            packet_fail(packet, refusal);
            return;
        }
    }
    int flags = access & ACCESS_READ ? (access & ACCESS_WRITE ? O_RDWR : O_RDONLY) : O_WRONLY;
    if (mode >= 1) flags |= O_CREAT;
    if (mode == 2) flags |= O_TRUNC;
    // Never wait on a pipe or take a terminal; only plain files are served.
    int fd = aino_open(u, node, flags | O_NONBLOCK | O_NOCTTY, 0777, &error);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
        error = ERROR_OBJECT_WRONG_TYPE;
    }
    if (fd < 0) {
        if (created) aino_delete(u, node);
        packet_fail(packet, error);
        return;
    }
    put_long(handle + FH_ARG1, file_key_new(u, node, fd));
    if (mode == 2)
        node->exclusive = true;
    else
        node->lock_count++;
    aino_lru_remove(u, node);
    packet_success(packet);
}

void action_find_input(fs_unit* u, uint32_t packet) {
    open_file_action(u, packet, ACCESS_READ | ACCESS_WRITE, 0, true);
}

void action_find_update(fs_unit* u, uint32_t packet) {
    if (u->read_only) {
        packet_fail(packet, ERROR_DISK_WRITE_PROTECTED);
        return;
    }
    open_file_action(u, packet, ACCESS_READ | ACCESS_WRITE, 1, false);
}

void action_find_output(fs_unit* u, uint32_t packet) {
    if (u->read_only) {
        packet_fail(packet, ERROR_DISK_WRITE_PROTECTED);
        return;
    }
    open_file_action(u, packet, ACCESS_READ | ACCESS_WRITE, 2, false);
}

// ---------------------------------------------------------------------------
// Moving data

struct transfer_result {
    uint32_t done;  // bytes moved
    int error;      // host errno of a failed call, 0 if none
    bool bad;       // stopped where Amiga memory ends
};

// The largest m below n for which the bank confirms check (address, m), -1
// when it does not even confirm 0 bytes. The checks count one byte short of
// the end of memory, so the byte after those m is memory too.
static int64_t checked_prefix(const memory_bank* bank, uint32_t address, uint32_t n) {
    if (!bank->check(address, 0)) return -1;
    uint32_t lo = 0, hi = n - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (bank->check(address, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

static ssize_t host_read(int fd, uint8_t* p, size_t n) {
    ssize_t r;
    do r = read(fd, p, n);
    while (r < 0 && errno == EINTR);
    return r;
}

// Writes all n bytes unless the host fails or takes none.
static ssize_t host_write(int fd, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return done ? (ssize_t)done : -1;
        if (w == 0) break;
        done += (size_t)w;
    }
    return (ssize_t)done;
}

// Moves up to length bytes between the descriptor and Amiga memory from
// address on, piece by piece within each 64 KB page. A piece the page's
// bank confirms is read or written in place, with one host call; the last
// byte of a bank's memory goes through the bank's byte operation; the
// transfer stops at the first byte that is not plain memory (or, reading
// into the Amiga, is ROM), and at the end of the 32-bit address space.
static transfer_result transfer(int fd, uint32_t address, uint32_t length, bool to_amiga) {
    static uint8_t bounce[PIECE];
    transfer_result r{0, 0, false};
    uint64_t a = address;
    const uint64_t wanted_end = a + length;
    const uint64_t end = std::min<uint64_t>(wanted_end, 0x100000000ull);
    while (a < end) {
        const uint32_t n = (uint32_t)(std::min(end, (a | 0xFFFF) + 1) - a);
        const uint32_t at = (uint32_t)a;
        const memory_bank* bank = memory_bank_table[at >> 16];
        if (to_amiga && bank == &rom_bank) {
            r.bad = true;
            break;
        }
        uint32_t direct = n, piece = n;
        if (!bank->check(at, n)) {
            const int64_t m = checked_prefix(bank, at, n);
            if (m < 0) {
                r.bad = true;
                break;
            }
            direct = (uint32_t)m;
            piece = direct + 1;
        }
        ssize_t moved;
        if (direct == piece) {
            uint8_t* p = bank->host_pointer(at);
            moved = to_amiga ? host_read(fd, p, piece) : host_write(fd, p, piece);
        } else if (to_amiga) {
            moved = host_read(fd, bounce, piece);
            if (moved > 0) {
                const uint32_t in_place = std::min<uint32_t>((uint32_t)moved, direct);
                if (in_place) std::memcpy(bank->host_pointer(at), bounce, in_place);
                if ((uint32_t)moved > direct) bank->bput(at + direct, bounce[direct]);
            }
        } else {
            if (direct) std::memcpy(bounce, bank->host_pointer(at), direct);
            bounce[direct] = (uint8_t)bank->bget(at + direct);
            moved = host_write(fd, bounce, piece);
        }
        if (moved < 0) {
            r.error = errno;
            break;
        }
        r.done += (uint32_t)moved;
        if ((uint32_t)moved < piece) break;  // end of file, or the host took no more
        if (piece < n) {
            r.bad = true;
            break;
        }
        a += n;
    }
    if (a >= end && wanted_end > end && !r.error) r.bad = true;
    return r;
}

// The handle (Arg1) and length (Arg3) of a READ or WRITE; null after
// answering the packet for an unknown handle, a write on a read-only
// volume or a negative length.
static file_key* transfer_handle(fs_unit* u, uint32_t packet, bool writing, int32_t* length) {
    file_key* k = file_key_find(u, packet_arg(packet, 1));
    if (!k) {
        packet_result(packet, 0, 0);
        return nullptr;
    }
    if (writing && u->read_only) {
        packet_fail(packet, ERROR_DISK_WRITE_PROTECTED);
        return nullptr;
    }
    *length = (int32_t)packet_arg(packet, 3);
    if (*length < 0) {
        packet_result(packet, 0xFFFFFFFF, ERROR_NO_FREE_STORE);
        return nullptr;
    }
    return k;
}

void action_read(fs_unit* u, uint32_t packet) {
    int32_t length;
    file_key* k = transfer_handle(u, packet, false, &length);
    if (!k) return;
    const uint32_t buffer = packet_arg(packet, 2);
    const transfer_result r = transfer(k->fd, buffer, (uint32_t)length, true);
    if (r.bad) log_format("unixfs warning: Bad pointer passed for read: %08x\n", buffer);
    if (r.done == 0 && r.bad) {
        packet_result(packet, 0xFFFFFFFF, ERROR_NO_FREE_STORE);
    } else if (r.done == 0 && r.error) {
        packet_result(packet, 0, (uint32_t)host_errno_to_dos_error(r.error));
    } else {
        packet_result(packet, r.done, 0);
    }
}

void action_write(fs_unit* u, uint32_t packet) {
    int32_t length;
    file_key* k = transfer_handle(u, packet, true, &length);
    if (!k) return;
    const uint32_t buffer = packet_arg(packet, 2);
    const transfer_result r = transfer(k->fd, buffer, (uint32_t)length, false);
    if (r.bad) log_format("unixfs warning: Bad pointer passed for write: %08x\n", buffer);
    uint32_t error = 0;
    if (r.done != (uint32_t)length)
        error = r.bad     ? ERROR_NO_FREE_STORE
                : r.error ? (uint32_t)host_errno_to_dos_error(r.error)
                          : ERROR_DISK_FULL;
    packet_result(packet, r.done == 0 && (r.error || r.bad) ? 0xFFFFFFFF : r.done, error);
}

// The position that offset and mode (above 0 from the end, below 0 from the
// beginning, 0 from the current position) name; -1 outside 0 .. 2^31 - 1.
static int64_t seek_target(int fd, int32_t offset, int32_t mode) {
    int64_t base = 0;
    if (mode > 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) return -1;
        base = st.st_size;
    } else if (mode == 0) {
        base = lseek(fd, 0, SEEK_CUR);
        if (base < 0) return -1;
    }
    const int64_t target = base + offset;
    return target < 0 || target > 0x7FFFFFFF ? -1 : target;
}

void action_seek(fs_unit* u, uint32_t packet) {
    file_key* k = file_key_find(u, packet_arg(packet, 1));
    if (!k) {
        packet_result(packet, 0xFFFFFFFF, ERROR_INVALID_LOCK);
        return;
    }
    const off_t old = lseek(k->fd, 0, SEEK_CUR);
    const int64_t target = seek_target(k->fd, (int32_t)packet_arg(packet, 2), (int32_t)packet_arg(packet, 3));
    if (old < 0 || target < 0 || lseek(k->fd, (off_t)target, SEEK_SET) < 0) {
        packet_result(packet, 0xFFFFFFFF, ERROR_SEEK_ERROR);
        return;
    }
    packet_result(packet, (uint32_t)old, 0);
}

void action_set_file_size(fs_unit* u, uint32_t packet) {
    file_key* k = file_key_find(u, packet_arg(packet, 1));
    if (!k) {
        packet_result(packet, 0xFFFFFFFF, ERROR_OBJECT_NOT_FOUND);
        return;
    }
    if (u->read_only) {
        packet_fail(packet, ERROR_DISK_WRITE_PROTECTED);
        return;
    }
    int64_t end = seek_target(k->fd, (int32_t)packet_arg(packet, 2), (int32_t)packet_arg(packet, 3));
    if (end < 0) {
        packet_result(packet, 0xFFFFFFFF, ERROR_SEEK_ERROR);
        return;
    }
    // Not below the position of another handle on the file.
    for (const auto& entry : u->file_keys) {
        const file_key& other = entry.second;
        if (other.key == k->key || other.node != k->node) continue;
        end = std::max<int64_t>(end, lseek(other.fd, 0, SEEK_CUR));
    }
    if (ftruncate(k->fd, (off_t)end) != 0) {
        packet_fail(packet, host_errno_to_dos_error(errno));
        return;
    }
    if (lseek(k->fd, 0, SEEK_CUR) > end) lseek(k->fd, (off_t)end, SEEK_SET);
    packet_result(packet, (uint32_t)end, 0);
}

void action_end(fs_unit* u, uint32_t packet) {
    const uint32_t key = packet_arg(packet, 1);
    if (file_key* k = file_key_find(u, key)) {
        a_inode* node = k->node;
        if (node->exclusive)
            node->exclusive = false;
        else if (node->lock_count > 0)
            node->lock_count--;
        aino_lru_add(u, node);
        file_key_free(u, key);
    }
    packet_success(packet);
}

void action_examine_fh(fs_unit* u, uint32_t packet) {
    const uint32_t block = packet_arg(packet, 2) << 2;
    if (!amiga_range_ok(block, FIB_SIZE, true)) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    const file_key* k = file_key_find(u, packet_arg(packet, 1));
    const a_inode* node = k ? k->node : &u->root;
    struct stat st;
    int32_t error = 0;
    const bool known = k ? fstat(k->fd, &st) == 0 : aino_stat(u, node, &st, &error) == 0;
    fill_file_info_block(u, block, node, known ? &st : nullptr);
    put_long(block, node->dir ? 0xFFFFFFFF : 0);
    packet_success(packet);
}

// ---------------------------------------------------------------------------
// Changing objects

static bool refuse_read_only(fs_unit* u, uint32_t packet) {
    if (!u->read_only) return false;
    packet_fail(packet, ERROR_DISK_WRITE_PROTECTED);
    return true;
}

// A descriptor of the object itself for changing its attributes: opened for
// reading where the host allows it, else as a path descriptor (is_path);
// links and other objects that are neither files nor directories refused.
static int open_for_attributes(fs_unit* u, const a_inode* node, bool* is_path, int32_t* error) {
    *is_path = false;
    int fd = aino_open(u, node, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
    if (fd < 0 && *error != ERROR_OBJECT_NOT_FOUND) {
        fd = aino_open(u, node, O_PATH, 0, error);
        *is_path = true;
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        *error = ERROR_OBJECT_NOT_FOUND;
        return -1;
    }
    return fd;
}

// fchmod, or for a path descriptor chmod of its /proc link, which names the
// descriptor's own object.
static int descriptor_chmod(int fd, bool is_path, mode_t mode) {
    if (!is_path) return fchmod(fd, mode);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return chmod(link, mode);
}

static int descriptor_set_times(int fd, bool is_path, int64_t seconds) {
    const struct timespec times[2] = {{(time_t)seconds, 0}, {(time_t)seconds, 0}};
    return is_path ? utimensat(fd, "", times, AT_EMPTY_PATH) : futimens(fd, times);
}

// The object named by the packet's lock (Arg2) and name (Arg3), opened for
// an attribute change; -1 after failing the packet.
static int open_packet_object(fs_unit* u, uint32_t packet, a_inode** node, bool* is_path) {
    int32_t error = 0;
    *node = lookup_from_lock(u, packet_arg(packet, 2), packet_arg(packet, 3), &error, nullptr);
    if (!*node || error) {
        packet_fail(packet, error);
        return -1;
    }
    const int fd = open_for_attributes(u, *node, is_path, &error);
    if (fd < 0) packet_fail(packet, error);
    return fd;
}

void action_set_protect(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    a_inode* node;
    bool is_path;
    const int fd = open_packet_object(u, packet, &node, &is_path);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        close(fd);
        packet_fail(packet, host_errno_to_dos_error(saved));
        return;
    }
    const uint32_t mask = S_ISDIR(st.st_mode) ? 0 : packet_arg(packet, 4);
    mode_t mode = st.st_mode & 07777;
    mode = mask & PROTECT_READ ? mode & ~S_IRUSR : mode | S_IRUSR;
    mode = mask & (PROTECT_WRITE | PROTECT_DELETE) ? mode & ~S_IWUSR : mode | S_IWUSR;
    mode = mask & 2 ? mode & ~S_IXUSR : mode | S_IXUSR;
    const int r = descriptor_chmod(fd, is_path, mode);
    const int saved = errno;
    close(fd);
    if (r != 0) {
        packet_fail(packet, host_errno_to_dos_error(saved));
        return;
    }
    node->protection = mask;
    packet_success(packet);
}

void action_set_date(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    const uint32_t stamp = packet_arg(packet, 4);
    const dos_date date = {(int32_t)get_long(stamp), (int32_t)get_long(stamp + 4),
                           (int32_t)get_long(stamp + 8)};
    const int64_t seconds = dos_date_to_unix_time(date);
    a_inode* node;
    bool is_path;
    const int fd = open_packet_object(u, packet, &node, &is_path);
    if (fd < 0) return;
    const int r = descriptor_set_times(fd, is_path, seconds);
    const int saved = errno;
    close(fd);
    if (r != 0) {
        packet_fail(packet, host_errno_to_dos_error(saved));
        return;
    }
    packet_success(packet);
}

// An object with a lock or an open handle is never deleted or renamed, nor
// is the root; a directory goes only when nothing below it is in use.
static int32_t refusal_to_change(const a_inode* node) {
    if (!node->parent || node->lock_count > 0 || node->exclusive) return ERROR_OBJECT_IN_USE;
    return 0;
}

void action_delete_object(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    int32_t error = 0;
    a_inode* node = lookup_from_lock(u, packet_arg(packet, 1), packet_arg(packet, 2), &error, nullptr);
    if (!node || error) {
        packet_fail(packet, error);
        return;
    }
    error = refusal_to_change(node);
    if (!error && aino_in_use(node)) error = ERROR_OBJECT_IN_USE;
    if (error) {
        packet_fail(packet, error);
        return;
    }
    const int dir = aino_open(u, node->parent, O_RDONLY | O_DIRECTORY, 0, &error);
    if (dir < 0) {
        packet_fail(packet, error);
        return;
    }
    const int r = unlinkat(dir, node->host_name.c_str(), node->dir ? AT_REMOVEDIR : 0);
    const int saved = errno;
    close(dir);
    if (r != 0) {
        // Some hosts report a directory that is not empty as existing.
        packet_fail(packet, node->dir && saved == EEXIST ? ERROR_DIRECTORY_NOT_EMPTY
                                                         : host_errno_to_dos_error(saved));
        return;
    }
    aino_delete(u, node);
    packet_success(packet);
}

static bool inside(const a_inode* node, const a_inode* ancestor) {
    for (; node; node = node->parent)
        if (node == ancestor) return true;
    return false;
}

void action_rename_object(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    int32_t error = 0;
    a_inode* source = lookup_from_lock(u, packet_arg(packet, 1), packet_arg(packet, 2), &error, nullptr);
    if (!source || error) {
        packet_fail(packet, error);
        return;
    }
    std::string name;
    a_inode* parent = lookup_from_lock(u, packet_arg(packet, 3), packet_arg(packet, 4), &error, &name);
    if (!parent || error != ERROR_OBJECT_NOT_FOUND) {
        packet_fail(packet, parent && !error ? ERROR_OBJECT_EXISTS : error);
        return;
    }
    error = refusal_to_change(source);
    // A directory cannot move into itself.
    if (!error && inside(parent, source)) error = ERROR_OBJECT_IN_USE;
    if (error) {
        packet_fail(packet, error);
        return;
    }
    const int from = aino_open(u, source->parent, O_RDONLY | O_DIRECTORY, 0, &error);
    if (from < 0) {
        packet_fail(packet, error);
        return;
    }
    const int to = aino_open(u, parent, O_RDONLY | O_DIRECTORY, 0, &error);
    if (to < 0) {
        close(from);
        packet_fail(packet, error);
        return;
    }
    // Never over an existing entry, not even one the Amiga does not see.
    const int r = renameat2(from, source->host_name.c_str(), to, name.c_str(), RENAME_NOREPLACE);
    const int saved = errno;
    close(from);
    close(to);
    if (r != 0) {
        packet_fail(packet, host_errno_to_dos_error(saved));
        return;
    }
    aino_move(u, source, parent, name);
    packet_success(packet);
}

void action_create_dir(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    int32_t error = 0;
    std::string name;
    a_inode* parent = lookup_from_lock(u, packet_arg(packet, 1), packet_arg(packet, 2), &error, &name);
    if (!parent || (error && error != ERROR_OBJECT_NOT_FOUND)) {
        packet_fail(packet, error);
        return;
    }
    if (!error) {
        packet_fail(packet, ERROR_OBJECT_EXISTS);
        return;
    }
    // The lock that answers the packet must be there before the host changes.
    if (!lock_block_available(u)) {
        packet_fail(packet, ERROR_NO_FREE_STORE);
        return;
    }
    a_inode* node = aino_new_child(u, parent, name.c_str(), 2);
    if (!node) {
        packet_fail(packet, ERROR_DISK_FULL);
        return;
    }
    const int dir = aino_open(u, parent, O_RDONLY | O_DIRECTORY, 0, &error);
    const int r = dir < 0 ? -1 : mkdirat(dir, node->host_name.c_str(), 0777);
    const int saved = errno;
    if (dir >= 0) close(dir);
    if (r != 0) {
        aino_delete(u, node);
        packet_fail(packet, dir < 0 ? error : host_errno_to_dos_error(saved));
        return;
    }
    const uint32_t lock = lock_create(u, node, -2);
    packet_result(packet, lock >> 2, 0);
}

void action_rename_disk(fs_unit* u, uint32_t packet) {
    if (refuse_read_only(u, packet)) return;
    char name[256];
    const uint32_t address = packet_arg(packet, 1) << 2;
    if (!amiga_range_ok(address, 1, false) ||
        !amiga_range_ok(address, 1 + (uint64_t)get_byte(address), false) ||
        bstr_to_host(address, name) <= 0 || std::strpbrk(name, ":/")) {
        packet_fail(packet, ERROR_OBJECT_NOT_FOUND);
        return;
    }
    u->volume_name = std::string(name).substr(0, 80);
    u->root.amiga_name = u->volume_name;
    put_name(u->volume_node + 44, u->volume_name, 80, 0);
    packet_success(packet);
}
