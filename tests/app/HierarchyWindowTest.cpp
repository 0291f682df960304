// The hierarchy window without painting: the series its charts draw for a live run and for
// saved runs beside it, the files it writes, the comparison, the settings it refuses, and
// what it keeps of a sweep that a run leaves out.

#include "app/HierarchyResults.h"
#include "app/SweepsTab.h"
#include "app/TfrmHierarchy.h"
#include "tests/app/HierarchyTabForms.h"

#include "model/SettingError.h"
#include "resultfile/ResultReader.h"

#include "tests/support/Bytes.h"
#include "tests/support/QtApplicationEnvironment.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

model::Point Point(uint64_t Bytes, double Best, double Median, double Cv,
                   std::vector<std::pair<std::string, double>> Extra = {}) {
    model::Point p;
    p.x = Bytes;
    p.best = Best;
    p.median = Median;
    p.cv = Cv;
    p.extra = std::move(Extra);
    return p;
}

// A live run of read and triad with 1 and 2 threads, and a latency sweep of three points, with
// the settings the Sweeps tab ran them with.
struct TLiveRun {
    THierarchyResults Results;
    h::LatencySettings Latency;
    h::BandwidthSettings Bandwidth;
};
TLiveRun LiveRun() {
    h::LatencySettings latency;
    latency.max_bytes = 16 * KiB;
    h::BandwidthSettings bandwidth;
    bandwidth.kernels = {"read", "triad"};
    bandwidth.threads = {1, 2};
    bandwidth.max_bytes = 32 * KiB;
    THierarchyResults results;
    results.StartRun({"latency-sweep", "bandwidth-sweep"});
    // As the engine tells when each sweep begins: the settings as run.
    model::Result latencyBegun;
    latencyBegun.test = "latency-sweep";
    latencyBegun.settings = {{"max_bytes", 16 * KiB},         {"pages", "4k"},
                             {"pattern", "random"},           {"repeats", 5},
                             {"huge_page_bytes_obtained", 0}, {"block_bytes", 16 * KiB}};
    results.SetResult(latencyBegun);
    model::Result bandwidthBegun;
    bandwidthBegun.test = "bandwidth-sweep";
    bandwidthBegun.settings = {{"kernels", {"read", "triad"}}, {"threads", {1, 2}}};
    results.SetResult(bandwidthBegun);
    for (const uint64_t bytes : {4 * KiB, 8 * KiB, 16 * KiB})
        results.AddPoint(h::LatencySeriesKey(latency),
                         Point(bytes, 1.0 + static_cast<double>(bytes) / KiB,
                               1.5 + static_cast<double>(bytes) / KiB, 0.01, {{"tsc_ticks", 3}}));
    results.AddPoint(h::BandwidthSeriesKey("read", 1), Point(16 * KiB, 100, 95, 0.02));
    results.AddPoint(h::BandwidthSeriesKey("triad", 2), Point(16 * KiB, 150, 140, 0.02));
    results.AddPoint(h::BandwidthSeriesKey("triad", 2), Point(32 * KiB, 140, 130, 0.02));
    return {std::move(results), latency, bandwidth};
}

// A saved sweep: points keyed as the files key them, by kernel and threads (bandwidth) and
// size.
struct TSavedPoint {
    std::string Kernel;
    unsigned Threads;
    uint64_t Bytes;
    double Value;
};
model::Result Saved(const std::string& Test, const std::vector<TSavedPoint>& Points) {
    model::Result data;
    data.test = Test;
    data.complete = true;
    for (const TSavedPoint& p : Points) {
        const model::SeriesKey key = Test == "bandwidth-sweep"
                                         ? h::BandwidthSeriesKey(p.Kernel, p.Threads)
                                         : model::SeriesKey{Test, "", 0, "random", "4k"};
        data.SeriesOf(key).points.push_back(Point(p.Bytes, p.Value, p.Value, 0));
    }
    return data;
}

std::vector<std::string> Names(const std::vector<TSizePlotSeries>& Series) {
    std::vector<std::string> names;
    for (const auto& series : Series)
        names.push_back(series.Name + (series.Saved ? " [dashed]" : "") + " #" +
                        std::to_string(series.ColourIndex));
    return names;
}

} // namespace

