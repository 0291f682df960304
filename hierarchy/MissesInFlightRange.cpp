// How far the misses in flight move when the repeats are drawn again: a bootstrap of the fit.

#include "hierarchy/ChainRng.h"
#include "hierarchy/MissesInFlight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vemra::hierarchy {

namespace {

// The value below which Share of the sorted Values lie, between neighbours.
double Percentile(const std::vector<double>& Sorted, double Share) {
    const double at = Share * static_cast<double>(Sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, Sorted.size() - 1);
    return Sorted[below] + (Sorted[above] - Sorted[below]) * (at - static_cast<double>(below));
}

} // namespace

MlpFitRange ResampledFitRange(const std::vector<MlpCurveRuns>& Curve, size_t Resamples) {
    const bool anyToDraw = std::any_of(Curve.begin(), Curve.end(),
                                       [](const MlpCurveRuns& P) { return P.ns.size() >= 2; });
    if (!anyToDraw || Resamples == 0)
        return {};
    ChainRng rng(0x6d6c70); // fixed: the same runs give the same range
    std::vector<double> figures;
    std::vector<MlpCurvePoint> curve(Curve.size());
    for (size_t r = 0; r < Resamples; ++r) {
        for (size_t i = 0; i < Curve.size(); ++i) {
            const std::vector<double>& ns = Curve[i].ns;
            double best = ns.empty() ? 0 : ns.front();
            if (ns.size() >= 2) {
                best = ns[rng.Below(ns.size())];
                for (size_t d = 1; d < ns.size(); ++d)
                    best = std::min(best, ns[rng.Below(ns.size())]);
            }
            curve[i] = {Curve[i].chains, best};
        }
        const MlpFit fit = FitMissesInFlight(curve);
        if (fit.measured)
            figures.push_back(fit.chains);
    }
    if (figures.empty())
        return {};
    std::sort(figures.begin(), figures.end());
    return {figures.size(), Percentile(figures, 0.1), Percentile(figures, 0.9)};
}

} // namespace vemra::hierarchy
