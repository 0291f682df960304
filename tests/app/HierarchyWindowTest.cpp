// The hierarchy window without painting: the series its charts draw for a live run and for
// saved runs beside it, the files it writes, the comparison, the settings it refuses, and
// what it keeps of a sweep that a run leaves out.

#include "app/HierarchyResults.h"
#include "app/TfrmHierarchy.h"
#include "ui_TfrmHierarchy.h"

#include "resultfile/ResultReader.h"

#include "tests/support/Bytes.h"
#include "tests/support/QtApplicationEnvironment.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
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

// A live run of read and triad with 1 and 2 threads, and a latency sweep of three points.
THierarchyResults LiveRun() {
    h::LatencySettings latency;
    latency.max_bytes = 16 * KiB;
    h::BandwidthSettings bandwidth;
    bandwidth.kernels = {"read", "triad"};
    bandwidth.threads = {1, 2};
    bandwidth.max_bytes = 32 * KiB;
    THierarchyResults results;
    results.StartRun(true, latency, true, bandwidth);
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
    return results;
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

std::vector<std::string> Names(const std::vector<TSweepSeries>& Series) {
    std::vector<std::string> names;
    for (const auto& series : Series)
        names.push_back(series.Name + (series.Saved ? " [dashed]" : "") + " #" +
                        std::to_string(series.ColourIndex));
    return names;
}

} // namespace

TEST(HierarchyResults, LiveSeriesOnePerKernelAndThreadCountWithPointsWhereTheyBelong) {
    const THierarchyResults results = LiveRun();
    EXPECT_THAT(Names(results.BandwidthSeries()),
                ElementsAre("read 1 thread #0", "read 2 threads #1", "triad 1 thread #2",
                            "triad 2 threads #3"));
    const auto bandwidth = results.BandwidthSeries();
    ASSERT_EQ(bandwidth[3].Points.size(), 2u);
    EXPECT_EQ(bandwidth[3].Points[1].Bytes, 32 * KiB);
    EXPECT_EQ(bandwidth[3].Points[1].Value, 140);
    EXPECT_TRUE(bandwidth[1].Points.empty());
    EXPECT_EQ(results.BandwidthSeriesIndex("triad", 1), 2);
    EXPECT_EQ(results.BandwidthSeriesIndex("copy", 1), -1);

    const auto latency = results.LatencySeries();
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_EQ(latency[0].Name, "random 4K");
    EXPECT_EQ(latency[0].Points.size(), 3u);
}

TEST(HierarchyResults, SavedRunsAreDashedInTheColourOfTheLiveSeriesTheyRepeat) {
    THierarchyResults results = LiveRun();
    EXPECT_EQ(results.AddSavedRun("monday.json",
                                  Saved("latency-sweep", {{"", 0, 4096, 2.5}, {"", 0, 8192, 3.5}})),
              "latency-sweep");
    // Triad 2 threads is measured now; copy 4 threads is not: a colour after the live ones,
    // the same in both files.
    results.AddSavedRun("old.json", Saved("bandwidth-sweep", {{"triad", 2, 16384, 120},
                                                              {"copy", 4, 16384, 80},
                                                              {"triad", 2, 32768, 110}}));
    results.AddSavedRun("older.json", Saved("bandwidth-sweep", {{"copy", 4, 16384, 70}}));

    EXPECT_THAT(Names(results.LatencySeries()),
                ElementsAre("random 4K #0", "monday.json [dashed] #0"));
    EXPECT_EQ(results.LatencySeries()[1].Points[1].Bytes, 8 * KiB);
    const auto bandwidth = results.BandwidthSeries();
    EXPECT_THAT(Names(bandwidth),
                ElementsAre("read 1 thread #0", "read 2 threads #1", "triad 1 thread #2",
                            "triad 2 threads #3", "triad 2 threads (old.json) [dashed] #3",
                            "copy 4 threads (old.json) [dashed] #4",
                            "copy 4 threads (older.json) [dashed] #4"));
    EXPECT_EQ(bandwidth[4].Points.size(), 2u);

    // Drawn on a chart: the overlay takes the live series' colour, dashed, with a legend.
    TChart chart;
    ShowSweep(chart, TSweepKind::Bandwidth, "Bandwidth", bandwidth, {}, false);
    EXPECT_EQ(chart.Model().Series(4).LineColour(), chart.Model().Series(3).LineColour());
    EXPECT_EQ(chart.Model().Series(4).Pen(), TChartPen::Dashed);
    // Series not measured (read 2 threads, triad 1 thread) have no entry yet.
    EXPECT_EQ(chart.Model().LegendEntries().size(), 5u);

    results.ClearSavedRuns();
    EXPECT_EQ(results.BandwidthSeries().size(), 4u);
}

