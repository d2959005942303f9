// Card state, mode list and board records: the card's reset, the modes taken
// from the host display, and the BoardInfo fields, LibResolution and
// ModeInfo records the Amiga-side driver learns the card from. The records
// live in the top 32 KB of card memory, which the driver is not given.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/newcpu.h"
#include "core/options.h"
#include "expansion/autoconf.h"
#include "host/frontend.h"
#include "rtg/card.h"

card_mode_record card_modes[CARD_MODE_LIMIT];
int card_mode_count;
static const uint32_t initial_max_sizes[5][2] = {{320, 240}, {640, 480}, {640, 480}, {640, 480}, {460, 480}};
uint32_t card_max_sizes[5][2] = {{320, 240}, {640, 480}, {640, 480}, {640, 480}, {460, 480}};
uint16_t card_pixel_formats = 0x0002;
int card_first_reset = 1;

constexpr uint32_t RECORD_AREA = 0x8000;      // the top of card memory the driver is not given
constexpr uint32_t RESOLUTION_AREA = 0x4000;  // LibResolutions from the top minus this
constexpr uint32_t MODEINFO_SIZE = 48;
constexpr uint32_t LIBRESOLUTION_SIZE = 80;
constexpr uint32_t DISPLAY_ID_BASE = 0x50001000;
constexpr int RESOLUTION_NAME_ROOM = 28;  // +14 up to the DisplayID at +42

// BoardInfo offsets.
constexpr uint32_t BI_MEMORY_BASE = 4;
constexpr uint32_t BI_MEMORY_SIZE = 12;
constexpr uint32_t BI_RESOLUTIONS = 158;
constexpr uint32_t BI_BITS_PER_CANNON = 184;
constexpr uint32_t BI_RGB_FORMATS = 190;
constexpr uint32_t BI_SOFT_SPRITE_FORMATS = 200;
constexpr uint32_t BI_MAX_WIDTHS = 222;
constexpr uint32_t BI_MAX_HEIGHTS = 232;

static void card_debug_hook() {}

// A LibResolution as it is being built.
struct resolution_record {
    char name[RESOLUTION_NAME_ROOM];
    uint32_t display_id;
    uint32_t width, height;
    uint32_t flags;
    uint32_t modes[5];  // ModeInfo addresses: planar, chunky, hi-colour, true-colour, true-alpha
    uint32_t board_info;
};

int GetBytesPerPixel(uint32_t rgb_format) {
    switch (rgb_format) {
        case 1:
            return 1;
        case 2:
        case 3:
            return 3;
        case 4:
        case 5:
            return 2;
        case 6:
        case 7:
        case 8:
        case 9:
            return 4;
        case 10:
        case 11:
        case 12:
        case 13:
            return 2;
        default:
            std::printf("ERROR - GetBytesPerPixel() was unsuccessful with 0x%x?!\n", (unsigned)rgb_format);
            return 0;
    }
}

int compare_card_modes(const card_mode_record& a, const card_mode_record& b) {
    if (a.width != b.width) return a.width > b.width ? -1 : 1;
    if (a.height != b.height) return a.height > b.height ? -1 : 1;
    if (a.bytes_per_pixel != b.bytes_per_pixel) return a.bytes_per_pixel < b.bytes_per_pixel ? -1 : 1;
    return 0;
}

// The card_max_sizes pair of a number of bytes per pixel, or -1.
static int max_size_slot(uint32_t bytes_per_pixel) {
    return bytes_per_pixel >= 1 && bytes_per_pixel <= 4 ? (int)bytes_per_pixel : -1;
}

// The one-time mode list; it starts from the initial size limits, so that a
// test that runs it again gets the same limits as a fresh start.
static void build_mode_list() {
    std::memcpy(card_max_sizes, initial_max_sizes, sizeof card_max_sizes);
    int formats = 0x0002;
    host_card_size sizes[CARD_MODES_MAX] = {};
    int count = list_host_card_modes(&formats, sizes);
    if (count < 0) count = 0;
    if (count > CARD_MODE_LIMIT) count = CARD_MODE_LIMIT;
    card_pixel_formats = (uint16_t)formats;
    for (int i = 0; i < count; i++) {
        card_mode_record& m = card_modes[i];
        m = {};
        m.width = (uint32_t)sizes[i].width;
        m.height = (uint32_t)sizes[i].height;
        m.bytes_per_pixel = (uint32_t)sizes[i].bytes_per_pixel;
        m.refresh_rate = (uint32_t)sizes[i].refresh_rate;
    }
    card_mode_count = count;
    std::stable_sort(
        card_modes, card_modes + count,
        [](const card_mode_record& a, const card_mode_record& b) { return compare_card_modes(a, b) < 0; });
    for (int i = 0; i < count; i++) {
        card_mode_record& m = card_modes[i];
        std::snprintf(m.name, sizeof m.name, "%dx%d, %d-bit, %d Hz", (int)m.width, (int)m.height,
                      (int)(8 * m.bytes_per_pixel), (int)m.refresh_rate);
        const int slot = max_size_slot(m.bytes_per_pixel);
        if (slot < 0) continue;
        if (card_max_sizes[slot][0] < m.width) card_max_sizes[slot][0] = m.width;
        if (card_max_sizes[slot][1] < m.height) card_max_sizes[slot][1] = m.height;
    }
}

