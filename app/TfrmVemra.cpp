#include "app/TfrmVemra.h"
#include "app/WindowCaption.h"

#include "ui_TfrmVemra.h"
#include "widgets/JpegDecoder.h"
#include "widgets/QtText.h"
#include "widgets/TChart.h"
#include "widgets/TFocusCueStyle.h"
#include "widgets/TGauge.h"
#include "widgets/VemraApplication.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>

#include <future>
#include <thread>

namespace {

std::future<std::unique_ptr<TStopWatch>>& EarlyCalibration() {
    static std::future<std::unique_ptr<TStopWatch>> calibration;
    return calibration;
}

} // namespace

void TfrmVemra::StartCalibration() {
    std::promise<std::unique_ptr<TStopWatch>> promise;
    EarlyCalibration() = promise.get_future();
    // Detached: a program that ends before it has a window does not wait for the second.
    std::thread([promise = std::move(promise)]() mutable {
        try {
            auto watch = std::make_unique<TStopWatch>();
            watch->SetMode(tmCycleCounter);
            promise.set_value(std::move(watch));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
}

TfrmVemra::TfrmVemra(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TfrmVemra>()) {
    // A fixed dialog frame: a close box, no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FUi->setupUi(this);
    GaugeProgress = FUi->GaugeProgress;
    edAvg = FUi->edAvg;
    Panel1 = FUi->Panel1;
    chartBandwidth = FUi->chartBandwidth;
    cboxGraphRealTime = FUi->cboxGraphRealTime;
    edMinMax = FUi->edMinMax;
    btnScale = FUi->btnScale;
    Series1 = &chartBandwidth->Series();
    btnGraphLatency = FUi->btnGraphLatency;
    btnSaveGraph = FUi->btnSaveGraph;
    btnSave = FUi->btnSave;
    edStatus = FUi->edStatus;
    edResult = FUi->edResult;
    btnLatency = FUi->btnLatency;
    btnOverhead = FUi->btnOverhead;
    lblIterations = FUi->lblIterations;
    cboIterations = FUi->cboIterations;
    Bevel1 = FUi->Bevel1;
    Bevel2 = FUi->Bevel2;
    btnBandwidth = FUi->btnBandwidth;
    Bevel3 = FUi->Bevel3;
    btnReset = FUi->btnReset;
    setFixedSize(635, 454);
    // Tab must show where the focus is on the two default buttons too. The window owns the
    // style; made after the buttons, it is freed after them.
    auto* focusCue = new TFocusCueStyle();
    focusCue->setParent(this);
    for (QPushButton* b : {btnGraphLatency, btnBandwidth, btnScale, btnLatency, btnOverhead,
                           btnSave, btnSaveGraph, btnReset})
        b->setStyle(focusCue);
    cboIterations->lineEdit()->setMaxLength(3);
    // The label sizes itself to its caption, keeping its left edge: the substitute font runs a
    // little wider than the one the layout was drawn with, and a clipped colon looks broken.
    lblIterations->ensurePolished();
    lblIterations->resize(lblIterations->fontMetrics().horizontalAdvance(lblIterations->text()),
                          lblIterations->height());
    // The first control in the tab order has the focus once the window is shown.
    btnGraphLatency->setFocus();
    LoadChartBackground();

    ConnectHandler(btnGraphLatency, &TfrmVemra::btnGraphLatencyClick);
    ConnectHandler(btnLatency, &TfrmVemra::btnLatencyClick);
    ConnectHandler(btnOverhead, &TfrmVemra::btnOverheadClick);
    ConnectHandler(btnBandwidth, &TfrmVemra::btnBandwidthClick);
    ConnectHandler(btnScale, &TfrmVemra::btnScaleClick);
    ConnectHandler(btnReset, &TfrmVemra::btnResetClick);
    ConnectHandler(btnSaveGraph, &TfrmVemra::btnSaveGraphClick);
    ConnectHandler(btnSave, &TfrmVemra::btnSaveClick);

    // An error in creation is shown like any other; the window is still created.
    RunGuarded([this] { FormCreate(); });
}

TfrmVemra::~TfrmVemra() {
    FormDestroy();
}

void TfrmVemra::LoadChartBackground() {
    QFile picture(":/chart-background.jpg");
    if (!picture.open(QIODevice::ReadOnly))
        return;
    // A picture that cannot be decoded leaves the plotting area black.
    try {
        chartBandwidth->SetBackgroundPicture(DecodeJpeg(picture.readAll()));
    } catch (const EJpegError&) {
    }
}

void TfrmVemra::ConnectHandler(QPushButton* Button, void (TfrmVemra::*Handler)()) {
    connect(Button, &QPushButton::clicked, this, [this, Handler] {
        RunGuarded([this, Handler] { (this->*Handler)(); });
        // A close asked for while the handler ran takes effect now that it has returned.
        if (FCloseRequested && FBusyCount == 0)
            close();
    });
}

void TfrmVemra::FormCreate() {
    if (EarlyCalibration().valid()) {
        // While the calibration runs: a first drawing of the whole window off the screen,
        // which loads the glyphs and lays out the chart, so that the first paint on the
        // screen right after it is quick.
        QPixmap rehearsal(size());
        render(&rehearsal);
        winId(); // the native window too, mapped only when shown
        try {
            FStopWatch = EarlyCalibration().get();
        } catch (...) {
            // As when the window calibrates: the stopwatch is there, the error is shown.
            FStopWatch = std::make_unique<TStopWatch>();
            throw;
        }
    } else {
        FStopWatch = std::make_unique<TStopWatch>();
        FStopWatch->SetMode(tmCycleCounter);
    }
    setWindowTitle(QtText(WindowCaption(CaptionClockHz(*FStopWatch))));
    cboIterations->setCurrentIndex(3);
    FHaveData = false;
    FLatencyData = false;
    FBusyCount = 0;
}

void TfrmVemra::FormDestroy() {
    FStopWatch.reset();
}

void TfrmVemra::BeginTest() {
    ++FBusyCount;
    if (FBusyCount == 1) {
        HoldScreen(true);
        // Disabling the focused button would hand the focus to the next control (the
        // iterations box, where typed digits would replace the count); the window keeps it
        // instead, so Enter still means the default button, and gets it back afterwards.
        FFocusBeforeTest = qobject_cast<QPushButton*>(focusWidget());
        if (FFocusBeforeTest)
            setFocus(Qt::OtherFocusReason);
        for (QPushButton* b : {btnGraphLatency, btnBandwidth, btnScale, btnLatency, btnOverhead,
                               btnSave, btnSaveGraph, btnReset})
            b->setEnabled(false);
    }
}

void TfrmVemra::EndTest() {
    if (FBusyCount == 1)
        DiscardInputMadeWhileBusy();
    --FBusyCount;
    if (FBusyCount > 0)
        return;
    for (QPushButton* b :
         {btnGraphLatency, btnBandwidth, btnScale, btnLatency, btnOverhead, btnReset})
        b->setEnabled(true);
    if (FHaveData) {
        btnSave->setEnabled(true);
        btnSaveGraph->setEnabled(true);
    }
    if (FBusyCount < 0)
        FBusyCount = 0;
    if (FFocusBeforeTest && FFocusBeforeTest->isEnabled() && focusWidget() == this)
        FFocusBeforeTest->setFocus(Qt::OtherFocusReason);
    FFocusBeforeTest = nullptr;
    HoldScreen(false);
}

void TfrmVemra::HoldScreen(bool Hold) {
    // Painting the gauge at once paints every control with a pending change too, since they
    // share the window's backing store. While a test does not pump, only the gauge may change
    // on screen, so the others take no changes until the next pump, repaint or the test's end;
    // enabling them again repaints them whole.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != GaugeProgress && !child->isWindow())
            child->setUpdatesEnabled(!Hold);
}

void TfrmVemra::DiscardInputMadeWhileBusy() {
    // Clicks and keys made while the window did not answer are still queued. They are handled
    // now, while all eight buttons are still disabled, so that none of them starts a test once
    // the buttons are back; a close request among them still waits for the test's end.
    QGuiApplication::sync();
}

void TfrmVemra::ClearResults() {
    edAvg->setText(QString());
    edMinMax->setText(QString());
    edStatus->setText(QString());
    edResult->setText(QString());
}

void TfrmVemra::ProcessMessages() {
    HoldScreen(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (FBusyCount > 0)
        HoldScreen(true);
    if (OnProcessMessages)
        OnProcessMessages();
}

void TfrmVemra::RepaintNow() {
    HoldScreen(false);
    repaint();
    if (FBusyCount > 0)
        HoldScreen(true);
}

void TfrmVemra::closeEvent(QCloseEvent* Event) {
    if (FBusyCount > 0) {
        // The running test goes on to its end, with the window on screen; then it closes.
        FCloseRequested = true;
        Event->ignore();
        return;
    }
    Event->accept();
}

void TfrmVemra::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // Enter presses the focused button, or the default button when no button has the
        // focus; a disabled button answers neither.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : btnGraphLatency;
        if (target->isEnabled())
            target->click();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TfrmVemra::btnGraphLatencyClick() {
    RunLatencyGraph();
}
void TfrmVemra::btnLatencyClick() {
    RunLatencyTest();
}
void TfrmVemra::btnOverheadClick() {
    RunOverheadTest();
}
void TfrmVemra::btnBandwidthClick() {
    RunBandwidthGraph();
}
void TfrmVemra::btnResetClick() {
    ResetChartScale();
}
