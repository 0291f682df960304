// The chart widget: its state when new, the BMP export (format, replacing, refusing), the
// background picture's placement, and what the mouse does to the axes.

#include "widgets/TChart.h"

#include "common/Errors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include "tests/support/QtApplicationEnvironment.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary and closes at the end of the statement, so the bytes can be read back
// at once.
void WriteFile(const fs::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// Counts the entries directly in Dir, without descending. A default-constructed iterator is the
// end.
long FilesIn(const fs::path& Dir) {
    return std::distance(fs::directory_iterator(Dir), fs::directory_iterator());
}

// Reads a little-endian number of up to four bytes, highest byte first. The bytes 79 02 00 00
// (hex) give 0, 0, 2 and then 2 * 256 + 121 = 633. The cast matters because a signed char of 0x80
// or more would be sign-extended and overwrite the higher bits. At + Size must lie within Bytes,
// as nothing checks it here.
uint32_t LE(const std::string& Bytes, size_t At, int Size) {
    uint32_t value = 0;
    for (int i = Size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(Bytes[At + static_cast<size_t>(i)]);
    return value;
}

// A chart the size of the window's, with a latency-like graph in yellow.
class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-chart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The export test expects exactly this size in the BMP header.
        FChart.resize(633, 265);
        FChart.SetAnimated(false);
        // 512 points labelled " 8 " to " 4096 ", with values on a sine between 2e7 and 6e7. The
        // angle reaches 12.8, about two full waves, so the line crosses the plot several times.
        for (int k = 1; k <= 512; ++k)
            FChart.AddPoint(4e7 + 2e7 * std::sin(k / 40.0), " " + std::to_string(8 * k) + " ",
                            QColor(255, 255, 0));
    }
    void TearDown() override { fs::remove_all(FDir); }

    // Pixels inside the plotting area, as last laid out, that Match accepts.
    int CountInPlot(const QImage& Image, const std::function<bool(QRgb)>& Match) const {
        // The rectangle comes from the last layout, so the chart must have been rendered at the
        // image's size beforehand. QRect's bottom and right are the last pixels inside, hence the
        // <= in the loops.
        const QRect plot = FChart.Model().PlotRect().toRect();
        int count = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                count += Match(Image.pixel(x, y));
        return count;
    }
    // Exact match, so pixels blended with another colour are not counted.
    int CountInPlot(const QImage& Image, QRgb Colour) const {
        return CountInPlot(Image, [Colour](QRgb Pixel) { return Pixel == Colour; });
    }

    fs::path FDir;
    TChart FChart;
};

} // namespace

TEST(Chart, NewChartHasTheStoredTitlesAndAutomaticAxes) {
    TChart chart;
    EXPECT_EQ(chart.Title(), "Iterations per second versus dataset size (higher is better)");
    EXPECT_EQ(chart.LeftAxis().Title(), "iterations per second");
    EXPECT_EQ(chart.BottomAxis().Title(), "");
    EXPECT_TRUE(chart.LeftAxis().Automatic());
    EXPECT_TRUE(chart.BottomAxis().Automatic());
    EXPECT_EQ(chart.Count(), 0);
    // Without points both extremes are 0 rather than undefined.
    EXPECT_EQ(chart.MaxYValue(), 0);
    EXPECT_EQ(chart.MinYValue(), 0);
    EXPECT_TRUE(chart.BackgroundPicture().isNull());
}

TEST(Chart, SetTitleLeavesOnlyTheNewLine) {
    TChart chart;
    // Gives the title two lines, so that SetTitle has something to drop besides the line it
    // replaces.
    chart.Model().AddTitleLine("second line");
    chart.SetTitle("Memory Latency");
    EXPECT_THAT(chart.Model().TitleLines(), ::testing::ElementsAre("Memory Latency"));
}

// ---------------------------------------------------------------------------------------
// Export

