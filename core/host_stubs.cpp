/*
 * Small host services: an allocator that aborts when memory runs out, a joystick that reads as
 * centred with no buttons, a compare-and-copy and an assertion failure exit.
 */
#include "core/host_stubs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/log.h"

void* alloc_or_abort(size_t size) {
    // malloc(0) may return null, which would pass for exhaustion.
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        log_message("virtual memory exhausted\n");
        std::abort();
    }
    return p;
}

void read_host_joystick(int, int* direction, int* buttons) {
    *direction = 0;
    *buttons = 0;
}

int compare_and_copy(void* destination, const void* source, size_t length) {
    if (length == 0) return 0;
    // Compared first, since the copy destroys the old contents.
    int differs = std::memcmp(destination, source, length) != 0;
    std::memcpy(destination, source, length);
    return differs;
}

void failed_assertion(const char* file, unsigned line, const char* text) {
    std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", file, line, text);
    std::abort();
}
