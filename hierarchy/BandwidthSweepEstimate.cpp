// How long a bandwidth sweep takes: each series' arrays and timed runs at each size.

#include "hierarchy/BandwidthSweep.h"

#include "hierarchy/Estimates.h"
#include "hierarchy/Sizes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

double EstimatedSeconds(const BandwidthSettings& Settings, const Topology& Topo) {
    if (RefusedSettings([&] { CheckBandwidthSettings(Settings, Topo); }))
        return 0;
    const BandwidthSettings s = BandwidthSettingsAsRun(Settings, Topo);
    const std::vector<uint64_t> xs =
        s.size_bytes != 0 ? std::vector<uint64_t>{s.size_bytes}
                          : SweepSizes(s.min_bytes, s.max_bytes, s.points_per_octave, 4096);
    double perSeries = ArraysSeconds(xs.back()); // the arrays mapped and zeroed
    for (const uint64_t x : xs)
        perSeries += ArraysSeconds(x) + RunsSeconds(s.repeats, s.min_run_seconds);
    return perSeries * static_cast<double>(s.threads.size() * s.kernels.size());
}

} // namespace vemra::hierarchy