TEST_F(ChartFixture, BitmapFileIsA24BitBottomUpBmpOfWhatTheChartShows) {
    const fs::path file = FDir / "graph.bmp";
    FChart.SaveToBitmapFile(file.string());
    // Rendered after the save from an unchanged chart, so both pictures should be identical. This
    // call also lays out the plot that CountInPlot uses below.
    const QImage shown = FChart.RenderToImage().convertToFormat(QImage::Format_RGB32);

    const std::string bytes = ReadFile(file);
    // Fatal on a mismatch, because LE reads header fields up to byte 37 without a bounds check. 54
    // is the 14-byte file header plus the 40-byte info header.
    ASSERT_GE(bytes.size(), 54u);
    // 633 * 3 is 1899; adding 3 and clearing the two lowest bits gives 1900.
    const uint32_t stride = (633 * 3 + 3) & ~3u; // rows padded to four bytes: 1900
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(LE(bytes, 2, 4), bytes.size());
    EXPECT_EQ(LE(bytes, 10, 4), 54u);  // pixel data offset
    EXPECT_EQ(LE(bytes, 14, 4), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(LE(bytes, 18, 4), 633u); // width
    EXPECT_EQ(LE(bytes, 22, 4), 265u); // positive height: bottom-up
    EXPECT_EQ(LE(bytes, 28, 2), 24u);
    EXPECT_EQ(LE(bytes, 30, 4), 0u); // no compression
    // 1900 * 265 = 503500 bytes of pixels, which with the headers makes a file of 503554.
    EXPECT_EQ(LE(bytes, 34, 4), stride * 265);
    EXPECT_EQ(bytes.size(), 54 + stride * 265);

    QImage read;
    ASSERT_TRUE(read.load(QString::fromStdString(file.string()), "BMP"));
    ASSERT_EQ(read.size(), QSize(633, 265));
    // BMP stores the pixels without loss, so reading the file back must give the rendered picture
    // exactly.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), shown);

    // The look: a black plotting area with the yellow line across it.
    const int area =
        FChart.Model().PlotRect().toRect().width() * FChart.Model().PlotRect().toRect().height();
    EXPECT_GT(CountInPlot(read.convertToFormat(QImage::Format_RGB32), qRgb(0, 0, 0)), area / 2);
    // The line is smoothed: yellow over black at half coverage or more.
    const auto yellow = [](QRgb P) {
        // Blending yellow with black keeps red and green equal and blue at 0; 128 is about half of
        // 255.
        return qRed(P) == qGreen(P) && qRed(P) >= 128 && qBlue(P) == 0;
    };
    EXPECT_GT(CountInPlot(read.convertToFormat(QImage::Format_RGB32), yellow), 400);
}

TEST_F(ChartFixture, BitmapFileReplacesAnExistingFile) {
    const fs::path file = FDir / "graph.bmp";
    // Far larger than the new picture of 503554 bytes, so a save that wrote over the start without
    // dropping the rest would show in the size check.
    WriteFile(file, std::string(2'000'000, 'x'));
    FChart.SaveToBitmapFile(file.string());
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(bytes.size(), LE(bytes, 2, 4));
    // One entry means that the save left no helper file beside the picture.
    EXPECT_EQ(FilesIn(FDir), 1);
}

TEST_F(ChartFixture, UncreatableFileRaisesTheFullPathAndTheSystemsReason) {
    WriteFile(FDir / "plain.txt", "not a folder");
    // The process id keeps this relative name from meeting a real folder in the current directory.
    const std::string missing = "vemra-no-such-folder-" + std::to_string(getpid());
    struct Case {
        std::string Name, FullPath, Reason;
    };
    // The first three names are absolute and come back unchanged in the message. The last is
    // relative and must be reported with the current directory in front. A plain file used as a
    // folder gives its own reason, and /proc refuses new files even to root.
    for (const auto& c : {
             Case{(FDir / "missing" / "graph.bmp").string(),
                  (FDir / "missing" / "graph.bmp").string(), "No such file or directory"},
             Case{(FDir / "plain.txt" / "graph.bmp").string(),
                  (FDir / "plain.txt" / "graph.bmp").string(), "Not a directory"},
             Case{"/proc/vemra-graph.bmp", "/proc/vemra-graph.bmp", "No such file or directory"},
             Case{missing + "/graph.bmp", (fs::current_path() / missing / "graph.bmp").string(),
                  "No such file or directory"},
         }) {
        try {
            FChart.SaveToBitmapFile(c.Name);
            ADD_FAILURE() << "no error for " << c.Name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + c.FullPath + "\". " + c.Reason);
        }
    }
    // The failed exports must leave the chart's 512 points alone.
    EXPECT_EQ(FChart.Count(), 512);
}

