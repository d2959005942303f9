// Keeping the emulated machine at the real machine's pace: each frame end
// adds the frame's colour clocks to the emulated time and, when that lies
// ahead of the host's monotonic clock, waits until it is due with an
// absolute sleep, which costs no host work and lets no drift build up.
#include "host/pace.h"

#include <cerrno>
#include <ctime>

#include "chipset/events.h"

constexpr int64_t NS_PER_SECOND = 1000000000;

static int64_t monotonic_now_ns() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NS_PER_SECOND + now.tv_nsec;
}

// A signal (the interrupt key, a quit) ends the sleep early; the due time
// is absolute, so sleeping on until it is the same wait.
static void monotonic_sleep_until_ns(int64_t due) {
    struct timespec until;
    until.tv_sec = (time_t)(due / NS_PER_SECOND);
    until.tv_nsec = (long)(due % NS_PER_SECOND);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

const pace_clock_ops monotonic_pace_clock = {monotonic_now_ns, monotonic_sleep_until_ns};
pace_clock_ops pace_clock = monotonic_pace_clock;
frame_pace_state frame_pace;

void frame_pace_reset() { frame_pace = {}; }

static void restart_pace(int64_t now) {
    frame_pace.base_ns = now;
    frame_pace.clocks = 0;
}

void pace_frame(uint32_t colour_clocks) {
    frame_pace_state& p = frame_pace;
    const int64_t now = pace_clock.now_ns();
    if (!p.started) {
        p.started = 1;
        restart_pace(now);
        return;
    }
    p.clocks += colour_clocks;
    while (p.clocks >= (int64_t)COLOUR_CLOCK_HZ) {
        p.clocks -= COLOUR_CLOCK_HZ;
        p.base_ns += NS_PER_SECOND;
    }
    const int64_t due = p.base_ns + p.clocks * NS_PER_SECOND / (int64_t)COLOUR_CLOCK_HZ;
    if (now - due > PACE_LATE_LIMIT_NS) {
        p.resyncs++;
        restart_pace(now);
        return;
    }
    if (due > now) pace_clock.sleep_until_ns(due);
}
