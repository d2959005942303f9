// The event table and its arming rule: every timed unit owns one slot and
// arms it through the helpers here, which keep next_event_cycle right.
#include "chipset/events.h"

// Keeps one cycle counter and the cycle of the nearest active event, so that stepping compares a
// single number instead of scanning the slots. Arming, moving or disarming a slot rescans the
// table at once, and a pass over the due slots rescans it again at its end. Code that changes an
// entry's time or active flag directly has to call recompute_next_event itself.
event_entry event_table[EVENT_SLOTS];
event_entry host_stop_event;
uint32_t cycle_counter;
uint32_t next_event_cycle = 0xFFFFFFFF;
int32_t event_countdown;
int stop_wait_jumps = 1;

void recompute_next_event() {
    uint32_t distance = 0xFFFFFFFF;
    for (const event_entry& e : event_table) {
        if (!e.active) continue;
        // Unsigned subtraction keeps the order right across the counter's wrap: time 5 at counter
        // 0xFFFFFFFE is 7 cycles away.
        const uint32_t d = e.time - cycle_counter;
        if (d < distance) distance = d;
    }
    if (host_stop_event.active) {
        const uint32_t d = host_stop_event.time - cycle_counter;
        if (d < distance) distance = d;
    }
    next_event_cycle = cycle_counter + distance;
    lower_event_countdown(distance);
}

void arm_event(int slot, uint32_t delay) {
    event_entry& e = event_table[slot];
    e.active = 1;
    e.last_time = cycle_counter;
    e.time = cycle_counter + (delay ? delay : 1);
    recompute_next_event();
}

void arm_event_at(int slot, uint32_t time, uint32_t last_time) {
    event_entry& e = event_table[slot];
    e.active = 1;
    e.last_time = last_time;
    // Ahead means within half the counter's range.
    const uint32_t ahead = time - cycle_counter;
    e.time = (ahead == 0 || ahead >= 0x80000000u) ? cycle_counter + 1 : time;
    recompute_next_event();
}

void rearm_event(int slot, uint32_t delay) {
    event_entry& e = event_table[slot];
    e.active = 1;
    e.time = cycle_counter + (delay ? delay : 1);
    recompute_next_event();
}

void disarm_event(int slot) {
    event_table[slot].active = 0;
    recompute_next_event();
}

void run_due_events() {
    for (int slot = 0; slot < EVENT_SLOTS; slot++) {
        // Read afresh: an earlier handler may have armed or disarmed it.
        const event_entry& e = event_table[slot];
        // A handler has to move or disarm its slot: an entry left at the current cycle gives
        // distance 0, and next_event_cycle then stays behind the counter.
        if (e.active && e.time == cycle_counter) e.handler();
    }
    if (host_stop_event.active && host_stop_event.time == cycle_counter) host_stop_event.handler();
    recompute_next_event();
}

void event_step_slow(uint32_t n) {
    event_countdown = 0;
    for (uint32_t i = 0; i < n; i++) {
        cycle_counter++;
        if (cycle_counter == next_event_cycle) run_due_events();
    }
}

void skip_idle_steps(uint32_t n) {
    const uint32_t distance = next_event_cycle - cycle_counter;
    if (n == 0 || distance <= n) return;
    // Stops short of the event in whole steps: with distance 10 and n 4 it advances 8, and the
    // next step of 4 meets the event.
    cycle_counter += (distance - 1) / n * n;
    event_countdown = 0;
}

void reload_event_countdown(uint32_t pending) {
    event_countdown = pending ? 0 : EVENT_COUNTDOWN_LIMIT;
    lower_event_countdown(next_event_cycle - cycle_counter);
}
