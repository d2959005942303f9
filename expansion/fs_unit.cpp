// Units of the host file system and their node cache: the tree of a_inode
// records, the key index, the case-insensitive child lookup, the LRU list
// of unlocked file nodes and its eviction, and the reset that drops every
// unit with all the host descriptors it holds.
#include "expansion/fs_unit.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "host/log.h"

// Turns names and keys into nodes, and nodes into host descriptors. A lookup tries a directory's
// known children first and reads the host only on a miss; the node it then makes enters its
// parent's two name maps, the unit's key index and, for a file, the LRU list. These all hold plain
// pointers to the same node, so a node must leave every one of them before it is freed. Host paths
// are rebuilt from the parent links on each access.
fs_unit* fs_unit_list;
static std::vector<fs_unit*> entry_units;  // by mount index
static int started_units;

fs_unit* find_unit_by_port(uint32_t port) {
    for (fs_unit* u = fs_unit_list; u; u = u->next)
        if (u->port == port) return u;
    return nullptr;
}

fs_unit* fs_unit_of_entry(int index) {
    if (index < 0 || (size_t)index >= entry_units.size()) return nullptr;
    return entry_units[(size_t)index];
}

static void unit_destroy(fs_unit* u);

// ---------------------------------------------------------------------------
// Descriptors of open files and scans, over all units

int fs_descriptor_budget = INT_MAX;

// The budget is the soft limit less the margin: a limit of 1024 gives 896, and one of 128 or less
// gives 0, so that nothing may be opened. With no limit, an unreadable one or one of INT_MAX and
// up, it stays INT_MAX.
void fs_descriptor_budget_init() {
    struct rlimit limit;
    fs_descriptor_budget = INT_MAX;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (limit.rlim_cur < (rlim_t)INT_MAX)
        fs_descriptor_budget =
            limit.rlim_cur > (rlim_t)FS_DESCRIPTOR_MARGIN ? (int)limit.rlim_cur - FS_DESCRIPTOR_MARGIN : 0;
}

// Counts afresh on each call, so there is no counter to keep in step with opens and closes. Every
// file key counts as one descriptor; a scan counts only once its stream is open.
bool fs_descriptor_available() {
    int in_use = 0;
    for (const fs_unit* u = fs_unit_list; u; u = u->next) {
        in_use += (int)u->file_keys.size();
        for (const exkey& k : u->exkeys) in_use += k.stream != nullptr;
    }
    return in_use < fs_descriptor_budget;
}

// A second start of the same entry replaces its unit, so repeated startup
// packets cannot pile up units and their descriptors.
fs_unit* fs_unit_create(int mount_index, int root_fd) {
    if (fs_unit* old = fs_unit_of_entry(mount_index)) {
        // Walks the links rather than the units, so unlinking the head needs no special case. It
        // must happen before the unit is destroyed, as unit_destroy leaves the list alone.
        for (fs_unit** p = &fs_unit_list; *p; p = &(*p)->next)
            if (*p == old) {
                *p = old->next;
                break;
            }
        unit_destroy(old);
    }
    fs_unit* u = new fs_unit;
    // An empty circular list is the root pointing at itself; adding and removing nodes rely on
    // this and never test for a null neighbour.
    u->root.lru_next = u->root.lru_prev = &u->root;
    u->root.dir = true;
    u->root_fd = root_fd;
    u->mount_index = mount_index;
    u->unit_number = started_units++;
    u->next = fs_unit_list;
    fs_unit_list = u;
    // Slots skipped by the growth are null, which fs_unit_of_entry reports as not started.
    if (entry_units.size() <= (size_t)mount_index) entry_units.resize((size_t)mount_index + 1);
    entry_units[(size_t)mount_index] = u;
    return u;
}

void exkey_release(exkey* k) {
    if (k->stream) closedir(k->stream);
    *k = exkey{};
}

// Every descriptor, stream and node of the unit goes with it.
static void unit_destroy(fs_unit* u) {
    for (exkey& k : u->exkeys) exkey_release(&k);
    for (auto& entry : u->file_keys)
        if (entry.second.fd >= 0) close(entry.second.fd);
    // The key index holds every node but the root, so the tree needs no walk; the root is part of
    // the unit and goes with it.
    for (auto& entry : u->nodes) delete entry.second;
    if (u->root_fd >= 0) close(u->root_fd);
    delete u;
}

void filesys_reset_units() {
    while (fs_unit_list) {
        fs_unit* u = fs_unit_list;
        // The head moves on before the unit is freed, since the link is stored in the unit itself.
        fs_unit_list = u->next;
        unit_destroy(u);
    }
    entry_units.clear();
    started_units = 0;
}

