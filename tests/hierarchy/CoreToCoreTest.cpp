// Core-to-core latency: the processor lists and pairs, the settings refused before anything
// runs, the groups of a fixture machine and the summary and matrix of a fixture result, and a
// short real run through the result file and back through compare.

#include "hierarchy/CoreToCore.h"
#include "resultfile/Compare.h"
#include "resultfile/CoreToCoreAnalysis.h"
#include "resultfile/CoreToCoreTable.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"
#include "tests/support/RoughClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ParseProcessorList, NumbersAndRangesSortedOnce) {
    struct Case {
        const char* text;
        std::vector<unsigned> ids;
    };
    for (const Case& c : {Case{"0-3,6", {0, 1, 2, 3, 6}}, Case{" 6 , 2-3 ,0", {0, 2, 3, 6}},
                          Case{"4,4,3-4", {3, 4}}, Case{"7-7", {7}}}) {
        EXPECT_EQ(ParseProcessorList(c.text), c.ids) << c.text;
        EXPECT_EQ(ParseProcessorList(ProcessorListText(c.ids)), c.ids) << c.text;
    }
    EXPECT_EQ(ProcessorListText({0, 1, 2, 3, 6, 8, 9}), "0-3,6,8-9");
}

TEST(ParseProcessorList, RefusesWithOneLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {Case{"", "'' is not a processor"}, Case{"1,x", "'x' is not a processor"},
                          Case{"3-1", "'3-1' is a reversed range"}, Case{"1-", "'1-' is not"},
                          Case{"-2", "'-2' is not"}, Case{"99999999", "is not a processor"},
                          Case{"1.5", "is not a processor"}}) {
        try {
            ParseProcessorList(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const SettingError& e) {
            EXPECT_EQ(e.field, "cpus");
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
            EXPECT_THAT(e.what(), HasSubstr("e.g. 0-3,6"));
        }
    }
}

TEST(ParseHandoffKinds, ListsInTheOrderGivenRepeatsDropped) {
    using K = HandoffKind;
    struct Case {
        const char* text;
        std::vector<K> kinds;
    };
    for (const Case& c : {Case{"pingpong", {K::Pingpong}}, Case{"handoff", {K::Handoff}},
                          Case{"cas", {K::Cas}}, Case{"pingpong,cas", {K::Pingpong, K::Cas}},
                          Case{" CAS, handoff,cas", {K::Cas, K::Handoff}},
                          Case{"PingPong , pingpong,handoff", {K::Pingpong, K::Handoff}},
                          Case{"cas,handoff,pingpong", {K::Cas, K::Handoff, K::Pingpong}}}) {
        EXPECT_EQ(ParseHandoffKinds(c.text), c.kinds) << c.text;
        // The names written into results read back as the same kinds.
        std::string names;
        for (const K kind : c.kinds)
            names += (names.empty() ? "" : ",") + std::string(HandoffKindName(kind));
        EXPECT_EQ(ParseHandoffKinds(names), c.kinds) << names;
    }
    for (const char* bad : {"", "lock", "handoff,", "ping-pong", "pingpong;cas", "both"}) {
        try {
            ParseHandoffKinds(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const SettingError& e) {
            EXPECT_EQ(e.field, "kind");
            EXPECT_THAT(e.what(), HasSubstr("use pingpong, handoff, cas or a list"));
        }
    }
}

// Without a choice the test measures pingpong only.
TEST(CoreToCoreSettings, PingpongByDefault) {
    EXPECT_EQ(CoreToCoreSettings{}.kinds, std::vector{HandoffKind::Pingpong});
}

// The passes end at the last round's values: pingpong's two lines, each by its own side, at
// the round number; the one line of handoff and cas at two moves per round, the second line
// untouched. Each line starts a pair of cache lines of its own.
TEST(PassLine, EachKindEndsAtItsLastRoundInItsOwnLines) {
    constexpr uint64_t Rounds = 2000;
    struct Case {
        HandoffKind kind;
        uint64_t line0, line1;
    };
    for (const Case& c :
         {Case{HandoffKind::Pingpong, Rounds, Rounds}, Case{HandoffKind::Handoff, 2 * Rounds, 0},
          Case{HandoffKind::Cas, 2 * Rounds, 0}}) {
        const auto lines = std::make_unique<PassLines>();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&lines->lines[0]) % 128, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&lines->lines[1]) -
                      reinterpret_cast<uintptr_t>(&lines->lines[0]),
                  128u);
        std::thread answer([&] { PassLine(c.kind, *lines, 1, Rounds); });
        PassLine(c.kind, *lines, 0, Rounds);
        answer.join();
        EXPECT_EQ(lines->lines[0].value.load(), c.line0) << HandoffKindName(c.kind);
        EXPECT_EQ(lines->lines[1].value.load(), c.line1) << HandoffKindName(c.kind);
    }
}

