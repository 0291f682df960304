#include "app/TfrmHierarchy.h"

#include "ui_TfrmHierarchy.h"

#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "widgets/VemraApplication.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <map>
#include <QHeaderView>

#include <algorithm>
#include <cmath>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// The engine names the setting it refuses; here it is the label of its control.
std::string ForTheWindow(const h::SettingError& Error) {
    static const std::map<std::string, std::string> labels = {
        {"max_size", "Maximum size"}, {"size", "Maximum size"}, {"threads", "Threads"},
        {"kernels", "Kernels"},       {"repeats", "Repeats"},   {"pages", "Pages"},
        {"pattern", "Pattern"}};
    const auto found = labels.find(Error.field);
    return found == labels.end() ? Error.what() : found->second + ": " + Error.what();
}

std::string Lower(std::string Text) {
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

std::string Fixed(double Value, int Decimals) {
    return QString::number(Value, 'f', Decimals).toStdString();
}

} // namespace

TfrmHierarchy::TfrmHierarchy(QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TfrmHierarchy>()) {
    ui->setupUi(this);
    // A check box per row of the kernel table, before the spacer that ends the row.
    int at = 0;
    for (const h::KernelRow& kernel : h::KernelTable()) {
        auto* box = new QCheckBox(Q(kernel.name), ui->grpSettings);
        box->setObjectName(Q(std::string("chk") + kernel.name));
        box->setToolTip(Q(kernel.description));
        box->setChecked(kernel.window_default);
        ui->layKernels->insertWidget(at++, box);
        FKernelBoxes.push_back({box, kernel.name});
    }
    FTopology = h::ReadTopology();
    FMachine = rf::MachineJson(FTopology);
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        FMarkers.push_back({cache.Label(), cache.bytes});

    // Sizes offered for the maximum: the default first, then powers of four that fit.
    const uint64_t limit = h::AvailableMemoryBytes() / 2;
    const uint64_t standard = std::min(h::DefaultMaxBytes(FTopology), limit);
    ui->cbMaxSize->addItem(Q(h::SizeName(standard)));
    for (uint64_t bytes = MiB; bytes <= limit && bytes <= 4096 * MiB; bytes *= 4)
        if (bytes != standard)
            ui->cbMaxSize->addItem(Q(h::SizeName(bytes)));

    ui->btnStop->setEnabled(false);
    ui->pbProgress->setRange(0, 1);
    ui->pbProgress->setValue(0);
    ui->splCharts->setStretchFactor(0, 1);
    ui->splCharts->setStretchFactor(1, 1);
    ui->dockCompare->hide();
    ui->twCompare->setColumnCount(5);
    ui->twCompare->setHorizontalHeaderLabels({"Point", "Saved", "Now", "Change %", ""});
    ui->twCompare->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->twCompare->verticalHeader()->hide();
    ui->twCompare->horizontalHeader()->setStretchLastSection(true);
    resizeDocks({ui->dockCompare}, {170}, Qt::Vertical);
    for (TChart* chart : {ui->chartLatency, ui->chartBandwidth})
        chart->setMinimumHeight(180);

    AskSaveFileName = [this](const QString& Caption, const QString& Filter) {
        return QFileDialog::getSaveFileName(this, Caption, QString(), Filter);
    };
    AskOpenFileNames = [this](const QString& Caption, const QString& Filter) {
        return QFileDialog::getOpenFileNames(this, Caption, QString(), Filter);
    };

    connect(ui->btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(ui->btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(ui->btnSaveLatency, &QPushButton::clicked, this, [this] { SaveClicked(true); });
    connect(ui->btnSaveBandwidth, &QPushButton::clicked, this, [this] { SaveClicked(false); });
    connect(ui->btnCompare, &QPushButton::clicked, this, [this] { CompareClicked(); });
    connect(ui->btnClearSaved, &QPushButton::clicked, this, [this] { ClearSavedClicked(); });

    ApplyPalette();
    UpdateHeader();
    SetStatus(FTopology.HasCaches()
                  ? "Ready."
                  : "Ready. No caches reported by this system: the charts have no markers.");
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

THierarchyJob TfrmHierarchy::JobFromControls() const {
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
        SetStatus("Not started. " + Q(e.what()), true);
        return false;
    }
    FResults.StartRun(job.Latency, job.LatencySettings, job.Bandwidth, job.BandwidthSettings);
    RebuildCharts();
    UpdateHeader();

    THierarchyReports reports;
    reports.OnProgress = [this](const h::SweepProgress& P) {
        const QString Phase = P.test == "latency-sweep" ? "latency" : "bandwidth";
        ui->pbProgress->setRange(0, static_cast<int>(P.count));
        ui->pbProgress->setValue(static_cast<int>(P.index));
        ui->pbProgress->setFormat(Phase + " %v/%m");
        // The caption says it too, for the task bar: what is measured, how much is done.
        const size_t done = FResults.Latency().PointCount() + FResults.Bandwidth().PointCount();
        setWindowTitle(QString("Memory Hierarchy - measuring %1 %2, %3 points so far")
                           .arg(Phase, Q(P.what))
                           .arg(done));
        SetStatus(QString("Measuring %1 %2 (point %3 of %4)...")
                      .arg(Phase, Q(P.what))
                      .arg(P.index + 1)
                      .arg(P.count));
    };
    reports.OnPoint = [this](const vemra::model::SeriesKey& K, const vemra::model::Point& P) {
        FResults.AddPoint(K, P);
        if (K.test == "latency-sweep") {
            AddSweepPoint(*ui->chartLatency, 0, P.x, P.best);
            return;
        }
        const int index = FResults.BandwidthSeriesIndex(K.kernel, K.threads);
        if (index >= 0 && index < ui->chartBandwidth->Model().SeriesCount())
            AddSweepPoint(*ui->chartBandwidth, index, P.x, P.best);
    };
    reports.OnDone = [this](const vemra::model::Result& R) {
        FResults.SetResult(R);
        UpdateHeader();
    };
    reports.OnFinished = [this](const rf::ClockRecord& Clock, double CalibratedHz, bool Stopped,
                                const std::string& Error) {
        FResults.SetClock(Clock);
        FCalibratedHz = CalibratedHz;
        SetRunning(false);
        setWindowTitle("Memory Hierarchy");
        const size_t points = FResults.Latency().PointCount() + FResults.Bandwidth().PointCount();
        ui->pbProgress->setFormat("%p%");
        if (!Error.empty()) {
            SetStatus(QString("The run ended with an error: %1. The %2 points measured before it "
                              "are kept.")
                          .arg(Q(Error))
                          .arg(points),
                      true);
        } else if (Stopped) {
            SetStatus(QString("Stopped; the %1 points measured are kept, marked incomplete.")
                          .arg(points));
        } else {
            ui->pbProgress->setValue(ui->pbProgress->maximum());
            SetStatus(QString("Done: %1 points measured.").arg(points));
        }
        UpdateHeader();
        UpdateCompareTable();
    };
    if (!FWorker.Start(job, std::move(reports)))
        return false;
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
    SetStatus("Stopping after the point being measured...");
}

void TfrmHierarchy::SetRunning(bool Value) {
    ui->btnStart->setEnabled(!Value);
    ui->btnStop->setEnabled(Value);
    ui->grpSettings->setEnabled(!Value);
}

void TfrmHierarchy::SetStatus(const QString& Text, bool Problem) {
    ui->lblStatus->setText(Text);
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
    RebuildCharts();
}

std::string TfrmHierarchy::LatencyTitle() const {
    const auto& s = FResults.LatencySettings();
    return "Load-to-use latency: best of " + std::to_string(s.repeats) + " runs per point, " +
           h::ChasePatternName(s.pattern) + " chase";
}

std::string TfrmHierarchy::BandwidthTitle() const {
    const auto& s = FResults.BandwidthSettings();
    return "Bandwidth: best of " + std::to_string(std::max(1, s.repeats - 1)) +
           " runs after a warm-up; bytes counted as STREAM counts them";
}

void TfrmHierarchy::RebuildCharts() {
    ShowSweep(*ui->chartLatency, TSweepKind::Latency, LatencyTitle(), FResults.LatencySeries(),
              FMarkers, FDark);
    ShowSweep(*ui->chartBandwidth, TSweepKind::Bandwidth, BandwidthTitle(),
              FResults.BandwidthSeries(), FMarkers, FDark);
    // Before the first point: the sizes the run will cover, or the default sweep's.
    uint64_t maxBytes = h::DefaultMaxBytes(FTopology);
    try {
        maxBytes = h::ParseSize(ui->cbMaxSize->currentText().trimmed().toStdString());
    } catch (const h::SettingError&) {
        // The default's range until the field holds a size.
    }
    SetSweepSizeRange(*ui->chartLatency, 4 * KiB, maxBytes);
    SetSweepSizeRange(*ui->chartBandwidth, 16 * KiB, maxBytes);
}

void TfrmHierarchy::UpdateHeader() {
    std::string caches;
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        caches += (caches.empty() ? "" : ", ") + cache.Label();
    if (caches.empty())
        caches = "none reported (no markers)";

    std::string pages = "not measured yet";
    if (FResults.HasLatency() && FResults.Latency().settings.contains("block_bytes"))
        pages = rf::PagesObtained(FResults.Latency());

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
                             "   Pages: " + pages + "   Clock: " + clock));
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
            if (column > 0 && column < 4)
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
        for (const rf::CompareRow& row : c.rows)
            addRow({Q(row.label), QString::number(row.base, 'g', 4),
                    QString::number(row.now, 'g', 4), QString::number(row.change_percent, 'f', 1),
                    Q(row.mark)},
                   false);
        addRow({QString("Geometric mean of now / saved: %1 (%2, %3)")
                    .arg(c.geometric_mean_ratio, 0, 'f', 3)
                    .arg(Q(c.unit), c.higher_is_better ? "higher is better" : "lower is better")},
               false);
        for (const std::string& note : c.notes)
            addRow({Q("Note: " + note)}, false);
    }
    ui->dockCompare->setVisible(FResults.SavedRunCount() > 0);
}

