// The emulator-control trap at 0xF0FF60, through which Amiga tools and the
// card driver call the emulator, and the remote command line at 0xF0FF90,
// which hands queued host texts to an Amiga shell.
#include "expansion/control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/newcpu.h"
#include "core/options.h"
#include "core/startup.h"
#include "debugger/debug.h"
#include "devices/floppy.h"
#include "expansion/filesys.h"
#include "expansion/traps.h"
#include "host/log.h"
#include "rtg/card.h"

constexpr uint32_t CONTROL_VERSION = 69;
constexpr int DRIVES = 4;
constexpr int DISK_NAME_SIZE = 256;
constexpr int MAX_DISK_NAME = 255;  // a name of this many characters or more is refused
constexpr int KEYBOARD_LAYOUTS = 6;

uint32_t (*card_call_table[CARD_CALL_LAST + 1])();

// The disk names the user gave at start-up: call 5 accepts these, and
// images inside a mounted directory, but nothing else on the host.
static char user_disk_names[DRIVES][DISK_NAME_SIZE];

static int drive_has_disk(int drive) { return !drive_is_empty_by_index(drive); }

static void write_bytes(uint32_t address, const char* bytes, int count) {
    for (int i = 0; i < count; i++) put_byte(address + (uint32_t)i, (uint8_t)bytes[i]);
}

// ---------------------------------------------------------------------------
// The calls

static uint32_t control_get_version(uint32_t, uint32_t) { return CONTROL_VERSION; }

static uint32_t control_get_config(uint32_t block, uint32_t) {
    const uint32_t longs[] = {CONTROL_VERSION,
                              chip_ram_size,
                              slow_ram_size,
                              fast_ram_size,
                              (uint32_t)current_options.frame_rate_divisor,
                              (uint32_t)current_options.sound_enable,
                              (uint32_t)current_options.joystick_modes,
                              (uint32_t)current_options.keyboard_layout};
    uint32_t a = block;
    for (uint32_t v : longs) {
        put_long(a, v);
        a += 4;
    }
    for (int d = 0; d < DRIVES; d++) put_byte(a++, drive_has_disk(d) ? 1 : 0);
    for (int d = 0; d < DRIVES; d++) {
        write_bytes(a, current_options.disk_image_names[d], DISK_NAME_SIZE);
        a += DISK_NAME_SIZE;
    }
    return 1;
}

static uint32_t control_noop(uint32_t, uint32_t) { return 1; }

static uint32_t control_reset(uint32_t, uint32_t) {
    request_reset();
    return 0;
}

static bool user_gave_disk(const char* name) {
    for (const char* given : user_disk_names)
        if (given[0] && std::strcmp(given, name) == 0) return true;
    return false;
}

static uint32_t control_insert_disk(uint32_t name_address, uint32_t drive) {
    if (drive >= DRIVES) return 0;
    char name[DISK_NAME_SIZE];
    int length = 0;
    for (;; length++) {
        if (length >= MAX_DISK_NAME) return 0;
        name[length] = (char)get_byte(name_address + (uint32_t)length);
        if (!name[length]) break;
    }
    // Amiga code may only pick images the user has offered to it: those
    // named at start-up, and files inside mounted directories, which are
    // reached only through the mount (no link followed; write-protected
    // from a read-only mount). The image is opened now and the drive takes
    // this stream; nothing opens the name again later.
    FILE* file = nullptr;
    int write_protected = 1;
    if (name[0]) {
        int inside = 0;
        file = open_image_in_mounts(name, &write_protected, &inside);
        if (!inside && user_gave_disk(name)) file = open_disk_image(name, &write_protected);
        if (!file) return 0;
    }
    floppy_offer_disk((int)drive, file, write_protected);
    std::memcpy(requested_options.disk_image_names[drive], name, (size_t)length + 1);
    return 1;
}

// This build has no host sound output, so a sound mode is never set.
static uint32_t control_set_sound_mode(uint32_t, uint32_t) { return 0; }

static uint32_t control_set_joystick_mode(uint32_t modes, uint32_t) {
    requested_options.joystick_modes = (int32_t)modes;
    return 1;
}

static uint32_t control_set_frame_rate(uint32_t divisor, uint32_t) {
    if (divisor < 1 || divisor > 20) return 0;
    requested_options.frame_rate_divisor = (int32_t)divisor;
    return 1;
}

// The sizes take effect only for the report of call 1: the memories keep the
// sizes they were allocated with at start-up.
static uint32_t control_set_chipmem_size(uint32_t bytes, uint32_t) {
    if (bytes == 0x80000 || bytes == 0x100000 || bytes == 0x200000) {
        chip_ram_size = bytes;
    } else {
        std::fputs("Unsupported chipmem size!\n", stderr);
        chip_ram_size = 0x200000;
    }
    request_reset();
    return 1;
}

static uint32_t control_set_bogomem_size(uint32_t bytes, uint32_t) {
    if (bytes == 0x80000 || bytes == 0x100000 || bytes == 0x180000 || bytes == 0x1C0000) {
        slow_ram_size = bytes;
    } else {
        std::fputs("Unsupported bogomem size!\n", stderr);
        slow_ram_size = 0;
    }
    request_reset();
    return 1;
}

