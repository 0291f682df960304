#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include <x86intrin.h>

namespace vemra::hierarchy {
namespace {

// Follows the chain from First for Lines steps; returns the line indexes in the order seen.
std::vector<size_t> Walk(std::byte* Base, void** First, size_t Lines, uint32_t LineBytes) {
    std::vector<size_t> order;
    void** p = First;
    for (size_t step = 0; step < Lines; ++step) {
        const auto offset = reinterpret_cast<std::byte*>(p) - Base;
        if (offset < 0 || offset % LineBytes != 0 ||
            static_cast<size_t>(offset) >= Lines * LineBytes)
            return order; // off the lines: the caller sees too few
        order.push_back(static_cast<size_t>(offset) / LineBytes);
        p = static_cast<void**>(*p);
    }
    EXPECT_EQ(p, First) << "the cycle does not close after " << Lines << " steps";
    return order;
}

void ExpectOneCycle(std::byte* Base, void** First, size_t Lines, uint32_t LineBytes,
                    ChasePattern Pattern) {
    const std::vector<size_t> order = Walk(Base, First, Lines, LineBytes);
    ASSERT_EQ(order.size(), Lines) << "left the block";
    std::vector<int> seen(Lines);
    for (size_t index : order)
        ++seen[index];
    for (size_t i = 0; i < Lines; ++i)
        ASSERT_EQ(seen[i], 1) << "line " << i << " of " << Lines;
    bool addressOrder = true;
    for (size_t k = 0; k < Lines; ++k)
        addressOrder &= order[k] == k;
    if (Pattern == ChasePattern::Sequential || Lines <= 2) {
        EXPECT_TRUE(addressOrder) << Lines;
    } else if (Lines >= 8) {
        EXPECT_FALSE(addressOrder) << Lines;
    }
}

TEST(BuildChain, OneCycleOverEveryLine) {
    const size_t lineCounts[] = {1, 2, 3, 15, 16, 17, 76, 1000, 4101};
    for (const uint32_t lineBytes : {64u, 128u}) {
        std::vector<std::byte> block(4101 * lineBytes);
        for (const ChasePattern pattern : {ChasePattern::Random, ChasePattern::Sequential}) {
            for (const size_t lines : lineCounts) {
                SCOPED_TRACE(ChasePatternName(pattern) + " " + std::to_string(lines) + " x " +
                             std::to_string(lineBytes));
                ChainRng rng(lines);
                void** first = BuildChain(block.data(), lines, lineBytes, pattern, rng);
                EXPECT_EQ(first, reinterpret_cast<void**>(block.data()));
                ExpectOneCycle(block.data(), first, lines, lineBytes, pattern);
            }
        }
    }
}

TEST(ExtendChain, GrowsOneCycleStepByStep) {
    const size_t steps[] = {1, 5, 64, 76, 1000, 4101};
    std::vector<std::byte> block(4101 * 64);
    for (const ChasePattern pattern : {ChasePattern::Random, ChasePattern::Sequential}) {
        ChainRng rng(9);
        size_t old = 0;
        for (const size_t lines : steps) {
            SCOPED_TRACE(ChasePatternName(pattern) + " " + std::to_string(old) + " -> " +
                         std::to_string(lines));
            void** first = ExtendChain(block.data(), old, lines, 64, pattern, rng);
            ExpectOneCycle(block.data(), first, lines, 64, pattern);
            old = lines;
        }
    }
}

// Every cycle over four lines (there are 3! = 6) is equally likely.
TEST(BuildChain, RandomCyclesAreUniform) {
    std::vector<std::byte> block(4 * 64);
    ChainRng rng(2024);
    std::map<std::vector<size_t>, int> counts;
    const int builds = 60000;
    for (int i = 0; i < builds; ++i) {
        void** first = BuildChain(block.data(), 4, 64, ChasePattern::Random, rng);
        ++counts[Walk(block.data(), first, 4, 64)];
    }
    ASSERT_EQ(counts.size(), 6u);
    for (const auto& [order, count] : counts)
        EXPECT_NEAR(count, builds / 6, builds / 6 / 20) << order[1] << order[2] << order[3];
}

TEST(ChaseChain, FollowsTheChainAsManyStepsAsAsked) {
    std::vector<std::byte> block(1000 * 64);
    ChainRng rng(5);
    void** first = BuildChain(block.data(), 1000, 64, ChasePattern::Random, rng);
    for (const uint64_t steps : {uint64_t{0}, uint64_t{16}, uint64_t{992}, uint64_t{1008},
                                 uint64_t{16000}, uint64_t{16016}}) {
        void** expected = first;
        for (uint64_t k = 0; k < steps; ++k)
            expected = static_cast<void**>(*expected);
        EXPECT_EQ(ChaseChain(first, steps), expected) << steps;
    }
}

TEST(LatencySettings, RefusedBeforeAnythingIsAllocated) {
    Topology topo; // no caches known
    EXPECT_NO_THROW(CheckLatencySettings(LatencySettings{}, topo));
    const struct {
        LatencySettings settings;
        const char* says;
    } cases[] = {
        {{.repeats = 0}, "repeats 0 is not allowed; allowed: 1 or more"},
        {{.max_bytes = 1024}, "below the smallest point 4K"},
        {{.max_bytes = uint64_t{1} << 62}, "more than half the memory available now"},
        {{.line_bytes = 48}, "line size 48"},
        {{.line_bytes = 4}, "line size 4"},
        {{.min_bytes = 32, .line_bytes = 64}, "below one line"},
        {{.min_run_seconds = 0}, "shortest timed run"},
        {{.points_per_octave = 0}, "points per octave 0"},
    };
    for (const auto& c : cases) {
        try {
            CheckLatencySettings(c.settings, topo);
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const SettingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ParseChasePattern("random"), ChasePattern::Random);
    EXPECT_EQ(ParseChasePattern("sequential"), ChasePattern::Sequential);
    EXPECT_THROW(ParseChasePattern("stride"), SettingError);
}

// A rough rate of the time-stamp counter; the sweep needs one, these tests judge no time.
TscClock RoughClock() {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t ticks = __rdtsc();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(10)) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(__rdtsc() - ticks) / seconds};
}

LatencySettings ShortSweep() {
    LatencySettings settings;
    settings.max_bytes = 256 * 1024;
    settings.repeats = 3;
    settings.min_run_seconds = 0.002;
    return settings;
}

TEST(RunLatencySweep, MeasuresEveryPointInOrder) {
    const Topology topo = ReadTopology();
    for (const ChasePattern pattern : {ChasePattern::Random, ChasePattern::Sequential}) {
        LatencySettings settings = ShortSweep();
        settings.pattern = pattern;
        const std::vector<uint64_t> sizes = SweepSizes(4096, 256 * 1024, 4, topo.LineBytes());
        CancelToken cancel;
        std::vector<SweepProgress> progress;
        std::vector<LatencyPoint> reported;
        const LatencyResult result = RunLatencySweep(
            settings, topo, RoughClock(), cancel,
            [&](const SweepProgress& P) {
                EXPECT_EQ(P.index, reported.size()); // before the point, after the last
                progress.push_back(P);
            },
            [&](const LatencyPoint& P) { reported.push_back(P); });

        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.settings.max_bytes, 256u * 1024);
        EXPECT_EQ(result.settings.line_bytes, topo.LineBytes());
        EXPECT_GE(result.block_bytes, 256u * 1024);
        EXPECT_EQ(result.huge_page_bytes_obtained, 0u);
        ASSERT_EQ(result.points.size(), sizes.size());
        ASSERT_EQ(reported.size(), sizes.size());
        ASSERT_EQ(progress.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            const LatencyPoint& point = result.points[i];
            EXPECT_EQ(point.bytes, sizes[i]);
            EXPECT_EQ(reported[i].bytes, sizes[i]);
            EXPECT_EQ(progress[i].count, sizes.size());
            EXPECT_EQ(progress[i].what, SizeName(sizes[i]));
            EXPECT_GT(point.ns, 0);
            EXPECT_GE(point.ns_median, point.ns);
            EXPECT_GE(point.cv, 0);
            EXPECT_GT(point.tsc_ticks, 0);
        }
    }
}

