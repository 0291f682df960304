#include "app/TfrmHierarchy.h"
#include "resultfile/CoreToCoreAnalysis.h"

#include "ui_TfrmHierarchy.h"

#include "widgets/FileDialogSetup.h"
#include "widgets/LoadedChart.h"

#include "app/ResultPictures.h"
#include "resultfile/SummaryTable.h"

#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "widgets/VemraApplication.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <map>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

using TLabels = std::map<std::string, std::string>;

// The engine names the setting it refuses; here it is the label of its control.
const TLabels SweepLabels = {{"max_size", "Maximum size"}, {"size", "Maximum size"},
                             {"threads", "Threads"},       {"kernels", "Kernels"},
                             {"repeats", "Repeats"},       {"pages", "Pages"},
                             {"pattern", "Pattern"}};
const TLabels OtherLabels = {{"cpus", "Processors"},
                             {"kind", "Kind"},
                             {"repeats", "Repeats"},
                             {"size", "Memory size"},
                             {"threads", "Threads"}};
const TLabels LoadedLabels = {{"size", "Chase size"}, {"pages", "Pages"},
                              {"kernel", "Kernel"},   {"threads", "Load threads"},
                              {"delays", "Delays"},   {"repeats", "Repeats"}};

std::string ForTheWindow(const h::SettingError& Error, const TLabels& Labels = SweepLabels) {
    const auto found = Labels.find(Error.field);
    return found == Labels.end() ? Error.what() : found->second + ": " + Error.what();
}

