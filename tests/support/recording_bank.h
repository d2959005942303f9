// A memory bank for the processor bench that records every data access on
// the way to the bench RAM, so tests can check which bank calls an
// instruction makes, in which order, at which width and with which values.
// It can also remember the bytes each write replaced, so that a test can
// undo them and run the same instruction again from the same memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/support/cpu_fixture.h"

namespace cpu_test {

struct access {
    char kind;  // 'l' 'w' 'b' reads, 'L' 'W' 'B' writes
    uint32_t address;
    uint32_t value;  // value read or written
    bool operator==(const access&) const = default;
};

inline std::vector<access> access_log;

// With keep_undo set, every write first saves the bytes it replaces.
inline bool keep_undo = false;
inline std::vector<std::pair<uint32_t, uint8_t>> undo_log;

inline void remember_bytes(uint32_t a, int n) {
    if (!keep_undo) return;
    for (int i = 0; i < n; i++) undo_log.push_back({a + (uint32_t)i, (uint8_t)peek_byte(a + (uint32_t)i)});
}

// Puts back every byte the writes since the last call replaced.
inline void undo_writes() {
    for (auto it = undo_log.rbegin(); it != undo_log.rend(); ++it)
        ram[it->first & (RAM_SIZE - 1)] = it->second;
    undo_log.clear();
}

// Size in bytes of an access kind.
inline int access_size(char kind) {
    return kind == 'l' || kind == 'L' ? 4 : kind == 'w' || kind == 'W' ? 2 : 1;
}
inline bool is_write(char kind) { return kind == 'L' || kind == 'W' || kind == 'B'; }

inline uint32_t logged_lget(uint32_t a) {
    uint32_t v = cpu_test::ram_bank.lget(a);
    access_log.push_back({'l', a, v});
    return v;
}
inline uint32_t logged_wget(uint32_t a) {
    uint32_t v = cpu_test::ram_bank.wget(a);
    access_log.push_back({'w', a, v});
    return v;
}
inline uint32_t logged_bget(uint32_t a) {
    uint32_t v = cpu_test::ram_bank.bget(a);
    access_log.push_back({'b', a, v});
    return v;
}
inline void logged_lput(uint32_t a, uint32_t v) {
    remember_bytes(a, 4);
    access_log.push_back({'L', a, v});
    cpu_test::ram_bank.lput(a, v);
}
inline void logged_wput(uint32_t a, uint32_t v) {
    remember_bytes(a, 2);
    access_log.push_back({'W', a, v & 0xFFFF});
    cpu_test::ram_bank.wput(a, v);
}
inline void logged_bput(uint32_t a, uint32_t v) {
    remember_bytes(a, 1);
    access_log.push_back({'B', a, v & 0xFF});
    cpu_test::ram_bank.bput(a, v);
}
inline uint8_t* logged_host_pointer(uint32_t a) { return cpu_test::ram_bank.host_pointer(a); }
inline int logged_check(uint32_t a, uint32_t size) { return cpu_test::ram_bank.check(a, size); }

inline memory_bank logged_bank = {logged_lget, logged_wget, logged_bget,         logged_lput,
                                  logged_wput, logged_bput, logged_host_pointer, logged_check};

// Routes the 64 KB page holding address through the logging bank and clears
// the log. cpu_test::setup() maps every page back to plain RAM.
inline void log_page(uint32_t address) {
    cpu_test::map_page(address >> 16, &logged_bank);
    access_log.clear();
}

// Routes every page through the logging bank and clears the log.
inline void log_all_pages() {
    for (uint32_t p = 0; p < 65536; p++) cpu_test::map_page(p, &logged_bank);
    access_log.clear();
}

// Maps every page back to plain RAM.
inline void stop_logging() {
    for (uint32_t p = 0; p < 65536; p++) cpu_test::map_page(p, &cpu_test::ram_bank);
}

// The log as text, one access per line: "l 00005000 12345678".
inline std::string access_text() {
    std::string text;
    for (const access& a : access_log) {
        char line[32];
        std::snprintf(line, sizeof line, "%c %08x %x\n", a.kind, a.address, a.value);
        text += line;
    }
    return text;
}

}  // namespace cpu_test
