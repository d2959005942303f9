// Allocation that never returns null, the host joystick reader of this
// build, and the compare-and-copy the display code uses.
#pragma once

#include <cstddef>
#include <cstdint>

// host_stubs.cpp
void* alloc_or_abort(size_t size);
void read_host_joystick(int number, int* direction, int* buttons);
int compare_and_copy(void* destination, const void* source, size_t length);
// An internal consistency check failed: "%s:%u: failed assertion `%s'" and abort.
[[noreturn]] void failed_assertion(const char* file, unsigned line, const char* text);
