// Disk DMA registers: DSKPT, DSKLEN, DSKSYNC, DSKDAT, DSKBYTR and DSKDATR.
// The second DSKLEN write with DMAEN starts a transfer; the floppy unit
// buffers a read at once and says how long the turning disk takes, slot 4
// fires at that time (a write: 40 cycles), and the words move between chip
// RAM and the floppy unit between two instructions, ending with DSKBLK and
// DSKSYN.
#include "chipset/disk.h"

#include "chipset/custom.h"
#include "core/newcpu.h"
#include "devices/floppy.h"
#include "host/log.h"

uint32_t dskpt_reg;
uint16_t dsklen_reg, dsksync_reg;
int disk_word_count;
int dsklen_writes;
static int bug_reported;  // once per run

constexpr uint16_t DSKEN = 0x0010;
constexpr uint16_t DSKLEN_DMAEN = 0x8000, DSKLEN_WRITE = 0x4000, DSKLEN_LENGTH = 0x3FFF;
constexpr uint16_t ADK_WORDSYNC = 0x0400;
constexpr uint16_t INT_DSKBLK_DSKSYN = 0x1002;
constexpr uint16_t DSKBYTR_BYTEREADY = 0x8000, DSKBYTR_WORDEQUAL = 0x1000;
constexpr uint32_t WRITE_TRANSFER_CYCLES = 40;

void disk_dma_event() {
    disarm_event(EV_DISK_DMA);
    set_pending(PENDING_DISK_DMA);
}

static void write_dsklen(uint16_t value, int) {
    if (value & DSKLEN_DMAEN) {
        dsklen_writes = dsklen_writes == 1 ? 2 : 1;
    } else {
        dsklen_writes = 0;
        if (event_table[EV_DISK_DMA].active) log_message("warning: Disk DMA aborted!\n");
        disarm_event(EV_DISK_DMA);
    }
    dsklen_reg = value;
    disk_word_count = value & DSKLEN_LENGTH;
    if (dsklen_writes != 2) return;
    if (dsksync_reg != MFM_SYNC && (adkcon_reg & ADK_WORDSYNC))
        log_format("Non-standard sync: %04x len: %x\n", (unsigned)dsksync_reg, (unsigned)disk_word_count);
    if (value & DSKLEN_WRITE) {
        arm_event(EV_DISK_DMA, WRITE_TRANSFER_CYCLES);
        return;
    }
    const uint32_t t = floppy_dma_read_start(disk_word_count, dsksync_reg, adkcon_reg & ADK_WORDSYNC);
    if (t) arm_event(EV_DISK_DMA, t);
}

void disk_dma_transfer() {
    if (dsklen_writes != 2) {
        if (!bug_reported) log_message("BUG!\n");
        bug_reported = 1;
        return;
    }
    if ((dmacon_reg & (DMAEN | DSKEN)) != (DMAEN | DSKEN)) return;
    if (dsklen_reg & DSKLEN_WRITE) {
        if (!chip_ram_check(dskpt_reg, (uint32_t)disk_word_count * 2)) {
            log_message("warning: Bad disk write DMA pointer\n");
        } else {
            const uint8_t* p = chip_ram_host_pointer(dskpt_reg);
            floppy_write_buffer_setup();
            for (int i = 0; i < disk_word_count; i++)
                disk_write_buffer_ptr[i] = (uint16_t)read_be16(p + 2 * i);
            floppy_dma_write(disk_word_count);
        }
    } else {
        floppy_dma_read_finish(dskpt_reg);
    }
    dsklen_writes = -1;
    clear_pending(PENDING_DISK_DMA);
    intreq_reg |= INT_DSKBLK_DSKSYN;
    set_pending(PENDING_CHECK_INTERRUPT);
}

// Bits 7-0 show the low byte of the word under the head. With no drive
// selected the word is 0, for DSKDATR and for the WORDEQUAL compare.
static uint16_t read_dskbytr() {
    uint16_t r = (dsklen_reg >> 1) & 0x6000;
    uint16_t word = 0;
    if (floppy_read_word(&word, nullptr)) r |= DSKBYTR_BYTEREADY;
    r |= word & 0xFF;
    if (word == dsksync_reg) r |= DSKBYTR_WORDEQUAL;
    return r;
}

static uint16_t read_dskdatr() {
    uint16_t word = 0;
    floppy_read_word(&word, nullptr);
    return word;
}

void disk_registers_reset() { dsklen_writes = 0; }

static const custom_register_def disk_rows[] = {
    {0x008, {"DSKDATR", read_dskdatr, nullptr, 0}},
    {0x01A, {"DSKBYTR", read_dskbytr, nullptr, 0}},
    {0x020,
     {"DSKPTH", nullptr, [](uint16_t v, int) { dskpt_reg = (dskpt_reg & 0xFFFF) | (uint32_t)v << 16; }, 0}},
    {0x022, {"DSKPTL", nullptr, [](uint16_t v, int) { dskpt_reg = (dskpt_reg & 0xFFFF0000) | v; }, 0}},
    {0x024, {"DSKLEN", nullptr, write_dsklen, 0}},
    {0x026, {"DSKDAT", nullptr, [](uint16_t, int) { log_message("DSKDAT written. Not good.\n"); }, 0}},
    {0x07E, {"DSKSYNC", nullptr, [](uint16_t v, int) { dsksync_reg = v; }, 0}},
};

void disk_define_registers() { define_custom_registers(disk_rows, sizeof disk_rows / sizeof disk_rows[0]); }
