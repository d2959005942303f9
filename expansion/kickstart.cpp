// The built-in Kickstart replacement, for a machine without a ROM image:
// just enough to boot a floppy whose boot block programs the hardware
// itself. The ROM holds only calls 0xFF0D nnnn, which the processor's
// illegal-instruction gate hands to replacement_rom_call; the work is done
// here: a tiny exec library in chip RAM, the boot block of df0 read to
// 0x4000 and entered at 0x400C.
#include "expansion/kickstart.h"

#include <cstdio>
#include <cstdlib>

#include "core/memory.h"
#include "core/newcpu.h"
#include "devices/floppy.h"

constexpr uint32_t ROM_START = 0xF80000;
constexpr uint32_t UNIMPLEMENTED_VECTOR = ROM_START + 0x0C;
constexpr uint32_t DOIO_ENTRY = ROM_START + 0x10;
constexpr uint32_t EXCEPTION_ENTRY = ROM_START + 0x16;
constexpr uint32_t AVAILMEM_ENTRY = ROM_START + 0x1C;
constexpr uint32_t ALLOCMEM_ENTRY = ROM_START + 0x22;
constexpr uint32_t FREEMEM_ENTRY = ROM_START + 0x26;  // the RTS after AllocMem
constexpr uint32_t ALLOCABS_ENTRY = ROM_START + 0x28;

constexpr uint32_t EXEC_BASE = 0x676;
constexpr int EXEC_VECTORS = 104;  // offsets -6 to -624
constexpr uint16_t OPCODE_JMP_ABS_L = 0x4EF9;
constexpr uint32_t ATTN_FLAGS_LOW = EXEC_BASE + 0x129;
constexpr int LVO_DOIO = -456, LVO_AVAILMEM = -216, LVO_ALLOCMEM = -198, LVO_ALLOCABS = -204,
              LVO_FREEMEM = -210;

constexpr uint32_t MEMF_FAST = 4;
constexpr uint32_t CHIP_AVAILABLE = 0x70000;
constexpr uint32_t ALLOCATED_BLOCK = 0xF000;  // every allocation gets this block

constexpr uint32_t STACK_TOP = 0x80000;
constexpr uint32_t EXCEPTION_STACK = 0x800;
constexpr uint32_t BOOT_IOREQUEST = 0x800;
constexpr uint32_t BOOT_BLOCK = 0x4000;
constexpr uint32_t BOOT_ENTRY = BOOT_BLOCK + 12;
constexpr uint32_t BOOT_BYTES = 0x800;  // the first four sectors
constexpr uint32_t COPPER_LIST = 0x3000;

// IORequest fields.
constexpr uint32_t IO_COMMAND = 28, IO_LENGTH = 36, IO_DATA = 40, IO_OFFSET = 44;
constexpr uint16_t CMD_READ = 2, TD_MOTOR = 9, ETD_READ = 0x8002;

static const uint8_t replacement_rom[] = {
    0x00, 0x08, 0x00, 0x00,              // initial supervisor stack pointer
    0x00, 0xF8, 0x00, 0x08,              // initial program counter
    0xFF, 0x0D, 0x00, 0x00,              // 0xF80008: call 0, boot
    0xFF, 0x0D, 0x00, 0x01,              // 0xF8000C: call 1, unimplemented function
    0xFF, 0x0D, 0x00, 0x03, 0x4E, 0x75,  // 0xF80010: DoIO, RTS
    0xFF, 0x0D, 0x00, 0x02, 0x4E, 0x73,  // 0xF80016: acknowledge interrupts, RTE
    0xFF, 0x0D, 0x00, 0x05, 0x4E, 0x75,  // 0xF8001C: AvailMem, RTS
    0xFF, 0x0D, 0x00, 0x06, 0x4E, 0x75,  // 0xF80022: AllocMem, RTS (the RTS is FreeMem)
    0xFF, 0x0D, 0x00, 0x07, 0x4E, 0x75,  // 0xF80028: AllocAbs, RTS
    0x4E, 0x72, 0x20, 0x00, 0x60, 0xFA,  // 0xF8002E: STOP #$2000, BRA.S back: no disk to boot
};
constexpr uint32_t NO_DISK_IDLE = 0xF8002E;

void build_replacement_rom(uint8_t* rom) {
    std::fputs("Trying to use Kickstart replacement.\n", stderr);
    for (size_t i = 0; i < sizeof replacement_rom; i++) rom[i] = replacement_rom[i];
}

// Reads io_Length / 512 sectors from io_Offset of drive 0 to io_Data.
void DoIO() {
    const uint32_t io = cpu_state.addr_reg[1];
    const uint16_t command = (uint16_t)get_word(io + IO_COMMAND);
    if (command != CMD_READ && command != TD_MOTOR && command != ETD_READ) {
        std::fputs("Only CMD_READ supported in DoIO()\n", stderr);
        std::exit(1);
    }
    const floppy_drive& df0 = floppy_drive_table[0];
    const uint32_t per_track = df0.sectors_per_track ? (uint32_t)df0.sectors_per_track : 11;
    uint32_t sector = get_long(io + IO_OFFSET) / SECTOR_BYTES;
    uint32_t address = get_long(io + IO_DATA);
    const uint32_t count = get_long(io + IO_LENGTH) / SECTOR_BYTES;
    for (uint32_t i = 0; i < count; i++, sector++, address += SECTOR_BYTES) {
        const uint32_t track = sector / per_track;
        if (track >= (uint32_t)df0.track_count) break;  // nothing more on the disk
        read_df0_sector((int)track, (int)(sector % per_track), address);
    }
}

