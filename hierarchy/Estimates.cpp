#include "hierarchy/Estimates.h"

#include "hierarchy/KernelTable.h"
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
// A load from main memory, roughly, for the laps of chases beyond the second-level cache.
constexpr double MemoryLoadSeconds = 150e-9;

// Settings a test would refuse are estimated at nothing: it would not run.
template <class Check> bool Refused(const Check& CheckSettings) {
    try {
        CheckSettings();
        return false;
    } catch (const SettingError&) {
        return true;
    }
}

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

double ArraysSeconds(uint64_t Bytes) {
    return Gib(Bytes) * ArraysSecondsPerGiB;
}

} // namespace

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

double EstimatedSeconds(const LatencySettings& Settings, const Topology& Topo) {
    if (Refused([&] { CheckLatencySettings(Settings, Topo); }))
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

double EstimatedSeconds(const BandwidthSettings& Settings, const Topology& Topo) {
    if (Refused([&] { CheckBandwidthSettings(Settings, Topo); }))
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

double EstimatedSeconds(const LoadedSettings& Settings, const Topology& Topo) {
    if (Refused([&] { CheckLoadedSettings(Settings, Topo); }))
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

double EstimatedSeconds(const MlpSettings& Settings, const Topology& Topo) {
    if (Refused([&] { CheckMlpSettings(Settings, Topo); }))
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

double EstimatedSeconds(const SummarySettings& Settings, const Topology& Topo) {
    if (Refused([&] { CheckSummarySettings(Settings, Topo); }))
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
