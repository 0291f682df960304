// The Sweeps tab: load-to-use latency and the bandwidth of the chosen kernels over block
// sizes, each on a chart of its own with the cache markers. A run may measure both: the
// bandwidth sweep's last results stay until its own part of the run begins.

#include "app/HierarchyTab.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "ui_TfrmHierarchy.h"
#include "widgets/QtText.h"

#include <QCheckBox>

#include <algorithm>
#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
const char* const LatencyTest = "latency-sweep";
const char* const BandwidthTest = "bandwidth-sweep";

// The engine names the setting it refuses; here it is the label of its control.
const std::map<std::string, std::string> SweepLabels = {
    {"max_size", "Maximum size"}, {"size", "Maximum size"}, {"threads", "Threads"},
    {"kernels", "Kernels"},       {"repeats", "Repeats"},   {"pages", "Pages"},
    {"pattern", "Pattern"}};

class TSweepsTab : public THierarchyTab {
public:
    explicit TSweepsTab(THierarchyView& View) : THierarchyTab(View) {
        Ui::TfrmHierarchy& ui = V.ui;
        // A check box per row of the kernel table, after the Kernels label.
        int at = ui.layBandwidth->indexOf(ui.lblKernels) + 1;
        for (const h::KernelRow& kernel : h::KernelTable()) {
            auto* box = new QCheckBox(QtText(kernel.name), ui.chkBandwidth);
            box->setObjectName(QtText(std::string("chk") + kernel.name));
            box->setToolTip(QtText(kernel.description));
            box->setChecked(kernel.window_default);
            ui.layBandwidth->insertWidget(at++, box);
            FKernelBoxes.push_back({box, kernel.name});
        }
        // Made after the form, the boxes would come last in Tab order, after Start and Save:
        // they follow the Threads field they stand beside. The widget Tab reached after Threads
        // before is reached after the last box.
        QWidget* previous = ui.edThreads;
        QWidget* const following = ui.edThreads->nextInFocusChain();
        for (const auto& [box, name] : FKernelBoxes) {
            QWidget::setTabOrder(previous, box);
            previous = box;
        }
        if (following && following != FKernelBoxes.front().first)
            QWidget::setTabOrder(previous, following);
        // Sizes offered for the maximum, smallest first: powers of four that fit and the
        // default, which is chosen.
        const uint64_t limit = h::AvailableMemoryBytes() / 2;
        const uint64_t standard = std::min(h::DefaultMaxBytes(V.Topology), limit);
        std::vector<uint64_t> sizes{standard};
        for (uint64_t bytes = MiB; bytes <= limit && bytes <= 4096 * MiB; bytes *= 4)
            if (bytes != standard)
                sizes.push_back(bytes);
        std::sort(sizes.begin(), sizes.end());
        for (const uint64_t bytes : sizes)
            ui.cbMaxSize->addItem(QtText(h::SizeName(bytes)),
                                  QVariant::fromValue<qulonglong>(bytes));
        ui.cbMaxSize->setCurrentIndex(
            ui.cbMaxSize->findData(QVariant::fromValue<qulonglong>(standard)));
        ui.splCharts->setStretchFactor(0, 1);
        ui.splCharts->setStretchFactor(1, 1);
        for (TChart* chart : {ui.chartLatency, ui.chartBandwidth})
            chart->setMinimumHeight(180);
    }

    QWidget* Page() const override { return V.ui.tabSweeps; }
    QWidget* Settings() const override { return V.ui.grpSettings; }
    std::vector<std::string> Tests() const override { return {LatencyTest, BandwidthTest}; }
    std::vector<QWidget*> Controls() const override {
        return {V.ui.spRepeats, V.ui.cbPattern, V.ui.cbMaxSize};
    }