Topology Allowed(std::vector<unsigned> Ids) {
    Topology topo;
    topo.processor_ids = std::move(Ids);
    topo.logical_processors = static_cast<unsigned>(topo.processor_ids.size());
    return topo;
}

// The pairs come from --cpus when given, else from every allowed processor; each unordered
// pair once, the lower number first.
TEST(ProcessorPairs, FromTheChoiceOrEveryAllowedProcessor) {
    const Topology topo = Allowed({0, 2, 4, 6});
    CoreToCoreSettings s;
    EXPECT_EQ(ChosenProcessors(s, topo), (std::vector<unsigned>{0, 2, 4, 6}));
    EXPECT_EQ(ProcessorPairs(ChosenProcessors(s, topo)),
              (std::vector<ProcessorPair>{{0, 2}, {0, 4}, {0, 6}, {2, 4}, {2, 6}, {4, 6}}));
    s.cpus = ParseProcessorList("6,2");
    CheckCoreToCoreSettings(s, topo);
    EXPECT_EQ(ProcessorPairs(ChosenProcessors(s, topo)), (std::vector<ProcessorPair>{{2, 6}}));
    EXPECT_EQ(ProcessorPairs(ParseProcessorList("0-127")).size(), 8128u);
    // 128 processors by default stay within a few minutes.
    s = {};
    const double seconds = EstimatedSeconds(s, 8128);
    EXPECT_GT(seconds, 30);
    EXPECT_LT(seconds, 180);
}

TEST(CheckCoreToCoreSettings, RefusesBeforeAnythingRuns) {
    struct Case {
        std::vector<unsigned> allowed;
        std::vector<unsigned> cpus;
        int repeats;
        const char* field;
        const char* message;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {2, 5, 6}, 5, "cpus", "processors 5-6 not allowed; allowed: 0-3"},
        {{0, 1, 2, 3}, {1}, 5, "cpus", "needs at least 2 processors; allowed: 0-3"},
        {{3}, {}, 5, "cpus", "needs at least 2 processors; allowed: 3"},
        {{0, 1}, {}, 0, "repeats", "allowed: 1 to 1000"},
        {{0, 1}, {}, 1001, "repeats", "allowed: 1 to 1000"},
    };
    for (const Case& c : cases) {
        CoreToCoreSettings s;
        s.cpus = c.cpus;
        s.repeats = c.repeats;
        try {
            CheckCoreToCoreSettings(s, Allowed(c.allowed));
            ADD_FAILURE() << c.message;
        } catch (const SettingError& e) {
            EXPECT_EQ(e.field, c.field);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        CancelToken cancel;
        EXPECT_THROW(RunCoreToCore(s, Allowed(c.allowed), RoughClock(), cancel, {}), SettingError);
    }
}

// A processor no thread can be pinned to (beyond what the system's sets hold): refused before
// the run, and by the run itself if it gets that far; no figure is made unpinned.
TEST(CheckPinning, RefusedPinningStopsTheTest) {
    const Topology real = ReadTopology();
    ASSERT_FALSE(real.processor_ids.empty());
    const unsigned usable = real.processor_ids[0];
    EXPECT_NO_THROW(CheckPinning({usable}));
    try {
        CheckPinning({usable, 70000});
        ADD_FAILURE() << "pinning to processor 70000 was taken for done";
    } catch (const SettingError& e) {
        EXPECT_EQ(e.field, "cpus");
        EXPECT_STREQ(e.what(), "the system refuses to pin threads to processor 70000; unpinned, "
                               "the figures would mean nothing");
    }
    CancelToken cancel;
    try {
        RunCoreToCore({}, Allowed({usable, 70000}), RoughClock(), cancel, {});
        ADD_FAILURE() << "ran unpinned";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("refused to pin a thread"));
    }
}

