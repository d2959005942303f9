// What the benchmark programs share of their command lines.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A workload runs when no name was given or its name was.
inline bool workload_chosen(const std::vector<std::string>& chosen, const char* name) {
    if (chosen.empty()) return true;
    for (const std::string& c : chosen)
        if (c == name) return true;
    return false;
}

// The frame benchmarks' command line: [--short] [--frames N] [workload ...].
struct frame_bench_args {
    int frames;
    std::vector<std::string> chosen;
};
inline frame_bench_args parse_frame_bench_args(int argc, char** argv, int frames, int short_frames) {
    frame_bench_args a{frames, {}};
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--short") == 0)
            a.frames = short_frames;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            a.frames = std::atoi(argv[++i]);
        else
            a.chosen.push_back(argv[i]);
    }
    return a;
}
