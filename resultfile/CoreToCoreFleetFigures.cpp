// What a fleet sets side by side of core-to-core maps: the fastest, slowest and median pair of
// each kind.

#include "resultfile/CoreToCoreAnalysis.h"
#include "resultfile/Fleet.h"

#include <cmath>
#include <string>
#include <vector>

namespace vemra::resultfile {

namespace {

void CoreToCoreFleetFigures(const model::Result& R, std::vector<FleetFigure>& Figures) {
    const std::vector<CoreMatrix> matrices = CoreMatrices(R);
    for (const PairFindings& found : PairFindingsOf(R)) {
        Figures.push_back({found.kind + " fastest pair", "ns", false, found.fastest.ns});
        Figures.push_back({found.kind + " slowest pair", "ns", false, found.slowest.ns});
        // Matched by name, because a kind without points has a matrix but no findings.
        for (const CoreMatrix& m : matrices) {
            if (m.kind != found.kind)
                continue;
            std::vector<double> pairs;
            // Only the half above the diagonal is read, so a pair mirrored in both halves counts
            // once: four processors give at most six values. Unmeasured pairs are NaN and fail the
            // finite test.
            for (size_t a = 0; a < m.processors.size(); ++a)
                for (size_t b = a + 1; b < m.processors.size(); ++b)
                    if (std::isfinite(m.At(a, b)))
                        pairs.push_back(m.At(a, b));
            // With no finite value the median is left out instead of being reported as a number.
            if (!pairs.empty())
                Figures.push_back({found.kind + " median pair", "ns", false, MedianOf(pairs)});
        }
    }
}

// The function is local to this file, so this object's constructor is what hands it out, under the
// test name.
const RegisterFleetFigures coreToCoreFleetFigures{"core-to-core", CoreToCoreFleetFigures};

} // namespace

} // namespace vemra::resultfile
