// Sprites: sprite DMA, the sprite registers, the collection of each line's
// sprite images and their merge into the line with collisions.
#pragma once

#include <cstdint>

struct line_sprite_record;

struct sprite_state {
    uint16_t pos, ctl, data, datb;
    uint32_t pointer;
    int armed;
    int x;  // line pixels
    int vstart, vstop;
    int dma_state;  // 0 off, 1 control words next, 2 wait for the start line, 3 data every line
    int dma_active;
};

extern sprite_state sprites[8];
extern uint16_t clxcon_reg, clxdat_value;
extern int collision_mask;
extern int sprites_armed;
extern uint32_t sprite_spread_data[256], sprite_spread_datb[256], sprite_collision_table[256];
// Plane-bit tables of the line rendering, built here with the sprite tables.
extern uint64_t plane_bits_to_bytes_8[256], plane_bits_to_bytes_8_lores[256], plane_bits_to_bytes_16[256][2];
extern uint32_t plane_bits_to_bytes_4[256];

// sprites.cpp
void sprites_define_registers();
void sprites_power_on();
void sprites_reset_collisions();
void reset_sprite_state();
void build_sprite_tables();
void sprite_dma_line(int line, int hpos);
void collect_line_sprites();
void reset_sprite_collection();
uint32_t sprite_overlap_mask(const line_sprite_record* records, int first, int index, int end);
// CLXDAT gains the collisions of a line's records, found on every line with
// sprites whether or not it is drawn.
void find_line_collisions(const line_sprite_record* records, int count);
// The end of a line of a frame that is not drawn: its sprites are collected
// for the collisions alone.
void close_undrawn_line_sprites();
// Merges records into the line pixel buffer (or the HAM colour buffer).
void merge_line_sprites(const line_sprite_record* records, int count, uint8_t* pixels, int* ham_colours,
                        int ham, int dual, uint16_t bplcon2, const uint16_t* registers);
