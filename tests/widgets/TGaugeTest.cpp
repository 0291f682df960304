// The progress gauge: holding the progress in range, the refused maximum, the percentage
// shown, painting at once without an event loop, and what the bar looks like.

#include "widgets/TGauge.h"

#include "common/Errors.h"

#include <QApplication>
#include <QImage>

#include "tests/support/QtApplicationEnvironment.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace {

// Used as a maximum, a progress and an increment, so that sums and products in the gauge go past
// what 32 bits can hold.
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// One row of the clamp table: the calls to make on a new gauge and the state it must be in once
// they have all run.
struct ClampCase {
    // Becomes the last part of the test's name, where gtest takes only letters, digits and
    // underscores and refuses duplicates.
    const char* Name;
    std::function<void(TGauge&)> Steps;
    int32_t MaxValue;
    int32_t Progress;
    int Percent;
};

class GaugeClamp : public ::testing::TestWithParam<ClampCase> {};

// Only the state after the last step is compared, so a case that needs a certain starting point
// has to set it up in its own steps.
TEST_P(GaugeClamp, KeepsProgressWithinZeroAndMaximum) {
    TGauge gauge;
    GetParam().Steps(gauge);
    EXPECT_EQ(gauge.MaxValue(), GetParam().MaxValue);
    EXPECT_EQ(gauge.Progress(), GetParam().Progress);
    EXPECT_EQ(gauge.PercentDone(), GetParam().Percent);
}

INSTANTIATE_TEST_SUITE_P(Cases, GaugeClamp,
                         ::testing::Values(ClampCase{"ProgressBeyondMaximum",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(512);
                                                         // A progress above the maximum is cut to it rather
                                                         // than refused: 600 ends as 512.
                                                         g.SetProgress(600);
                                                     },
                                                     512, 512, 100},
                                           ClampCase{"NegativeProgress",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(512);
                                                         g.SetProgress(10);
                                                         // The progress is 10 before this call, so the
                                                         // expected 0 must come from the clamp and cannot be
                                                         // a value left over from the start.
                                                         g.SetProgress(-5);
                                                     },
                                                     512, 0, 0},
                                           ClampCase{"LowerMaximumLowersProgress",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(200);
                                                         g.SetProgress(150);
                                                         // 150 was within range when it was set. Lowering the
                                                         // maximum afterwards has to pull it down to 100, or
                                                         // the bar would stand at 150%.
                                                         g.SetMaxValue(100);
                                                     },
                                                     100, 100, 100},
                                           ClampCase{"HigherMaximumKeepsProgress",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(100);
                                                         g.SetProgress(50);
                                                         // The progress is an absolute amount and is not
                                                         // rescaled: 50 stays 50 and its share drops from 50%
                                                         // to 25%.
                                                         g.SetMaxValue(200);
                                                     },
                                                     200, 50, 25},
                                           ClampCase{"MaximumZeroShowsNothingDone",
                                                     [](TGauge& g) {
                                                         g.SetProgress(40);
                                                         // With a maximum of 0 a plain division for the
                                                         // percentage would divide by zero; the gauge must
                                                         // report 0 instead. The 40 set before has to fall to
                                                         // 0 as well, and the 7 set afterwards is held there.
                                                         g.SetMaxValue(0);
                                                         g.SetProgress(7);
                                                     },
                                                     0, 0, 0},
                                           ClampCase{"AddBeyondMaximum",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(10);
                                                         g.SetProgress(9);
                                                         // 9 + 5 = 14, cut to 10.
                                                         g.AddProgress(5);
                                                     },
                                                     10, 10, 100},
                                           ClampCase{"AddBelowZero",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(10);
                                                         g.SetProgress(3);
                                                         g.AddProgress(-5);
                                                     },
                                                     10, 0, 0},
                                           ClampCase{"AddAddsToClampedProgress",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(10);
                                                         g.SetProgress(50);
                                                         // The 50 was stored as 10, so taking 1 off gives 9.
                                                         // Had the gauge kept the 50, the sum would be 49 and
                                                         // the result 10.
                                                         g.AddProgress(-1);
                                                     },
                                                     10, 9, 90},
                                           ClampCase{"AddDoesNotWrapAtLargestInteger",
                                                     [](TGauge& g) {
                                                         g.SetMaxValue(Int32Max);
                                                         g.SetProgress(Int32Max - 1);
                                                         // The true sum is 4294967293. Wrapped to 32 bits it
                                                         // would be -3, and the clamp would then turn a full
                                                         // gauge into an empty one.
                                                         g.AddProgress(Int32Max);
                                                     },
                                                     Int32Max, Int32Max, 100}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Gauge, RefusesNegativeMaximumAndChangesNothing) {
    TGauge gauge;
    gauge.SetMaxValue(200);
    gauge.SetProgress(150);
    gauge.show();
    // Lets the paints caused by show() happen now; otherwise one could arrive later and spoil the
    // comparison of counts.
    QApplication::processEvents();
    const int paints = gauge.PaintCount();

    // The value next to the limit and the lowest one that the type can hold.
    for (int32_t refused : {-1, std::numeric_limits<int32_t>::min()}) {
        try {
            gauge.SetMaxValue(refused);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "maximum " << refused << " was accepted";
        } catch (const EOutOfRange& error) {
            EXPECT_EQ(error.Message(), "Value must be between 1 and 2147483647");
        }
    }
    // Checked after both attempts: a refused maximum must leave the old values alone and must not
    // repaint, so the check has to come before any assignment.
    EXPECT_EQ(gauge.MaxValue(), 200);
    EXPECT_EQ(gauge.Progress(), 150);
    EXPECT_EQ(gauge.PaintCount(), paints);
}

