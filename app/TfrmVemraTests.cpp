// The four tests of the window. Each follows the same shape: blank and label the result
// fields, repaint, prepare the data, time the work with the stopwatch, show the results.

#include "app/TfrmVemra.h"

#include "common/DynamicIntegerArray.h"
#include "common/Errors.h"
#include "common/FloatChecks.h"
#include "common/FormatNumber.h"
#include "common/RandomizeArray.h"
#include "common/TextConversions.h"
#include "common/TimedKernels.h"
#include "widgets/QtText.h"
#include "widgets/TChart.h"
#include "widgets/TGauge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <exception>
#include <memory>

long double OverheadTime = 0;

namespace {

const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
// Room for the values of a bandwidth run that draws its points at the end.
constexpr int32_t MaxIterations = 501;

std::string PointLabel(int64_t Number) {
    return " " + std::to_string(Number) + " ";
}

double Seconds(long double Time) {
    return static_cast<double>(Time);
}

// A destination block of its own for one run: contiguous, and every page touched now so
// that all of it is in memory before any timing starts.
std::unique_ptr<int32_t[]> TouchedBlock(int32_t Elements) {
    std::unique_ptr<int32_t[]> block(new int32_t[static_cast<size_t>(Elements)]);
    volatile int32_t* p = block.get();
    constexpr int32_t perPage = 4096 / sizeof(int32_t);
    for (int32_t i = 0; i < Elements; i += perPage)
        p[i] = 0;
    if (Elements > 0)
        p[Elements - 1] = 0;
    return block;
}

// Leaves the busy state when an error ends a test early, so the buttons come back. The
// normal path disarms it right after its own EndTest.
class TLeaveBusyOnError {
public:
    explicit TLeaveBusyOnError(TfrmVemra& Window)
        : FWindow(Window), FUncaught(std::uncaught_exceptions()) {}
    ~TLeaveBusyOnError() {
        if (FArmed && std::uncaught_exceptions() > FUncaught)
            FWindow.EndTest();
    }
    TLeaveBusyOnError(const TLeaveBusyOnError&) = delete;
    TLeaveBusyOnError& operator=(const TLeaveBusyOnError&) = delete;
    void Disarm() { FArmed = false; }

private:
    TfrmVemra& FWindow;
    int FUncaught;
    bool FArmed = true;
};

} // namespace

void TfrmVemra::SetGauge(int32_t Max, int32_t Progress) {
    GaugeProgress->SetMaxValue(Max);
    GaugeProgress->SetProgress(Progress);
    if (OnProgress)
        OnProgress(GaugeProgress->Progress(), GaugeProgress->MaxValue());
}

void TfrmVemra::AdvanceGauge() {
    GaugeProgress->AddProgress(1);
    if (OnProgress)
        OnProgress(GaugeProgress->Progress(), GaugeProgress->MaxValue());
}

void TfrmVemra::AdvanceGaugeCallback(void* Window) {
    static_cast<TfrmVemra*>(Window)->AdvanceGauge();
}

void TfrmVemra::GaugeToMax() {
    SetGauge(GaugeProgress->MaxValue(), GaugeProgress->MaxValue());
}

void TfrmVemra::StartRecord(const char* Test) {
    FLastRecord = TTestRecord{};
    FLastRecord.Test = Test;
}

// One point of a graph: on the chart, and in the record with its label as the bare number.
void TfrmVemra::AddPoint(double Value, int64_t LabelNumber, const QColor& Colour) {
    chartBandwidth->AddPoint(Value, PointLabel(LabelNumber), Colour);
    FLastRecord.Points.emplace_back(std::to_string(LabelNumber), Value);
}

void TfrmVemra::ShowMinMax() {
    edMinMax->setText(QtText("Max = " + FormatNumber(chartBandwidth->MaxYValue(), 10, 1) +
                             ", Min = " + FormatNumber(chartBandwidth->MinYValue(), 10, 1)));
}

