// What the hierarchy window's tabs say of a result that cannot be taken at its word: the picture
// of a run stopped before its end carries a mark, on every tab.

#include "app/HierarchyResults.h"
#include "app/HierarchyTab.h"

#include "hierarchy/LoadedLatency.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Topology.h"
#include "model/Result.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

model::Point At(uint64_t X, double Best) {
    model::Point p;
    p.x = X;
    p.best = Best;
    p.median = Best * 1.02;
    p.cv = 0.01;
    p.samples = {Best, Best * 1.01, Best * 1.02, Best * 1.03};
    return p;
}

// A small result of Test with the points its tab draws.
model::Result Fixture(const std::string& Test) {
    model::Result r;
    r.test = Test;
    if (Test == "latency-sweep") {
        auto& points = r.SeriesOf({Test, "", 0, "random", "4k"}).points;
        points = {At(16 * 1024, 1.5), At(64 * 1024, 4), At(1024 * 1024, 12)};
    } else if (Test == "bandwidth-sweep") {
        r.SeriesOf({Test, "read", 1, "", "", -1}).points = {At(16 * 1024, 90), At(64 * 1024, 80)};
    } else if (Test == "loaded-latency") {
        const h::LoadedSettings s;
        r.SeriesOf(h::IdleSeriesKey(s)).points = {At(0, 90)};
        model::Point loaded = At(1000, 120);
        loaded.extra = {{"bandwidth_gbps", 10}};
        r.SeriesOf(h::LoadedSeriesKey(s)).points = {loaded};
    } else if (Test == "mlp") {
        r.SeriesOf(h::MlpSeriesKey(h::MlpSettings{})).points = {At(1, 90), At(2, 46), At(4, 24)};
    } else if (Test == "core-to-core") {
        r.SeriesOf({Test, "pingpong", 1, "", "", 0}).points = {At(1, 40)};
    } else if (Test == "numa") {
        r.SeriesOf({Test, "latency", 1, "", "", 0}).points = {At(0, 90)};
    } else if (Test == "summary") {
        r.settings = {{"rows", nlohmann::json::array({{{"level", "L1d"}, {"bytes", 16384}}})},
                      {"threads", 1}};
        r.SeriesOf({Test, "latency", 1, "", "", -1}).points = {At(16384, 2)};
    }
    return r;
}

// The tabs of a window, over results the test fills.
struct TTabs {
    h::Topology Topology = h::ReadTopology();
    nlohmann::json Machine = nlohmann::json::object();
    std::vector<TCacheMarker> Markers;
    THierarchyResults Results;
    THierarchyView View{Topology, Machine, Markers, Results};
    std::vector<std::unique_ptr<THierarchyTab>> Tabs;

    TTabs() {
        for (const THierarchyTabMaker make : HierarchyTabMakers())
            Tabs.push_back(make(View));
    }
    ~TTabs() {
        for (auto& tab : Tabs)
            delete tab->Page();
    }
    THierarchyTab& Of(const std::string& Test) {
        for (auto& tab : Tabs)
            if (tab->Owns(Test))
                return *tab;
        throw std::invalid_argument(Test);
    }
    // Test's result as Fixture gives it, complete or stopped, drawn and saved as a picture.
    QImage Picture(const std::string& Test, bool Complete) {
        model::Result r = Fixture(Test);
        r.complete = Complete;
        Results.StartRun({Test});
        Results.SetResult(r);
        Results.EndRun();
        THierarchyTab& tab = Of(Test);
        tab.Page()->resize(1000, 700);
        tab.Page()->show();
        tab.Rebuild();
        QApplication::processEvents();
        const std::string file = ::testing::TempDir() + "/doubts-" + Test + ".png";
        tab.SavePng(Test, file);
        QImage image(QString::fromStdString(file));
        std::remove(file.c_str());
        return image;
    }
};

// Only the title changes: the top of the picture, never its drawing below.
TEST(HierarchyDoubts, APictureOfAStoppedRunIsMarkedOnEveryTab) {
    TTabs tabs;
    for (const std::string test : {"latency-sweep", "bandwidth-sweep", "loaded-latency", "mlp",
                                   "core-to-core", "numa", "summary"}) {
        const QImage complete = tabs.Picture(test, true);
        const QImage stopped = tabs.Picture(test, false);
        ASSERT_FALSE(complete.isNull()) << test;
        ASSERT_EQ(complete.size(), stopped.size()) << test;
        const int band = complete.height() / 8;
        EXPECT_NE(complete.copy(0, 0, complete.width(), band),
                  stopped.copy(0, 0, stopped.width(), band))
            << test << ": the title of a stopped run is not marked";
    }
}

// A result carrying a disturbance and a spread point is said to, whichever tab shows it.
TEST(HierarchyDoubts, EveryTabSaysWhatItsResultsCarry) {
    for (const std::string test : {"latency-sweep", "bandwidth-sweep", "loaded-latency", "mlp",
                                   "core-to-core", "numa", "summary"}) {
        TTabs tabs;
        model::Result r = Fixture(test);
        EXPECT_EQ(tabs.Of(test).DoubtsText(), "") << test;
        r.disturbances = {"other processes kept 1.2 processors busy"};
        r.series[0].points[0].cv = 0.3;
        tabs.Results.StartRun({test});
        tabs.Results.SetResult(r);
        tabs.Results.EndRun();
        const std::string said = tabs.Of(test).DoubtsText();
        EXPECT_NE(said.find("other processes kept 1.2 processors busy"), std::string::npos) << test;
        EXPECT_NE(said.find("in doubt"), std::string::npos) << test;
    }
}

} // namespace