// ---------------------------------------------------------------------------------------
// Files

void TfrmHierarchy::SaveClicked(bool Latency) {
    const QString name =
        AskSaveFileName(Latency ? "Save the latency sweep" : "Save the bandwidth sweep",
                        "Result (*.json);;Table (*.csv);;Picture (*.png)");
    if (!name.isEmpty())
        SaveSweep(Latency, name.toStdString());
}

void TfrmHierarchy::SaveSweep(bool Latency, const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : Lower(FileName.substr(dot + 1));
    const QString what = Latency ? "latency" : "bandwidth";
    try {
        if (extension == "json") {
            rf::WriteResultJson(Latency ? FResults.LatencyDocument(FMachine)
                                        : FResults.BandwidthDocument(FMachine),
                                FileName);
        } else if (extension == "csv") {
            WriteWholeFile(FileName, Latency ? FResults.LatencyCsv() : FResults.BandwidthCsv());
        } else if (extension == "png") {
            TChart& chart = Latency ? *ui->chartLatency : *ui->chartBandwidth;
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
    SetStatus(QString("Saved the %1 sweep to %2.").arg(what, Q(FileName)));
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
    for (const QString& file : FileNames) {
        try {
            const vemra::model::Result data = rf::ReadResultFile(file.toStdString());
            FResults.AddSavedRun(QFileInfo(file).fileName().toStdString(), data);
            ++loaded;
        } catch (const std::exception& e) {
            problems << Q(e.what());
        }
    }
    RebuildCharts();
    UpdateCompareTable();
    if (!problems.isEmpty()) {
        SetStatus(QString("Loaded %1 of %2 saved runs. %3")
                      .arg(loaded)
                      .arg(FileNames.size())
                      .arg(problems.join(" ")),
                  true);
        ShowException(problems.join("\n").toStdString());
    } else {
        SetStatus(QString("Loaded %1 saved run%2, drawn dashed.")
                      .arg(loaded)
                      .arg(loaded == 1 ? "" : "s"));
    }
}

void TfrmHierarchy::ClearSavedClicked() {
    FResults.ClearSavedRuns();
    RebuildCharts();
    UpdateCompareTable();
    SetStatus("Saved runs cleared.");
}
