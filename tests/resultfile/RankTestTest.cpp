// The rank test that decides whether the repeats of two runs differ: p-values against the exact
// distribution and the normal law computed independently, ties, sets too small to judge, and
// values that are not numbers.

#include "resultfile/RankTest.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vemra::resultfile;

// 1 + Offset, 2 + Offset, ..., N + Offset.
std::vector<double> Steps(size_t N, double Offset) {
    std::vector<double> v;
    for (size_t i = 1; i <= N; ++i) {
        v.push_back(double(i) + Offset);
    }
    return v;
}

struct RankCase {
    const char* name;
    std::vector<double> a, b;
    bool judged;
    double u;
    double p; // two-sided
};

// The p-values come from a separate enumeration: every split of the pooled ranks for the exact
// ones, the tie-corrected normal law with continuity correction where there are ties or more than
// 400 pairs. Where the two laws differ, the table shows which one was used.
TEST(RankTest, PValuesMatchTheExactDistributionOrTheNormalLaw) {
    const RankCase cases[] = {
        // Exact.
        {"separated 4 and 4", {5, 6, 7, 8}, {1, 2, 3, 4}, true, 16, 2.0 / 70},
        {"separated the other way", {1, 2, 3, 4}, {5, 6, 7, 8}, true, 0, 2.0 / 70},
        // The next ordering of 4 and 4 already misses alpha.
        {"4 and 4, one swap", {4, 6, 7, 8}, {1, 2, 3, 5}, true, 15, 4.0 / 70},
        // The normal law would give 0.11135.
        {"5 and 4", {19, 22, 16, 29, 24}, {20, 11, 17, 12}, true, 17, 1.0 / 9},
        {"interleaved 5 and 5", {1.5, 3.5, 5.5, 7.5, 9.5}, {1, 3, 5, 7, 9}, true, 15, 29.0 / 42},
        {"shifted 6 and 6",
         {10.2, 10.9, 11.4, 10.7, 11.8, 11.1},
         {10.0, 10.3, 9.8, 10.5, 10.1, 9.9},
         true,
         34,
         2.0 / 231},
        {"4 and 7", {3.1, 4.2, 5.3, 2.0}, {1.0, 1.5, 2.5, 0.5, 0.7, 1.2, 3.0}, true, 26, 4.0 / 165},
        // The largest exact sets (normal 0.0315 and 0.8064), then one more sample: normal.
        {"20 and 20", Steps(20, 4.5), Steps(20, 0), true, 280, 0.030411256038764864},
        {"21 and 21", Steps(21, 4.5), Steps(21, 0), true, 305, 0.034593735040723585},
        {"4 and 100", {10.5, 40.5, 70.5, 95.5}, Steps(100, 0), true, 215, 0.8131238682889508},
        {"4 and 101", {10.5, 40.5, 70.5, 95.5}, Steps(101, 0), true, 215, 0.8342562584130327},

        // Ties: the normal law with the tie-corrected variance.
        {"ties 5 and 5", {1, 2, 2, 3, 4}, {2, 3, 3, 5, 6}, true, 6, 0.19882894401644238},
        {"ties shifted 6 and 6",
         {10, 11, 11, 12, 12, 13},
         {8, 9, 9, 10, 10, 11},
         true,
         33,
         0.01810094873944971},
        {"a tie inside one set",
         {9, 9, 10, 11, 12, 13},
         Steps(6, 0),
         true,
         36,
         0.004998124765082467},
        {"identical sets", {1, 2, 3, 4}, {1, 2, 3, 4}, true, 8, 1},
        {"every value equal", {7, 7, 7, 7}, {7, 7, 7, 7, 7}, true, 10, 1},

        // Too few: even 3 and 3 fully apart would give p = 0.1, so no verdict at all.
        {"3 and 3 apart", {4, 5, 6}, {1, 2, 3}, false, 9, 1},
        {"3 and 30", {4, 5, 6}, Steps(30, 0), false, 13.5, 1},
        {"empty", {}, {1, 2, 3, 4}, false, 0, 1},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RankTestResult r = MannWhitneyU(c.a, c.b);
        EXPECT_EQ(r.judged, c.judged);
        EXPECT_DOUBLE_EQ(r.u, c.u);
        EXPECT_NEAR(r.p_value, c.p, 1e-12);
        EXPECT_EQ(r.note.empty(), c.judged) << r.note;

        // Swapping the sets mirrors U and keeps p; the order of the samples does not matter.
        const RankTestResult swapped = MannWhitneyU(c.b, c.a);
        EXPECT_EQ(swapped.judged, c.judged);
        EXPECT_DOUBLE_EQ(swapped.u, double(c.a.size() * c.b.size()) - c.u);
        EXPECT_NEAR(swapped.p_value, c.p, 1e-12);
        std::vector<double> a = c.a, b = c.b;
        std::reverse(a.begin(), a.end());
        std::rotate(b.begin(), b.begin() + b.size() / 2, b.end());
        const RankTestResult shuffled = MannWhitneyU(a, b);
        EXPECT_DOUBLE_EQ(shuffled.u, c.u);
        EXPECT_NEAR(shuffled.p_value, c.p, 1e-12);
    }
}

TEST(RankTest, TooFewSamplesSaySoAndFourInEachCanReachAlpha) {
    const RankTestResult few = MannWhitneyU({4, 5, 6}, {1, 2, 3, 4, 5});
    EXPECT_FALSE(few.judged);
    EXPECT_EQ(few.note, "not judged: 3 and 5 samples, the rank test needs at least 4 in each");

    const RankTestResult four = MannWhitneyU({5, 6, 7, 8}, {1, 2, 3, 4});
    EXPECT_TRUE(four.judged);
    EXPECT_LT(four.p_value, RankTestAlpha);

    EXPECT_STREQ(RankTestName(), "Mann-Whitney U (two-sided, alpha 0.05)");
}

TEST(RankTest, ValuesThatAreNotFiniteAreRefusedWhateverTheSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Refused {
        const char* name;
        std::vector<double> a, b;
        const char* message;
    };
    const Refused cases[] = {
        {"NaN first", {1, 2, nan, 4}, {1, 2, 3, 4}, "sample 3 of the first set"},
        {"infinity second", {1, 2, 3, 4}, {inf, 2, 3, 4}, "sample 1 of the second set"},
        {"minus infinity, too few", {-inf}, {1}, "sample 1 of the first set"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MannWhitneyU(c.a, c.b);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos);
        }
    }
}

} // namespace