// ---- groups ----------------------------------------------------------------------------

// Two packages, each of two L3 complexes of two cores of two threads, a NUMA node per
// package: 16 processors.
constexpr const char* Complexes = "pack:2 [numa] l3:2(size=16MiB) l2:2(size=1MiB) core:1 pu:2";

TEST(ProcessorGroups, NestedLevelsOfAFixtureMachine) {
    const Topology topo = ReadSyntheticTopology(Complexes);
    ASSERT_EQ(topo.processor_ids.size(), 16u);
    // The L2 of each core parts the processors as the core does, the NUMA node as the
    // package: both are left out.
    ASSERT_EQ(topo.groups.size(), 3u);
    EXPECT_EQ(topo.groups[0].name, "core");
    EXPECT_EQ(topo.groups[1].name, "L3");
    EXPECT_EQ(topo.groups[2].name, "package");
    EXPECT_EQ(topo.groups[1].of,
              (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));

    const std::vector<ProcessorGroups> all = GroupsAmong(topo, topo.processor_ids);
    struct Case {
        size_t a, b;
        int level;
        const char* name;
    };
    for (const Case& c : {Case{0, 1, 0, "within a core"}, Case{0, 2, 1, "within L3"},
                          Case{3, 4, 2, "within package"}, Case{7, 8, -1, "across packages"}}) {
        EXPECT_EQ(SharedLevel(all, c.a, c.b), c.level) << c.a << "-" << c.b;
        EXPECT_EQ(SharedLevel(all, c.b, c.a), c.level) << c.b << "-" << c.a;
        EXPECT_EQ(PairClassName(all, c.level), c.name);
    }

    // One thread of three cores of the first package and one of the second: no core holds
    // two of them any more.
    const std::vector<ProcessorGroups> some = GroupsAmong(topo, {0, 2, 4, 8});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].name, "L3");
    EXPECT_EQ(some[0].of, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(some[1].name, "package");
    // Within one package only, the package tells no pair apart.
    ASSERT_EQ(GroupsAmong(topo, {0, 2, 4, 6}).size(), 1u);
    EXPECT_EQ(PairClassName({}, -1), "all pairs");
}

TEST(ProcessorGroups, LevelsThatDoNotNestOrPartNothingNewAreLeftOut) {
    const std::vector<ProcessorGroups> kept = CoarserGroups({
        {"core", {0, 1, 2, 3}},      // no two share one
        {"L2", {0, 0, 1, 1}},        //
        {"L3", {0, 0, 1, 1}},        // the same as L2
        {"NUMA node", {0, 1, 0, 1}}, // across the L2s: not nested
        {"package", {0, 0, 0, 0}},   // one for all: tells no pair apart
    });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "L2");
}

// ---- summary and matrix of a fixture result -------------------------------------------------

// Four processors whose threads pair 0 with 2 and 1 with 3 on two cores, as many machines
// number them; handoff measured for every pair, cas for one.
model::Result FixtureResult() {
    model::Result r;
    r.test = "core-to-core";
    r.complete = true;
    r.settings = {{"processors", {0, 1, 2, 3}},
                  {"kinds", {"handoff", "cas"}},
                  {"repeats", 3},
                  {"groups", {{{"name", "core"}, {"of", {0, 1, 0, 1}}}}}};
    const auto add = [&r](const char* Kind, int From, uint64_t To, double Ns) {
        model::Point p;
        p.x = To;
        p.best = Ns;
        p.median = Ns + 1;
        p.cv = 0.01;
        r.SeriesOf({"core-to-core", Kind, 0, "", "", From}).points.push_back(p);
    };
    add("handoff", 0, 1, 50);
    add("handoff", 0, 2, 10);
    add("handoff", 0, 3, 60);
    add("handoff", 1, 2, 55);
    add("handoff", 1, 3, 12);
    add("handoff", 2, 3, 52);
    add("cas", 0, 2, 20);
    return r;
}

