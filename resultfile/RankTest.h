#pragma once
// Whether the repeats of one point in two runs differ by more than chance: the two-sided
// Mann-Whitney U test, the rank test benchmark comparison tools use for per-repeat samples.
// It assumes no distribution of the times, only that the repeats of a run are independent.
//
// The minimum of four samples per set is the smallest at which alpha 0.05 can be reached at
// all: with three and three repeats the most extreme ordering still has a two-sided p of
// 2/20 = 0.1, with four and four it is 2/70 = 0.0286 (and the next ordering already 0.057).
// Fewer repeats than that are reported as not judged rather than as "no change".

#include <cstddef>
#include <string>
#include <vector>

namespace vemra::resultfile {

struct RankTestResult {
    bool judged = false; // false when there are too few samples to judge; note says so
    double u = 0;        // pairs (a, b) with a > b, ties counting one half
    double p_value = 1;  // two-sided; 1 when not judged
    std::string note;    // empty, or why not judged
};

// Two-sided Mann-Whitney U test of two independent sample sets. Without ties and with at most
// RankTestExactPairs pairs (so always when both sets have 20 or fewer samples) the p-value comes
// from the exact distribution of U; otherwise from the normal law with the tie correction of the
// variance and a continuity correction of one half. Throws std::invalid_argument for a value that
// is not finite, whatever the sizes.
RankTestResult MannWhitneyU(const std::vector<double>& A, const std::vector<double>& B);

constexpr double RankTestAlpha = 0.05;
constexpr size_t RankTestMinimumSamples = 4; // per set; below it: not judged
// The exact distribution costs about (n1 x n2)^2 steps, 160,000 at this bound; beyond it the
// normal law is within a few thousandths of the exact p near alpha.
constexpr size_t RankTestExactPairs = 400;

// The name shown beside a comparison: "Mann-Whitney U (two-sided, alpha 0.05)".
const char* RankTestName();

} // namespace vemra::resultfile
