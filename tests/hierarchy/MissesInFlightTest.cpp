// Memory-level parallelism: the chains (each its own cycle over its own lines), the timed
// loops (every chain moved on by its share of the loads), the fit that finds the misses in
// flight, the settings refused before anything runs, and a short real run through the result
// file, its table and compare.

#include "hierarchy/MissesInFlight.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "resultfile/Compare.h"
#include "resultfile/MlpTable.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultJson.h"
#include "tests/support/RoughClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- the chains --------------------------------------------------------------------------

// Each chain is one cycle through every line of its own part, and no line is in two chains.
TEST(BuildChains, EachChainOneCycleOverItsOwnPart) {
    constexpr uint32_t Line = 64;
    struct Case {
        size_t lines;
        unsigned chains;
    };
    // Lines that do not divide evenly are left out: 100 lines over 8 chains give 12 each and use
    // 96, and 70 over 32 give 2 each and use 64. Two lines in one chain is the shortest cycle that
    // goes anywhere.
    for (const Case c : {Case{64, 1}, Case{64, 4}, Case{100, 8}, Case{70, 32}, Case{2, 1}}) {
        std::vector<std::byte> block(c.lines * Line);
        ChainRng rng(7);
        const std::vector<void**> starts = BuildChains(block.data(), c.lines, Line, c.chains, rng);
        ASSERT_EQ(starts.size(), c.chains);
        const size_t perChain = c.lines / c.chains;
        // One set serves all the chains, so a line that belongs to two of them is caught like a
        // line visited twice by one.
        std::set<void*> seen;
        for (unsigned k = 0; k < c.chains; ++k) {
            // Parts lie one after another in the block, so chain k starts k * perChain lines in.
            std::byte* const first = block.data() + k * perChain * Line;
            void** p = starts[k];
            for (size_t step = 0; step < perChain; ++step) {
                const auto* at = reinterpret_cast<std::byte*>(p);
                // This must stop the test before the pointer is followed below: reading through
                // one that has left the part could go outside the block.
                ASSERT_TRUE(at >= first && at < first + perChain * Line)
                    << "chain " << k << " of " << c.chains << " leaves its part";
                ASSERT_EQ((at - first) % Line, 0);
                EXPECT_TRUE(seen.insert(p).second) << "a line visited twice";
                p = static_cast<void**>(*p);
            }
            // perChain steps over distinct lines that end at the start prove a single cycle. A
            // shorter one would have repeated a line earlier.
            EXPECT_EQ(p, starts[k]) << "chain " << k << " is not one cycle of its part";
        }
        EXPECT_EQ(seen.size(), perChain * c.chains);
    }
}

// The swaps' partners are drawn ahead of the swaps, yet the chains are the ones Sattolo's
// shuffle stated plainly makes from the same seed, for parts shorter than what is drawn ahead
// and longer.
TEST(BuildChains, DrawingAheadMakesTheChainsOfAPlainShuffle) {
    constexpr uint32_t Line = 64;
    // Sattolo's shuffle draws each partner from below i, never i itself, which is what makes the
    // result one cycle; allowing i would make an ordinary shuffle that can break into several
    // short ones. The chains share one generator, so they have to be built in order for the draws
    // to agree.
    const auto plain = [](std::byte* Base, size_t Lines, unsigned Chains, ChainRng& Rng) {
        const size_t perChain = Lines / Chains;
        std::vector<uint32_t> next(perChain);
        for (unsigned c = 0; c < Chains; ++c) {
            for (size_t i = 0; i < perChain; ++i)
                next[i] = static_cast<uint32_t>(i);
            for (size_t i = perChain - 1; i > 0; --i)
                std::swap(next[i], next[Rng.Below(i)]);
            // The order is kept as line numbers while shuffling and written as addresses
            // afterwards, one at the start of each line.
            std::byte* part = Base + c * perChain * Line;
            for (size_t i = 0; i < perChain; ++i)
                *reinterpret_cast<std::byte**>(part + i * Line) = part + next[i] * Line;
        }
    };
    struct Case {
        size_t lines;
        unsigned chains;
    };
    constexpr size_t Ahead = ChainDrawAhead;
    // A part of N lines takes N - 1 draws, so Ahead lines need one draw less than is drawn ahead
    // and Ahead + 1 lines need exactly that many. Three chains of Ahead lines test the passage
    // from one part to the next.
    for (const Case c : {Case{2, 1}, Case{Ahead, 1}, Case{Ahead + 1, 1}, Case{3 * Ahead, 3},
                         Case{5000, 1}, Case{5000, 8}}) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.chains) + " chains");
        std::vector<std::byte> drawn(c.lines * Line), stated(c.lines * Line);
        // Both generators start from the same seed; the seed's value does not matter, just that it
        // is shared.
        ChainRng rngDrawn(5), rngStated(5);
        BuildChains(drawn.data(), c.lines, Line, c.chains, rngDrawn);
        plain(stated.data(), c.lines, c.chains, rngStated);
        size_t differ = 0;
        // The blocks lie at different addresses, so offsets from each block's own start are
        // compared instead of the pointers. The bound rounds down to the lines that belong to a
        // chain.
        for (size_t i = 0; i < c.lines / c.chains * c.chains; ++i)
            differ += *reinterpret_cast<std::byte**>(drawn.data() + i * Line) - drawn.data() !=
                      *reinterpret_cast<std::byte**>(stated.data() + i * Line) - stated.data();
        EXPECT_EQ(differ, 0u);
        // The next number matches only if both took equally many, so nothing may be drawn ahead
        // and then thrown away.
        EXPECT_EQ(rngDrawn.Next(), rngStated.Next()) << "the generators part ways";
    }
}

