// Colour tables: host pixel values of the 4096 Amiga colours from a
// TrueColor visual's channel masks, a colour cube with exact extra cells for
// 8-bit colormaps, and the 4 x 4 ordered dither for poorer visuals.
#include "host/colour_tables.h"

#include <cstdlib>

#include "host/log.h"

// Fills the global tables through one of several alternative builders. build_host_colour_table and
// build_colour_cube store real pixel values in host_colour_table; the two dither builders turn it
// into an identity map and put the pixels in dither_table, which dither_row then reads.
// replicate_host_colours and swap_host_colour_bytes rewrite host_colour_table in place, so they
// belong after a builder. set_colour_cube_size matters only before build_colour_cube, and
// channel_mask_bits yields the bit counts and shifts that build_host_colour_table takes.
int host_colour_table[AMIGA_COLOURS];
int colour_distance[AMIGA_COLOURS];
// Thresholds run from 0 to 14, the largest remainder of a division by 15, so a remainder never
// exceeds the highest one.
const int dither_matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {14, 7, 13, 5}};
uint8_t dither_table[4][8][AMIGA_COLOURS];
int colour_cube_size;

constexpr int DEFAULT_CELLS = 256;

static int red_of(int c) { return c >> 8; }
static int green_of(int c) { return (c >> 4) & 15; }
static int blue_of(int c) { return c & 15; }

// The scratch array of cell pixel values every builder needs.
static int* cell_scratch(int count) {
    // Zeroed, so a cell the allocator leaves unwritten reads as pixel 0; the builders ignore the
    // allocator's result. The caller frees the array.
    int* cells = static_cast<int*>(std::calloc((size_t)count, sizeof(int)));
    if (!cells) {
        log_message("Not enough mem for colormap!\n");
        std::abort();
    }
    return cells;
}

// Repeats the 4-bit level through 32 bits and keeps the top ones, so 15 becomes all ones at any
// width. Level 10 in 5 bits at shift 11: 0xAAAAAAAA >> 27 is 21, giving 0xA800.
uint32_t scale_colour_component(int v, int bits, int shift) {
    // With 0 bits the shift below would be by 32, which is undefined.
    if (bits <= 0) return 0;
    const uint32_t repeated = (uint32_t)v * 0x11111111u;
    return (repeated >> (32 - bits)) << shift;
}

void build_host_colour_table(int red_bits, int green_bits, int blue_bits, int red_shift, int green_shift,
                             int blue_shift) {
    for (int c = 0; c < AMIGA_COLOURS; c++)
        host_colour_table[c] = (int)(scale_colour_component(red_of(c), red_bits, red_shift) |
                                     scale_colour_component(green_of(c), green_bits, green_shift) |
                                     scale_colour_component(blue_of(c), blue_bits, blue_shift));
}

void build_colour_cube(colour_allocator allocate) {
    const int n = colour_cube_size ? colour_cube_size : DEFAULT_CELLS;
    int* cells = cell_scratch(n);
    // Finds the largest cube that fits: 256 cells give k = 6, using 216 and leaving 40 for exact
    // colours.
    int k = 1;
    while ((k + 1) * (k + 1) * (k + 1) <= n) k++;
    auto level = [k](int i) { return k > 1 ? 15 * i / (k - 1) : 0; };
    for (int ri = 0; ri < k; ri++)
        for (int gi = 0; gi < k; gi++)
            for (int bi = 0; bi < k; bi++)
                allocate(level(ri), level(gi), level(bi), &cells[(ri * k + gi) * k + bi]);
    int allocated = k * k * k;

    // Rounds to the nearest level. With k = 6, 5 gives 25 / 15 = 1 remainder 10, so index 2 (level
    // 6); 4 leaves remainder 5 and stays at index 1 (level 3).
    auto index_of = [k](int c) {
        int e = c * (k - 1) / 15;
        if (c * (k - 1) % 15 > 8 && e < k - 1) e++;
        return e;
    };
    int greatest = 0;
    for (int c = 0; c < AMIGA_COLOURS; c++) {
        const int r = red_of(c), g = green_of(c), b = blue_of(c);
        const int ri = index_of(r), gi = index_of(g), bi = index_of(b);
        host_colour_table[c] = cells[(ri * k + gi) * k + bi];
        colour_distance[c] = std::abs(level(ri) - r) + std::abs(level(gi) - g) + std::abs(level(bi) - b);
        if (colour_distance[c] > greatest) greatest = colour_distance[c];
    }

    // The worst-matched colours get exact cells of their own while cells last.
    while (greatest > 0 && allocated < n) {
        int next = 0;
        // One pass serves every colour at the greatest distance and finds the next smaller
        // distance for the following pass.
        for (int c = AMIGA_COLOURS - 1; c >= 0; c--) {
            if (colour_distance[c] == greatest) {
                if (allocated < n) {
                    allocate(red_of(c), green_of(c), blue_of(c), &host_colour_table[c]);
                    allocated++;
                }
                // Cleared even when no cell was left, in which case the colour keeps its cube
                // cell; otherwise a later pass would pick this distance up again.
                colour_distance[c] = 0;
            } else if (colour_distance[c] > next) {
                next = colour_distance[c];
            }
        }
        greatest = next;
    }
    std::free(cells);
}

static void set_dither_entry(int row, int column, int colour, int pixel) {
    dither_table[row][column][colour] = (uint8_t)pixel;
    dither_table[row][column + 4][colour] = (uint8_t)pixel;
}

