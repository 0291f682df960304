// Sweeps on the chart: live and saved series, markers and colours as the helper sets them
// up, and the PNG picture the command line and the hierarchy window write.

#include "widgets/SizePlot.h"

#include "common/Errors.h"

#include <QImage>
#include <QPalette>

#include "tests/support/QtApplicationEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// A latency sweep of eight points and the same sweep saved earlier, a little slower.
std::vector<TSizePlotSeries> LiveAndSaved() {
    // Both series carry colour index 0, and that shared index is what gives the saved run the live
    // run's colour. An index of -1 takes the colour of the series' own position instead.
    TSizePlotSeries live{"random 4k", {}, 0, false};
    TSizePlotSeries saved{"random 4k (monday.json)", {}, 0, true};
    for (uint64_t bytes = 4 * KiB; bytes <= 512 * KiB; bytes *= 2) {
        // The doubling gives 4K to 512K. The first four sizes cost 1.2 ns, 64K to 256K cost 4.7
        // and 512K costs 17, so the steps fall right after the two marked cache sizes.
        const double ns = bytes <= 32 * KiB ? 1.2 : bytes <= 256 * KiB ? 4.7 : 17;
        live.Points.push_back({bytes, ns});
        saved.Points.push_back({bytes, ns * 1.3});
    }
    return {live, saved};
}

// Sizes are given in bytes, and the chart turns them into log2 positions: 32K lands at 15 and 256K
// at 18.
const std::vector<TCacheMarker> Caches = {{"L1d 32K", 32 * KiB}, {"L2 256K", 256 * KiB}};

class SizePlotFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vemra-sweep-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        FChart.SetAnimated(false);
    }
    // Removing the folder's entries needs write permission on it, so a test that takes that away
    // must restore it before it ends.
    void TearDown() override { fs::remove_all(FDir); }

    fs::path FDir;
    TChart FChart;
};

} // namespace

TEST_F(SizePlotFixture, SavedRunIsDashedInTheColourOfTheSeriesItRepeats) {
    ShowSizePlot(FChart, TSizePlotKind::Latency, "Latency", LiveAndSaved(), Caches, false);
    const TChartModel& model = FChart.Model();

    // Fatal on a mismatch, because the lines below index series 0 and 1.
    ASSERT_EQ(model.SeriesCount(), 2);
    const TChartSeries& live = model.Series(0);
    const TChartSeries& saved = model.Series(1);
    EXPECT_EQ(live.Name(), "random 4k");
    EXPECT_EQ(saved.Name(), "random 4k (monday.json)");
    EXPECT_EQ(live.Pen(), TChartPen::Solid);
    EXPECT_EQ(saved.Pen(), TChartPen::Dashed);
    EXPECT_EQ(saved.LineColour(), live.LineColour());
    EXPECT_EQ(live.LineColour(), SeriesColour(0, false));

    // X is log2 of the size: 4K … 512K are 12 … 19.
    ASSERT_EQ(live.Count(), 8);
    for (int i = 0; i < live.Count(); ++i)
        EXPECT_DOUBLE_EQ(live.XValue(i), 12 + i);
    // The first point is the 4K one. The expected value repeats the product LiveAndSaved forms.
    EXPECT_DOUBLE_EQ(saved.YValue(0), 1.2 * 1.3);

    EXPECT_EQ(model.BottomScale(), TAxisScale::Log2Bytes);
    EXPECT_TRUE(model.LeftFromZero());
    EXPECT_EQ(model.Title(), "Latency");
    EXPECT_THAT(model.LeftAxis().Title(), ::testing::HasSubstr("ns"));
    ASSERT_EQ(model.Markers().size(), 2u);
    EXPECT_EQ(model.Markers()[0].Label, "L1d 32K");
    EXPECT_DOUBLE_EQ(model.Markers()[0].X, 15);
    EXPECT_DOUBLE_EQ(model.Markers()[1].X, 18);
    // The legend stays empty until it has two entries, so this also shows that both series have a
    // name and points.
    EXPECT_EQ(model.LegendEntries().size(), 2u);
}

TEST_F(SizePlotFixture, SeriesGetColoursByPositionOrByTheirIndexAndStartAfresh) {
    // The first two series take colours 0 and 1 by position. The third stands at position 2 but
    // asks for index 1, so it must match "read 2 threads", the run it repeats.
    std::vector<TSizePlotSeries> series = {
        {"read 1 thread", {{16 * KiB, 90}}, -1, false},
        {"read 2 threads", {{16 * KiB, 170}}, -1, false},
        {"read 2 threads (old.json)", {{16 * KiB, 160}}, 1, true}};
    ShowSizePlot(FChart, TSizePlotKind::Bandwidth, "Bandwidth", series, {}, true);
    // The reference is kept across the second setup below, so the later checks read the chart as
    // that setup leaves it.
    const TChartModel& model = FChart.Model();
    ASSERT_EQ(model.SeriesCount(), 3);
    EXPECT_EQ(model.Series(0).LineColour(), SeriesColour(0, true));
    EXPECT_EQ(model.Series(1).LineColour(), SeriesColour(1, true));
    EXPECT_EQ(model.Series(2).LineColour(), SeriesColour(1, true));
    // The comparisons above would also hold if SeriesColour gave one colour for everything; these
    // two rule that out, between indexes and between dark and light.
    EXPECT_NE(SeriesColour(0, true), SeriesColour(1, true));
    EXPECT_NE(SeriesColour(0, true), SeriesColour(0, false));
    EXPECT_THAT(model.LeftAxis().Title(), ::testing::HasSubstr("GB/s"));

    // A new sweep replaces everything, and its first series is the chart's first again.
    SetUpSizePlot(FChart, TSizePlotKind::Latency, "Latency", Caches);
    // One series and not none: the model keeps its first series even when cleared.
    EXPECT_EQ(model.SeriesCount(), 1);
    // The first call takes over the series that is already there and returns 0; only the second
    // adds one. The returned number is what AddPlotPoint expects as its series.
    EXPECT_EQ(AddPlotSeries(FChart, "random 2m", 3, false, false), 0);
    EXPECT_EQ(AddPlotSeries(FChart, "old", 3, true, false), 1);
    // 1 MiB is 2^20 bytes, hence the X value of 20 in the saved series.
    AddPlotPoint(FChart, 1, MiB, 17);
    EXPECT_DOUBLE_EQ(model.Series(1).XValue(0), 20);
    EXPECT_EQ(model.Markers().size(), 2u);
}