TEST(RunLatencySweep, StopsAfterTheCurrentPointWhenCancelled) {
    const Topology topo = ReadTopology();
    CancelToken cancel;
    int points = 0;
    const LatencyResult result = RunLatencySweep(ShortSweep(), topo, RoughClock(), cancel, nullptr,
                                                 [&](const LatencyPoint&) {
                                                     if (++points == 2)
                                                         cancel.Cancel();
                                                 });
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.points.size(), 2u);

    const LatencyResult none =
        RunLatencySweep(ShortSweep(), topo, RoughClock(), cancel, nullptr, nullptr);
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.points.empty());
}

TEST(RunLatencySweep, ReportsTheHugePagesItGot) {
    LatencySettings settings = ShortSweep();
    settings.max_bytes = 4 * 1024 * 1024;
    settings.min_bytes = 4 * 1024 * 1024;
    settings.repeats = 1;
    settings.pages = PageMode::Huge2M;
    CancelToken cancel;
    const LatencyResult result =
        RunLatencySweep(settings, ReadTopology(), RoughClock(), cancel, nullptr, nullptr);
    EXPECT_EQ(result.block_bytes % (2 * 1024 * 1024), 0u);
    EXPECT_LE(result.huge_page_bytes_obtained, result.block_bytes);
    ASSERT_EQ(result.points.size(), 1u);
    EXPECT_GT(result.points[0].ns, 0);
    EXPECT_THROW(RunLatencySweep(settings, ReadTopology(), TscClock{}, cancel, nullptr, nullptr),
                 std::invalid_argument);
}

} // namespace
} // namespace vemra::hierarchy