void TfrmVemra::RunOverheadTest() {
    StartRecord("overhead");
    edResult->setText("Measuring overhead...");
    RepaintNow();
    SetGauge(Sizes.OuterPasses, 0);
    BeginTest();
    TLeaveBusyOnError leaveBusy(*this);

    FStopWatch->Start();
    OverheadLoop(Sizes.OuterPasses, Sizes.InnerPasses, static_cast<uint32_t>(Sizes.LatencyElements),
                 TPassCallback{&TfrmVemra::AdvanceGaugeCallback, this});
    const long double t = FStopWatch->Stop();

    OverheadTime = t;
    GaugeToMax();
    edResult->setText(QtText("Overhead: " + FormatNumber(t, 10, 4) + " seconds"));
    FLastRecord.Summary = {{"seconds", Seconds(t)}};
    FLastRecord.Complete = true;
    RepaintNow();
    EndTest();
    leaveBusy.Disarm();
}

void TfrmVemra::RunLatencyTest() {
    const std::unique_ptr<int32_t[]> destination = TouchedBlock(Sizes.LatencyElements);
    StartRecord("latency");
    BeginTest();
    TLeaveBusyOnError leaveBusy(*this);
    if (OverheadTime == 0) {
        RunOverheadTest();
        StartRecord("latency"); // the measurement inside filled a record of its own
    }
    const QString kept = edResult->text();
    ClearResults();
    edResult->setText(kept);
    edStatus->setText("Testing...");
    RepaintNow();
    SetGauge(Sizes.OuterPasses, 0);
    TDynamicIntegerArray source;
    source.SetLength(Sizes.LatencyElements);
    RandomizeArray(source);

    FStopWatch->Start();
    LatencyLoop(source.Data(), destination.get(), Sizes.OuterPasses, Sizes.InnerPasses,
                static_cast<uint32_t>(Sizes.LatencyElements),
                TPassCallback{&TfrmVemra::AdvanceGaugeCallback, this});
    const long double t = FStopWatch->Stop();

    GaugeToMax();
    edStatus->setText(QtText("Finished in " + FormatNumber(t, 10, 4) + " seconds"));
    edAvg->setText(QtText("Adjusted time: " + FormatNumber(t - OverheadTime, 10, 4) + " seconds"));
    FLastRecord.Summary = {{"seconds", Seconds(t)},
                           {"adjusted_seconds", Seconds(t - OverheadTime)},
                           {"overhead_seconds", Seconds(OverheadTime)}};
    FLastRecord.Complete = true;
    EndTest();
    leaveBusy.Disarm();
}

void TfrmVemra::RunLatencyGraph() {
    const int32_t elements = Sizes.GraphSteps * Sizes.GraphStepElements;
    const std::unique_ptr<int32_t[]> destination = TouchedBlock(elements);
    StartRecord("latency-graph");
    ClearResults();
    edStatus->setText("Testing...");
    ResetChartScale();
    BeginTest();
    TLeaveBusyOnError leaveBusy(*this);
    SetupChart("Memory Latency", "assignments per second", "memory block size (kB)");
    RepaintNow();
    SetGauge(Sizes.GraphSteps, 0);
    TDynamicIntegerArray source;
    source.SetLength(elements);
    RandomizeArray(source);

    const long double assignments = static_cast<long double>(Sizes.GraphPasses) * 8;
    long double total = 0;
    double sum = 0;
    double average = 0;
    for (int32_t k = 1; k <= Sizes.GraphSteps; ++k) {
        const int32_t n = Sizes.GraphStepElements * k;
        FStopWatch->Start();
        LatencyGraphStep(source.Data(), destination.get(), static_cast<uint32_t>(n),
                         Sizes.GraphPasses);
        const long double t = FStopWatch->Stop();
        total += t;
        const double rate = CheckedToDouble(CheckedDivide(assignments, t));
        sum += rate;
        AddPoint(rate, int64_t{2} * n / 256, Yellow);
        chartBandwidth->LeftAxis().SetMaximum(1.01 * chartBandwidth->MaxYValue());
        ShowMinMax();
        average = sum / k;
        edAvg->setText(QtText("Avg = " + FormatNumber(average, 10, 1)));
        AdvanceGauge();
        if (cboxGraphRealTime->isChecked() && k > 1)
            ProcessMessages();
    }

    GaugeToMax();
    edStatus->setText(QtText("Finished in " + FormatNumber(total, 10, 4) + " seconds"));
    FLastRecord.Summary = {{"seconds", Seconds(total)},
                           {"average", average},
                           {"maximum", chartBandwidth->MaxYValue()},
                           {"minimum", chartBandwidth->MinYValue()}};
    FLastRecord.Complete = true;
    FHaveData = true;
    EndTest();
    leaveBusy.Disarm();
    FLatencyData = true;
}

