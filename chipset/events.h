// The event table: timed work of the chips in colour-clock cycles.
#pragma once

#include <cstdint>

enum event_slot : int {
    EV_LINE_END = 0,
    EV_COPPER = 1,
    EV_CIA = 2,
    EV_BLITTER = 3,
    EV_DISK_DMA = 4,
    EV_DISK_INDEX = 5,
    EV_AUDIO0 = 6,
    EV_AUDIO1 = 7,
    EV_AUDIO2 = 8,
    EV_AUDIO3 = 9,
    EV_AUDIO_OUTPUT = 10,
    EVENT_SLOTS = 11,
};

struct event_entry {
    int active;
    uint32_t time;
    uint32_t last_time;
    void (*handler)();
};

extern event_entry event_table[EVENT_SLOTS];
extern uint32_t cycle_counter;
extern uint32_t next_event_cycle;

constexpr uint32_t CYCLES_PER_LINE = 227;
constexpr int LINES_PER_FRAME = 312;

// events.cpp
// cycle_counter + the smallest unsigned (time - cycle_counter) over the
// active slots, 0xFFFFFFFF away when none is active.
void recompute_next_event();