TEST(SweepsTab, LiveSeriesOnePerKernelAndThreadCountWithPointsWhereTheyBelong) {
    const TLiveRun run = LiveRun();
    EXPECT_THAT(Names(BandwidthSeries(run.Results, run.Bandwidth)),
                ElementsAre("read 1 thread #0", "read 2 threads #1", "triad 1 thread #2",
                            "triad 2 threads #3"));
    const auto bandwidth = BandwidthSeries(run.Results, run.Bandwidth);
    ASSERT_EQ(bandwidth[3].Points.size(), 2u);
    EXPECT_EQ(bandwidth[3].Points[1].Bytes, 32 * KiB);
    EXPECT_EQ(bandwidth[3].Points[1].Value, 140);
    EXPECT_TRUE(bandwidth[1].Points.empty());
    EXPECT_EQ(BandwidthSeriesIndex(run.Bandwidth, "triad", 1), 2);
    EXPECT_EQ(BandwidthSeriesIndex(run.Bandwidth, "copy", 1), -1);

    const auto latency = LatencySeries(run.Results, run.Latency);
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_EQ(latency[0].Name, "random 4K");
    EXPECT_EQ(latency[0].Points.size(), 3u);
}

TEST(SweepsTab, SavedRunsAreDashedInTheColourOfTheLiveSeriesTheyRepeat) {
    TLiveRun run = LiveRun();
    THierarchyResults& results = run.Results;
    EXPECT_EQ(results.AddSavedRun("monday.json",
                                  Saved("latency-sweep", {{"", 0, 4096, 2.5}, {"", 0, 8192, 3.5}})),
              "latency-sweep");
    // Triad 2 threads is measured now; copy 4 threads is not: a colour after the live ones,
    // the same in both files.
    results.AddSavedRun("old.json", Saved("bandwidth-sweep", {{"triad", 2, 16384, 120},
                                                              {"copy", 4, 16384, 80},
                                                              {"triad", 2, 32768, 110}}));
    results.AddSavedRun("older.json", Saved("bandwidth-sweep", {{"copy", 4, 16384, 70}}));

    EXPECT_THAT(Names(LatencySeries(results, run.Latency)),
                ElementsAre("random 4K #0", "monday.json [dashed] #0"));
    EXPECT_EQ(LatencySeries(results, run.Latency)[1].Points[1].Bytes, 8 * KiB);
    const auto bandwidth = BandwidthSeries(results, run.Bandwidth);
    EXPECT_THAT(Names(bandwidth),
                ElementsAre("read 1 thread #0", "read 2 threads #1", "triad 1 thread #2",
                            "triad 2 threads #3", "triad 2 threads (old.json) [dashed] #3",
                            "copy 4 threads (old.json) [dashed] #4",
                            "copy 4 threads (older.json) [dashed] #4"));
    EXPECT_EQ(bandwidth[4].Points.size(), 2u);

    // Drawn on a chart: the overlay takes the live series' colour, dashed, with a legend.
    TChart chart;
    ShowSizePlot(chart, TSizePlotKind::Bandwidth, "Bandwidth", bandwidth, {}, false);
    EXPECT_EQ(chart.Model().Series(4).LineColour(), chart.Model().Series(3).LineColour());
    EXPECT_EQ(chart.Model().Series(4).Pen(), TChartPen::Dashed);
    // Series not measured (read 2 threads, triad 1 thread) have no entry yet.
    EXPECT_EQ(chart.Model().LegendEntries().size(), 5u);

    results.ClearSavedRuns();
    EXPECT_EQ(BandwidthSeries(results, run.Bandwidth).size(), 4u);
}

TEST(HierarchyResults, RefusesOtherTestsAndRunsWithoutAReadablePoint) {
    THierarchyResults results = LiveRun().Results;
    struct Case {
        model::Result Data;
        const char* Reason;
    };
    for (const auto& c :
         {Case{Saved("latency-graph", {{"", 0, 8, 1e6}}), "not one of this window's tests"},
          Case{Saved("bandwidth-sweep", {}), "no point of the sweep"},
          Case{Saved("latency-sweep", {}), "no point of the sweep"}}) {
        try {
            results.AddSavedRun("bad.json", c.Data);
            ADD_FAILURE() << "accepted " << c.Data.test;
        } catch (const rf::ResultReadError& e) {
            EXPECT_THAT(e.what(), HasSubstr("bad.json"));
            EXPECT_THAT(e.what(), HasSubstr(c.Reason));
        }
    }
    EXPECT_EQ(results.SavedRunCount(), 0u);
}