TEST(PairFindings, FastestSlowestAndTheMedianOfEachClass) {
    const std::vector<resultfile::PairFindings> s = resultfile::PairFindingsOf(FixtureResult());
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(resultfile::PairFindingsText(s[0]),
              "handoff: fastest 0-2 10.0 ns, slowest 0-3 60.0 ns; median within a core 11.0 ns "
              "(2 pairs), across cores 53.5 ns (4 pairs)");
    EXPECT_EQ(resultfile::PairFindingsText(s[1]),
              "cas: fastest 0-2 20.0 ns, slowest 0-2 20.0 ns; median within a core 20.0 ns "
              "(1 pair)");
}

// A German desktop writes "250,9" in printf's numbers; the table and its findings line must
// write the figures one way, as every other table does.
TEST(PairFindings, OneNumberStyleInEveryLocale) {
    const std::string saved = setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(setlocale(LC_ALL, "de_DE.UTF-8")) << "locale de_DE.UTF-8 is not installed";
    model::Result r = FixtureResult();
    r.SeriesOf({"core-to-core", "cas", 0, "", "", 0}).points[0].best = 250.94;
    std::ostringstream out, err;
    resultfile::ConsoleReporter console(out, err, resultfile::PrintCoreToCore);
    console.Begin({"core-to-core", Allowed({0, 1, 2, 3}), "Test CPU", ""});
    console.End(r);
    setlocale(LC_ALL, saved.c_str());
    EXPECT_THAT(out.str(), HasSubstr(" 250.9"));
    EXPECT_THAT(out.str(), HasSubstr("cas: fastest 0-2 250.9 ns"));
    EXPECT_THAT(out.str(), Not(HasSubstr("250,9")));
}

TEST(CoreMatrix, GroupMembersTogetherBothHalvesAndTheLines) {
    const std::vector<resultfile::CoreMatrix> m = resultfile::CoreMatrices(FixtureResult());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].kind, "handoff");
    EXPECT_EQ(m[0].processors, (std::vector<unsigned>{0, 2, 1, 3}));
    EXPECT_EQ(m[0].boundary, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(m[0].level_names, std::vector<std::string>{"core"});
    EXPECT_EQ(m[0].At(0, 1), 10); // 0-2
    EXPECT_EQ(m[0].At(1, 0), 10);
    EXPECT_EQ(m[0].At(3, 1), 52); // 3-2
    EXPECT_TRUE(std::isnan(m[0].At(2, 2)));
    EXPECT_EQ(m[1].At(1, 0), 20);
    EXPECT_TRUE(std::isnan(m[1].At(2, 3))) << "not measured for cas";
}

// The table: the processors grouped by core on both axes, each pair in both halves, then the
// summary of each kind.
// A pair whose runs split into groups (a best of 37 ns among runs of 259 ns) or spread is
// marked in both halves of its matrix, the marks are explained, and a run stopped before it
// began names no processors it never had.
TEST(CoreToCoreReport, DoubtfulPairsAreMarkedAndAnEmptyRunSaysSo) {
    model::Result r = FixtureResult();
    model::SeriesKey handoff0{"core-to-core", "handoff", 0, "", "", 0};
    model::Point& split = r.SeriesOf(handoff0).points[0]; // 0-1
    split.best = 37.2;
    split.median = 259;
    split.samples = {37.2, 259, 261, 258, 262};
    model::Point& spread = r.SeriesOf(handoff0).points[2]; // 0-3
    spread.cv = 0.2;
    spread.samples = {60, 70, 80};
    std::ostringstream out, err;
    resultfile::ConsoleReporter console(out, err, resultfile::PrintCoreToCore);
    console.Begin({"core-to-core", Allowed({0, 1, 2, 3}), "Test CPU", ""});
    console.End(r);
    EXPECT_THAT(out.str(), HasSubstr("     0     -  10.0 37.2? 60.0?\n"));
    EXPECT_THAT(out.str(), HasSubstr("     1 37.2?  55.0     -  12.0\n"));
    EXPECT_THAT(out.str(), HasSubstr(resultfile::DoubtNote));

    model::Result empty;
    empty.test = "core-to-core";
    std::ostringstream none;
    resultfile::ConsoleReporter stopped(none, err, resultfile::PrintCoreToCore);
    stopped.Begin({"core-to-core", Allowed({0, 1}), "Test CPU", ""});
    stopped.End(empty);
    EXPECT_THAT(none.str(), HasSubstr("processors: none yet, stopped before the run began;"));
}

