// The summary, core-to-core and NUMA tabs of the hierarchy window: the tab it opens on, the save
// buttons each tab shows, the settings each refuses, short real core-to-core and NUMA runs from
// Start to saved maps and files, and the summary's results kept, written and compared.

#include "app/HierarchyResults.h"
#include "app/HierarchyTab.h"
#include "app/TfrmHierarchy.h"
#include "tests/app/HierarchyTabForms.h"

#include "hierarchy/CoreToCore.h"
#include "hierarchy/Summary.h"
#include "hierarchy/Topology.h"
#include "model/SettingError.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;
using ::testing::HasSubstr;

namespace {

std::string Status(const TfrmHierarchy& Window) {
    return Window.StatusText().toStdString();
}

// Saves Test's result as JSON and as PNG, as the tab's button would, and checks both: the
// status says Said, the JSON reads back with Points points, the picture is a PNG. The PNG is
// removed; the JSON's name is returned.
std::string SavedAsJsonAndPng(TfrmHierarchy& Window, const std::string& Test,
                              const std::string& Said, size_t Points) {
    const std::string json = ::testing::TempDir() + "/" + Test + "-window.json";
    const std::string png = ::testing::TempDir() + "/" + Test + "-window.png";
    for (const std::string& file : {json, png}) {
        std::remove(file.c_str());
        Window.SaveResult(Test, file);
        EXPECT_THAT(Status(Window), HasSubstr(Said)) << file;
    }
    const model::Result saved = rf::ReadResultFile(json);
    EXPECT_EQ(saved.test, Test);
    EXPECT_EQ(saved.PointCount(), Points);
    std::ifstream picture(png, std::ios::binary);
    char magic[4] = {};
    picture.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());
    return json;
}

// The NUMA tab refuses what the engine refuses, naming its control; on this machine it measures
// its one cell of each kind into the two maps and saves them.
TEST(HierarchyWindow, NumaRunsIntoItsMapsAndSaves) {
    TfrmHierarchy window;
    ShowTabOf(window, "numa");
    Ui::TNumaTabForm& numa = NumaForm(window);
    numa.spNumaRepeats->setValue(0);
    try {
        (void)window.JobFromControls();
        ADD_FAILURE() << "0 repeats accepted";
    } catch (const model::SettingError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Repeats: "));
    }
    numa.spNumaRepeats->setValue(2);
    numa.edNumaSize->setText("1x");
    EXPECT_THROW((void)window.JobFromControls(), model::SettingError);
    numa.edNumaSize->setText("1M");
    const h::Topology topo = h::ReadTopology();
    if (topo.nodes.size() != 1)
        GTEST_SKIP() << "the one-cell maps need a machine of one node";
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(Status(window), HasSubstr("Done: 2 points"));
    // What the run took, to set beside the estimate it started with, then any doubt its
    // result carries (a busy shared machine).
    EXPECT_THAT(Status(window),
                ::testing::ContainsRegex("measured in [0-9.]+ s\\.( In doubt: .+\\.)?$"));
    for (const TCoreMap* map : {numa.mapNumaLatency, numa.mapNumaBandwidth}) {
        EXPECT_EQ(map->Data().Processors, (std::vector<unsigned>{topo.nodes[0].os_index}));
        ASSERT_EQ(map->Data().Ns.size(), 1u);
        EXPECT_GT(map->Data().Ns[0], 0);
    }
    EXPECT_EQ(numa.mapNumaBandwidth->Data().Unit, "GB/s");
    EXPECT_THAT(numa.lblNumaSummary->text().toStdString(), HasSubstr("one NUMA node"));
    EXPECT_TRUE(numa.btnSaveNuma->isEnabled());

    const std::string json = SavedAsJsonAndPng(window, "numa", "Saved: the NUMA matrices to", 2);
    // Loaded back, the saved run is compared; the maps show the live run only, and the status
    // line says so rather than claiming a drawing.
    window.LoadSavedRuns({QString::fromStdString(json)});
    EXPECT_THAT(Status(window), HasSubstr("the NUMA matrices: not drawn, only compared"));
    EXPECT_THAT(Status(window), ::testing::Not(HasSubstr("colours")));
    std::remove(json.c_str());
}

} // namespace

