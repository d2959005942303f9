// The custom register bank at 0xDFF000: byte and long accesses are built
// from word accesses, and every word access goes through one row of the
// register map. The rows' operations come from the units that emulate the
// registers; the names are the hardware's, for every offset.
#include "chipset/custom.h"

#include <cstdio>
#include <cstring>

#include "chipset/blitter.h"
#include "chipset/copper.h"
#include "chipset/disk.h"
#include "chipset/display.h"
#include "chipset/gameports.h"
#include "chipset/sprites.h"
#include "core/host_stubs.h"
#include "devices/audio.h"
#include "devices/serial.h"
#include "host/log.h"

custom_register_row custom_register_map[CUSTOM_REGISTER_ROWS];

static int byte_put_reported;

// Writes below DSKPTH and from 0x1C0 on (the later chips' beam registers)
// reach no register.
constexpr uint32_t FIRST_WRITABLE = 0x020;
constexpr uint32_t LAST_WRITABLE = 0x1BE;

// The hardware names by offset / 2; "-" where no register exists.
static const char* const register_names[CUSTOM_REGISTER_ROWS] = {
    "BLTDDAT",  "DMACONR",  "VPOSR",    "VHPOSR",   "DSKDATR", "JOY0DAT",  "JOY1DAT",  "CLXDAT",
    "ADKCONR",  "POT0DAT",  "POT1DAT",  "POTGOR",   "SERDATR", "DSKBYTR",  "INTENAR",  "INTREQR",
    "DSKPTH",   "DSKPTL",   "DSKLEN",   "DSKDAT",   "REFPTR",  "VPOSW",    "VHPOSW",   "COPCON",
    "SERDAT",   "SERPER",   "POTGO",    "JOYTEST",  "STREQU",  "STRVBL",   "STRHOR",   "STRLONG",
    "BLTCON0",  "BLTCON1",  "BLTAFWM",  "BLTALWM",  "BLTCPTH", "BLTCPTL",  "BLTBPTH",  "BLTBPTL",
    "BLTAPTH",  "BLTAPTL",  "BLTDPTH",  "BLTDPTL",  "BLTSIZE", "BLTCON0L", "BLTSIZV",  "BLTSIZH",
    "BLTCMOD",  "BLTBMOD",  "BLTAMOD",  "BLTDMOD",  "-",       "-",        "-",        "-",
    "BLTCDAT",  "BLTBDAT",  "BLTADAT",  "-",        "SPRHDAT", "-",        "DENISEID", "DSKSYNC",
    "COP1LCH",  "COP1LCL",  "COP2LCH",  "COP2LCL",  "COPJMP1", "COPJMP2",  "COPINS",   "DIWSTRT",
    "DIWSTOP",  "DDFSTRT",  "DDFSTOP",  "DMACON",   "CLXCON",  "INTENA",   "INTREQ",   "ADKCON",
    "AUD0LCH",  "AUD0LCL",  "AUD0LEN",  "AUD0PER",  "AUD0VOL", "AUD0DAT",  "-",        "-",
    "AUD1LCH",  "AUD1LCL",  "AUD1LEN",  "AUD1PER",  "AUD1VOL", "AUD1DAT",  "-",        "-",
    "AUD2LCH",  "AUD2LCL",  "AUD2LEN",  "AUD2PER",  "AUD2VOL", "AUD2DAT",  "-",        "-",
    "AUD3LCH",  "AUD3LCL",  "AUD3LEN",  "AUD3PER",  "AUD3VOL", "AUD3DAT",  "-",        "-",
    "BPL1PTH",  "BPL1PTL",  "BPL2PTH",  "BPL2PTL",  "BPL3PTH", "BPL3PTL",  "BPL4PTH",  "BPL4PTL",
    "BPL5PTH",  "BPL5PTL",  "BPL6PTH",  "BPL6PTL",  "BPL7PTH", "BPL7PTL",  "BPL8PTH",  "BPL8PTL",
    "BPLCON0",  "BPLCON1",  "BPLCON2",  "BPLCON3",  "BPL1MOD", "BPL2MOD",  "BPLCON4",  "CLXCON2",
    "BPL1DAT",  "BPL2DAT",  "BPL3DAT",  "BPL4DAT",  "BPL5DAT", "BPL6DAT",  "BPL7DAT",  "BPL8DAT",
    "SPR0PTH",  "SPR0PTL",  "SPR1PTH",  "SPR1PTL",  "SPR2PTH", "SPR2PTL",  "SPR3PTH",  "SPR3PTL",
    "SPR4PTH",  "SPR4PTL",  "SPR5PTH",  "SPR5PTL",  "SPR6PTH", "SPR6PTL",  "SPR7PTH",  "SPR7PTL",
    "SPR0POS",  "SPR0CTL",  "SPR0DATA", "SPR0DATB", "SPR1POS", "SPR1CTL",  "SPR1DATA", "SPR1DATB",
    "SPR2POS",  "SPR2CTL",  "SPR2DATA", "SPR2DATB", "SPR3POS", "SPR3CTL",  "SPR3DATA", "SPR3DATB",
    "SPR4POS",  "SPR4CTL",  "SPR4DATA", "SPR4DATB", "SPR5POS", "SPR5CTL",  "SPR5DATA", "SPR5DATB",
    "SPR6POS",  "SPR6CTL",  "SPR6DATA", "SPR6DATB", "SPR7POS", "SPR7CTL",  "SPR7DATA", "SPR7DATB",
    "COLOR00",  "COLOR01",  "COLOR02",  "COLOR03",  "COLOR04", "COLOR05",  "COLOR06",  "COLOR07",
    "COLOR08",  "COLOR09",  "COLOR10",  "COLOR11",  "COLOR12", "COLOR13",  "COLOR14",  "COLOR15",
    "COLOR16",  "COLOR17",  "COLOR18",  "COLOR19",  "COLOR20", "COLOR21",  "COLOR22",  "COLOR23",
    "COLOR24",  "COLOR25",  "COLOR26",  "COLOR27",  "COLOR28", "COLOR29",  "COLOR30",  "COLOR31",
    "HTOTAL",   "HSSTOP",   "HBSTRT",   "HBSTOP",   "VTOTAL",  "VSSTOP",   "VBSTRT",   "VBSTOP",
    "SPRHSTRT", "SPRHSTOP", "BPLHSTRT", "BPLHSTOP", "HHPOSW",  "HHPOSR",   "BEAMCON0", "HSSTRT",
    "VSSTRT",   "HCENTER",  "DIWHIGH",  "BPLHMOD",  "SPRHPTH", "SPRHPTL",  "BPLHPTH",  "BPLHPTL",
    "-",        "-",        "-",        "-",        "-",       "-",        "FMODE",    "NO-OP",
};

