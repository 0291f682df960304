/*
 * Checks the state the window keeps around its tests: which of eight buttons are enabled, the busy
 * count, the focus, a delayed close, and how errors end in the error box. Enabled turns the
 * buttons into a list of flags to compare with AllOff, NoGraphYet or AllOn. Tests call the
 * window's methods directly, or click a button where an exception has to pass through the handling
 * that shows it. Errors gathers the shown texts, and the OnProcessMessages and OnProgress hooks
 * look at the window in the middle of a run.
 */
#include "WindowFixture.h"

#include "common/Errors.h"
#include "common/FormatNumber.h"
#include "common/StopWatch.h"
#include "widgets/TChart.h"
#include "widgets/TGauge.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The order here is what gives the constants below their meaning: places 5 and 6, counted from 0,
// are the two save buttons. A button added or moved here needs the same change in all three
// constants.
std::vector<bool> Enabled(const TfrmVemra& W) {
    return {W.btnGraphLatency->isEnabled(), W.btnBandwidth->isEnabled(), W.btnScale->isEnabled(),
            W.btnLatency->isEnabled(),      W.btnOverhead->isEnabled(),  W.btnSave->isEnabled(),
            W.btnSaveGraph->isEnabled(),    W.btnReset->isEnabled()};
}
const std::vector<bool> AllOff(8, false);
// The two false entries are Save Data and Save Graph, which have nothing to write before the first
// graph.
const std::vector<bool> NoGraphYet = {true, true, true, true, true, false, false, true};
const std::vector<bool> AllOn(8, true);

TEST_F(WindowTest, StartsCalibratedWithTheCaptionAndItsInitialState) {
    const QString caption = Window->windowTitle();
    EXPECT_TRUE(QRegularExpression("^Memory Latency and Bandwidth Tests \\(Version 0\\.61\\), "
                                   "CPU Clockspeed: [1-9][0-9]{0,2}(,[0-9]{3})* MHz$")
                    .match(caption)
                    .hasMatch())
        << caption.toStdString();
    EXPECT_TRUE(Window->StopWatch()->Calibrated());
    EXPECT_EQ(Window->StopWatch()->Mode(), tmCycleCounter);
#if defined(__aarch64__)
    // The core's measured clock, not the rate of the counter (a separate timer there).
    const int64_t counterMhz = std::llround(Window->StopWatch()->GetFrequency() / 1e6);
    EXPECT_FALSE(
        caption.endsWith(" " + QString::fromStdString(FormatNumber(counterMhz, 10, 0)) + " MHz"));
#else
    // The whole megahertz of the calibrated counter's rate.
    const int64_t mhz = std::llround(Window->StopWatch()->GetFrequency() / 1e6);
    EXPECT_TRUE(caption.contains(QString::fromStdString(FormatNumber(mhz, 10, 0)) + " MHz"));
#endif
    EXPECT_EQ(Window->cboIterations->currentText(), "20");
    EXPECT_EQ(Window->cboIterations->currentIndex(), 3);
    EXPECT_TRUE(Window->cboxGraphRealTime->isChecked());
    EXPECT_EQ(Enabled(*Window), NoGraphYet);
    EXPECT_FALSE(Window->HaveData());
    EXPECT_FALSE(Window->LatencyData());
    EXPECT_EQ(Window->BusyCount(), 0);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, BusyStateNestsAndNeverGoesBelowZero) {
    Window->BeginTest();
    EXPECT_EQ(Enabled(*Window), AllOff);
    // The inner pair must not free the buttons. The count goes 1, 2, 1 and they stay off until it
    // reaches 0.
    Window->BeginTest(); // the overhead measurement inside the latency test
    Window->EndTest();
    EXPECT_EQ(Enabled(*Window), AllOff);
    EXPECT_EQ(Window->BusyCount(), 1);
    Window->EndTest();
    EXPECT_EQ(Enabled(*Window), NoGraphYet);
    // If this took the count to -1, the BeginTest below would only bring it back to 0 and leave
    // the buttons enabled during a test.
    Window->EndTest(); // without a matching BeginTest
    EXPECT_EQ(Window->BusyCount(), 0);
    EXPECT_EQ(Enabled(*Window), NoGraphYet);
    Window->BeginTest();
    EXPECT_EQ(Enabled(*Window), AllOff);
    Window->EndTest();
}