static void write_exec_library() {
    put_long(4, EXEC_BASE);
    put_byte(ATTN_FLAGS_LOW, 0);  // a plain 68000 without coprocessor
    for (int k = 1; k <= EXEC_VECTORS; k++) {
        const int lvo = -6 * k;
        uint32_t target = UNIMPLEMENTED_VECTOR;
        if (lvo == LVO_DOIO) target = DOIO_ENTRY;
        if (lvo == LVO_AVAILMEM) target = AVAILMEM_ENTRY;
        if (lvo == LVO_ALLOCMEM) target = ALLOCMEM_ENTRY;
        if (lvo == LVO_ALLOCABS) target = ALLOCABS_ENTRY;
        if (lvo == LVO_FREEMEM) target = FREEMEM_ENTRY;
        const uint32_t slot = EXEC_BASE + (uint32_t)lvo;
        put_word(slot, OPCODE_JMP_ABS_L);
        put_long(slot + 2, target);
    }
}

// A boot block the replacement starts: one with the signature "DOS".
static bool boot_block_bootable() {
    return get_byte(BOOT_BLOCK) == 'D' && get_byte(BOOT_BLOCK + 1) == 'O' && get_byte(BOOT_BLOCK + 2) == 'S';
}

void replacement_boot() {
    cpu_state.s = 0;
    cpu_state.m = 0;
    for (uint32_t v = 0x08; v <= 0xBC; v += 4) put_long(v, EXCEPTION_ENTRY);
    cpu_state.usp = cpu_state.isp = cpu_state.msp = EXCEPTION_STACK;
    cpu_state.addr_reg[7] = STACK_TOP;
    cpu_state.imask = 0;
    cpu_state.addr_reg[6] = EXEC_BASE;

    write_exec_library();

    put_word(BOOT_IOREQUEST + IO_COMMAND, CMD_READ);
    put_long(BOOT_IOREQUEST + IO_DATA, BOOT_BLOCK);
    put_long(BOOT_IOREQUEST + IO_OFFSET, 0);
    put_long(BOOT_IOREQUEST + IO_LENGTH, BOOT_BYTES);
    cpu_state.addr_reg[1] = BOOT_IOREQUEST;
    DoIO();

    // Without a disk, or with a boot block that does not begin with "DOS",
    // there is no boot block to run: rather than executing the zeros at
    // 0x400C until they run off chip RAM and reset the machine (over and
    // over, with a message each time), the processor waits in supervisor
    // state in STOP; the interrupts enabled below still come and are
    // acknowledged by the exception entry.
    const bool empty = drive_is_empty(&floppy_drive_table[0]);
    const bool bootable = !empty && boot_block_bootable();
    if (!empty && !bootable) std::fputs("The disk in df0 is not bootable.\n", stderr);
    if (!bootable) {
        cpu_state.s = 1;
        load_new_pc(NO_DISK_IDLE);
    } else {
        load_new_pc(BOOT_ENTRY);
    }
    reload_prefetch();

    put_long(COPPER_LIST, 0xFFFFFFFE);
    put_long(0xDFF080, COPPER_LIST);  // COP1LC
    put_word(0xDFF088, 0);            // COPJMP1
    put_word(0xDFF096, 0xE390);       // DMACON: master, bitplane, copper and disk DMA on
    put_word(0xDFF09A, 0xE02C);       // INTENA: master, EXTER, VERTB, PORTS, SOFT
    put_word(0xDFF09E, 0);            // ADKCON
    put_word(0xDFF092, 0x38);         // DDFSTRT
    put_word(0xDFF094, 0xD0);         // DDFSTOP
    put_word(0xDFF08E, 0x2C81);       // DIWSTRT
    put_word(0xDFF090, 0xF4C1);       // DIWSTOP
    put_word(0xDFF02A, 0x8000);       // VPOSW: long frame

    put_byte(0xBFD100, 0xF7);  // CIA-B port B: drive 0 selected, motor off
    put_byte(0xBFEE01, 0);     // CIA-A control A
    put_byte(0xBFEF01, 8);     // CIA-A control B
    put_byte(0xBFDE00, 4);     // CIA-B control A
    put_byte(0xBFDF00, 0x84);  // CIA-B control B
    put_byte(0xBFDD00, 0x9F);  // CIA-B interrupt control
    put_byte(0xBFED01, 0x9F);  // CIA-A interrupt control
}

void replacement_rom_call(uint32_t function_number) {
    switch (function_number) {
        case 0:
            replacement_boot();
            break;
        case 1:
            std::fputs("Unimplemented Kickstart function called\n", stderr);
            std::exit(1);
        case 2:
            put_word(0xDFF09C, get_word(0xDFF01E) & 0x3FFF);  // INTREQ = INTREQR: every request cleared
            break;
        case 3:
            DoIO();
            break;
        case 5:
            cpu_state.data_reg[0] = (cpu_state.data_reg[1] & MEMF_FAST) ? 0 : CHIP_AVAILABLE;
            break;
        case 6:
            cpu_state.data_reg[0] = (cpu_state.data_reg[1] & MEMF_FAST) ? 0 : ALLOCATED_BLOCK;
            break;
        case 7:
            cpu_state.data_reg[0] = cpu_state.addr_reg[1];
            break;
        default:
            std::fputs("Internal error. Giving up.\n", stderr);
            std::exit(1);
    }
}
