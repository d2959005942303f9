// The printer command on a pipe: started with fork and an argument vector,
// fed without blocking the emulator for long, and reaped when it exits.
#include "host/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/options.h"

constexpr size_t PRINTER_BUFFER_SIZE = 4096;
constexpr int PRINTER_WAIT_MS = 2000;  // longest wait for a full pipe or a closing job
constexpr int PRINTER_POLL_MS = 50;
constexpr int PRINTER_CHILD_FD_LIMIT = 4096;  // closed one by one where close_range is missing

static int printer_fd = -1;
static pid_t printer_pid = -1;
static uint8_t printer_buffer[PRINTER_BUFFER_SIZE];
static size_t printer_used;
static int printer_job_dropped;              // the rest of the job is thrown away
static std::vector<pid_t> printer_children;  // ended jobs whose command has not exited yet

static void reap_printer_children() {
    size_t kept = 0;
    for (const pid_t pid : printer_children) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == 0) printer_children[kept++] = pid;
    }
    printer_children.resize(kept);
}

static void forget_printer_child(pid_t pid) {
    int status;
    if (pid <= 0 || waitpid(pid, &status, WNOHANG) != 0) return;
    reap_printer_children();
    printer_children.push_back(pid);
}

int printer_commands_running() { return (int)printer_children.size(); }

// The command with its standard input on a pipe whose write end is ours;
// the child keeps no other descriptor of tyx than standard output and error.
int printer_start_job() {
    static int sigpipe_ignored;
    if (!sigpipe_ignored) {
        std::signal(SIGPIPE, SIG_IGN);
        sigpipe_ignored = 1;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        if (dup2(fds[0], 0) < 0) _exit(127);
        // Descriptors another unit opened without close-on-exec stay ours too.
        if (close_range(3, ~0u, 0) != 0)
            for (int fd = 3; fd < PRINTER_CHILD_FD_LIMIT; fd++) close(fd);
        execl("/bin/sh", "sh", "-c", printer_command, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    printer_fd = fds[1];
    printer_pid = pid;
    printer_used = 0;
    printer_job_dropped = 0;
    return 1;
}

static void close_printer_pipe() {
    if (printer_fd >= 0) close(printer_fd);
    printer_fd = -1;
    printer_used = 0;
    forget_printer_child(printer_pid);
    printer_pid = -1;
}

static void drop_printer_job(const char* why) {
    std::fprintf(stderr, "Printer command '%s' does not take its output (%s); the print job is dropped.\n",
                 printer_command, why);
    close_printer_pipe();
    printer_job_dropped = 1;
}

// Writes what the pipe takes now; 0 when the job had to be dropped.
static int write_printer_buffer() {
    size_t done = 0;
    while (done < printer_used) {
        const ssize_t n = write(printer_fd, printer_buffer + done, printer_used - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            drop_printer_job(n < 0 ? std::strerror(errno) : "nothing written");
            return 0;
        }
    }
    std::memmove(printer_buffer, printer_buffer + done, printer_used - done);
    printer_used -= done;
    return 1;
}

// Everything queued into the pipe, waiting at most PRINTER_WAIT_MS for a
// slow reader; 0 when the job was dropped.
static int drain_printer_buffer() {
    int waited = 0;
    while (printer_fd >= 0 && printer_used > 0) {
        if (!write_printer_buffer()) return 0;
        if (printer_used == 0) break;
        if (waited >= PRINTER_WAIT_MS) {
            drop_printer_job("it stopped reading");
            return 0;
        }
        pollfd p = {printer_fd, POLLOUT, 0};
        poll(&p, 1, PRINTER_POLL_MS);
        waited += PRINTER_POLL_MS;
    }
    return printer_fd >= 0;
}

void printer_put(int byte) {
    if (printer_job_dropped) return;
    if (printer_used == PRINTER_BUFFER_SIZE && !drain_printer_buffer()) return;
    printer_buffer[printer_used++] = (uint8_t)byte;
}

void printer_end_job() {
    if (!printer_job_dropped) drain_printer_buffer();
    close_printer_pipe();
    printer_job_dropped = 0;
}

void printer_flush() {
    if (printer_fd >= 0 && printer_used > 0) write_printer_buffer();
    if (!printer_children.empty()) reap_printer_children();
}

void printer_shutdown() {
    if (printer_fd >= 0 || printer_job_dropped) printer_end_job();
    for (int waited = 0; !printer_children.empty() && waited < PRINTER_WAIT_MS; waited += PRINTER_POLL_MS) {
        reap_printer_children();
        if (!printer_children.empty()) usleep(PRINTER_POLL_MS * 1000);
    }
}