TEST(CoreToCoreReport, MatrixInGroupOrderAndTheSummary) {
    std::ostringstream out, err;
    resultfile::ConsoleReporter console(out, err, resultfile::PrintCoreToCore);
    console.Begin({"core-to-core", Allowed({0, 1, 2, 3}), "Test CPU", ""});
    console.End(FixtureResult());
    EXPECT_EQ(out.str(),
              "processor: Test CPU; processors: 0-3; repeats: 3; best of the repeats, half a round "
              "trip; each unordered pair measured once, shown in both halves\n"
              "rows and columns grouped by core (hwloc)\n"
              "\n"
              "handoff, one-way ns\n"
              "           0     2     1     3\n"
              "     0     -  10.0  50.0  60.0\n"
              "     2  10.0     -  55.0  52.0\n"
              "     1  50.0  55.0     -  12.0\n"
              "     3  60.0  52.0  12.0     -\n"
              "\n"
              "cas, one-way ns\n"
              "           0     2     1     3\n"
              "     0     -  20.0     -     -\n"
              "     2  20.0     -     -     -\n"
              "     1     -     -     -     -\n"
              "     3     -     -     -     -\n"
              "\n"
              "handoff: fastest 0-2 10.0 ns, slowest 0-3 60.0 ns; median within a core 11.0 ns "
              "(2 pairs), across cores 53.5 ns (4 pairs)\n"
              "cas: fastest 0-2 20.0 ns, slowest 0-2 20.0 ns; median within a core 20.0 ns "
              "(1 pair)\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(resultfile::ResultCsv(FixtureResult(), "stopped")
                  .rfind("kind,from,to,ns,ns_median,cv,tsc_ticks\nhandoff,0,1,50,51,0.01,0\n", 0),
              0u);
}

// ---- a real run ---------------------------------------------------------------------------

class RealCoreToCoreRun : public ::testing::Test {
protected:
    void SetUp() override {
        FTopo = ReadTopology();
        if (FTopo.processor_ids.size() < 2)
            GTEST_SKIP() << "needs 2 allowed processors";
        // The first two processors: two pairs at most whatever the machine.
        FSettings.cpus = {FTopo.processor_ids[0], FTopo.processor_ids[1]};
        FSettings.kinds = {HandoffKind::Pingpong, HandoffKind::Handoff, HandoffKind::Cas};
        FSettings.repeats = 3;
        FReports.progress = [this](const RunProgress& P) { FProgress.push_back(P); };
    }

    Topology FTopo;
    CoreToCoreSettings FSettings;
    CancelToken FCancel;
    GridReports FReports;
    std::vector<RunProgress> FProgress;
};

