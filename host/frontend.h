// Operations the core and the chips call on the host front end. The table
// starts out headless (no window, frames dropped); the X11 front end puts
// its own operations in before start-up.
#pragma once

struct host_frontend_ops {
    int (*open_x_display)();
    int (*host_display_open)();
    void (*host_display_close)();
    void (*poll_host_events)();
};

extern host_frontend_ops host_frontend;
extern const host_frontend_ops headless_frontend;

inline int open_x_display() { return host_frontend.open_x_display(); }
inline int host_display_open() { return host_frontend.host_display_open(); }
inline void host_display_close() { host_frontend.host_display_close(); }
inline void poll_host_events() { host_frontend.poll_host_events(); }

// x11_display.cpp (the X11 front end library)
void install_x11_frontend();
