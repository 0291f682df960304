#pragma once
// Load-to-use latency: a dependent-load chase over one pointer per cache line, for block
// sizes from 4 KiB to the maximum.

#include "hierarchy/Buffer.h"
#include "hierarchy/Sweep.h"
#include "hierarchy/Topology.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

enum class ChasePattern { Random, Sequential };
std::string ChasePatternName(ChasePattern Pattern);    // "random" / "sequential"
ChasePattern ParseChasePattern(std::string_view Text); // throws SettingError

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

struct LatencyPoint {
    uint64_t bytes = 0;
    double ns = 0; // best of the repeats, per load
    double ns_median = 0;
    double cv = 0;
    double tsc_ticks = 0; // best, per load
};

struct LatencyResult {
    LatencySettings settings; // as run: max_bytes and line_bytes filled in
    uint64_t huge_page_bytes_obtained = 0;
    uint64_t block_bytes = 0; // the allocated block
    bool complete = false;    // false when cancelled
    std::vector<LatencyPoint> points;
};

// Checks settings before anything is allocated; throws SettingError.
void CheckLatencySettings(const LatencySettings& Settings, const Topology& Topo);

// Runs the sweep. OnPoint is called on the sweep's thread after each point.
LatencyResult RunLatencySweep(const LatencySettings& Settings, const Topology& Topo,
                              const TscClock& Clock, const CancelToken& Cancel,
                              const ProgressFn& OnProgress,
                              const std::function<void(const LatencyPoint&)>& OnPoint);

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

// The timed loop: follows the chain Steps times (a multiple of the unroll), returns the
// last pointer.
void** ChaseChain(void** Start, uint64_t Steps);
constexpr uint64_t ChaseUnroll = 16;

} // namespace vemra::hierarchy
