// The monitor on the terminal, as far as it goes so far: go, step, register
// dump, disassembly and quit.
#include "debugger/debug.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "core/disasm.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"

volatile int debugger_active;
static volatile int debugger_requested;

constexpr int INPUT_LINE_SIZE = 80;
constexpr int DEFAULT_DISASSEMBLY_LINES = 10;

void debugger_power_on() {
    debugger_active = 0;
    debugger_requested = 0;
}

// Only flags: safe to call from the interrupt-key handler.
void request_debugger() {
    if (debugger_requested) return;
    debugger_requested = 1;
    debugger_active = 1;
    start_debugger = 1;
    set_pending(PENDING_BREAK);
}

static void skip_blanks(const char** text) {
    while (**text && std::isspace((unsigned char)**text)) (*text)++;
}

static uint32_t parse_hex(const char** text) {
    skip_blanks(text);
    uint32_t value = 0;
    while (std::isxdigit((unsigned char)**text)) {
        const char c = (char)std::tolower((unsigned char)**text);
        value = value * 16 + (uint32_t)(c <= '9' ? c - '0' : c - 'a' + 10);
        (*text)++;
    }
    return value;
}

static bool has_more_args(const char** text) {
    skip_blanks(text);
    return **text != 0;
}

void debugger_command_loop() {
    uint32_t disassembly_address = 0;
    print_cpu_registers(&disassembly_address);
    char line[INPUT_LINE_SIZE];
    for (;;) {
        std::fputs(">", stdout);
        std::fflush(stdout);
        if (!std::fgets(line, sizeof line, stdin)) return;
        const char* p = line;
        skip_blanks(&p);
        const char command = *p ? *p++ : 0;
        switch (command) {
            case 'g':
                if (has_more_args(&p)) load_new_pc(parse_hex(&p));
                reload_prefetch();
                debugger_requested = 0;
                debugger_active = 0;
                return;
            case 't':
                set_pending(PENDING_BREAK);
                return;
            case 'q':
                request_quit();
                debugger_requested = 0;
                debugger_active = 0;
                return;
            case 'r': {
                uint32_t next = 0;
                print_cpu_registers(&next);
                break;
            }
            case 'd': {
                if (has_more_args(&p)) disassembly_address = parse_hex(&p);
                int lines = DEFAULT_DISASSEMBLY_LINES;
                if (has_more_args(&p)) lines = (int)parse_hex(&p);
                disassemble(disassembly_address, &disassembly_address, lines);
                break;
            }
            default:
                break;
        }
    }
}
