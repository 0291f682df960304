// The summary engine on a small machine of its own (a synthetic topology on this processor),
// with the shortest runs: what it measures and where, and its result through the file, the
// table and compare.

#include "hierarchy/LatencySweep.h"
#include "hierarchy/Summary.h"
#include "model/SettingError.h"
#include "resultfile/Compare.h"
#include "resultfile/LatencySweepTable.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultJson.h"
#include "resultfile/SummaryTable.h"
#include "resultfile/Text.h"
#include "tests/support/Bytes.h"
#include "tests/support/RoughClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two cores with a 32K L1 and a 256K L2 each; memory 1M; runs of half a millisecond.
SummarySettings TinySettings() {
    SummarySettings s;
    s.repeats = 2;
    s.min_run_seconds = 0.0005;
    s.curve_points_per_octave = 1;
    s.memory_bytes = 1024 * KiB;
    return s;
}

const Topology& TinyMachine() {
    static const Topology topo =
        ReadSyntheticTopology("pack:1 l2:2(size=256KiB) l1d:1(size=32KiB) pu:1");
    return topo;
}

// What the run reported as it went: progress indices and counts, and the points by series.
struct Reported {
    std::vector<size_t> indices;
    size_t count = 0;
    std::map<model::SeriesKey, size_t> points;
    bool began_with_rows = false;
    // The console table printed as the run went (the live printer's part before the end).
    resultfile::SummaryLivePrinter live;
    std::ostringstream live_text;
    size_t partials = 0;
};

resultfile::RunContext TinyContext() {
    resultfile::RunContext c;
    c.test = "summary";
    c.topology = TinyMachine();
    c.processor = "tiny";
    return c;
}

Reported& TinyReports() {
    static Reported reported;
    return reported;
}

const model::Result& TinyRun() {
    static const model::Result result = [] {
        CancelToken cancel;
        Reported& r = TinyReports();
        GridReports reports;
        reports.begin = [&r](const model::Result& R) {
            r.began_with_rows = R.settings.contains("rows");
        };
        reports.progress = [&r](const RunProgress& P) {
            r.indices.push_back(P.index);
            r.count = P.count;
        };
        reports.point = [&r](const model::SeriesKey& K, const model::Point&) { ++r.points[K]; };
        reports.partial = [&r](const model::Result& SoFar) {
            ++r.partials;
            r.live.Partial(TinyContext(), SoFar, r.live_text);
        };
        return RunSummary(TinySettings(), TinyMachine(), RoughClock(), cancel, reports);
    }();
    return result;
}

std::vector<uint64_t> XsOf(const model::Result& R, const std::string& Kernel, unsigned Threads) {
    std::vector<uint64_t> xs;
    if (const model::Series* s = R.FindSeries({"summary", Kernel, Threads, "", ""}))
        for (const model::Point& p : s->points)
            xs.push_back(p.x);
    return xs;
}