struct PercentCase {
    int32_t Progress;
    int32_t MaxValue;
    int Percent;
    const char* Text;
};

class GaugePercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(GaugePercent, CutsTheFraction) {
    TGauge gauge;
    // The maximum goes first because the progress is clamped against it; in the other order a
    // large progress could be cut by the gauge's initial maximum.
    gauge.SetMaxValue(GetParam().MaxValue);
    gauge.SetProgress(GetParam().Progress);
    EXPECT_EQ(gauge.PercentDone(), GetParam().Percent);
    // The number and the text are checked separately, so a text that rounds by its own rule would
    // be noticed.
    EXPECT_EQ(gauge.PercentText().toStdString(), GetParam().Text);
}

// The fraction is dropped, not rounded: 511 of 512 is 99.8% and shows 99%, so 100% appears only
// when the work is complete.
INSTANTIATE_TEST_SUITE_P(Cases, GaugePercent,
                         ::testing::Values(PercentCase{1, 3, 33, "33%"},
                                           PercentCase{2, 3, 66, "66%"},
                                           PercentCase{511, 512, 99, "99%"},
                                           PercentCase{512, 512, 100, "100%"},
                                           PercentCase{0, 512, 0, "0%"}, PercentCase{0, 0, 0, "0%"},
                                           // Progress * 100 does not fit in 32 bits here.
                                           PercentCase{Int32Max - 1, Int32Max, 99, "99%"},
                                           PercentCase{Int32Max / 2, Int32Max, 49, "49%"},
                                           PercentCase{Int32Max, Int32Max, 100, "100%"}));

// The window's tests advance the gauge without returning to the event loop, so each change of
// the percentage must reach the screen inside the call that made it.
TEST(Gauge, PaintsAtOnceExactlyWhenThePercentageChanges) {
    TGauge gauge;
    gauge.show();
    QApplication::processEvents();
    // Fixes the starting point at 0 of 512, whatever the new gauge held before.
    gauge.SetMaxValue(512);
    gauge.SetProgress(0);

    std::set<int> shown{gauge.PercentDone()};
    int unexpected = 0;
    // One step is about 0.2%, so no percentage is skipped and many steps leave it unchanged. No
    // events are processed in this loop, so a paint that was merely scheduled would not be counted
    // in time.
    for (int step = 0; step < 512; ++step) {
        const int percentBefore = gauge.PercentDone();
        const int paintsBefore = gauge.PaintCount();
        gauge.AddProgress(1);
        const bool changed = gauge.PercentDone() != percentBefore;
        // An exact comparison finds both a missing paint and a needless one.
        if (gauge.PaintCount() != paintsBefore + (changed ? 1 : 0))
            ++unexpected;
        shown.insert(gauge.PercentDone());
    }
    EXPECT_EQ(unexpected, 0);
    // Every whole percentage from 0 to 100 must have been seen, which makes 101 values.
    EXPECT_EQ(shown.size(), 101u);

    // Calls that leave the percentage as it is paint nothing.
    const int paints = gauge.PaintCount();
    // The gauge is full here: the first two calls repeat its values, and the third is clamped back
    // from 513 to 512.
    gauge.SetProgress(512);
    gauge.SetMaxValue(512);
    gauge.AddProgress(1);
    EXPECT_EQ(gauge.PaintCount(), paints);

    // A new maximum that changes the percentage paints too.
    gauge.SetMaxValue(1024);
    // 512 of 1024 is 50%, down from 100%, and costs exactly one paint.
    EXPECT_EQ(gauge.PaintCount(), paints + 1);
}

