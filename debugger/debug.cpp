// The monitor on the terminal: it has the machine between two instructions
// and reads commands from standard input, one whole line at a time, writing
// to standard output. While it is not active it costs the run loop nothing
// but the test of its pending bit.
#include "debugger/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chipset/cia.h"
#include "chipset/custom.h"
#include "core/disasm.h"
#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"

volatile int debugger_active;
volatile int debugger_requested;
volatile int silent_stepping;
volatile sig_atomic_t debugger_listing_stop;
uint32_t skip_to_address;
uint32_t pc_history[PC_HISTORY_SIZE];
int pc_history_first, pc_history_next;

constexpr uint32_t DEFAULT_DISASSEMBLY_LINES = 10;
constexpr uint32_t DEFAULT_DUMP_LINES = 0x10;
constexpr uint32_t DEFAULT_HISTORY_COUNT = 10;
constexpr int WORDS_PER_DUMP_LINE = 16;
// The most a disassembled line reads: the five words shown and the longest
// instruction with its extension words.
constexpr uint32_t DISASSEMBLY_READ_SPAN = 32;
constexpr uint32_t PAGE_SIZE = 0x10000;

void debugger_power_on() {
    debugger_active = 0;
    debugger_requested = 0;
    silent_stepping = 0;
    debugger_listing_stop = 0;
    skip_to_address = 0;
    pc_history_first = pc_history_next = 0;
}

// Only flags: safe to call from the interrupt-key handler.
void request_debugger() {
    silent_stepping = 0;
    if (debugger_requested) {
        debugger_listing_stop = 1;
        return;
    }
    debugger_requested = 1;
    debugger_active = 1;
    start_debugger = 1;
    set_pending(PENDING_BREAK);
}

// ---------------------------------------------------------------------------
// Arguments

void skip_blanks(const char** text) {
    while (**text && std::isspace((unsigned char)**text)) (*text)++;
}

bool parse_hex(const char** text, uint32_t* value) {
    skip_blanks(text);
    uint64_t v = 0;
    bool fits = true;
    while (std::isxdigit((unsigned char)**text)) {
        const char c = (char)std::tolower((unsigned char)**text);
        v = v * 16 + (uint64_t)(c <= '9' ? c - '0' : c - 'a' + 10);
        if (v > 0xFFFFFFFFu) {
            fits = false;
            v &= 0xFFFFFFFFu;
        }
        (*text)++;
    }
    *value = (uint32_t)v;
    return fits;
}

// The terminating zero is returned but not passed, so that the readers
// after it stay inside the line.
char next_command_char(const char** text) {
    skip_blanks(text);
    const char c = **text;
    if (c) (*text)++;
    return c;
}

bool has_more_args(const char** text) {
    skip_blanks(text);
    return **text != 0;
}

// An optional number: false only when one is given and does not fit.
static bool optional_hex(const char** text, uint32_t* value) {
    if (!has_more_args(text)) return true;
    if (parse_hex(text, value)) return true;
    std::fputs("Number out of range\n", stdout);
    return false;
}

// The disassembler reads memory as the processor does; it is never let
// near a bank whose reads have effects (chip registers, the clock, the
// AutoConfig space).
static bool touches_read_effects(uint32_t address) {
    return read_has_effects(address) || read_has_effects(address + DISASSEMBLY_READ_SPAN - 1);
}

// ---------------------------------------------------------------------------
// History of the stops

void record_pc_history(uint32_t address) {
    pc_history[pc_history_next] = address;
    pc_history_next = (pc_history_next + 1) % PC_HISTORY_SIZE;
    if (pc_history_next == pc_history_first) pc_history_first = (pc_history_first + 1) % PC_HISTORY_SIZE;
}

void show_pc_history(uint32_t count) {
    if (count & 0x80000000u) return;
    int i = pc_history_next;
    for (uint32_t k = 0; k < count && i != pc_history_first; k++) i = i == 0 ? PC_HISTORY_SIZE - 1 : i - 1;
    for (; i != pc_history_next && !debugger_listing_stop; i = (i + 1) % PC_HISTORY_SIZE)
        if (!touches_read_effects(pc_history[i])) disassemble(pc_history[i], nullptr, 1);
}

