/*
 * Checks the pointer chains that the latency test chases, then the settings check and whole sweeps
 * that time them. Chains are built or grown inside byte blocks and judged by walking them: the
 * walk turns pointers into line indexes, which must cover the block once and close into a cycle.
 * Random chains are also compared, link by link as offsets, with a second chain drawn from an
 * equal seed, so both sides must consume their random numbers in step. The sweep tests run on the
 * real machine with a rough clock, so they check order, counts, settings and cancelling, and of
 * the timings only that they are positive and consistent.
 */
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "tests/support/RoughClock.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace vemra::hierarchy {
namespace {

// Follows the chain from First for Lines steps; returns the line indexes in the order seen.
std::vector<size_t> Walk(std::byte* Base, void** First, size_t Lines, uint32_t LineBytes) {
    std::vector<size_t> order;
    void** p = First;
    for (size_t step = 0; step < Lines; ++step) {
        // Taken as a signed byte distance, so a link that points before the block shows up as
        // negative. The range and alignment checks must come before the load below, or a bad link
        // would be followed into foreign memory.
        const auto offset = reinterpret_cast<std::byte*>(p) - Base;
        if (offset < 0 || offset % LineBytes != 0 ||
            static_cast<size_t>(offset) >= Lines * LineBytes)
            return order; // off the lines: the caller sees too few
        order.push_back(static_cast<size_t>(offset) / LineBytes);
        p = static_cast<void**>(*p);
    }
    // Closing after exactly this many steps does not prove a single cycle: a loop of two lines
    // walked four steps also ends at First. ExpectOneCycle therefore counts the visits as well.
    EXPECT_EQ(p, First) << "the cycle does not close after " << Lines << " steps";
    return order;
}

// Walks the chain, then demands one visit per line, which together with the closing check in Walk
// makes it a single cycle. The ASSERT macros return from this helper only, so a caller's loop goes
// on to its next case after a failure.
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
    // With one or two lines there is only one cycle, so even a random chain is in address order.
    // From three to seven lines a random chain may come out in order by chance (one in two for
    // three lines), so nothing is asked; at eight lines the chance is 1 in 7! = 5040.
    if (Pattern == ChasePattern::Sequential || Lines <= 2) {
        EXPECT_TRUE(addressOrder) << Lines;
    } else if (Lines >= 8) {
        EXPECT_FALSE(addressOrder) << Lines;
    }
}