TEST(SummaryRun, EachColumnIsMeasuredAtItsRowsBlocks) {
    const model::Result& r = TinyRun();
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.test, "summary");
    using V = std::vector<uint64_t>;
    const nlohmann::json& s = r.settings;
    ASSERT_EQ(s["rows"].size(), 3u);
    EXPECT_EQ(s["rows"][1]["level"], "L2");
    V one, all;
    for (const nlohmann::json& row : s["rows"]) {
        one.push_back(row["bytes"].get<uint64_t>());
        all.push_back(row["all_threads_bytes"].get<uint64_t>());
    }
    // The curve is this machine's, measured: where its noise makes a step the tiny machine's
    // caches do not explain (under the sanitizers, say), the L2 row follows it and says so.
    // Otherwise the rows are the plan's; either way each column is measured at its row's block.
    if (!s.contains("rows_from_curve")) {
        EXPECT_EQ(one, (V{16 * KiB, 128 * KiB, 1024 * KiB}));
        // Each of the two threads with its own block of the same size; memory split.
        EXPECT_EQ(all, (V{32 * KiB, 256 * KiB, 1024 * KiB}));
    } else {
        EXPECT_EQ(s["rows_from_curve"][0]["level"], "L2") << s["rows_from_curve"];
    }
    EXPECT_EQ(XsOf(r, SummaryLatency, 1), one);
    EXPECT_EQ(XsOf(r, SummaryLatency2m, 1), (V{1024 * KiB}));
    EXPECT_EQ(XsOf(r, SummaryCurve, 1).size(), 9u); // 4K to 1M, an octave apart
    for (const char* kernel : {"read", "write", "copy"}) {
        EXPECT_EQ(XsOf(r, kernel, 1), one) << kernel;
        EXPECT_EQ(XsOf(r, kernel, 2), all) << kernel;
    }
    EXPECT_EQ(s["threads"], 2);
    EXPECT_TRUE(s["translation"].contains("huge_page_bytes_obtained"));
    const double ghz = s["core_clock"]["ghz"].get<double>();
    ASSERT_GT(ghz, 0);
    // Cycles are ns at the measured clock; bandwidth has none.
    const model::Point& memory = r.FindSeries({"summary", SummaryLatency, 1, "", ""})->points[2];
    EXPECT_NEAR(memory.Extra("cycles"), memory.best * ghz, 1e-9 * memory.best * ghz);
    EXPECT_EQ(r.FindSeries({"summary", "read", 1, "", ""})->points[0].Extra("cycles"), 0);
    // The Memory row's latency is the curve's last point (the same chase over the same block),
    // measured once.
    const model::Point& curveEnd =
        r.FindSeries({"summary", SummaryCurve, 1, "", ""})->points.back();
    EXPECT_EQ(curveEnd.x, memory.x);
    EXPECT_EQ(curveEnd.samples, memory.samples);

    // The misses in flight at the Memory row's block: their points are in the settings, with
    // the fit.
    const nlohmann::json& mlp = s["misses_in_flight"];
    EXPECT_EQ(mlp["bytes"], 1024 * KiB);
    // One chain is the Memory row's latency; the others are measured.
    std::vector<unsigned> chains = SummaryChainCounts();
    chains.insert(chains.begin(), 1);
    EXPECT_EQ(mlp["chains_measured"].get<std::vector<unsigned>>(), chains);
    ASSERT_EQ(mlp["ns"].size(), chains.size());
    EXPECT_EQ(mlp["ns"][0].get<double>(), memory.best);
    EXPECT_TRUE(mlp["measured"].get<bool>());
    EXPECT_GT(mlp["seconds"].get<double>(), 0);

    // The page curve of the translation buffers, 16 pages to the Memory row's block, is in
    // the settings with what the processor reports.
    const nlohmann::json& tlb = s["tlb"];
    ASSERT_EQ(tlb["curve"].size(), 9u); // 64K to 1M, two points an octave
    EXPECT_EQ(tlb["curve"][0]["pages"], 16);
    EXPECT_EQ(tlb["curve"].back()["pages"], 256);
    EXPECT_TRUE(tlb["reported"].is_array());

    // Progress counted through every stage (the misses in flight's counts of chains and the
    // page curve's points too), and each point reported under its column.
    const Reported& reported = TinyReports();
    const size_t counted = r.PointCount() + SummaryChainCounts().size() + tlb["curve"].size();
    EXPECT_TRUE(reported.began_with_rows);
    EXPECT_EQ(reported.count, counted);
    ASSERT_EQ(reported.indices.size(), counted);
    for (size_t i = 0; i < reported.indices.size(); ++i)
        EXPECT_EQ(reported.indices[i], i);
    for (const model::Series& series : r.series)
        EXPECT_EQ(reported.points.at(series.key), series.points.size())
            << model::SeriesLabel(series.key);
}

