// The graphics card: its state, its calls and the card screen.
#pragma once

extern int card_screen_requested;  // asked for by the card's switch call
extern int card_screen_shown;      // what the frame end last switched to

// card.cpp
void card_reset();
void card_screen_switched(int on);