TEST(HierarchyResults, RefusesOtherTestsAndRunsWithoutAReadablePoint) {
    THierarchyResults results = LiveRun();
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
    THierarchyResults results = LiveRun(); // never finished: as after Stop
    const nlohmann::json machine = {{"processor", "test"}};
    const model::Result latency = rf::ParseResultJson(results.LatencyDocument(machine).dump());
    EXPECT_EQ(latency.test, "latency-sweep");
    EXPECT_FALSE(latency.complete);
    ASSERT_EQ(latency.PointCount(), 3u);
    EXPECT_EQ(latency.series[0].points[2].x, 16384u);
    EXPECT_DOUBLE_EQ(latency.series[0].points[2].best, 17);
    const model::Result bandwidth = rf::ParseResultJson(results.BandwidthDocument(machine).dump());
    EXPECT_EQ(bandwidth.PointCount(), 3u);
    EXPECT_EQ(bandwidth.series[1].key, h::BandwidthSeriesKey("triad", 2));

    EXPECT_EQ(results.LatencyCsv(), "bytes,ns,ns_median,cv,tsc_ticks\n"
                                    "4096,5,5.5,0.01,3\n"
                                    "8192,9,9.5,0.01,3\n"
                                    "16384,17,17.5,0.01,3\n"
                                    "# incomplete: stopped; the points measured so far\n");
    EXPECT_THAT(results.BandwidthCsv(),
                HasSubstr("kernel,threads,bytes,gb_s,gb_s_median,cv\nread,1,16384,100,95,0.02\n"));

    model::Result finished = results.Latency();
    finished.complete = true;
    results.SetResult(finished);
    EXPECT_THAT(results.LatencyCsv(), ::testing::Not(HasSubstr("incomplete")));
}

TEST(HierarchyResults, EachSavedRunIsComparedWithTheRunOfItsTest) {
    THierarchyResults results;
    results.AddSavedRun("monday.json",
                        Saved("latency-sweep", {{"", 0, 4096, 2.5}, {"", 0, 8192, 9}}));
    auto comparisons = results.Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    EXPECT_FALSE(comparisons[0].Result);
    EXPECT_THAT(comparisons[0].Problem, HasSubstr("no latency sweep measured yet"));

    results = LiveRun();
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
    struct Case {
        const char* Name;
        std::function<void(Ui::TfrmHierarchy&)> Set;
        const char* Says;
    };
    const std::vector<Case> cases = {
        {"size", [](Ui::TfrmHierarchy& U) { U.cbMaxSize->setEditText("abc"); }, "Maximum size"},
        {"tiny", [](Ui::TfrmHierarchy& U) { U.cbMaxSize->setEditText("1K"); }, "1K"},
        {"threads", [](Ui::TfrmHierarchy& U) { U.edThreads->setText("0"); }, "Threads"},
        {"no repeats", [](Ui::TfrmHierarchy& U) { U.spRepeats->setValue(0); }, "Repeats: 0"},
        {"kernels", [](Ui::TfrmHierarchy&) {}, "Kernels"},
        {"sweeps",
         [](Ui::TfrmHierarchy& U) {
             U.chkLatency->setChecked(false);
             U.chkBandwidth->setChecked(false);
         },
         "Sweeps"},
    };
    for (const auto& c : cases) {
        TfrmHierarchy window;
        window.ui->tabTests->setCurrentWidget(window.ui->tabSweeps);
        c.Set(*window.ui);
        if (std::string(c.Name) == "kernels")
            for (QCheckBox* box : window.KernelBoxes())
                box->setChecked(false);
        EXPECT_FALSE(window.Start()) << c.Name;
        EXPECT_FALSE(window.Running()) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Not started")) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr(c.Says)) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), ::testing::Not(HasSubstr("--"))) << c.Name;
        EXPECT_TRUE(window.ui->btnStart->isEnabled()) << c.Name;
    }
}