TEST(SummaryRun, ThroughTheFileAndCompare) {
    const model::Result& r = TinyRun();
    const model::Result back = resultfile::ParseResultJson(resultfile::ResultJson(r).dump());
    ASSERT_EQ(back.series.size(), r.series.size());
    EXPECT_EQ(resultfile::SummaryTableLines(back), resultfile::SummaryTableLines(r));
    // A file without its rows cannot be a table, and says so.
    nlohmann::ordered_json rowless = resultfile::ResultJson(r);
    rowless["settings"].erase("rows");
    try {
        resultfile::ParseResultJson(rowless.dump());
        ADD_FAILURE() << "a summary without rows was read";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("settings has no \"rows\""));
    }

    // Latency up is worse, bandwidth up is better, in the same comparison (without the
    // spread of such short runs, which could hide the change).
    model::Result base = back;
    for (model::Series& series : base.series)
        for (model::Point& p : series.points) {
            p.samples.clear();
            p.cv = 0;
        }
    model::Result doubled = base;
    for (model::Series& series : doubled.series)
        for (model::Point& p : series.points)
            p.best *= 2;
    const resultfile::Comparison c = resultfile::Compare(base, doubled);
    EXPECT_EQ(c.rows.size(), r.PointCount());
    EXPECT_EQ(c.only_in_base + c.only_in_new, 0u);
    for (const resultfile::CompareRow& row : c.rows) {
        const bool time = row.label.rfind("latency", 0) == 0 || row.label.rfind("curve", 0) == 0;
        EXPECT_EQ(row.mark, time ? "worse" : "better") << row.label;
    }
    std::ostringstream text;
    resultfile::PrintComparison(c, "a.json", "b.json", text);
    EXPECT_THAT(text.str(), HasSubstr("lower is better for times, higher for rates"));
    EXPECT_THAT(text.str(), HasSubstr("read 2 threads 256K"));
}

// Lines of Text, without the empty ones.
std::vector<std::string> LinesOf(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The console prints each row once all its figures are in, and the end adds only what was
// not printed: the rows read as in the whole table (but for the cycles, counted at the clock
// before the run), each once, and the lines below the table follow.
TEST(SummaryRun, TheConsoleTablePrintsEachRowAsItIsMeasured) {
    const model::Result& r = TinyRun();
    const Reported& reported = TinyReports();
    const size_t rows = r.settings["rows"].size();
    EXPECT_EQ(reported.partials, 2 * rows); // a stage per row: one thread, then both
    const std::vector<std::string> before = LinesOf(reported.live_text.str());
    ASSERT_GE(before.size(), 4 + rows) << reported.live_text.str();
    EXPECT_EQ(before[0].rfind("processor: tiny; ", 0), 0u);
    EXPECT_THAT(before[1], HasSubstr("core clock before the run: "));

    const std::vector<std::string> whole = resultfile::SummaryTableLines(r);
    // A row line without its cycles column (the 8 characters after latency's 20).
    const auto withoutCycles = [](const std::string& Line) {
        return Line.size() > 28 ? Line.substr(0, 20) + Line.substr(28) : Line;
    };
    std::vector<std::string> liveRows(before.end() - static_cast<long>(rows), before.end()),
        wholeRows;
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i].rfind("level", 0) == 0)
            wholeRows.assign(whole.begin() + static_cast<long>(i) + 2,
                             whole.begin() + static_cast<long>(i + 2 + rows));
    ASSERT_EQ(wholeRows.size(), rows);
    for (size_t i = 0; i < rows; ++i)
        EXPECT_EQ(withoutCycles(liveRows[i]), withoutCycles(wholeRows[i])) << i;

    // The end: the live part was all rows, so no row follows; the clock and the notes do.
    resultfile::SummaryLivePrinter live;
    std::ostringstream all;
    resultfile::SummaryLivePrinter copy = reported.live;
    copy.End(TinyContext(), r, all);
    const std::vector<std::string> after = LinesOf(all.str());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].rfind("core clock: ", 0), 0u) << all.str();
    EXPECT_THAT(all.str(), HasSubstr("caches from the latency curve"));
    // With nothing printed before the end, the end prints the whole table.
    std::ostringstream fresh;
    live.End(TinyContext(), r, fresh);
    std::ostringstream table;
    resultfile::PrintSummaryTable(TinyContext(), r, table);
    EXPECT_EQ(fresh.str(), table.str());
}

TEST(SummaryRun, StoppedBeforeTheStartLeavesAnIncompleteResult) {
    CancelToken cancel;
    cancel.Cancel();
    const model::Result r = RunSummary(TinySettings(), TinyMachine(), RoughClock(), cancel, {});
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.Empty());
    EXPECT_TRUE(r.settings.contains("rows"));
}

