// What reaches the screen while a test runs, and what becomes of what the user does meanwhile.

#include "WindowFixture.h"

#include "widgets/TChart.h"
#include "widgets/TGauge.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace {

// Everything above the gauge.
const QRect AboveGauge(0, 0, 635, 437);
const QRect Gauge(0, 437, 635, 17);

class WindowScreenTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        QCoreApplication::processEvents();
    }

    // The window as it stands on the screen now: what has been painted, not what would be.
    QImage Screen() const { return Window->screen()->grabWindow(Window->winId()).toImage(); }

    // The test that ran last, by what it left in its record.
    std::string LastTest() const { return Window->LastRecord().Test; }
};

TEST_F(WindowScreenTest, WhileTheLatencyGraphDoesNotPumpOnlyTheGaugeChangesOnScreen) {
    Window->Sizes.GraphSteps = 40; // the gauge moves at every step
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        Window->cboxGraphRealTime->setChecked(ticked);
        QImage atStart;
        QImage halfway;
        Window->OnProgress = [&](int32_t Progress, int32_t Max) {
            if (Progress == 0 && atStart.isNull())
                atStart = Screen(); // after the repaint that begins the run
            if (Progress == Max / 2 && halfway.isNull())
                halfway = Screen();
        };
        Window->btnGraphLatencyClick();
        Window->OnProgress = nullptr;
        ASSERT_FALSE(atStart.isNull());
        ASSERT_FALSE(halfway.isNull());
        EXPECT_NE(halfway.copy(Gauge), atStart.copy(Gauge)); // the gauge paints on the spot
        // Unticked, the chart and the fields wait for the end; ticked, every pump shows them.
        EXPECT_EQ(halfway.copy(AboveGauge) == atStart.copy(AboveGauge), !ticked);
        // Once the run has returned, its results reach the screen.
        QCoreApplication::processEvents();
        EXPECT_NE(Screen().copy(AboveGauge), atStart.copy(AboveGauge));
    }
}

TEST_F(WindowScreenTest, DeferredBandwidthGraphShowsNoPointBeforeItsEnd) {
    Window->cboxGraphRealTime->setChecked(false);
    Window->cboIterations->setCurrentText("6");
    std::vector<QImage> atPumps;
    Window->OnProcessMessages = [&] { atPumps.push_back(Screen().copy(AboveGauge)); };
    Window->btnBandwidthClick();
    Window->OnProcessMessages = nullptr;
    ASSERT_EQ(atPumps.size(), 6u);
    for (const QImage& shot : atPumps)
        EXPECT_EQ(shot, atPumps.front());
    QCoreApplication::processEvents();
    EXPECT_NE(Screen().copy(AboveGauge), atPumps.front());
}

// What the user does while a test runs without pumping waits in the event queue, as it would
// on a real display: posted to the window, it reaches whichever control is under the mouse or
// has the focus when the queue is handled, after the test has finished.
void QueueClick(TfrmVemra& W, QWidget* Target) {
    QWindow* window = W.windowHandle();
    const QPointF at = Target->mapTo(&W, QPointF(Target->width() / 2.0, Target->height() / 2.0));
    const QPointF global = W.mapToGlobal(at);
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void QueueKey(TfrmVemra& W, int Key) {
    QCoreApplication::postEvent(W.windowHandle(),
                                new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier));
    QCoreApplication::postEvent(W.windowHandle(),
                                new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier));
}

struct TUserAction {
    const char* Name;
    std::function<void(TfrmVemra&)> Queue;
};

TEST_F(WindowScreenTest, WhatTheUserDidDuringATestStartsNothingAfterIt) {
    const TUserAction actions[] = {
        {"a click on the disabled Measure Overhead",
         [](TfrmVemra& W) { QueueClick(W, W.btnOverhead); }},
        {"a click on the disabled Graph Memory Latency",
         [](TfrmVemra& W) { QueueClick(W, W.btnGraphLatency); }},
        {"Enter", [](TfrmVemra& W) { QueueKey(W, Qt::Key_Return); }},
        {"Space", [](TfrmVemra& W) { QueueKey(W, Qt::Key_Space); }},
    };
    ScriptIntervals({0.5L});
    Window->btnOverheadClick(); // later latency tests need no overhead measurement
    for (const TUserAction& a : actions) {
        SCOPED_TRACE(a.Name);
        bool queued = false;
        Window->OnProgress = [&](int32_t, int32_t) {
            if (!queued) {
                queued = true;
                a.Queue(*Window);
            }
        };
        Window->btnLatency->setFocus(); // where Enter and Space would press it again
        Window->btnLatency->click();
        ASSERT_TRUE(queued);
        int laterSteps = 0;
        Window->OnProgress = [&](int32_t, int32_t) { ++laterSteps; };
        QTest::qWait(50);
        Window->OnProgress = nullptr;
        EXPECT_EQ(laterSteps, 0) << "a test ran after the one the user started";
        EXPECT_EQ(LastTest(), "latency");
        EXPECT_EQ(Window->BusyCount(), 0);
        EXPECT_TRUE(Window->btnOverhead->isEnabled());
    }
    // A click once the test has finished works as ever.
    QueueClick(*Window, Window->btnOverhead);
    QTest::qWait(50);
    EXPECT_EQ(LastTest(), "overhead");
}

TEST_F(WindowScreenTest, ACloseRequestedWhileATestDoesNotPumpTakesEffectAtItsEnd) {
    bool asked = false;
    Window->OnProgress = [&](int32_t, int32_t) {
        if (!asked) {
            asked = true;
            QMetaObject::invokeMethod(Window.get(), &QWidget::close, Qt::QueuedConnection);
        }
    };
    Window->btnOverhead->click();
    Window->OnProgress = nullptr;
    ASSERT_TRUE(asked);
    QTest::qWait(50);
    EXPECT_TRUE(Window->LastRecord().Complete); // the measurement ran to its end
    EXPECT_FALSE(Window->isVisible());          // and then the window closed
}

} // namespace
