#include "hierarchy/Runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vemra::hierarchy {
namespace {

// A cell whose every unit of work takes NsPerUnit, read on a counter of CounterHz: each run
// returns the whole ticks a real counter would show, and is recorded.
struct ScriptedCell {
    double counter_hz;
    double ns_per_unit;
    std::vector<uint64_t> runs;

    Cell Make() {
        Cell cell;
        cell.run = [this](uint64_t Units) {
            const double ticks = static_cast<double>(Units) * ns_per_unit * 1e-9 * counter_hz;
            runs.push_back(static_cast<uint64_t>(std::floor(ticks)));
            return runs.back();
        };
        cell.figure = [](uint64_t Units, double Seconds) {
            return Seconds * 1e9 / static_cast<double>(Units);
        };
        return cell;
    }
};

// Whatever the counter's rate, every kept run spans enough ticks and enough time, so the
// figure is as exact at a 1 MHz counter as at a 2 GHz one.
TEST(MeasureCell, RunsAreLongEnoughInTimeAndInTicksAtAnyCounterRate) {
    struct Case {
        double counter_hz;
        double min_run_seconds;
        double shortest_ticks; // what the longer of the two rules asks for
    };
    const Case cases[] = {
        {2e9, 1e-6, MinRunTicks},  // 2,000 ticks by time: the tick rule governs
        {2e9, 1e-3, 2e6},          // the time rule governs
        {24e6, 1e-6, MinRunTicks}, // 24 ticks by time
        {24e6, 0.02, 480'000},     // the default run length on a 24 MHz counter
        {1e6, 1e-6, MinRunTicks},  // 1 tick by time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter_hz << " Hz, " << c.min_run_seconds << " s");
        ScriptedCell scripted{c.counter_hz, 5.0, {}};
        const RunRule rule{.min_run_seconds = c.min_run_seconds, .repeats = 4};
        const auto point =
            MeasureCell(scripted.Make(), rule, TscClock{c.counter_hz}, CancelToken());
        ASSERT_TRUE(point.has_value());
        ASSERT_EQ(point->samples.size(), 4u);
        // The kept runs are the last four.
        ASSERT_GE(scripted.runs.size(), 4u);
        for (size_t i = scripted.runs.size() - 4; i < scripted.runs.size(); ++i)
            EXPECT_GE(static_cast<double>(scripted.runs[i]), c.shortest_ticks) << "run " << i;
        // A run of N ticks is off by less than one tick in N.
        for (const double sample : point->samples)
            EXPECT_NEAR(sample, 5.0, 5.0 / MinRunTicks);
    }
}

TEST(MeasureCell, RefusesACounterWithoutARate) {
    ScriptedCell scripted{1e9, 5.0, {}};
    EXPECT_THROW(MeasureCell(scripted.Make(), RunRule{}, TscClock{0}, CancelToken()),
                 std::invalid_argument);
    EXPECT_TRUE(scripted.runs.empty());
}

// A cell whose runs take 4, 2, 6, 3, ... ns per unit in turn: the best is the lowest for a time
// and the highest for a rate, whichever way the caller's rule says.
TEST(RunGrid, WhichWayIsBetterComesFromTheTestsRecord) {
    struct Case {
        model::SeriesKey key;
        Better rule_says;
        bool highest_is_best;
    };
    const Case cases[] = {
        {{"latency-sweep", "", 0, "random", "4k"}, Better::Higher, false},
        {{"bandwidth-sweep", "read", 1, "", ""}, Better::Lower, true},
        {{"summary", "latency", 1, "", ""}, Better::Higher, false}, // a time among rates
        {{"summary", "copy", 1, "", ""}, Better::Lower, true},
        {{"no-such-test", "", 0, "", ""}, Better::Higher, true}, // the caller's rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.test + " " + c.key.variant);
        std::vector<double> figures = {4, 2, 6, 3, 5};
        size_t next = 0;
        GridSeries series;
        series.key = c.key;
        series.xs = {4096};
        series.enter = [&] {
            return std::function<Cell(uint64_t)>([&](uint64_t) {
                Cell cell;
                cell.run = [](uint64_t Units) { return Units * 1000; };
                cell.figure = [&](uint64_t, double) { return figures[next++ % figures.size()]; };
                return cell;
            });
        };
        model::Result out;
        RunRule rule{.min_run_seconds = 1e-6, .repeats = 5, .better = c.rule_says};
        bool begun = false;
        GridReports reports;
        reports.begin = [&](const model::Result&) { begun = true; };
        ASSERT_TRUE(RunGrid({series}, rule, TscClock{1e9}, CancelToken(), reports, out));
        EXPECT_TRUE(begun);
        ASSERT_EQ(out.series.size(), 1u);
        ASSERT_EQ(out.series[0].points.size(), 1u);
        EXPECT_EQ(out.series[0].points[0].samples.size(), 5u);
        EXPECT_EQ(out.series[0].points[0].best, c.highest_is_best ? 6 : 2);
    }
}

// A stop asked for before a point's first run ends the grid without running it.
TEST(RunGrid, AStopBeforeAPointRunsNothingMore) {
    size_t runs = 0;
    CancelToken cancel;
    GridSeries series;
    series.key = {"latency-sweep", "", 0, "random", "4k"};
    series.xs = {4096, 8192};
    series.enter = [&] {
        return std::function<Cell(uint64_t)>([&](uint64_t) {
            cancel.Cancel(); // as a Ctrl-C while the point is being prepared
            Cell cell;
            cell.run = [&](uint64_t Units) {
                ++runs;
                return Units * 1000;
            };
            cell.figure = [](uint64_t, double Seconds) { return Seconds; };
            return cell;
        });
    };
    model::Result out;
    EXPECT_FALSE(RunGrid({series}, RunRule{}, TscClock{1e9}, cancel, GridReports{}, out));
    EXPECT_EQ(runs, 0u);
}

// A warm-up that is a whole lap of a large chase takes seconds; a stop during it is seen
// within a piece of about a timed run's length, and the pieces together still do the whole
// warm-up when nothing stops them.
TEST(MeasureCell, AStopDuringALongWarmUpIsSeenWithinAPiece) {
    constexpr uint64_t Lap = uint64_t{1} << 26; // 67 million loads: 6.7 s at 100 ns
    for (const bool stop : {false, true}) {
        ScriptedCell scripted{1e9, 100, {}};
        CancelToken cancel;
        Cell cell = scripted.Make();
        cell.first_units = Lap;
        uint64_t unitsDone = 0;
        cell.run = [&, run = cell.run](uint64_t Units) {
            unitsDone += Units;
            if (stop && unitsDone >= Lap / 4)
                cancel.Cancel(); // a Ctrl-C a quarter of the way round
            return run(Units);
        };
        RunRule rule;
        rule.min_run_seconds = 0.02;
        rule.repeats = 2;
        const auto point = MeasureCell(cell, rule, TscClock{1e9}, cancel);
        if (stop) {
            EXPECT_FALSE(point);
            // Worked on for at most a quarter lap and two pieces of about a run's length.
            EXPECT_LT(unitsDone, Lap / 4 + 2 * 2 * 0.02 / 100e-9 + 1);
        } else {
            ASSERT_TRUE(point);
            EXPECT_GE(unitsDone, Lap) << "the warm-up must go all the way round";
            EXPECT_NEAR(point->best, 100, 1);
        }
    }
}

// Where a whole lap would take seconds, a cell may end its warm-up once it has lasted
// first_seconds: the warm-up then does about that much work, and never more than the lap.
// It ends sooner once the speed has settled (three pieces of a timed run's length within 3 %),
// but not while the speed still changes from piece to piece, falling as the caches fill or
// jumping about; without first_seconds it always goes all the way round.
TEST(MeasureCell, TheWarmUpEndsAfterItsLongestTimeOrOnceTheSpeedHasSettled) {
    constexpr uint64_t Lap = uint64_t{1} << 26; // 6.7 s at 100 ns a unit
    // A piece is at most about a timed run (20 ms: 200,000 units) longer than asked for.
    constexpr uint64_t Piece = 220'000;
    struct Case {
        const char* what;
        uint64_t lap;
        double first_seconds;
        double (*ns_at)(int Piece); // ns per unit of the warm-up's pieces, counted from 0
        uint64_t least, most;       // units of the warm-up
    };
    const auto steady = [](int) { return 100.0; };
    // 2 % faster each piece until the caches are full.
    const auto filling = [](int P) { return std::max(100.0, 200.0 * std::pow(0.98, P)); };
    const auto noisy = [](int P) { return P % 2 ? 96.0 : 104.0; };
    const Case cases[] = {
        {"no time limit: the whole lap", Lap, 0, steady, Lap, Lap},
        {"settled at once", Lap, 0.2, steady, 3 * 200'000, 400'000 + 4 * Piece},
        {"caches filling: the whole time", Lap, 0.2, filling, 1'000'000, 2'000'000 + Piece},
        {"noise: the whole time", Lap, 0.2, noisy, 2'000'000 - Piece, 2'000'000 + Piece},
        {"a short lap ends first", 100'000, 0.2, steady, 100'000, 100'000 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCell scripted{1e9, 100, {}};
        Cell cell = scripted.Make();
        cell.first_units = c.lap;
        cell.first_seconds = c.first_seconds;
        uint64_t warmUnits = 0;
        bool timing = false;
        int pieces = 0;
        cell.run = [&](uint64_t Units) {
            if (!timing) {
                warmUnits += Units;
                scripted.ns_per_unit = c.ns_at(pieces++);
            } else {
                scripted.ns_per_unit = 100;
            }
            const double ticks = static_cast<double>(Units) * scripted.ns_per_unit;
            return static_cast<uint64_t>(ticks);
        };
        // The runs after the warm-up are counted apart: they start once the warm-up is over.
        cell.figure = [&, figure = cell.figure](uint64_t Units, double Seconds) {
            timing = true;
            return figure(Units, Seconds);
        };
        RunRule rule;
        rule.min_run_seconds = 0.02;
        rule.repeats = 2;
        CancelToken cancel;
        const auto point = MeasureCell(cell, rule, TscClock{1e9}, cancel);
        ASSERT_TRUE(point);
        EXPECT_GE(warmUnits, c.least);
        EXPECT_LE(warmUnits, c.most + 2 * Piece);
    }
}

// Three pieces settle when they lie within 3 % of each other, whatever their order; a fourth
// is judged with the two before it.
TEST(WarmupPieces, SettledWhenTheLastThreeAgree) {
    struct Case {
        std::vector<double> pieces;
        bool settled;
    };
    const Case cases[] = {{{100, 100}, false},          {{100, 101, 102}, true},
                          {{100, 102, 103.5}, false},   {{103, 100, 102}, true},
                          {{150, 100, 101, 102}, true}, {{100, 101, 110}, false}};
    for (const Case& c : cases) {
        WarmupPieces pieces;
        bool settled = false;
        for (const double p : c.pieces)
            settled = pieces.Settled(p);
        EXPECT_EQ(settled, c.settled) << ::testing::PrintToString(c.pieces);
    }
}

} // namespace
} // namespace vemra::hierarchy