// Every count of chains, in registers or in slots, moves each chain on by its share of the
// loads: a chain over a sequential part of N lines is at line (Loads / k) mod N.
TEST(ChaseChains, EveryChainTakesItsShareOfTheLoads) {
    constexpr uint32_t Line = 64;
    constexpr size_t PerChain = 37; // prime: any step count shows
    // 3 is no power of two, so it tests a count outside the usual steps.
    for (const unsigned k : {1u, 2u, 4u, 8u, 16u, 32u, 3u}) {
        std::vector<std::byte> block(PerChain * k * Line);
        std::vector<void**> chains;
        for (unsigned c = 0; c < k; ++c) {
            std::byte* part = block.data() + c * PerChain * Line;
            // Each line points to the next one and the last back to the first, so the line reached
            // tells how many steps were taken.
            for (size_t i = 0; i < PerChain; ++i)
                *reinterpret_cast<void**>(part + i * Line) = part + (i + 1) % PerChain * Line;
            chains.push_back(reinterpret_cast<void**>(part));
        }
        // The loads are a multiple of the granule for this count, so that they divide evenly among
        // the chains.
        const uint64_t loads = ChainsGranule(k) * 5;
        ChaseChains(chains.data(), k, loads);
        for (unsigned c = 0; c < k; ++c)
            EXPECT_EQ(reinterpret_cast<std::byte*>(chains[c]),
                      block.data() + (c * PerChain + loads / k % PerChain) * Line)
                << "chain " << c << " of " << k;
    }
}

// ---- the fit -------------------------------------------------------------------------------

std::vector<MlpCurvePoint> Curve(const std::vector<double>& Ns) {
    // Position i in the list stands for 2^i chains, so the fourth time is the one for 8 chains.
    std::vector<MlpCurvePoint> curve;
    for (size_t i = 0; i < Ns.size(); ++i)
        curve.push_back({std::pow(2.0, static_cast<double>(i)), Ns[i]});
    return curve;
}

