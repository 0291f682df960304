// How long a run of latency under load takes: the chase's block and chain, the load arrays,
// the busy loop's calibration, then the idle point and one per delay.

#include "hierarchy/LoadedLatency.h"

#include "hierarchy/Estimates.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

double EstimatedSeconds(const LoadedSettings& Settings, const Topology& Topo) {
    if (RefusedSettings([&] { CheckLoadedSettings(Settings, Topo); }))
        return 0;
    const LoadedSettings s = LoadedSettingsAsRun(Settings, Topo);
    const uint64_t line = Topo.LineBytes();
    const uint64_t lines = s.size_bytes / line;
    // The chase's block and chain, the load arrays with their first pass, the busy loop's
    // calibration (rounds of a few milliseconds until two agree), then the idle point and one
    // per delay, each warmed up and timed.
    double seconds = BlockSeconds(s.size_bytes, s.pages) + ChainSeconds(lines, s.size_bytes) +
                     2 * ArraysSeconds(s.load_bytes) + 0.1;
    seconds += static_cast<double>(s.delays.size() + 1) *
               (RunsSeconds(s.repeats, s.min_run_seconds) +
                ChaseWarmupGuess(lines, s.size_bytes, s.min_run_seconds, Topo));
    return seconds;
}

} // namespace vemra::hierarchy