const char* custom_register_name(uint32_t offset) {
    return register_names[(offset & CUSTOM_REGISTER_MASK) >> 1];
}

// A unit's rows go in by offset. A name that does not match the offset's
// hardware name is a wrong offset in that unit's table; a read operation on
// a write register or a write operation outside the writable range would
// never be reached.
void define_custom_registers(const custom_register_def* rows, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const custom_register_def& d = rows[i];
        const uint32_t offset = d.offset & CUSTOM_REGISTER_MASK;
        if (offset != d.offset || std::strcmp(d.row.name, register_names[offset >> 1]) != 0)
            failed_assertion(__FILE__, __LINE__, "row name matches its offset");
        if (d.row.write && (offset < FIRST_WRITABLE || offset > LAST_WRITABLE))
            failed_assertion(__FILE__, __LINE__, "write row within the writable range");
        if (d.row.read && offset >= FIRST_WRITABLE)
            failed_assertion(__FILE__, __LINE__, "read row below DSKPTH");
        custom_register_map[offset >> 1] = d.row;
    }
}

void define_register_family(uint16_t first_offset, uint16_t stride, int count, custom_write_op write) {
    for (int n = 0; n < count; n++) {
        const uint16_t offset = (uint16_t)(first_offset + n * stride);
        const custom_register_def row = {offset, {custom_register_name(offset), nullptr, write, n}};
        define_custom_registers(&row, 1);
    }
}

// Every unit that owns registers fills its rows, in offset order of the
// first register it owns.
void custom_register_map_init() {
    for (int i = 0; i < CUSTOM_REGISTER_ROWS; i++)
        custom_register_map[i] = {register_names[i], nullptr, nullptr, 0};
    interrupts_define_registers();
    beam_define_registers();
    disk_define_registers();
    gameports_define_registers();
    serial_define_registers();
    copper_define_registers();
    blitter_define_registers();
    audio_define_registers();
    display_define_registers();
    sprites_define_registers();
}

// ---------------------------------------------------------------------------
// The bank

uint32_t custom_bank_wget(uint32_t a) {
    const custom_register_row& row = custom_register_map[(a & CUSTOM_REGISTER_MASK) >> 1];
    if (row.read) return row.read();
    // A register that cannot be read takes the 0 of the bus cycle as a
    // write, as if the program had written 0 to it.
    custom_bank_wput(a, 0);
    return 0xFFFF;
}

uint32_t custom_bank_bget(uint32_t a) {
    const uint32_t word = custom_bank_wget(a & 0xFFFE);
    return (a & 1) ? word & 0xFF : word >> 8;
}

uint32_t custom_bank_lget(uint32_t a) {
    const uint32_t high = custom_bank_wget(a & 0xFFFE);
    return high << 16 | custom_bank_wget((a + 2) & 0xFFFE);
}

void custom_bank_wput(uint32_t a, uint32_t v) {
    const custom_register_row& row = custom_register_map[(a & CUSTOM_REGISTER_MASK) >> 1];
    if (row.write) row.write((uint16_t)v, row.unit);
}

void custom_bank_bput(uint32_t a, uint32_t v) {
    if (!byte_put_reported) {
        byte_put_reported = 1;
        log_message("Byte put to custom register.\n");
    }
    custom_bank_wput(a, (v & 0xFF) * 0x0101);
}

void custom_bank_lput(uint32_t a, uint32_t v) {
    custom_bank_wput(a & 0xFFFE, v >> 16);
    custom_bank_wput((a + 2) & 0xFFFE, v & 0xFFFF);
}

// The once-per-run message is re-armed only by a power-on.
void custom_bank_reset() { byte_put_reported = 0; }

memory_bank custom_chip_bank = {custom_bank_lget,     custom_bank_wget, custom_bank_bget,
                                custom_bank_lput,     custom_bank_wput, custom_bank_bput,
                                default_host_pointer, check_never,      1};