TEST(FitMissesInFlight, FindsWhereTheTimePerLoadStopsFalling) {
    struct Case {
        const char* what;
        std::vector<double> ns; // at k = 1, 2, 4, ...
        bool found;
        double chains; // the break, within 10 %
        double slope;  // within 0.05
    };
    // A slope of -1 means that twice the chains halve the time per load. In the second row that
    // line meets the level of 10 ns at 100 / 10 = 10 chains, a count that was not measured. In the
    // third, falling from 100 to 22 over three doublings is a slope of about -0.73. The last row
    // has no level, so the highest count, 32, is given as a lower bound with `found` false.
    const std::vector<Case> cases = {
        {"perfect overlap up to 8", {100, 50, 25, 12.5, 12.5, 12.5}, true, 8, -1},
        {"up to 10, between two counts", {100, 50, 25, 12.5, 10, 10}, true, 10, -1},
        {"slower overlap, noise", {100, 61, 37.5, 22, 22.4, 21.8}, true, 8, -0.72},
        {"one miss at a time", {80, 80.5, 79.8, 80.2}, true, 1, 0},
        {"still falling at the end", {100, 50, 25, 12.5, 6.25, 3.2}, false, 32, -1},
    };
    for (const Case& c : cases) {
        const MlpFit fit = FitMissesInFlight(Curve(c.ns));
        // The other figures mean nothing without a fit, so the test ends here if there is none.
        ASSERT_TRUE(fit.measured) << c.what;
        EXPECT_EQ(fit.found, c.found) << c.what;
        EXPECT_NEAR(fit.chains, c.chains, 0.1 * c.chains) << c.what;
        EXPECT_NEAR(fit.slope, c.slope, 0.05) << c.what;
        EXPECT_NEAR(fit.ns_one, c.ns.front(), 0.05 * c.ns.front()) << c.what;
        EXPECT_EQ(fit.points, c.ns.size()) << c.what;
    }
    // Two points say nothing of where a curve bends.
    EXPECT_FALSE(FitMissesInFlight(Curve({100, 50})).measured);
    // The fallback is true, so the field has to be there and say false; leaving it out would fail.
    EXPECT_EQ(MlpFitJson(FitMissesInFlight(Curve({100}))).value("measured", true), false);
}

TEST(MissesInFlightText, SaysTheFigureAndTheFit) {
    // Runs the whole way from times to words: the curve, the fit, its JSON form and then the
    // sentence, as a table prints it from a stored result.
    const auto text = [](const std::vector<double>& Ns, bool Doubtful = false) {
        return resultfile::MissesInFlightText(MlpFitJson(FitMissesInFlight(Curve(Ns))), Doubtful);
    };
    // The fall from 100 ns reaches 12.5 ns at 100 / 12.5 = 8 chains, and the counts 8, 16 and 32
    // are the 3 points on the level.
    EXPECT_THAT(text({100, 50, 25, 12.5, 12.5, 12.5}),
                HasSubstr("misses in flight: 8.0, where the time per load stops falling (fit: ns "
                          "per load falling as k^-1.00 from 100.0 ns at 1 chain to a level of "
                          "12.50 ns, 3 of 6 points on the level"));
    // The doubt puts a question mark on the figure but leaves the number itself as it was.
    EXPECT_THAT(text({100, 50, 25, 12.5, 12.5, 12.5}, true), HasSubstr("misses in flight: 8.0?,"));
    EXPECT_THAT(text({100, 50, 25, 12.5, 6.25, 3.2}), HasSubstr("at least"));
    EXPECT_THAT(text({80, 80.5, 79.8, 80.2}), HasSubstr("misses in flight: 1: the time per load "
                                                        "does not fall"));
    // A result without any fit must give a plain statement, not an error.
    EXPECT_THAT(resultfile::MissesInFlightText(nlohmann::json::object()),
                HasSubstr("not measured"));
}

