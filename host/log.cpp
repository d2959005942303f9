/*
 * Sends plain or printf-style messages to standard error at once, the formatted ones by way of the
 * shared scratch_text.
 */
#include "host/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char scratch_text[SCRATCH_TEXT_SIZE];

void log_message(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void log_format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(scratch_text, sizeof scratch_text, format, ap);
    va_end(ap);
    log_message(scratch_text);
}
