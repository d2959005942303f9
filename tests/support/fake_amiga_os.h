// A small fake AmigaOS for tests that run Amiga code of the emulator ROM on
// the headless 68000: library vectors in RAM jump to trap stubs at 0xF0E000
// (free ROM space), each of which records the call with its registers and
// answers it. The common exec calls are answered here: AllocMem from a bump
// heap, FindTask, PutMsg/GetMsg on the process port's queue, WaitPort that
// blocks by rewinding the JSR, and OpenLibrary of dos.library; a test hook
// answers the calls of its own first. A fixture derives from fake_os next to
// testing::Test and calls install() in SetUp, uninstall() in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "expansion/traps.h"
#include "tests/support/cpu_fixture.h"

namespace fake_amiga_os {

constexpr uint32_t EXEC = 0x10000, DOS = 0x14000;
constexpr uint32_t TASK = 0x16000, PORT = TASK + 0x5C;  // FindTask(0) and its pr_MsgPort
constexpr uint32_t HEAP = 0x40000;
constexpr uint32_t MESSAGES = 0x60000, REPLY_PORT = 0x5F000;
constexpr uint32_t STUBS = 0xF0E000;  // one stub of 4 bytes a function
constexpr size_t MAX_FUNCTIONS = 32;

struct Call {
    std::string name;
    uint32_t d[8], a[8];
    uint32_t result;
    std::string text;            // the name at A1 (OpenLibrary, FindResident)
    std::vector<uint8_t> bytes;  // what a test hook copied out (the packet of MakeDosNode)
};

struct Function {
    const char* name;
    uint32_t base;  // 0: no vector (a trap the test places itself)
    int offset;
};

inline std::string amiga_text(uint32_t a) {
    std::string s;
    for (; get_byte(a); a++) s += (char)get_byte(a);
    return s;
}

// The message at m carrying a DOS packet (at m + 0x40) of the given type
// from REPLY_PORT; the rest of its 0x100 bytes cleared.
inline uint32_t packet_message(uint32_t m, uint32_t type) {
    const uint32_t p = m + 0x40;
    std::memset(cpu_test::ram + m, 0, 0x100);
    cpu_test::poke_long(m + 10, p);  // ln_Name: the packet
    cpu_test::poke_long(p, m);       // dp_Link
    cpu_test::poke_long(p + 4, REPLY_PORT);
    cpu_test::poke_long(p + 8, type);
    return m;
}

// The blocks on the free list of a handler block (its first long).
inline int lock_blocks(uint32_t block) {
    int n = 0;
    for (uint32_t a = cpu_test::peek_long(block); a && n < 100; a = cpu_test::peek_long(a)) n++;
    return n;
}

struct fake_os;
inline fake_os* running = nullptr;  // the installed fake, for the trap functions
uint32_t answer(size_t function);
template <size_t I>
uint32_t trap_of() {
    return answer(I);
}
template <size_t... I>
std::array<trap_function, sizeof...(I)> traps_of(std::index_sequence<I...>) {
    return {&trap_of<I>...};
}
// The trap function of function i of the table.
inline trap_function trap(size_t i) {
    static const auto traps = traps_of(std::make_index_sequence<MAX_FUNCTIONS>());
    return traps[i];
}

struct fake_os {
    std::span<const Function> table;
    std::vector<Call> calls;
    uint32_t heap = HEAP;
    std::deque<uint32_t> port_queue;
    bool blocked = false;
    // The test's own calls, asked first; nullopt leaves the call to respond.
    std::function<std::optional<uint32_t>(Call&)> test_calls;

    static uint32_t stub(size_t i) { return STUBS + 4 * (uint32_t)i; }

