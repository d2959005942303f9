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
    uint32_t time;       // the cycle_counter value at which the slot is due
    uint32_t last_time;  // the slot's previous firing or arming
    void (*handler)();
};

extern event_entry event_table[EVENT_SLOTS];
// Not part of the machine: benches and tests stop the run loop with it
// after a given number of cycles. It runs after slot 10 in a pass.
extern event_entry host_stop_event;
extern uint32_t cycle_counter;
extern uint32_t next_event_cycle;
// 1: a stopped processor jumps straight to its next due event; 0: it steps
// cpu_speed cycles per pass (the same events at the same cycles, slower).
extern int stop_wait_jumps;

constexpr uint32_t CYCLES_PER_LINE = 227;
constexpr int LINES_PER_FRAME = 312;           // 313 in a long frame
constexpr uint32_t COLOUR_CLOCK_HZ = 3546895;  // PAL colour clocks per second

// events.cpp
// cycle_counter + the smallest unsigned (time - cycle_counter) over the
// active slots, 0xFFFFFFFF away when none is active.
void recompute_next_event();
// The one way a unit arms its slot: active, last_time = now, time = now +
// delay. A delay of 0 is taken as 1: the slot fires on the next cycle
// rather than never (an event for the cycle now running is already past).
void arm_event(int slot, uint32_t delay);
// Arms for an absolute time with a given last_time; the time must lie ahead
// (a time at or behind cycle_counter fires on the next cycle).
void arm_event_at(int slot, uint32_t time, uint32_t last_time);
// Moves an active slot's time without touching last_time (delay 0 as above).
void rearm_event(int slot, uint32_t delay);
void disarm_event(int slot);
// Every slot due at cycle_counter, in slot order, each read when its turn
// comes; then next_event_cycle afresh.
void run_due_events();
// n single cycles, running the events that fall due on the way: the event
// step when the next event lies within the step (newcpu.cpp has the rest).
void event_step_slow(uint32_t n);
// The whole steps of n cycles a stopped processor would take before the
// step that reaches the next event, done at once.
void skip_idle_steps(uint32_t n);
