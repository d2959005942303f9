// The graphics card: its state, its calls and the card screen.
#pragma once

extern int card_screen_requested;  // asked for by the card's switch call
extern int card_screen_shown;      // what the frame end last switched to

// The displayed mode of the card, as far as it is known yet.
struct card_state_record {
    int x_offset, y_offset;  // panning
};
extern card_state_record card_state;

// card.cpp
void card_reset();
void card_screen_switched(int on);
