// The blitter: its registers, when a blit is performed, area and line blits,
// and the fast minterm functions.
#pragma once

#include <array>
#include <cstdint>

// The register record the handlers fill and every minterm function gets.
struct blit_params_record {
    int zero;  // no destination word other than 0 yet (DMACONR BZERO)
    int a_shift, b_shift;
    int a_shift_desc, b_shift_desc;  // 16 - the shifts
    uint16_t bltadat, bltbdat, bltcdat;
    uint16_t last_d;  // the last destination word produced
    uint16_t b_hold;  // the shifted B word used while B is not read
    uint16_t bltafwm, bltalwm;
    int height, width_words;
    int amod, bmod, cmod, dmod;  // bit 0 cleared, sign-extended
    uint16_t bltcon0;
    uint32_t bltbpt;
};

extern blit_params_record blit_params;
extern uint16_t bltcon1_reg;
extern int blit_ashift;  // BLTCON0's A shift as written; a line's pixel position
extern uint32_t bltapt_reg, bltcpt_reg, bltdpt_reg;
extern uint16_t bltsizv_reg;
extern int blitter_state;  // 0 idle, else a blit is pending (DMACONR BBUSY)

// The blit being performed, decoded from BLTCON1 at its start.
extern int blit_line_mode, blit_descending, blit_fill_mode, blit_fill_inclusive, blit_fill_carry;
extern int line_single_dot, line_dot_drawn, line_sign;
extern uint32_t line_cpt, line_dpt;
extern uint16_t line_adat, line_pattern;

constexpr int BLIT_MAX_WIDTH = 2048;
// The blitter's registers, BLTCON0 to BLTADAT.
constexpr int BLITTER_FIRST_REGISTER = 0x040, BLITTER_LAST_REGISTER = 0x074;
// A mask per word column: 0xFFFF outside a blit; the first and last used
// entries hold BLTAFWM and BLTALWM during one.
extern int blit_column_masks[BLIT_MAX_WIDTH];
// [byte][2 when inclusive + carry in] = {filled byte, carry out}.
extern uint8_t blit_fill_lookup[256][4][2];

// A minterm member: the host pointers of A, B, C and D (null: the channel
// has no memory) and the register record.
typedef void (*blit_minterm_function)(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, blit_params_record* p);
// Indexed by the minterm; empty entries take the generic loop.
extern std::array<blit_minterm_function, 256> minterm_table_ascending;
extern std::array<blit_minterm_function, 256> minterm_table_descending;

// blitter.cpp: registers and scheduling
void blitter_define_registers();
void blitter_start();
void blitter_prepare();
void blitter_finish();
void blitter_event();
void blitter_wait_before_write();
void blitter_chip_reset();
void blitter_reset();

// blitter_area.cpp: area blits and their tables (blitter_minterms.cpp has
// the member tables)
void blitter_init_tables();
void blit_area_prepare();
void blit_area_power_on();
void blit_area_ascending();
void blit_area_descending();

// blitter_line.cpp: line blits (the set-up is blitter_prepare's)
void blit_line_prepare();
void blit_line();
void blit_line_step();
