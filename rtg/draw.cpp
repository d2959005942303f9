// The card's drawing calls. Placeholders until they are built: every
// drawing call is left to the Amiga-side driver.
#include "rtg/card.h"

void build_planar_to_chunky_table() {}
void card_drawing_calls_install() {}
