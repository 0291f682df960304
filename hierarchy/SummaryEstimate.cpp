// How long a summary takes: the curve, the cache rows, the translation and misses-in-flight
// stages, and each row's bandwidth on one thread and on all.

#include "hierarchy/Summary.h"

#include "hierarchy/Estimates.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/SummaryPlan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

double EstimatedSeconds(const SummarySettings& Settings, const Topology& Topo) {
    if (RefusedSettings([&] { CheckSummarySettings(Settings, Topo); }))
        return 0;
    const SummarySettings s = SummarySettingsAsRun(Settings, Topo);
    const SummaryPlan plan = PlanSummary(Topo, s.threads, s.memory_bytes);
    const uint64_t memory = plan.rows.back().bytes;
    const double runs = RunsSeconds(s.repeats, s.min_run_seconds);

    // The curve, whose last point is the Memory row's latency.
    LatencySettings curve;
    curve.max_bytes = memory;
    curve.repeats = s.repeats;
    curve.min_run_seconds = s.min_run_seconds;
    curve.points_per_octave = s.curve_points_per_octave;
    double seconds = EstimatedSeconds(curve, Topo);
    // The cache rows' latency: small blocks.
    seconds += static_cast<double>(plan.rows.size() - 1) * (runs + 0.01);
    if (s.translation) {
        // The Memory row with 2m pages, and the page curve up to 64M.
        const uint64_t lines = memory / Topo.LineBytes();
        seconds += BlockSeconds(memory, PageMode::Huge2M) + ChainSeconds(lines, memory) +
                   ChaseWarmupGuess(lines, memory, s.min_run_seconds, Topo) + runs;
        const uint64_t pagesBytes = std::min<uint64_t>(memory, uint64_t{16384} * 4096);
        seconds += BlockSeconds(pagesBytes, PageMode::Small) +
                   static_cast<double>(SweepSizes(16 * 4096, pagesBytes, 2, 4096).size()) * runs;
    }
    if (s.misses_in_flight) {
        MlpSettings m;
        m.size_bytes = memory;
        m.chain_counts = SummaryChainCounts();
        m.max_chains = m.chain_counts.back();
        m.repeats = s.repeats;
        m.min_run_seconds = s.min_run_seconds;
        // Over the curve's block, already written, where the run hands it on.
        seconds += EstimatedSeconds(m, Topo) -
                   (SummaryReusesBlocks(s, Topo) ? BlockSeconds(memory, PageMode::Small) : 0.0);
    }
    // The bandwidth of each row, one thread and all of them: each kernel's arrays anew.
    const double kernels = static_cast<double>(s.kernels.size());
    for (const SummaryRow& row : plan.rows) {
        seconds += kernels * (2 * ArraysSeconds(row.bytes) + runs);
        if (s.threads > 1 && row.per_thread_bytes != 0)
            seconds += kernels * (2 * ArraysSeconds(row.per_thread_bytes * s.threads) /
                                      std::min(s.threads, 2u) +
                                  runs);
    }
    return seconds;
}

} // namespace vemra::hierarchy
