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

enum class ChasePattern { Random, Sequential };
std::string ChasePatternName(ChasePattern Pattern);    // "random" / "sequential"
ChasePattern ParseChasePattern(std::string_view Text); // throws model::SettingError

struct LatencySettings {
    uint64_t min_bytes = 4096;
    uint64_t max_bytes = 0; // 0: DefaultMaxBytes of the topology
    PageMode pages = PageMode::Small;
    ChasePattern pattern = ChasePattern::Random;
    int repeats = 5;
    uint32_t line_bytes = 0; // 0: the topology's
    double min_run_seconds = 0.020;
    int points_per_octave = 4;
    uint64_t seed = 0x5eed;
};

// Checks settings before anything is allocated; throws model::SettingError.
void CheckLatencySettings(const LatencySettings& Settings, const Topology& Topo);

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

// ExtendChain in pieces of a fraction of a second each, stopping early when Cancel is set;
// returns the lines the cycle now spans (Lines unless stopped) and sets Position to its first
// pointer (left as it was when stopped before the first piece).
size_t GrowChain(std::byte* Base, size_t OldLines, size_t Lines, uint32_t LineBytes,
                 ChasePattern Pattern, ChainRng& Rng, const CancelToken& Cancel, void**& Position);

// The cell that times the chase over a cycle of Lines lines from Position, which each run
// moves on: ns per dependent load, warmed up by one whole cycle, timed over whole cycles where
// that costs little, with the best in counter ticks per load as "tsc_ticks". Every test that
// times the chase times it with this cell; Position must outlive it.
Cell ChaseCell(void**& Position, size_t Lines, const TscClock& Clock);

// The timed loop: follows the chain Steps times (a multiple of the unroll), returns the
// last pointer.
void** ChaseChain(void** Start, uint64_t Steps);
constexpr uint64_t ChaseUnroll = 16;

} // namespace vemra::hierarchy