// Drawing the repeats again moves the figure as far as the runs spread, no further, and the
// same runs always give the same range.
TEST(ResampledFitRange, FollowsTheSpreadOfTheRuns) {
    const auto runs = [](const std::vector<double>& Ns, double Noise) {
        std::vector<MlpCurveRuns> curve;
        for (size_t i = 0; i < Ns.size(); ++i) {
            MlpCurveRuns point{static_cast<double>(uint64_t{1} << i), {}};
            // Five runs per count, scaled from the true time. With a noise of 0.3 the factors are
            // 1, 1.3, 1.6, 0.85 and 1.1; with 0 all five are the same.
            for (const double f : {1.0, 1 + Noise, 1 + 2 * Noise, 1 - Noise / 2, 1 + Noise / 3})
                point.ns.push_back(Ns[i] * f);
            curve.push_back(point);
        }
        return curve;
    };
    const std::vector<double> ns = {100, 50, 25, 12.5, 12.5, 12.5};
    // With no run or a single run at each count there is nothing to draw again, which shows as 0
    // resamples instead of a range of no width.
    EXPECT_EQ(ResampledFitRange({{1, {}}, {2, {}}, {4, {}}}).resamples, 0u);
    EXPECT_EQ(ResampledFitRange({{1, {100}}, {2, {50}}, {4, {50}}}).resamples, 0u);

    // Equal runs give the same curve on every draw, so both ends of the range must fall on the
    // plain fit.
    const MlpFitRange steady = ResampledFitRange(runs(ns, 0));
    const double chains = FitMissesInFlight(Curve(ns)).chains;
    EXPECT_EQ(steady.resamples, 200u);
    EXPECT_NEAR(steady.low, chains, 1e-9);
    EXPECT_NEAR(steady.high, chains, 1e-9);

    const MlpFitRange noisy = ResampledFitRange(runs(ns, 0.3));
    EXPECT_LT(noisy.low, noisy.high);
    // The range has to take in the figure fitted to the undisturbed times, give or take 1 %.
    EXPECT_LE(noisy.low, chains * 1.01);
    EXPECT_GE(noisy.high, chains * 0.99);
    // A second call on the same runs must agree exactly, so the draws cannot depend on the time or
    // on an earlier call.
    const MlpFitRange again = ResampledFitRange(runs(ns, 0.3));
    EXPECT_EQ(again.low, noisy.low);
    EXPECT_EQ(again.high, noisy.high);
}

// The range travels with the figure, and a range wider than a quarter either way marks it.
TEST(MissesInFlightText, GivesTheRangeAndMarksALooseFigure) {
    const MlpFit fit = FitMissesInFlight(Curve({100, 50, 25, 12.5, 12.5, 12.5}));
    // The range is given as the number of resamples, then the low end and the high end. A quarter
    // either way of 8 is 6 to 10, and 7.8 to 8.3 lies well within it.
    const std::string tight = resultfile::MissesInFlightText(MlpFitJson(fit, {200, 7.8, 8.3}));
    EXPECT_THAT(tight, HasSubstr("misses in flight: 8.0,"));
    EXPECT_THAT(tight, HasSubstr("80 % of 200 fits of the repeats drawn again give 7.8 to 8.3"));
    // 14.8 is far above 10, so the upper end alone makes this figure doubtful.
    const std::string loose = resultfile::MissesInFlightText(MlpFitJson(fit, {200, 6.0, 14.8}));
    EXPECT_THAT(loose, HasSubstr("misses in flight: 8.0?,"));
    EXPECT_THAT(loose, HasSubstr("6.0 to 14.8"));
    EXPECT_THAT(resultfile::MissesInFlightText(MlpFitJson(fit)), Not(HasSubstr("drawn again")));
}

// ---- settings ------------------------------------------------------------------------------