// What the grabbed gauge shows: every pixel counted by colour in a band of columns.
struct ColourCounts {
    int Red = 0, Black = 0, Cyan = 0, White = 0, Other = 0;
};

// Both column limits are included. The top and bottom rows are left out because they belong to the
// frame, so a 17-pixel image gives 15 rows. The columns are not checked against the width; the
// caller must stay inside.
ColourCounts CountColours(const QImage& Image, int FromX, int ToX) {
    ColourCounts counts;
    for (int y = 1; y < Image.height() - 1; ++y) {
        for (int x = FromX; x <= ToX; ++x) {
            // Drops the alpha byte, so that only red, green and blue are compared.
            const QRgb pixel = Image.pixel(x, y) & 0xFFFFFF;
            if (pixel == 0xFF0000)
                ++counts.Red;
            else if (pixel == 0x000000)
                ++counts.Black;
            else if (pixel == 0x00FFFF)
                ++counts.Cyan;
            else if (pixel == 0xFFFFFF)
                ++counts.White;
            else
                ++counts.Other;
        }
    }
    return counts;
}

// The size is fixed because the tests count pixels by column. The gauge is rendered straight into
// an image and need not be shown.
QImage Grab(int Progress) {
    TGauge gauge;
    gauge.resize(635, 17);
    gauge.SetMaxValue(100);
    gauge.SetProgress(Progress);
    return gauge.grab().toImage();
}

TEST(GaugeLook, HalfDoneShowsRedLeftBlackRightAndInvertedText) {
    TGauge gauge;
    EXPECT_EQ(gauge.size(), QSize(635, 17));
    const QImage image = Grab(50);
    // Must stop the test on failure, since the pixel positions below hold for this size only.
    ASSERT_EQ(image.size(), QSize(635, 17));

    // The inner area is 633 wide: the bar covers columns 1 to 316, black the rest.
    const ColourCounts left = CountColours(image, 1, 250);
    // 250 columns by 15 rows with no text in them, so each pixel must be red.
    EXPECT_EQ(left.Red, 250 * 15);
    const ColourCounts right = CountColours(image, 380, 633);
    EXPECT_EQ(right.Black, 254 * 15);

    // The text "50%" lies across the end of the bar: cyan over red, white over black.
    const ColourCounts textOverBar = CountColours(image, 251, 316);
    EXPECT_GT(textOverBar.Cyan, 0);
    // Red is left out of the sum since it is the background here. Other must be 0 too, so smoothed
    // letter edges with mixed colours would fail.
    EXPECT_EQ(textOverBar.White + textOverBar.Black + textOverBar.Other, 0);
    const ColourCounts textOverEmpty = CountColours(image, 317, 379);
    EXPECT_GT(textOverEmpty.White, 0);
    EXPECT_EQ(textOverEmpty.Cyan + textOverEmpty.Red + textOverEmpty.Other, 0);

    // A one-pixel frame round the outside.
    for (QPoint corner : {QPoint(0, 0), QPoint(634, 0), QPoint(0, 16), QPoint(634, 16),
                          QPoint(317, 0), QPoint(317, 16), QPoint(0, 8), QPoint(634, 8)})
        EXPECT_EQ(image.pixel(corner) & 0xFFFFFF, 0u) << corner.x() << ", " << corner.y();
}

TEST(GaugeLook, TextTakesTheInverseOfWhateverLiesUnderIt) {
    // Columns 1 to 633 are the whole inner area; at 0% no part of it may be red.
    const ColourCounts empty = CountColours(Grab(0), 1, 633);
    EXPECT_GT(empty.White, 0);
    EXPECT_EQ(empty.Red + empty.Cyan + empty.Other, 0);

    const ColourCounts full = CountColours(Grab(100), 1, 633);
    EXPECT_GT(full.Cyan, 0);
    EXPECT_EQ(full.Black + full.White + full.Other, 0);
}

} // namespace
