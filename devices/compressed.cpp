// Opening of image files. No decompression command is run yet: every file
// is opened directly.
#include "devices/compressed.h"

FILE* open_maybe_compressed(const char* path, const char* mode) { return std::fopen(path, mode); }

void close_maybe_compressed(FILE* stream) {
    if (stream) std::fclose(stream);
}

void close_all_decompressed() {}
