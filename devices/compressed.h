// Opening of image files that may be compressed, through host
// decompression programs.
#pragma once

#include <cstdint>
#include <cstdio>

// The most a decompression program may write (256 MB); a test lowers it.
extern uint64_t decompressed_size_limit;

// compressed.cpp
// mode "rb" or "r+b" (the update goes to the unpacked copy).
FILE* open_maybe_compressed(const char* path, const char* mode);
// The same for a name Amiga code gave: path is relative to the mounted
// directory root_fd, and it and every suffixed candidate are reached
// through the file system's confinement (open_beneath), never by host path.
FILE* open_maybe_compressed_beneath(int root_fd, const char* path, const char* mode);
int close_maybe_compressed(FILE* stream);
void close_all_decompressed();
// target_fd -1: 1 when path (or path plus a known suffix) is recognised as
// compressed. Otherwise 1 when it was unpacked into target_fd with exit
// status 0.
int decompress_to_file(const char* path, int target_fd);
// One program on the compressed file open as source_fd (path names it in
// messages); target_fd -1 runs nothing and answers 1.
int run_decompressor(const char* program, int source_fd, const char* path, int target_fd);
int run_lha_extract(int source_fd, const char* path, int target_fd);
int run_unzip_adf(int source_fd, const char* path, int target_fd);
