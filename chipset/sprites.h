// Sprites: sprite DMA, the sprite registers and collisions.
#pragma once

#include <cstdint>

extern uint32_t sprite_pointers[8];
extern uint16_t clxcon_reg, clxdat_value;

// sprites.cpp
void sprites_define_registers();
void sprites_reset_collisions();
void reset_sprite_state();
void build_sprite_tables();
