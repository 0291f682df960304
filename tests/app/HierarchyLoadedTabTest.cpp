// Latency under load in the hierarchy window: the curves it draws for a live run and saved
// runs, the files it writes, the comparison, the settings it refuses, and a short real run
// from Start to a saved file read back as a saved run.

#include "app/HierarchyResults.h"
#include "app/LoadedTab.h"
#include "app/TfrmHierarchy.h"
#include "tests/app/HierarchyTabForms.h"

#include "hierarchy/LoadedLatency.h"
#include "model/SettingError.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"

#include "tests/support/Bytes.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "widgets/LoadedChart.h"
#include "widgets/TChart.h"

#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;
using ::testing::HasSubstr;

namespace {

model::Point Point(uint64_t Delay, double Ns, double GBs) {
    model::Point p;
    p.x = Delay;
    p.best = Ns;
    p.median = Ns + 1;
    p.cv = 0.01;
    p.samples = {Ns, Ns + 1, Ns + 2, Ns + 1};
    p.extra = {{"gb_s", GBs}, {"tsc_ticks", 100}};
    return p;
}

h::LoadedSettings Settings() {
    h::LoadedSettings settings;
    settings.size_bytes = 64 * MiB;
    settings.threads = 3;
    settings.delays = {0, 100};
    return settings;
}

// A loaded-latency result as the engine gives it: the idle point, then one per delay.
model::Result Loaded(double IdleNs, double Ns0, double Ns100) {
    const h::LoadedSettings settings = Settings();
    model::Result result;
    result.test = "loaded-latency";
    result.complete = true;
    result.settings = {{"size_bytes", 64 * MiB},
                       {"kernel", "read"},
                       {"threads", 3},
                       {"pages", "4k"},
                       {"pattern", "random"},
                       {"repeats", 4},
                       {"huge_page_bytes_obtained", 0}};
    result.SeriesOf(h::IdleSeriesKey(settings)).points.push_back(Point(0, IdleNs, 0));
    auto& loaded = result.SeriesOf(h::LoadedSeriesKey(settings)).points;
    loaded.push_back(Point(0, Ns0, 20));
    loaded.push_back(Point(100, Ns100, 5));
    return result;
}

} // namespace

// The live run is one curve with its idle line; a saved run is dotted in a colour of its own;
// each is compared with the run of its own test, point by point (the idle one included).
TEST(LoadedTab, LatencyUnderLoadIsDrawnSavedAndComparedLikeTheSweeps) {
    THierarchyResults results;
    results.AddSavedRun("monday.json", Loaded(80, 150, 90));
    auto comparisons = results.Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    EXPECT_THAT(comparisons[0].Problem, HasSubstr("no latency under load measured yet"));

    results.StartRun({"loaded-latency"});
    EXPECT_FALSE(results.CanSave("loaded-latency"));
    const model::Result live = Loaded(80, 300, 90);
    model::Result begun = live; // as the engine tells when it begins: the settings as run
    begun.series.clear();
    begun.complete = false;
    results.SetResult(begun);
    for (const model::Series& series : live.series)
        for (const model::Point& point : series.points)
            results.AddPoint(series.key, point);
    ASSERT_TRUE(results.CanSave("loaded-latency"));
    EXPECT_FALSE(results.CanSave("latency-sweep"));

    const std::vector<TLoadedCurve> curves = LoadedCurves(results);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].Name, "read 3 threads");
    EXPECT_DOUBLE_EQ(curves[0].IdleNs, 80);
    ASSERT_EQ(curves[0].Points.size(), 2u);
    EXPECT_DOUBLE_EQ(curves[0].Points[0].GBs, 20);
    EXPECT_DOUBLE_EQ(curves[0].Points[0].Ns, 300);
    EXPECT_FALSE(curves[0].Saved);
    EXPECT_EQ(curves[1].Name, "read 3 threads (monday.json)");
    EXPECT_TRUE(curves[1].Saved);
    EXPECT_NE(curves[1].ColourIndex, curves[0].ColourIndex);
    // Each live point says its delay beside it; the saved curve keeps the plot clear, and the
    // bottom axis stays a scale of GB/s.
    EXPECT_EQ(curves[0].Points[0].Delay, "0 ns");
    EXPECT_EQ(curves[0].Points[1].Delay, "100 ns");
    TChart chart;
    ShowLoadedLatency(chart, "t", curves, false);
    std::vector<std::string> labelled;
    for (int i = 0; i < chart.Model().SeriesCount(); ++i)
        if (chart.Model().Series(i).LabelsAtPoints())
            for (int p = 0; p < chart.Model().Series(i).Count(); ++p)
                labelled.push_back(chart.Model().Series(i).Label(p));
    EXPECT_THAT(labelled, ::testing::ElementsAre("0 ns", "100 ns"));
    EXPECT_FALSE(chart.Model().BottomShowsLabels());

    comparisons = results.Comparisons();
    ASSERT_TRUE(comparisons[0].Result);
    const rf::Comparison& c = *comparisons[0].Result;
    ASSERT_EQ(c.rows.size(), 3u);
    int worse = 0;
    for (const rf::CompareRow& row : c.rows)
        worse += row.mark == "worse";
    EXPECT_EQ(worse, 1); // the heaviest load: twice the time

    // Stopped before the end: the file says so and reads back with its points.
    results.MarkIncomplete();
    const nlohmann::json machine = {{"processor", "test"}};
    const model::Result read =
        rf::ParseResultJson(results.DocumentOf("loaded-latency", machine).dump());
    EXPECT_EQ(read.test, "loaded-latency");
    EXPECT_FALSE(read.complete);
    EXPECT_EQ(read.PointCount(), 3u);
    EXPECT_THAT(results.CsvOf("loaded-latency"), HasSubstr("incomplete"));
}

