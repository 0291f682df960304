#pragma once
// Load-to-use latency: a dependent-load chase over one pointer per cache line, for block
// sizes from 4 KiB to the maximum.

#include "hierarchy/Buffer.h"
#include "hierarchy/CancelToken.h"
#include "hierarchy/ChainRng.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

// Random: the lines of the block in a random cycle. Sequential: in address order. Stride: one
// load every stride_bytes in address order, where each prefetcher gives up. Page: one load
// per page, the pages in a random cycle and the line within each page moved on from page to
// page (so the loads spread over the cache sets): what the translation buffers cover.
enum class ChasePattern { Random, Sequential, Stride, Page };
std::string ChasePatternName(ChasePattern Pattern); // "random" / "sequential" / "stride" / "page"
// "random", "sequential" or "page"; throws model::SettingError (a stride needs its length).
ChasePattern ParseChasePattern(std::string_view Text);

// The shortest and longest stride of the stride pattern, in bytes (a multiple of 8).
constexpr uint32_t MinStrideBytes = 8;
constexpr uint32_t MaxStrideBytes = 4096;

struct LatencySettings {
    uint64_t min_bytes = 4096;
    uint64_t max_bytes = 0; // 0: DefaultMaxBytes of the topology
    PageMode pages = PageMode::Small;
    ChasePattern pattern = ChasePattern::Random;
    uint32_t stride_bytes = 0; // the stride pattern's step
    int repeats = 5;
    uint32_t line_bytes = 0; // 0: the topology's
    double min_run_seconds = 0.020;
    int points_per_octave = 4;
    uint64_t seed = 0x5eed;
    int memory_node = -1; // the NUMA node the block is bound to; -1: where first touched
};

// Sets the pattern and its stride from "random", "sequential", "page" or "stride:N" (N bytes, a
// multiple of 8 from 8 to 4096); throws model::SettingError.
void SetChasePattern(LatencySettings& Settings, std::string_view Text);
// The pattern as the files and the series key name it: "random", "stride:256", "page".
std::string ChasePatternText(const LatencySettings& Settings);

// Bytes of one page of the page pattern: the system's page, or 2 MiB with huge pages.
uint64_t PatternPageBytes(PageMode Pages);

// Checks settings before anything is allocated; throws model::SettingError.
void CheckLatencySettings(const LatencySettings& Settings, const Topology& Topo);
// How long a run with these settings takes, in seconds, without the start (RunStartSeconds);
// 0 for settings CheckLatencySettings refuses.
double EstimatedSeconds(const LatencySettings& Settings, const Topology& Topo);

// The sweep as run: max_bytes and line_bytes filled in.
LatencySettings LatencySettingsAsRun(const LatencySettings& Settings, const Topology& Topo);

// Runs the sweep into a latency-sweep result: one series (pattern, pages) of ns per load,
// each point with its samples and "tsc_ticks" (the best in counter ticks per load). The
// settings record says what the block got ("huge_page_bytes_obtained", "block_bytes").
// Reports.point is called on the sweep's thread after each point.
model::Result RunLatencySweep(const LatencySettings& Settings, const Topology& Topo,
                              const TscClock& Clock, const CancelToken& Cancel,
                              const GridReports& Reports);

// The series key of a latency sweep with these settings.
model::SeriesKey LatencySeriesKey(const LatencySettings& Settings);

// Where the pointers of a chain lie: pointer I at I x spacing bytes from the base, moved on by
// (I mod turns) x shift bytes within its stretch (the page pattern's line within each page).
struct ChainPlaces {
    uint64_t spacing = 64;
    uint64_t shift = 0;
    uint64_t turns = 1;
    bool random = true; // a random cycle (Sattolo), else in address order
};
// The places of a sweep's chain with these settings (line_bytes filled in).
ChainPlaces ChainPlacesOf(const LatencySettings& Settings);

// The places of a chain with one pointer every LineBytes bytes (ExtendChain's).
ChainPlaces LinePlaces(uint32_t LineBytes, ChasePattern Pattern);

// As ExtendChain below, over the places given.
void** ExtendChainAt(std::byte* Base, size_t OldCount, size_t Count, const ChainPlaces& Places,
                     ChainRng& Rng);

// Links Lines pointers, one every LineBytes bytes from Base, into one cycle: random
// (Sattolo) or in address order. Returns the first pointer of the cycle.
void** BuildChain(std::byte* Base, size_t Lines, uint32_t LineBytes, ChasePattern Pattern,
                  ChainRng& Rng);

// Grows a cycle that BuildChain or ExtendChain made over the first OldLines lines into one
// over the first Lines lines, touching only the new lines and, for the random pattern, one
// line of the old cycle per new line. A random cycle stays uniformly random: Sattolo's
// algorithm in its forward form puts each new line after a line chosen uniformly among
// those already in the cycle. OldLines 0 builds from nothing. Returns the first pointer.
void** ExtendChain(std::byte* Base, size_t OldLines, size_t Lines, uint32_t LineBytes,
                   ChasePattern Pattern, ChainRng& Rng);

// ExtendChainAt in pieces of a fraction of a second each, stopping early when Cancel is set;
// returns the pointers the cycle now spans (Lines unless stopped) and sets Position to its
// first pointer (left as it was when stopped before the first piece).
size_t GrowChain(std::byte* Base, size_t OldLines, size_t Lines, const ChainPlaces& Places,
                 ChainRng& Rng, const CancelToken& Cancel, void**& Position);

// The longest warm-up of the chase. A lap of a 1G block at main memory's latency takes
// seconds; a fifth of a second of loads is 2 million lines at 100 ns a load (128 MiB), 600,000
// at 350 ns (37 MiB): more than the last-level cache holds on most machines, so every line
// it held before is replaced by one the chase left there, as a whole lap would leave it. A
// quick rule's short runs warm up for less (WarmupSeconds): a tenth of a second still
// replaces 18 MiB at 350 ns a load.
constexpr double ChaseWarmupSeconds = 0.2;

// The cell that times the chase over a cycle of Lines lines from Position, which each run
// moves on: ns per dependent load, warmed up by one whole cycle (or ChaseWarmupSeconds of it),
// timed over whole cycles where that costs little, with the best in counter ticks per load as
// "tsc_ticks". Every test that times the chase times it with this cell; Position must outlive
// it.
Cell ChaseCell(void**& Position, size_t Lines, const TscClock& Clock);

// The timed loop: follows the chain Steps times (a multiple of the unroll), returns the
// last pointer.
void** ChaseChain(void** Start, uint64_t Steps);
constexpr uint64_t ChaseUnroll = 16;

} // namespace vemra::hierarchy