static uint32_t control_set_fastmem_size(uint32_t bytes, uint32_t) {
    if (bytes == 0x100000 || bytes == 0x200000 || bytes == 0x400000 || bytes == 0x800000) {
        fast_ram_size = bytes;
    } else {
        std::fputs("Unsupported fastmem size!\n", stderr);
        fast_ram_size = 0;
    }
    request_reset();
    return 0;
}

static uint32_t control_set_keyboard_language(uint32_t layout, uint32_t) {
    if (layout >= KEYBOARD_LAYOUTS) return 0;
    current_options.keyboard_layout = (int32_t)layout;
    return 1;
}

static uint32_t control_quit(uint32_t, uint32_t) {
    request_quit();
    return 1;
}

static uint32_t control_get_disk_name(uint32_t drive, uint32_t address) {
    if (drive >= DRIVES) return 0;
    write_bytes(address, current_options.disk_image_names[drive], DISK_NAME_SIZE);
    return 1;
}

static uint32_t control_enter_debugger(uint32_t, uint32_t) {
    request_debugger();
    return 1;
}

// No host function is registered for native calls, so the name is not even
// looked at.
static uint32_t control_call_native(uint32_t, uint32_t) { return 1; }

using control_function = uint32_t (*)(uint32_t, uint32_t);

static const control_function control_table[CARD_CALL_FIRST] = {
    control_get_version,
    control_get_config,
    control_noop,
    control_reset,
    control_reset,
    control_insert_disk,
    control_set_sound_mode,
    control_set_joystick_mode,
    control_set_frame_rate,
    control_set_chipmem_size,
    control_set_bogomem_size,
    control_set_fastmem_size,
    control_set_keyboard_language,
    control_quit,
    control_get_disk_name,
    control_enter_debugger,
};

constexpr uint32_t NATIVE_CALL = 69;

uint32_t control_trap_dispatch() {
    const uint32_t number = trap_stack_argument(0);
    if (number < CARD_CALL_FIRST)
        return control_table[number](trap_stack_argument(1), trap_stack_argument(2));
    if (number <= CARD_CALL_LAST) return card_call(number);
    if (number == NATIVE_CALL) return control_call_native(0, 0);
    return 0;
}

void install_control_trap() {
    std::memcpy(user_disk_names, current_options.disk_image_names, sizeof user_disk_names);
    rom_emit_fixed_stub(CONTROL_STUB, control_trap_dispatch);
}

// ---------------------------------------------------------------------------
// The remote command line

struct remote_cli_node {
    remote_cli_node* previous;
    remote_cli_node* next;
    char* text;
};

uint8_t remote_cli_running;
static remote_cli_node* remote_cli_queue_head;
static remote_cli_node* remote_cli_queue_tail;

int remote_cli_queue(const char* text) {
    if (!remote_cli_running) {
        log_message("Remote cli is not running.\n");
        return 1;
    }
    auto* node = static_cast<remote_cli_node*>(std::malloc(sizeof(remote_cli_node)));
    char* copy = strdup(text);
    if (!node || !copy) {
        std::free(node);
        std::free(copy);
        return 2;
    }
    *node = {remote_cli_queue_tail, nullptr, copy};
    if (remote_cli_queue_tail) {
        remote_cli_queue_tail->next = node;
    } else {
        remote_cli_queue_head = node;
    }
    remote_cli_queue_tail = node;
    return 0;
}

char* remote_cli_dequeue() {
    remote_cli_node* node = remote_cli_queue_head;
    if (!node) return nullptr;
    remote_cli_queue_head = node->next;
    if (remote_cli_queue_head) {
        remote_cli_queue_head->previous = nullptr;
    } else {
        remote_cli_queue_tail = nullptr;
    }
    char* text = node->text;
    std::free(node);
    return text;
}

uint32_t remote_cli_trap() {
    const uint32_t buffer = trap_stack_argument(0);
    const uint32_t size = trap_stack_argument(1);
    if (buffer && !remote_cli_running) {
        remote_cli_running = 1;
        log_message("Remote CLI started.\n");
    }
    char* text = remote_cli_dequeue();
    // A call without a buffer stops the command line even when nothing is
    // queued, so that no text is queued for a reader that has gone.
    if (!buffer) {
        remote_cli_running = 0;
        std::free(text);
        return 0;
    }
    if (!text) return 0;
    // A bounded copy: at most size bytes, the rest zero-filled.
    const size_t length = std::strlen(text);
    for (uint32_t i = 0; i < size; i++) put_byte(buffer + i, i < length ? (uint8_t)text[i] : 0);
    std::printf("Sending '%s' to remote cli\n", text);
    std::free(text);
    return buffer;
}

void remote_cli_reset() {
    while (char* text = remote_cli_dequeue()) std::free(text);
    remote_cli_running = 0;
}

void remote_cli_install() {
    remote_cli_reset();
    rom_emit_fixed_stub(REMOTE_CLI_STUB, remote_cli_trap);
}