TEST(HierarchyResults, FilesCarryThePointsAndSayWhenTheRunWasStopped) {
    THierarchyResults results = LiveRun().Results; // never finished: as after Stop
    const nlohmann::json machine = {{"processor", "test"}};
    const model::Result latency =
        rf::ParseResultJson(results.DocumentOf("latency-sweep", machine).dump());
    EXPECT_EQ(latency.test, "latency-sweep");
    EXPECT_FALSE(latency.complete);
    ASSERT_EQ(latency.PointCount(), 3u);
    EXPECT_EQ(latency.series[0].points[2].x, 16384u);
    EXPECT_DOUBLE_EQ(latency.series[0].points[2].best, 17);
    const model::Result bandwidth =
        rf::ParseResultJson(results.DocumentOf("bandwidth-sweep", machine).dump());
    EXPECT_EQ(bandwidth.PointCount(), 3u);
    EXPECT_EQ(bandwidth.series[1].key, h::BandwidthSeriesKey("triad", 2));

    EXPECT_EQ(results.CsvOf("latency-sweep"),
              "bytes,ns,ns_median,cv,tsc_ticks\n"
              "4096,5,5.5,0.01,3\n"
              "8192,9,9.5,0.01,3\n"
              "16384,17,17.5,0.01,3\n"
              "# incomplete: stopped; the points measured so far\n");
    EXPECT_THAT(results.CsvOf("bandwidth-sweep"),
                HasSubstr("kernel,threads,bytes,gb_s,gb_s_median,cv\nread,1,16384,100,95,0.02\n"));

    model::Result finished = results.ResultOf("latency-sweep");
    finished.complete = true;
    results.SetResult(finished);
    EXPECT_THAT(results.CsvOf("latency-sweep"), ::testing::Not(HasSubstr("incomplete")));
}

TEST(HierarchyResults, EachSavedRunIsComparedWithTheRunOfItsTest) {
    THierarchyResults results;
    results.AddSavedRun("monday.json",
                        Saved("latency-sweep", {{"", 0, 4096, 2.5}, {"", 0, 8192, 9}}));
    auto comparisons = results.Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    EXPECT_FALSE(comparisons[0].Result);
    EXPECT_THAT(comparisons[0].Problem, HasSubstr("no latency sweep measured yet"));

    results = LiveRun().Results;
    results.AddSavedRun("monday.json",
                        Saved("latency-sweep", {{"", 0, 4096, 2.5}, {"", 0, 8192, 9}}));
    comparisons = results.Comparisons();
    ASSERT_TRUE(comparisons[0].Result);
    const rf::Comparison& c = *comparisons[0].Result;
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(c.rows[0].base, 2.5);
    EXPECT_DOUBLE_EQ(c.rows[0].now, 5);
    EXPECT_EQ(c.rows[0].mark, "worse"); // twice the time
    EXPECT_EQ(c.only_in_new, 1u);
}

// Settings the window refuses: one line in the status, nothing started, the charts kept.
TEST(HierarchyWindow, RefusedSettingsStartNothingAndSayWhy) {
    using Form = Ui::TSweepsTabForm;
    struct Case {
        const char* Name;
        std::function<void(Form&)> Set;
        const char* Says;
    };
    const std::vector<Case> cases = {
        {"size", [](Form& U) { U.cbMaxSize->setEditText("abc"); }, "Maximum size"},
        {"tiny", [](Form& U) { U.cbMaxSize->setEditText("1K"); }, "1K"},
        {"threads", [](Form& U) { U.edThreads->setText("0"); }, "Threads"},
        {"no repeats", [](Form& U) { U.spRepeats->setValue(0); }, "Repeats: 0"},
        {"kernels",
         [](Form& U) {
             for (QCheckBox* box : U.chkBandwidth->findChildren<QCheckBox*>())
                 box->setChecked(false);
         },
         "Kernels"},
        {"sweeps",
         [](Form& U) {
             U.chkLatency->setChecked(false);
             U.chkBandwidth->setChecked(false);
         },
         "Sweeps"},
    };
    for (const auto& c : cases) {
        TfrmHierarchy window;
        ShowTabOf(window, "latency-sweep");
        c.Set(SweepsForm(window));
        EXPECT_FALSE(window.Start()) << c.Name;
        EXPECT_FALSE(window.Running()) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Not started")) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr(c.Says)) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), ::testing::Not(HasSubstr("--"))) << c.Name;
        EXPECT_TRUE(window.ui->btnStart->isEnabled()) << c.Name;
    }
}

