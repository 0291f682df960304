#pragma once
// What a running test tells its caller before each point.

#include <cstddef>
#include <functional>
#include <string>

namespace vemra::hierarchy {

struct RunProgress {
    size_t index = 0; // the point about to be measured, 0-based
    size_t count = 0; // points in the whole run
    std::string what; // "random 64K", "triad 2 threads 16M"
    std::string test; // "latency-sweep", ...
};
// Called on the run's thread before each point.
using ProgressFn = std::function<void(const RunProgress&)>;

} // namespace vemra::hierarchy