TEST(BuildChain, OneCycleOverEveryLine) {
    const size_t lineCounts[] = {1, 2, 3, 15, 16, 17, 76, 1000, 4101};
    for (const uint32_t lineBytes : {64u, 128u}) {
        // Sized for the largest count and reused, so each build starts on links left by the one
        // before and must overwrite every link it relies on.
        std::vector<std::byte> block(4101 * lineBytes);
        for (const ChasePattern pattern : {ChasePattern::Random, ChasePattern::Sequential}) {
            for (const size_t lines : lineCounts) {
                SCOPED_TRACE(ChasePatternName(pattern) + " " + std::to_string(lines) + " x " +
                             std::to_string(lineBytes));
                // Seeded by the line count, so a failing case can be repeated without running the
                // ones before it.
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
        // Zero means that no chain exists yet, so the first step builds one from nothing. Later
        // steps pass the previous count, and the lines below it must still hold the chain made so
        // far.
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

// Grown in pieces so that a stop is seen, the chain is the very cycle one ExtendChain makes
// with the same numbers; a stop before it starts leaves the chain as it was.
TEST(GrowChain, PiecesMakeTheSameCycleAndAStopLeavesTheChainAlone) {
    constexpr size_t Lines = (size_t{5} << 20) / 2; // two and a half pieces
    // A spacing of one pointer packs the links without gaps: 2,621,440 lines take 20 MiB per block
    // with eight-byte pointers, and the blocks can be read below as plain arrays of pointers.
    constexpr uint32_t LineBytes = sizeof(void*);
    std::vector<std::byte> whole(Lines * LineBytes), pieces(Lines * LineBytes);
    // Equal seeds, and both sides make the same two calls (0 to 1000, then 1000 to Lines), so any
    // difference comes from the growing in pieces and not from the numbers drawn.
    ChainRng rngWhole(3), rngPieces(3);
    ExtendChain(whole.data(), 0, 1000, LineBytes, ChasePattern::Random, rngWhole);
    void** first =
        ExtendChain(whole.data(), 1000, Lines, LineBytes, ChasePattern::Random, rngWhole);
    void** position = nullptr;
    CancelToken go;
    EXPECT_EQ(GrowChain(pieces.data(), 0, 1000, LinePlaces(LineBytes, ChasePattern::Random),
                        rngPieces, go, position),
              1000u);
    EXPECT_EQ(GrowChain(pieces.data(), 1000, Lines, LinePlaces(LineBytes, ChasePattern::Random),
                        rngPieces, go, position),
              Lines);
    // The two blocks lie at different addresses, so positions are compared as distances from the
    // start of their own block.
    EXPECT_EQ(reinterpret_cast<std::byte*>(position) - pieces.data(),
              reinterpret_cast<std::byte*>(first) - whole.data());
    // The links, as offsets, are the same in both blocks.
    const auto* a = reinterpret_cast<std::byte* const*>(whole.data());
    const auto* b = reinterpret_cast<std::byte* const*>(pieces.data());
    size_t differ = 0;
    for (size_t i = 0; i < Lines; ++i)
        differ += (a[i] - whole.data()) != (b[i] - pieces.data());
    EXPECT_EQ(differ, 0u);

    // Cancelled before the call, so GrowChain must return the old count it was given, Lines / 2,
    // and kept must still hold the position it came in with.
    CancelToken stopped;
    stopped.Cancel();
    void** kept = position;
    EXPECT_EQ(GrowChain(pieces.data(), Lines / 2, Lines,
                        LinePlaces(LineBytes, ChasePattern::Random), rngPieces, stopped, kept),
              Lines / 2);
    EXPECT_EQ(kept, position);
}

// The insertion points are drawn ahead of their insertions, yet the cycle is the one random
// insertion stated plainly makes from the same seed: built from nothing or grown, with fewer
// lines than are drawn ahead, as many, and more; over lines and over the page pattern's places.
TEST(ExtendChain, DrawingAheadBuildsTheCycleOfPlainInsertion) {
    // The reference: every new place goes in right after a randomly chosen earlier one, with one
    // draw per insertion and nothing drawn ahead.
    const auto plain = [](std::byte* Base, size_t Old, size_t Count, const ChainPlaces& Places,
                          ChainRng& Rng) {
        const auto place = [&](size_t I) {
            // The remainder is taken before the multiplication: with turns 4 and shift 64, place 6
            // lies 6 % 4 * 64 = 128 bytes past 6 * spacing. The comparison loop below repeats this
            // formula and must stay in step with it.
            return reinterpret_cast<void**>(Base + I * Places.spacing +
                                            I % Places.turns * Places.shift);
        };
        // A single place linked to itself is the smallest cycle, and insertion needs an existing
        // cycle to start from.
        if (Old == 0) {
            *place(0) = place(0);
            Old = 1;
        }
        for (size_t i = Old; i < Count; ++i) {
            // Below(i) picks among places 0 to i - 1, the ones already linked. The new place takes
            // over the successor first, then the chosen one points to it: inserting 3 after 0 in 0
            // -> 2 -> 1 -> 0 gives 0 -> 3 -> 2 -> 1 -> 0. In the other order the old successor
            // would be lost.
            void** after = place(Rng.Below(i));
            *place(i) = *after;
            *after = place(i);
        }
    };
    LatencySettings paged;
    paged.pattern = ChasePattern::Page;
    paged.line_bytes = 64;
    const ChainPlaces pages = ChainPlacesOf(paged);
    constexpr size_t Ahead = ChainDrawAhead;
    struct Case {
        size_t old_count, count;
        bool page_pattern;
    };
    // From nothing, place 0 needs no draw, so a count of Ahead takes Ahead - 1 draws and Ahead + 1
    // takes exactly Ahead. Growing from 4999 to 5000 takes a single one.
    for (const Case c :
         {Case{0, 2, false}, Case{0, Ahead - 1, false}, Case{0, Ahead, false},
          Case{0, Ahead + 1, false}, Case{5, 2 * Ahead + 3, false}, Case{Ahead, 5000, false},
          Case{4999, 5000, false}, Case{0, 300, true}, Case{40, 300, true}}) {
        SCOPED_TRACE(std::to_string(c.old_count) + " -> " + std::to_string(c.count) +
                     (c.page_pattern ? " pages" : " lines"));
        const ChainPlaces places = c.page_pattern ? pages : LinePlaces(64, ChasePattern::Random);
        // One spacing per place is enough only while the largest shift plus a pointer still fits
        // within a spacing.
        const size_t bytes = c.count * places.spacing;
        std::vector<std::byte> drawn(bytes), stated(bytes);
        ChainRng rngDrawn(11), rngStated(11);
        // The starting chain is built on both sides with the generators under test, so they reach
        // the growing step with equal links and equal states.
        if (c.old_count > 0) {
            ExtendChainAt(drawn.data(), 0, c.old_count, places, rngDrawn);
            plain(stated.data(), 0, c.old_count, places, rngStated);
        }
        ExtendChainAt(drawn.data(), c.old_count, c.count, places, rngDrawn);
        plain(stated.data(), c.old_count, c.count, places, rngStated);
        size_t differ = 0;
        for (size_t i = 0; i < c.count; ++i) {
            const size_t at = i * places.spacing + i % places.turns * places.shift;
            differ += *reinterpret_cast<std::byte**>(drawn.data() + at) - drawn.data() !=
                      *reinterpret_cast<std::byte**>(stated.data() + at) - stated.data();
        }
        EXPECT_EQ(differ, 0u);
        // Equal links are not enough: if one side had drawn numbers it did not use, the next
        // growth from the same generator would give a different cycle.
        EXPECT_EQ(rngDrawn.Next(), rngStated.Next()) << "the generators part ways";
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
    // Each cycle is expected 10,000 times, give or take 500. The standard deviation is about 91,
    // so a uniform builder stays well inside while a bias above five percent shows.
    for (const auto& [order, count] : counts)
        EXPECT_NEAR(count, builds / 6, builds / 6 / 20) << order[1] << order[2] << order[3];
}

TEST(ChaseChain, FollowsTheChainAsManyStepsAsAsked) {
    std::vector<std::byte> block(1000 * 64);
    ChainRng rng(5);
    void** first = BuildChain(block.data(), 1000, 64, ChasePattern::Random, rng);
    // All are multiples of sixteen, the loads in one pass of the chase. On a cycle of 1000 lines,
    // 992 stops eight short of the start, 1008 ends eight past it, 16000 is sixteen full rounds,
    // and 0 must return the start itself.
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
    // The defaults must pass even when the topology knows no caches, so each refusal below is due
    // to the one setting its case changes.
    EXPECT_NO_THROW(CheckLatencySettings(LatencySettings{}, topo));
    const struct {
        LatencySettings settings;
        const char* says;
    } cases[] = {
        {{.repeats = 0}, "0 is not allowed; allowed: 1 to 1000"},
        {{.repeats = 1001}, "1001 is not allowed"},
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
            // Only a part of the message is compared, so its wording may grow around it. The field
            // must be filled too, since it tells which setting was refused; an exception of
            // another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_FALSE(e.field.empty()) << e.what();
        }
    }
    EXPECT_EQ(ParseChasePattern("random"), ChasePattern::Random);
    EXPECT_EQ(ParseChasePattern("sequential"), ChasePattern::Sequential);
    EXPECT_THROW(ParseChasePattern("stride"), SettingError);
}

// Small enough to run in a moment: at most 256 KiB, three samples a point and timed runs of 2 ms.
// Tests change single fields on their copy.
LatencySettings ShortSweep() {
    LatencySettings settings;
    settings.max_bytes = 256 * 1024;
    settings.repeats = 3;
    settings.min_run_seconds = 0.002;
    return settings;
}

// The samples of a point summarise to its figures: the best is the lowest, the median lies
// between.
void ExpectSummarised(const model::Point& P, int Repeats) {
    // Must stay an ASSERT ahead of the lines below, which dereference min_element and max_element
    // and so need at least one sample.
    ASSERT_EQ(P.samples.size(), static_cast<size_t>(Repeats));
    EXPECT_EQ(P.best, *std::min_element(P.samples.begin(), P.samples.end()));
    EXPECT_GE(P.median, P.best);
    EXPECT_LE(P.median, *std::max_element(P.samples.begin(), P.samples.end()));
    EXPECT_GE(P.cv, 0);
}

TEST(RunLatencySweep, MeasuresEveryPointInOrder) {
    const Topology topo = ReadTopology();
    for (const ChasePattern pattern : {ChasePattern::Random, ChasePattern::Sequential}) {
        LatencySettings settings = ShortSweep();
        settings.pattern = pattern;
        // The expected points are worked out apart from the run. ShortSweep leaves the smallest
        // size and the points per octave alone, so the 4096 and 4 here have to match the defaults
        // in LatencySettings.
        const std::vector<uint64_t> sizes = SweepSizes(4096, 256 * 1024, 4, topo.LineBytes());
        CancelToken cancel;
        std::vector<RunProgress> progress;
        std::vector<model::Point> reported;
        GridReports reports;
        reports.progress = [&](const RunProgress& P) {
            // Progress for point i comes when exactly i points have been reported, which pins the
            // order of the two callbacks: progress, point, progress, point.
            EXPECT_EQ(P.index, reported.size()); // before the point, after the last
            progress.push_back(P);
        };
        reports.point = [&](const model::SeriesKey& K, const model::Point& P) {
            EXPECT_EQ(K, LatencySeriesKey(settings));
            reported.push_back(P);
        };
        const model::Result result = RunLatencySweep(settings, topo, RoughClock(), cancel, reports);

        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.test, "latency-sweep");
        EXPECT_EQ(result.settings["max_bytes"], 256u * 1024);
        EXPECT_EQ(result.settings["line_bytes"], topo.LineBytes());
        EXPECT_EQ(result.settings["pattern"], ChasePatternName(pattern));
        // A lower bound, as the block may be larger than the biggest point; no huge pages were
        // asked for, so none may be reported.
        EXPECT_GE(result.settings["block_bytes"].get<uint64_t>(), 256u * 1024);
        EXPECT_EQ(result.settings["huge_page_bytes_obtained"], 0u);
        ASSERT_EQ(result.series.size(), 1u);
        const std::vector<model::Point>& points = result.series[0].points;
        // The sizes are asserted before the loop because it indexes all three lists by the
        // position in sizes.
        ASSERT_EQ(points.size(), sizes.size());
        ASSERT_EQ(reported.size(), sizes.size());
        ASSERT_EQ(progress.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            const model::Point& point = points[i];
            EXPECT_EQ(point.x, sizes[i]);
            EXPECT_EQ(reported[i].x, sizes[i]);
            EXPECT_EQ(progress[i].count, sizes.size());
            EXPECT_EQ(progress[i].what, ChasePatternName(pattern) + " " + SizeName(sizes[i]));
            EXPECT_GT(point.best, 0);
            ExpectSummarised(point, settings.repeats);
            EXPECT_GT(point.Extra("tsc_ticks"), 0);
        }
    }
}

TEST(RunLatencySweep, StopsBetweenTwoTimedRunsWhenCancelled) {
    const Topology topo = ReadTopology();
    CancelToken cancel;
    int points = 0;
    GridReports reports;
    reports.point = [&](const model::SeriesKey&, const model::Point&) {
        // Cancels from inside the report of the second point, which is already complete and so
        // stays in the result; no third may follow.
        if (++points == 2)
            cancel.Cancel();
    };
    const model::Result result = RunLatencySweep(ShortSweep(), topo, RoughClock(), cancel, reports);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.PointCount(), 2u);

    // The token is still cancelled, so this run has to end before its first point and return an
    // empty result.
    const model::Result none = RunLatencySweep(ShortSweep(), topo, RoughClock(), cancel, {});
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.Empty());

    // Cancelled while a point is under way: that point is dropped, not half measured.
    CancelToken midPoint;
    GridReports atThird;
    atThird.progress = [&](const RunProgress& P) {
        // The index counts from zero, so this stops the third point after it was announced; the
        // two finished ones remain.
        if (P.index == 2)
            midPoint.Cancel();
    };
    const model::Result cut = RunLatencySweep(ShortSweep(), topo, RoughClock(), midPoint, atThird);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.PointCount(), 2u);
}