TEST(SummarySettings, RefusedBeforeAnythingRuns) {
    struct Case {
        const char* field;
        std::function<void(SummarySettings&)> change;
    };
    const Case cases[] = {
        {"repeats", [](SummarySettings& S) { S.repeats = MaxRepeats + 1; }},
        {"threads", [](SummarySettings& S) { S.threads = 3; }},
        {"kernels", [](SummarySettings& S) { S.kernels = {"scale"}; }},
        {"kernels", [](SummarySettings& S) { S.kernels.clear(); }},
        {"size", [](SummarySettings& S) { S.memory_bytes = 4096; }},
        {"size", [](SummarySettings& S) { S.memory_bytes = uint64_t{1} << 50; }},
    };
    for (const Case& c : cases) {
        SummarySettings s = TinySettings();
        c.change(s);
        try {
            CheckSummarySettings(s, TinyMachine());
            ADD_FAILURE() << c.field << " accepted";
        } catch (const model::SettingError& e) {
            EXPECT_EQ(e.field, c.field);
        }
    }
    // The effort picks the run's length where nothing else is given.
    SummarySettings quick;
    quick.effort = SummaryEffort::Quick;
    SummarySettings thorough;
    thorough.effort = SummaryEffort::Thorough;
    EXPECT_LT(SummarySettingsAsRun(quick, TinyMachine()).repeats,
              SummarySettingsAsRun(thorough, TinyMachine()).repeats);
    EXPECT_EQ(SummarySettingsAsRun(quick, TinyMachine()).threads, 2u);
}

// The table of a result from a machine that reports an L3 the curve does not show (as some
// virtual machines do), where the curve steps at a size no cache is reported at.
TEST(SummaryTable, MismatchesAndDoubtfulFiguresAreMarked) {
    model::Result r;
    r.test = "summary";
    r.complete = true;
    r.settings = nlohmann::json::parse(R"({
        "threads": 1, "kernels": ["read"],
        "rows": [{"level": "L1d", "bytes": 16384, "all_threads_bytes": 16384},
                 {"level": "Memory", "bytes": 1048576, "all_threads_bytes": 1048576}],
        "core_clock": {"ghz": 2.0, "ghz_before": 2.0, "ghz_after": 2.0, "moved": false},
        "caches_found": [{"below_bytes": 32768, "above_bytes": 65536, "ns_below": 2, "ns_above": 6},
                         {"below_bytes": 8388608, "above_bytes": 16777216, "ns_below": 20,
                          "ns_above": 90}],
        "caches_reported": [{"level": "L1d", "bytes": 32768, "step": 0},
                            {"level": "L3", "bytes": 532676608, "step": -1}],
        "translation": {"bytes": 1048576, "huge_page_bytes_obtained": 1048576, "ns_4k": 95,
                        "ns_2m": 80, "difference_ns": 15}
    })");
    model::Point fast{16384, "", 2.0, 2.0, 0.001, true, {}, {{"cycles", 4.0}, {"doubtful", 0}}};
    model::Point noisy{1048576, "", 95, 99, 0.2, true, {}, {{"cycles", 190}, {"doubtful", 1}}};
    r.SeriesOf({"summary", "latency", 1, "", ""}).points = {fast, noisy};
    r.SeriesOf({"summary", "read", 1, "", ""}).points = {
        {16384, "", 50, 50, 0.01, true, {}, {{"cycles", 0}, {"doubtful", 0}}}};
    // The curve around the two steps: steady about the L1d's, noisy about the one at 8M.
    model::Point l1 = fast, l2 = fast, at8m = noisy, at16m = fast;
    l1.x = 32768;
    l2.x = 65536;
    at8m.x = 8388608;
    at16m.x = 16777216;
    r.SeriesOf({"summary", "curve", 1, "", ""}).points = {fast, l1, l2, noisy, at8m, at16m};
    const std::vector<std::string> lines = resultfile::SummaryTableLines(r);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    EXPECT_THAT(text, HasSubstr("L1d 16K, Memory 1M"));
    EXPECT_THAT(text,
                HasSubstr("L3 508M      reported; MISMATCH: the curve shows no step near it"));
    EXPECT_THAT(text,
                HasSubstr("between 8M and 16M (20.0 -> 90.0 ns) ?; MISMATCH: no reported cache"));
    EXPECT_THAT(text, HasSubstr("L1d 32K      reported; the curve steps between 32K and 64K "
                                "(2.0 -> 6.0 ns)\n"));
    // Memory's chase spread 20 %: 15 ns is within its noise, and no cost is claimed; the 4k
    // figure is marked here as in the table.
    EXPECT_THAT(text, HasSubstr("4k pages 95.0? ns, 2m pages 80.0 ns (1M of huge pages obtained)\n"
                                "  no difference was measurable: 15.0 ns per load is within"));
    // The rows: L1d with its figures unmarked; Memory's latency marked, its read missing.
    const auto row = [&](const std::string& Level) {
        for (const std::string& line : lines)
            if (line.rfind(Level + " ", 0) == 0)
                return line;
        return std::string();
    };
    EXPECT_THAT(row("L1d"), HasSubstr("2.00 0.1% "));
    EXPECT_THAT(row("L1d"), HasSubstr("50.00 1.0% "));
    EXPECT_THAT(row("Memory"), HasSubstr("95.00 20%?"));
    EXPECT_THAT(row("Memory"), HasSubstr("190.0?"));
    EXPECT_EQ(row("Memory").back(), '-');
}

