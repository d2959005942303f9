// What the benchmark programs share of their command lines.
#pragma once

#include <string>
#include <vector>

// A workload runs when no name was given or its name was.
inline bool workload_chosen(const std::vector<std::string>& chosen, const char* name) {
    if (chosen.empty()) return true;
    for (const std::string& c : chosen)
        if (c == name) return true;
    return false;
}
