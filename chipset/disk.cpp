// Disk DMA registers. No drive delivers data yet: the registers hold their
// values, and a pending transfer request is done once disk DMA is on.
#include "chipset/disk.h"

#include "chipset/custom.h"
#include "core/newcpu.h"

uint32_t dskpt_reg;
uint16_t dsklen_reg, dsksync_reg;
int dsklen_writes;

constexpr uint16_t DSKEN = 0x0010;

void disk_dma_event() { disarm_event(EV_DISK_DMA); }

void disk_dma_transfer() {
    if ((dmacon_reg & (DMAEN | DSKEN)) == (DMAEN | DSKEN)) clear_pending(PENDING_DISK_DMA);
}

void disk_registers_reset() { dsklen_writes = 0; }

static const custom_register_def disk_rows[] = {
    {0x008, {"DSKDATR", [] { return (uint16_t)0; }, nullptr, 0}},
    {0x01A, {"DSKBYTR", [] { return (uint16_t)0; }, nullptr, 0}},
    {0x020,
     {"DSKPTH", nullptr, [](uint16_t v, int) { dskpt_reg = (dskpt_reg & 0xFFFF) | (uint32_t)v << 16; }, 0}},
    {0x022,
     {"DSKPTL", nullptr, [](uint16_t v, int) { dskpt_reg = (dskpt_reg & 0xFFFF0000) | (v & 0xFFFE); }, 0}},
    {0x024, {"DSKLEN", nullptr, [](uint16_t v, int) { dsklen_reg = v; }, 0}},
    {0x026, {"DSKDAT", nullptr, [](uint16_t, int) {}, 0}},
    {0x07E, {"DSKSYNC", nullptr, [](uint16_t v, int) { dsksync_reg = v; }, 0}},
};

void disk_define_registers() { define_custom_registers(disk_rows, sizeof disk_rows / sizeof disk_rows[0]); }
