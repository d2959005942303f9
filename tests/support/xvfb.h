// An Xvfb server of a test's own, for the tests that open the X11 front end.
#pragma once

#include <sys/types.h>

namespace xvfb_test {

// True when the environment says CI (CI set, and not to "", "false" or "0"):
// a server that cannot be started is then a failure, not a skip.
bool under_ci();
// Starts Xvfb with one screen of the given geometry ("800x600x24") on a
// display it picks itself and writes its name (":N") into display; the
// server's pid, or -1 when it cannot be started.
pid_t start_xvfb(const char* screen, char (&display)[64]);
// Ends a server start_xvfb started.
void stop_xvfb(pid_t pid);

}  // namespace xvfb_test