// A run of one sweep leaves the other sweep's results as they were, its clock check with them;
// a bandwidth sweep that follows a latency sweep replaces the last one only once it begins.
TEST(HierarchyResults, ASweepNotRunKeepsItsResultsAndItsClockCheck) {
    THierarchyResults results = LiveRun();
    rf::ClockRecord first;
    first.calibrated_hz = 1e9;
    first.warnings = {"first run"};
    results.SetClock(first);
    const nlohmann::json machine = {{"processor", "test"}};

    results.StartRun(true, results.LatencySettings(), false, {});
    EXPECT_TRUE(results.Latency().Empty());
    EXPECT_FALSE(results.CanSaveLatency());
    ASSERT_TRUE(results.CanSaveBandwidth());
    EXPECT_EQ(results.BandwidthSeries()[3].Points.size(), 2u);
    rf::ClockRecord second;
    second.calibrated_hz = 2e9;
    results.SetClock(second);
    EXPECT_EQ(results.BandwidthDocument(machine)["clock"]["calibrated_hz"], 1e9);
    EXPECT_EQ(results.LatencyDocument(machine)["clock"]["calibrated_hz"], 2e9);

    h::BandwidthSettings copy;
    copy.kernels = {"copy"};
    copy.threads = {1};
    results.StartBandwidth(copy);
    EXPECT_FALSE(results.CanSaveBandwidth());
    EXPECT_THAT(Names(results.BandwidthSeries()), ElementsAre("copy 1 thread #0"));
}

// A run is dated when it ends, and a later run of another test neither redates it nor marks
// it stopped: saved afterwards, its file says when and how it was measured.
TEST(HierarchyResults, ARunKeepsItsDateAndItsEndWhenAnotherRunFollows) {
    THierarchyResults results = LiveRun();
    results.EndRun();
    const std::string dated = results.BandwidthDocument({})["created"];
    const bool complete = results.ResultOf("bandwidth-sweep").complete;
    ASSERT_FALSE(dated.empty());
    results.StartRun(true, results.LatencySettings(), false, {});
    results.MarkIncomplete();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    results.EndRun();
    EXPECT_EQ(results.BandwidthDocument({})["created"], dated);
    EXPECT_EQ(results.ResultOf("bandwidth-sweep").complete, complete);
    EXPECT_FALSE(results.ResultOf("latency-sweep").complete);
}

// Start again with both sweeps: the last run's bandwidth curves go at once, so a run stopped in
// its latency part has no bandwidth of another run to show or save as its own.
TEST(HierarchyWindow, ANewRunOfBothSweepsForgetsTheLastBandwidthAtOnce) {
    TfrmHierarchy window;
    window.ui->tabTests->setCurrentWidget(window.ui->tabSweeps);
    window.ui->cbMaxSize->setEditText("16K");
    window.ui->spRepeats->setValue(1);
    window.ui->edThreads->setText("1");
    window.ui->chkLatency->setChecked(true);
    window.ui->chkBandwidth->setChecked(true);
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_TRUE(window.Results().CanSaveBandwidth()) << window.StatusText().toStdString();
    ASSERT_TRUE(window.Start());
    EXPECT_FALSE(window.Results().CanSaveBandwidth());
    window.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
}

// Tab from the Threads field reaches every kernel box before Start, and the Repeats box takes
// every count the engine takes.
TEST(HierarchyWindow, KernelBoxesFollowThreadsInTabOrder) {
    TfrmHierarchy window;
    std::vector<std::string> order;
    for (QWidget* w = window.ui->edThreads->nextInFocusChain();
         w != window.ui->btnStart && w != window.ui->edThreads; w = w->nextInFocusChain())
        if (qobject_cast<QCheckBox*>(w))
            order.push_back(w->objectName().toStdString());
    EXPECT_THAT(order, ::testing::Contains("chkread"));
    EXPECT_THAT(order, ::testing::Contains("chkcopy"));
    EXPECT_EQ(window.ui->spRepeats->maximum(), 1000);
}

// What cannot be read back is not written: no save before a point, and the window says so.
TEST(HierarchyWindow, NothingIsSavedBeforeASweepHasAPoint) {
    TfrmHierarchy window;
    EXPECT_FALSE(window.ui->btnSaveLatency->isEnabled());
    EXPECT_FALSE(window.ui->btnSaveBandwidth->isEnabled());
    const std::string file = ::testing::TempDir() + "/hierarchy-empty.json";
    std::remove(file.c_str());
    window.SaveSweep(false, file);
    EXPECT_THAT(window.StatusText().toStdString(),
                HasSubstr("Not saved: the bandwidth sweep has no point measured yet"));
    EXPECT_FALSE(std::ifstream(file).good());
}

