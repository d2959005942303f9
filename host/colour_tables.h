// Colour tables: the host pixel value of every 12-bit Amiga colour, built
// once for the host visual, and the ordered dither of rows for visuals too
// poor for direct colours. Nothing here talks to X; the allocator the
// builders call does.
#pragma once

#include <cstdint>

constexpr int AMIGA_COLOURS = 4096;  // R << 8 | G << 4 | B, 4 bits per gun

// Hands out a colour cell showing (r, g, b), 4-bit levels; 1 = done.
typedef int (*colour_allocator)(int r, int g, int b, int* pixel);

extern int host_colour_table[AMIGA_COLOURS];
extern int colour_distance[AMIGA_COLOURS];
extern const int dither_matrix[4][4];
// [row][column][colour]; columns 4-7 repeat 0-3 so that four consecutive
// columns never wrap.
extern uint8_t dither_table[4][8][AMIGA_COLOURS];
extern int colour_cube_size;  // 0: 256

// colour_tables.cpp
uint32_t scale_colour_component(int v, int bits, int shift);
void build_host_colour_table(int red_bits, int green_bits, int blue_bits, int red_shift, int green_shift,
                             int blue_shift);
void build_colour_cube(colour_allocator allocate);
void build_grey_dither(int levels, colour_allocator allocate);
void build_grey_dither_for_depth(int bits, colour_allocator allocate);
void build_colour_dither(int bits, colour_allocator allocate);
void dither_row(uint8_t* destination, const uint16_t* source, int x, int y, int count, int bits);
// Repeats each entry across 32 bits for 1 and 2 bytes per pixel.
void replicate_host_colours(int bytes_per_pixel);
// Byte order of the server differs: each entry swapped for its pixel size.
void swap_host_colour_bytes(int bytes_per_pixel);
// Mask of a TrueColor channel -> its bit count and shift.
void channel_mask_bits(unsigned long mask, int* bits, int* shift);
void set_colour_cube_size(int n);
void colour_tables_init();