TEST(CheckMlpSettings, RefusesBeforeAnythingRuns) {
    const Topology topo = ReadTopology();
    struct Case {
        const char* field;
        MlpSettings settings;
    };
    // Gives valid settings of 1 MiB with one change made, so each refusal below can come from that
    // change alone.
    const auto with = [](auto Change) {
        MlpSettings s;
        s.size_bytes = 1 << 20;
        Change(s);
        return s;
    };
    // Chain counts must be powers of two from 1 up to the limit: 0, 24 and twice the limit each
    // break one part of that rule.
    const std::vector<Case> cases = {
        {"max_chains", with([](MlpSettings& s) { s.max_chains = 0; })},
        {"max_chains", with([](MlpSettings& s) { s.max_chains = 24; })},
        {"max_chains", with([](MlpSettings& s) { s.max_chains = 2 * MaxChainsLimit; })},
        {"size", with([](MlpSettings& s) { s.size_bytes = 2048; })},
        {"size", with([](MlpSettings& s) { // one line short of two for each of 64 chains
             // 64 chains of two 64-byte lines need 8192 bytes, and this is 64 bytes less.
             s.size_bytes = 8192 - 64;
             s.max_chains = 64;
         })},
        {"size", with([](MlpSettings& s) { s.size_bytes = uint64_t{1} << 62; })},
        {"repeats", with([](MlpSettings& s) { s.repeats = 0; })},
        {"min_run_seconds", with([](MlpSettings& s) { s.min_run_seconds = 0; })},
    };
    for (const Case& c : cases) {
        try {
            CheckMlpSettings(c.settings, topo);
            ADD_FAILURE() << c.field << " was not refused";
        } catch (const SettingError& e) {
            EXPECT_EQ(e.field, c.field) << e.what();
        }
        CancelToken cancel;
        // The run must refuse the same settings by itself, without the check having been called
        // first.
        EXPECT_THROW(RunMlp(c.settings, topo, RoughClock(), cancel, {}), SettingError) << c.field;
    }
    // The unchanged settings pass, so the base that the cases are built on is not what gets
    // refused.
    EXPECT_NO_THROW(CheckMlpSettings(with([](MlpSettings&) {}), topo));
    // The least block is counted for one chain, not "1 chains".
    try {
        CheckMlpSettings(with([](MlpSettings& s) {
                             s.size_bytes = 2048;
                             s.max_chains = 1;
                         }),
                         topo);
        ADD_FAILURE() << "2K was not refused";
    } catch (const SettingError& e) {
        EXPECT_THAT(e.what(), HasSubstr("two lines for each of 1 chain)"));
    }
    // Default settings take their block size from the machine, and their chain counts double from
    // 1 up to 32.
    const MlpSettings run = MlpSettingsAsRun({}, topo);
    EXPECT_GE(run.size_bytes, 4096u);
    EXPECT_EQ(run.chain_counts, (std::vector<unsigned>{1, 2, 4, 8, 16, 32}));
}

// ---- a real run ---------------------------------------------------------------------------

// A block in the caches, short runs: the shape of the result, not its speed.
TEST(RealMlpRun, APointPerCountThroughJsonTableAndCompare) {
    const Topology topo = ReadTopology();
    MlpSettings s;
    s.size_bytes = 256 * 1024;
    // The counts double from 1 to the maximum, so 16 gives the five points listed below.
    s.max_chains = 16;
    s.repeats = 3;
    s.min_run_seconds = 0.002;
    std::vector<RunProgress> progress;
    GridReports reports;
    reports.progress = [&](const RunProgress& P) { progress.push_back(P); };
    CancelToken cancel;
    const model::Result result = RunMlp(s, topo, RoughClock(), cancel, reports);
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.series.size(), 1u);
    EXPECT_EQ(result.series[0].key, MlpSeriesKey(s));
    const std::vector<uint64_t> counts = {1, 2, 4, 8, 16};
    ASSERT_EQ(result.series[0].points.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        const model::Point& p = result.series[0].points[i];
        EXPECT_EQ(p.x, counts[i]);
        EXPECT_GT(p.best, 0);
        EXPECT_GE(p.median, p.best);
        EXPECT_EQ(p.samples.size(), 3u);
        // A chain's load brings in one line, and a byte per ns is a GB/s: a 64-byte line every 8
        // ns would be 8 GB/s. The rate must be worked out from the best time, not from the median.
        EXPECT_NEAR(p.Extra("gb_s"), topo.LineBytes() / p.best, 1e-9);
        EXPECT_GT(p.Extra("tsc_ticks"), 0);
    }
    ASSERT_EQ(progress.size(), counts.size());
    // One chain is written in the singular.
    EXPECT_EQ(progress[0].what, "1 chain");
    EXPECT_EQ(progress[4].what, "16 chains");
    EXPECT_EQ(result.settings["chains"], nlohmann::json(counts));
    // The fallback is false, so a result that lacks the field fails here.
    EXPECT_TRUE(result.settings["misses_in_flight"].value("measured", false));
    EXPECT_THAT(result.settings["misses_in_flight"].value("method", ""), HasSubstr("two segments"));

    const nlohmann::ordered_json doc = resultfile::ResultJson(result);
    ASSERT_EQ(doc["points"].size(), counts.size());
    for (const char* field : {"chains", "ns", "ns_median", "cv", "gb_s", "tsc_ticks", "samples"})
        EXPECT_TRUE(doc["points"][0].contains(field)) << field;
    const model::Result back = resultfile::ParseResultJson(doc.dump());
    ASSERT_EQ(back.series.size(), 1u);
    EXPECT_EQ(back.series[0].key, result.series[0].key);
    // The fit is stored with the settings and must survive the file whole, as the table takes its
    // figure from there and does not fit again.
    EXPECT_EQ(back.settings["misses_in_flight"], result.settings["misses_in_flight"]);

    const resultfile::Comparison c = resultfile::Compare(result, back);
    ASSERT_EQ(c.rows.size(), counts.size());
    EXPECT_EQ(c.rows[3].label, "8 chains");
    EXPECT_DOUBLE_EQ(c.geometric_mean_ratio, 1.0);

    std::ostringstream table;
    resultfile::RunContext context;
    context.processor = "test";
    resultfile::PrintMlpTable(context, result, table);
    EXPECT_THAT(table.str(), HasSubstr("  chains   ns best  ns median    CV %    GB/s\n"));
    EXPECT_THAT(table.str(), HasSubstr("misses in flight: "));
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the CSV begins with the header and the row for 1 chain.
    EXPECT_EQ(
        resultfile::ResultCsv(result, "").rfind("chains,ns,ns_median,cv,gb_s,tsc_ticks\n1,", 0),
        0u);
}

