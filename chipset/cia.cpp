// The two CIAs, as far as the machine needs them so far: the register
// space, the ROM overlay line of CIA-A port A, and the battery clock page.
#include "chipset/cia.h"

#include "chipset/events.h"

constexpr uint32_t CIA_SELECT_MASK = 0x3001;
constexpr uint32_t CIA_A_SELECT = 0x2001;  // odd addresses, A12 low, A13 high
constexpr uint32_t CIA_B_SELECT = 0x1000;  // even addresses, A12 high, A13 low
constexpr int PRA = 0;
constexpr int PRB = 1;
constexpr uint32_t OVERLAY_BIT = 0x01;  // CIA-A PRA bit 0: Kickstart ROM at address 0
constexpr uint32_t OVERLAY_FIRST_PAGE = 0x00;
constexpr uint32_t OVERLAY_PAGES = 0x20;

static void set_rom_overlay(int on) {
    set_bank_pages(on ? &rom_bank : &chip_ram_bank, OVERLAY_FIRST_PAGE, OVERLAY_PAGES);
}

// The ports read as lines pulled up: no button pressed, no drive signal.
static uint32_t cia_read(int reg) { return (reg == PRA || reg == PRB) ? 0xFF : 0; }

static void cia_a_write(int reg, uint32_t value) {
    if (reg == PRA) set_rom_overlay(value & OVERLAY_BIT);
}

static uint32_t cia_bank_bget(uint32_t a) {
    const int reg = (int)((a >> 8) & 15);
    const uint32_t select = a & CIA_SELECT_MASK;
    if (select == CIA_A_SELECT || select == CIA_B_SELECT) return cia_read(reg);
    return 0;
}

static void cia_bank_bput(uint32_t a, uint32_t v) {
    if ((a & CIA_SELECT_MASK) == CIA_A_SELECT) cia_a_write((int)((a >> 8) & 15), v & 0xFF);
}

static uint32_t cia_bank_wget(uint32_t a) { return cia_bank_bget(a + 1); }
static uint32_t cia_bank_lget(uint32_t a) { return cia_bank_bget(a + 3); }
static void cia_bank_wput(uint32_t a, uint32_t v) { cia_bank_bput(a + 1, v); }
static void cia_bank_lput(uint32_t a, uint32_t v) { cia_bank_bput(a + 3, v); }

memory_bank cia_register_bank = {cia_bank_lget, cia_bank_wget, cia_bank_bget,        cia_bank_lput,
                                 cia_bank_wput, cia_bank_bput, default_host_pointer, check_never};

static uint32_t clock_get(uint32_t) { return 0; }
static void clock_put(uint32_t, uint32_t) {}

memory_bank battery_clock_bank = {
    clock_get, clock_get, clock_get, clock_put, clock_put, clock_put, default_host_pointer, check_never};

void cia_chips_reset() {
    if (!rom_replacement_active) set_rom_overlay(1);
}

void cia_line_tick() {}
void cia_frame_tick() {}

// No timer or drive is running yet: a stray firing only disarms its slot.
void cia_timer_event() { disarm_event(EV_CIA); }
void disk_index_event() { disarm_event(EV_DISK_INDEX); }