// ---------------------------------------------------------------------------
// Listings

// The words are read as the processor reads them: custom-chip and CIA
// registers answer with the effects of a read.
void memory_dump(uint32_t address, uint32_t* next, uint32_t lines) {
    for (uint32_t line = 0; line < lines && !debugger_listing_stop; line++) {
        std::printf("%08lx ", (unsigned long)address);
        for (int w = 0; w < WORDS_PER_DUMP_LINE; w++) {
            std::printf("%04x ", (unsigned)(memory_bank_table[address >> 16]->wget(address) & 0xFFFF));
            address += 2;
        }
        std::printf("\n");
    }
    if (next) *next = address;
}

// One line at a time, so that Ctrl-C ends a long listing; it stops before
// a bank whose reads have effects.
static void disassembly_listing(uint32_t* address, uint32_t lines) {
    for (uint32_t line = 0; line < lines && !debugger_listing_stop; line++) {
        if (touches_read_effects(*address)) break;
        disassemble(*address, address, 1);
    }
}

// ---------------------------------------------------------------------------
// Memory save

// Every 64 KB piece of [address, address + length) in the bank of the first
// address and accepted by its check, summed in 64 bits so that no range
// wraps around the address space.
static bool save_block_valid(uint32_t address, uint32_t length) {
    const uint64_t end = (uint64_t)address + length;
    if (end > 0x100000000ull) return false;
    memory_bank* bank = memory_bank_table[address >> 16];
    if (!bank->check(address, length)) return false;
    for (uint64_t a = address; a < end;) {
        const uint64_t piece_end = std::min<uint64_t>(end, (a & ~(uint64_t)(PAGE_SIZE - 1)) + PAGE_SIZE);
        if (memory_bank_table[a >> 16] != bank || !bank->check((uint32_t)a, (uint32_t)(piece_end - a)))
            return false;
        a = piece_end;
    }
    return true;
}

static bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

static void save_memory(const char* args) {
    const char* p = args;
    skip_blanks(&p);
    const char* name_start = p;
    while (*p && !std::isspace((unsigned char)*p)) p++;
    const std::string name(name_start, (size_t)(p - name_start));
    uint32_t address = 0, length = 0;
    if (name.empty() || !*p || !has_more_args(&p)) {
        std::fputs("S command needs more arguments!\n", stdout);
        return;
    }
    if (!parse_hex(&p, &address)) {
        std::fputs("Number out of range\n", stdout);
        return;
    }
    if (!has_more_args(&p)) {
        std::fputs("S command needs more arguments!\n", stdout);
        return;
    }
    if (!parse_hex(&p, &length)) {
        std::fputs("Number out of range\n", stdout);
        return;
    }
    if (!save_block_valid(address, length)) {
        std::fputs("Invalid memory block\n", stdout);
        return;
    }
    // A regular file, created or truncated; never one reached through a
    // symbolic link at the name itself (links to directories on the way are
    // the user's to name), never a FIFO, a device or anything else, and no
    // waiting for a FIFO's reader. It is truncated only once it is known to
    // be a regular file.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        std::fputs("Couldn't open file\n", stdout);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = true;
    for (uint64_t a = address, end = (uint64_t)address + length; a < end && ok;) {
        const uint64_t piece_end = std::min<uint64_t>(end, (a & ~(uint64_t)(PAGE_SIZE - 1)) + PAGE_SIZE);
        const uint8_t* host = memory_bank_table[a >> 16]->host_pointer((uint32_t)a);
        ok = write_all(fd, host, (size_t)(piece_end - a));
        a = piece_end;
    }
    if (close(fd) != 0) ok = false;
    if (!ok) std::fputs("Error writing file\n", stdout);
}

// ---------------------------------------------------------------------------
// The monitor

