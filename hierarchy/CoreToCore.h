#pragma once
// Core-to-core latency: two threads pinned to two processors pass cache lines back and
// forth, and the round trip halved is the time a line takes to move from one processor's
// cache to the other's. Every pair of the chosen processors is measured once (the line's
// trip is taken to be the same both ways), and the pairs are classed by the innermost object
// the two share (a core, a cache, a package), which is what decides the time.

#include "hierarchy/CancelToken.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"
#include "model/Result.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

class WorkerTeam;

// What the figures mean, for the help texts: shared by every front end.
extern const char* const CoreToCoreExplanation;

// How the two threads pass the line.
enum class HandoffKind {
    Pingpong, // two lines, each written by one side only: a round number stored into one's own
              // line, answered in the other's; each side spins on loads of the other's line
    Handoff,  // one line: one stores a value, the other spins on loads until it sees it and
              // answers into the same line
    Cas,      // one line: each takes it with compare-and-swap from the value the other left
};
const char* HandoffKindName(HandoffKind Kind);
// "pingpong", "handoff", "cas", "pingpong,cas", in any case, blanks allowed, repeats dropped,
// in the order given. Throws SettingError ("kind") for anything else and an empty list.
std::vector<HandoffKind> ParseHandoffKinds(std::string_view Text);

// "0-3,6" -> {0, 1, 2, 3, 6}: processor numbers and ranges, blanks allowed, sorted, repeats
// dropped. Throws SettingError ("cpus") for junk, empty lists and reversed ranges.
// More processors than any machine has: a number beyond it is a typing error.
constexpr unsigned MaxProcessor = 1u << 16;

std::vector<unsigned> ParseProcessorList(std::string_view Text);
// {0, 1, 2, 3, 6} -> "0-3,6"
std::string ProcessorListText(const std::vector<unsigned>& Processors);

struct CoreToCoreSettings {
    std::vector<unsigned> cpus; // the processors to pair; empty: every allowed one
    std::vector<HandoffKind> kinds = {HandoffKind::Pingpong};
    int repeats = 5; // timed runs per pair
    // Each timed run lasts at least this long: a few thousand round trips, enough for the
    // calibrated counter, short enough that 8,128 pairs (128 processors) take a few minutes.
    double min_run_seconds = 0.002;
};

// Checks settings before any thread is started; throws SettingError naming the setting
// ("cpus": fewer than 2, or not allowed; "kind", "repeats", "min_run_seconds").
void CheckCoreToCoreSettings(const CoreToCoreSettings& Settings, const Topology& Topo);

// The processors to pair: those of --cpus, or every allowed one.
std::vector<unsigned> ChosenProcessors(const CoreToCoreSettings& Settings, const Topology& Topo);

struct ProcessorPair {
    unsigned from = 0;
    unsigned to = 0;
    auto operator<=>(const ProcessorPair&) const = default;
};
// Every unordered pair once, the lower number first, in the order of Processors (sorted).
std::vector<ProcessorPair> ProcessorPairs(const std::vector<unsigned>& Processors);

// Seconds the whole run takes, roughly: pairs times kinds times the timed runs and the warm-up
// of each pair.
double EstimatedSeconds(const CoreToCoreSettings& Settings, size_t Pairs);

// Starts a thread on each processor and says whether the system let every one be pinned;
// throws SettingError ("cpus") naming those it refused: unpinned figures mean nothing here.
void CheckPinning(const std::vector<unsigned>& Processors);

// Runs the test into a core-to-core result: a series per kind and first processor of a
// pair (key kernel: the kind; processor: the first), a point per second processor (x), with
// the one-way ns (best, median, CV, samples over the repeats). The settings record the
// processors, the kinds and the groups among them (GroupsAmong). Throws std::runtime_error
// when a pair's threads cannot be pinned. Reports on the caller's thread: progress before
// each pair, point after it.
model::Result RunCoreToCore(const CoreToCoreSettings& Settings, const Topology& Topo,
                            const TscClock& Clock, const CancelToken& Cancel,
                            const GridReports& Reports);

// ---- the passes, for the benchmark -------------------------------------------------------

// A line alone on its own pair of cache lines: the adjacent-line prefetcher moves lines in
// pairs, and nothing else may travel with it.
struct alignas(128) PaddedLine {
    std::atomic<uint64_t> value{0};
};
static_assert(sizeof(PaddedLine) == 128);

// The lines of a pair. Handoff and cas pass lines[0] between the sides; pingpong gives each
// side its own, side s writing lines[s] only.
struct PassLines {
    PaddedLine lines[2];
};

// One side of Rounds round trips over Lines: side 0 starts each, side 1 answers. Returns when
// its part is done. The values start at 0.
void PassLine(HandoffKind Kind, PassLines& Lines, unsigned Side, uint64_t Rounds);

// PassLine's loops, a function per kind and side (PassKernels.cpp, read by the honesty check).
void PingpongAsk(PassLines& Lines, uint64_t Rounds);
void PingpongAnswer(PassLines& Lines, uint64_t Rounds);
void HandoffAsk(PassLines& Lines, uint64_t Rounds);
void HandoffAnswer(PassLines& Lines, uint64_t Rounds);
void CasSide(PassLines& Lines, uint64_t Side, uint64_t Rounds);

// The cell of one pair on a team of two workers, for MeasureCell: units are round trips, the
// figure one-way ns.
Cell PairCell(HandoffKind Kind, WorkerTeam& Team, PassLines& Lines, const TscClock& Clock);

// ---- the groups and the summary ------------------------------------------------------------

// The topology's groups among Processors only (each a processor id of Topo), in the order of
// Processors; levels that no longer part them differently are left out (CoarserGroups).
std::vector<ProcessorGroups> GroupsAmong(const Topology& Topo,
                                         const std::vector<unsigned>& Processors);

// The innermost level whose instance holds both processors A and B (indexes into the groups'
// lists), or -1 when they share none.
int SharedLevel(const std::vector<ProcessorGroups>& Groups, size_t A, size_t B);

// "within a core", "within L3", "across packages", "all pairs" (no groups known): the class
// of a pair sharing level Level (-1: none).
std::string PairClassName(const std::vector<ProcessorGroups>& Groups, int Level);

} // namespace vemra::hierarchy