// A run of one sweep leaves the other sweep's results as they were, its clock check with them;
// a later run of the other sweep replaces its last results, drawn with its own settings.
TEST(HierarchyResults, ASweepNotRunKeepsItsResultsAndItsClockCheck) {
    TLiveRun run = LiveRun();
    THierarchyResults& results = run.Results;
    rf::ClockRecord first;
    first.calibrated_hz = 1e9;
    first.warnings = {"first run"};
    results.SetClock(first);
    const nlohmann::json machine = {{"processor", "test"}};

    results.StartRun({"latency-sweep"});
    EXPECT_TRUE(results.ResultOf("latency-sweep").Empty());
    EXPECT_FALSE(results.CanSave("latency-sweep"));
    ASSERT_TRUE(results.CanSave("bandwidth-sweep"));
    EXPECT_EQ(BandwidthSeries(results, run.Bandwidth)[3].Points.size(), 2u);
    rf::ClockRecord second;
    second.calibrated_hz = 2e9;
    results.SetClock(second);
    EXPECT_EQ(results.DocumentOf("bandwidth-sweep", machine)["clock"]["calibrated_hz"], 1e9);
    EXPECT_EQ(results.DocumentOf("latency-sweep", machine)["clock"]["calibrated_hz"], 2e9);

    h::BandwidthSettings copy;
    copy.kernels = {"copy"};
    copy.threads = {1};
    results.StartRun({"bandwidth-sweep"});
    EXPECT_FALSE(results.CanSave("bandwidth-sweep"));
    EXPECT_THAT(Names(BandwidthSeries(results, copy)), ElementsAre("copy 1 thread #0"));
}

// A run is dated when it ends, and a later run of another test neither redates it nor marks
// it stopped: saved afterwards, its file says when and how it was measured.
TEST(HierarchyResults, ARunKeepsItsDateAndItsEndWhenAnotherRunFollows) {
    TLiveRun run = LiveRun();
    THierarchyResults& results = run.Results;
    results.EndRun();
    const std::string dated = results.DocumentOf("bandwidth-sweep", {})["created"];
    const bool complete = results.ResultOf("bandwidth-sweep").complete;
    ASSERT_FALSE(dated.empty());
    results.StartRun({"latency-sweep"});
    results.AddPoint(h::LatencySeriesKey(run.Latency), Point(4 * KiB, 2, 2, 0.01));
    results.MarkIncomplete();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const THierarchyResults::TRunEnd end = results.EndRun();
    EXPECT_EQ(end.Points, 1u);
    EXPECT_TRUE(end.Incomplete);
    EXPECT_EQ(results.DocumentOf("bandwidth-sweep", {})["created"], dated);
    EXPECT_EQ(results.ResultOf("bandwidth-sweep").complete, complete);
    EXPECT_FALSE(results.ResultOf("latency-sweep").complete);
    EXPECT_NE(results.DocumentOf("latency-sweep", {})["created"], dated);
}

