// The hierarchy window on a small screen: at the fonts a desktop sets, every tab (and the
// comparison below them) fits 1024x768 with its frame and a panel, so that no control is off
// screen and no chart is cut; the comparison gets its rows and gives the room back.

#include "app/TfrmHierarchy.h"
#include "tests/app/HierarchyTabForms.h"

#include "app/HierarchyResults.h"
#include "hierarchy/LatencySweep.h"
#include "resultfile/ResultFile.h"
#include "tests/support/QtApplicationEnvironment.h"

#include <QApplication>
#include <QDockWidget>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// 1024x768 less a title bar and a panel.
constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 690;

// The application's font at PointSize while it lives, as a desktop's settings would set it.
class TAppFont {
public:
    explicit TAppFont(double PointSize) : FWas(QApplication::font()) {
        QFont font = FWas;
        font.setPointSizeF(PointSize);
        QApplication::setFont(font);
    }
    ~TAppFont() { QApplication::setFont(FWas); }
    TAppFont(const TAppFont&) = delete;
    TAppFont& operator=(const TAppFont&) = delete;

private:
    QFont FWas;
};

QSize MinimumOf(const TfrmHierarchy& Window) {
    Window.layout()->activate();
    return Window.minimumSizeHint().expandedTo(Window.minimumSize());
}

// The tab widget is as large as its largest page: the window's minimum covers every tab, and
// the message names what each page asks for.
std::string PagesAsked(const TfrmHierarchy& Window) {
    std::string text;
    for (int tab = 0; tab < Window.ui->tabTests->count(); ++tab) {
        const QSize asked = Window.ui->tabTests->widget(tab)->minimumSizeHint();
        text += Window.ui->tabTests->tabText(tab).remove('&').toStdString() + " " +
                std::to_string(asked.width()) + "x" + std::to_string(asked.height()) + "; ";
    }
    return text;
}

// 9 pt is the usual desktop font; 11 pt is it at 120 dpi or a desktop's larger choice.
class HierarchyLayout : public ::testing::TestWithParam<double> {};

} // namespace

TEST_P(HierarchyLayout, EveryTabFitsASmallScreenWithTheComparisonOpenOrNot) {
    const TAppFont font(GetParam());
    TfrmHierarchy window;
    for (const bool comparing : {false, true}) {
        window.ui->dockCompare->setVisible(comparing);
        const QSize minimum = MinimumOf(window);
        const std::string what = (comparing ? "with the comparison: " : "") + PagesAsked(window);
        EXPECT_LE(minimum.width(), ScreenWidth) << what;
        EXPECT_LE(minimum.height(), ScreenHeight) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, HierarchyLayout, ::testing::Values(9.0, 11.0));

namespace {

// A stopped latency sweep of three points, written as the window saves it.
std::string SavedSweepFile() {
    namespace model = vemra::model;
    THierarchyResults results;
    results.StartRun({"latency-sweep"});
    model::Result begun;
    begun.test = "latency-sweep";
    begun.settings = {{"max_bytes", 16384},
                      {"pages", "4k"},
                      {"pattern", "random"},
                      {"repeats", 5},
                      {"huge_page_bytes_obtained", 0},
                      {"block_bytes", 16384}};
    results.SetResult(begun);
    vemra::hierarchy::LatencySettings latency;
    for (const uint64_t bytes : {4096, 8192, 16384}) {
        model::Point point;
        point.x = bytes;
        point.best = point.median = static_cast<double>(bytes) / 1024;
        point.cv = 0.01;
        results.AddPoint(vemra::hierarchy::LatencySeriesKey(latency), point);
    }
    const std::string file = ::testing::TempDir() + "/layout-sweep.json";
    vemra::resultfile::WriteResultJson(results.DocumentOf("latency-sweep", {{"processor", "test"}}),
                                       file);
    return file;
}

} // namespace

// Shown, the comparison has all its rows in view without the window outgrowing the screen;
// cleared, the window is as it was.
TEST(HierarchyLayout, TheComparisonGetsItsRowsAndGivesTheRoomBack) {
    TfrmHierarchy window;
    window.resize(1000, 690);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.size();
    const QString file = QString::fromStdString(SavedSweepFile());
    window.LoadSavedRuns({file, file, file});
    QTest::qWait(50);
    const QTableView& table = *window.ui->tvCompare;
    const int rows = table.model()->rowCount();
    ASSERT_EQ(rows, 3);
    EXPECT_GE(table.viewport()->height(), rows * table.verticalHeader()->defaultSectionSize());
    EXPECT_LE(window.height(), ScreenHeight);

    window.ui->btnClearSaved->click();
    QTest::qWait(50);
    EXPECT_TRUE(window.ui->dockCompare->isHidden());
    EXPECT_EQ(window.size(), before);
    std::remove(file.toStdString().c_str());
}
