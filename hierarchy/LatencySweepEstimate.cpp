// How long a latency sweep takes: its largest block's pages and chain, then each size's warm-up
// and timed runs.

#include "hierarchy/LatencySweep.h"

#include "hierarchy/Estimates.h"
#include "hierarchy/Sizes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

double EstimatedSeconds(const LatencySettings& Settings, const Topology& Topo) {
    if (RefusedSettings([&] { CheckLatencySettings(Settings, Topo); }))
        return 0;
    const LatencySettings s = LatencySettingsAsRun(Settings, Topo);
    const ChainPlaces places = ChainPlacesOf(s);
    const bool paged = s.pattern == ChasePattern::Page;
    const std::vector<uint64_t> xs =
        paged ? SweepSizes(std::max(s.min_bytes, 2 * places.spacing), s.max_bytes,
                           s.points_per_octave, places.spacing)
              : SweepSizes(s.min_bytes, s.max_bytes, s.points_per_octave, s.line_bytes);
    if (xs.empty())
        return 0;
    const uint64_t most = xs.back();
    double seconds = BlockSeconds(most, s.pages) + ChainSeconds(most / places.spacing, most);
    for (const uint64_t x : xs)
        seconds += RunsSeconds(s.repeats, s.min_run_seconds) +
                   ChaseWarmupGuess(x / places.spacing, x, s.min_run_seconds, Topo);
    return seconds;
}

} // namespace vemra::hierarchy
