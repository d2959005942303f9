// A headless machine with one host directory mounted and its handler
// started, for the file-system tests and benchmark: AmigaDOS packets are
// built in chip RAM and handed to the host through the real trap stubs
// (JSR 0xF0FF30), as the handler process does; the lock-block pool is kept
// stocked as the handler keeps it. Also a snapshot of a host tree, to show
// what a run of packets changed. Header only, so the benchmark can use it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "expansion/filesys.h"
#include "expansion/fs_unit.h"
#include "tests/support/machine_fixture.h"

namespace fs_test {

// Chip RAM layout (512 KB unless a larger size is asked for).
constexpr uint32_t CODE = 0x1000, STACK = 0x3000;
constexpr uint32_t PACKET = 0x4000, MESSAGE = 0x4100, STARTUP_PACKET = 0x4200;
constexpr uint32_t BLOCK = 0x5000;  // the handler block (157 bytes)
constexpr uint32_t DEVICE_NODE = 0x5200, DOS_BASE = 0x5300, ROOT_NODE = 0x5400, DOS_INFO = 0x5500;
constexpr uint32_t PORT = 0x5800;
constexpr uint32_t NAMES = 0x6000;  // 4 BSTR slots of 0x100 bytes
constexpr uint32_t FIB = 0x6800, INFO = 0x6A00, HANDLE = 0x6C00, DATE = 0x6D00;
constexpr uint32_t POOL = 0x8000, POOL_END = 0x18000;  // lock blocks
constexpr uint32_t BUFFER = 0x20000;
constexpr uint32_t VOLUME = BLOCK + 32;
constexpr uint32_t STARTUP_KEY = 0x1234;

// AmigaDOS actions.
enum : int32_t {
    CURRENT_VOLUME = 7,
    LOCATE_OBJECT = 8,
    RENAME_DISK = 9,
    FREE_LOCK = 15,
    DELETE_OBJECT = 16,
    RENAME_OBJECT = 17,
    COPY_DIR = 19,
    SET_PROTECT = 21,
    CREATE_DIR = 22,
    EXAMINE_OBJECT = 23,
    EXAMINE_NEXT = 24,
    DISK_INFO = 25,
    INFO_ACTION = 26,
    FLUSH = 27,
    PARENT = 29,
    SET_DATE = 34,
    SAME_LOCK = 40,
    READ = 82,
    WRITE = 87,
    FINDUPDATE = 1004,
    FINDINPUT = 1005,
    FINDOUTPUT = 1006,
    END = 1007,
    SEEK = 1008,
    SET_FILE_SIZE = 1022,
    IS_FILESYSTEM = 1027,
    EXAMINE_FH = 1034,
};

struct result {
    uint32_t res1, res2;
    bool ok() const { return res1 == 0xFFFFFFFF && res2 == 0; }
};

inline uint32_t bptr(uint32_t address) { return address >> 2; }

// Calls a stub through the processor: JSR stub, then a branch to itself.
inline uint32_t call_stub(uint32_t stub) {
    put_word(CODE, 0x4EB9);
    put_word(CODE + 2, stub >> 16);
    put_word(CODE + 4, stub & 0xFFFF);
    put_word(CODE + 6, 0x60FE);
    cpu_state.addr_reg[7] = STACK;
    load_new_pc(CODE);
    reload_prefetch();
    machine_test::run_machine_cycles(6);
    return cpu_state.data_reg[0];
}

struct fs_machine {
    uint32_t pool_next = POOL;
    std::vector<uint32_t> pool_spare;  // blocks the pool gave back
    bool pool_enabled = true;
    uint32_t port = PORT;  // the handler port packets come from: the unit they go to

    // Powers the machine on with host_dir mounted as volume and starts its
    // handler; the startup's D0.
    uint32_t boot(const std::string& host_dir, bool read_only, const char* volume = "Work",
                  uint32_t chip_size = 0x80000) {
        machine_test::power_on();
        if (chip_size != chip_ram_size) {
            // The map's messages (no ROM) were seen at power-on already.
            std::fflush(stderr);
            const int saved = dup(2), null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0) dup2(null_fd, 2);
            chip_ram_size = chip_size;
            build_memory_map();
            std::fflush(stderr);
            if (saved >= 0) dup2(saved, 2);
            if (saved >= 0) close(saved);
            if (null_fd >= 0) close(null_fd);
        }
        mount_table_add(volume, host_dir.c_str(), read_only ? 1 : 0, 0, 0, 0);
        put_long(DEVICE_NODE + 28, STARTUP_KEY);
        cpu_state.addr_reg[3] = DEVICE_NODE;
        cpu_state.data_reg[6] = 0;
        call_stub(0xF0FF20);
        return start(STARTUP_KEY);
    }

    uint32_t start(uint32_t key, uint32_t block = BLOCK) {
        for (uint32_t a = BLOCK; a < BLOCK + 160; a += 4) put_long(a, 0);
        put_long(DOS_BASE + 34, ROOT_NODE);
        put_long(ROOT_NODE + 24, bptr(DOS_INFO));
        put_long(DOS_INFO + 4, 0);
        const uint32_t device = name("TYX0:", 3);
        put_long(STARTUP_PACKET + 20, device);
        put_long(STARTUP_PACKET + 24, key);
        put_long(STARTUP_PACKET + 28, bptr(DEVICE_NODE));
        cpu_state.data_reg[3] = STARTUP_PACKET;
        cpu_state.addr_reg[2] = DOS_BASE;
        cpu_state.addr_reg[3] = block;
        cpu_state.addr_reg[5] = PORT;
        pool_next = POOL;
        pool_spare.clear();
        return call_stub(0xF0FF40);
    }

