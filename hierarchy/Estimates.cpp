#include "hierarchy/Estimates.h"

#include "hierarchy/KernelTable.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Sizes.h"

#include <algorithm>
#include <cmath>

namespace vemra::hierarchy {

namespace {

constexpr double GiBytes = 1024.0 * 1024.0 * 1024.0;

// Measured on a 2-processor virtual machine (4K host pages), where the first write to each
// page costs microseconds: a gigabyte's pages written the first time by both processors in
// 0.9-1.1 s with 4k pages and 0.9-1.2 s with 2m pages; a random chain built through a
// gigabyte at 25-50 ns a line (misses overlapped), through a block the caches hold at a few ns.
constexpr double SmallPageSecondsPerGiB = 1.0;
constexpr double HugePageSecondsPerGiB = 1.0;
constexpr double ChainSecondsPerLine = 35e-9;
// The bandwidth kernels' arrays: mapped and zeroed by the threads (quickly where the pages
// were just given back), filled before each point and checked after it: 0.12 s a gigabyte of
// arrays, measured on the same machine.
constexpr double ArraysSecondsPerGiB = 0.12;

double Gib(uint64_t Bytes) {
    return static_cast<double>(Bytes) / GiBytes;
}

uint64_t SecondLevelBytes(const Topology& Topo) {
    uint64_t bytes = 0;
    for (const CacheInfo& cache : Topo.DataCaches())
        if (cache.level <= 2)
            bytes = std::max(bytes, cache.bytes);
    return bytes;
}

} // namespace

double ArraysSeconds(uint64_t Bytes) {
    return Gib(Bytes) * ArraysSecondsPerGiB;
}

double BlockSeconds(uint64_t Bytes, PageMode Pages) {
    return Gib(Bytes) *
           (Pages == PageMode::Huge2M ? HugePageSecondsPerGiB : SmallPageSecondsPerGiB);
}

double ChainSeconds(uint64_t Lines, uint64_t Bytes) {
    // Inside the caches an insertion is a few cycles; beyond them, a miss.
    const double share = std::min(1.0, static_cast<double>(Bytes) / (64.0 * 1024 * 1024));
    return static_cast<double>(Lines) * ChainSecondsPerLine * share;
}

double RunsSeconds(int Repeats, double MinRunSeconds) {
    // Each timed run is asked for 1.1 x the shortest and rounded up to whole laps where that
    // costs little; one more run's worth sets their length.
    return (1.15 * std::max(Repeats, 1) + 1) * MinRunSeconds;
}

double ChaseWarmupGuess(uint64_t Loads, uint64_t Bytes, double MinRunSeconds,
                        const Topology& Topo) {
    const double perLoad = Bytes <= SecondLevelBytes(Topo) ? 5e-9 : MemoryLoadSeconds;
    // A long lap's warm-up ends when the speed settles: after about five runs' length on a
    // quiet machine, after all of its time on a noisy one.
    constexpr double SettledRuns = 10;
    return std::min({WarmupSeconds(ChaseWarmupSeconds, MinRunSeconds), SettledRuns * MinRunSeconds,
                     static_cast<double>(Loads) * perLoad});
}

std::string AboutSeconds(double Seconds) {
    // A run under a second is not "about 1 s": one of a few tenths would be off by half.
    if (Seconds < 1)
        return "under 1 s";
    if (Seconds < 10)
        return "about " + std::to_string(static_cast<int>(std::lround(Seconds))) + " s";
    if (Seconds < 120)
        return "about " + std::to_string(static_cast<int>(std::lround(Seconds / 5) * 5)) + " s";
    return "about " + std::to_string(static_cast<int>(std::lround(Seconds / 60))) + " min";
}

} // namespace vemra::hierarchy