// The window opens on the machine in one table; each tab shows only its own save buttons.
TEST(HierarchyWindow, OpensOnTheSummaryAndEachTabShowsItsOwnSaveButtons) {
    TfrmHierarchy window;
    window.show();
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.TabOf("summary").Page());
    // The tabs in the order they stand, each with its own save buttons.
    struct Case {
        const char* Tab;
        std::string Test;
        std::vector<std::string> Saves;
    };
    const std::vector<Case> cases = {
        {"Summary", "summary", {"summary"}},
        {"Sweeps", "latency-sweep", {"latency-sweep", "bandwidth-sweep"}},
        {"Under load", "loaded-latency", {"loaded-latency"}},
        {"Misses in flight", "mlp", {"mlp"}},
        {"Core to core", "core-to-core", {"core-to-core"}},
        {"NUMA", "numa", {"numa"}}};
    const std::vector<std::string> tests = {
        "summary",      "latency-sweep", "bandwidth-sweep", "loaded-latency", "mlp",
        "core-to-core", "numa"};
    ASSERT_EQ(window.ui->tabTests->count(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(window.ui->tabTests->tabText(static_cast<int>(i)).toStdString(), c.Tab);
        EXPECT_EQ(window.ui->tabTests->widget(static_cast<int>(i)), window.TabOf(c.Test).Page());
        ShowTabOf(window, c.Test);
        for (const std::string& test : tests) {
            QPushButton* button = window.TabOf(test).SaveButton(test);
            const bool own = std::find(c.Saves.begin(), c.Saves.end(), test) != c.Saves.end();
            EXPECT_EQ(button->isVisible(), own) << test << " on " << c.Tab;
            EXPECT_FALSE(button->isEnabled()) << "nothing measured yet";
        }
    }
    // Start on the summary tab runs the summary, with the effort chosen.
    ShowTabOf(window, "summary");
    SummaryForm(window).cbSummaryEffort->setCurrentIndex(0);
    const THierarchyJob job = window.JobFromControls();
    ASSERT_EQ(job.Steps.size(), 1u);
    EXPECT_EQ(job.Steps[0].Test, "summary");
    EXPECT_EQ(&window.TabOf("summary"), &window.TabOf(job.Steps[0].Test));
    // Each effort reaches the run: quick is estimated shorter than normal, normal than thorough.
    SummaryForm(window).cbSummaryEffort->setCurrentIndex(1);
    const double normal = window.JobFromControls().Steps.at(0).Seconds;
    SummaryForm(window).cbSummaryEffort->setCurrentIndex(2);
    const double thorough = window.JobFromControls().Steps.at(0).Seconds;
    EXPECT_LT(job.Steps[0].Seconds, normal);
    EXPECT_LT(normal, thorough);
}

TEST(HierarchyWindow, CoreToCoreRefusesBadSettingsNamingTheirControl) {
    struct Case {
        const char* Name;
        const char* Cpus;
        int Repeats;
        const char* Says;
    };
    const Case cases[] = {
        {"junk", "0,x", 5, "Processors"},
        {"not allowed", "0,100000", 5, "Processors"},
        {"one processor", "0", 5, "Processors"},
        {"no repeats", "", 0, "Repeats"},
    };
    for (const Case& c : cases) {
        TfrmHierarchy window;
        ShowTabOf(window, "core-to-core");
        CoreToCoreForm(window).edCpus->setText(c.Cpus);
        CoreToCoreForm(window).spC2cRepeats->setValue(c.Repeats);
        EXPECT_FALSE(window.Start()) << c.Name;
        EXPECT_FALSE(window.Running()) << c.Name;
        EXPECT_THAT(Status(window), HasSubstr("Not started: " + std::string(c.Says))) << c.Name;
    }
}

// The kind box offers each kind, pingpong first, pingpong with cas, and all three; every
// entry is a list the test takes.
TEST(HierarchyWindow, CoreToCoreKindBoxOffersEachKindAndAPair) {
    TfrmHierarchy window;
    const QComboBox& kinds = *CoreToCoreForm(window).cbKind;
    using K = h::HandoffKind;
    const std::vector<std::vector<K>> offered = {{K::Pingpong},
                                                 {K::Handoff},
                                                 {K::Cas},
                                                 {K::Pingpong, K::Cas},
                                                 {K::Pingpong, K::Handoff, K::Cas}};
    ASSERT_EQ(kinds.count(), static_cast<int>(offered.size()));
    EXPECT_EQ(kinds.currentIndex(), 0);
    for (int i = 0; i < kinds.count(); ++i)
        EXPECT_EQ(h::ParseHandoffKinds(kinds.itemText(i).toStdString()),
                  offered[static_cast<size_t>(i)])
            << i;
}

