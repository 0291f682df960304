// The window's look and keyboard: its fixed frame, where every control sits, what it shows at
// start, the combo box's limits, the accelerators, the Enter key and the tab order.

#include "WindowFixture.h"

#include "app/TfrmVemra.h"
#include "platform/Clocks.h"
#include "widgets/TChart.h"
#include "widgets/VemraApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class WindowLookTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->Sizes.GraphSteps = 2;
        Window->Sizes.InnerPasses = 10;
        Window->SaveDialog1.SetHook([this](const std::string&) -> std::optional<std::string> {
            ++SaveDialogs;
            return std::nullopt;
        });
        for (QPushButton* b : Buttons())
            Clicks[b] = std::make_unique<QSignalSpy>(b, &QPushButton::clicked);
    }

    void TearDown() override {
        Clicks.clear();
        EXPECT_TRUE(Errors.empty()) << Errors.front();
        WindowTest::TearDown();
    }

    std::vector<QPushButton*> Buttons() const {
        return {Window->btnGraphLatency, Window->btnBandwidth, Window->btnScale,
                Window->btnLatency,      Window->btnOverhead,  Window->btnSave,
                Window->btnSaveGraph,    Window->btnReset};
    }

    // Shown and active, as after start, so that the focus and the accelerators work.
    void ShowActive() {
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // A key as the user types it: to whichever widget has the focus.
    void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : Window.get(), Key, Modifiers);
    }

    // The names of the buttons clicked since the last call. An accelerator presses its button
    // the way a mouse does, down and up again a moment later, so a click may still be on its way.
    std::vector<std::string> TakeClicks() {
        // Nothing may come at all; then the whole delay has passed.
        (void)QTest::qWaitFor(
            [this] {
                for (const auto& spy : Clicks)
                    if (!spy.second->isEmpty())
                        return true;
                return false;
            },
            AcceleratorDelayMs);
        std::vector<std::string> names;
        for (QPushButton* b : Buttons()) {
            if (!Clicks[b]->isEmpty())
                names.push_back(b->objectName().toStdString());
            Clicks[b]->clear();
        }
        return names;
    }

    // A graph run, so that the Save buttons come on.
    void DrawLatencyGraph() {
        Window->RunLatencyGraph();
        ASSERT_TRUE(Window->btnSave->isEnabled());
    }

    // Longer than a button takes to come up again after its accelerator.
    static constexpr int AcceleratorDelayMs = 500;

    std::map<QPushButton*, std::unique_ptr<QSignalSpy>> Clicks;
    int SaveDialogs = 0;
};

TEST_F(WindowLookTest, FrameIsAFixedDialogFrameOfTheLayoutsClientSize) {
    ShowActive();
    EXPECT_EQ(Window->size(), QSize(635, 454));
    EXPECT_EQ(Window->minimumSize(), QSize(635, 454));
    EXPECT_EQ(Window->maximumSize(), QSize(635, 454));
    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    Window->resize(800, 600);
    EXPECT_EQ(Window->size(), QSize(635, 454));
}

struct TPlace {
    const char* Name;
    const char* Parent;
    QRect Rect;
    const char* Text; // nullptr: a control without a caption
};

// Left, top, width, height from the parent's corner; captions with their accelerators.
const TPlace Layout[] = {
    {"GaugeProgress", "TfrmVemra", {0, 437, 635, 17}, nullptr},
    {"Bevel1", "TfrmVemra", {290, 3, 341, 34}, nullptr},
    {"Bevel2", "TfrmVemra", {3, 40, 628, 30}, nullptr},
    {"edAvg", "TfrmVemra", {330, 384, 302, 21}, ""},
    {"Panel1", "TfrmVemra", {8, 344, 625, 33}, nullptr},
    {"chartBandwidth", "TfrmVemra", {0, 72, 633, 265}, nullptr},
    {"cboxGraphRealTime", "TfrmVemra", {24, 352, 113, 17}, "Graph Real Time"},
    {"edMinMax", "TfrmVemra", {330, 408, 302, 21}, ""},
    {"btnScale", "TfrmVemra", {131, 352, 49, 21}, "S&cale"},
    {"btnGraphLatency", "TfrmVemra", {5, 7, 161, 25}, "&Graph Memory Latency"},
    {"btnSaveGraph", "TfrmVemra", {10, 44, 66, 23}, "Save Graph"},
    {"btnSave", "TfrmVemra", {561, 44, 66, 23}, "&Save Data"},
    {"edStatus", "TfrmVemra", {8, 384, 302, 21}, ""},
    {"edResult", "TfrmVemra", {8, 408, 302, 21}, ""},
    {"btnLatency", "TfrmVemra", {296, 8, 161, 25}, "Test Memory Latency"},
    {"btnOverhead", "TfrmVemra", {464, 8, 161, 25}, "Measure Overhead"},
    {"Bevel3", "Panel1", {331, 2, 5, 28}, nullptr},
    {"cboIterations", "Panel1", {556, 6, 63, 21}, "20"},
    {"btnBandwidth", "Panel1", {342, 5, 161, 25}, "Graph Reproducible &Bandwidth"},
    {"btnReset", "Panel1", {179, 8, 49, 21}, "&Reset"},
};