// A run that measured no point gives every test it set aside its last run back, date and
// points; one that measured a point keeps what it measured, and its tests that measured none
// stay empty rather than show another run's points as its own.
TEST(HierarchyResults, ARunThatMeasuredNothingLeavesEveryTestAsItWas) {
    TLiveRun run = LiveRun();
    THierarchyResults& results = run.Results;
    results.EndRun();
    const std::string dated = results.DocumentOf("latency-sweep", {})["created"];

    results.StartRun({"latency-sweep", "bandwidth-sweep", "mlp"});
    EXPECT_FALSE(results.CanSave("latency-sweep"));
    THierarchyResults::TRunEnd end = results.EndRun();
    EXPECT_TRUE(end.LastRunBack);
    EXPECT_EQ(end.Points, 0u);
    EXPECT_EQ(results.ResultOf("latency-sweep").PointCount(), 3u);
    EXPECT_EQ(results.ResultOf("bandwidth-sweep").PointCount(), 3u);
    EXPECT_EQ(results.DocumentOf("latency-sweep", {})["created"], dated);
    EXPECT_FALSE(results.HasRun("mlp")) << "a first run that measured nothing leaves no run";

    results.StartRun({"latency-sweep", "bandwidth-sweep"});
    results.AddPoint(h::LatencySeriesKey(run.Latency), Point(4 * KiB, 2, 2, 0.01));
    end = results.EndRun();
    EXPECT_FALSE(end.LastRunBack);
    EXPECT_TRUE(end.Incomplete);
    EXPECT_EQ(results.ResultOf("latency-sweep").PointCount(), 1u);
    EXPECT_FALSE(results.CanSave("bandwidth-sweep"));
}

// Start again with both sweeps: the last run's bandwidth curves go at once, so a run stopped in
// its latency part has no bandwidth of another run to show or save as its own.
TEST(HierarchyWindow, ANewRunOfBothSweepsForgetsTheLastBandwidthAtOnce) {
    TfrmHierarchy window;
    ShowTabOf(window, "latency-sweep");
    Ui::TSweepsTabForm& sweeps = SweepsForm(window);
    sweeps.cbMaxSize->setEditText("16K");
    sweeps.spRepeats->setValue(1);
    sweeps.edThreads->setText("1");
    sweeps.chkLatency->setChecked(true);
    sweeps.chkBandwidth->setChecked(true);
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_TRUE(window.Results().CanSave("bandwidth-sweep")) << window.StatusText().toStdString();
    ASSERT_TRUE(window.Start());
    EXPECT_FALSE(window.Results().CanSave("bandwidth-sweep"));
    window.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
}

// Tab from the Threads field reaches every kernel box before Start, and the Repeats box takes
// every count the engine takes.
TEST(HierarchyWindow, KernelBoxesFollowThreadsInTabOrder) {
    TfrmHierarchy window;
    const Ui::TSweepsTabForm& sweeps = SweepsForm(window);
    std::vector<std::string> order;
    for (QWidget* w = sweeps.edThreads->nextInFocusChain();
         w != window.ui->btnStart && w != sweeps.edThreads; w = w->nextInFocusChain())
        if (qobject_cast<QCheckBox*>(w))
            order.push_back(w->objectName().toStdString());
    EXPECT_THAT(order, ::testing::Contains("chkread"));
    EXPECT_THAT(order, ::testing::Contains("chkcopy"));
    EXPECT_EQ(sweeps.spRepeats->maximum(), 1000);
}

// What cannot be read back is not written: no save before a point, and the window says so.
TEST(HierarchyWindow, NothingIsSavedBeforeASweepHasAPoint) {
    TfrmHierarchy window;
    EXPECT_FALSE(SweepsForm(window).btnSaveLatency->isEnabled());
    EXPECT_FALSE(SweepsForm(window).btnSaveBandwidth->isEnabled());
    const std::string file = ::testing::TempDir() + "/hierarchy-empty.json";
    std::remove(file.c_str());
    window.SaveResult("bandwidth-sweep", file);
    EXPECT_THAT(window.StatusText().toStdString(),
                HasSubstr("Not saved: the bandwidth sweep has no point measured yet"));
    EXPECT_FALSE(std::ifstream(file).good());
}