std::string Lower(std::string Text) {
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

std::string Fixed(double Value, int Decimals) {
    return QString::number(Value, 'f', Decimals).toStdString();
}

// "1 point", "3 points".
QString Count(size_t N, const char* One, const char* Many) {
    return QString("%1 %2").arg(N).arg(N == 1 ? One : Many);
}

std::string Runs(int N) {
    return std::to_string(N) + (N == 1 ? " run" : " runs");
}

// Page sizes as the Pages box writes them.
std::string PagesName(h::PageMode Mode) {
    return Mode == h::PageMode::Huge2M ? "2M" : "4K";
}

// Every status line is one or more sentences: "Saved: the latency sweep to x.json."
QString Sentence(QString Text) {
    Text = Text.trimmed();
    if (!Text.isEmpty() && !Text.endsWith('.') && !Text.endsWith("..."))
        Text += '.';
    return Text;
}

// The save dialog: the filter chosen gives a name without an extension its extension.
QString AskSaveName(QWidget* Parent, const QString& Caption, const QString& Filter) {
    QFileDialog dialog(Parent, Caption, QString(), Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    PrepareFileDialog(dialog);
    const auto suffixOf = [](const QString& NameFilter) {
        // "Result (*.json)" -> "json"
        const qsizetype star = NameFilter.indexOf("*.");
        return star < 0 ? QString()
                        : NameFilter.mid(star + 2).section(')', 0, 0).section(' ', 0, 0);
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, suffixOf](const QString& F) { dialog.setDefaultSuffix(suffixOf(F)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QStringList AskOpenNames(QWidget* Parent, const QString& Caption, const QString& Filter) {
    QFileDialog dialog(Parent, Caption, QString(), Filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    PrepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TfrmHierarchy::TfrmHierarchy(QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TfrmHierarchy>()) {
    ui->setupUi(this);
    // A check box per row of the kernel table, after the Kernels label.
    int at = ui->layBandwidth->indexOf(ui->lblKernels) + 1;
    for (const h::KernelRow& kernel : h::KernelTable()) {
        auto* box = new QCheckBox(Q(kernel.name), ui->chkBandwidth);
        box->setObjectName(Q(std::string("chk") + kernel.name));
        box->setToolTip(Q(kernel.description));
        box->setChecked(kernel.window_default);
        ui->layBandwidth->insertWidget(at++, box);
        FKernelBoxes.push_back({box, kernel.name});
    }
    FTopology = h::ReadTopology();
    FMachine = rf::MachineJson(FTopology);
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        FMarkers.push_back({cache.Label(), cache.bytes});

    // Sizes offered for the maximum, smallest first: powers of four that fit and the default,
    // which is chosen.
    const uint64_t limit = h::AvailableMemoryBytes() / 2;
    const uint64_t standard = std::min(h::DefaultMaxBytes(FTopology), limit);
    std::vector<uint64_t> sizes{standard};
    for (uint64_t bytes = MiB; bytes <= limit && bytes <= 4096 * MiB; bytes *= 4)
        if (bytes != standard)
            sizes.push_back(bytes);
    std::sort(sizes.begin(), sizes.end());
    for (const uint64_t bytes : sizes)
        ui->cbMaxSize->addItem(Q(h::SizeName(bytes)), QVariant::fromValue<qulonglong>(bytes));
    ui->cbMaxSize->setCurrentIndex(
        ui->cbMaxSize->findData(QVariant::fromValue<qulonglong>(standard)));
    // The chase under load lives in main memory by default: the same sizes.
    for (int i = 0; i < ui->cbMaxSize->count(); ++i)
        ui->cbLoadedSize->addItem(ui->cbMaxSize->itemText(i), ui->cbMaxSize->itemData(i));
    ui->cbLoadedSize->setCurrentIndex(ui->cbMaxSize->currentIndex());
    for (const h::KernelRow& kernel : h::KernelTable()) {
        ui->cbLoadedKernel->addItem(Q(kernel.name));
        ui->cbLoadedKernel->setItemData(ui->cbLoadedKernel->count() - 1, Q(kernel.description),
                                        Qt::ToolTipRole);
    }
    ui->cbLoadedKernel->setCurrentText(Q(h::LoadedSettings().kernel));
    QStringList delays;
    for (const uint64_t delay : h::LoadedSettings::DefaultDelays())
        delays << QString::number(delay);
    ui->edDelays->setText(delays.join(","));
    ui->tabLoaded->setToolTip(Q(h::LoadedLatencyExplanation));
    ui->tabCoreToCore->setToolTip(Q(h::CoreToCoreExplanation));
    ui->tabSummary->setToolTip(Q(h::SummaryExplanation));
    // The window opens on the machine in one table.
    ui->tabTests->setCurrentWidget(ui->tabSummary);

    ui->btnStop->setEnabled(false);
    ui->pbProgress->setRange(0, 1);
    ui->pbProgress->setValue(0);
    ui->splCharts->setStretchFactor(0, 1);
    ui->splCharts->setStretchFactor(1, 1);
    ui->dockCompare->hide();
    ui->twCompare->setColumnCount(6);
    ui->twCompare->setHorizontalHeaderLabels(
        {"Point", "Saved", "Now", "Change %", "Noise %", "Verdict"});
    ui->twCompare->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->twCompare->verticalHeader()->hide();
    ui->twCompare->horizontalHeader()->setStretchLastSection(true);
    resizeDocks({ui->dockCompare}, {240}, Qt::Vertical);
    for (TChart* chart : {ui->chartLatency, ui->chartBandwidth, ui->chartLoaded})
        chart->setMinimumHeight(180);

    AskSaveFileName = [this](const QString& Caption, const QString& Filter) {
        return AskSaveName(this, Caption, Filter);
    };
    AskOpenFileNames = [this](const QString& Caption, const QString& Filter) {
        return AskOpenNames(this, Caption, Filter);
    };

    connect(ui->btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(ui->btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(ui->btnSaveLatency, &QPushButton::clicked, this,
            [this] { SaveClicked("latency-sweep"); });
    connect(ui->btnSaveBandwidth, &QPushButton::clicked, this,
            [this] { SaveClicked("bandwidth-sweep"); });
    connect(ui->btnSaveLoaded, &QPushButton::clicked, this,
            [this] { SaveClicked("loaded-latency"); });
    connect(ui->btnSaveSummary, &QPushButton::clicked, this, [this] { SaveClicked("summary"); });
    connect(ui->btnSaveCoreToCore, &QPushButton::clicked, this,
            [this] { SaveClicked("core-to-core"); });
    // Each tab shows the save buttons of its own tests.
    connect(ui->tabTests, &QTabWidget::currentChanged, this, [this] { UpdateSaveButtons(); });
    connect(ui->btnCompare, &QPushButton::clicked, this, [this] { CompareClicked(); });
    connect(ui->btnClearSaved, &QPushButton::clicked, this, [this] { ClearSavedClicked(); });
    // Before a sweep has run its chart shows what the settings will measure.
    connect(ui->spRepeats, &QSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    connect(ui->cbPattern, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(); });
    connect(ui->cbMaxSize, &QComboBox::currentTextChanged, this, [this] { ControlsChanged(); });
    connect(ui->spLoadedRepeats, &QSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    connect(ui->cbLoadedSize, &QComboBox::currentTextChanged, this, [this] { ControlsChanged(); });

    ApplyPalette();
    UpdateHeader();
    UpdateSaveButtons();
    SetStatus(FTopology.HasCaches()
                  ? "Ready."
                  : "Ready: no caches reported by this system, so the charts have no markers.");
}

std::vector<QCheckBox*> TfrmHierarchy::KernelBoxes() const {
    std::vector<QCheckBox*> boxes;
    for (const auto& [box, name] : FKernelBoxes)
        boxes.push_back(box);
    return boxes;
}

TfrmHierarchy::~TfrmHierarchy() {
    FWorker.StopAndWait();
}

// ---------------------------------------------------------------------------------------
// Settings and the run

bool TfrmHierarchy::LoadedTabShown() const {
    return ui->tabTests->currentWidget() == ui->tabLoaded;
}

THierarchyJob TfrmHierarchy::JobFromControls() const {
    if (ui->tabTests->currentWidget() == ui->tabSummary)
        return SummaryJobFromControls();
    if (ui->tabTests->currentWidget() == ui->tabCoreToCore)
        return CoreToCoreJobFromControls();
    return LoadedTabShown() ? LoadedJobFromControls() : SweepJobFromControls();
}

THierarchyJob TfrmHierarchy::SummaryJobFromControls() const {
    THierarchyJob job;
    job.Topology = FTopology;
    job.Latency = job.Bandwidth = false;
    job.Summary = true;
    const int effort = ui->cbSummaryEffort->currentIndex();
    job.SummarySettings.effort = effort == 0   ? h::SummaryEffort::Quick
                                 : effort == 2 ? h::SummaryEffort::Thorough
                                               : h::SummaryEffort::Normal;
    try {
        h::CheckSummarySettings(job.SummarySettings, FTopology);
    } catch (const h::SettingError& e) {
        throw h::SettingError("", ForTheWindow(e, OtherLabels));
    }
    job.CalibratedHz = FCalibratedHz;
    return job;
}

THierarchyJob TfrmHierarchy::CoreToCoreJobFromControls() const {
    THierarchyJob job;
    job.Topology = FTopology;
    job.Latency = job.Bandwidth = false;
    job.CoreToCore = true;
    h::CoreToCoreSettings& settings = job.CoreToCoreSettings;
    try {
        const std::string cpus = ui->edCpus->text().trimmed().toStdString();
        if (!cpus.empty() && Lower(cpus) != "all")
            settings.cpus = h::ParseProcessorList(cpus);
        settings.kinds = h::ParseHandoffKinds(ui->cbKind->currentText().toStdString());
        settings.repeats = ui->spC2cRepeats->value();
        h::CheckCoreToCoreSettings(settings, FTopology);
        // Unpinned, the two threads could share a processor: the figures would mean nothing.
        h::CheckPinning(h::ChosenProcessors(settings, FTopology));
    } catch (const h::SettingError& e) {
        throw h::SettingError("", ForTheWindow(e, OtherLabels));
    }
    job.CalibratedHz = FCalibratedHz;
    return job;
}

THierarchyJob TfrmHierarchy::LoadedJobFromControls() const {
    THierarchyJob job;
    job.Topology = FTopology;
    job.Latency = job.Bandwidth = false;
    job.Loaded = true;
    h::LoadedSettings& loaded = job.LoadedSettings;
    try {
        loaded.size_bytes = h::ParseSize(ui->cbLoadedSize->currentText().trimmed().toStdString());
    } catch (const h::SettingError& e) {
        throw h::SettingError("", std::string("Chase size: ") + e.what());
    }
    try {
        loaded.pages =
            ui->cbLoadedPages->currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
        loaded.kernel = ui->cbLoadedKernel->currentText().toStdString();
        loaded.threads = h::ParseLoadThreads(ui->edLoadedThreads->text().toStdString());
        loaded.delays = h::ParseDelayList(ui->edDelays->text().toStdString());
        loaded.repeats = ui->spLoadedRepeats->value();
        h::CheckLoadedSettings(loaded, FTopology);
    } catch (const h::SettingError& e) {
        throw h::SettingError("", ForTheWindow(e, LoadedLabels));
    }
    job.CalibratedHz = FCalibratedHz;
    return job;
}

THierarchyJob TfrmHierarchy::SweepJobFromControls() const {
    THierarchyJob job;
    job.Topology = FTopology;
    job.Latency = ui->chkLatency->isChecked();
    job.Bandwidth = ui->chkBandwidth->isChecked();
    if (!job.Latency && !job.Bandwidth)
        throw h::SettingError("sweeps", "Sweeps: choose latency, bandwidth or both");
    const std::string maxText = ui->cbMaxSize->currentText().trimmed().toStdString();
    uint64_t maxBytes = 0;
    try {
        maxBytes = h::ParseSize(maxText);
    } catch (const h::SettingError& e) {
        throw h::SettingError("", std::string("Maximum size: ") + e.what());
    }
    const int repeats = ui->spRepeats->value();

    auto& latency = job.LatencySettings;
    latency.max_bytes = maxBytes;
    latency.pages = ui->cbPages->currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
    latency.pattern =
        ui->cbPattern->currentIndex() == 1 ? h::ChasePattern::Sequential : h::ChasePattern::Random;
    latency.repeats = repeats;

    auto& bandwidth = job.BandwidthSettings;
    bandwidth.max_bytes = maxBytes;
    bandwidth.repeats = repeats;
    bandwidth.kernels.clear();
    for (const auto& [box, kernel] : FKernelBoxes)
        if (box->isChecked())
            bandwidth.kernels.push_back(kernel);
    try {
        if (job.Latency)
            h::CheckLatencySettings(latency, FTopology);
        if (job.Bandwidth) {
            bandwidth.threads = h::ParseThreadList(ui->edThreads->text().trimmed().toStdString(),
                                                   std::max(1u, FTopology.logical_processors));
            h::CheckBandwidthSettings(bandwidth, FTopology);
        }
    } catch (const h::SettingError& e) {
        throw h::SettingError("", ForTheWindow(e));
    }
    job.CalibratedHz = FCalibratedHz;
    return job;
}

bool TfrmHierarchy::Start() {
    if (Running())
        return false;
    THierarchyJob job;
    try {
        job = JobFromControls();
    } catch (const h::SettingError& e) {
        SetStatus("Not started: " + Q(e.what()), true);
        return false;
    }
    // After a latency sweep the bandwidth sweep's last results stay until it begins.
    const bool bandwidthLater = job.Latency && job.Bandwidth;
    FMeasuringOther = job.Summary ? "summary" : job.CoreToCore ? "core-to-core" : "";
    if (job.Loaded)
        FResults.StartLoaded(job.LoadedSettings);
    else if (!FMeasuringOther.empty())
        FResults.StartTest(FMeasuringOther);
    else
        FResults.StartRun(job.Latency, job.LatencySettings, job.Bandwidth && !bandwidthLater,
                          job.BandwidthSettings);
    FMeasuringLatency = job.Latency;
    FMeasuringBandwidth = job.Bandwidth && !bandwidthLater;
    FMeasuringLoaded = job.Loaded;
    const auto beginBandwidth = [this, settings = job.BandwidthSettings] {
        if (FMeasuringBandwidth)
            return;
        FMeasuringBandwidth = true;
        FResults.StartBandwidth(settings);
        RebuildCharts();
        UpdateSaveButtons();
    };
    RebuildCharts();
    UpdateHeader();

    THierarchyReports reports;
    reports.OnProgress = [this, beginBandwidth](const h::SweepProgress& P) {
        const std::string Phase = P.test == "latency-sweep"    ? "latency"
                                  : P.test == "loaded-latency" ? "under load"
                                  : P.test == "summary"        ? "summary"
                                  : P.test == "core-to-core"   ? "core to core"
                                                               : "bandwidth";
        if (P.test == "bandwidth-sweep")
            beginBandwidth();
        ui->pbProgress->setRange(0, static_cast<int>(P.count));
        ui->pbProgress->setValue(static_cast<int>(P.index));
        ui->pbProgress->setFormat(Q(Phase) + " %v/%m");
        // The caption says it too, for the task bar: what is measured, how much is done.
        const size_t done = MeasuredPoints();
        // (the tests read this caption: its wording stays as it is)
        setWindowTitle(QString("Memory Hierarchy - measuring %1 %2, %3 points so far")
                           .arg(Q(Phase), Q(P.what))
                           .arg(done));
        SetStatus(QString("Measuring: %1 %2, point %3 of %4...")
                      .arg(Q(Phase), Q(P.what))
                      .arg(P.index + 1)
                      .arg(P.count));
    };
    reports.OnBegin = [this, beginBandwidth](const vemra::model::Result& R) {
        if (R.test == "bandwidth-sweep")
            beginBandwidth();
        FResults.SetResult(R);
    };
    reports.OnPoint = [this, beginBandwidth](const vemra::model::SeriesKey& K,
                                             const vemra::model::Point& P) {
        if (K.test == "latency-sweep") {
            FResults.AddPoint(K, P);
            AddSweepPoint(*ui->chartLatency, 0, P.x, P.best);
        } else if (K.test == "loaded-latency") {
            FResults.AddPoint(K, P);
            // A point moves the idle line's span and both axes: the chart is drawn anew.
            RebuildLoadedChart();
        } else if (K.test == "summary") {
            FResults.AddPoint(K, P);
            RebuildSummaryView();
        } else if (K.test == "core-to-core") {
            FResults.AddPoint(K, P);
            RebuildCoreMap();
        } else {
            beginBandwidth();
            FResults.AddPoint(K, P);
            const int index = FResults.BandwidthSeriesIndex(K.kernel, K.threads);
            if (index >= 0 && index < ui->chartBandwidth->Model().SeriesCount())
                AddSweepPoint(*ui->chartBandwidth, index, P.x, P.best);
        }
        UpdateSaveButtons();
    };
    reports.OnDone = [this, beginBandwidth](const vemra::model::Result& R) {
        if (R.test == "bandwidth-sweep")
            beginBandwidth();
        FResults.SetResult(R);
        if (R.test == "summary")
            RebuildSummaryView();
        if (R.test == "core-to-core")
            RebuildCoreMap();
        UpdateHeader();
    };
    reports.OnFinished = [this](const rf::ClockRecord& Clock, double CalibratedHz, bool Stopped,
                                const std::string& Error) {
        FResults.SetClock(Clock);
        FCalibratedHz = CalibratedHz;
        const size_t points = MeasuredPoints();
        FMeasuringLatency = FMeasuringBandwidth = FMeasuringLoaded = false;
        FMeasuringOther.clear();
        SetRunning(false);
        setWindowTitle("Memory Hierarchy");
        ui->pbProgress->setFormat("%p%");
        if (!Error.empty()) {
            SetStatus(QString("Error: %1. Kept: %2 measured before it.")
                          .arg(Q(Error), Count(points, "point", "points")),
                      true);
        } else if (Stopped) {
            SetStatus(points == 0 ? QString("Stopped: no point was measured.")
                                  : QString("Stopped: %1 measured, kept and marked incomplete.")
                                        .arg(Count(points, "point", "points")));
        } else {
            ui->pbProgress->setValue(ui->pbProgress->maximum());
            SetStatus(QString("Done: %1 measured.").arg(Count(points, "point", "points")));
        }
        RebuildCharts();
        UpdateHeader();
        UpdateCompareTable();
    };
    if (!FWorker.Start(job, std::move(reports))) {
        FMeasuringLatency = FMeasuringBandwidth = FMeasuringLoaded = false;
        FMeasuringOther.clear();
        return false;
    }
    SetRunning(true);
    ui->pbProgress->setRange(0, 0); // busy until the first point starts (calibration)
    SetStatus("Starting: calibrating the clock...");
    return true;
}

void TfrmHierarchy::Stop() {
    if (!Running())
        return;
    FWorker.Stop();
    ui->btnStop->setEnabled(false);
    SetStatus("Stopping: the run ends after the point being measured...");
}

void TfrmHierarchy::SetRunning(bool Value) {
    ui->btnStart->setEnabled(!Value);
    ui->btnStop->setEnabled(Value);
    ui->grpSettings->setEnabled(!Value);
    ui->grpLoaded->setEnabled(!Value);
    ui->grpSummary->setEnabled(!Value);
    ui->grpCoreToCore->setEnabled(!Value);
    UpdateSaveButtons();
}

size_t TfrmHierarchy::MeasuredPoints() const {
    // The points of this run: a sweep it leaves out keeps its own, which are not counted.
    return (FMeasuringLatency ? FResults.Latency().PointCount() : 0) +
           (FMeasuringBandwidth ? FResults.Bandwidth().PointCount() : 0) +
           (FMeasuringLoaded ? FResults.Loaded().PointCount() : 0) +
           (FMeasuringOther == "summary" ? FResults.Summary().PointCount() : 0) +
           (FMeasuringOther == "core-to-core" ? FResults.CoreToCore().PointCount() : 0);
}

void TfrmHierarchy::UpdateSaveButtons() {
    // Only a sweep with a point can be written so that it reads back; the sweep being
    // measured is saved once its run has ended.
    ui->btnSaveLatency->setEnabled(FResults.CanSaveLatency() && !FMeasuringLatency);
    ui->btnSaveBandwidth->setEnabled(FResults.CanSaveBandwidth() && !FMeasuringBandwidth);
    ui->btnSaveLoaded->setEnabled(FResults.CanSaveLoaded() && !FMeasuringLoaded);
    ui->btnSaveSummary->setEnabled(FResults.CanSave("summary") && FMeasuringOther != "summary");
    ui->btnSaveCoreToCore->setEnabled(FResults.CanSave("core-to-core") &&
                                      FMeasuringOther != "core-to-core");
    const QWidget* shown = ui->tabTests->currentWidget();
    ui->btnSaveLatency->setVisible(shown == ui->tabSweeps);
    ui->btnSaveBandwidth->setVisible(shown == ui->tabSweeps);
    ui->btnSaveLoaded->setVisible(shown == ui->tabLoaded);
    ui->btnSaveSummary->setVisible(shown == ui->tabSummary);
    ui->btnSaveCoreToCore->setVisible(shown == ui->tabCoreToCore);
}

void TfrmHierarchy::ControlsChanged() {
    if (!Running())
        RebuildCharts();
}

void TfrmHierarchy::keyPressEvent(QKeyEvent* Event) {
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    if (enter && Event->modifiers() == Qt::NoModifier && !Running() &&
        (ui->grpSettings->isAncestorOf(focusWidget()) ||
         ui->grpLoaded->isAncestorOf(focusWidget()) ||
         ui->grpSummary->isAncestorOf(focusWidget()) ||
         ui->grpCoreToCore->isAncestorOf(focusWidget()))) {
        Start();
        return;
    }
    // Ctrl+Tab and Ctrl+Shift+Tab move between the tests' tabs wherever the focus is (the tab
    // widget alone would answer them only with the focus inside it).
    const bool control = Event->modifiers().testFlag(Qt::ControlModifier);
    if (control && (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab)) {
        const int count = ui->tabTests->count();
        const int step = Event->key() == Qt::Key_Backtab ? count - 1 : 1;
        ui->tabTests->setCurrentIndex((ui->tabTests->currentIndex() + step) % count);
        return;
    }
    QMainWindow::keyPressEvent(Event);
}

void TfrmHierarchy::SetStatus(const QString& Text, bool Problem) {
    ui->lblStatus->setText(Sentence(Text));
    // A refusal or an error stands out in the palette's own emphasis.
    ui->lblStatus->setForegroundRole(Problem ? QPalette::Link : QPalette::WindowText);
    QFont font = ui->lblStatus->font();
    font.setBold(Problem);
    ui->lblStatus->setFont(font);
}

QString TfrmHierarchy::StatusText() const {
    return ui->lblStatus->text();
}

QString TfrmHierarchy::HeaderText() const {
    return ui->lblHeader->text();
}

void TfrmHierarchy::closeEvent(QCloseEvent* Event) {
    // The run ends after its current point; the window waits for it before going.
    FWorker.StopAndWait();
    Event->accept();
}

// ---------------------------------------------------------------------------------------
// Charts, header and comparison

void TfrmHierarchy::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
        ApplyPalette();
}

void TfrmHierarchy::ApplyPalette() {
    FDark = IsDarkPalette(palette());
    const TChartStyle style = TChartStyle::FromPalette(palette());
    ui->chartLatency->SetStyle(style);
    ui->chartBandwidth->SetStyle(style);
    ui->chartLoaded->SetStyle(style);
    ui->mapCoreToCore->SetDark(FDark);
    RebuildCharts();
}

// The titles describe the sweep shown, or before its first run what the settings will measure.
std::string TfrmHierarchy::LatencyTitle() const {
    int repeats = ui->spRepeats->value();
    h::ChasePattern pattern =
        ui->cbPattern->currentIndex() == 1 ? h::ChasePattern::Sequential : h::ChasePattern::Random;
    if (FResults.HasLatency()) {
        repeats = FResults.LatencySettings().repeats;
        pattern = FResults.LatencySettings().pattern;
    }
    return "Load-to-use latency: best of " + Runs(std::max(1, repeats)) + " per point, " +
           h::ChasePatternName(pattern) + " chase";
}

std::string TfrmHierarchy::BandwidthTitle() const {
    const int repeats =
        FResults.HasBandwidth() ? FResults.BandwidthSettings().repeats : ui->spRepeats->value();
    return "Bandwidth: best of " + Runs(std::max(1, repeats)) +
           " after a warm-up; bytes counted as STREAM counts them";
}

std::string TfrmHierarchy::LoadedTitle() const {
    int repeats = ui->spLoadedRepeats->value();
    uint64_t size = 0;
    try {
        size = h::ParseSize(ui->cbLoadedSize->currentText().trimmed().toStdString());
    } catch (const h::SettingError&) {
    }
    if (FResults.HasLoaded()) {
        repeats = FResults.LoadedSettings().repeats;
        size = FResults.Loaded().settings.value("size_bytes", FResults.LoadedSettings().size_bytes);
    }
    return "Latency under load: best of " + Runs(std::max(1, repeats)) +
           " per point, random chase" + (size > 0 ? " over " + h::SizeName(size) : "");
}

void TfrmHierarchy::RebuildLoadedChart() {
    ShowLoadedLatency(*ui->chartLoaded, LoadedTitle(), FResults.LoadedCurves(), FDark);
}

void TfrmHierarchy::RebuildSummaryView() {
    const rf::RunContext context{"summary", FTopology,
                                 FMachine.value("processor", std::string("unknown processor")), ""};
    TSummaryPicture picture;
    if (FResults.Summary().settings.contains("rows")) {
        picture = SummaryPictureOf(FResults.Summary(), context);
    } else {
        picture.Title = context.processor + "; " + rf::CachesText(FTopology);
        picture.Markers = CacheMarkers(FTopology);
        picture.Lines = {"Start measures the machine in one table: latency in ns and core cycles,",
                         "read, write and copy bandwidth with one thread and with all, per cache",
                         "level and memory; the core clock; the caches found from the latency",
                         "curve; and what address translation costs."};
    }
    ui->viewSummary->SetPicture(std::move(picture));
}

void TfrmHierarchy::RebuildCoreMap() {
    const std::vector<TCoreMapData> maps = CoreMapsOf(FResults.CoreToCore());
    TCoreMapData map;
    if (!maps.empty())
        map = maps.front();
    else
        map.Title = "Core-to-core latency: Start measures each pair of processors";
    ui->mapCoreToCore->SetData(std::move(map));
    QStringList lines;
    if (FResults.CoreToCore().complete || !FMeasuringOther.empty())
        for (const vemra::resultfile::PairFindings& findings :
             vemra::resultfile::PairFindingsOf(FResults.CoreToCore()))
            lines << Q(vemra::resultfile::PairFindingsText(findings));
    ui->lblCoreSummary->setText(lines.join("\n"));
}

void TfrmHierarchy::RebuildCharts() {
    RebuildLoadedChart();
    RebuildSummaryView();
    RebuildCoreMap();
    ShowSweep(*ui->chartLatency, TSweepKind::Latency, LatencyTitle(), FResults.LatencySeries(),
              FMarkers, FDark);
    ShowSweep(*ui->chartBandwidth, TSweepKind::Bandwidth, BandwidthTitle(),
              FResults.BandwidthSeries(), FMarkers, FDark);
    // The sizes each sweep covers; before its first run, those the settings will cover (or
    // the default sweep's while the field holds no size).
    uint64_t maxBytes = h::DefaultMaxBytes(FTopology);
    try {
        maxBytes = h::ParseSize(ui->cbMaxSize->currentText().trimmed().toStdString());
    } catch (const h::SettingError&) {
    }
    // A sweep that has run says what it covered; one under way, what it was asked for.
    const auto covered = [](const vemra::model::Result& R, uint64_t Asked) {
        return R.settings.value("max_bytes", Asked);
    };
    const uint64_t latencyMax =
        FResults.HasLatency() ? covered(FResults.Latency(), FResults.LatencySettings().max_bytes)
                              : maxBytes;
    const uint64_t bandwidthMax =
        FResults.HasBandwidth()
            ? covered(FResults.Bandwidth(), FResults.BandwidthSettings().max_bytes)
            : maxBytes;
    SetSweepSizeRange(*ui->chartLatency, 4 * KiB, latencyMax > 0 ? latencyMax : maxBytes);
    SetSweepSizeRange(*ui->chartBandwidth, 16 * KiB, bandwidthMax > 0 ? bandwidthMax : maxBytes);
}

void TfrmHierarchy::UpdateHeader() {
    std::string caches;
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        caches += (caches.empty() ? "" : ", ") + cache.Label();
    if (caches.empty())
        caches = "none reported (no markers)";

    // Only the latency sweep chooses its pages.
    std::string pages = "no latency sweep yet";
    const nlohmann::json& run = FResults.Latency().settings;
    if (FResults.HasLatency() && run.value("block_bytes", uint64_t{0}) > 0) {
        const uint64_t huge = run.value("huge_page_bytes_obtained", uint64_t{0});
        pages = PagesName(FResults.LatencySettings().pages);
        if (FResults.LatencySettings().pages == h::PageMode::Huge2M) {
            pages = huge == 0
                        ? "2M asked for, none obtained: the figures are for 4K pages"
                        : "2M, " + h::SizeName(huge) + " of " +
                              h::SizeName(run.value("block_bytes", uint64_t{0})) + " obtained";
        }
    } else if (FMeasuringLatency) {
        pages = "being measured";
    }

    std::string clock = "not checked yet";
    if (const auto& record = FResults.Clock()) {
        if (record->run_hz <= 0)
            clock = "not checked (the run ended early)";
        else if (record->warnings.empty())
            clock = "steady (" + Fixed(record->calibrated_hz / 1e9, 3) + " GHz counter, " +
                    Fixed(std::fabs(record->difference_ppm), 0) + " ppm from the calibration)";
        else {
            clock = "WARNING: ";
            for (size_t i = 0; i < record->warnings.size(); ++i)
                clock += (i ? "; " : "") + record->warnings[i];
        }
    }
    const std::string processor = FMachine.value("processor", std::string("unknown processor"));
    ui->lblHeader->setText(Q("Processor: " + processor + "   Caches: " + caches +
                             "   Latency pages: " + pages + "   Clock: " + clock));
}

void TfrmHierarchy::UpdateCompareTable() {
    QTableWidget& table = *ui->twCompare;
    table.setRowCount(0);
    const auto addRow = [&table](const QStringList& Cells, bool Heading) {
        const int row = table.rowCount();
        table.insertRow(row);
        for (int column = 0; column < Cells.size(); ++column) {
            auto* item = new QTableWidgetItem(Cells[column]);
            if (Heading) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            if (column > 0 && column < 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table.setItem(row, column, item);
        }
        if (Cells.size() == 1)
            table.setSpan(row, 0, 1, table.columnCount());
    };
    for (const auto& comparison : FResults.Comparisons()) {
        addRow({Q(comparison.SavedName)}, true);
        if (!comparison.Result) {
            addRow({Q(comparison.Problem)}, false);
            continue;
        }
        const rf::Comparison& c = *comparison.Result;
        // Settings that differ explain the rows below them: they come first.
        for (const std::string& note : c.notes)
            addRow({Q("Note: " + note)}, false);
        for (const rf::CompareRow& row : c.rows)
            addRow({Q(row.label), QString::number(row.base, 'g', 4),
                    QString::number(row.now, 'g', 4), QString::number(row.change_percent, 'f', 1),
                    QString::number(row.noise_percent, 'f', 1),
                    row.mark.empty() ? QString("within the noise") : Q(row.mark)},
                   false);
        // A test of times and rates gets a mean for each, so that they do not cancel out.
        if (c.geometric_means.size() > 1)
            for (const rf::GeometricMean& m : c.geometric_means)
                addRow({QString("Geometric mean of now / saved for %1: %2 (%3)")
                            .arg(Q(m.figures))
                            .arg(m.ratio, 0, 'f', 3)
                            .arg(m.higher_is_better ? "higher is better" : "lower is better")},
                       false);
        else
            addRow(
                {QString("Geometric mean of now / saved: %1 (%2, %3)")
                     .arg(c.geometric_mean_ratio, 0, 'f', 3)
                     .arg(Q(c.unit), c.higher_is_better ? "higher is better" : "lower is better")},
                false);
        addRow({Q("Marked by " + c.method)}, false);
    }
    ui->dockCompare->setVisible(FResults.SavedRunCount() > 0);
}

// ---------------------------------------------------------------------------------------
// Files

namespace {

// How the status line and the save dialog name a test's result.
QString ResultName(const std::string& Test) {
    if (Test == "latency-sweep")
        return "the latency sweep";
    if (Test == "bandwidth-sweep")
        return "the bandwidth sweep";
    if (Test == "summary")
        return "the summary";
    if (Test == "core-to-core")
        return "core-to-core latency";
    return "latency under load";
}

// A picture as PNG, written so that a failure keeps the file that was there.
void WritePng(const QImage& Picture, const std::string& FileName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Picture.save(&buffer, "PNG"))
        throw std::runtime_error("the picture could not be encoded as PNG");
    WriteWholeFile(FileName,
                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace

void TfrmHierarchy::SaveClicked(const std::string& Test) {
    const QString name = AskSaveFileName("Save " + ResultName(Test),
                                         "Result (*.json);;Table (*.csv);;Picture (*.png)");
    if (!name.isEmpty())
        SaveResult(Test, name.toStdString());
}

void TfrmHierarchy::SaveSweep(bool Latency, const std::string& FileName) {
    SaveResult(Latency ? "latency-sweep" : "bandwidth-sweep", FileName);
}

void TfrmHierarchy::SaveResult(const std::string& Test, const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const auto slash = FileName.rfind('/');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string extension = hasDot ? Lower(FileName.substr(dot + 1)) : "";
    const QString what = ResultName(Test);
    const bool latency = Test == "latency-sweep";
    const bool loaded = Test == "loaded-latency";
    if (!FResults.CanSave(Test)) {
        SetStatus(QString("Not saved: %1 has no point measured yet.").arg(what), true);
        return;
    }
    try {
        if (extension == "json") {
            rf::WriteResultJson(FResults.DocumentOf(Test, FMachine), FileName);
        } else if (extension == "csv") {
            WriteWholeFile(FileName, FResults.CsvOf(Test));
        } else if (extension == "png" && Test == "core-to-core") {
            SaveCoreMapPng(FileName, CoreMapsOf(FResults.CoreToCore()));
        } else if (extension == "png" && Test == "summary") {
            const rf::RunContext context{"summary", FTopology,
                                         FMachine.value("processor", std::string("unknown")), ""};
            WritePng(RenderSummary(SummaryPictureOf(FResults.Summary(), context)), FileName);
        } else if (extension == "png") {
            TChart& chart = latency  ? *ui->chartLatency
                            : loaded ? *ui->chartLoaded
                                     : *ui->chartBandwidth;
            chart.SaveToPngFile(FileName, chart.size(), 2);
        } else {
            SetStatus("Not saved: choose a name ending in .json, .csv or .png.", true);
            return;
        }
    } catch (const std::exception& e) {
        SetStatus("Not saved: " + Q(e.what()), true);
        ShowException(e.what());
        return;
    }
    SetStatus(QString("Saved: %1 to %2.").arg(what, Q(FileName)));
}

void TfrmHierarchy::CompareClicked() {
    const QStringList names =
        AskOpenFileNames("Compare with saved runs", "Vemra results (*.json);;All files (*)");
    if (!names.isEmpty())
        LoadSavedRuns(names);
}

void TfrmHierarchy::LoadSavedRuns(const QStringList& FileNames) {
    QStringList problems;
    int loaded = 0;
    std::vector<QWidget*> tabs; // the tab of each saved run loaded
    for (const QString& file : FileNames) {
        try {
            const vemra::model::Result data = rf::ReadResultFile(file.toStdString());
            const std::string test =
                FResults.AddSavedRun(QFileInfo(file).fileName().toStdString(), data);
            tabs.push_back(test == "loaded-latency" ? ui->tabLoaded
                           : test == "summary"      ? ui->tabSummary
                           : test == "core-to-core" ? ui->tabCoreToCore
                                                    : ui->tabSweeps);
            ++loaded;
        } catch (const std::exception& e) {
            problems << Q(e.what());
        }
    }
    RebuildCharts();
    UpdateCompareTable();
    // Saved runs of one tab only: that tab shows them.
    if (!tabs.empty() && std::all_of(tabs.begin(), tabs.end(),
                                     [&tabs](const QWidget* T) { return T == tabs.front(); }))
        ui->tabTests->setCurrentWidget(tabs.front());
    if (!problems.isEmpty()) {
        SetStatus(QString("Loaded %1 of %2: %3")
                      .arg(loaded)
                      .arg(Count(static_cast<size_t>(FileNames.size()), "saved run", "saved runs"),
                           problems.join(" ")),
                  true);
        ShowException(problems.join("\n").toStdString());
    } else {
        SetStatus(QString("Loaded: %1, drawn in the colours of the series %2 (the legend "
                          "names the line pattern of each).")
                      .arg(Count(static_cast<size_t>(loaded), "saved run", "saved runs"),
                           loaded == 1 ? "it repeats" : "they repeat"));
    }
}

void TfrmHierarchy::ClearSavedClicked() {
    FResults.ClearSavedRuns();
    RebuildCharts();
    UpdateCompareTable();
    SetStatus("Cleared: the saved runs are no longer drawn or compared.");
}
