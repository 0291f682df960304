// The statistics of a point's timed runs: best, median and variation.

#include "hierarchy/SampleStats.h"

#include <gtest/gtest.h>
#include <vector>

namespace vemra::hierarchy {
namespace {

TEST(Summarize, BestMedianAndVariation) {
    const struct {
        std::vector<double> values;
        Better which;
        double best, median, cv;
    } cases[] = {
        {{3, 1, 2}, Better::Lower, 1, 2, 0.5}, // sample sd 1, mean 2
        {{3, 1, 2}, Better::Higher, 3, 2, 0.5},
        {{4, 1, 3, 2}, Better::Lower, 1, 2.5, 0.5163977794943222},
        {{5}, Better::Lower, 5, 5, 0},
        {{7, 7, 7}, Better::Higher, 7, 7, 0},
        {{}, Better::Lower, 0, 0, 0},
        {{0, 0}, Better::Lower, 0, 0, 0}, // no variation of nothing
    };
    for (const auto& c : cases) {
        const SampleStats s = Summarize(c.values, c.which);
        EXPECT_DOUBLE_EQ(s.best, c.best);
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_NEAR(s.cv, c.cv, 1e-12);
    }
}

} // namespace
} // namespace vemra::hierarchy
