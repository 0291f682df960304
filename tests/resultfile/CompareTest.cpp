// Comparing two kept results: JSON and report files in any pairing, the noise marks, the
// geometric mean, and the refusals.

#include "resultfile/Compare.h"
#include "resultfile/ResultJson.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"
#include "tests/support/Mentions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;

namespace model = vemra::model;

model::Point WithCv(std::optional<double> Cv) {
    model::Point p;
    p.x = 1;
    p.best = p.median = 1;
    p.cv = Cv.value_or(0);
    p.has_cv = Cv.has_value();
    return p;
}

model::Point At(uint64_t X, double Best, std::vector<double> Samples = {}, double Cv = 0.001) {
    model::Point p;
    p.x = X;
    p.best = p.median = Best;
    p.cv = Cv;
    p.samples = std::move(Samples);
    return p;
}

model::Result Sweep(std::vector<model::Point> Points) {
    model::Result r;
    r.test = "latency-sweep";
    r.SeriesOf({"latency-sweep", "", 0, "random", "4k"}).points = std::move(Points);
    return r;
}

TEST(CompareNoise, TheRepeatsSpreadSetsTheNoiseWhereBothFilesCarryIt) {
    EXPECT_NEAR(NoisePercent(WithCv(0.01), WithCv(0.02)), 2 * std::hypot(1.0, 2.0), 1e-12);
    EXPECT_EQ(NoisePercent(WithCv(0.01), WithCv(std::nullopt)), CompareFixedNoisePercent);
    EXPECT_EQ(NoisePercent(WithCv(std::nullopt), WithCv(std::nullopt)), CompareFixedNoisePercent);
    EXPECT_EQ(NoisePercent(WithCv(0.0001), WithCv(0.0)), CompareNoiseFloorPercent);
    // One run's CV of 0 (or two runs') is no spread: the fixed noise holds, not the floor.
    for (const std::vector<double>& few : {std::vector<double>{1}, std::vector<double>{1, 1}}) {
        model::Point once = WithCv(0.0);
        once.samples = few;
        EXPECT_EQ(NoisePercent(once, once), CompareFixedNoisePercent);
        EXPECT_EQ(NoisePercent(WithCv(0.0), once), CompareFixedNoisePercent);
    }

    // The mark follows the direction of the test: lower is better for times; points match by
    // their size, whatever their order.
    const Comparison c = Compare(Sweep({At(1, 10), At(2, 10), At(3, 10)}),
                                 Sweep({At(3, 10.05), At(2, 11), At(1, 9)}));
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_EQ(c.rows[0].mark, "better");
    EXPECT_EQ(c.rows[1].mark, "worse");
    EXPECT_EQ(c.rows[2].mark, ""); // 0.5 %: under the floor
    EXPECT_NEAR(c.geometric_mean_ratio, std::cbrt(0.9 * 1.1 * 1.005), 1e-12);
    EXPECT_NE(c.method.find("spread rule"), std::string::npos) << c.method;
}

// With the samples of every repeat in both files, the rank test decides, and says so: a
// change hidden in wide, overlapping samples is not marked even where the spread rule would
// mark it, and a small change whose samples do not overlap at all is.
TEST(CompareNoise, SamplesInBothFilesAreJudgedByTheRankTest) {
    const std::vector<double> low = {10.0, 10.1, 10.2, 10.3, 10.4};
    const std::vector<double> overlapping = {10.05, 10.15, 10.25, 10.35, 12.0};
    const std::vector<double> apart = {10.6, 10.7, 10.8, 10.9, 11.0};
    // CV 0: the spread rule alone would call the 4 % change of the first point real.
    const Comparison c = Compare(Sweep({At(1, 10.0, low, 0), At(2, 10.0, low, 0)}),
                                 Sweep({At(1, 10.4, overlapping, 0), At(2, 10.6, apart, 0)}));
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_GT(c.rows[0].p_value, 0.05);
    EXPECT_EQ(c.rows[0].mark, "");
    EXPECT_LT(c.rows[1].p_value, 0.05);
    EXPECT_EQ(c.rows[1].mark, "worse");
    EXPECT_NE(c.method.find("Mann-Whitney"), std::string::npos) << c.method;

    // Too few samples in one file: that point falls back to the spread rule, and the method
    // says both.
    const Comparison mixed = Compare(Sweep({At(1, 10.0, low, 0), At(2, 10.0, {10.0}, 0)}),
                                     Sweep({At(1, 10.6, apart, 0), At(2, 10.6, {10.6}, 0)}));
    EXPECT_GE(mixed.rows[0].p_value, 0);
    EXPECT_LT(mixed.rows[1].p_value, 0);
    EXPECT_EQ(mixed.rows[1].mark, "worse");
    EXPECT_NE(mixed.method.find("else the spread rule"), std::string::npos) << mixed.method;
}

