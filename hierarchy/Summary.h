#pragma once
// The machine in one table: for each data or unified cache level and for main memory, the
// latency in ns and in core cycles, and the read, write and copy bandwidth with one thread and
// with all of them, each with its spread; the core clock it ran at, before and after; the
// caches as a short latency curve shows them beside those the topology reports; and what
// address translation costs a load in main memory (4k pages against 2m pages).
//
// Every figure comes from the cells the sweeps measure with (the chase of the latency sweep,
// the kernels of the bandwidth sweep), at block sizes chosen per level (SummaryPlan).

#include "hierarchy/CacheSteps.h"
#include "hierarchy/CancelToken.h"
#include "hierarchy/Runner.h"
#include "hierarchy/SummaryPlan.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

// What the verbs and the window say the table is.
extern const char* const SummaryExplanation;

enum class SummaryEffort { Quick, Normal, Thorough };

struct SummarySettings {
    SummaryEffort effort = SummaryEffort::Normal;
    // Overrides of the effort's choices; 0 keeps them.
    int repeats = 0;            // timed runs per figure
    double min_run_seconds = 0; // every timed run lasts at least this long
    int curve_points_per_octave = 0;
    uint64_t memory_bytes = 0;    // the Memory row's block; 0: the sweeps' default
    unsigned threads = 0;         // the all-thread columns; 0: every allowed processor
    bool translation = true;      // the Memory row again with 2m pages
    bool misses_in_flight = true; // chains chased together at the Memory row's block
    std::vector<std::string> kernels = {"read", "write", "copy"};
    uint64_t seed = 0x5eed;
    int memory_node = -1; // the NUMA node every block is bound to; -1: where first touched
};

// Settings as run: the effort's choices and the defaults filled in.
SummarySettings SummarySettingsAsRun(const SummarySettings& Settings, const Topology& Topo);

// Throws SettingError ("repeats", "threads", "size", "kernels", ...) before anything runs.
void CheckSummarySettings(const SummarySettings& Settings, const Topology& Topo);
// How long a run with these settings takes, in seconds, without the start (RunStartSeconds);
// 0 for settings CheckSummarySettings refuses.
double EstimatedSeconds(const SummarySettings& Settings, const Topology& Topo);
// Whether the run hands its curve's block on to its misses in flight (see BlockReuse): on one
// node, or with every block bound to a node.
bool SummaryReusesBlocks(const SummarySettings& Settings, const Topology& Topo);

// A figure is marked as not to be trusted above this spread of its repeats.
constexpr double SummaryDoubtfulCv = model::Point::DoubtfulCv;

// The series of a summary result, one per column (key kernel, threads); x is the block of the
// column's point in that row (the total of all threads' blocks in the all-thread columns).
// The settings record holds the rows (level, sizes), the core clock, the caches found and the
// translation figures and the misses in flight ("misses_in_flight": the fit, the chain counts
// with their ns and CV, and whether any of them is doubtful).
constexpr const char* SummaryLatency = "latency";      // ns per load, 4k pages
constexpr const char* SummaryLatency2m = "latency-2m"; // the Memory row with 2m pages
constexpr const char* SummaryCurve = "curve";          // the short latency sweep

// Runs the summary. Reports.begin is called with the settings as run (the rows and their
// blocks), Reports.progress before each figure, with the count of all of them, and
// Reports.point after each, under the summary's series key of its column (the cycles and
// marks come with the whole result). Throws as the sweeps do (validation of the kernels' arrays).
model::Result RunSummary(const SummarySettings& Settings, const Topology& Topo,
                         const TscClock& Clock, const CancelToken& Cancel,
                         const GridReports& Reports);

} // namespace vemra::hierarchy