// Saved runs of one series are told apart by their line pattern, the legend (beside the plot)
// names each file once after the live series, and an emptied chart does not keep the last
// range.
TEST(SweepChart, SavedRunsOfOneSeriesDifferInPatternAndTheLegendNamesEachFileOnce) {
    TLiveRun run = LiveRun();
    THierarchyResults& results = run.Results;
    results.AddSavedRun("monday.json", Saved("bandwidth-sweep",
                                             {{"read", 1, 16384, 90}, {"triad", 2, 16384, 120}}));
    results.AddSavedRun("tuesday.json", Saved("bandwidth-sweep",
                                              {{"read", 1, 16384, 80}, {"triad", 2, 16384, 110}}));
    TChart chart;
    ShowSizePlot(chart, TSizePlotKind::Bandwidth, "Bandwidth",
                 BandwidthSeries(results, run.Bandwidth), {}, false);
    const TChartModel& model = chart.Model();
    ASSERT_EQ(model.SeriesCount(), 8);
    // read 1 thread: live, monday, tuesday.
    EXPECT_EQ(model.Series(4).LineColour(), model.Series(0).LineColour());
    EXPECT_EQ(model.Series(6).LineColour(), model.Series(0).LineColour());
    EXPECT_EQ(model.Series(0).Pen(), TChartPen::Solid);
    EXPECT_NE(model.Series(4).Pen(), model.Series(6).Pen());
    std::vector<std::string> legend;
    for (const TLegendEntry& entry : model.LegendEntries())
        legend.push_back(entry.Name);
    EXPECT_THAT(legend,
                ElementsAre("read 1 thread", "triad 2 threads", "monday.json", "tuesday.json"));
    EXPECT_TRUE(model.LegendOutside());

    chart.Model().ComputeAutoRanges();
    EXPECT_GT(model.LeftAxis().Maximum(), 100);
    ShowSizePlot(chart, TSizePlotKind::Bandwidth, "Bandwidth", {}, {}, false);
    chart.Model().ComputeAutoRanges();
    EXPECT_LE(model.LeftAxis().Maximum(), 1);
}

// Enter in a setting starts the run, as a dialog's default button would: here with a value
// the window refuses, so that the refusal shows Start was asked for and nothing is measured.
TEST(HierarchyWindow, EnterInASettingStartsTheRun) {
    using Form = Ui::TSweepsTabForm;
    struct Case {
        const char* Name;
        std::function<QWidget*(Form&)> Set;
        const char* Says;
    };
    const std::vector<Case> cases = {
        {"maximum size",
         [](Form& U) -> QWidget* {
             U.cbMaxSize->setEditText("abc");
             return U.cbMaxSize->lineEdit();
         },
         "Maximum size"},
        {"threads",
         [](Form& U) -> QWidget* {
             U.edThreads->setText("0");
             return U.edThreads;
         },
         "Threads"},
        {"repeats",
         [](Form& U) -> QWidget* {
             U.spRepeats->setValue(0);
             return U.spRepeats;
         },
         "Repeats"},
        {"pattern",
         [](Form& U) -> QWidget* {
             U.cbPattern->setEditText("stride:7");
             return U.cbPattern->lineEdit();
         },
         "Pattern: "},
    };
    for (const auto& c : cases) {
        TfrmHierarchy window;
        window.show();
        ShowTabOf(window, "latency-sweep");
        QWidget* field = c.Set(SweepsForm(window));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Not started")) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr(c.Says)) << c.Name;
    }
}

// The Sweeps tab set for a latency sweep alone, to 16K, one run per point.
void ChooseSmallLatencySweep(TfrmHierarchy& Window) {
    ShowTabOf(Window, "latency-sweep");
    Ui::TSweepsTabForm& sweeps = SweepsForm(Window);
    sweeps.cbMaxSize->setEditText("16K");
    sweeps.spRepeats->setValue(1);
    sweeps.chkLatency->setChecked(true);
    sweeps.chkBandwidth->setChecked(false);
}

// The Under load tab set for a short run: a 1M chase, one load thread, one delay, one run.
void ChooseShortLoadedRun(TfrmHierarchy& Window) {
    ShowTabOf(Window, "loaded-latency");
    Ui::TLoadedTabForm& loaded = LoadedForm(Window);
    loaded.cbLoadedSize->setEditText("1M");
    loaded.edLoadedThreads->setText("1");
    loaded.edDelays->setText("0");
    loaded.spLoadedRepeats->setValue(1);
}

// One progress bar serves every tab: on another tab it says whose run it shows.
TEST(HierarchyWindow, TheProgressBarNamesTheTabOfItsRunOnOtherTabs) {
    TfrmHierarchy window;
    ChooseSmallLatencySweep(window);
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    EXPECT_FALSE(window.ui->pbProgress->format().startsWith("Sweeps"));
    ShowTabOf(window, "loaded-latency");
    EXPECT_TRUE(window.ui->pbProgress->format().startsWith("Sweeps: "))
        << window.ui->pbProgress->format().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    EXPECT_TRUE(window.ui->pbProgress->format().startsWith("Sweeps: "))
        << window.ui->pbProgress->format().toStdString();
    ShowTabOf(window, "latency-sweep");
    EXPECT_EQ(window.ui->pbProgress->format().toStdString(), "%p%");
}

