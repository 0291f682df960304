#pragma once
// The main window: its controls, its state, the four tests, the chart operations and the
// report writer. Every test runs to completion inside the click handler of its button.

#include "app/TSaveDialog.h"
#include "common/StopWatch.h"
#include "common/TestRecord.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QColor;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class TChart;
class TChartSeries;
class TGauge;

namespace Ui {
class TfrmVemra;
}

// Seconds of the last overhead measurement; 0 until the first. Never reset.
extern long double OverheadTime;

// The work the tests do. The window always uses the defaults; tests of the window shrink
// them so that a run takes milliseconds.
struct TTestSizes {
    int32_t OuterPasses = 20;
    int32_t InnerPasses = 20'000'000;
    int32_t LatencyElements = 2'000'000;
    int32_t GraphSteps = 512;
    int32_t GraphStepElements = 1024;
    int32_t GraphPasses = 25'000;
    int32_t BandwidthElements = 2'000'000;
};

class TfrmVemra : public QWidget {
    Q_OBJECT
public:
    explicit TfrmVemra(QWidget* Parent = nullptr);
    ~TfrmVemra() override;

    // Starts the stopwatch's one-second calibration on a thread of its own, so that the
    // second passes while Qt starts and the window is built: the next window made takes that
    // stopwatch, waiting for it if it must, instead of calibrating one itself.
    static void StartCalibration();

    // Components, named as the form names them.
    TGauge* GaugeProgress;
    QLineEdit* edAvg;
    QFrame* Panel1;
    TChart* chartBandwidth;
    QCheckBox* cboxGraphRealTime;
    QLineEdit* edMinMax;
    QPushButton* btnScale;
    TChartSeries* Series1;
    QPushButton* btnGraphLatency;
    QPushButton* btnSaveGraph;
    QPushButton* btnSave;
    QLineEdit* edStatus;
    QLineEdit* edResult;
    QPushButton* btnLatency;
    QPushButton* btnOverhead;
    QLabel* lblIterations;
    QComboBox* cboIterations;
    QFrame* Bevel1;
    QFrame* Bevel2;
    QPushButton* btnBandwidth;
    QFrame* Bevel3;
    QPushButton* btnReset;
    TSaveDialog SaveDialog1;

    // The tests.
    void RunOverheadTest();
    void RunLatencyTest();
    void RunLatencyGraph();
    void RunBandwidthGraph();

    // Window state.
    void BeginTest();
    void EndTest();
    void ClearResults();

    // Chart operations.
    void SetupChart(const std::string& Title, const std::string& LeftTitle,
                    const std::string& BottomTitle);
    void ResetChartScale();

    // The data report.
    void WriteDataFile(const std::string& Title, const std::string& XHeader,
                       const std::string& YHeader, const std::string& FileName);
    // The report of the graph the chart holds, latency or bandwidth, under FileName.
    void SaveReport(const std::string& FileName);

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void btnGraphLatencyClick();
    void btnLatencyClick();
    void btnOverheadClick();
    void btnBandwidthClick();
    void btnScaleClick();
    void btnResetClick();
    void btnSaveGraphClick();
    void btnSaveClick();

    // Handles every pending event, then returns at once.
    void ProcessMessages();
    // Paints the whole window now, without waiting for the event loop.
    void RepaintNow();

    TStopWatch* StopWatch() const { return FStopWatch.get(); }
    bool HaveData() const { return FHaveData; }
    bool LatencyData() const { return FLatencyData; }
    int32_t BusyCount() const { return FBusyCount; }
    // The figures of the last test started, as numbers; Complete once it has run to its end.
    const TTestRecord& LastRecord() const { return FLastRecord; }

    TTestSizes Sizes;
    // Called after each pump of pending events (the command-line tool and tests watch it).
    std::function<void()> OnProcessMessages;
    // Called whenever the gauge moves (the command-line tool draws its progress bar).
    std::function<void(int32_t Progress, int32_t Max)> OnProgress;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void LoadChartBackground();
    void ConnectHandler(QPushButton* Button, void (TfrmVemra::*Handler)());
    void AdvanceGauge();
    void HoldScreen(bool Hold);
    void DiscardInputMadeWhileBusy();
    void SetGauge(int32_t Max, int32_t Progress);
    void GaugeToMax();
    void ShowMinMax();
    static void AdvanceGaugeCallback(void* Window);
    void StartRecord(const char* Test);
    void AddPoint(double Value, int64_t LabelNumber, const QColor& Colour);

    std::unique_ptr<Ui::TfrmVemra> FUi;
    bool FHaveData = false;
    bool FLatencyData = false;
    std::unique_ptr<TStopWatch> FStopWatch;
    int32_t FBusyCount = 0;
    bool FCloseRequested = false;
    QPointer<QPushButton> FFocusBeforeTest;
    TTestRecord FLastRecord;
};