// Power-on: the card's displayed mode cleared, and the mode list built
// again at the first reset, when the host display is open.
void card_power_on() {
    card_state = {};
    card_first_reset = 1;
}

void card_reset() {
    if (card_first_reset) {
        build_planar_to_chunky_table();
        card_state = {};
        build_mode_list();
        card_debug_hook();
        card_first_reset = 0;
    }
    if (gfx_card_ram_size != 0) card_state = {};
}

uint32_t rtg_probe_card() {
    if (!card_memory_host || card_state.card_found) return 0;
    const uint32_t board_info = cpu_state.addr_reg[0];
    put_long(board_info + BI_MEMORY_BASE, card_memory_start);
    put_long(board_info + BI_MEMORY_SIZE, card_memory_size - RECORD_AREA);
    card_state.card_found = 1;
    return 0xFFFFFFFF;
}

// The card memory byte of an Amiga address (inside the buffer whatever the
// address): the host writes of the records.
static uint8_t& card_memory_byte(uint32_t address) { return card_memory_host[card_memory_offset(address)]; }

static void clear_record(uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) card_memory_byte(address + i) = 0;
}

static void write_modeinfo(uint32_t address, resolution_record& resolution, const card_mode_record& mode) {
    clear_record(address, MODEINFO_SIZE);
    put_word(address + 18, mode.width);
    put_word(address + 20, mode.height);
    put_byte(address + 22, 8 * mode.bytes_per_pixel);
    put_byte(address + 23, 0);
    put_word(address + 24, mode.width);
    put_word(address + 26, 0);
    put_word(address + 28, 0);
    put_word(address + 30, 0);
    put_byte(address + 32, 0);
    put_byte(address + 33, 0);
    put_word(address + 34, mode.height);
    put_word(address + 36, 0);
    put_word(address + 38, 0);
    put_word(address + 40, 0);
    put_byte(address + 42, 98);
    put_byte(address + 43, 14);
    put_long(address + 44, mode.width * mode.height * mode.refresh_rate);
    const uint32_t b = mode.bytes_per_pixel;
    const int slot = b == 1 ? 1 : b == 2 ? 2 : b == 3 ? 3 : 4;
    resolution.modes[slot] = address;
}

static void write_libresolution(const resolution_record& resolution, uint32_t address) {
    clear_record(address, LIBRESOLUTION_SIZE);
    for (int i = 0; i < RESOLUTION_NAME_ROOM; i++) {
        card_memory_byte(address + 14 + (uint32_t)i) = (uint8_t)resolution.name[i];
        if (!resolution.name[i]) break;
    }
    put_long(address + 10, address + 14);
    put_long(address + 42, resolution.display_id);
    put_word(address + 46, resolution.width);
    put_word(address + 48, resolution.height);
    put_word(address + 50, resolution.flags);
    for (uint32_t k = 0; k < 5; k++) put_long(address + 52 + 4 * k, resolution.modes[k]);
    put_long(address + 72, resolution.board_info);
}

// Looks the record up through its memory bank; the answer is not needed.
static void touch_libresolution(uint32_t address) {
    memory_bank* bank = memory_bank_table[address >> 16];
    if (bank->check(address, LIBRESOLUTION_SIZE)) (void)bank->host_pointer(address);
}

// Whether node is on the list already (a repeated board set-up writes its
// records at the same addresses); the walk is bounded, so a broken list
// cannot hold it up.
static bool resolution_listed(uint32_t list, uint32_t node) {
    if (get_long(list + 8) == list) return false;
    uint32_t n = get_long(list);
    for (int i = 0; i < 4 * CARD_MODE_LIMIT && n != 0; i++, n = get_long(n))
        if (n == node) return true;
    return false;
}

static void append_resolution(uint32_t list, uint32_t node) {
    if (get_long(list + 8) == list) {
        put_long(list + 0, node);
        put_long(list + 4, 0);
        put_long(list + 8, node);
        put_long(node + 0, 0);
        put_long(node + 4, 0);
        return;
    }
    const uint32_t tail = get_long(list + 8);
    put_long(list + 8, node);
    put_long(tail + 0, node);
    put_long(node + 0, 0);
    put_long(node + 4, tail);
}

