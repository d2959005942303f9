#include <fcntl.h>
#include <unistd.h>

#include "core/startup.h"
#include "host/frontend.h"

// Puts /dev/null on each of the standard descriptors 0 to 2 that is closed.
// Otherwise the next file opened, the X connection first of all, would take
// the free number, and messages meant for standard output or standard error
// would go into it. Returns 0 when /dev/null cannot be opened.
static int open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) return 0;
        // The lowest free number is taken, which is fd: the ones below it
        // are open by now.
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    if (!open_missing_standard_streams()) return 1;
    install_x11_frontend();
    return run_program(argc, argv);
}
