// The chart's plain model: the series, the axes' refusals and automatic ranges, the
// value-to-pixel mapping, zooming and scrolling, and the marks written along the axes;
// the further series of the sweeps, the log2 size axis, the markers and the legend.

#include "widgets/ChartModel.h"

#include "common/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Text measured at 6 pixels a character: enough to check spacing without fonts.
double SixPerChar(const std::string& Text) {
    // Counts bytes, so it suits the plain ASCII labels used here: " 4096 " with its two blanks is
    // 36 pixels wide.
    return 6.0 * static_cast<double>(Text.size());
}

// A model with a plotting area of 500 × 200 at (50, 20) and both axes fixed.
TChartModel FixedModel(double XMin, double XMax, double YMin, double YMax) {
    TChartModel model;
    // The plot covers pixels 50 to 550 across and 20 to 220 down; the expected pixels and zoom
    // rectangles further on are worked out from these edges.
    model.SetPlotRect(QRectF(50, 20, 500, 200));
    model.SetRanges({XMin, XMax, YMin, YMax});
    return model;
}

// Expected ranges are written as XMin, XMax, YMin, YMax, so {0, 2, 2, 9} means X from 0 to 2 and Y
// from 2 to 9. The comparison allows for rounding in the last digits.
void ExpectRanges(const TChartRanges& Actual, const TChartRanges& Expected) {
    EXPECT_DOUBLE_EQ(Actual.XMin, Expected.XMin);
    EXPECT_DOUBLE_EQ(Actual.XMax, Expected.XMax);
    EXPECT_DOUBLE_EQ(Actual.YMin, Expected.YMin);
    EXPECT_DOUBLE_EQ(Actual.YMax, Expected.YMax);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Series

TEST(ChartSeries, EmptySeriesReportsZeroForLargestAndSmallest) {
    TChartSeries series;
    EXPECT_EQ(series.Count(), 0);
    EXPECT_EQ(series.MaxYValue(), 0);
    EXPECT_EQ(series.MinYValue(), 0);
}

TEST(ChartSeries, PointsKeepTheirOrderAndTakeTheirIndexAsX) {
    TChartSeries series;
    // Labels are kept with their blanks, and an empty label is a valid one.
    series.AddPoint(-5, " 8 ", Qt::yellow);
    series.AddPoint(-2, "", Qt::red);
    series.AddPoint(-9, " 24 ", Qt::yellow);

    ASSERT_EQ(series.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(series.XValue(i), i);
    EXPECT_EQ(series.YValue(1), -2);
    EXPECT_EQ(series.Label(0), " 8 ");
    EXPECT_EQ(series.Label(1), "");
    EXPECT_EQ(series.Colour(1), QColor(Qt::red));
    // All negative: the extremes come from the points, not from a starting 0.
    EXPECT_EQ(series.MaxYValue(), -2);
    EXPECT_EQ(series.MinYValue(), -9);

    // Clearing also restarts the numbering: the next point added gets X 0 again, not 3.
    series.Clear();
    EXPECT_EQ(series.Count(), 0);
    EXPECT_EQ(series.MaxYValue(), 0);
    series.AddPoint(7, "", Qt::red);
    EXPECT_EQ(series.XValue(0), 0);
}

TEST(ChartSeries, RefusesAnIndexOutsideThePoints) {
    TChartSeries series;
    series.AddPoint(1, "a", Qt::red);
    // With one point, index 1 is just past the end and -1 just before the start, so both bounds
    // are checked.
    EXPECT_THROW(series.YValue(1), EChartException);
    EXPECT_THROW(series.Label(-1), EChartException);
}

// ---------------------------------------------------------------------------------------
// Axes

struct AxisSetCase {
    // One change applied to an axis that runs from 0 to 10, with the refusal text expected and the
    // range the axis must have afterwards.
    const char* Name;
    std::function<void(TChartAxis&)> Set;
    std::string Refusal; // empty: accepted
    double Minimum, Maximum;
};

void PrintTo(const AxisSetCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AxisSetting : public ::testing::TestWithParam<AxisSetCase> {};

// The new axis starts at 0, so raising its maximum to 10 gives the range that each case begins
// with.
TEST_P(AxisSetting, RefusesAnInvertedRangeAndKeepsTheOldOne) {
    const auto& c = GetParam();
    TChartAxis axis;
    axis.SetMaximum(10);
    std::string refusal;
    try {
        c.Set(axis);
    } catch (const EChartException& e) {
        refusal = e.Message();
    }
    // The text stays empty when nothing was thrown, so one comparison covers both accepted and
    // refused changes.
    EXPECT_EQ(refusal, c.Refusal);
    EXPECT_EQ(axis.Minimum(), c.Minimum);
    EXPECT_EQ(axis.Maximum(), c.Maximum);
}

// Equal ends are accepted, so an axis may have no width. SetMinMax(3, 2) is refused as a whole
// with the minimum's message: the axis keeps 0 and 10 and does not take one of the new ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxisSetting,
    ::testing::Values(
        AxisSetCase{"MinimumAboveMaximum", [](TChartAxis& A) { A.SetMinimum(10.5); },
                    "Axis Minimum Value must be <= Maximum", 0, 10},
        AxisSetCase{"MaximumBelowMinimum", [](TChartAxis& A) { A.SetMaximum(-0.5); },
                    "Axis Maximum Value must be >= Minimum", 0, 10},
        AxisSetCase{"MinimumEqualToMaximum", [](TChartAxis& A) { A.SetMinimum(10); }, "", 10, 10},
        AxisSetCase{"MaximumEqualToMinimum", [](TChartAxis& A) { A.SetMaximum(0); }, "", 0, 0},
        AxisSetCase{"BothEndsInverted", [](TChartAxis& A) { A.SetMinMax(3, 2); },
                    "Axis Minimum Value must be <= Maximum", 0, 10},
        // The order matters: raising the maximum first lets the minimum follow.
        AxisSetCase{"MaximumThenMinimum",
                    [](TChartAxis& A) {
                        A.SetMaximum(200);
                        A.SetMinimum(150);
                    },
                    "", 150, 200}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChartAxes, AutomaticRangeFollowsTheDataAndIsKeptWhenSwitchedOff) {
    TChartModel model;
    for (const double value : {5.0, 2.0, 9.0})
        model.Series().AddPoint(value, "", Qt::yellow);
    model.ComputeAutoRanges();
    // Three points at indexes 0 to 2 with values from 2 to 9.
    ExpectRanges(model.Ranges(), {0, 2, 2, 9});

    // Switching off leaves 2 to 9 in place, so the value 20 added next must not reach the left
    // axis.
    model.LeftAxis().SetAutomatic(false);
    model.Series().AddPoint(20, "", Qt::yellow);
    model.ComputeAutoRanges();
    // The bottom axis is still automatic and takes the new point; the left one stays.
    ExpectRanges(model.Ranges(), {0, 3, 2, 9});

    // Pinning the lower end keeps the top of the last automatic range.
    model.LeftAxis().SetMinimum(0);
    EXPECT_EQ(model.LeftAxis().Maximum(), 9);

    // Once automatic again, the axis drops the pinned minimum's range at the next computation and
    // takes in the 20 added meanwhile.
    model.LeftAxis().SetAutomatic(true);
    model.ComputeAutoRanges();
    EXPECT_EQ(model.LeftAxis().Maximum(), 20);
}

TEST(ChartAxes, EmptySeriesLeavesTheLastRangeInPlace) {
    TChartModel model;
    model.Series().AddPoint(4, "", Qt::yellow);
    model.Series().AddPoint(8, "", Qt::yellow);
    model.ComputeAutoRanges();
    model.Series().Clear();
    // With no points there is nothing to fit, so the range of the two cleared points stays: 0 to 1
    // by 4 to 8.
    model.ComputeAutoRanges();
    ExpectRanges(model.Ranges(), {0, 1, 4, 8});
}

struct DrawnRangeCase {
    double Minimum, Maximum, DrawnMinimum, DrawnMaximum;
};

// A single value is widened by a twentieth of its magnitude on each side: 5 becomes 4.75 to 5.25,
// and -5 becomes -5.25 to -4.75. Zero has no magnitude to scale by and becomes 0 to 1, as does a
// range with a NaN end.
TEST(ChartAxes, RangesWithoutWidthAreWidenedForDrawingOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c :
         {DrawnRangeCase{1, 2, 1, 2}, DrawnRangeCase{0, 0, 0, 1}, DrawnRangeCase{5, 5, 4.75, 5.25},
          DrawnRangeCase{-5, -5, -5.25, -4.75}, DrawnRangeCase{nan, 1, 0, 1}}) {
        double minimum = c.Minimum, maximum = c.Maximum;
        // Changes its arguments in place, so it is given copies and the case's own numbers stay
        // usable in the messages.
        TChartModel::DrawnRange(minimum, maximum);
        EXPECT_DOUBLE_EQ(minimum, c.DrawnMinimum) << c.Minimum << " … " << c.Maximum;
        EXPECT_DOUBLE_EQ(maximum, c.DrawnMaximum) << c.Minimum << " … " << c.Maximum;
    }
    // One point: the stored range stays as found, only the drawing widens it.
    TChartModel model;
    model.Series().AddPoint(5, "", Qt::yellow);
    model.ComputeAutoRanges();
    ExpectRanges(model.Ranges(), {0, 0, 5, 5});
    // The single point has index 0 and value 5, so X takes the rule for zero and Y the rule for a
    // value with magnitude.
    ExpectRanges(model.DrawnRanges(), {0, 1, 4.75, 5.25});
}

// ---------------------------------------------------------------------------------------
// Pixels, zoom and scroll

TEST(ChartMapping, EdgesOfTheRangesMeetTheEdgesOfThePlotAndPixelsMapBack) {
    // Pixels grow downwards while values grow upwards, so the smallest Y lands on the bottom edge
    // at 220 and the largest on the top edge at 20.
    const TChartModel model = FixedModel(0, 99, 1000, 3000);
    EXPECT_DOUBLE_EQ(model.XToPixel(0), 50);
    EXPECT_DOUBLE_EQ(model.XToPixel(99), 550);
    EXPECT_DOUBLE_EQ(model.YToPixel(1000), 220); // values grow upwards
    EXPECT_DOUBLE_EQ(model.YToPixel(3000), 20);
    // Values outside the range, such as -10 and 150, must survive the round trip too, so the
    // mapping may not clamp to the plot.
    for (const double x : {-10.0, 0.0, 12.5, 98.0, 150.0})
        EXPECT_NEAR(model.PixelToX(model.XToPixel(x)), x, 1e-9);
    for (const double y : {-500.0, 1000.0, 1234.5, 2999.0})
        EXPECT_NEAR(model.PixelToY(model.YToPixel(y)), y, 1e-9);
}

TEST(ChartZoom, ZoomFixesBothAxesAtTheRectangleAndUndoMakesThemAutomatic) {
    TChartModel model = FixedModel(0, 10, 0, 100);
    for (const double value : {30.0, 60.0, 45.0})
        model.Series().AddPoint(value, "", Qt::yellow);
    // FixedModel pins both axes, so they have to be made automatic before the ranges can follow
    // the points.
    model.LeftAxis().SetAutomatic(true);
    model.BottomAxis().SetAutomatic(true);
    model.ComputeAutoRanges(); // 0 … 2 by 30 … 60

    // The middle half of the plot in both directions.
    model.ZoomToPixels(QRectF(QPointF(175, 70), QPointF(425, 170)));
    EXPECT_FALSE(model.LeftAxis().Automatic());
    EXPECT_FALSE(model.BottomAxis().Automatic());
    ExpectRanges(model.Ranges(), {0.5, 1.5, 37.5, 52.5});

    // Undo returns to automatic axes, not to the ranges in force before the zoom; the following
    // computation fits them to the points again.
    model.UndoZoom();
    EXPECT_TRUE(model.LeftAxis().Automatic());
    EXPECT_TRUE(model.BottomAxis().Automatic());
    model.ComputeAutoRanges();
    ExpectRanges(model.Ranges(), {0, 2, 30, 60});
}

TEST(ChartZoom, RectangleIsCutToThePlotAndIgnoredWhenOutsideIt) {
    TChartModel model = FixedModel(0, 10, 0, 100);
    TChartRanges target;
    // The rectangle is first cut to 50 to 300 by 20 to 120. That is the left half, 0 to 5, and the
    // upper half, 50 to 100.
    ASSERT_TRUE(model.ZoomTarget(QRectF(QPointF(0, 0), QPointF(300, 120)), target));
    ExpectRanges(target, {0, 5, 50, 100});

    // Lies wholly right of and above the plot, so nothing remains after cutting and the ranges
    // must stay as they were.
    model.ZoomToPixels(QRectF(QPointF(600, 0), QPointF(700, 10)));
    ExpectRanges(model.Ranges(), {0, 10, 0, 100});
}

struct DragCase {
    QPointF From, To;
    TDragAction Action;
};

// Only a drag to the right and down zooms; the other three diagonals undo. Both distances must be
// large enough: 50 pixels across but 1 down counts as no drag, just like 2 by 2.
TEST(ChartZoom, DragDirectionChoosesBetweenZoomAndUndo) {
    for (const auto& c : {DragCase{{10, 10}, {60, 50}, TDragAction::Zoom},
                          DragCase{{60, 50}, {10, 10}, TDragAction::UndoZoom},
                          DragCase{{10, 50}, {60, 10}, TDragAction::UndoZoom},
                          DragCase{{60, 10}, {10, 50}, TDragAction::UndoZoom},
                          DragCase{{10, 10}, {12, 12}, TDragAction::None},
                          DragCase{{10, 10}, {60, 11}, TDragAction::None}})
        EXPECT_EQ(TChartModel::ClassifyLeftDrag(c.From, c.To), c.Action)
            << "(" << c.From.x() << "," << c.From.y() << ") → (" << c.To.x() << "," << c.To.y()
            << ")";
}

TEST(ChartScroll, DragMovesBothRangesByTheDraggedDistanceInValues) {
    TChartModel model;
    model.SetPlotRect(QRectF(50, 20, 500, 200));
    model.Series().AddPoint(0, "", Qt::red);
    model.Series().AddPoint(100, "", Qt::red);
    model.ComputeAutoRanges(); // 0 … 1 by 0 … 100, both automatic

    // 50 pixels right and 20 up: a tenth of the width, a tenth of the height.
    model.ScrollByPixels(50, -20);
    EXPECT_FALSE(model.LeftAxis().Automatic());
    EXPECT_FALSE(model.BottomAxis().Automatic());
    ExpectRanges(model.Ranges(), {-0.1, 0.9, -10, 90});
}

// ---------------------------------------------------------------------------------------
// Axis marks

TEST(ChartMarks, BottomAxisWritesLabelsWhileTheFirstPointHasOne) {
    // The first point's label alone decides for the whole axis; an empty label further on keeps
    // its mark and writes nothing.
    TChartModel model = FixedModel(0, 2, 0, 1);
    model.Series().AddPoint(1, "alpha", Qt::red);
    model.Series().AddPoint(2, "", Qt::red);
    model.Series().AddPoint(3, "gamma", Qt::red);
    ASSERT_TRUE(model.BottomShowsLabels());
    std::vector<std::string> texts;
    for (const auto& mark : model.BottomMarks(SixPerChar, 10))
        texts.push_back(mark.Text);
    EXPECT_THAT(texts, ::testing::ElementsAre("alpha", "", "gamma"));

    // Same points, first label empty: the X values instead.
    model.Series().Clear();
    // The later labels "beta" and "gamma" must not bring the labels back once the first is empty.
    model.Series().AddPoint(1, "", Qt::red);
    model.Series().AddPoint(2, "beta", Qt::red);
    model.Series().AddPoint(3, "gamma", Qt::red);
    EXPECT_FALSE(model.BottomShowsLabels());
    texts.clear();
    for (const auto& mark : model.BottomMarks(SixPerChar, 10))
        texts.push_back(mark.Text);
    EXPECT_THAT(texts, ::testing::ElementsAre("0", "1", "2"));
}

// The 512 points span 500 pixels, about 0.98 pixels apart. A label needs 36 pixels and a gap of
// 10, so at least 48 points must lie between marks; the round step 50 gives about 48.9 pixels.
TEST(ChartMarks, ManyLabelsAreThinnedToEveryKthPointWithoutOverlap) {
    TChartModel model;
    model.SetPlotRect(QRectF(50, 20, 500, 200));
    for (int k = 1; k <= 512; ++k)
        model.Series().AddPoint(k, " " + std::to_string(8 * k) + " ", Qt::yellow);
    model.ComputeAutoRanges();

    const auto marks = model.BottomMarks(SixPerChar, 10);
    // Stops early when there are too few marks, as the spacing check below would then have little
    // or nothing to compare.
    ASSERT_GE(marks.size(), 3u);
    // Widest label " 4096 " is 36 pixels; points are under a pixel apart, so k = 50.
    EXPECT_EQ(marks.front().Text, " 400 ");
    for (size_t i = 0; i < marks.size(); ++i) {
        const int index = static_cast<int>(marks[i].Value);
        // Steps count points from 1 while indexes count from 0, so the first mark is index 49,
        // whose label is 8 * 50 = 400.
        EXPECT_EQ((index + 1) % 50, 0) << index;
        EXPECT_EQ(marks[i].Text, model.Series().Label(index));
        if (i > 0) {
            EXPECT_GE(marks[i].Pixel - marks[i - 1].Pixel, 36 + 10);
        }
    }
}

TEST(ChartMarks, LeftAxisUsesRoundStepsWithGroupedDigits) {
    // Steps of 5,000,000 would put the marks 24.75 pixels apart on the 200 pixel axis, under the
    // 26 passed in, so steps of 10,000,000 are used. The range ends at 40,400,000, between steps,
    // and that end gets no mark of its own.
    TChartModel model = FixedModel(0, 1, 0, 40'400'000);
    std::vector<std::string> texts;
    for (const auto& mark : model.LeftMarks(26))
        texts.push_back(mark.Text);
    EXPECT_THAT(
        texts, ::testing::ElementsAre("0", "10,000,000", "20,000,000", "30,000,000", "40,000,000"));
}

TEST(ChartMarks, StepsAndTexts) {
    struct StepCase {
        double Span;
        int MaxIntervals;
        double Step;
    };
    // The span divided by the number of intervals is raised to a round step: 0.9 / 3 = 0.3 becomes
    // 0.5, and 7 / 10 = 0.7 becomes 1. A span of 0 gives 1, so the step is usable even then.
    for (const auto& c : {StepCase{100, 5, 20}, StepCase{7, 10, 1}, StepCase{0.9, 3, 0.5},
                          StepCase{40'400'000, 7, 10'000'000}, StepCase{0, 5, 1}})
        EXPECT_DOUBLE_EQ(NiceStep(c.Span, c.MaxIntervals), c.Step)
            << c.Span << "/" << c.MaxIntervals;

    struct TextCase {
        double Value, Step;
        const char* Text;
    };
    // The step sets the number of decimals: 0.5 gives one and 0.05 gives two. A tiny negative such
    // as -1e-12, left over from adding steps, must print as "0.0" without a minus sign. Very large
    // and very small values use an exponent without a plus sign or leading zeros.
    for (const auto& c : {TextCase{40'000'000, 1e7, "40,000,000"}, TextCase{999'999, 1, "999,999"},
                          TextCase{2.5, 0.5, "2.5"}, TextCase{-0.25, 0.05, "-0.25"},
                          TextCase{-1e-12, 0.1, "0.0"}, TextCase{-1'234'000, 1000, "-1,234,000"},
                          TextCase{1.5e15, 5e14, "1.5E15"}, TextCase{2e-7, 1e-7, "2E-7"}})
        EXPECT_EQ(FormatAxisValue(c.Value, c.Step), c.Text) << c.Value;
}

// ---------------------------------------------------------------------------------------
// Several series, the log2 size axis, markers and legend

TEST(ChartSeriesSet, FurtherSeriesKeepTheirPlaceAndTheFirstStaysTheWindows) {
    TChartModel model;
    int changes = 0;
    // Counts notifications, to show that series added later report their changes to the model as
    // the first one does.
    model.SetOnChange([&changes](TChartChange) { ++changes; });
    TChartSeries& first = model.Series();
    first.AddPoint(3, "", Qt::yellow);

    // The references are held while more series are added and removed, so the model must not move
    // its series in memory.
    TChartSeries& latency = model.AddSeries("random 4k", Qt::blue);
    TChartSeries& saved = model.AddSeries("old.json", Qt::blue, TChartPen::Dashed);
    ASSERT_EQ(model.SeriesCount(), 3);
    EXPECT_EQ(&model.Series(0), &first);
    EXPECT_EQ(&model.Series(2), &saved);
    EXPECT_EQ(saved.Pen(), TChartPen::Dashed);
    EXPECT_EQ(latency.Pen(), TChartPen::Solid);

    // Points at X values of their own, in the series' colour; a change reaches the model.
    changes = 0;
    latency.AddXY(12, 1.5, "4K");
    // Adding a point with its label is one change, not one for the value and another for the text.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(latency.XValue(0), 12);
    EXPECT_EQ(latency.Colour(0), QColor(Qt::blue));
    EXPECT_EQ(latency.Label(0), "4K");

    // Index 1 is latency, so that reference is not used again from here on; saved moves down from
    // index 2 to 1.
    model.RemoveSeries(1);
    ASSERT_EQ(model.SeriesCount(), 2);
    EXPECT_EQ(&model.Series(1), &saved); // still the same object
    // The first series cannot be removed, which is what lets Series() without an index be used at
    // any time.
    EXPECT_THROW(model.RemoveSeries(0), EChartException);
    EXPECT_THROW(model.Series(2), EChartException);

    // The first series survives as the same object but is emptied, with no name and no line
    // colour, so a reference to it stays usable.
    model.ClearAllSeries();
    ASSERT_EQ(model.SeriesCount(), 1);
    EXPECT_EQ(&model.Series(), &first);
    EXPECT_EQ(first.Count(), 0);
    EXPECT_EQ(first.Name(), "");
    EXPECT_FALSE(first.LineColour().isValid());
}

TEST(ChartSeriesSet, AutomaticRangesCoverEverySeriesAtTheirXValues) {
    // The model's own first series stays empty here. It reports 0 as its smallest value, so it has
    // to be skipped, or the lower end would be 0 and not 1.2.
    TChartModel model;
    TChartSeries& live = model.AddSeries("live", Qt::red);
    TChartSeries& saved = model.AddSeries("saved", Qt::red, TChartPen::Dashed);
    live.AddXY(12, 1.2);
    live.AddXY(20, 17);
    saved.AddXY(14, 2);
    saved.AddXY(28, 210);
    saved.AddXY(29, std::numeric_limits<double>::quiet_NaN()); // ignored for the values
    model.ComputeAutoRanges();
    // The NaN point still counts for X, which therefore reaches 29, while the largest value stays
    // at 210.
    ExpectRanges(model.Ranges(), {12, 29, 1.2, 210});

    // Times and rates read against zero.
    model.SetLeftFromZero(true);
    model.ComputeAutoRanges();
    // Starting from zero also adds a twentieth of headroom at the top: 210 * 1.05 = 220.5.
    ExpectRanges(model.Ranges(), {12, 29, 0, 220.5});

    // The sizes a sweep under way will reach stay in view, before and beside the points.
    model.SetBottomAutoSpan(12, 30);
    model.ComputeAutoRanges();
    ExpectRanges(model.Ranges(), {12, 30, 0, 220.5});
    model.ClearBottomAutoSpan();
    live.Clear();
    saved.Clear();
    // Without any points the span alone sets the axis, so a sweep shows its sizes before the first
    // result.
    model.SetBottomAutoSpan(14, 20);
    model.ComputeAutoRanges();
    EXPECT_EQ(model.BottomAxis().Minimum(), 14);
    EXPECT_EQ(model.BottomAxis().Maximum(), 20);
}

// XMin and XMax are powers of two, so 12 stands for 4K and 30 for 1G. Width is the plot's width in
// pixels, which decides how many marks fit.
struct Log2MarksCase {
    const char* Name;
    double XMin, XMax, Width;
    std::vector<std::string> Texts;
};

void PrintTo(const Log2MarksCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ChartLog2Marks : public ::testing::TestWithParam<Log2MarksCase> {};

TEST_P(ChartLog2Marks, PowersOfTwoNamedInBinaryUnitsAndThinnedToFit) {
    const auto& c = GetParam();
    TChartModel model;
    model.SetBottomScale(TAxisScale::Log2Bytes);
    model.SetPlotRect(QRectF(50, 20, c.Width, 200));
    model.SetRanges({c.XMin, c.XMax, 0, 1});
    const auto marks = model.BottomMarks(SixPerChar, 10);
    std::vector<std::string> texts;
    for (const auto& mark : marks) {
        texts.push_back(mark.Text);
        // A mark's Value stays on the axis's log2 scale, so it can be mapped like the X value of a
        // point; only its text is in bytes.
        EXPECT_DOUBLE_EQ(mark.Pixel, model.XToPixel(mark.Value)) << mark.Text;
    }
    EXPECT_EQ(texts, c.Texts);
    // Checks against the wider of two neighbouring texts, so it holds whichever of them is the
    // longer.
    for (size_t i = 1; i < marks.size(); ++i)
        EXPECT_GE(marks[i].Pixel - marks[i - 1].Pixel,
                  std::max(SixPerChar(marks[i].Text), SixPerChar(marks[i - 1].Text)) + 10);
    // Labels of points never take over a size axis.
    EXPECT_FALSE(model.BottomShowsLabels());
}

// From 12 to 20 an octave has 62.5 pixels, enough for "128K" at 24 plus the gap of 10. From 12 to
// 30 it has only 27.8, so every second octave is marked, and on 100 pixels just 20 and 30 remain.
// Zoomed in to 20.2 to 21.8, marks fall on halves: 2 to the power 20.5 is about 1.4M.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartLog2Marks,
    ::testing::Values(
        Log2MarksCase{"EveryOctaveWhereThereIsRoom",
                      12,
                      20,
                      500,
                      {"4K", "8K", "16K", "32K", "64K", "128K", "256K", "512K", "1M"}},
        Log2MarksCase{"EverySecondOctaveForAWholeSweep",
                      12,
                      30,
                      500,
                      {"4K", "16K", "64K", "256K", "1M", "4M", "16M", "64M", "256M", "1G"}},
        Log2MarksCase{"KibiMebiGibiOnANarrowChart", 12, 30, 100, {"1M", "1G"}},
        Log2MarksCase{"HalfOctavesWhenZoomedIn", 20.2, 21.8, 500, {"1.4M", "2M", "2.8M"}},
        Log2MarksCase{"BelowAKibibyte", 8, 11, 500, {"256", "512", "1K", "2K"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChartLog2Marks, SizeTexts) {
    struct Case {
        double Bytes;
        const char* Text;
    };
    // Rounding may carry into the next unit: one byte less than a mebibyte reads "1M", not
    // "1024K". At most one decimal is shown, and none when it would be zero: 5792.6 / 1024 = 5.66
    // gives "5.7K", while 49152 gives "48K".
    for (const auto& c :
         {Case{0, "0"}, Case{512, "512"}, Case{1024, "1K"}, Case{49152, "48K"},
          Case{1.5 * (1 << 20), "1.5M"}, Case{(1 << 20) - 1, "1M"}, Case{5792.6, "5.7K"},
          Case{1024.0 * 1024 * 1024, "1G"}, Case{3.0 * (1ull << 40), "3T"}})
        EXPECT_EQ(FormatBinarySize(c.Bytes), c.Text) << c.Bytes;
}

TEST(ChartMarkers, LabelsInViewTakeTheFirstRowWhereTheyDoNotOverlap) {
    TChartModel model;
    model.SetPlotRect(QRectF(50, 20, 500, 200));
    model.SetRanges({12, 30, 0, 1}); // 27.8 pixels per octave
    model.AddMarker(20, "L4 1M");    // added out of order
    model.AddMarker(18, "L2 256K");  // 42 pixels of text
    model.AddMarker(19, "L3 512K");  // 28 pixels further: no room on the first row
    model.AddMarker(10, "L0 1K");    // left of the view
    model.AddMarker(std::log2(49152), "L1d 48K");

    struct Expected {
        double X;
        const char* Label;
        int Row;
    };
    // Listed from left to right, not in the order added, and without the marker at 10. The one at
    // 20 is back on row 0, since it lies 55.6 pixels from the marker at 18, whose text takes 42.
    const std::vector<Expected> expected = {
        {std::log2(49152), "L1d 48K", 0}, {18, "L2 256K", 0}, {19, "L3 512K", 1}, {20, "L4 1M", 0}};
    const auto placements = model.MarkerPlacements(SixPerChar, 3);
    ASSERT_EQ(placements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(placements[i].Label, expected[i].Label);
        EXPECT_DOUBLE_EQ(placements[i].Pixel, model.XToPixel(expected[i].X)) << expected[i].Label;
        EXPECT_EQ(placements[i].Row, expected[i].Row) << expected[i].Label;
    }

    model.ClearMarkers();
    EXPECT_TRUE(model.MarkerPlacements(SixPerChar, 3).empty());
}

TEST(ChartLegend, ListsTheNamedSeriesWithPointsOnceThereAreTwo) {
    TChartModel model;
    model.Series().AddPoint(1, "", Qt::yellow); // the window's series: no name, no entry
    // Two series have points now, but only one of them has a name, and a legend with a single
    // entry is not shown.
    model.AddSeries("read 1 thread", Qt::blue).AddXY(14, 90);
    EXPECT_TRUE(model.LegendEntries().empty());

    model.AddSeries("read 2 threads", Qt::red).AddXY(14, 170);
    // Has a name but no points, so it must not take a place between the entries checked below.
    model.AddSeries("write 1 thread", Qt::green); // not measured yet: no entry
    model.AddSeries("read 1 thread (old.json)", Qt::blue, TChartPen::Dashed).AddXY(14, 85);
    const auto entries = model.LegendEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "read 1 thread");
    EXPECT_EQ(entries[1].Colour, QColor(Qt::red));
    EXPECT_EQ(entries[2].Name, "read 1 thread (old.json)");
    // A saved series shares the colour of its live counterpart; the dashed pen is what tells them
    // apart, so the legend has to carry it.
    EXPECT_EQ(entries[2].Colour, QColor(Qt::blue));
    EXPECT_EQ(entries[2].Pen, TChartPen::Dashed);
    EXPECT_EQ(entries[0].Pen, TChartPen::Solid);
}
