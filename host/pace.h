// The pace of the emulated machine against the host's monotonic clock: at
// each frame end the X11 front end waits until the frame is due, so that
// the machine runs as fast as a real one. The clock is a record of two
// operations, so tests can put in a clock of their own.
#pragma once

#include <cstdint>

struct pace_clock_ops {
    int64_t (*now_ns)();                  // monotonic host time in nanoseconds
    void (*sleep_until_ns)(int64_t due);  // returns at or after due
};
extern pace_clock_ops pace_clock;
extern const pace_clock_ops monotonic_pace_clock;

// The emulated time since base_ns is the colour clocks counted; whole
// seconds of them are folded into base_ns, so the due time is exact and no
// rounding error builds up.
struct frame_pace_state {
    int started;      // 0 until the first frame end: the pace starts there
    int64_t base_ns;  // host time at which the counted colour clocks began
    int64_t clocks;   // colour clocks since base_ns, below one second's worth
    int resyncs;      // times the pace restarted from now
};
extern frame_pace_state frame_pace;

// A host later than this behind the machine's time restarts the pace from
// now instead of running a burst of frames to catch up (a slow host, the
// debugger holding the machine): a few frames.
constexpr int64_t PACE_LATE_LIMIT_NS = 100000000;

// pace.cpp
void frame_pace_reset();  // not started; the next frame end starts the pace
// A frame of the given length in colour clocks has ended: waits until its
// due time when the machine is ahead of the host.
void pace_frame(uint32_t colour_clocks);