    THierarchyJob Job() const override {
        Ui::TfrmHierarchy& ui = V.ui;
        const bool latency = ui.chkLatency->isChecked();
        const bool bandwidth = ui.chkBandwidth->isChecked();
        if (!latency && !bandwidth)
            throw h::SettingError("sweeps", "Sweeps: choose latency, bandwidth or both");
        uint64_t maxBytes = 0;
        try {
            maxBytes = h::ParseSize(ui.cbMaxSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError& e) {
            throw h::SettingError("", std::string("Maximum size: ") + e.what());
        }
        const int repeats = ui.spRepeats->value();
        h::LatencySettings l;
        l.max_bytes = maxBytes;
        l.pages = ui.cbPages->currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
        try {
            h::SetChasePattern(l, ui.cbPattern->currentText().trimmed().toStdString());
        } catch (const h::SettingError& e) {
            throw h::SettingError("", std::string("Pattern: ") + e.what());
        }
        l.repeats = repeats;
        h::BandwidthSettings b;
        b.max_bytes = maxBytes;
        b.repeats = repeats;
        b.kernels.clear();
        for (const auto& [box, kernel] : FKernelBoxes)
            if (box->isChecked())
                b.kernels.push_back(kernel);
        try {
            if (latency)
                h::CheckLatencySettings(l, V.Topology);
            if (bandwidth) {
                b.threads = h::ParseThreadList(ui.edThreads->text().trimmed().toStdString(),
                                               std::max(1u, V.Topology.logical_processors));
                h::CheckBandwidthSettings(b, V.Topology);
            }
        } catch (const h::SettingError& e) {
            throw h::SettingError("", ForTheWindow(e, SweepLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        const h::Topology& topo = V.Topology;
        if (latency)
            job.Steps.push_back({LatencyTest, [l, topo](const auto& Clock, const auto& Cancel,
                                                        const auto& Reports) {
                                     return h::RunLatencySweep(l, topo, Clock, Cancel, Reports);
                                 }});
        if (latency)
            job.Steps.back().Seconds = h::EstimatedSeconds(l, topo);
        if (bandwidth)
            job.Steps.push_back({BandwidthTest, [b, topo](const auto& Clock, const auto& Cancel,
                                                          const auto& Reports) {
                                     return h::RunBandwidthSweep(b, topo, Clock, Cancel, Reports);
                                 }});
        if (bandwidth)
            job.Steps.back().Seconds = h::EstimatedSeconds(b, topo);
        FLatency = l;
        FBandwidth = b;
        return job;
    }

    void Begin(const THierarchyJob& Job) override {
        // Both sweeps' last results go as the run starts: a run stopped during its latency
        // part must not leave the last run's bandwidth curves beside it, to be saved as its own.
        V.Results.StartRun(Job.Measures(LatencyTest), FLatency, Job.Measures(BandwidthTest),
                           FBandwidth);
    }
    void Point(const model::SeriesKey& K, const model::Point& P) override {
        if (K.test == LatencyTest) {
            V.Results.AddPoint(K, P);
            AddSweepPoint(*V.ui.chartLatency, 0, P.x, P.best);
            return;
        }
        V.Results.AddPoint(K, P);
        const int index = V.Results.BandwidthSeriesIndex(K.kernel, K.threads);
        if (index >= 0 && index < V.ui.chartBandwidth->Model().SeriesCount())
            AddSweepPoint(*V.ui.chartBandwidth, index, P.x, P.best);
    }

    void ApplyStyle(const TChartStyle& Style) override {
        V.ui.chartLatency->SetStyle(Style);
        V.ui.chartBandwidth->SetStyle(Style);
    }

    void Rebuild() override {
        const THierarchyResults& results = V.Results;
        ShowSweep(*V.ui.chartLatency, TSweepKind::Latency, LatencyTitle(), results.LatencySeries(),
                  V.Markers, V.Dark);
        ShowSweep(*V.ui.chartBandwidth, TSweepKind::Bandwidth, BandwidthTitle(),
                  results.BandwidthSeries(), V.Markers, V.Dark);
        // The sizes each sweep covers; before its first run, those the settings will cover (or
        // the default sweep's while the field holds no size).
        uint64_t maxBytes = h::DefaultMaxBytes(V.Topology);
        try {
            maxBytes = h::ParseSize(V.ui.cbMaxSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        // A sweep that has run says what it covered; one under way, what it was asked for.
        const auto covered = [](const model::Result& R, uint64_t Asked) {
            return R.settings.value("max_bytes", Asked);
        };
        const uint64_t latencyMax =
            results.HasLatency() ? covered(results.Latency(), results.LatencySettings().max_bytes)
                                 : maxBytes;
        const uint64_t bandwidthMax =
            results.HasBandwidth()
                ? covered(results.Bandwidth(), results.BandwidthSettings().max_bytes)
                : maxBytes;
        SetSweepSizeRange(*V.ui.chartLatency, 4 * KiB, latencyMax > 0 ? latencyMax : maxBytes);
        SetSweepSizeRange(*V.ui.chartBandwidth, 16 * KiB,
                          bandwidthMax > 0 ? bandwidthMax : maxBytes);
    }

    std::string Phase(const std::string& Test) const override {
        return Test == LatencyTest ? "latency" : "bandwidth";
    }
    QPushButton* SaveButton(const std::string& Test) const override {
        return Test == LatencyTest ? V.ui.btnSaveLatency : V.ui.btnSaveBandwidth;
    }
    void SavePng(const std::string& Test, const std::string& FileName) override {
        TChart& chart = Test == LatencyTest ? *V.ui.chartLatency : *V.ui.chartBandwidth;
        chart.SaveToPngFile(FileName, chart.size(), 2);
    }

private:
    // The titles describe the sweep shown, or before its first run what the settings will
    // measure.
    std::string LatencyTitle() const {
        int repeats = V.ui.spRepeats->value();
        h::LatencySettings shown;
        try {
            h::SetChasePattern(shown, V.ui.cbPattern->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
            // Refused when Start is pressed; until then the title keeps the default.
        }
        if (V.Results.HasLatency()) {
            repeats = V.Results.LatencySettings().repeats;
            shown = V.Results.LatencySettings();
        }
        return "Load-to-use latency: best of " + RunsText(std::max(1, repeats)) + " per point, " +
               h::ChasePatternText(shown) + " chase";
    }
    std::string BandwidthTitle() const {
        const int repeats = V.Results.HasBandwidth() ? V.Results.BandwidthSettings().repeats
                                                     : V.ui.spRepeats->value();
        return "Bandwidth: best of " + RunsText(std::max(1, repeats)) +
               " after a warm-up; bytes counted as STREAM counts them";
    }

    std::vector<std::pair<QCheckBox*, std::string>> FKernelBoxes;
    // The settings of the last run the controls described.
    mutable h::LatencySettings FLatency;
    mutable h::BandwidthSettings FBandwidth;
};

} // namespace

std::unique_ptr<THierarchyTab> MakeSweepsTab(THierarchyView& View) {
    return std::make_unique<TSweepsTab>(View);
}