// The tab's settings the window refuses: one line naming the control, nothing started.
TEST(HierarchyWindow, UnderLoadRefusesBadSettingsNamingTheirControl) {
    struct Case {
        const char* Name;
        std::function<void(Ui::TLoadedTabForm&)> Set;
        const char* Says;
    };
    const std::vector<Case> cases = {
        {"size", [](Ui::TLoadedTabForm& U) { U.cbLoadedSize->setEditText("abc"); }, "Chase size"},
        {"threads", [](Ui::TLoadedTabForm& U) { U.edLoadedThreads->setText("0"); }, "Load threads"},
        {"delays", [](Ui::TLoadedTabForm& U) { U.edDelays->setText("10,x"); }, "Delays"},
        {"delay too long", [](Ui::TLoadedTabForm& U) { U.edDelays->setText("2000000"); }, "Delays"},
        {"no repeats", [](Ui::TLoadedTabForm& U) { U.spLoadedRepeats->setValue(0); }, "Repeats"},
    };
    for (const auto& c : cases) {
        TfrmHierarchy window;
        ShowTabOf(window, "loaded-latency");
        c.Set(LoadedForm(window));
        EXPECT_FALSE(window.Start()) << c.Name;
        EXPECT_FALSE(window.Running()) << c.Name;
        EXPECT_THAT(window.StatusText().toStdString(),
                    HasSubstr("Not started: " + std::string(c.Says)))
            << c.Name;
        EXPECT_FALSE(window.Results().HasRun("loaded-latency")) << c.Name;
    }
}

// Start on the tab runs latency under load and nothing else; its file reads back as a saved
// run, which the tab then draws and compares; the sweeps' save buttons belong to their tab.
TEST(HierarchyWindow, UnderLoadRunsSavesAndComparesFromItsTab) {
    TfrmHierarchy window;
    window.show();
    Ui::TLoadedTabForm& loaded = LoadedForm(window);
    EXPECT_FALSE(loaded.btnSaveLoaded->isVisible());
    ShowTabOf(window, "loaded-latency");
    EXPECT_TRUE(loaded.btnSaveLoaded->isVisible());
    EXPECT_FALSE(SweepsForm(window).btnSaveLatency->isVisible());
    loaded.cbLoadedSize->setEditText("1M");
    loaded.edLoadedThreads->setText("1");
    loaded.edDelays->setText("0");
    loaded.spLoadedRepeats->setValue(1);
    try {
        (void)window.JobFromControls();
    } catch (const model::SettingError& e) {
        GTEST_SKIP() << "this machine cannot run latency under load: " << e.what();
    }
    ASSERT_TRUE(window.Start()) << window.StatusText().toStdString();
    EXPECT_FALSE(loaded.grpLoaded->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(window.StatusText().toStdString(), HasSubstr("Done: 2 points"));
    EXPECT_FALSE(window.Results().HasRun("latency-sweep"));
    EXPECT_EQ(loaded.chartLoaded->Model().SeriesCount(), 2); // the curve and its idle line

    const std::string file = ::testing::TempDir() + "/under-load.json";
    std::remove(file.c_str());
    window.SaveResult("loaded-latency", file);
    EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Saved: latency under load to"));
    const model::Result saved = rf::ReadResultFile(file);
    EXPECT_EQ(saved.test, "loaded-latency");
    EXPECT_TRUE(saved.complete);
    EXPECT_EQ(saved.PointCount(), 2u);

    ShowTabOf(window, "latency-sweep");
    window.LoadSavedRuns({QString::fromStdString(file)});
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.TabOf("loaded-latency").Page());
    EXPECT_EQ(loaded.chartLoaded->Model().SeriesCount(), 4);
    const auto comparisons = window.Results().Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    ASSERT_TRUE(comparisons[0].Result) << comparisons[0].Problem;
    EXPECT_EQ(comparisons[0].Result->rows.size(), 2u);
    std::remove(file.c_str());
}

// Stop ends the run after the point under way: what was measured is kept, marked incomplete,
// and can be saved; the settings come back for the next run.
TEST(HierarchyWindow, UnderLoadStoppedKeepsWhatWasMeasured) {
    TfrmHierarchy window;
    ShowTabOf(window, "loaded-latency");
    Ui::TLoadedTabForm& loaded = LoadedForm(window);
    loaded.cbLoadedSize->setEditText("1M");
    loaded.edLoadedThreads->setText("1");
    loaded.edDelays->setText("0,10,20,50,100,200,500,1000");
    loaded.spLoadedRepeats->setValue(1);
    try {
        (void)window.JobFromControls();
    } catch (const model::SettingError& e) {
        GTEST_SKIP() << "this machine cannot run latency under load: " << e.what();
    }
    ASSERT_TRUE(window.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Results().MeasuringPoints() >= 1; }, 120000));
    window.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    EXPECT_THAT(window.StatusText().toStdString(), HasSubstr("Stopped:"));
    EXPECT_FALSE(window.Results().ResultOf("loaded-latency").complete);
    EXPECT_LT(window.Results().ResultOf("loaded-latency").PointCount(), 9u);
    EXPECT_TRUE(loaded.btnSaveLoaded->isEnabled());
    EXPECT_TRUE(loaded.grpLoaded->isEnabled());
}

// The default list of delays is shown whole, even in the narrowest window.
TEST(HierarchyWindow, TheDelaysFieldHoldsItsDefaultList) {
    TfrmHierarchy window;
    QLineEdit* delays = LoadedForm(window).edDelays;
    EXPECT_GE(delays->minimumWidth(), delays->fontMetrics().horizontalAdvance(delays->text()));
}
