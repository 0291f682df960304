#pragma once
// Memory-level parallelism: k independent random chases over one block, followed together by
// one thread, for k = 1, 2, 4, ... The time of a round over k is k loads; while the core has
// room for more misses, more chains cost almost nothing and the time per load falls as 1/k;
// where it stops falling, the core keeps no more misses in flight. That k is found by a fit
// of the curve and stated with it.

#include "hierarchy/Buffer.h"
#include "hierarchy/CancelToken.h"
#include "hierarchy/ChainRng.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

// What the curve means, for the help texts: shared by every front end.
extern const char* const MissesInFlightExplanation;

// More chains than this are refused: a core keeps some tens of misses in flight, and each
// chain needs lines of its own.
constexpr unsigned MaxChainsLimit = 1024;

struct MlpSettings {
    uint64_t size_bytes = 0; // the block; 0: the latency sweep's largest default size
    PageMode pages = PageMode::Small;
    unsigned max_chains = 32; // k doubles from 1 up to this (a power of two)
    int repeats = 5;
    double min_run_seconds = 0.020;
    uint64_t seed = 0x5eed;
    // The chain counts measured; empty: 1, 2, 4, ... max_chains. The summary measures a few.
    std::vector<unsigned> chain_counts = {};
    int memory_node = -1; // the NUMA node the block is bound to; -1: where first touched
};

// Checks settings before anything is allocated; throws SettingError naming the setting
// ("max_chains": 0, not a power of two or above MaxChainsLimit; "size": too small for two
// lines a chain, or more than half the memory available; "repeats", "min_run_seconds").
void CheckMlpSettings(const MlpSettings& Settings, const Topology& Topo);
// How long a run with these settings takes, in seconds, without the start (RunStartSeconds);
// 0 for settings CheckMlpSettings refuses.
double EstimatedSeconds(const MlpSettings& Settings, const Topology& Topo);

// The settings as run: the size and the chain counts filled in.
MlpSettings MlpSettingsAsRun(const MlpSettings& Settings, const Topology& Topo);

// The series key of a run with these settings.
model::SeriesKey MlpSeriesKey(const MlpSettings& Settings);

// Runs the test into an mlp result: one series (random, pages), a point per chain count k
// (x), each with ns per load (best, median, CV, samples), "gb_s" (the lines' bytes over the
// best time per load) and "tsc_ticks" (the best in counter ticks per load). The chains are
// built and chased on the first allowed processor, pinned where the system lets it
// ("threads_pinned"); the settings also hold the block's huge pages and the fit
// ("misses_in_flight", MlpFitJson). Reports on the caller's thread.
model::Result RunMlp(const MlpSettings& Settings, const Topology& Topo, const TscClock& Clock,
                     const CancelToken& Cancel, const GridReports& Reports);

// ---- the fit -------------------------------------------------------------------------------

struct MlpCurvePoint {
    double chains = 0;
    double ns = 0; // per load
};

// Where the time per load stops falling: a two-segment fit of log ns against log k, a line
// falling (slope at most 0) up to a break and level after it, continuous at the break, by
// least squares over a fine grid of breaks between the first and the last k.
struct MlpFit {
    bool measured = false; // at least three points to fit
    // The level part holds at least two measured points: the curve was seen to stop falling.
    // Otherwise the time per load still fell at the largest k, and chains is a lower bound.
    bool found = false;
    double chains = 0;     // the break: the misses in flight the core sustains
    double slope = 0;      // of the falling part, in log ns per log k: -1 is perfect overlap
    double plateau_ns = 0; // the level part's ns per load
    double ns_one = 0;     // the fit at k = 1
    double rms_log = 0;    // root mean square of the residuals of log ns
    size_t points = 0;
    size_t points_on_plateau = 0;
};
MlpFit FitMissesInFlight(const std::vector<MlpCurvePoint>& Curve);

// How sure the figure is: the repeats drawn again (with replacement) many times, each point the
// best of its draw as it is the best of its runs, the curve fitted anew each time, and the range
// that holds the middle 80 % of the figures found. Points of fewer than two runs keep their
// figure; a curve with none to draw again has no range (Resamples 0). The draws follow a fixed
// seed, so the same runs give the same range.
struct MlpCurveRuns {
    double chains = 0;
    std::vector<double> ns; // each timed run's ns per load
};
struct MlpFitRange {
    size_t resamples = 0; // 0: none made
    double low = 0;       // the figure at the 10th and the 90th percentile of the resampled fits
    double high = 0;
};
MlpFitRange ResampledFitRange(const std::vector<MlpCurveRuns>& Curve, size_t Resamples = 200);

// The fit as the result files hold it, with the method in words, and its range where one was
// found ("chains_low", "chains_high", "resamples").
nlohmann::json MlpFitJson(const MlpFit& Fit, const MlpFitRange& Range = {});

// ---- the chains and their timed loops -------------------------------------------------------

// Cuts Lines lines from Base (one every LineBytes bytes) into Chains parts of Lines / Chains
// lines each (the rest unused) and links each part into a random cycle of its own by
// Sattolo's algorithm: no two chains share a line. Returns each chain's first pointer; nothing
// once Cancel is set (the shuffle of a large block takes a second or more).
std::vector<void**> BuildChains(std::byte* Base, size_t Lines, uint32_t LineBytes, unsigned Chains,
                                ChainRng& Rng, const CancelToken* Cancel = nullptr);

// The longest warm-up: 2^20 loads, 64 MiB of lines, more than any cache holds.
constexpr uint64_t ChainsWarmupLoads = uint64_t{1} << 20;

// The cell that times Positions.size() chains of LinesPerChain lines each, moving Positions
// on: ns per load (the time of a round over the chains), warmed up by a whole cycle of every
// chain (at most ChainsWarmupLoads loads), timed over whole cycles where that costs little; its
// finish adds "gb_s" (LineBytes over the best ns) and "tsc_ticks". Positions must outlive it.
Cell ChainsCell(std::vector<void**>& Positions, size_t LinesPerChain, uint32_t LineBytes,
                const TscClock& Clock);

// The timed loops: Loads loads (a multiple of ChainsGranule(Count)) over Count chains, each
// of Chains[] moved on. 1, 2, 4 and 8 chains are followed in registers, in passes of
// ChainsUnroll loads; any other count in slots of the array, a round of Count loads at a time.
void ChaseChains(void*** Chains, unsigned Count, uint64_t Loads);
constexpr uint64_t ChainsUnroll = 16;
uint64_t ChainsGranule(unsigned Count);

void ChaseChains1(void*** Chains, uint64_t Passes);
void ChaseChains2(void*** Chains, uint64_t Passes);
void ChaseChains4(void*** Chains, uint64_t Passes);
void ChaseChains8(void*** Chains, uint64_t Passes);
void ChaseChainsInSlots(void*** Chains, uint64_t Count, uint64_t Rounds);

} // namespace vemra::hierarchy