// A write that fails halfway: the file size limit stops the new picture after its first
// bytes, even for root, and the earlier file must survive whole.
TEST_F(ChartFixture, FailedWriteLeavesTheEarlierFileAsItWas) {
    const fs::path file = FDir / "graph.bmp";
    WriteFile(file, "earlier picture");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose text
    // is "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone, so the old value can be set again without privileges. 4096
    // bytes is well below the 503554 the picture needs.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // Stays empty if nothing is thrown, which fails the comparison below.
    std::string message;
    try {
        FChart.SaveToBitmapFile(file.string());
    } catch (const EWriteError& e) {
        message = e.Message();
    }
    // Limit and handler belong to the whole process, so they are put back before the checks and
    // before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Cannot write file \"" + file.string() + "\". File too large");
    EXPECT_EQ(ReadFile(file), "earlier picture");
    EXPECT_EQ(FilesIn(FDir), 1); // no temporary left
}

// ---------------------------------------------------------------------------------------
// Background picture

TEST_F(ChartFixture, BackgroundPictureIsCentredInThePlotAndCutAtItsEdges) {
    FChart.Clear(); // nothing in front of the picture but the grid
    const QRgb blue = qRgb(0, 0, 255);
    // The first picture fits inside the plot with room to spare; the second is larger than the
    // whole chart in both directions.
    for (const QSize size : {QSize(457, 129), QSize(2000, 1000)}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(blue);
        FChart.SetBackgroundPicture(picture);
        const QImage image = FChart.RenderToImage().convertToFormat(QImage::Format_RGB32);
        QRect found;
        // Uniting the single pixels gives the bounding box of the blue area. Grid lines drawn over
        // the picture leave gaps but do not change the box, which a pixel count would not
        // tolerate.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == blue)
                    found |= QRect(x, y, 1, 1);
        const QRectF plot = FChart.Model().PlotRect();
        // A picture that fits keeps its own size, neither stretched nor shrunk. The centre may be
        // a pixel off through rounding.
        if (size.width() < plot.width()) {
            EXPECT_EQ(found.size(), size);
            EXPECT_NEAR(found.center().x(), plot.center().x(), 1.0);
            EXPECT_NEAR(found.center().y(), plot.center().y(), 1.0);
        } else {
            // The plot's edges can fall between pixels, so the box may reach one pixel further to
            // the right and below. The width check makes sure the picture fills the plot and is
            // not merely inside it.
            EXPECT_TRUE(plot.adjusted(0, 0, 1, 1).contains(QRectF(found)));
            EXPECT_GE(found.width(), plot.width() - 1);
        }
    }
    // A null image takes the picture away again.
    FChart.SetBackgroundPicture(QImage());
    const QImage plain = FChart.RenderToImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(CountInPlot(plain, blue), 0);
}

// ---------------------------------------------------------------------------------------
// Mouse

namespace {
// Follows Qt's convention: a move names no button but reports the held one, a press reports its
// button in both places, and a release reports nothing held. sendEvent delivers the event before
// it returns, so the result can be checked at once.
void Mouse(QWidget& Widget, QEvent::Type Type, Qt::MouseButton Button, QPointF At) {
    const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button;
    QMouseEvent event(Type, At, Widget.mapToGlobal(At),
                      Type == QEvent::MouseMove ? Qt::NoButton : Button, held, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &event);
}

// The pointer passes the midpoint and reaches To before the button is released, as in a real drag.
void Drag(QWidget& Widget, Qt::MouseButton Button, QPointF From, QPointF To) {
    Mouse(Widget, QEvent::MouseButtonPress, Button, From);
    Mouse(Widget, QEvent::MouseMove, Button, (From + To) / 2);
    Mouse(Widget, QEvent::MouseMove, Button, To);
    Mouse(Widget, QEvent::MouseButtonRelease, Button, To);
}
} // namespace

