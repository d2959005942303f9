/*
 * Gives a test its own X server for as long as it needs one. The server reports its chosen display
 * number through a pipe, and reading that number also serves as the wait for start-up. The pid
 * returned must later go to stop_xvfb, which ends and reaps the server.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xvfb_test {

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

pid_t start_xvfb(const char* screen, char (&display)[64]) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);  // its start-up chatter
        if (null_fd >= 0) dup2(null_fd, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that exits early gives end of file instead of a
    // read that blocks forever.
    close(fds[1]);
    char text[32] = {};
    size_t got = 0;
    while (pid > 0 && got < sizeof text - 1) {
        const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
        if (std::strchr(text, '\n')) break;
    }
    close(fds[0]);
    if (pid < 0 || got == 0) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        return -1;
    }
    text[std::strcspn(text, "\n")] = 0;
    std::snprintf(display, sizeof display, ":%s", text);
    return pid;
}

void stop_xvfb(pid_t pid) {
    // A failed start gives -1, and kill(-1) would signal every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace xvfb_test
