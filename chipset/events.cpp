#include "chipset/events.h"

event_entry event_table[EVENT_SLOTS];
uint32_t cycle_counter;
uint32_t next_event_cycle = 0xFFFFFFFF;

void recompute_next_event() {
    uint32_t distance = 0xFFFFFFFF;
    for (const event_entry& e : event_table) {
        if (!e.active) continue;
        uint32_t d = e.time - cycle_counter;
        if (d < distance) distance = d;
    }
    next_event_cycle = cycle_counter + distance;
}
