/* Drives a program on a pseudo-terminal, as a user at a terminal would.
 *
 *   pty_tool SCRIPT LOG PROGRAM [ARGUMENTS...]
 *
 * The program runs in a session of its own with the pty as its controlling
 * terminal, standard input and output (standard error is ours). Everything
 * it writes goes to LOG, carriage returns removed. SCRIPT has one step per
 * line; in TEXT, \n stands for a line break:
 *   expect TEXT   wait until TEXT appears after the last match, then go past it
 *   send TEXT     type TEXT and Return
 *   intr          type the interrupt character (Ctrl-C)
 *   eof           type the end-of-file character (Ctrl-D)
 *   sleep MS      wait, reading what comes
 *   exit N        wait for the program to end with status N
 * A step that fails prints why on standard output and the tool ends with
 * status 1 after killing the program; every step passing gives 0. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define STEP_SECONDS 20

static int master = -1;
static pid_t child = -1;
static char* seen;
static size_t seen_length, seen_capacity, mark;
static FILE* log_file;

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

/* Reads what the program wrote within ms milliseconds; 0 at end of output. */
static int take_output(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 1;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; i++) {
        if (buffer[i] == '\r') continue;
        if (seen_length + 1 >= seen_capacity) {
            seen_capacity = seen_capacity ? 2 * seen_capacity : 65536;
            seen = realloc(seen, seen_capacity);
            if (!seen) abort();
        }
        seen[seen_length++] = buffer[i];
        fputc(buffer[i], log_file);
    }
    seen[seen_length] = 0;
    fflush(log_file);
    return 1;
}

static void unescape(char* text) {
    char* out = text;
    for (char* in = text; *in; in++) {
        if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            in++;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

static void give_up(int line, const char* what) {
    printf("pty_tool: script line %d: %s\n", line, what);
    if (child > 0) kill(child, SIGKILL);
    exit(1);
}

static void type_bytes(const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(master, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= (size_t)w;
    }
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: pty_tool SCRIPT LOG PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    FILE* script = fopen(argv[1], "r");
    log_file = fopen(argv[2], "w");
    if (!script || !log_file) return 2;
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) return 2;
    const char* slave_name = ptsname(master);
    if (!slave_name) return 2;
    child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        setsid();
        int slave = open(slave_name, O_RDWR); /* becomes the controlling terminal */
        if (slave < 0) _exit(127);
        dup2(slave, 0);
        dup2(slave, 1);
        if (slave > 1) close(slave);
        close(master);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    struct termios t;
    if (tcgetattr(master, &t) != 0) return 2;
    char line[4096];
    int number = 0;
    while (fgets(line, sizeof line, script)) {
        number++;
        line[strcspn(line, "\n")] = 0;
        char* arg = strchr(line, ' ');
        if (arg)
            *arg++ = 0;
        else
            arg = line + strlen(line);
        unescape(arg);
        if (!strcmp(line, "expect")) {
            long end = now_ms() + STEP_SECONDS * 1000L;
            char* at;
            while (!(seen && (at = strstr(seen + mark, arg)))) {
                if (now_ms() > end || !take_output(100)) give_up(number, "expected text did not come");
            }
            mark = (size_t)(at - seen) + strlen(arg);
        } else if (!strcmp(line, "send")) {
            type_bytes(arg, strlen(arg));
            type_bytes("\n", 1);
        } else if (!strcmp(line, "intr")) {
            char c = (char)t.c_cc[VINTR];
            type_bytes(&c, 1);
        } else if (!strcmp(line, "eof")) {
            char c = (char)t.c_cc[VEOF];
            type_bytes(&c, 1);
        } else if (!strcmp(line, "sleep")) {
            long end = now_ms() + atol(arg);
            while (now_ms() < end) take_output((int)(end - now_ms()) + 1);
        } else if (!strcmp(line, "exit")) {
            long end = now_ms() + STEP_SECONDS * 1000L;
            int status = 0;
            for (;;) {
                take_output(50);
                pid_t r = waitpid(child, &status, WNOHANG);
                if (r == child) break;
                if (now_ms() > end) give_up(number, "the program did not end");
            }
            child = -1;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != atoi(arg)) {
                printf("pty_tool: script line %d: status %d, expected %s\n", number,
                       WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), arg);
                return 1;
            }
        } else if (line[0] && line[0] != '#') {
            give_up(number, "unknown step");
        }
    }
    if (child > 0) kill(child, SIGKILL);
    return 0;
}