TEST(RealMlpRun, CancelKeepsWhatWasMeasured) {
    MlpSettings s;
    s.size_bytes = 64 * 1024;
    s.max_chains = 8;
    s.repeats = 1;
    s.min_run_seconds = 0.001;
    CancelToken cancel;
    GridReports reports;
    // The stop comes with the first of four points, and the run must end without measuring
    // another.
    reports.point = [&](const model::SeriesKey&, const model::Point&) { cancel.Cancel(); };
    const model::Result result = RunMlp(s, ReadTopology(), RoughClock(), cancel, reports);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.PointCount(), 1u);
    // One point is too few for a fit. The fallback of true means that the result must say so
    // itself.
    EXPECT_FALSE(result.settings["misses_in_flight"].value("measured", true));
    // What the table says of it: stopped, not that the fit lacked chain counts by design.
    std::ostringstream table;
    resultfile::PrintMlpTable({"mlp", {}, "Test CPU", ""}, result, table);
    EXPECT_THAT(table.str(), HasSubstr("misses in flight: not measured (the run was stopped"));
}

// A stop while the chains are shuffled ends the shuffle: nothing is built, and a stop before
// the run leaves an empty, incomplete result.
TEST(RealMlpRun, AStopEndsTheShuffleAndThePageWrites) {
    CancelToken cancel;
    cancel.Cancel();
    // 2^18 lines of 64 bytes make a block of 16 MiB, long enough for the shuffle to look at the
    // token.
    std::vector<std::byte> block((size_t{1} << 18) * 64);
    ChainRng rng(7);
    EXPECT_TRUE(BuildChains(block.data(), size_t{1} << 18, 64, 1, rng, &cancel).empty());
    // The same block without a token is built as usual, so the empty answer above is due to the
    // stop and not to the size.
    EXPECT_EQ(BuildChains(block.data(), size_t{1} << 18, 64, 1, rng).size(), 1u);

    MlpSettings s;
    s.size_bytes = 64 << 20;
    // The token is still cancelled from above, so the run is stopped before it begins. It returns
    // a result and does not throw.
    const model::Result result = RunMlp(s, ReadTopology(), RoughClock(), cancel, {});
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.PointCount(), 0u);
}