// Saved runs of one series are told apart by their line pattern, the legend (beside the plot)
// names each file once after the live series, and an emptied chart does not keep the last
// range.
TEST(SweepChart, SavedRunsOfOneSeriesDifferInPatternAndTheLegendNamesEachFileOnce) {
    THierarchyResults results = LiveRun();
    results.AddSavedRun("monday.json", Saved("bandwidth-sweep",
                                             {{"read", 1, 16384, 90}, {"triad", 2, 16384, 120}}));
    results.AddSavedRun("tuesday.json", Saved("bandwidth-sweep",
                                              {{"read", 1, 16384, 80}, {"triad", 2, 16384, 110}}));
    TChart chart;
    ShowSweep(chart, TSweepKind::Bandwidth, "Bandwidth", results.BandwidthSeries(), {}, false);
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
    ShowSweep(chart, TSweepKind::Bandwidth, "Bandwidth", {}, {}, false);
    chart.Model().ComputeAutoRanges();
    EXPECT_LE(model.LeftAxis().Maximum(), 1);
}

// Enter in a setting starts the run, as a dialog's default button would: here with a value
// the window refuses, so that the refusal shows Start was asked for and nothing is measured.
TEST(HierarchyWindow, EnterInASettingStartsTheRun) {
    struct Case {
        const char* Name;
        std::function<QWidget*(Ui::TfrmHierarchy&)> Set;
        const char* Says;
    };
    const std::vector<Case> cases = {
        {"maximum size",
         [](Ui::TfrmHierarchy& U) -> QWidget* {
             U.cbMaxSize->setEditText("abc");
             return U.cbMaxSize->lineEdit();
         },
         "Maximum size"},
        {"threads",
         [](Ui::TfrmHierarchy& U) -> QWidget* {
             U.edThreads->setText("0");
             return U.edThreads;
         },
         "Threads"},
        {"repeats",
         [](Ui::TfrmHierarchy& U) -> QWidget* {
             U.spRepeats->setValue(0);
             return U.spRepeats;
         },
         "Repeats"},
        {"pattern",
         [](Ui::TfrmHierarchy& U) -> QWidget* {
             U.cbPattern->setEditText("stride:7");
             return U.cbPattern->lineEdit();
         },
         "Pattern: "},
    };
    for (const auto& c : cases) {
        TfrmHierarchy window;
        window.show();
        window.ui->tabTests->setCurrentWidget(window.ui->tabSweeps);
        QWidget* field = c.Set(*window.ui);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Not started")) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(), HasSubstr(c.Says)) << c.Name;
    }
}

// The Sweeps tab set for a latency sweep alone, to 16K, one run per point.
void ChooseSmallLatencySweep(TfrmHierarchy& Window) {
    Window.ui->tabTests->setCurrentWidget(Window.ui->tabSweeps);
    Window.ui->cbMaxSize->setEditText("16K");
    Window.ui->spRepeats->setValue(1);
    Window.ui->chkLatency->setChecked(true);
    Window.ui->chkBandwidth->setChecked(false);
}

// One progress bar serves every tab: on another tab it says whose run it shows.
TEST(HierarchyWindow, TheProgressBarNamesTheTabOfItsRunOnOtherTabs) {
    TfrmHierarchy window;
    ChooseSmallLatencySweep(window);
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    EXPECT_FALSE(window.ui->pbProgress->format().startsWith("Sweeps"));
    window.ui->tabTests->setCurrentWidget(window.ui->tabLoaded);
    EXPECT_TRUE(window.ui->pbProgress->format().startsWith("Sweeps: "))
        << window.ui->pbProgress->format().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    EXPECT_TRUE(window.ui->pbProgress->format().startsWith("Sweeps: "))
        << window.ui->pbProgress->format().toStdString();
    window.ui->tabTests->setCurrentWidget(window.ui->tabSweeps);
    EXPECT_EQ(window.ui->pbProgress->format().toStdString(), "%p%");
}

// The pattern box takes every pattern the command line does: a stride runs as asked and the
// chart's title says which.
TEST(HierarchyWindow, TheLatencySweepRunsAStrideFromThePatternBox) {
    TfrmHierarchy window;
    ChooseSmallLatencySweep(window);
    window.ui->cbPattern->setEditText("stride:256");
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    EXPECT_EQ(window.Results().LatencySettings().pattern, h::ChasePattern::Stride);
    EXPECT_EQ(window.Results().LatencySettings().stride_bytes, 256u);
    EXPECT_THAT(window.ui->chartLatency->Model().TitleLines().front(), HasSubstr("stride:256"));
}
