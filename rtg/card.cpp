// Card memory and the host refresh. Placeholders until the card unit is
// built: nothing is tracked or copied.
#include "rtg/card.h"

#include <cstdio>

int card_screen_requested;
int card_screen_shown;
card_state_record card_state;
pending_vram_line_record pending_vram_line = {-1, -1, 0, 0, 0};
uint8_t planar_to_chunky_table[256][8];

void card_memory_bank_init() {}
void flush_vram_line() {}
void refresh_rect(const uint8_t*, int, int, int, int, int) {}
void refresh_fill(const uint8_t*, int, int, int, int) {}
void refresh_rect_simple(const uint8_t*, int, int, int, int, int) {}
void picasso_refresh() {}
int renderinfo_on_screen(const uint8_t*) { return 0; }
void card_screen_switched(int) {}
void card_reset() {}
// The real table (the drawing calls' tests need it before modes.cpp
// arrives); modes.cpp's version replaces this one.
int GetBytesPerPixel(uint32_t rgb_format) {
    switch (rgb_format) {
        case 1:
            return 1;
        case 2:
        case 3:
            return 3;
        case 4:
        case 5:
            return 2;
        case 6:
        case 7:
        case 8:
        case 9:
            return 4;
        case 10:
        case 11:
        case 12:
        case 13:
            return 2;
        default:
            std::printf("ERROR - GetBytesPerPixel() was unsuccessful with 0x%x?!\n", (unsigned)rgb_format);
            return 0;
    }
}
uint32_t rtg_probe_card() { return 0; }
uint32_t rtg_init_board() { return 0; }
void card_calls_install() {}