TEST(RunLatencySweep, ReportsTheHugePagesItGot) {
    LatencySettings settings = ShortSweep();
    settings.max_bytes = 4 * 1024 * 1024;
    // Equal limits leave a single point of 4 MiB, which two 2 MiB pages can hold.
    settings.min_bytes = 4 * 1024 * 1024;
    settings.repeats = 1;
    settings.pages = PageMode::Huge2M;
    CancelToken cancel;
    const model::Result result =
        RunLatencySweep(settings, ReadTopology(), RoughClock(), cancel, {});
    const uint64_t block = result.settings["block_bytes"];
    EXPECT_EQ(block % (2 * 1024 * 1024), 0u);
    // Only an upper limit, because the system may grant fewer huge pages than asked, or none, and
    // the run must still measure.
    EXPECT_LE(result.settings["huge_page_bytes_obtained"].get<uint64_t>(), block);
    ASSERT_EQ(result.PointCount(), 1u);
    EXPECT_GT(result.series[0].points[0].best, 0);
    // A default-constructed TscClock is refused with invalid_argument and not a SettingError, as
    // the settings themselves were just accepted.
    EXPECT_THROW(RunLatencySweep(settings, ReadTopology(), TscClock{}, cancel, {}),
                 std::invalid_argument);
}

} // namespace
} // namespace vemra::hierarchy
