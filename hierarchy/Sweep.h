#pragma once
// What every sweep takes from its caller: the clock, progress reports and a way to stop.
// Nothing here is process-wide, so sweeps can run on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vemra::hierarchy {

// The time-stamp counter and its calibrated rate.
struct TscClock {
    double ticks_per_second = 0; // from the calibrated stopwatch
};

// Set from any thread (a signal handler, a Stop button); the sweep ends after the
// current point.
class CancelToken {
public:
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> FCancelled{false};
};

struct SweepProgress {
    size_t index = 0; // the point about to be measured, 0-based
    size_t count = 0; // points in the whole sweep
    std::string what; // "random 64K", "triad 2 threads 16M"
    std::string test; // "latency-sweep", ...
};
// Called on the sweep's thread before each point.
using ProgressFn = std::function<void(const SweepProgress&)>;

// Best, median and coefficient of variation (stddev / mean) of repeated figures.
struct Summary {
    double best = 0; // minimum for times, maximum for rates: see Summarize
    double median = 0;
    double cv = 0;
};
enum class Better { Lower, Higher };
Summary Summarize(std::vector<double> Values, Better Which);

// The engine's own generator for building chains (xoshiro256**), never shared.
class ChainRng {
public:
    explicit ChainRng(uint64_t Seed);
    uint64_t Next();
    uint64_t Below(uint64_t Bound); // uniform in [0, Bound), Bound > 0

private:
    uint64_t FState[4];
};

} // namespace vemra::hierarchy