TEST_F(ChartFixture, LeftDragZoomsInAndDragBackUndoesIt) {
    FChart.RenderToImage(); // lays out the plot as the user would see it
    const QRectF plot = FChart.Model().PlotRect();
    // A quarter of the plot is left out on every side, so the rectangle covers the middle half in
    // both directions.
    const QPointF from = plot.topLeft() + QPointF(plot.width() / 4, plot.height() / 4);
    const QPointF to = plot.bottomRight() - QPointF(plot.width() / 4, plot.height() / 4);
    const TChartRanges before = FChart.Model().Ranges();

    Drag(FChart, Qt::LeftButton, from, to);
    EXPECT_FALSE(FChart.LeftAxis().Automatic());
    EXPECT_FALSE(FChart.BottomAxis().Automatic());
    const TChartRanges zoomed = FChart.Model().Ranges();
    // Half the plot must become half the range around the same middle. The value axis gets a wider
    // tolerance because its numbers are in the tens of millions.
    EXPECT_NEAR(zoomed.XMax - zoomed.XMin, (before.XMax - before.XMin) / 2, 1e-6);
    EXPECT_NEAR(zoomed.YMax - zoomed.YMin, (before.YMax - before.YMin) / 2, 1e-3);
    EXPECT_NEAR((zoomed.XMin + zoomed.XMax) / 2, (before.XMin + before.XMax) / 2, 1e-6);

    // The same two corners the other way round: dragging up and to the left restores the automatic
    // axes instead of zooming.
    Drag(FChart, Qt::LeftButton, to, from);
    EXPECT_TRUE(FChart.LeftAxis().Automatic());
    EXPECT_TRUE(FChart.BottomAxis().Automatic());
    // Lays the chart out again, so that the automatic ranges are worked out before they are read.
    FChart.RenderToImage();
    const TChartRanges after = FChart.Model().Ranges();
    EXPECT_DOUBLE_EQ(after.YMin, before.YMin);
    EXPECT_DOUBLE_EQ(after.YMax, before.YMax);
}

TEST_F(ChartFixture, RightDragScrollsWithTheMouse) {
    FChart.RenderToImage();
    const QRectF plot = FChart.Model().PlotRect();
    const TChartRanges before = FChart.Model().Ranges();
    const QPointF from = plot.center();

    Drag(FChart, Qt::RightButton, from, from + QPointF(plot.width() / 10, 0));
    EXPECT_FALSE(FChart.BottomAxis().Automatic());
    const TChartRanges after = FChart.Model().Ranges();
    // The content follows the mouse, so a drag to the right lowers both ends: a range of 0 to 100
    // dragged by a tenth of the width becomes -10 to 90.
    const double shift = (before.XMax - before.XMin) / 10;
    EXPECT_NEAR(after.XMin, before.XMin - shift, 1e-6);
    EXPECT_NEAR(after.XMax, before.XMax - shift, 1e-6);
    // The drag is purely horizontal and must not move the value axis.
    EXPECT_DOUBLE_EQ(after.YMin, before.YMin);
    EXPECT_DOUBLE_EQ(after.YMax, before.YMax);
}

TEST_F(ChartFixture, ZoomAnimationEndsAtTheRectangleUnlessAnAxisIsSetMeanwhile) {
    FChart.RenderToImage();
    FChart.SetAnimated(true);
    const QRectF plot = FChart.Model().PlotRect();
    // The upper left quarter of the plot. The left and upper limits stay where they are, so the
    // checks below look at the two that move, XMax and YMin.
    const QRectF half(plot.topLeft(), plot.size() / 2);
    TChartRanges target;
    // Asks the model for the ranges this rectangle leads to, before anything moves.
    ASSERT_TRUE(FChart.Model().ZoomTarget(half, target));

    FChart.ZoomToRect(half);
    // Brings the animation to its end without waiting for the clock.
    FChart.FinishAnimation();
    EXPECT_DOUBLE_EQ(FChart.Model().Ranges().XMax, target.XMax);
    EXPECT_DOUBLE_EQ(FChart.Model().Ranges().YMin, target.YMin);

    // A graph test setting the value axis while the user's zoom is still moving wins.
    FChart.UndoZoom();
    // Set right after UndoZoom has started, while its animation is still under way.
    FChart.LeftAxis().SetAutomatic(false);
    FChart.LeftAxis().SetMinimum(0);
    FChart.LeftAxis().SetMaximum(123);
    QElapsedTimer clock;
    clock.start();
    // Keeps the event loop running for 400 ms, so that a step of the animation still to come would
    // have its chance to overwrite the axis.
    while (clock.elapsed() < 400)
        QApplication::processEvents();
    EXPECT_FALSE(FChart.LeftAxis().Automatic());
    EXPECT_EQ(FChart.LeftAxis().Minimum(), 0);
    EXPECT_EQ(FChart.LeftAxis().Maximum(), 123);
}