    fs_unit* unit() { return find_unit_by_port(PORT); }

    // The handler's pool: at least 3 blocks on the free list, at most 6.
    void keep_pool() {
        if (!pool_enabled) return;
        std::vector<uint32_t> list;
        for (uint32_t b = get_long(BLOCK); b && list.size() < 10000; b = get_long(b)) list.push_back(b);
        while (list.size() < 3) {
            uint32_t b;
            if (!pool_spare.empty()) {
                b = pool_spare.back();
                pool_spare.pop_back();
            } else if (pool_next + 24 <= POOL_END) {
                b = pool_next;
                pool_next += 24;
            } else {
                break;
            }
            put_long(b, get_long(BLOCK));
            put_long(BLOCK, b);
            list.insert(list.begin(), b);
        }
        if (list.size() >= 7) {
            put_long(list[2], 0);
            for (size_t i = 3; i < list.size(); i++) pool_spare.push_back(list[i]);
        }
    }

    // A BSTR in name slot n (bytes as given, so NULs and any length up to
    // 255 can be sent); its BPTR.
    uint32_t name(const std::string& text, int slot = 0) {
        const uint32_t a = NAMES + 0x100 * (uint32_t)slot;
        put_byte(a, (uint32_t)text.size());
        for (size_t i = 0; i < text.size(); i++) put_byte(a + 1 + (uint32_t)i, (uint8_t)text[i]);
        return bptr(a);
    }

    result packet(int32_t type, std::vector<uint32_t> args = {}, uint32_t at = PACKET) {
        keep_pool();
        put_long(at + 0, MESSAGE);
        put_long(at + 4, 0);
        put_long(at + 8, (uint32_t)type);
        put_long(at + 12, 0xAAAAAAAA);
        put_long(at + 16, 0xBBBBBBBB);
        for (uint32_t i = 0; i < 4; i++) put_long(at + 20 + 4 * i, i < args.size() ? args[i] : 0);
        put_long(MESSAGE + 10, at);
        cpu_state.data_reg[3] = at;
        cpu_state.addr_reg[4] = MESSAGE;
        cpu_state.addr_reg[5] = port;
        call_stub(0xF0FF30);
        return {get_long(at + 12), get_long(at + 16)};
    }

    // Convenience forms; a lock of 0 is the root.
    result locate(const std::string& path, int32_t access = -2, uint32_t lock = 0) {
        return packet(LOCATE_OBJECT, {lock, name(path), (uint32_t)access});
    }
    result free_lock(uint32_t lock) { return packet(FREE_LOCK, {lock}); }
    // Opens a file; the key (fh_Arg1) in *key.
    result open(int32_t action, const std::string& path, uint32_t* key = nullptr, uint32_t lock = 0) {
        put_long(HANDLE + 36, 0);
        const result r = packet(action, {bptr(HANDLE), lock, name(path)});
        if (key) *key = get_long(HANDLE + 36);
        return r;
    }
    result read(uint32_t key, uint32_t buffer, uint32_t length) {
        return packet(READ, {key, buffer, length});
    }
    result write(uint32_t key, uint32_t buffer, uint32_t length) {
        return packet(WRITE, {key, buffer, length});
    }
    result end(uint32_t key) { return packet(END, {key}); }
    result examine(uint32_t lock) { return packet(EXAMINE_OBJECT, {lock, bptr(FIB)}); }
    result examine_next(uint32_t lock) { return packet(EXAMINE_NEXT, {lock, bptr(FIB)}); }

    // The file name in the FileInfoBlock.
    static std::string fib_name() {
        std::string s;
        const uint32_t n = get_byte(FIB + 8);
        for (uint32_t i = 0; i < n; i++) s += (char)get_byte(FIB + 9 + i);
        return s;
    }

    void poke_text(uint32_t address, const std::string& text) {
        for (size_t i = 0; i < text.size(); i++) put_byte(address + (uint32_t)i, (uint8_t)text[i]);
    }
    std::string peek_text(uint32_t address, uint32_t length) {
        std::string s;
        for (uint32_t i = 0; i < length; i++) s += (char)get_byte(address + i);
        return s;
    }
};

// A temporary directory with the mount inside it and an outside directory
// beside it; removed with everything in it.
struct temp_tree {
    std::string top, mount, outside;
    temp_tree() {
        char name[] = "/tmp/tyx-fs-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        top = name;
        mount = top + "/mount";
        outside = top + "/outside";
        mkdir(mount.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
    }
    ~temp_tree() { remove_tree(top); }
    static void remove_tree(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            chmod(path.c_str(), 0700);
            if (DIR* d = opendir(path.c_str())) {
                std::vector<std::string> names;
                while (dirent* e = readdir(d))
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                        names.push_back(e->d_name);
                closedir(d);
                for (const std::string& n : names) remove_tree(path + "/" + n);
            }
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    static void write_file(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static std::string read_file(const std::string& path) {
        std::string s;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
            std::fclose(f);
        }
        return s;
    }
};

// Every object below path (path itself included, as ""): its type, mode,
// size, modification time and contents (or link target).
inline std::map<std::string, std::string> snapshot(const std::string& path, const std::string& rel = "") {
    std::map<std::string, std::string> out;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return out;
    std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        d += " -> " + std::string(target, n > 0 ? (size_t)n : 0);
    } else if (S_ISREG(st.st_mode)) {
        d += " " + temp_tree::read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(dir);
            for (const std::string& n : names) {
                auto sub = snapshot(path + "/" + n, rel + "/" + n);
                out.insert(sub.begin(), sub.end());
            }
        }
    }
    out[rel] = d;
    return out;
}

// The number of descriptors the process has open.
inline int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

}  // namespace fs_test
