// The chains' random numbers: the same seed gives the same sequence, and draws below a bound
// stay in range and spread evenly.

#include "hierarchy/ChainRng.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace vemra::hierarchy {
namespace {

TEST(ChainRng, SameSeedSameSequenceOtherSeedAnother) {
    ChainRng a(42), b(42), c(43), zero(0);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const uint64_t x = a.Next();
        EXPECT_EQ(x, b.Next());
        differs |= x != c.Next();
        EXPECT_NE(zero.Next(), 0u); // a zero seed still gives a live state
    }
    EXPECT_TRUE(differs);
}

TEST(ChainRng, BelowStaysInRangeAndSpreadsEvenly) {
    ChainRng rng(7);
    for (uint64_t bound : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000003},
                           std::numeric_limits<uint64_t>::max()}) {
        for (int i = 0; i < 1000; ++i)
            EXPECT_LT(rng.Below(bound), bound);
    }
    // Ten buckets of 100,000 draws: each within 2 % of its share (the seed is fixed, so
    // this is a property of the generator, not a matter of luck).
    std::vector<int> buckets(10);
    for (int i = 0; i < 1000000; ++i)
        ++buckets[rng.Below(10)];
    for (int count : buckets)
        EXPECT_NEAR(count, 100000, 2000);
}

} // namespace
} // namespace vemra::hierarchy
