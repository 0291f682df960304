// How long a run of memory-level parallelism takes: the block, then per count of chains
// their building, warm-up and timed runs.

#include "hierarchy/MissesInFlight.h"

#include "hierarchy/Estimates.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

double EstimatedSeconds(const MlpSettings& Settings, const Topology& Topo) {
    if (RefusedSettings([&] { CheckMlpSettings(Settings, Topo); }))
        return 0;
    const MlpSettings s = MlpSettingsAsRun(Settings, Topo);
    const uint64_t lines = s.size_bytes / Topo.LineBytes();
    double seconds = BlockSeconds(s.size_bytes, s.pages);
    for (const unsigned k : s.chain_counts) {
        // The chains are built anew for each count through the whole block (a shuffle of line
        // numbers, then the pointers in address order: 8-26 ns a line, the most for one chain,
        // whose numbers fill no cache), and warmed up by at most ChainsWarmupLoads loads, k at
        // a time.
        const double warm = static_cast<double>(std::min<uint64_t>(lines, ChainsWarmupLoads)) *
                            MemoryLoadSeconds / std::max(k, 1u);
        seconds += 0.4 * ChainSeconds(lines, s.size_bytes) + std::min(warm, 1.0) +
                   RunsSeconds(s.repeats, s.min_run_seconds);
    }
    return seconds;
}

} // namespace vemra::hierarchy