// The pattern box takes every pattern the command line does: a stride runs as asked and the
// chart's title says which.
TEST(HierarchyWindow, TheLatencySweepRunsAStrideFromThePatternBox) {
    TfrmHierarchy window;
    ChooseSmallLatencySweep(window);
    SweepsForm(window).cbPattern->setEditText("stride:256");
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    const nlohmann::json& settings = window.Results().ResultOf("latency-sweep").settings;
    EXPECT_EQ(settings.value("pattern", ""), "stride:256");
    EXPECT_EQ(settings.value("stride_bytes", 0), 256);
    EXPECT_THAT(SweepsForm(window).chartLatency->Model().TitleLines().front(),
                HasSubstr("stride:256"));
}

// Ctrl+Tab and Ctrl+Shift+Tab change tab from any control, those that take other keys too.
TEST(HierarchyWindow, ControlTabChangesTabFromEveryKindOfControl) {
    struct Case {
        const char* Name;
        std::function<QWidget*(const TfrmHierarchy&)> Control;
    };
    const std::vector<Case> cases = {
        {"effort box",
         [](const TfrmHierarchy& W) -> QWidget* { return SummaryForm(W).cbSummaryEffort; }},
        {"summary table",
         [](const TfrmHierarchy& W) -> QWidget* { return SummaryForm(W).tvSummary; }},
        {"pages box", [](const TfrmHierarchy& W) -> QWidget* { return SweepsForm(W).cbPages; }},
        {"threads field",
         [](const TfrmHierarchy& W) -> QWidget* { return SweepsForm(W).edThreads; }},
        {"kind box", [](const TfrmHierarchy& W) -> QWidget* { return CoreToCoreForm(W).cbKind; }},
        {"tab bar", [](const TfrmHierarchy& W) -> QWidget* { return W.ui->tabTests->tabBar(); }},
    };
    for (const Case& c : cases) {
        TfrmHierarchy window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.Name;
        QWidget* control = c.Control(window);
        QTabWidget& tabs = *window.ui->tabTests;
        for (int i = 0; i < tabs.count(); ++i)
            if (tabs.widget(i)->isAncestorOf(control))
                tabs.setCurrentIndex(i);
        const int shown = tabs.currentIndex();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(tabs.currentIndex(), (shown + 1) % tabs.count()) << c.Name;
        tabs.setCurrentIndex(shown);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(tabs.currentIndex(), (shown + tabs.count() - 1) % tabs.count()) << c.Name;
    }
}

// A Start stopped before its first point leaves the tab's last run as it was: shown, complete
// and saved as it stood.
TEST(HierarchyWindow, AStartStoppedBeforeItsFirstPointKeepsTheLastRun) {
    struct Case {
        const char* Test;
        std::function<void(TfrmHierarchy&)> Choose;
    };
    const std::vector<Case> cases = {{"latency-sweep", ChooseSmallLatencySweep},
                                     {"loaded-latency", ChooseShortLoadedRun}};
    for (const Case& c : cases) {
        TfrmHierarchy window;
        c.Choose(window);
        try {
            (void)window.JobFromControls();
        } catch (const model::SettingError& e) {
            ADD_FAILURE() << c.Test << " cannot run here: " << e.what();
            continue;
        }
        ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
        const model::Result last = window.Results().ResultOf(c.Test);
        ASSERT_TRUE(last.complete) << c.Test;
        ASSERT_TRUE(window.Start());
        window.Stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
        ASSERT_THAT(window.StatusText().toStdString(), HasSubstr("no point was measured"));
        EXPECT_TRUE(window.Results().CanSave(c.Test)) << c.Test;
        EXPECT_TRUE(window.TabOf(c.Test).SaveButton(c.Test)->isEnabled()) << c.Test;
        EXPECT_TRUE(window.Results().ResultOf(c.Test).complete) << c.Test;
        EXPECT_EQ(window.Results().ResultOf(c.Test).PointCount(), last.PointCount()) << c.Test;
        EXPECT_EQ(window.Results().ResultOf(c.Test).created, last.created) << c.Test;
    }
}
