#include "hierarchy/CacheSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vemra::hierarchy {

namespace {

// A run of points must be this long to be a level: one odd point is noise, not a cache.
constexpr size_t MinRun = 2;

// The noise of single points, as a standard deviation of log latency: from the median
// absolute difference of neighbours, which steps (a few differences among many) hardly move.
double NoiseOf(const std::vector<double>& Y) {
    std::vector<double> differences;
    for (size_t i = 1; i < Y.size(); ++i)
        differences.push_back(std::abs(Y[i] - Y[i - 1]));
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                     differences.end());
    const double median = differences[differences.size() / 2];
    return 1.4826 * median / std::sqrt(2.0);
}

struct Segment {
    size_t begin, end; // [begin, end)
    double mean;
};

// The best cut of Y into at most MaxSteps + 1 runs of constant value, each cut costing Penalty:
// the least squares of each count of runs by dynamic programming, then the count whose
// squares and penalties are least.
std::vector<Segment> FitSteps(const std::vector<double>& Y, double Penalty, size_t MaxSteps) {
    const size_t n = Y.size();
    std::vector<double> sum(n + 1, 0), squares(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        sum[i + 1] = sum[i] + Y[i];
        squares[i + 1] = squares[i] + Y[i] * Y[i];
    }
    const auto cost = [&](size_t B, size_t E) {
        const double s = sum[E] - sum[B];
        return squares[E] - squares[B] - s * s / static_cast<double>(E - B);
    };
    constexpr double Infinite = std::numeric_limits<double>::infinity();
    const size_t maxRuns = std::min(MaxSteps + 1, n / MinRun);
    // best[k][e]: the least squares of the first e points in k runs; from[k][e]: where the
    // last of them begins.
    std::vector<std::vector<double>> best(maxRuns + 1, std::vector<double>(n + 1, Infinite));
    std::vector<std::vector<size_t>> from(maxRuns + 1, std::vector<size_t>(n + 1, 0));
    best[0][0] = 0;
    for (size_t k = 1; k <= maxRuns; ++k)
        for (size_t e = k * MinRun; e <= n; ++e)
            for (size_t b = (k - 1) * MinRun; b + MinRun <= e; ++b) {
                if (best[k - 1][b] == Infinite)
                    continue;
                const double total = best[k - 1][b] + cost(b, e);
                if (total < best[k][e]) {
                    best[k][e] = total;
                    from[k][e] = b;
                }
            }
    size_t runs = 1;
    for (size_t k = 2; k <= maxRuns; ++k)
        if (best[k][n] + Penalty * static_cast<double>(k - 1) <
            best[runs][n] + Penalty * static_cast<double>(runs - 1))
            runs = k;
    std::vector<Segment> segments;
    size_t e = n;
    for (size_t k = runs; k > 0; --k) {
        const size_t b = from[k][e];
        segments.push_back({b, e, (sum[e] - sum[b]) / static_cast<double>(e - b)});
        e = b;
    }
    std::reverse(segments.begin(), segments.end());
    return segments;
}

} // namespace

std::vector<CacheStep> FindCacheSteps(const std::vector<CurvePoint>& Curve) {
    if (Curve.size() < 2 * MinRun)
        return {};
    std::vector<double> y;
    for (const CurvePoint& p : Curve)
        y.push_back(std::log(std::max(p.ns, 1e-6)));
    const double noise = NoiseOf(y);
    // BIC's penalty for a step (a position and a level) at this noise, with a floor so that a
    // curve measured with no noise at all does not cut at every wiggle of a ramp.
    const double floor = std::log(MinStepRatio) / 4;
    const double sigma = std::max(noise, floor);
    const double penalty = 2 * sigma * sigma * std::log(static_cast<double>(y.size()));
    std::vector<Segment> segments = FitSteps(y, penalty, MaxCacheSteps);

    // Levels too close to be two caches become one; a level lower than the one before it
    // (noise, or a prefetcher's luck) is no step up either.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 1; i < segments.size(); ++i)
            if (segments[i].mean - segments[i - 1].mean < std::log(MinStepRatio)) {
                Segment& a = segments[i - 1];
                const Segment& b = segments[i];
                const double na = static_cast<double>(a.end - a.begin);
                const double nb = static_cast<double>(b.end - b.begin);
                a.mean = (a.mean * na + b.mean * nb) / (na + nb);
                a.end = b.end;
                segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
                merged = true;
                break;
            }
    }
    std::vector<CacheStep> steps;
    for (size_t i = 1; i < segments.size(); ++i)
        steps.push_back({Curve[segments[i].begin - 1].bytes, Curve[segments[i].begin].bytes,
                         std::exp(segments[i - 1].mean), std::exp(segments[i].mean)});
    return steps;
}

std::vector<CacheMatch> MatchCacheSteps(const Topology& Topo, const std::vector<CacheStep>& Steps) {
    std::vector<CacheMatch> matches;
    std::vector<bool> used(Steps.size(), false);
    for (const CacheInfo& cache : Topo.DataCaches()) {
        if (cache.bytes == 0)
            continue;
        CacheMatch match{cache.Name(), cache.bytes, -1};
        const double size = static_cast<double>(cache.bytes);
        for (size_t i = 0; i < Steps.size() && match.step < 0; ++i) {
            const double at = std::sqrt(static_cast<double>(Steps[i].below_bytes) *
                                        static_cast<double>(Steps[i].above_bytes));
            if (!used[i] && at >= size / 2 && at <= size * 4) {
                used[i] = true;
                match.step = static_cast<int>(i);
            }
        }
        matches.push_back(match);
    }
    return matches;
}

std::vector<CurveLevel> FollowTheCurve(Topology& Topo, const std::vector<CacheStep>& Steps,
                                       uint64_t MemoryBytes) {
    const std::vector<CacheMatch> matches = MatchCacheSteps(Topo, Steps);
    std::vector<bool> explained(Steps.size(), false);
    for (const CacheMatch& m : matches)
        if (m.step >= 0)
            explained[static_cast<size_t>(m.step)] = true;
    std::vector<CurveLevel> changed;
    uint64_t below = 0; // the size of the level below, as the curve has it
    for (const CacheMatch& m : matches) {
        uint64_t size = m.cache_bytes;
        if (m.step < 0)
            for (size_t i = 0; i < Steps.size(); ++i)
                if (!explained[i] && Steps[i].below_bytes >= below &&
                    Steps[i].above_bytes < MemoryBytes) {
                    explained[i] = true;
                    size = Steps[i].above_bytes;
                    changed.push_back({m.level, m.cache_bytes, size});
                    for (CacheInfo& cache : Topo.caches)
                        if (cache.Name() == m.level && cache.bytes == m.cache_bytes)
                            cache.bytes = size;
                    break;
                }
        below = std::max(below, size);
    }
    return changed;
}

} // namespace vemra::hierarchy