QString TextOf(QWidget* W) {
    if (auto* b = qobject_cast<QAbstractButton*>(W))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(W))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(W))
        return c->currentText();
    return {};
}

TEST_F(WindowLookTest, EveryControlSitsWhereTheLayoutPutsIt) {
    for (const TPlace& p : Layout) {
        SCOPED_TRACE(p.Name);
        auto* w = Window->findChild<QWidget*>(p.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.Parent);
        EXPECT_EQ(w->geometry(), p.Rect);
        if (p.Text) {
            EXPECT_EQ(TextOf(w), p.Text);
        }
    }
    // The label keeps its place and sizes itself to its caption, which must show whole and
    // stay clear of the combo box beside it.
    const QLabel* label = Window->lblIterations;
    EXPECT_EQ(label->parentWidget(), Window->Panel1);
    EXPECT_EQ(label->text(), "Iterations:");
    EXPECT_EQ(label->pos(), QPoint(506, 12));
    EXPECT_EQ(label->height(), 13);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_LE(label->geometry().right(), Window->cboIterations->x() - 1);
    // A later control lies above an earlier one: Scale covers the check box's right end.
    EXPECT_EQ(Window->childAt(134, 360), Window->btnScale);
    EXPECT_EQ(Window->childAt(60, 360), Window->cboxGraphRealTime);
}

TEST_F(WindowLookTest, ControlsCarryTheirStoredSettings) {
    EXPECT_TRUE(Window->btnGraphLatency->isDefault());
    EXPECT_TRUE(Window->btnLatency->isDefault());
    EXPECT_FALSE(Window->btnOverhead->isDefault());
    QStringList items;
    for (int i = 0; i < Window->cboIterations->count(); ++i)
        items << Window->cboIterations->itemText(i);
    EXPECT_EQ(items,
              QStringList({"5", "10", "15", "20", "25", "50", "100", "200", "300", "400", "500"}));
    EXPECT_TRUE(Window->cboIterations->isEditable());
    for (QLineEdit* e : {Window->edAvg, Window->edMinMax, Window->edStatus, Window->edResult}) {
        SCOPED_TRACE(e->objectName().toStdString());
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus); // the user can still select and copy
    }
}

// The result fields as drawn: black inside the sunken edge, the text in yellow.
TEST_F(WindowLookTest, ResultFieldsShowYellowTextOnBlack) {
    Window->edStatus->setText("8888888888");
    ShowActive();
    const QImage field = Window->edStatus->grab().toImage();
    EXPECT_EQ(field.pixelColor(field.width() - 6, field.height() / 2), QColor(Qt::black));
    bool yellow = false;
    for (int x = 0; x < field.width() / 2 && !yellow; ++x)
        for (int y = 0; y < field.height() && !yellow; ++y) {
            const QColor c = field.pixelColor(x, y);
            yellow = c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    EXPECT_TRUE(yellow);
}

// The save dialog is the window's child, yet keeps the toolkit's own look: its file name box is
// not a black result field, and its buttons do not take the window's small font.
TEST_F(WindowLookTest, TheWindowsStyleStaysOffTheSaveDialog) {
    ShowActive();
    QFileDialog dialog(Window.get());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("8888888888");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage box = name->grab().toImage();
    EXPECT_NE(box.pixelColor(box.width() - 6, box.height() / 2), QColor(Qt::black));
    int yellow = 0;
    for (int x = 0; x < box.width(); ++x)
        for (int y = 0; y < box.height(); ++y) {
            const QColor c = box.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    EXPECT_EQ(yellow, 0);
    const QString windowFont = Window->btnOverhead->font().family();
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        EXPECT_NE(b->font().family().toStdString(), windowFont.toStdString())
            << b->text().toStdString();
    dialog.hide();
}

TEST_F(WindowLookTest, ComboBoxTakesNoFourthCharacterAndAddsNoItem) {
    ShowActive();
    QComboBox* combo = Window->cboIterations;
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "7654");
    EXPECT_EQ(combo->currentText(), "765");
    Press(Qt::Key_Return);
    EXPECT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->findText("765"), -1);
    EXPECT_EQ(combo->currentText(), "765");
}

TEST_F(WindowLookTest, EnterWithoutAFocusedButtonStartsTheLatencyGraph) {
    ShowActive();
    for (QWidget* focus : std::initializer_list<QWidget*>{
             Window->edStatus, Window->edAvg, Window->cboIterations, Window->cboxGraphRealTime}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        Window->edStatus->clear();
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        Press(Qt::Key_Return);
        EXPECT_EQ(TakeClicks(), std::vector<std::string>{"btnGraphLatency"});
        EXPECT_TRUE(Window->edStatus->text().startsWith("Finished in "))
            << Window->edStatus->text().toStdString();
        EXPECT_EQ(Window->Series1->Count(), 2);
    }
    // Enter does not toggle the check box.
    EXPECT_TRUE(Window->cboxGraphRealTime->isChecked());
}

