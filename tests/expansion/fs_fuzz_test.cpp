// A seeded random packet fuzzer: a few thousand packets of random actions
// with random arguments (locks and keys it was given, forged ones, names
// from a hostile vocabulary, buffers at the edges of memory, in ROM, outside
// it or wrapping the address space, lengths up to 2 GB and negative), with
// forged lock records and lock-block lists in between. Afterwards nothing
// outside the temporary mount has changed, and the unit reset gives back
// every descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fs_packets.h"

using namespace fs_test;

namespace {

struct fuzzer {
    std::mt19937 rng{20261227};
    fs_machine& m;
    std::vector<uint32_t> locks, keys;
    explicit fuzzer(fs_machine& machine) : m(machine) {}

    uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
    uint32_t any() { return (uint32_t)rng(); }

    std::string random_name() {
        static const char* const words[] = {
            "a",        "B",        "sub",     "sub/x",  "sub/deep/y",
            "/",        "//",       "..",      ".",      "out/secret.txt",
            "outfile",  "dangling", ":",       "Work:x", "Work:sub/",
            "new",      "NEW",      "sub/NEW", "sub/..", "../outside",
            "sub/up/x", "a/",       "file",    "FILE",   "dir",
            "dir/f",    "x:y/z",    "",
        };
        const uint32_t k = pick(40);
        if (k < sizeof words / sizeof *words) return words[k];
        if (k < 33) return std::string(1 + pick(255), "ab"[pick(2)]);
        if (k < 35) return std::string("a\0b", 3);
        static const char alphabet[] = "abAB/:._\xFF";
        std::string s;
        for (uint32_t i = 0, n = 1 + pick(30); i < n; i++) s += alphabet[pick(sizeof alphabet - 1)];
        return s;
    }

    // Amiga addresses for buffers and records, none in the bench's own low
    // memory (code, stack, packet), where a stray write would stop the run.
    uint32_t address() {
        switch (pick(8)) {
            case 0:
                return BUFFER + pick(0x40000);
            case 1:
                return 0x200000 - pick(0x300);  // the end of chip RAM
            case 2:
                return 0x200000 + pick(0x1000);  // nothing mapped
            case 3:
                return 0xF80000 + pick(0x100);  // the ROM
            case 4:
                return 0xF00000 + pick(0x10000);  // the emulator ROM
            case 5:
                return 0xFFFFFFFF - pick(0x400);  // wraps
            case 6:
                return FIB;
            default: {
                uint32_t a = any();
                if ((a & 0x7FFFF) < 0x20000) a += 0x20000;
                return a;
            }
        }
    }

    uint32_t length() {
        switch (pick(6)) {
            case 0:
                return pick(0x200);
            case 1:
                return pick(0x20000);
            case 2:
                return 0x7FFFFFFF;
            case 3:
                return 0xFFFFFFFF - pick(4);
            case 4:
                return 0;
            default:
                return any();
        }
    }

    uint32_t lock() {
        switch (pick(5)) {
            case 0:
                return 0;
            case 1:
                return bptr(0x30000 + 4 * pick(0x100));  // a forged FileLock
            case 2:
                return any();
            default:
                return locks.empty() ? 0 : locks[pick((uint32_t)locks.size())];
        }
    }

    uint32_t key() {
        if (pick(4) == 0 || keys.empty()) return pick(3) == 0 ? any() : pick(40);
        return keys[pick((uint32_t)keys.size())];
    }

    uint32_t name(int slot) {
        if (pick(20) == 0) return any();
        return m.name(random_name(), slot);
    }

    uint32_t record() { return pick(8) == 0 ? bptr(address()) : bptr(pick(2) ? FIB : INFO); }

    // One argument of the kind the action expects, mostly; sometimes any.
    uint32_t argument(char kind, int slot) {
        if (pick(10) == 0) kind = "lnkbLrhdsm"[pick(10)];
        switch (kind) {
            case 'l':
                return lock();
            case 'n':
                return name(slot);
            case 'k':
                return key();
            case 'b':
                return address();
            case 'L':
                return length();
            case 'r':
                return record();
            case 'h':
                return pick(8) == 0 ? bptr(address()) : bptr(HANDLE);
            case 'd':
                return pick(8) == 0 ? address() : DATE;
            case 's':
                return (uint32_t)(int32_t)(pick(3) - 1);  // seek modes
            case 'm':
                return pick(2) ? pick(16) : any();
            default:
                return any();
        }
    }

    void mess_with_memory() {
        switch (pick(6)) {
            case 0:  // forge a lock record
                if (!locks.empty())
                    put_long((locks[pick((uint32_t)locks.size())] << 2) + 4, pick(3) ? pick(50) : any());
                break;
            case 1:  // a looped or wild lock list
                put_long(VOLUME + 28, pick(2) ? lock() : any());
                break;
            case 2:  // an empty or wild lock-block list
                m.pool_enabled = pick(3) != 0;
                put_long(BLOCK, pick(2) ? 0 : pick(2) ? BUFFER + pick(0x1000) : any());
                break;
            case 3:
                put_long(0x30000 + 4 * pick(0x100), any());
                break;
            case 4:
                put_long(FIB, pick(3) ? 0xFFFFFFFF : any());
                break;
            default:
                m.pool_enabled = true;
                break;
        }
    }

