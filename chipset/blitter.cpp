// The blitter: no blit is performed yet, so it is never busy.
#include "chipset/blitter.h"

#include "chipset/custom.h"

blit_params_record blit_params;
int blitter_state;

void blitter_event() { disarm_event(EV_BLITTER); }
void blitter_init_tables() {}
void blitter_define_registers() {}

void blitter_reset() {
    blitter_state = 0;
    blit_params = blit_params_record{};
}
