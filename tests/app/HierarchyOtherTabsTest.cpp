// The summary, core-to-core and NUMA tabs of the hierarchy window: the tab it opens on, the save
// buttons each tab shows, the settings each refuses, short real core-to-core and NUMA runs from
// Start to saved maps and files, and the summary's results kept, written and compared.

#include "app/HierarchyResults.h"
#include "app/HierarchyTab.h"
#include "app/TfrmHierarchy.h"
#include "ui_TfrmHierarchy.h"

#include "hierarchy/CoreToCore.h"
#include "hierarchy/Summary.h"
#include "hierarchy/Topology.h"
#include "model/SettingError.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;
using ::testing::HasSubstr;

// The summary tab's settings as its controls choose them (SummaryTab.cpp).
vemra::hierarchy::SummarySettings SummarySettingsOf(const THierarchyTab& Tab);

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
    window.ui->tabTests->setCurrentWidget(window.ui->tabNuma);
    window.ui->spNumaRepeats->setValue(0);
    try {
        (void)window.JobFromControls();
        ADD_FAILURE() << "0 repeats accepted";
    } catch (const model::SettingError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Repeats: "));
    }
    window.ui->spNumaRepeats->setValue(2);
    window.ui->edNumaSize->setText("1x");
    EXPECT_THROW((void)window.JobFromControls(), model::SettingError);
    window.ui->edNumaSize->setText("1M");
    const h::Topology topo = h::ReadTopology();
    if (topo.nodes.size() != 1)
        GTEST_SKIP() << "the one-cell maps need a machine of one node";
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(Status(window), HasSubstr("Done: 2 points"));
    // What the run took, to set beside the estimate it started with.
    EXPECT_THAT(Status(window), ::testing::ContainsRegex("measured in [0-9.]+ s\\.$"));
    for (const TCoreMap* map : {window.ui->mapNumaLatency, window.ui->mapNumaBandwidth}) {
        EXPECT_EQ(map->Data().Processors, (std::vector<unsigned>{topo.nodes[0].os_index}));
        ASSERT_EQ(map->Data().Ns.size(), 1u);
        EXPECT_GT(map->Data().Ns[0], 0);
    }
    EXPECT_EQ(window.ui->mapNumaBandwidth->Data().Unit, "GB/s");
    EXPECT_THAT(window.ui->lblNumaSummary->text().toStdString(), HasSubstr("one NUMA node"));
    EXPECT_TRUE(window.ui->btnSaveNuma->isEnabled());

    const std::string json = SavedAsJsonAndPng(window, "numa", "Saved: the NUMA matrices to", 2);
    std::remove(json.c_str());
}

} // namespace

// The window opens on the machine in one table; each tab shows only its own save buttons.
TEST(HierarchyWindow, OpensOnTheSummaryAndEachTabShowsItsOwnSaveButtons) {
    TfrmHierarchy window;
    window.show();
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.ui->tabSummary);
    struct Case {
        QWidget* Tab;
        QPushButton* Shown;
    };
    const Ui::TfrmHierarchy& u = *window.ui;
    const std::vector<Case> cases = {
        {u.tabSummary, u.btnSaveSummary},       {u.tabSweeps, u.btnSaveLatency},
        {u.tabLoaded, u.btnSaveLoaded},         {u.tabMlp, u.btnSaveMlp},
        {u.tabCoreToCore, u.btnSaveCoreToCore}, {u.tabNuma, u.btnSaveNuma}};
    const std::vector<QPushButton*> saves = {
        u.btnSaveSummary, u.btnSaveLatency,    u.btnSaveBandwidth, u.btnSaveLoaded,
        u.btnSaveMlp,     u.btnSaveCoreToCore, u.btnSaveNuma};
    for (const Case& c : cases) {
        window.ui->tabTests->setCurrentWidget(c.Tab);
        for (QPushButton* button : saves) {
            const bool sweeps = c.Shown == u.btnSaveLatency && button == u.btnSaveBandwidth;
            EXPECT_EQ(button->isVisible(), button == c.Shown || sweeps)
                << button->objectName().toStdString() << " on "
                << c.Tab->objectName().toStdString();
            EXPECT_FALSE(button->isEnabled()) << "nothing measured yet";
        }
    }
    // Start on the summary tab runs the summary, with the effort chosen.
    window.ui->tabTests->setCurrentWidget(window.ui->tabSummary);
    window.ui->cbSummaryEffort->setCurrentIndex(0);
    const THierarchyJob job = window.JobFromControls();
    ASSERT_EQ(job.Steps.size(), 1u);
    EXPECT_EQ(job.Steps[0].Test, "summary");
    EXPECT_EQ(&window.TabOf("summary"), &window.TabOf(job.Steps[0].Test));
    EXPECT_EQ(SummarySettingsOf(window.TabOf("summary")).effort, h::SummaryEffort::Quick);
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
        window.ui->tabTests->setCurrentWidget(window.ui->tabCoreToCore);
        window.ui->edCpus->setText(c.Cpus);
        window.ui->spC2cRepeats->setValue(c.Repeats);
        EXPECT_FALSE(window.Start()) << c.Name;
        EXPECT_FALSE(window.Running()) << c.Name;
        EXPECT_THAT(Status(window), HasSubstr("Not started: " + std::string(c.Says))) << c.Name;
    }
}

