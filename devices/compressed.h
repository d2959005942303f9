// Opening of possibly compressed image files.
#pragma once

#include <cstdio>

// compressed.cpp
FILE* open_maybe_compressed(const char* path, const char* mode);
void close_maybe_compressed(FILE* stream);
void close_all_decompressed();
