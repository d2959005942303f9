// Line blits: one pixel word per step, read through C, combined with the
// pixel in A and the texture bit in B, and written back through D; the
// error term in BLTAPT chooses between the octant's two steps.
#include "chipset/blitter.h"
#include "chipset/blitter_logic.h"
#include "chipset/custom.h"
#include "core/memory.h"
#include "host/log.h"

int line_single_dot, line_dot_drawn, line_sign;
uint32_t line_cpt, line_dpt;
uint16_t line_adat, line_pattern;

constexpr uint16_t USEC = 0x0200;
constexpr uint16_t BLTEN = 0x0040;
constexpr uint16_t BLTCON1_SING = 0x0002, BLTCON1_AUL = 0x0004, BLTCON1_SUL = 0x0008, BLTCON1_SUD = 0x0010;
constexpr uint16_t BLTCON1_SIGN = 0x0040;

// A count of 0 leaves both shifts at 0, because the left one is masked to 15 too, and returns v
// unchanged.
static uint16_t rotate_right(uint16_t v, int n) {
    n &= 15;
    return (uint16_t)((v >> n) | (v << ((16 - n) & 15)));
}

void blit_line_prepare() {
    if (blit_params.width_words != 2)
        log_format("weird hblitsize in linemode: %d\n", blit_params.width_words);
    line_dot_drawn = 0;
    // The steps move these copies; blit_line loads them back into the registers once the pixel has
    // been written.
    line_cpt = bltcpt_reg;
    line_dpt = bltdpt_reg;
    line_single_dot = (bltcon1_reg & BLTCON1_SING) ? 1 : 0;
    line_adat = blit_params.bltadat;
    // Brings bit b_shift of BLTBDAT down to bit 0, the bit each step tests. With a shift of 3 the
    // pixels use bits 3, 2, 1, 0, then 15.
    line_pattern = rotate_right(blit_params.bltbdat, blit_params.b_shift);
    line_sign = (bltcon1_reg & BLTCON1_SIGN) ? 1 : 0;
}

static void step_right() {
    // Past pixel 15 the line enters the next word, so both pointers move by 2 bytes.
    if (++blit_ashift == 16) {
        blit_ashift = 0;
        line_cpt += 2;
        line_dpt += 2;
    }
}

static void step_left() {
    if (--blit_ashift == -1) {
        blit_ashift = 15;
        line_cpt -= 2;
        line_dpt -= 2;
    }
}

// C's modulo moves D as well; BLTDMOD plays no part in a line. A new row may draw its dot again.
static void step_down() {
    line_cpt += (uint32_t)blit_params.cmod;
    line_dpt += (uint32_t)blit_params.cmod;
    line_dot_drawn = 0;
}

static void step_up() {
    line_cpt -= (uint32_t)blit_params.cmod;
    line_dpt -= (uint32_t)blit_params.cmod;
    line_dot_drawn = 0;
}

void blit_line_step() {
    blit_params_record& p = blit_params;
    // With 0x8000 in line_adat and a position of 5, A is 0x0400.
    uint32_t a = (uint32_t)(line_adat >> blit_ashift) & 0xFFFF;
    const uint32_t b = (line_pattern & 1) ? 0xFFFF : 0;
    // A suppressed dot only empties A: the minterm is still evaluated and its word written.
    if (line_single_dot && line_dot_drawn) a = 0;
    line_dot_drawn = 1;
    p.last_d = (uint16_t)minterm_generic(p.bltcon0 & 0xFF, a, b, p.bltcdat);

    // SUD set: the always step is horizontal (AUL: left) and the sometimes
    // step vertical (SUL: up); clear: the other way round.
    const bool sud = bltcon1_reg & BLTCON1_SUD, sul = bltcon1_reg & BLTCON1_SUL,
               aul = bltcon1_reg & BLTCON1_AUL;
    // Tests the sign left by the previous step, or BLTCON1's for the first pixel.
    if (!line_sign) {
        bltapt_reg += (uint32_t)p.amod;
        if (sud)
            sul ? step_up() : step_down();
        else
            sul ? step_left() : step_right();
    } else {
        bltapt_reg += (uint32_t)p.bmod;
    }
    if (sud)
        aul ? step_left() : step_right();
    else
        aul ? step_up() : step_down();
    // Bit 15 makes the low word of BLTAPT the signed error term.
    line_sign = (bltapt_reg >> 15) & 1;
}

void blit_line() {
    blit_params_record& p = blit_params;
    const bool dma = (dmacon_reg & (BLTEN | DMAEN)) == (BLTEN | DMAEN);
    const bool read_c = dma && (p.bltcon0 & USEC);
    while (p.height > 0) {
        if (read_c) p.bltcdat = (uint16_t)chip_ram_wget(bltcpt_reg);
        blit_line_step();
        if (p.last_d) p.zero = 0;
        // Depends on DMA alone, not on BLTCON0's D bit.
        if (dma) chip_ram_wput(bltdpt_reg, p.last_d);
        bltcpt_reg = line_cpt;
        bltdpt_reg = line_dpt;
        line_pattern = (uint16_t)(line_pattern << 1 | line_pattern >> 15);
        p.height--;
    }
    blitter_state = 0;
}
