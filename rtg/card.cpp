// The graphics card: no board yet, so its screen is never asked for.
#include "rtg/card.h"

int card_screen_requested;
int card_screen_shown;
card_state_record card_state;

void card_reset() {}
void card_screen_switched(int) {}