static void print_help() {
    std::fputs(
        "          HELP for TYX Debugger\n"
        "         -----------------------\n\n"
        "  g: <address>          Start execution at the current address or <address>\n"
        "  c:                    Dump state of the CIA and custom chips\n"
        "  r:                    Dump state of the CPU\n"
        "  m <address> <lines>:  Memory dump starting at <address>\n"
        "                        (custom chip registers are read as the CPU reads them)\n"
        "  d <address> <lines>:  Disassembly starting at <address>\n"
        "  t:                    Step one instruction\n"
        "  z:                    Step through one instruction - useful for JSR, DBRA etc\n"
        "  f <address>:          Step forward until PC == <address>\n"
        "  H <count>:            Show PC history <count> instructions\n"
        "  M:                    Search for *Tracker sound modules\n"
        "  S <file> <addr> <n>:  Save a block of Amiga memory\n"
        "  h,?:                  Show this help page\n"
        "  q:                    Quit the emulator. You don't want to use this command.\n\n",
        stdout);
}

static void resume_running() {
    debugger_requested = 0;
    debugger_active = 0;
}

void debugger_command_loop() {
    frame_timing_skip = 1;
    if (silent_stepping && current_pc() != skip_to_address) {
        set_pending(PENDING_BREAK);
        return;
    }
    silent_stepping = 0;
    record_pc_history(current_pc());
    uint32_t disassembly_address = 0;
    print_cpu_registers(&disassembly_address);
    const uint32_t next_instruction = disassembly_address;
    uint32_t dump_address = 0;

    static char* line = nullptr;
    static size_t line_capacity = 0;
    for (;;) {
        std::fputs(">", stdout);
        std::fflush(stdout);
        debugger_listing_stop = 0;
        if (getline(&line, &line_capacity, stdin) < 0) {
            // End of input: the machine runs on as after g, and the
            // interrupt key opens the monitor again.
            std::clearerr(stdin);
            reload_prefetch();
            resume_running();
            return;
        }
        const char* p = line;
        switch (next_command_char(&p)) {
            case '?':
            case 'h':
                print_help();
                break;
            case 'c':
                dump_cia_state();
                std::fflush(stdout);
                dump_custom_state();
                break;
            case 'r': {
                uint32_t unused = 0;
                print_cpu_registers(&unused);
                break;
            }
            case 'd': {
                uint32_t lines = DEFAULT_DISASSEMBLY_LINES;
                uint32_t address = disassembly_address;
                if (!optional_hex(&p, &address) || !optional_hex(&p, &lines)) break;
                disassembly_address = address;
                disassembly_listing(&disassembly_address, lines);
                break;
            }
            case 'm': {
                uint32_t lines = DEFAULT_DUMP_LINES;
                uint32_t address = dump_address;
                if (!optional_hex(&p, &address) || !optional_hex(&p, &lines)) break;
                memory_dump(address, &dump_address, lines);
                break;
            }
            case 't':
                set_pending(PENDING_BREAK);
                return;
            case 'z':
                skip_to_address = next_instruction;
                silent_stepping = 1;
                set_pending(PENDING_BREAK);
                return;
            case 'f': {
                uint32_t address = 0;
                if (!optional_hex(&p, &address)) break;
                skip_to_address = address;
                silent_stepping = 1;
                set_pending(PENDING_BREAK);
                return;
            }
            case 'g': {
                uint32_t address = 0;
                const bool given = has_more_args(&p);
                if (!optional_hex(&p, &address)) break;
                if (given) load_new_pc(address);
                reload_prefetch();
                resume_running();
                return;
            }
            case 'q':
                request_quit();
                resume_running();
                return;
            case 'H': {
                uint32_t count = DEFAULT_HISTORY_COUNT;
                if (!optional_hex(&p, &count)) break;
                show_pc_history(count);
                break;
            }
            case 'M':
                find_sound_modules();
                break;
            case 'S':
                save_memory(p);
                break;
            default:
                break;
        }
    }
}