// The table marks a row whose runs spread or were too few, and the figure standing on it.
TEST(MlpTable, DoubtfulRowsAndTheirFigureAreMarked) {
    // Only the first row's samples and spread vary; the other five rows have three equal samples
    // and hardly any spread. A mark in the text therefore comes from the first row.
    const auto run = [](std::vector<double> FirstSamples, double FirstCv) {
        model::Result r;
        r.test = "mlp";
        r.complete = true;
        std::vector<MlpCurvePoint> curve;
        const double ns[] = {100, 50, 25, 12.5, 12.5, 12.5};
        for (size_t i = 0; i < 6; ++i) {
            model::Point p;
            p.x = uint64_t{1} << i;
            p.best = ns[i];
            p.samples = i == 0 ? FirstSamples : std::vector<double>{ns[i], ns[i], ns[i]};
            // The samples are given in rising order, so the middle one is the median.
            p.median = p.samples[p.samples.size() / 2];
            p.cv = i == 0 ? FirstCv : 0.001;
            r.SeriesOf(MlpSeriesKey({})).points.push_back(p);
            curve.push_back({static_cast<double>(p.x), p.best});
        }
        // The fit uses the best times, which are the same in all three calls. The figure stays
        // 8.0, and what changes is whether it is marked.
        r.settings["misses_in_flight"] = MlpFitJson(FitMissesInFlight(curve));
        std::ostringstream out;
        resultfile::PrintMlpTable({"mlp", {}, "Test CPU", ""}, r, out);
        return out.str();
    };
    const std::string spread = run({100, 130, 160}, 0.23);
    EXPECT_THAT(spread, HasSubstr("  ? spread\n"));
    EXPECT_THAT(spread, HasSubstr("misses in flight: 8.0?,"));
    // A single sample has no spread to show, yet the figure needs the mark: one run cannot tell
    // whether it was disturbed.
    const std::string once = run({100}, 0);
    EXPECT_THAT(once, HasSubstr("misses in flight: 8.0?,"));
    const std::string steady = run({100, 100.1, 100.2}, 0.001);
    // With steady rows there may be no question mark anywhere, neither on a row nor on the figure
    // nor in a note.
    EXPECT_THAT(steady, Not(HasSubstr("?")));
}

// Two chains more than twice as fast as one (beyond a tenth) is said to be more than overlap.
TEST(MlpTable, AFirstStepSteeperThanOverlapIsExplained) {
    // Only the time at 2 chains is chosen; those at 4 and 8 are half of it, so nothing after the
    // first step is steeper than overlap allows.
    const auto table = [](double TwoChains) {
        model::Result r;
        r.test = "mlp";
        r.complete = true;
        for (const auto& [k, ns] : std::vector<std::pair<uint64_t, double>>{
                 {1, 100}, {2, TwoChains}, {4, TwoChains / 2}, {8, TwoChains / 2}}) {
            model::Point p;
            p.x = k;
            p.best = p.median = ns;
            r.SeriesOf(MlpSeriesKey({})).points.push_back(p);
        }
        std::ostringstream out;
        resultfile::PrintMlpTable({"mlp", {}, "Test CPU", ""}, r, out);
        return out.str();
    };
    // 100 / 40 is 2.5. Perfect overlap gives 2, and a tenth more puts the threshold at 2.2.
    EXPECT_THAT(table(40), HasSubstr("2 chains ran 2.50 times as fast per load as 1"));
    EXPECT_THAT(table(50), Not(HasSubstr("times as fast")));
    EXPECT_THAT(table(47), Not(HasSubstr("times as fast"))); // 2.13: within the noise
}

// A block that fits in a cache is said to, since its loads never miss to memory.
TEST(MlpTable, ABlockInACacheIsSaidToBeThere) {
    resultfile::RunContext context{"mlp", {}, "Test CPU", ""};
    context.topology.caches = {{1, "data", 48 << 10, 64, 1}, {2, "unified", 1 << 20, 64, 1}};
    // A block of exactly 48K still counts as fitting the first cache. 512K is too big for that
    // one, so the second is named, and 64M fits in neither.
    const struct {
        uint64_t size;
        const char* says; // "" for nothing
    } cases[] = {
        {4096, "the block fits in L1d 48K: its loads hit that cache"},
        {48 << 10, "the block fits in L1d 48K"},
        {512 << 10, "the block fits in L2 1M"},
        {64 << 20, ""},
    };
    for (const auto& c : cases) {
        // The result has no points and no fit: the note about the cache depends on the block size
        // and the machine's caches alone.
        model::Result r;
        r.test = "mlp";
        r.complete = true;
        r.settings["size_bytes"] = c.size;
        std::ostringstream out;
        resultfile::PrintMlpTable(context, r, out);
        // Tests the first character, so an empty expected text selects the check that no cache is
        // mentioned.
        if (*c.says)
            EXPECT_THAT(out.str(), HasSubstr(c.says)) << c.size;
        else
            EXPECT_THAT(out.str(), Not(HasSubstr("fits in"))) << c.size;
    }
}

} // namespace
} // namespace vemra::hierarchy