    void step() {
        struct action {
            int32_t type;
            const char* kinds;
        };
        static const action actions[] = {
            {CURRENT_VOLUME, ""},
            {LOCATE_OBJECT, "lnm"},
            {RENAME_DISK, "n"},
            {FREE_LOCK, "l"},
            {DELETE_OBJECT, "ln"},
            {RENAME_OBJECT, "lnln"},
            {COPY_DIR, "l"},
            {SET_PROTECT, "mlnm"},
            {CREATE_DIR, "ln"},
            {EXAMINE_OBJECT, "lr"},
            {EXAMINE_NEXT, "lr"},
            {DISK_INFO, "r"},
            {INFO_ACTION, "lr"},
            {FLUSH, ""},
            {PARENT, "l"},
            {SET_DATE, "mlnd"},
            {SAME_LOCK, "ll"},
            {READ, "kbL"},
            {WRITE, "kbL"},
            {FINDUPDATE, "hln"},
            {FINDINPUT, "hln"},
            {FINDOUTPUT, "hln"},
            {END, "k"},
            {SEEK, "kms"},
            {SET_FILE_SIZE, "kms"},
            {IS_FILESYSTEM, ""},
            {EXAMINE_FH, "kr"},
            {READ, "kbL"},
            {EXAMINE_NEXT, "lr"},
            {LOCATE_OBJECT, "lnm"},
        };
        if (pick(16) == 0) mess_with_memory();
        if (pick(64) == 0) {
            cpu_state.data_reg[0] = pick(6);
            cpu_state.addr_reg[2] = pick(2) ? PORT : any();
            cpu_state.addr_reg[5] = pick(2) ? PORT : any();
            call_stub(0xF0FF50);
            return;
        }
        const action& a = actions[pick(sizeof actions / sizeof *actions)];
        const int32_t type = pick(40) == 0 ? (int32_t)any() : a.type;
        std::vector<uint32_t> args;
        const size_t count = std::strlen(a.kinds);
        for (size_t i = 0; i < 4; i++) args.push_back(i < count ? argument(a.kinds[i], (int)i) : any());
        // Set and seek sizes stay small mostly, so the host files do too.
        if ((type == SET_FILE_SIZE || type == SEEK) && pick(4)) args[1] = pick(0x3000);
        put_long(HANDLE + 36, 0);
        const result r = m.packet(type, args);
        if (r.res2 != 0) return;
        if ((type == LOCATE_OBJECT || type == COPY_DIR || type == PARENT || type == CREATE_DIR) && r.res1)
            locks.push_back(r.res1);
        if ((type == FINDINPUT || type == FINDUPDATE || type == FINDOUTPUT) && r.ok())
            keys.push_back(get_long(HANDLE + 36));
    }
};

}  // namespace

TEST(PacketFuzz, NothingOutsideTheMountChanges) {
    temp_tree tree;
    temp_tree::write_file(tree.mount + "/file", "contents of a file");
    mkdir((tree.mount + "/dir").c_str(), 0755);
    temp_tree::write_file(tree.mount + "/dir/f", std::string(0x5000, 'x'));
    mkdir((tree.mount + "/sub").c_str(), 0755);
    temp_tree::write_file(tree.outside + "/secret.txt", "secret");
    symlink(tree.outside.c_str(), (tree.mount + "/out").c_str());
    symlink((tree.outside + "/secret.txt").c_str(), (tree.mount + "/outfile").c_str());
    symlink((tree.outside + "/new").c_str(), (tree.mount + "/dangling").c_str());
    symlink("..", (tree.mount + "/sub/up").c_str());
    const auto outside = [&] {
        auto s = snapshot(tree.top);
        for (auto it = s.begin(); it != s.end();) it = it->first.rfind("/mount", 0) == 0 ? s.erase(it) : ++it;
        return s;
    };
    const auto before = outside();
    // The machine's power-on closes disk images that earlier tests left in
    // the drives: counted after it, only the handler's own descriptors count.
    machine_test::power_on();
    const int descriptors = open_descriptors();
    fs_machine m;
    ASSERT_EQ(m.boot(tree.mount, false), 0u);
    fuzzer f(m);
    // The handler's messages and warnings are expected by the thousand.
    if (!getenv("FS_FUZZ_VERBOSE")) testing::internal::CaptureStderr();
    for (int i = 0; i < 4000; i++) f.step();
    if (!getenv("FS_FUZZ_VERBOSE")) testing::internal::GetCapturedStderr();
    EXPECT_EQ(outside(), before);
    EXPECT_NE(m.unit(), nullptr);
    EXPECT_GT(f.locks.size() + f.keys.size(), 10u);
    filesys_reset_units();
    EXPECT_EQ(open_descriptors(), descriptors);
}