// The resolution's name: "P96-0:tyxgfx:" and the mode name up to its comma.
static void name_resolution(resolution_record& resolution, const card_mode_record& mode) {
    char size[sizeof mode.name + 1] = {};
    std::memcpy(size, mode.name, sizeof mode.name);
    if (char* comma = std::strchr(size, ',')) *comma = '\0';
    std::snprintf(resolution.name, sizeof resolution.name, "P96-0:tyxgfx:%s", size);
}

void dump_modeinfo(uint32_t address) {
    std::fputs("ModeInfo Structure Dump:\n", stdout);
    std::printf("  Node.ln_Succ  = 0x%x\n", (unsigned)get_long(address + 0));
    std::printf("  Node.ln_Pred  = 0x%x\n", (unsigned)get_long(address + 4));
    std::printf("  Node.ln_Type  = 0x%x\n", (unsigned)get_byte(address + 8));
    std::printf("  Node.ln_Pri   = %d\n", (int)(int8_t)get_byte(address + 9));
    std::printf("  Node.ln_Name  = 0x%x\n", (unsigned)get_long(address + 10));
    std::printf("  OpenCount     = %d\n", (int)get_word(address + 14));
    std::printf("  Active        = %d\n", (int)get_byte(address + 16));
    std::printf("  Width         = %d\n", (int)get_word(address + 18));
    std::printf("  Height        = %d\n", (int)get_word(address + 20));
    std::printf("  Depth         = %d\n", (int)get_byte(address + 22));
    std::printf("  Flags         = %d\n", (int)get_byte(address + 23));
    std::printf("  HorTotal      = %d\n", (int)get_word(address + 24));
    std::printf("  HorBlankSize  = %d\n", (int)get_word(address + 26));
    std::printf("  HorSyncStart  = %d\n", (int)get_word(address + 28));
    std::printf("  HorSyncSize   = %d\n", (int)get_word(address + 30));
    std::printf("  HorSyncSkew   = %d\n", (int)get_byte(address + 32));
    std::printf("  HorEnableSkew = %d\n", (int)get_byte(address + 33));
    std::printf("  VerTotal      = %d\n", (int)get_word(address + 34));
    std::printf("  VerBlankSize  = %d\n", (int)get_word(address + 36));
    std::printf("  VerSyncStart  = %d\n", (int)get_word(address + 38));
    std::printf("  VerSyncSize   = %d\n", (int)get_word(address + 40));
    std::printf("  Clock         = %d\n", (int)get_byte(address + 42));
    std::printf("  ClockDivide   = %d\n", (int)get_byte(address + 43));
    std::printf("  PixelClock    = %u\n", (unsigned)get_long(address + 44));
}

uint32_t rtg_init_board() {
    if (!card_memory_host) return 0;
    const uint32_t board_info = cpu_state.addr_reg[2];
    put_word(board_info + BI_BITS_PER_CANNON, (uint32_t)dac_bits_per_gun());
    put_word(board_info + BI_SOFT_SPRITE_FORMATS, card_pixel_formats);
    put_word(board_info + BI_RGB_FORMATS, card_pixel_formats);
    for (uint32_t k = 0; k < 5; k++) put_word(board_info + BI_MAX_WIDTHS + 2 * k, card_max_sizes[k][0]);
    for (uint32_t k = 0; k < 5; k++) put_word(board_info + BI_MAX_HEIGHTS + 2 * k, card_max_sizes[k][1]);

    const uint32_t top = card_memory_start + card_memory_size;
    uint32_t k = 0;
    int j = 0;
    while (j < card_mode_count) {
        const card_mode_record& first = card_modes[j];
        resolution_record resolution = {};
        name_resolution(resolution, first);
        resolution.display_id = DISPLAY_ID_BASE + (k << 16);
        resolution.width = first.width;
        resolution.height = first.height;
        resolution.flags = 2;
        resolution.board_info = board_info;
        while (j < card_mode_count && card_modes[j].width == first.width &&
               card_modes[j].height == first.height) {
            write_modeinfo(top - MODEINFO_SIZE * (uint32_t)(j + 1), resolution, card_modes[j]);
            j++;
        }
        const uint32_t address = top - RESOLUTION_AREA + LIBRESOLUTION_SIZE * k;
        const uint32_t list = board_info + BI_RESOLUTIONS;
        // A record already on the list (a repeated set-up) keeps its links.
        const bool listed = resolution_listed(list, address);
        const uint32_t successor = get_long(address), predecessor = get_long(address + 4);
        write_libresolution(resolution, address);
        touch_libresolution(address);
        if (listed) {
            put_long(address, successor);
            put_long(address + 4, predecessor);
        } else {
            append_resolution(list, address);
        }
        k++;
    }
    return 0;
}