// On one processor "all threads" is the one thread: each figure is measured and written once,
// so the file reads back and compares with itself.
TEST(SummaryRun, OneProcessorMeasuresEachFigureOnce) {
    SummarySettings settings = TinySettings();
    settings.threads = 1;
    settings.kernels = {"read"};
    CancelToken cancel;
    const model::Result r = RunSummary(settings, TinyMachine(), RoughClock(), cancel, {});
    ASSERT_TRUE(r.complete);
    for (const model::Series& s : r.series) {
        std::set<uint64_t> xs;
        for (const model::Point& p : s.points)
            EXPECT_TRUE(xs.insert(p.x).second) << s.key.variant << " " << p.x;
    }
    const model::Result back = resultfile::ParseResultJson(resultfile::ResultJson(r).dump());
    EXPECT_NO_THROW(resultfile::Compare(back, back));
}

// The cost of translation is claimed only where the difference stands out of the two figures'
// noise: never a negative cost, never one within the spread.
TEST(SummaryTable, TranslationCostOnlyWhereItStandsOutOfTheNoise) {
    struct Case {
        double ns4k, cv4k, ns2m, cv2m;
        const char* says;
    };
    const Case cases[] = {
        {120, 0.01, 90, 0.01, "the difference, 30.0 ns per load, is what the TLB misses"},
        {95, 0.20, 80, 0.01, "no difference was measurable: 15.0 ns per load is within"},
        {100, 0.01, 122.8, 0.01, "no difference was measurable: -22.8 ns per load is within"},
        {100, 0.0, 99.5, 0.0, "no difference was measurable: 0.5 ns"}, // under the 1 % floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        model::Result r;
        r.test = "summary";
        r.settings = {{"translation",
                       {{"bytes", 1 << 20},
                        {"huge_page_bytes_obtained", 1 << 20},
                        {"ns_4k", c.ns4k},
                        {"ns_2m", c.ns2m},
                        {"difference_ns", c.ns4k - c.ns2m}}}};
        r.SeriesOf({"summary", "latency", 1, "", ""}).points = {
            {1 << 20, "", c.ns4k, c.ns4k, c.cv4k, true, {}, {}}};
        r.SeriesOf({"summary", "latency-2m", 1, "", ""}).points = {
            {1 << 20, "", c.ns2m, c.ns2m, c.cv2m, true, {}, {}}};
        std::string text;
        for (const std::string& line : resultfile::SummaryTableLines(r))
            text += line + "\n";
        EXPECT_THAT(text, HasSubstr(c.says));
    }
}

// A run stopped early claims nothing it did not measure: no clock, no caches from a curve it
// never swept; a figure of one timed run has no spread to show and is marked.
TEST(SummaryTable, AStoppedRunClaimsNothingAndOneRunIsNoSpread) {
    model::Result r;
    r.test = "summary";
    r.settings = nlohmann::json::parse(R"({
        "threads": 1, "kernels": ["read"],
        "rows": [{"level": "L1d", "bytes": 16384, "all_threads_bytes": 16384}],
        "caches_found": [],
        "caches_reported": [{"level": "L1d", "bytes": 32768, "step": -1}]
    })");
    r.SeriesOf({"summary", "latency", 1, "", ""}).points = {
        {16384, "", 2.0, 2.0, 0, true, {2.0}, {{"cycles", 4.0}, {"doubtful", 0}}}};
    std::string text;
    for (const std::string& line : resultfile::SummaryTableLines(r))
        text += line + "\n";
    EXPECT_THAT(text, HasSubstr("core clock: not measured yet"));
    EXPECT_THAT(text, HasSubstr("caches from the latency curve: none, the curve was not measured"));
    EXPECT_THAT(text, Not(HasSubstr("MISMATCH")));
    EXPECT_THAT(text, HasSubstr("2.00 ?%?"));
}