// The kind box offers each kind, pingpong first, pingpong with cas, and all three; every
// entry is a list the test takes.
TEST(HierarchyWindow, CoreToCoreKindBoxOffersEachKindAndAPair) {
    TfrmHierarchy window;
    using K = h::HandoffKind;
    const std::vector<std::vector<K>> offered = {{K::Pingpong},
                                                 {K::Handoff},
                                                 {K::Cas},
                                                 {K::Pingpong, K::Cas},
                                                 {K::Pingpong, K::Handoff, K::Cas}};
    ASSERT_EQ(window.ui->cbKind->count(), static_cast<int>(offered.size()));
    EXPECT_EQ(window.ui->cbKind->currentIndex(), 0);
    for (int i = 0; i < window.ui->cbKind->count(); ++i)
        EXPECT_EQ(h::ParseHandoffKinds(window.ui->cbKind->itemText(i).toStdString()),
                  offered[static_cast<size_t>(i)])
            << i;
}

// The Core to core tab set for processors 0 and 1, one run per pair, of Kinds; what keeps
// this machine from running it, or nothing.
std::string ChooseOnePair(TfrmHierarchy& Window, const QString& Kinds) {
    Window.ui->tabTests->setCurrentWidget(Window.ui->tabCoreToCore);
    Window.ui->edCpus->setText("0,1");
    Window.ui->spC2cRepeats->setValue(1);
    Window.ui->cbKind->setCurrentText(Kinds);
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
    const std::vector<TCoreMapData>& maps = window.ui->mapCoreToCore->Maps();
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
    const TCoreMapData& map = window.ui->mapCoreToCore->Data();
    EXPECT_EQ(map.Processors, (std::vector<unsigned>{0, 1}));
    ASSERT_EQ(map.Ns.size(), 4u);
    EXPECT_GT(map.Ns[1], 0);
    EXPECT_EQ(map.Ns[1], map.Ns[2]); // one pair, shown in both halves
    // The kind box starts at pingpong.
    EXPECT_THAT(window.ui->lblCoreSummary->text().toStdString(), HasSubstr("pingpong:"));
    EXPECT_TRUE(window.ui->btnSaveCoreToCore->isEnabled());

    const std::string json =
        SavedAsJsonAndPng(window, "core-to-core", "Saved: core-to-core latency to", 1);

    // Loaded back for comparison, it brings its tab forward and is compared pair by pair.
    window.ui->tabTests->setCurrentWidget(window.ui->tabSummary);
    window.LoadSavedRuns({QString::fromStdString(json)});
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.ui->tabCoreToCore);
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
    results.StartTest("summary");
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
    results.StartLoaded(h::LoadedSettings{});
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
    results.StartTest("summary");
    results.SetResult(summary);
    const std::string file = ::testing::TempDir() + "/saved-summary.json";
    {
        std::ofstream out(file);
        out << results.DocumentOf("summary", {{"processor", "Saved CPU"}}).dump();
    }
    TfrmHierarchy window;
    window.LoadSavedRuns({QString::fromStdString(file)});
    EXPECT_EQ(window.ui->tabTests->currentWidget(), window.ui->tabSummary);
    EXPECT_THAT(Status(window), HasSubstr("shown as saved"));
    EXPECT_THAT(window.ui->txtSummaryNotes->toPlainText().toStdString(),
                HasSubstr("saved run saved-summary.json"));
    EXPECT_GT(window.ui->tvSummary->model()->rowCount(), 0);
    std::remove(file.c_str());
}

// The misses-in-flight tab: a block too small for its chains is refused naming the control;
// a short run in the caches fills the chart and the line of the fit, and saves as JSON that
// reads back.
TEST(HierarchyWindow, MlpRefusesNamingTheControlThenRunsAndSaves) {
    TfrmHierarchy window;
    window.ui->tabTests->setCurrentWidget(window.ui->tabMlp);
    EXPECT_EQ(window.ui->cbMaxChains->currentText(), "32");
    window.ui->cbMlpSize->setCurrentText("2K");
    EXPECT_FALSE(window.Start());
    EXPECT_THAT(Status(window), HasSubstr("Not started: Block"));

    window.ui->cbMlpSize->setCurrentText("256K");
    window.ui->cbMaxChains->setCurrentText("8");
    window.ui->spMlpRepeats->setValue(1);
    ASSERT_TRUE(window.Start()) << Status(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 120000));
    ASSERT_THAT(Status(window), HasSubstr("Done: 4 points"));
    EXPECT_THAT(window.ui->lblMlpFit->text().toStdString(), HasSubstr("misses in flight"));
    EXPECT_TRUE(window.ui->btnSaveMlp->isEnabled());

    const std::string json = ::testing::TempDir() + "/mlp-window.json";
    std::remove(json.c_str());
    window.SaveResult("mlp", json);
    const model::Result saved = rf::ReadResultFile(json);
    EXPECT_EQ(saved.test, "mlp");
    EXPECT_EQ(saved.PointCount(), 4u);
    std::remove(json.c_str());
}