void TfrmVemra::RunBandwidthGraph() {
    // A count the test cannot run is refused before anything changes: the graph, the result
    // fields and the record of the previous run stay on view and can still be saved.
    const int32_t iterations = StrToInt(Trim(cboIterations->currentText().toStdString()));
    // Zero iterations would divide zero by zero for the average, a negative count cannot
    // be a gauge's maximum, and a deferred run keeps at most 501 values.
    if (iterations < 1 || iterations > MaxIterations)
        throw EOutOfRange(
            FormatMessageText("The number of iterations must be between 1 and %d, not %d",
                              {std::to_string(MaxIterations), std::to_string(iterations)}));
    StartRecord("bandwidth");
    BeginTest();
    TLeaveBusyOnError leaveBusy(*this);
    ClearResults();
    edStatus->setText("Testing...");
    RepaintNow();
    SetupChart("Dynamic Memory Bandwidth", "Bandwidth (B /s)", "Iteration");
    ResetChartScale();
    TDynamicIntegerArray a;
    TDynamicIntegerArray b;
    a.SetLength(Sizes.BandwidthElements);
    RandomizeArray(a);
    long double total = 0;

    SetGauge(iterations, 0);
    const bool realTime = cboxGraphRealTime->isChecked();
    ProcessMessages();

    // Bytes moved per iteration: four copies, each read once and written once.
    const long double bytes = static_cast<long double>(Sizes.BandwidthElements) * 4 * 2 * 4;
    std::array<double, MaxIterations> deferred{};
    for (int32_t i = 1; i <= iterations; ++i) {
        FStopWatch->Start();
        BandwidthIteration(a, b, Sizes.BandwidthElements);
        const long double t = FStopWatch->Stop();
        total += t;
        const double bw = CheckedToDouble(CheckedDivide(bytes, t));
        if (realTime) {
            AddPoint(bw, i, Red);
            chartBandwidth->LeftAxis().SetMaximum(1.01 * chartBandwidth->MaxYValue());
            ShowMinMax();
            AdvanceGauge();
        } else {
            deferred[static_cast<size_t>(i - 1)] = bw;
        }
        if (i > 1)
            ProcessMessages();
    }

    GaugeToMax();
    edStatus->setText(QtText("Copy time " + FormatNumber(total, 6, 6) + " s"));
    const double average = CheckedToDouble(CheckedDivide(iterations * bytes, total * 1'000'000.0L));
    edAvg->setText(QtText("Avg bw: " + FormatNumber(average, 10, 3) + " MB/s"));
    if (!realTime) {
        for (int32_t i = 1; i <= iterations; ++i)
            AddPoint(deferred[static_cast<size_t>(i - 1)], i, Red);
        ShowMinMax();
        chartBandwidth->LeftAxis().SetMaximum(1.01 * chartBandwidth->MaxYValue());
    }
    FLastRecord.Summary = {{"seconds", Seconds(total)},
                           {"average_mb_per_second", average},
                           {"maximum", chartBandwidth->MaxYValue()},
                           {"minimum", chartBandwidth->MinYValue()}};
    FLastRecord.Complete = true;
    FHaveData = true;
    EndTest();
    leaveBusy.Disarm();
    FLatencyData = false;
}