TEST_F(WindowTest, SaveButtonsComeOnlyAfterAGraph) {
    ScriptIntervals({0.01L});
    Window->RunOverheadTest();
    Window->RunLatencyTest();
    EXPECT_EQ(Enabled(*Window), NoGraphYet);
    Window->RunBandwidthGraph();
    EXPECT_EQ(Enabled(*Window), AllOn);
    // A later test without a graph does not take the save buttons away, since the earlier graph is
    // still there to save.
    Window->RunOverheadTest();
    EXPECT_EQ(Enabled(*Window), AllOn);
    Window->btnScaleClick();
    Window->btnResetClick();
    EXPECT_EQ(Enabled(*Window), AllOn);
}

TEST_F(WindowTest, ClearResultsBlanksTheFourFieldsOnly) {
    for (QLineEdit* f : {Window->edAvg, Window->edMinMax, Window->edStatus, Window->edResult})
        f->setText("x");
    const QString caption = Window->windowTitle();
    Window->ClearResults();
    for (QLineEdit* f : {Window->edAvg, Window->edMinMax, Window->edStatus, Window->edResult})
        EXPECT_TRUE(f->text().isEmpty());
    EXPECT_EQ(Window->windowTitle(), caption);
}

TEST_F(WindowTest, EscapedErrorsAreShownWithTheirFullStopAndTheProgramGoesOn) {
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"Ends with a stop.", "Ends with a stop."},
        {"Ends with a bang!", "Ends with a bang!"}, // '!' sorts before '.'
        {"Value 5", "Value 5."},
        {"", ""},
    };
    // A stop is added when the last character sorts after the full stop, as letters and digits do.
    // A stop or an exclamation mark gets none, and an empty message stays empty.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.Message), c.Shown);

    Window->cboIterations->setCurrentText("abc");
    // Clicked, not called as btnBandwidthClick, so that the exception is caught on the way and
    // shown instead of ending this test.
    Window->btnBandwidth->click();
    ASSERT_EQ(Errors, std::vector<std::string>{"'abc' is not a valid integer value."});
    // The run left its busy state: the buttons are back.
    EXPECT_EQ(Window->BusyCount(), 0);
    EXPECT_EQ(Enabled(*Window), NoGraphYet);
    Window->cboIterations->setCurrentText("2");
    Window->btnBandwidth->click();
    // Still the one error from before: the second run added none.
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Window->chartBandwidth->Count(), 2);
}

// Any event handler, not only a button's, may raise: the application shows the error and
// the event loop goes on.
TEST_F(WindowTest, AnErrorFromAnyEventReachesTheErrorBox) {
    struct TThrowing : QObject {
        bool event(QEvent*) override {
            throw EChartException("Axis Minimum Value must be <= Maximum");
        }
    } receiver;
    QEvent event(QEvent::User);
    // The application catches the exception while it delivers the event and reports the event as
    // not handled, hence false.
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &event));
    EXPECT_EQ(Errors, std::vector<std::string>{"Axis Minimum Value must be <= Maximum."});
}

TEST_F(WindowTest, ACloseRequestedDuringATestWaitsForItsEnd) {
    Window->show();
    bool closedWhileBusy = false;
    bool asked = false;
    Window->OnProcessMessages = [&] {
        // The run pumps several times; the flag makes sure that close is asked for once, at the
        // first pump.
        if (!asked) {
            asked = true;
            Window->close();
            closedWhileBusy = !Window->isVisible();
        }
    };
    Window->cboIterations->setCurrentText("3");
    Window->btnBandwidth->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(closedWhileBusy);
    EXPECT_EQ(Window->chartBandwidth->Count(), 3); // the run went on to its end
    EXPECT_FALSE(Window->isVisible());             // then the window closed
}

TEST_F(WindowTest, ATestKeepsTheFocusOffTheOtherControlsAndGivesItBack) {
    Window->show();
    QApplication::setActiveWindow(Window.get());
    Window->btnOverhead->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Window->btnOverhead);
    QWidget* focusDuringTest = nullptr;
    // Qt moves the focus on when the control that has it is disabled. The window takes the focus
    // itself during the test, so that keys do not land in a control that is still enabled.
    Window->OnProgress = [&](int32_t, int32_t) { focusDuringTest = QApplication::focusWidget(); };
    Window->btnOverheadClick();
    EXPECT_EQ(focusDuringTest, Window.get()); // not the iterations box
    EXPECT_EQ(QApplication::focusWidget(), Window->btnOverhead);
}

TEST_F(WindowTest, GaugeRefusesANegativeMaximum) {
    try {
        Window->GaugeProgress->SetMaxValue(-1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Value must be between 1 and 2147483647");
    }
}

} // namespace