TEST_F(WindowLookTest, EnterPressesTheFocusedButton) {
    ShowActive();
    struct TCase {
        QPushButton* Button;
        Qt::Key Key;
    };
    for (const TCase& c :
         {TCase{Window->btnGraphLatency, Qt::Key_Return}, TCase{Window->btnScale, Qt::Key_Enter},
          TCase{Window->btnReset, Qt::Key_Return}, TCase{Window->btnOverhead, Qt::Key_Return}}) {
        SCOPED_TRACE(c.Button->objectName().toStdString());
        c.Button->setFocus();
        ASSERT_TRUE(c.Button->hasFocus());
        Press(c.Key);
        EXPECT_EQ(TakeClicks(), std::vector<std::string>{c.Button->objectName().toStdString()});
    }
    // The overhead measurement ran and wrote its result.
    EXPECT_FALSE(Window->edResult->text().isEmpty());
}

TEST_F(WindowLookTest, AltWithTheUnderlinedLetterPressesItsButton) {
    ShowActive();
    DrawLatencyGraph(); // the Save buttons answer only once a graph has been drawn
    TakeClicks();
    struct TCase {
        Qt::Key Key;
        const char* Button;
    };
    for (const TCase& c : {TCase{Qt::Key_G, "btnGraphLatency"}, TCase{Qt::Key_B, "btnBandwidth"},
                           TCase{Qt::Key_R, "btnReset"}, TCase{Qt::Key_C, "btnScale"},
                           TCase{Qt::Key_S, "btnSave"}}) {
        SCOPED_TRACE(c.Button);
        Window->edResult->setFocus(); // wherever the focus is
        Press(c.Key, Qt::AltModifier);
        EXPECT_EQ(TakeClicks(), std::vector<std::string>{c.Button});
    }
    EXPECT_EQ(SaveDialogs, 1);
    // The bandwidth graph ran with the iterations of the combo box.
    EXPECT_EQ(Window->Series1->Count(), 20);
}

TEST_F(WindowLookTest, DisabledButtonsAnswerNeitherEnterNorTheirAccelerator) {
    ShowActive();
    // Before any graph only the Save buttons are off.
    Window->edStatus->setFocus();
    Press(Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(TakeClicks().empty());
    EXPECT_EQ(SaveDialogs, 0);
    // While a test runs all eight are off.
    Window->BeginTest();
    for (Qt::Key key : {Qt::Key_G, Qt::Key_B, Qt::Key_R, Qt::Key_C, Qt::Key_S})
        Press(key, Qt::AltModifier);
    for (QWidget* focus :
         std::initializer_list<QWidget*>{Window->edStatus, Window->cboIterations}) {
        focus->setFocus();
        Press(Qt::Key_Return);
    }
    EXPECT_TRUE(TakeClicks().empty());
    Window->EndTest();
    EXPECT_TRUE(Window->edStatus->text().isEmpty());
}

// Tab shows where the focus is on every button, the two default buttons too, which keep their
// default look whenever they do not have the focus.
TEST_F(WindowLookTest, TabShowsTheFocusOnEveryButtonTheDefaultOnesToo) {
    ShowActive();
    for (QPushButton* b : {Window->btnLatency, Window->btnOverhead, Window->btnGraphLatency}) {
        SCOPED_TRACE(b->objectName().toStdString());
        Window->edStatus->setFocus();
        const QImage before = b->grab().toImage();
        for (int i = 0; i < 20 && QApplication::focusWidget() != b; ++i)
            Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), b);
        const QImage focused = b->grab().toImage();
        Press(Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), b);
        const QImage after = b->grab().toImage();
        EXPECT_NE(focused, after);
        EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(Window->btnGraphLatency->isDefault());
    EXPECT_TRUE(Window->btnLatency->isDefault());
}

TEST_F(WindowLookTest, FocusStartsOnGraphLatencyAndTabFollowsTheLayoutOrder) {
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), Window->btnGraphLatency);
    // With the Save buttons on, every stop in the order; the panel and the chart take no focus.
    Window->btnSave->setEnabled(true);
    Window->btnSaveGraph->setEnabled(true);
    const std::vector<std::string> order = {
        "cboIterations", "btnBandwidth", "btnReset",     "edAvg",          "cboxGraphRealTime",
        "edMinMax",      "btnScale",     "btnSaveGraph", "btnSave",        "edStatus",
        "edResult",      "btnLatency",   "btnOverhead",  "btnGraphLatency"};
    std::vector<std::string> walked;
    for (size_t i = 0; i < order.size(); ++i) {
        Press(Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(walked, order);
    // Disabled buttons are passed over.
    Window->btnSave->setEnabled(false);
    Window->btnSaveGraph->setEnabled(false);
    Window->btnScale->setFocus();
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Window->edStatus);
    // Shift+Tab walks back.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Window->btnScale);
}

} // namespace