// The Core to core tab set for processors 0 and 1, one run per pair, of Kinds; what keeps
// this machine from running it, or nothing.
std::string ChooseOnePair(TfrmHierarchy& Window, const QString& Kinds) {
    ShowTabOf(Window, "core-to-core");
    Ui::TCoreToCoreTabForm& c2c = CoreToCoreForm(Window);
    c2c.edCpus->setText("0,1");
    c2c.spC2cRepeats->setValue(1);
    c2c.cbKind->setCurrentText(Kinds);
    try {
        (void)Window.JobFromControls();
    } catch (const model::SettingError& e) {
        return std::string("this machine cannot run core-to-core latency: ") + e.what();
    }
    return "";
}

// A run of two kinds shows a map of each, side by side.
TEST(HierarchyWindow, CoreToCoreShowsAMapPerKind) {
    TfrmHierarchy window;
    if (const std::string why = ChooseOnePair(window, "pingpong,cas"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    const std::vector<TCoreMapData>& maps = CoreToCoreForm(window).mapCoreToCore->Maps();
    ASSERT_EQ(maps.size(), 2u) << Status(window);
    EXPECT_THAT(maps[0].Title, HasSubstr("pingpong"));
    EXPECT_THAT(maps[1].Title, HasSubstr("cas"));
}

// Start on the tab measures the pairs; the map fills in, the summary line follows, and the
// run is saved as JSON that reads back and as a picture.
TEST(HierarchyWindow, CoreToCoreRunsIntoTheMapAndSaves) {
    TfrmHierarchy window;
    if (const std::string why = ChooseOnePair(window, "pingpong"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(Status(window), HasSubstr("Done: 1 point"));
    const TCoreMapData& map = CoreToCoreForm(window).mapCoreToCore->Data();
    EXPECT_EQ(map.Processors, (std::vector<unsigned>{0, 1}));
    ASSERT_EQ(map.Ns.size(), 4u);
    EXPECT_GT(map.Ns[1], 0);
    EXPECT_EQ(map.Ns[1], map.Ns[2]); // one pair, shown in both halves
    // The kind box starts at pingpong.
    EXPECT_THAT(CoreToCoreForm(window).lblCoreSummary->text().toStdString(),
                HasSubstr("pingpong:"));
    EXPECT_TRUE(CoreToCoreForm(window).btnSaveCoreToCore->isEnabled());

    const std::string json =
        SavedAsJsonAndPng(window, "core-to-core", "Saved: core-to-core latency to", 1);

    // Loaded back for comparison, it brings its tab forward and is compared pair by pair.
    ShowTabOf(window, "summary");
    window.LoadSavedRuns({QString::fromStdString(json)});
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.TabOf("core-to-core").Page());
    const auto comparisons = window.Results().Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    ASSERT_TRUE(comparisons[0].Result) << comparisons[0].Problem;
    EXPECT_EQ(comparisons[0].Result->rows.size(), 1u);
    std::remove(json.c_str());
}

// The summary's result is kept as the other tests' are: written, read back and compared with a
// saved summary; a new run of another test leaves it alone.
TEST(HierarchyResults, TheSummaryIsKeptWrittenAndComparedLikeTheOtherTests) {
    model::Result summary;
    summary.test = "summary";
    summary.settings = {{"rows", nlohmann::json::array({{{"level", "L1d"}, {"bytes", 16384}}})},
                        {"threads", 2}};
    model::Point latency;
    latency.x = 16384;
    latency.best = 2;
    latency.median = 2.1;
    latency.cv = 0.01;
    latency.samples = {2, 2.1, 2.2, 2.1};
    summary.SeriesOf({"summary", "latency", 1, "", "", -1}).points.push_back(latency);

    THierarchyResults results;
    EXPECT_FALSE(results.CanSave("summary"));
    results.StartRun({"summary"});
    results.SetResult(summary);
    ASSERT_TRUE(results.CanSave("summary"));
    EXPECT_FALSE(results.CanSave("core-to-core"));
    const nlohmann::json machine = {{"processor", "test"}};
    const std::string text = results.DocumentOf("summary", machine).dump();
    const model::Result read = rf::ParseResultJson(text);
    EXPECT_EQ(read.test, "summary");
    EXPECT_EQ(read.PointCount(), 1u);

    model::Result slower = summary;
    slower.series[0].points[0].best = 4;
    slower.series[0].points[0].samples = {4, 4.1, 4.2, 4.1};
    results.AddSavedRun("monday.json", slower);
    results.StartRun({"loaded-latency"});
    ASSERT_TRUE(results.CanSave("summary")); // another test's run keeps the summary
    const auto comparisons = results.Comparisons();
    ASSERT_EQ(comparisons.size(), 1u);
    ASSERT_TRUE(comparisons[0].Result) << comparisons[0].Problem;
    ASSERT_EQ(comparisons[0].Result->rows.size(), 1u);
    EXPECT_EQ(comparisons[0].Result->rows[0].mark, "better"); // half the latency now
}

// Compare on a fresh window: the saved summary is shown as saved, named, and the status line
// says so rather than that it was drawn beside a run there is not.
TEST(HierarchyWindow, ASavedSummaryOnAFreshWindowIsShownAsSaved) {
    model::Result summary;
    summary.test = "summary";
    summary.complete = true;
    summary.settings = {{"rows", nlohmann::json::array({{{"level", "L1d"}, {"bytes", 16384}}})},
                        {"threads", 1}};
    model::Point latency;
    latency.x = 16384;
    latency.best = 2;
    latency.median = 2.1;
    latency.cv = 0.01;
    latency.samples = {2, 2.1, 2.2, 2.1};
    summary.SeriesOf({"summary", "latency", 1, "", "", -1}).points.push_back(latency);
    THierarchyResults results;
    results.StartRun({"summary"});
    results.SetResult(summary);
    const std::string file = ::testing::TempDir() + "/saved-summary.json";
    {
        std::ofstream out(file);
        out << results.DocumentOf("summary", {{"processor", "Saved CPU"}}).dump();
    }
    TfrmHierarchy window;
    window.LoadSavedRuns({QString::fromStdString(file)});
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.TabOf("summary").Page());
    EXPECT_THAT(Status(window), HasSubstr("shown as saved"));
    EXPECT_THAT(SummaryForm(window).txtSummaryNotes->toPlainText().toStdString(),
                HasSubstr("saved run saved-summary.json"));
    EXPECT_GT(SummaryForm(window).tvSummary->model()->rowCount(), 0);
    std::remove(file.c_str());
}

// The misses-in-flight tab: a block too small for its chains is refused naming the control;
// a short run in the caches fills the chart and the line of the fit, and saves as JSON that
// reads back.
TEST(HierarchyWindow, MlpRefusesNamingTheControlThenRunsAndSaves) {
    TfrmHierarchy window;
    ShowTabOf(window, "mlp");
    Ui::TMlpTabForm& mlp = MlpForm(window);
    EXPECT_EQ(mlp.cbMaxChains->currentText(), "32");
    mlp.cbMlpSize->setCurrentText("2K");
    EXPECT_FALSE(window.Start());
    EXPECT_THAT(Status(window), HasSubstr("Not started: Block"));

    mlp.cbMlpSize->setCurrentText("256K");
    mlp.cbMaxChains->setCurrentText("8");
    mlp.spMlpRepeats->setValue(1);
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(Status(window), HasSubstr("Done: 4 points"));
    EXPECT_THAT(mlp.lblMlpFit->text().toStdString(), HasSubstr("misses in flight"));
    EXPECT_TRUE(mlp.btnSaveMlp->isEnabled());

    const std::string json = ::testing::TempDir() + "/mlp-window.json";
    std::remove(json.c_str());
    window.SaveResult("mlp", json);
    const model::Result saved = rf::ReadResultFile(json);
    EXPECT_EQ(saved.test, "mlp");
    EXPECT_EQ(saved.PointCount(), 4u);

    // Loaded back, the saved curve is drawn dotted beside the live one, as the status says.
    const int live = mlp.chartMlp->Model().SeriesCount();
    window.LoadSavedRuns({QString::fromStdString(json)});
    ASSERT_EQ(mlp.chartMlp->Model().SeriesCount(), live + 1);
    const TChartSeries& drawn = mlp.chartMlp->Model().Series(live);
    EXPECT_EQ(drawn.Pen(), TChartPen::Dotted);
    EXPECT_EQ(drawn.Count(), 4);
    EXPECT_THAT(drawn.Name(), HasSubstr("(mlp-window.json)"));
    EXPECT_THAT(Status(window), HasSubstr("memory-level parallelism: drawn dotted"));
    std::remove(json.c_str());
}