// Every console table shows "?" for the spread of one or two timed runs, and says once why.
TEST(ConsoleTables, OneOrTwoRunsShowNoSpread) {
    model::Result r;
    r.test = "latency-sweep";
    r.complete = true;
    r.settings = {{"pattern", "random"}, {"pages", "4k"}, {"repeats", 2}};
    r.SeriesOf(LatencySeriesKey(LatencySettings{})).points = {
        {4096, "", 1.0, 1.0, 0, true, {1.0, 1.0}, {}},
        {8192, "", 1.5, 1.6, 0.05, true, {1.5, 1.6, 1.7}, {}}};
    std::ostringstream out, err;
    resultfile::ConsoleReporter console(out, err, resultfile::PrintLatencySweep);
    console.Begin({"latency-sweep", TinyMachine(), "test", ""});
    console.End(r);
    const std::string text = out.str();
    EXPECT_THAT(text, HasSubstr("      4K      1.00       1.00       ?\n"));
    EXPECT_THAT(text, HasSubstr("      8K      1.50       1.60     5.0\n"));
    EXPECT_THAT(text, HasSubstr("CV ?: fewer than 3 timed runs"));
}

// Which figures are doubtful, from their runs alone: a best far from the median (the runs fell
// into groups), a large spread; not too few runs, which the CV's "?" says, nor steady ones.
TEST(PointDoubt, SplitSpreadOrNone) {
    const struct {
        std::vector<double> samples;
        double best, median, cv;
        const char* doubt;
    } cases[] = {
        {{37.2, 259, 261, 258}, 37.2, 259, 0.4, "split"},
        {{10, 10.2, 14}, 10, 10.2, 0.2, "spread"},
        {{10, 10.1, 10.2}, 10, 10.1, 0.05, ""}, // at the limit, not over it
        {{10, 30}, 10, 20, 0.7, ""},            // two runs: too few to tell, shown as "?"
        {{}, 10, 30, 0.9, "spread"},            // no samples: judged by the CV alone
    };
    for (const auto& c : cases) {
        model::Point p;
        p.samples = c.samples;
        p.best = c.best;
        p.median = c.median;
        p.cv = c.cv;
        EXPECT_EQ(p.Doubt(), c.doubt) << c.best << " " << c.median << " " << c.cv;
    }
}

// The sweep's table marks its doubtful rows and says what the mark means; the file says the
// same of each such point, and only of those.
TEST(ConsoleTables, DoubtfulRowsAreMarkedInTheTableAndTheFile) {
    model::Result r;
    r.test = "latency-sweep";
    r.complete = true;
    r.settings = {{"pattern", "random"}, {"pages", "4k"}, {"repeats", 3}};
    r.SeriesOf(LatencySeriesKey(LatencySettings{})).points = {
        {4096, "", 1.0, 1.0, 0.01, true, {1.0, 1.0, 1.02}, {}},
        {8192, "", 1.5, 2.4, 0.3, true, {1.5, 2.4, 2.5}, {}}};
    std::ostringstream out, err;
    resultfile::ConsoleReporter console(out, err, resultfile::PrintLatencySweep);
    console.Begin({"latency-sweep", TinyMachine(), "test", ""});
    console.End(r);
    EXPECT_THAT(out.str(), HasSubstr("      4K      1.00       1.00     1.0\n"));
    EXPECT_THAT(out.str(), HasSubstr("      8K      1.50       2.40    30.0  ? split\n"));
    EXPECT_THAT(out.str(), HasSubstr(resultfile::DoubtNote));
    const nlohmann::json file = resultfile::ResultJson(r);
    ASSERT_EQ(file["points"].size(), 2u);
    EXPECT_FALSE(file["points"][0].contains("doubt"));
    EXPECT_EQ(file["points"][1]["doubt"], "split");
}

} // namespace
} // namespace vemra::hierarchy
