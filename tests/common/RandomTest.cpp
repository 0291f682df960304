/*
 * Pins the random generator, the array fill built on it and the timed loops to exact numbers. They
 * all share GlobalSeed: RandomizeArray starts it again from 1 and leaves it where the fill ended,
 * and the loops draw their indices from there. The order of calls therefore decides the results,
 * and a draw added or left out anywhere changes the numbers after it. The tests set or save the
 * seed where they need a known start, and compare it afterwards to count the draws.
 */
#include "common/DynamicIntegerArray.h"
#include "common/RandomBelow.h"
#include "common/RandomizeArray.h"
#include "common/TimedKernels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Moves GlobalSeed on by Count steps, so a test that needs the same draws again has to save the
// seed first.
std::vector<int32_t> Draw(int Count, uint32_t Range) {
    std::vector<int32_t> out;
    for (int i = 0; i < Count; ++i)
        out.push_back(RandomBelow(Range));
    return out;
}

// Each call replaces the seed by seed * 134775813 + 1, modulo 2^32, and returns the upper 32 bits
// of seed * range. From seed 1 the new seed is 134775814, and 134775814 * 2000000 / 2^32 is
// 62759.88, so the first result is 62759.
TEST(RandomBelow, FollowsTheGeneratorFromSeedOne) {
    GlobalSeed = 1;
    const int32_t expected[] = {62759, 1722096, 405161, 545842, 1343308};
    const uint32_t seeds[] = {134775814u, 3698175007u, 870078620u, 1172187917u, 2884733762u};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RandomBelow(2000000), expected[i]);
        EXPECT_EQ(GlobalSeed, seeds[i]);
    }
}

TEST(RandomBelow, FirstCallAfterStartUpAndRangeEdges) {
    // From seed 0 the next seed is 1, and 1 * 2000000 is far below 2^32, so the first result is 0.
    GlobalSeed = 0;
    EXPECT_EQ(RandomBelow(2000000), 0);
    EXPECT_EQ(GlobalSeed, 1u);
    EXPECT_EQ(RandomBelow(0), 0); // range 0 gives 0 but still advances
    EXPECT_EQ(GlobalSeed, 134775814u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(RandomBelow(1), 0);
        // The largest range whose results all fit in a signed 32-bit integer; a result that came
        // out negative would fail the next line.
        EXPECT_LT(RandomBelow(2147483647u), 2147483647);
        EXPECT_GE(RandomBelow(2147483647u), 0);
    }
}

TEST(RandomizeArray, FillsSmallArrays) {
    TDynamicIntegerArray a;
    a.SetLength(10);
    // An arbitrary seed, to show that the fill does not depend on what was drawn before it.
    GlobalSeed = 12345;
    RandomizeArray(a);
    // The range is the length minus 1, here 9. The second seed, 3698175007, times 9 and divided by
    // 2^32 is 7.75, hence the 7; a range of 10 would give 8.
    const int32_t expected[] = {0, 7, 1, 2, 6, 2, 1, 3, 3, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], expected[i]) << i;
    // The generator stands ten steps after seed 1.
    uint32_t seed = 1;
    for (int i = 0; i < 10; ++i)
        seed = seed * 134775813u + 1u;
    EXPECT_EQ(GlobalSeed, seed);

    TDynamicIntegerArray empty;
    // An empty array draws nothing, but the seed is still set back to 1.
    GlobalSeed = 99;
    RandomizeArray(empty);
    EXPECT_EQ(GlobalSeed, 1u);

    // With one element the range is 0, so the element becomes 0, and the draw still moves the seed
    // one step.
    TDynamicIntegerArray one;
    one.SetLength(1);
    one[0] = 42;
    RandomizeArray(one);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(GlobalSeed, 134775814u);
}

// Head holds the first values of the filled array. NextDraws holds what the generator gives right
// after the fill when asked for numbers below Range, which are the indices a timed loop would use.
struct TLargeCase {
    int32_t Length;
    std::vector<int32_t> Head;
    uint32_t Range;
    std::vector<int32_t> NextDraws;
};

TEST(RandomizeArray, TestArraysAndTheIndicesDrawnAfterThem) {
    const TLargeCase cases[] = {
        {2000000,
         {62759, 1722096, 405161, 545842, 1343308},
         2000000,
         {1072750, 344254, 1314473, 1772515, 1314749, 1872452}},
        {524288, {16452, 451436, 106210, 143089, 352139}, 1024, {241, 774, 53, 404, 674, 132}},
    };
    for (const auto& c : cases) {
        TDynamicIntegerArray a;
        a.SetLength(c.Length);
        RandomizeArray(a);
        for (size_t i = 0; i < c.Head.size(); ++i)
            EXPECT_EQ(a[static_cast<int32_t>(i)], c.Head[i]);
        int32_t largest = 0;
        for (int32_t i = 0; i < c.Length; ++i)
            largest = std::max(largest, a[i]);
        // Values are drawn below Length - 1, so the largest possible one is Length - 2 and each is
        // a valid index into the array.
        EXPECT_LE(largest, c.Length - 2);
        EXPECT_EQ(Draw(6, c.Range), c.NextDraws);
    }
}