void filesys_free_lru_nodes() {
    // Each deletion unlinks the oldest node, so the root's lru_prev advances until it is the root
    // again. Unlike aino_evict this spares neither the newest node nor a short list.
    for (fs_unit* u = fs_unit_list; u; u = u->next)
        while (u->root.lru_prev != &u->root) aino_delete(u, u->root.lru_prev);
}

// ---------------------------------------------------------------------------
// Names and host access

static std::string fold(const std::string& name) {
    // Only ASCII letters change, byte by byte, so multibyte characters in a host name stay intact.
    // same_name must fold alike, or the folded index and the directory scan would disagree.
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

std::string aino_relative_path(const a_inode* node) {
    std::vector<const std::string*> parts;
    // Collects names from the node upwards and then joins them in reverse: for main.c in src the
    // parts are main.c, src and the path is "src/main.c". The root, having no parent, yields "".
    for (const a_inode* n = node; n->parent; n = n->parent) parts.push_back(&n->host_name);
    std::string path;
    for (size_t i = parts.size(); i-- > 0;) {
        path += *parts[i];
        if (i) path += '/';
    }
    return path;
}

int aino_open(fs_unit* u, const a_inode* node, int flags, uint32_t mode, int32_t* error) {
    if (!node->parent) {
        // The root's relative path is empty, so it is opened as "." instead. The result is a new
        // descriptor that the caller closes, apart from root_fd.
        const int fd = openat(u->root_fd, ".", flags | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
        if (fd < 0) *error = host_errno_to_dos_error(errno);
        return fd;
    }
    return open_beneath(u->root_fd, aino_relative_path(node).c_str(), flags, mode, error);
}

// Only plain files and directories are served; links, devices, pipes and
// sockets count as missing.
static bool served_type(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

int aino_stat(fs_unit* u, const a_inode* node, struct stat* st, int32_t* error) {
    if (!node->parent) {
        if (fstat(u->root_fd, st) == 0) return 0;
        *error = host_errno_to_dos_error(errno);
        return -1;
    }
    const int dir = aino_open(u, node->parent, O_RDONLY | O_DIRECTORY, 0, error);
    if (dir < 0) return -1;
    const int r = fstatat(dir, node->host_name.c_str(), st, AT_SYMLINK_NOFOLLOW);
    // close may change errno, so the value from fstatat is kept for the translation.
    const int saved = errno;
    close(dir);
    if (r != 0) {
        *error = host_errno_to_dos_error(saved);
        return -1;
    }
    if (!served_type(*st)) {
        *error = ERROR_OBJECT_NOT_FOUND;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Nodes

a_inode* aino_from_key(fs_unit* u, uint32_t key) {
    if (key == 0) return &u->root;
    auto it = u->nodes.find(key);
    return it == u->nodes.end() ? nullptr : it->second;
}

// Keys grow from 1; after a wrap the ones still in use are skipped.
static uint32_t new_key(fs_unit* u) {
    for (;;) {
        const uint32_t key = ++u->aino_key_counter;
        if (key == 0xFFFFFFFF) log_message("Running out of a_inodes (prepare for big trouble)!\n");
        // Key 0 is skipped after a wrap because aino_from_key takes it for the root.
        if (key != 0 && !u->nodes.count(key)) return key;
    }
}

// Enters the node in the maps only; the caller still has to set dir and protection, and must set
// dir before aino_lru_add, which decides by it.
static a_inode* attach_child(fs_unit* u, a_inode* dir, const std::string& amiga_name,
                             const std::string& host_name) {
    a_inode* n = new a_inode;
    n->amiga_name = amiga_name;
    n->host_name = host_name;
    n->parent = dir;
    n->key = new_key(u);
    dir->children[host_name] = n;
    // emplace keeps an earlier entry: with Readme known, attaching README leaves "readme" pointing
    // at Readme, and README is found by its exact name.
    dir->folded.emplace(fold(host_name), n);
    u->nodes[n->key] = n;
    return n;
}

static void detach_child(a_inode* node) {
    a_inode* parent = node->parent;
    parent->children.erase(node->host_name);
    auto f = parent->folded.find(fold(node->host_name));
    // The folded slot may belong to a sibling whose name differs only in case; that one must stay.
    if (f != parent->folded.end() && f->second == node) parent->folded.erase(f);
}

// Case-insensitive match of ASCII letters.
static bool same_name(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        // Names of unequal length part here, where the end of one meets a letter of the other, so
        // neither is read past its end.
        if (x != y) return false;
        if (!x) return true;
    }
}

// The host entry of dir whose name matches name (case ignored), its status
// in st: the exact name first, else a scan of the directory.
static bool find_host_entry(int dir_fd, const char* name, std::string* host_name, struct stat* st) {
    if (fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0 && served_type(*st)) {
        *host_name = name;
        return true;
    }
    // closedir closes the descriptor the stream was given, so the stream gets a duplicate; dir_fd
    // stays open for the fstatat calls and for the caller.
    const int fd = dup(dir_fd);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (!same_name(e->d_name, name)) continue;
        // A matching name of an unserved type does not end the scan, as another spelling may still
        // be a plain file or directory.
        if (fstatat(dir_fd, e->d_name, st, AT_SYMLINK_NOFOLLOW) == 0 && served_type(*st)) {
            *host_name = e->d_name;
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// Makes no host object: for kinds 1 and 2 it only checks that no entry matches and adds the node.
// The host name is then the given one, and protection stays 0.
a_inode* aino_new_child(fs_unit* u, a_inode* dir, const char* name, int kind) {
    if (!dir->dir || !valid_component(name, std::strlen(name))) return nullptr;
    int32_t error = 0;
    const int dir_fd = aino_open(u, dir, O_RDONLY | O_DIRECTORY, 0, &error);
    if (dir_fd < 0) return nullptr;
    std::string host_name;
    struct stat st = {};
    const bool found = find_host_entry(dir_fd, name, &host_name, &st);
    close(dir_fd);
    if (found) {
        // A new object never takes over an existing one.
        if (kind != 0) return nullptr;
        // The entry can be known although the name lookup missed it: if Readme held the folded
        // slot and was detached, README is still a child but no longer in folded.
        auto known = dir->children.find(host_name);
        if (known != dir->children.end()) return known->second;
    } else {
        if (kind == 0) return nullptr;
        host_name = name;
    }
    // The node keeps both spellings: asking for README when the host has ReadMe gives amiga_name
    // README and host_name ReadMe, and only the latter is used for host access.
    a_inode* n = attach_child(u, dir, name, host_name);
    if (kind == 0) {
        n->dir = S_ISDIR(st.st_mode);
        n->protection = protection_from_mode(st.st_mode);
    } else {
        n->dir = kind == 2;
    }
    aino_lru_add(u, n);
    return n;
}

// Works from the status the scan already has, without touching the host. A known node is returned
// as it is, its protection not refreshed from st.
a_inode* aino_child_for_host_entry(fs_unit* u, a_inode* dir, const char* host_name, const struct stat& st) {
    auto known = dir->children.find(host_name);
    if (known != dir->children.end()) return known->second;
    a_inode* n = attach_child(u, dir, host_name, host_name);
    n->dir = S_ISDIR(st.st_mode);
    n->protection = protection_from_mode(st.st_mode);
    aino_lru_add(u, n);
    return n;
}

a_inode* aino_lookup_child(fs_unit* u, a_inode* dir, const char* name, int32_t* error) {
    if (!dir->dir) {
        *error = ERROR_OBJECT_WRONG_TYPE;
        return nullptr;
    }
    // The exact name goes first so that two known siblings differing only in case can both be
    // reached.
    auto exact = dir->children.find(name);
    if (exact != dir->children.end()) return exact->second;
    auto folded = dir->folded.find(fold(name));
    if (folded != dir->folded.end()) return folded->second;
    a_inode* n = aino_new_child(u, dir, name, 0);
    if (!n) *error = ERROR_OBJECT_NOT_FOUND;
    return n;
}

a_inode* aino_lookup_path(fs_unit* u, a_inode* start, const char* path, int32_t* error, const char** last) {
    *error = 0;
    if (last) *last = nullptr;
    const char* p = path;
    const char* q = p;
    while (*q && *q != '/' && *q != ':') q++;
    // A colon counts only ahead of the first slash. The volume name before it is skipped, not
    // compared; the walk begins at start either way, so the caller chooses the right node.
    if (*q == ':') p = q + 1;
    a_inode* node = start;
    while (*p) {
        if (*p == '/') {
            // A slash where a name could begin means the parent, and at the root it changes
            // nothing. In "a//b" the first slash ends a, the second goes back up, and b is looked
            // up beside a.
            if (node->parent) node = node->parent;
            p++;
            continue;
        }
        const char* slash = std::strchr(p, '/');
        const size_t length = slash ? (size_t)(slash - p) : std::strlen(p);
        // ".", ".." and over-long names are no names at all, not even of
        // an object about to be created.
        if (!valid_component(p, length)) {
            *error = ERROR_OBJECT_NOT_FOUND;
            return nullptr;
        }
        const std::string name(p, length);
        int32_t e = 0;
        a_inode* child = aino_lookup_child(u, node, name.c_str(), &e);
        if (!child) {
            // Only a missing last component without a slash after it leaves a place to create
            // something: "src/new" returns src with *last at "new", while "new/" and "new/x"
            // return null.
            if (e == ERROR_OBJECT_NOT_FOUND && !slash) {
                *error = e;
                if (last) *last = p;
                return node;
            }
            *error = e;
            return nullptr;
        }
        node = child;
        if (!slash) break;
        p = slash + 1;
    }
    return node;
}

bool aino_in_use(const a_inode* node) {
    // An explicit stack keeps a deep tree from using up the call stack. The node itself is the
    // first one tested.
    std::vector<const a_inode*> stack{node};
    while (!stack.empty()) {
        const a_inode* n = stack.back();
        stack.pop_back();
        if (n->lock_count > 0 || n->exclusive) return true;
        for (const auto& c : n->children) stack.push_back(c.second);
    }
    return false;
}

void aino_delete(fs_unit* u, a_inode* node) {
    if (!node->parent) return;  // the root stays
    // Only the top node is taken out of its parent's maps; the nodes below lose theirs when their
    // own parents are freed.
    detach_child(node);
    std::vector<a_inode*> stack{node};
    while (!stack.empty()) {
        a_inode* n = stack.back();
        stack.pop_back();
        // The children are stacked before the node is freed, since its map is the only list of
        // them used here.
        for (auto& c : n->children) stack.push_back(c.second);
        aino_lru_remove(u, n);
        u->nodes.erase(n->key);
        for (exkey& k : u->exkeys)
            if (k.key && k.dir == n) exkey_release(&k);
        // Nothing that is in use is deleted; should a handle remain, it is
        // closed rather than left pointing at a freed node.
        const bool counted = n->lock_count > 0 || n->exclusive;
        // An open handle shows in lock_count or exclusive, so for other nodes the walk over all
        // file keys is skipped; this keeps evictions cheap.
        for (auto it = u->file_keys.begin(); counted && it != u->file_keys.end();) {
            if (it->second.node == n) {
                if (it->second.fd >= 0) close(it->second.fd);
                it = u->file_keys.erase(it);
            } else {
                ++it;
            }
        }
        delete n;
    }
}

// Changes the records only and makes no host call. Nodes below keep their keys, and their paths
// follow by themselves, being built from the parent links. The old key no longer finds the node.
void aino_move(fs_unit* u, a_inode* node, a_inode* parent, const std::string& name) {
    detach_child(node);
    u->nodes.erase(node->key);
    node->parent = parent;
    node->amiga_name = name;
    node->host_name = name;
    node->key = new_key(u);
    parent->children[name] = node;
    parent->folded.emplace(fold(name), node);
    u->nodes[node->key] = node;
}

// ---------------------------------------------------------------------------
// The LRU list: newest after the root, oldest before it

void aino_lru_add(fs_unit* u, a_inode* node) {
    // A set lru_next means already listed, so repeated calls do no harm. Directories stay off the
    // list, as deleting one would take its whole subtree along.
    if (!node->parent || node->dir || node->lock_count > 0 || node->exclusive || node->lru_next) return;
    a_inode* root = &u->root;
    node->lru_next = root->lru_next;
    node->lru_prev = root;
    // The former newest node must be linked back before root->lru_next is overwritten. In an empty
    // list that node is the root itself.
    root->lru_next->lru_prev = node;
    root->lru_next = node;
    u->lru_count++;
}

void aino_lru_remove(fs_unit* u, a_inode* node) {
    if (!node->parent || !node->lru_next) return;
    node->lru_next->lru_prev = node->lru_prev;
    node->lru_prev->lru_next = node->lru_next;
    // The null links mark the node as unlisted; without them a later aino_lru_add would refuse it.
    node->lru_next = node->lru_prev = nullptr;
    u->lru_count--;
}

// Directory by directory, starting with the oldest node's: all listed
// children of that directory go, the newest node excepted.
void aino_evict(fs_unit* u) {
    if (u->lru_count <= FS_LRU_LIMIT) return;
    a_inode* root = &u->root;
    a_inode* newest = root->lru_next;
    int freed = 0;
    // The count is tested between directories, so more than FS_LRU_FREE may go: with 30 files
    // listed from the oldest directory and 40 from the next, 70 are freed.
    while (freed < FS_LRU_FREE) {
        a_inode* oldest = root->lru_prev;
        if (oldest == root || oldest == newest) break;
        const a_inode* parent = oldest->parent;
        for (a_inode* n = oldest; n != root;) {
            // The neighbour is read before the deletion frees n. It stays valid because listed
            // nodes are files, so no other listed node goes with n.
            a_inode* newer = n->lru_prev;
            if (n->parent == parent && n != newest) {
                aino_delete(u, n);
                freed++;
            }
            n = newer;
        }
    }
}
