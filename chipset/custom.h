// Custom chips: the register map at 0xDFF000, interrupt and DMA control,
// and the beam with its line and frame work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chipset/events.h"
#include "core/memory.h"

// One row per register offset (offset / 2): the hardware name, what a read
// answers (null: the register cannot be read) and what a write does (null:
// ignored). Each chip unit fills the rows of the registers it emulates.
typedef uint16_t (*custom_read_op)();
typedef void (*custom_write_op)(uint16_t value, int unit);
struct custom_register_row {
    const char* name;
    custom_read_op read;
    custom_write_op write;
    int unit;  // plane, sprite, audio channel or colour number of a family
};
struct custom_register_def {
    uint16_t offset;
    custom_register_row row;
};
constexpr int CUSTOM_REGISTER_ROWS = 256;
constexpr uint32_t CUSTOM_REGISTER_MASK = 0x1FE;  // the registers repeat every 512 bytes
extern custom_register_row custom_register_map[CUSTOM_REGISTER_ROWS];
extern memory_bank custom_chip_bank;

// Interrupt and DMA control
extern uint16_t intena_reg, intreq_reg, dmacon_reg, adkcon_reg;
constexpr uint16_t SETCLR = 0x8000;
constexpr uint16_t INTEN = 0x4000;
constexpr uint16_t DMAEN = 0x0200;
constexpr uint16_t INT_VERTB = 0x0020;
constexpr uint16_t INT_EXTER = 0x2000;

// Beam and frame
extern int beam_vpos;
extern uint16_t long_frame;  // 0x8000 while the frame has 313 lines
extern int vposw_written, lace_seen, interlace_hold_count;
extern int frame_skip_counter, display_inhibit, line_mode, current_line_index;
// The reasons for not drawing, one bit each in display_inhibit: the drawing
// toggle key, a quit or reset being served, the graphics-card screen shown.
constexpr int DISPLAY_INHIBIT_TOGGLE = 1;
constexpr int DISPLAY_INHIBIT_QUIT = 2;
constexpr int DISPLAY_INHIBIT_CARD = 4;
extern int disk_change_countdown;
extern int frame_time_base, frame_time_last_ms, frame_time_total_ms, frame_time_count, frame_timing_skip;
extern int* line_to_row;
extern int* row_to_line;
extern int first_drawn_line, lines_fitting;
extern int pf1_value[256], pf2_value[256];
extern int dual_pf_front1[256], dual_pf_front2[256], dual_pf_colour1[256], dual_pf_colour2[256];
extern uint32_t frames_completed;  // frame ends since start-up (statistics and tests)

// HPOS, the horizontal beam position 0..226.
inline uint32_t beam_hpos() { return cycle_counter - event_table[EV_LINE_END].last_time; }

// custom.cpp: the register bank and the map
void define_custom_registers(const custom_register_def* rows, size_t count);
// Unit n of a register family at first_offset + n * stride, named as the
// hardware names it.
void define_register_family(uint16_t first_offset, uint16_t stride, int count, custom_write_op write);
void custom_register_map_init();
const char* custom_register_name(uint32_t offset);
uint32_t custom_bank_wget(uint32_t address);
uint32_t custom_bank_bget(uint32_t address);
uint32_t custom_bank_lget(uint32_t address);
void custom_bank_wput(uint32_t address, uint32_t value);
void custom_bank_bput(uint32_t address, uint32_t value);
void custom_bank_lput(uint32_t address, uint32_t value);
void custom_bank_reset();

// interrupts.cpp: INTENA, INTREQ, DMACON, ADKCON, VPOSW and the chip dump
void interrupts_define_registers();
void write_intena(uint16_t value);
void write_intreq(uint16_t value);
uint16_t read_intreqr();
uint16_t read_dmaconr();
int pending_interrupt_level();
void write_dmacon(uint16_t value);
void write_adkcon(uint16_t value);
void write_vposw(uint16_t value);
void dump_custom_state();
void interrupts_reset();

// beam.cpp: line end, frame end, chipset reset and start-up
void beam_define_registers();
void init_event_table();
void beam_line_event();
void beam_frame_end();
void custom_chips_reset();
void custom_chips_init();
void apply_pending_settings();
void beam_power_on();