    // Emits a stub per function, points each library vector at its stub and
    // ExecBase at 4 to EXEC.
    void install(std::span<const Function> functions) {
        running = this;
        table = functions;
        if (table.size() > MAX_FUNCTIONS) ADD_FAILURE() << "more functions than MAX_FUNCTIONS";
        const uint32_t saved = rom_position();
        for (size_t i = 0; i < table.size() && i < MAX_FUNCTIONS; i++) {
            rom_set_position(stub(i));
            rom_emit_trap_call(define_trap(trap(i)));
            rom_emit_word(0x4E75);  // RTS
            if (table[i].base) {
                const uint32_t vector = table[i].base + (uint32_t)table[i].offset;
                cpu_test::poke_words(vector, {0x4EF9, (uint16_t)(stub(i) >> 16), (uint16_t)stub(i)});
            }
        }
        rom_set_position(saved);
        cpu_test::poke_long(4, EXEC);
    }
    void uninstall() { running = nullptr; }

    uint32_t alloc(uint32_t size, bool clear) {
        const uint32_t a = heap;
        heap = (heap + size + 7) & ~7u;
        std::memset(cpu_test::ram + a, clear ? 0 : 0xA5, size);
        return a;
    }

    uint32_t respond(size_t f, Call& c) {
        const std::string& n = c.name;
        if (table[f].base && c.a[6] != table[f].base)
            ADD_FAILURE() << n << " called with A6 " << std::hex << c.a[6];
        if (test_calls)
            if (const std::optional<uint32_t> r = test_calls(c)) return *r;
        if (n == "AllocMem") return alloc(c.d[0], c.d[1] & 0x10000);
        if (n == "FindTask") return c.a[1] == 0 ? TASK : 0;
        if (n == "PutMsg") {
            if (c.a[0] == PORT) port_queue.push_back(c.a[1]);
            return 0;
        }
        if (n == "GetMsg") {
            if (c.a[0] != PORT || port_queue.empty()) return 0;
            const uint32_t m = port_queue.front();
            port_queue.pop_front();
            return m;
        }
        if (n == "WaitPort") {
            if (c.a[0] == PORT && port_queue.empty()) {
                // Nothing to wait for: the JSR runs again when the test resumes.
                blocked = true;
                const uint32_t sp = cpu_state.addr_reg[7];
                cpu_test::poke_long(sp, cpu_test::peek_long(sp) - 4);
            }
            return 0;
        }
        if (n == "OpenLibrary") {
            c.text = amiga_text(c.a[1]);
            return c.text == "dos.library" ? DOS : 0;
        }
        return 0;
    }

    std::vector<Call> named(const std::string& n) const {
        std::vector<Call> v;
        for (const Call& c : calls)
            if (c.name == n) v.push_back(c);
        return v;
    }
    // The replies PutMsg took to REPLY_PORT, as messages.
    std::vector<uint32_t> replies() const {
        std::vector<uint32_t> v;
        for (const Call& c : named("PutMsg"))
            if (c.a[0] == REPLY_PORT) v.push_back(c.a[1]);
        return v;
    }

    // Runs until the code returns to the caller at CODE_ADDRESS + 6, or
    // blocks in WaitPort; false on an exception or after too many steps.
    bool resume() {
        blocked = false;
        for (int i = 0; i < 20000; i++) {
            cpu_test::run(1);
            if (returned() || blocked) return true;
            if (cpu_test::exception_taken() >= 0) {
                ADD_FAILURE() << "exception " << cpu_test::exception_taken();
                return false;
            }
        }
        ADD_FAILURE() << "no end at pc " << std::hex << current_pc();
        return false;
    }
    // JSR address from CODE_ADDRESS, then resume.
    bool call(uint32_t address) {
        cpu_test::load_code({0x4EB9, (uint16_t)(address >> 16), (uint16_t)address, 0x4E71});
        return resume();
    }
    bool returned() const { return current_pc() == cpu_test::CODE_ADDRESS + 6; }
};

inline uint32_t answer(size_t f) {
    Call c;
    c.name = running->table[f].name;
    for (int i = 0; i < 8; i++) {
        c.d[i] = cpu_state.data_reg[i];
        c.a[i] = cpu_state.addr_reg[i];
    }
    c.result = running->respond(f, c);
    running->calls.push_back(c);
    return c.result;
}

}  // namespace fake_amiga_os
