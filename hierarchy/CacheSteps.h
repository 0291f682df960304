#pragma once
// Where a latency curve steps up: the caches as the measurement sees them, to be set beside
// what the topology reports.
//
// The method: the logarithm of the latency over the logarithm of the size is fitted with a
// function that is constant between steps, by dynamic programming over every way of cutting
// the points into runs of at least two. Each step costs a penalty that grows with the noise
// of the curve (estimated from the differences between neighbouring points, which a few steps
// hardly affect) and the number of points, as in the Bayesian information criterion; steps of
// less than MinStepRatio are then merged away, since no cache level is that close to the next.
// At most MaxCacheSteps steps are fitted: a real curve rises over a stretch rather than at one
// size (a random chase misses in part until the block is a few times the cache, and the
// translation buffers add their own rise), and a free count would cut every such ramp into
// stairs.

#include "hierarchy/Topology.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

struct CurvePoint {
    uint64_t bytes = 0;
    double ns = 0;
};

struct CacheStep {
    uint64_t below_bytes = 0; // the largest block still on the lower level
    uint64_t above_bytes = 0; // the smallest block on the upper one
    double ns_below = 0;      // the fitted latency of the level below the step
    double ns_above = 0;      // and above it
};

// L1, L2, L3 and one more (a fourth level, or where the translation buffers run out).
constexpr size_t MaxCacheSteps = 4;

// A step must raise the latency by at least this factor.
constexpr double MinStepRatio = 1.25;

// The steps of a curve (points in increasing size, latency > 0), lowest first; none for fewer
// than four points.
std::vector<CacheStep> FindCacheSteps(const std::vector<CurvePoint>& Curve);

// A cache as the topology reports it beside the step that matches it.
struct CacheMatch {
    std::string level;        // "L2"
    uint64_t cache_bytes = 0; // reported
    int step = -1;            // index into the steps; -1: the curve shows no step near it
};

// Matches each data or unified cache of known size to a step whose boundary lies between
// half and four times its size (a random chase starts to miss before the block fills the
// cache, and misses in part until it is several times larger). A step matches one cache.
std::vector<CacheMatch> MatchCacheSteps(const Topology& Topo, const std::vector<CacheStep>& Steps);

// A reported cache the curve contradicts, and the size the curve shows for it instead.
struct CurveLevel {
    std::string level;
    uint64_t reported_bytes = 0;
    uint64_t curve_bytes = 0; // the smallest block above the step
};

// Where a reported cache has no step near it while the curve steps where no reported cache
// explains it (above the caches below that level, below MemoryBytes), the cache in Topo takes
// the size of that step; returns what was changed, lowest first (empty: they agree).
std::vector<CurveLevel> FollowTheCurve(Topology& Topo, const std::vector<CacheStep>& Steps,
                                       uint64_t MemoryBytes);

} // namespace vemra::hierarchy