// Needs at least 2 levels, because last is a divisor.
void build_grey_dither(int levels, colour_allocator allocate) {
    for (int c = 0; c < AMIGA_COLOURS; c++) host_colour_table[c] = c;
    int* cells = cell_scratch(levels);
    const int last = levels - 1;
    for (int i = 0; i <= last; i++) {
        const int a = (last / 2 + 15 * i) / last;
        allocate(a, a, a, &cells[i]);
    }
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++) {
            const int t = dither_matrix[row][column];
            for (int c = 0; c < AMIGA_COLOURS; c++) {
                // The weights add up to 256, so lum / 256 is the lower grey and the remainder
                // decides how often the next one shows. For 0x888 and 4 levels, lum is 136 * 3 =
                // 408: grey 1, remainder 152, so the 9 positions with t up to 8 take grey 2. White
                // lands exactly on last, where j + 1 would overrun cells.
                const int lum = ((77 * red_of(c) + 151 * green_of(c) + 28 * blue_of(c)) / 15) * last;
                const int j = lum / 256;
                set_dither_entry(row, column, c, (j < last && 17 * t < lum % 256) ? cells[j + 1] : cells[j]);
            }
        }
    std::free(cells);
}

void build_grey_dither_for_depth(int bits, colour_allocator allocate) {
    build_grey_dither(1 << bits, allocate);
}

void build_colour_dither(int bits, colour_allocator allocate) {
    const int n = 1 << bits;
    int* cells = cell_scratch(n);
    for (int c = 0; c < AMIGA_COLOURS; c++) host_colour_table[c] = c;
    int k = 1;
    while ((k + 1) * (k + 1) * (k + 1) <= n) k++;
    const int blues = k;
    // Spare cells go to green first, then red. 16 cells give k = 2, greens 3 (12 cells) and reds
    // 2, since 3 * 3 * 2 = 18 is too many.
    const int greens = (k * (k + 1) * k <= n) ? k + 1 : k;
    const int reds = (greens == k + 1 && (k + 1) * (k + 1) * k <= n) ? k + 1 : k;
    auto level = [](int i, int count) { return count > 1 ? 15 * i / (count - 1) : 0; };
    for (int ri = 0; ri < reds; ri++)
        for (int gi = 0; gi < greens; gi++)
            for (int bi = 0; bi < blues; bi++)
                allocate(level(ri, reds), level(gi, greens), level(bi, blues),
                         &cells[(ri * greens + gi) * blues + bi]);
    // Rounds up where the remainder beats the threshold: level 8 with 2 shades leaves remainder 8,
    // so half of the 16 positions are lit.
    auto index_of = [](int c, int count, int t) {
        int e = c * (count - 1) / 15;
        if (c * (count - 1) % 15 > t) e++;
        return e < count - 1 ? e : count - 1;
    };
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++) {
            const int t = dither_matrix[row][column];
            for (int c = 0; c < AMIGA_COLOURS; c++) {
                const int ri = index_of(red_of(c), reds, t);
                const int gi = index_of(green_of(c), greens, t);
                const int bi = index_of(blue_of(c), blues, t);
                set_dither_entry(row, column, c, cells[(ri * greens + gi) * blues + bi]);
            }
        }
    std::free(cells);
}

// Works in groups of four pixels; a remainder of count below four is not written. Below 8 bits,
// pixels are packed with the leftmost in the high bits, and a byte is stored only once full, so
// bits must divide 8 and each pixel must fit in it.
void dither_row(uint8_t* destination, const uint16_t* source, int x, int y, int count, int bits) {
    const int row = y & 3;
    const int base = x & 3;
    const uint8_t* columns[4] = {dither_table[row][base], dither_table[row][base + 1],
                                 dither_table[row][base + 2], dither_table[row][base + 3]};
    if (bits == 8) {
        for (int p = 0; p + 3 < count; p += 4)
            for (int k = 0; k < 4; k++) *destination++ = columns[k][source[p + k] & 0xFFF];
        return;
    }
    int shift = 8;
    uint8_t byte = 0;
    for (int p = 0; p + 3 < count; p += 4)
        for (int k = 0; k < 4; k++) {
            shift -= bits;
            byte |= (uint8_t)(columns[k][source[p + k] & 0xFFF] << shift);
            if (shift == 0) {
                *destination++ = byte;
                byte = 0;
                shift = 8;
            }
        }
}

void replicate_host_colours(int bytes_per_pixel) {
    if (bytes_per_pixel != 1 && bytes_per_pixel != 2) return;
    const uint32_t factor = bytes_per_pixel == 1 ? 0x01010101u : 0x00010001u;
    // Masking first keeps higher bits from mixing into the copies, and makes a second call
    // harmless.
    const uint32_t mask = bytes_per_pixel == 1 ? 0xFFu : 0xFFFFu;
    for (int& v : host_colour_table) v = (int)(((uint32_t)v & mask) * factor);
}

void swap_host_colour_bytes(int bytes_per_pixel) {
    for (int& v : host_colour_table) {
        const uint32_t u = (uint32_t)v;
        if (bytes_per_pixel == 2) {
            // Only the low 16 bits are read and the result fills both halves, so 0x1234 becomes
            // 0x34123412 whether or not the entry was replicated before.
            const uint32_t low = ((u & 0xFF) << 8) | ((u >> 8) & 0xFF);
            v = (int)(low * 0x00010001u);
        } else if (bytes_per_pixel == 4) {
            v = (int)__builtin_bswap32(u);
        }
    }
}

void channel_mask_bits(unsigned long mask, int* bits, int* shift) {
    *bits = 0;
    *shift = 0;
    // An empty mask has no set bit to stop the loop below.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    // Counts just the lowest unbroken run of ones: 0xF800 gives shift 11 and 5 bits.
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

void set_colour_cube_size(int n) { colour_cube_size = n; }

void colour_tables_init() {}
