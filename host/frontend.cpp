// The host front-end table. Until a front end installs its operations the
// machine runs headless: there is always a "display", no window, and the
// frames are dropped.
#include "host/frontend.h"

static int headless_open_x_display() { return 1; }
static int headless_display_open() { return 1; }
static void headless_display_close() {}
static void headless_poll_host_events() {}

const host_frontend_ops headless_frontend = {headless_open_x_display, headless_display_open,
                                             headless_display_close, headless_poll_host_events};

host_frontend_ops host_frontend = {headless_open_x_display, headless_display_open, headless_display_close,
                                   headless_poll_host_events};
