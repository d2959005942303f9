// Sprites. Nothing is shown yet: the registers hold their values.
#include "chipset/sprites.h"

#include "chipset/custom.h"

uint32_t sprite_pointers[8];
uint16_t clxcon_reg, clxdat_value;
static uint16_t sprite_control[8][4];  // POS, CTL, DATA, DATB

void sprites_reset_collisions() { clxdat_value = 0; }
void reset_sprite_state() {}
void build_sprite_tables() {}

static void write_sprpth(uint16_t v, int s) {
    sprite_pointers[s & 7] = (sprite_pointers[s & 7] & 0xFFFF) | (uint32_t)v << 16;
}
static void write_sprptl(uint16_t v, int s) {
    sprite_pointers[s & 7] = (sprite_pointers[s & 7] & 0xFFFF0000) | (v & 0xFFFE);
}
template <int K>
static void write_sprite_control(uint16_t v, int s) {
    sprite_control[s & 7][K] = v;
}

void sprites_define_registers() {
    static const custom_register_def rows[] = {
        {0x00E, {"CLXDAT", [] { return clxdat_value; }, nullptr, 0}},
        {0x098, {"CLXCON", nullptr, [](uint16_t v, int) { clxcon_reg = v; }, 0}},
    };
    define_custom_registers(rows, sizeof rows / sizeof rows[0]);
    define_register_family(0x120, 4, 8, write_sprpth);
    define_register_family(0x122, 4, 8, write_sprptl);
    define_register_family(0x140, 8, 8, write_sprite_control<0>);
    define_register_family(0x142, 8, 8, write_sprite_control<1>);
    define_register_family(0x144, 8, 8, write_sprite_control<2>);
    define_register_family(0x146, 8, 8, write_sprite_control<3>);
}
