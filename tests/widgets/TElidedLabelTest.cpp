// The status line's label: a text longer than its room ends in "..." with the whole text as
// tooltip, and never makes its window wider; a text that fits is shown whole, without one.

#include "widgets/TElidedLabel.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>

TEST(TElidedLabel, ALongTextIsElidedWithItsWholeTextAsTooltip) {
    TElidedLabel label;
    label.show(); // a hidden label is told of its size only once shown
    label.resize(200, label.sizeHint().height());
    const QString longText = QString("Loaded: 3 saved runs; ").repeated(10);
    label.SetFullText(longText);
    EXPECT_EQ(label.FullText(), longText);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), 200);
    EXPECT_EQ(label.toolTip(), longText);
    EXPECT_LT(label.minimumSizeHint().width(), 200);
    EXPECT_LT(label.sizeHint().width(), 200);

    label.SetFullText("Ready.");
    EXPECT_EQ(label.text(), "Ready.");
    EXPECT_TRUE(label.toolTip().isEmpty());

    // Wider, more of the long text is shown.
    label.SetFullText(longText);
    const qsizetype narrow = label.text().size();
    label.resize(600, label.height());
    EXPECT_GT(label.text().size(), narrow);
}
