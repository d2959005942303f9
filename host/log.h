// The shared log writer and its formatting buffer.
#pragma once

#include <cstddef>

constexpr size_t SCRATCH_TEXT_SIZE = 256;
extern char scratch_text[SCRATCH_TEXT_SIZE];

// log.cpp
// Writes text unchanged to standard error; adds no line break.
void log_message(const char* text);
// Formats into scratch_text (bounded, truncating) and writes it.
void log_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