// The latency loop reads the source at the first index of each pair and writes the
// destination at the second.
TEST(TimedKernels, LatencyLoopAssignsTheDrawnPairs) {
    TDynamicIntegerArray source;
    source.SetLength(2000000);
    RandomizeArray(source);
    // The source holds no negative values, so -1 marks the elements that were not written.
    std::vector<int32_t> destination(2000000, -1);
    int passes = 0;
    TPassCallback count{[](void* c) { ++*static_cast<int*>(c); }, &passes};
    // One outer pass of three assignments. The fill has just left the generator where the table
    // above starts, so the pairs are (1072750, 344254), (1314473, 1772515) and (1314749, 1872452).
    LatencyLoop(source.Data(), destination.data(), 1, 3, 2000000, count);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(destination[344254], source[1072750]);
    EXPECT_EQ(destination[1772515], source[1314473]);
    EXPECT_EQ(destination[1872452], source[1314749]);
    EXPECT_EQ(std::count(destination.begin(), destination.end(), -1), 2000000 - 3);
}

TEST(TimedKernels, GraphStepDrawsWithinTheBlockAndCountsEight) {
    TDynamicIntegerArray source;
    source.SetLength(524288);
    RandomizeArray(source);
    // The pairs are drawn once here to work out the expected result, then the seed is put back so
    // that the kernel draws the same ones.
    const uint32_t before = GlobalSeed;
    // The pairs one pass of eight assignments should make, drawn the same way.
    std::vector<int32_t> draws = Draw(16, 1024);
    EXPECT_EQ(std::vector<int32_t>(draws.begin(), draws.begin() + 6),
              (std::vector<int32_t>{241, 774, 53, 404, 674, 132}));
    std::vector<int32_t> expected(524288, -1);
    // Applied in the order drawn, because a later pair may write to the same element. The first
    // pair, 241 and 774, copies source[241] to expected[774].
    for (int k = 0; k < 8; ++k)
        expected[draws[2 * k + 1]] = source[draws[2 * k]];
    const uint32_t after = GlobalSeed;

    GlobalSeed = before;
    std::vector<int32_t> destination(524288, -1);
    LatencyGraphStep(source.Data(), destination.data(), 1024, 1);
    EXPECT_EQ(destination, expected);
    // An equal seed shows that the kernel drew 16 numbers too, even if a wrong extra draw left the
    // destination unchanged.
    EXPECT_EQ(GlobalSeed, after);
}

TEST(TimedKernels, OverheadLoopDrawsTwicePerPassAndCallsBackPerOuterPass) {
    GlobalSeed = 1;
    int passes = 0;
    TPassCallback count{[](void* c) { ++*static_cast<int*>(c); }, &passes};
    OverheadLoop(4, 5, 2000000, count);
    EXPECT_EQ(passes, 4);
    uint32_t seed = 1;
    // Four outer passes of five inner ones with two draws each make 40 steps.
    for (int i = 0; i < 40; ++i)
        seed = seed * 134775813u + 1u;
    EXPECT_EQ(GlobalSeed, seed);
}

TEST(TimedKernels, BandwidthIterationMovesTheDataThereAndBack) {
    TDynamicIntegerArray a;
    a.SetLength(1000);
    RandomizeArray(a);
    const std::vector<int32_t> before(a.Data(), a.Data() + 1000);
    // Starts out empty; the iteration has to give it its contents.
    TDynamicIntegerArray b;
    BandwidthIteration(a, b, 1000);
    EXPECT_EQ(std::vector<int32_t>(a.Data(), a.Data() + 1000), before);
    EXPECT_EQ(std::vector<int32_t>(b.Data(), b.Data() + 1000), before);
    // Two separate blocks. If both arrays shared one, the comparisons above would hold without any
    // data having been moved.
    EXPECT_NE(a.Data(), b.Data());
}

TEST(DynamicIntegerArray, LengthZeroingSharingAndCopy) {
    TDynamicIntegerArray a;
    EXPECT_EQ(a.Length(), 0);
    EXPECT_EQ(a.High(), -1);
    a.SetLength(3);
    EXPECT_EQ(a.High(), 2);
    EXPECT_EQ(a[0] + a[1] + a[2], 0);
    a[1] = 7;
    // Growing keeps the old elements and sets the new ones to 0.
    a.SetLength(5);
    EXPECT_EQ(a[1], 7);
    EXPECT_EQ(a[4], 0);

    TDynamicIntegerArray shared = a; // shares the block
    EXPECT_EQ(shared.Data(), a.Data());
    // Unlike assignment, Copy makes a block of its own, here with just the first two elements.
    TDynamicIntegerArray copy = Copy(a, 2);
    EXPECT_EQ(copy.Length(), 2);
    EXPECT_EQ(copy[1], 7);
    EXPECT_NE(copy.Data(), a.Data());
    a.Release();
    EXPECT_EQ(shared[1], 7); // still held by the other holder
    a = Copy(shared, 5);
    a = Copy(a, 5); // copying from the array being replaced releases its block afterwards
    EXPECT_EQ(a[1], 7);
}

} // namespace