TEST(SweepStyle, PaletteGivesTheChartItsBackgroundAndText) {
    for (const bool dark : {false, true}) {
        QPalette palette;
        // Only the Active group is set, and the checks below read that same group.
        palette.setColor(QPalette::Active, QPalette::Base, dark ? QColor(30, 30, 30) : Qt::white);
        palette.setColor(QPalette::Active, QPalette::Text,
                         dark ? QColor(230, 230, 230) : Qt::black);
        EXPECT_EQ(IsDarkPalette(palette), dark);
        const TChartStyle style = TChartStyle::FromPalette(palette);
        EXPECT_EQ(style.Background, palette.color(QPalette::Active, QPalette::Base));
        EXPECT_EQ(style.AxisText, palette.color(QPalette::Active, QPalette::Text));
        EXPECT_FALSE(style.Bevel);
        EXPECT_GT(style.LineWidth, 0);
    }
    // The window's look stays the default.
    const TChartStyle window;
    EXPECT_EQ(window.Background, QColor(0, 0, 0));
    EXPECT_EQ(window.Title, QColor(255, 255, 0));
    EXPECT_TRUE(window.Bevel);
    EXPECT_EQ(window.LineWidth, 0);
}

// The picture: twice the pixels of its size, both series and the markers to be seen.
TEST_F(SizePlotFixture, PngOfTwoSeriesWithMarkersIsSharpAndShowsThemAll) {
    const fs::path file = FDir / "latency.png";
    // The size is in logical pixels: 640 × 360 at a ratio of 2 gives the 1280 × 720 expected
    // below.
    SaveSizePlotPng(file.string(), TSizePlotKind::Latency, "Latency", LiveAndSaved(), Caches,
                    QSize(640, 360), 2);

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string()), "PNG"));
    ASSERT_EQ(image.size(), QSize(1280, 720));
    // Pixels of this format are opaque, as are the values of QColor::rgb(), so the two can be
    // compared as whole numbers.
    image = image.convertToFormat(QImage::Format_RGB32);

    // Both series are drawn in this colour, so the line count adds up the solid and the dashed
    // one.
    const QColor colour = SeriesColour(0, false);
    const TChartStyle print = PrintStyle();
    int white = 0, line = 0, marker = 0;
    std::set<QRgb> distinct;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            distinct.insert(p);
            // Only exact matches count. Smoothed edges blend into other shades, which is why the
            // limits below are lower bounds and not exact figures.
            white += p == print.Background.rgb();
            line += p == colour.rgb();
            marker += p == print.Marker.rgb();
        }
    // Background must cover more than 460,800 of the 921,600 pixels.
    EXPECT_GT(white, image.width() * image.height() / 2);
    // Solid and dashed lines 1.5 pixels wide at twice the resolution.
    EXPECT_GT(line, 1000);
    EXPECT_GT(marker, 200);
    // Smoothed text and lines: many shades, not a handful of flat colours.
    EXPECT_GT(distinct.size(), 50u);
}

TEST_F(SizePlotFixture, UnwritablePngNamesTheFileAndKeepsTheEarlierOne) {
    const fs::path file = FDir / "latency.png";
    // The temporary stream closes at the end of this statement, so the text is on file before any
    // save is tried.
    std::ofstream(file) << "earlier";
    // Without write permission no entry can be created or renamed in the folder, though
    // latency.png itself could still be opened for writing. The throw below therefore depends on a
    // save that needs a new entry.
    fs::permissions(FDir, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a read-only folder all the same; the missing folder below stays.
    if (geteuid() != 0) {
        EXPECT_THROW(SaveSizePlotPng(file.string(), TSizePlotKind::Latency, "Latency",
                                     LiveAndSaved(), Caches),
                     EFCreateError);
    }
    // TearDown could not empty the folder without this.
    fs::permissions(FDir, fs::perms::owner_all);
    EXPECT_THROW(SaveSizePlotPng((FDir / "missing" / "x.png").string(), TSizePlotKind::Latency,
                                 "Latency", LiveAndSaved(), Caches),
                 EFCreateError);
    std::ifstream in(file);
    // Neither failed save may have truncated or replaced the earlier content.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
}