model::Result Summary(double Latency, double Bandwidth) {
    model::Result r;
    r.test = "summary";
    for (const uint64_t x : {32768ull, 1ull << 20}) {
        r.SeriesOf({"summary", "latency", 1, "", ""})
            .points.push_back(At(x, Latency * double(x >> 15)));
        r.SeriesOf({"summary", "read", 1, "", ""})
            .points.push_back(At(x, Bandwidth / double(x >> 15)));
        r.SeriesOf({"summary", "copy", 2, "", ""})
            .points.push_back(At(x, Bandwidth / double(x >> 14)));
    }
    return r;
}

// Latency and bandwidth are compared each on its own: every figure 20 % worse is a latency
// 20 % up and a bandwidth 20 % down, not a few per cent of something in between.
TEST(CompareMeans, TimesAndRatesHaveAMeanEach) {
    const Comparison c = Compare(Summary(2, 50), Summary(2 * 1.2, 50 * 0.8));
    ASSERT_EQ(c.rows.size(), 6u);
    ASSERT_EQ(c.geometric_means.size(), 2u);
    const struct {
        const char* figures;
        bool higher_is_better;
        size_t points;
        double ratio;
    } expected[] = {{"latency", false, 2, 1.2}, {"bandwidth", true, 4, 0.8}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].figures);
        EXPECT_EQ(c.geometric_means[i].figures, expected[i].figures);
        EXPECT_EQ(c.geometric_means[i].higher_is_better, expected[i].higher_is_better);
        EXPECT_EQ(c.geometric_means[i].points, expected[i].points);
        EXPECT_NEAR(c.geometric_means[i].ratio, expected[i].ratio, 1e-12);
    }
    for (const CompareRow& row : c.rows)
        EXPECT_EQ(row.mark, "worse") << row.label;

    std::ostringstream out;
    PrintComparison(c, "a.json", "b.json", out);
    EXPECT_NE(out.str().find("\ngeometric mean of new / base for latency (lower is better) over 2 "
                             "points: 1.2000 (+20.00 %)\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\ngeometric mean of new / base for bandwidth (higher is better) "
                             "over 4 points: 0.8000 (-20.00 %)\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("geometric mean of new / base over"), std::string::npos) << out.str();

    // The JSON keeps its one ratio over all rows and adds the two means.
    const json doc = ComparisonJson(c, "a.json", Summary(2, 50), "b.json", Summary(2.4, 40));
    EXPECT_TRUE(doc.at("geometric_mean_ratio").is_number());
    ASSERT_EQ(doc.at("geometric_means").size(), 2u);
    EXPECT_EQ(doc["geometric_means"][0].at("figures"), "latency");
    EXPECT_EQ(doc["geometric_means"][0].at("higher_is_better"), false);
    EXPECT_NEAR(doc["geometric_means"][0].at("change_percent").get<double>(), 20, 1e-9);
    EXPECT_EQ(doc["geometric_means"][1].at("figures"), "bandwidth");
    EXPECT_EQ(doc["geometric_means"][1].at("higher_is_better"), true);
    EXPECT_NEAR(doc["geometric_means"][1].at("change_percent").get<double>(), -20, 1e-9);

    // Only one kind of figure in common: one mean, named for all.
    model::Result latencyOnly = Summary(2, 50), slower = Summary(2.4, 50);
    latencyOnly.series.resize(1);
    slower.series.resize(1);
    const Comparison one = Compare(latencyOnly, slower);
    ASSERT_EQ(one.geometric_means.size(), 1u);
    EXPECT_EQ(one.geometric_means[0].figures, "all");
    EXPECT_FALSE(one.geometric_means[0].higher_is_better);
}

// Pairs of processors as a core-to-core file holds them: from, to and the time.
model::Result Pairs(std::vector<std::tuple<int, uint64_t, double>> List,
                    std::string Processor = "A", int Count = 4) {
    model::Result r;
    r.test = "core-to-core";
    r.machine = {{"processor", Processor}, {"logical_processors", Count}};
    for (const auto& [from, to, ns] : List)
        r.SeriesOf({"core-to-core", "ping-pong", 0, "", "", from}).points.push_back(At(to, ns));
    return r;
}

// A pair is the same pair either way round; another machine is said in one note.
TEST(ComparePairs, PairsMatchEitherWayRoundAndOtherMachinesAreNoted) {
    const model::Result base = Pairs({{0, 1, 50}, {0, 2, 60}, {1, 2, 70}});
    const struct {
        const char* name;
        model::Result now;
        size_t rows;
        std::string note; // the machines' note, "" for none
    } cases[] = {
        {"the same order", Pairs({{0, 1, 55}, {0, 2, 60}, {1, 2, 70}}), 3, ""},
        {"swapped", Pairs({{1, 0, 55}, {2, 0, 60}, {2, 1, 70}}), 3, ""},
        {"partly swapped, one pair more", Pairs({{1, 0, 55}, {0, 2, 60}, {3, 1, 70}}), 2, ""},
        {"another processor", Pairs({{0, 1, 55}}, "B"), 1,
         "the machines differ: processor \"A\" in base, \"B\" in new"},
        {"another count", Pairs({{0, 1, 55}}, "A", 8), 1,
         "the machines differ: 4 logical processors in base, 8 in new"},
        {"both", Pairs({{0, 1, 55}}, "B", 8), 1,
         "the machines differ: processor \"A\" in base, \"B\" in new; 4 logical processors "
         "in base, 8 in new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Comparison comparison = Compare(base, c.now);
        ASSERT_EQ(comparison.rows.size(), c.rows);
        EXPECT_EQ(comparison.rows[0].key, "ping-pong/0/1");
        EXPECT_EQ(comparison.rows[0].now, 55);
        std::vector<std::string> machineNotes;
        for (const std::string& note : comparison.notes)
            if (note.rfind("the machines", 0) == 0)
                machineNotes.push_back(note);
        EXPECT_EQ(machineNotes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

// With nothing in common, the refusal says what each side measured, in plain words.
TEST(ComparePairs, NothingInCommonSaysWhatEachSideMeasured) {
    model::Result handoff = Pairs({{0, 1, 50}}), cas = Pairs({{0, 1, 50}}),
                  far = Pairs({{2, 3, 50}});
    handoff.series[0].key.variant = "handoff";
    cas.series[0].key.variant = "cas";
    const struct {
        const char* name;
        const model::Result& base;
        const model::Result& now;
        std::vector<std::string> said;
    } cases[] = {
        {"other kinds",
         handoff,
         cas,
         {"no point in common", "core-to-core", "handoff in base", "cas in new"}},
        {"other pairs",
         Pairs({{0, 1, 50}}),
         far,
         {"no point in common", "core-to-core", "(kind, from, to)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Compare(c.base, c.now);
            ADD_FAILURE() << "compared";
        } catch (const ResultReadError& e) {
            ExpectMentions(e.what(), c.said);
        }
    }
}

// A summary's rows are planned from the caches its curve finds, so two runs of one machine may
// put a level's block elsewhere: the rows are matched by level, the blocks noted, and a node
// that only one run bound its blocks to is noted too.
TEST(CompareSummary, RowsMatchByLevelAndTheBlocksThatDifferAreNoted) {
    const json base = json::parse(ReadFileText(Corpus + "/json/summary.json"));
    json moved = base;
    uint64_t from = 0, fromAll = 0;
    for (json& row : moved["settings"]["rows"])
        if (row["level"] == "L2") {
            from = row["bytes"];
            fromAll = row["all_threads_bytes"];
            row["bytes"] = from + from / 4;
            row["all_threads_bytes"] = fromAll + fromAll / 4;
        }
    ASSERT_NE(from, 0u);
    size_t movedPoints = 0;
    for (json& p : moved["points"]) {
        const bool all = p["threads"] != 1;
        if (p["kernel"] != "curve" && p["bytes"] == (all ? fromAll : from)) {
            p["bytes"] = p["bytes"].get<uint64_t>() * 5 / 4;
            ++movedPoints;
        }
    }
    ASSERT_GT(movedPoints, 1u);
    json bound = base;
    bound["settings"]["memory_node"] = 0;
    const model::Result b = ParseResultJson(bound.dump());
    const model::Result n = ParseResultJson(moved.dump());

    const Comparison c = Compare(b, n);
    EXPECT_EQ(c.only_in_base, 0u);
    EXPECT_EQ(c.only_in_new, 0u);
    EXPECT_EQ(c.rows.size(), b.PointCount());
    std::ostringstream out;
    PrintComparison(c, "b.json", "n.json", out);
    ExpectMentions(out.str(),
                   {"\nlatency 1 thread L2 512K -> 640K ",
                    "note: the L2 row's blocks differ: 512K in base, 640K in new; 1M in base, "
                    "1.3M in new (compared as one row all the same)",
                    "note: settings differ: memory_node 0 in base, none in new"});
    // The row keeps the base's block as its key.
    EXPECT_NE(std::find_if(c.rows.begin(), c.rows.end(),
                           [&](const CompareRow& R) {
                               return R.key == "latency/1/" + std::to_string(from);
                           }),
              c.rows.end());
}

} // namespace