TEST_F(RealCoreToCoreRun, EachKindThroughJsonAndCompare) {
    nlohmann::json begun;
    FReports.begin = [&](const model::Result& R) {
        EXPECT_TRUE(FProgress.empty());
        begun = R.settings;
    };
    const model::Result result = RunCoreToCore(FSettings, FTopo, RoughClock(), FCancel, FReports);
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(begun.value("repeats", 0), 3);
    const unsigned a = FSettings.cpus[0], b = FSettings.cpus[1];
    const std::vector<std::string> kinds = {"pingpong", "handoff", "cas"};
    ASSERT_EQ(result.series.size(), kinds.size());
    for (size_t k = 0; k < kinds.size(); ++k) {
        const model::Series& s = result.series[k];
        EXPECT_EQ(s.key.variant, kinds[k]);
        EXPECT_EQ(s.key.from, static_cast<int>(a));
        ASSERT_EQ(s.points.size(), 1u);
        const model::Point& p = s.points[0];
        EXPECT_EQ(p.x, b);
        // Within a machine a line moves in well under 10 us; the test judges no speed.
        EXPECT_GT(p.best, 0);
        EXPECT_LT(p.best, 10'000);
        EXPECT_GE(p.median, p.best);
        EXPECT_EQ(p.samples.size(), 3u);
        EXPECT_GT(p.Extra("tsc_ticks"), 0);
    }
    ASSERT_EQ(FProgress.size(), 3u);
    EXPECT_EQ(FProgress[2].what, "cas " + std::to_string(a) + "-" + std::to_string(b));
    EXPECT_EQ(FProgress[2].count, 3u);
    EXPECT_EQ(result.settings["processors"], nlohmann::json({a, b}));
    EXPECT_TRUE(result.settings["threads_pinned"].get<bool>());
    // One line per kind run, saying what it measures.
    EXPECT_EQ(result.settings["kinds"], nlohmann::json(kinds));
    ASSERT_EQ(result.settings["kinds_measure"].size(), kinds.size());
    for (const std::string& kind : kinds)
        EXPECT_THAT(result.settings["kinds_measure"].value(kind, ""), HasSubstr("half the round"))
            << kind;
    EXPECT_THAT(result.settings["kinds_measure"]["pingpong"].get<std::string>(),
                HasSubstr("two lines, each written by one side only"));

    const nlohmann::ordered_json doc = resultfile::ResultJson(result);
    ASSERT_EQ(doc["points"].size(), 3u);
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (const char* field : {"kind", "from", "to", "ns", "ns_median", "cv", "samples"})
            EXPECT_TRUE(doc["points"][k].contains(field)) << kinds[k] << " " << field;
        EXPECT_EQ(doc["points"][k]["kind"], kinds[k]);
        EXPECT_EQ(doc["points"][k]["from"], a);
        EXPECT_EQ(doc["points"][k]["to"], b);
    }

    const model::Result back = resultfile::ParseResultJson(doc.dump());
    ASSERT_EQ(back.series.size(), 3u);
    EXPECT_EQ(back.settings["kinds_measure"], result.settings["kinds_measure"]);
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(back.series[s].key, result.series[s].key);
        EXPECT_EQ(back.series[s].points[0].best, result.series[s].points[0].best);
        EXPECT_EQ(back.series[s].points[0].samples, result.series[s].points[0].samples);
    }
    const resultfile::Comparison c = resultfile::Compare(result, back);
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_EQ(c.rows[0].label, "pingpong from " + std::to_string(a) + " to " + std::to_string(b));
    EXPECT_EQ(c.rows[1].label, "handoff from " + std::to_string(a) + " to " + std::to_string(b));
    EXPECT_EQ(c.rows[2].key, "cas/" + std::to_string(a) + "/" + std::to_string(b));
    EXPECT_DOUBLE_EQ(c.geometric_mean_ratio, 1.0);
}

// Two runs of different kinds and pairs meet where they have the same kind and pair only.
TEST(CoreToCoreCompare, PairsMatchByKindFromAndTo) {
    model::Result base = FixtureResult();
    model::Result now = FixtureResult();
    now.series[0].points[1].best = 20; // handoff 0-2 twice as slow
    now.series.pop_back();             // no cas
    const resultfile::Comparison c = resultfile::Compare(base, now);
    ASSERT_EQ(c.rows.size(), 6u);
    EXPECT_EQ(c.rows[1].label, "handoff from 0 to 2");
    EXPECT_NEAR(c.rows[1].change_percent, 100, 1e-9);
    EXPECT_NEAR(c.rows[2].change_percent, 0, 1e-9);
    EXPECT_EQ(c.only_in_base, 1u);
    EXPECT_EQ(c.only_in_new, 0u);
}

TEST_F(RealCoreToCoreRun, CancelKeepsWhatWasMeasured) {
    CancelToken cancel;
    GridReports reports;
    reports.point = [&](const model::SeriesKey&, const model::Point&) { cancel.Cancel(); };
    const model::Result result = RunCoreToCore(FSettings, FTopo, RoughClock(), cancel, reports);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.PointCount(), 1u);
}

} // namespace
} // namespace vemra::hierarchy
