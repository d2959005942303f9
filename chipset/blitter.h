// The blitter: registers, blit scheduling and the minterm functions.
#pragma once

#include <cstdint>

struct blit_params_record {
    int zero;  // no destination word other than 0 yet (DMACONR BZERO)
};

extern blit_params_record blit_params;
extern int blitter_state;  // 0 idle, else a blit is pending (DMACONR BBUSY)

// blitter.cpp
void blitter_define_registers();
void blitter_init_tables();
void blitter_event();
void blitter_reset();
