// The Sweeps tab: load-to-use latency and the bandwidth of the chosen kernels over block
// sizes, each on a chart of its own with the cache markers. A run may measure both; the sweep
// a run leaves out keeps its last results and the settings they were measured with.

#include "app/SweepsTab.h"

#include "app/HierarchyTab.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/Sizes.h"
#include "ui_SweepsTab.h"
#include "widgets/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include <algorithm>
#include <map>
#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

constexpr uint64_t KiB = 1024;
const char* const LatencyTest = "latency-sweep";
const char* const BandwidthTest = "bandwidth-sweep";

// The engine names the setting it refuses; here it is the label of its control.
const std::map<std::string, std::string> SweepLabels = {
    {"max_size", "Maximum size"}, {"size", "Maximum size"}, {"threads", "Threads"},
    {"kernels", "Kernels"},       {"repeats", "Repeats"},   {"pages", "Pages"},
    {"pattern", "Pattern"}};

// Page sizes as the Pages box writes them.
std::string PagesName(h::PageMode Mode) {
    return Mode == h::PageMode::Huge2M ? "2M" : "4K";
}

// The settings of both sweeps, as asked or as run.
struct TSweepsSettings {
    h::LatencySettings Latency;
    h::BandwidthSettings Bandwidth;
};

class TSweepsTab : public THierarchyFormTab<Ui::TSweepsTabForm> {
public:
    explicit TSweepsTab(THierarchyView& View) : THierarchyFormTab(View) {
        // A check box per row of the kernel table, after the Kernels label, in two rows so
        // that the settings fit a 1024-pixel screen at a desktop's larger fonts too.
        for (const h::KernelRow& kernel : h::KernelTable()) {
            auto* box = new QCheckBox(QtText(kernel.name), ui.chkBandwidth);
            box->setObjectName(QtText(std::string("chk") + kernel.name));
            box->setToolTip(QtText(kernel.description));
            box->setChecked(kernel.window_default);
            FKernelBoxes.push_back({box, kernel.name});
        }
        const int count = static_cast<int>(FKernelBoxes.size());
        const int columns = (count + 1) / 2;
        for (int at = 0; at < count; ++at)
            ui.layKernels->addWidget(FKernelBoxes[static_cast<size_t>(at)].first, at / columns,
                                     at % columns);
        // Tight margins inside the settings: the two charts below need the height.
        for (QLayout* inner :
             {static_cast<QLayout*>(ui.layLatency), static_cast<QLayout*>(ui.layBandwidth)})
            inner->setContentsMargins(6, 2, 6, 2);
        ui.laySettings->setContentsMargins(6, 2, 6, 4);
        ui.layKernels->setVerticalSpacing(2);
        // A list of a few counts stays in view at any font.
        const int threadsWidth = ui.edThreads->fontMetrics().horizontalAdvance("1,2,4,all") + 16;
        ui.edThreads->setMinimumWidth(threadsWidth);
        ui.edThreads->setMaximumWidth(std::max(ui.edThreads->maximumWidth(), threadsWidth));
        for (QWidget* beside :
             {static_cast<QWidget*>(ui.lblThreads), static_cast<QWidget*>(ui.edThreads),
              static_cast<QWidget*>(ui.lblKernels)})
            ui.layBandwidth->setAlignment(beside, Qt::AlignTop);
        // Made after the form, the boxes would come last in Tab order, after the save buttons:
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
        OfferBlockSizes(*ui.cbMaxSize, V.Topology);
        ui.splCharts->setStretchFactor(0, 1);
        ui.splCharts->setStretchFactor(1, 1);
        // Small enough for both charts and the comparison below them on a 768-line screen.
        for (TChart* chart : {ui.chartLatency, ui.chartBandwidth})
            chart->setMinimumHeight(100);
    }

    QWidget* Settings() const override { return ui.grpSettings; }
    std::vector<std::string> Tests() const override { return {LatencyTest, BandwidthTest}; }
    std::vector<QWidget*> Controls() const override {
        return {ui.spRepeats, ui.cbPattern, ui.cbMaxSize};
    }

    THierarchyJob Job() const override {
        const bool latency = ui.chkLatency->isChecked();
        const bool bandwidth = ui.chkBandwidth->isChecked();
        if (!latency && !bandwidth)
            throw h::SettingError("sweeps", "Sweeps: choose latency, bandwidth or both");
        const uint64_t maxBytes = SizeOf(*ui.cbMaxSize, "Maximum size");
        const int repeats = ui.spRepeats->value();
        h::LatencySettings l;
        l.max_bytes = maxBytes;
        l.pages = PagesOf(*ui.cbPages);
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
            job.Steps.push_back(
                {LatencyTest,
                 [l, topo](const auto& Clock, const auto& Cancel, const auto& Reports) {
                     return h::RunLatencySweep(l, topo, Clock, Cancel, Reports);
                 },
                 h::EstimatedSeconds(l, topo)});
        if (bandwidth)
            job.Steps.push_back(
                {BandwidthTest,
                 [b, topo](const auto& Clock, const auto& Cancel, const auto& Reports) {
                     return h::RunBandwidthSweep(b, topo, Clock, Cancel, Reports);
                 },
                 h::EstimatedSeconds(b, topo)});
        FAsked = {l, b};
        return job;
    }

    void ApplyStyle(const TChartStyle& Style) override {
        ui.chartLatency->SetStyle(Style);
        ui.chartBandwidth->SetStyle(Style);
    }

    void Rebuild() override {
        const THierarchyResults& results = V.Results;
        ShowSizePlot(*ui.chartLatency, TSizePlotKind::Latency, LatencyTitle(),
                     LatencySeries(results, FRun.Latency), V.Markers, V.Dark);
        ShowSizePlot(*ui.chartBandwidth, TSizePlotKind::Bandwidth, BandwidthTitle(),
                     BandwidthSeries(results, FRun.Bandwidth), V.Markers, V.Dark);
        // The sizes each sweep covers; before its first run, those the settings will cover (or
        // the default sweep's while the field holds no size).
        uint64_t maxBytes = h::DefaultMaxBytes(V.Topology);
        try {
            maxBytes = h::ParseSize(ui.cbMaxSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        // A sweep that has run says what it covered; one under way, what it was asked for.
        const auto covered = [&](const char* Test, uint64_t Asked) {
            const uint64_t bytes = results.HasRun(Test)
                                       ? results.ResultOf(Test).settings.value("max_bytes", Asked)
                                       : maxBytes;
            return bytes > 0 ? bytes : maxBytes;
        };
        SetSizePlotRange(*ui.chartLatency, 4 * KiB, covered(LatencyTest, FRun.Latency.max_bytes));
        SetSizePlotRange(*ui.chartBandwidth, 16 * KiB,
                         covered(BandwidthTest, FRun.Bandwidth.max_bytes));
    }

    std::string Phase(const std::string& Test) const override {
        return Test == LatencyTest ? "latency" : "bandwidth";
    }
    QPushButton* SaveButton(const std::string& Test) const override {
        return Test == LatencyTest ? ui.btnSaveLatency : ui.btnSaveBandwidth;
    }
    void SavePng(const std::string& Test, const std::string& FileName) override {
        TChart& chart = Test == LatencyTest ? *ui.chartLatency : *ui.chartBandwidth;
        chart.SaveToPngFile(FileName, chart.size(), 2);
    }

    std::string SavedRunShown() const override {
        return "drawn dashed in the colours of the series it repeats";
    }
    // Only the latency sweep chooses its pages.
    std::vector<std::string> HeaderFacts() const override {
        std::string pages = "no latency sweep yet";
        const nlohmann::json& run = V.Results.ResultOf(LatencyTest).settings;
        if (V.Results.HasRun(LatencyTest) && run.value("block_bytes", uint64_t{0}) > 0) {
            const uint64_t huge = run.value("huge_page_bytes_obtained", uint64_t{0});
            pages = PagesName(FRun.Latency.pages);
            if (FRun.Latency.pages == h::PageMode::Huge2M) {
                pages = huge == 0
                            ? "2M asked for, none obtained: the figures are for 4K pages"
                            : "2M, " + h::SizeName(huge) + " of " +
                                  h::SizeName(run.value("block_bytes", uint64_t{0})) + " obtained";
            }
        } else if (V.Results.Measuring(LatencyTest)) {
            pages = "being measured";
        }
        return {"Latency pages: " + pages};
    }

protected:
    void Starting(const THierarchyJob& Job) override {
        FSetAside = FRun;
        if (Job.Measures(LatencyTest))
            FRun.Latency = FAsked.Latency;
        if (Job.Measures(BandwidthTest))
            FRun.Bandwidth = FAsked.Bandwidth;
    }
    void Drawn(const model::SeriesKey& K, const model::Point& P) override {
        if (K.test == LatencyTest) {
            AddPlotPoint(*ui.chartLatency, 0, P.x, P.best);
            return;
        }
        const int index = BandwidthSeriesIndex(FRun.Bandwidth, K.variant, K.threads);
        if (index >= 0 && index < ui.chartBandwidth->Model().SeriesCount())
            AddPlotPoint(*ui.chartBandwidth, index, P.x, P.best);
    }
    void LastRunBack() override { FRun = FSetAside; }

private:
    // The titles describe the sweep shown, or before its first run what the settings will
    // measure.
    std::string LatencyTitle() const {
        int repeats = ui.spRepeats->value();
        h::LatencySettings shown;
        try {
            h::SetChasePattern(shown, ui.cbPattern->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
            // Refused when Start is pressed; until then the title keeps the default.
        }
        if (V.Results.HasRun(LatencyTest)) {
            repeats = FRun.Latency.repeats;
            shown = FRun.Latency;
        }
        return "Load-to-use latency: best of " + RunsText(std::max(1, repeats)) + " per point, " +
               h::ChasePatternText(shown) + " chase" + StoppedMark(LatencyTest);
    }
    std::string BandwidthTitle() const {
        const int repeats =
            V.Results.HasRun(BandwidthTest) ? FRun.Bandwidth.repeats : ui.spRepeats->value();
        return "Bandwidth: best of " + RunsText(std::max(1, repeats)) +
               " after a warm-up; bytes counted as STREAM counts them" + StoppedMark(BandwidthTest);
    }

    std::vector<std::pair<QCheckBox*, std::string>> FKernelBoxes;
    // The settings the controls last described, those of the runs shown, and those of the
    // runs a run under way set aside.
    mutable TSweepsSettings FAsked;
    TSweepsSettings FRun, FSetAside;
};

const THierarchyTabRegistration SweepsTabRegistered(20, MakeHierarchyTab<TSweepsTab>);

} // namespace

std::string LatencySeriesName(const h::LatencySettings& Settings) {
    // The pages as the tab's Pages box names them.
    return h::LatencySeriesKey(Settings).pattern + " " + PagesName(Settings.pages);
}

int BandwidthSeriesIndex(const h::BandwidthSettings& Settings, const std::string& Kernel,
                         unsigned Threads) {
    const auto& kernels = Settings.kernels;
    const auto& threads = Settings.threads;
    const auto k = std::find(kernels.begin(), kernels.end(), Kernel);
    const auto t = std::find(threads.begin(), threads.end(), Threads);
    if (k == kernels.end() || t == threads.end())
        return -1;
    return static_cast<int>((k - kernels.begin()) * static_cast<long>(threads.size()) +
                            (t - threads.begin()));
}

std::vector<TSizePlotSeries> LatencySeries(const THierarchyResults& Results,
                                           const h::LatencySettings& Settings) {
    std::vector<TSizePlotSeries> result;
    if (Results.HasRun(LatencyTest)) {
        TSizePlotSeries live{LatencySeriesName(Settings), {}, 0, false, {}, 0};
        for (const model::Series& series : Results.ResultOf(LatencyTest).series)
            for (const TSizePlotPoint& p : PlotPointsOf(series))
                live.Points.push_back(p);
        result.push_back(std::move(live));
    }
    int source = 0;
    for (const THierarchyResults::TSavedRun* run : Results.SavedRunsOf(LatencyTest)) {
        for (const model::Series& series : run->Data.series)
            result.push_back({run->Name, PlotPointsOf(series), 0, true, run->Name, source});
        ++source;
    }
    return result;
}

std::vector<TSizePlotSeries> BandwidthSeries(const THierarchyResults& Results,
                                             const h::BandwidthSettings& Settings) {
    std::vector<TSizePlotSeries> result;
    const bool live = Results.HasRun(BandwidthTest);
    if (live) {
        for (const std::string& kernel : Settings.kernels)
            for (const unsigned threads : Settings.threads)
                result.push_back({model::SeriesLabel(h::BandwidthSeriesKey(kernel, threads)),
                                  {},
                                  BandwidthSeriesIndex(Settings, kernel, threads),
                                  false,
                                  {},
                                  0});
        for (const model::Series& series : Results.ResultOf(BandwidthTest).series) {
            const int index =
                BandwidthSeriesIndex(Settings, series.key.variant, series.key.threads);
            if (index >= 0)
                result[static_cast<size_t>(index)].Points = PlotPointsOf(series);
        }
    }
    // Saved series of a kernel and thread count not measured now get colours after the
    // live ones, the same for every file.
    const int liveCount = static_cast<int>(result.size());
    std::vector<model::SeriesKey> others;
    int source = 0;
    for (const THierarchyResults::TSavedRun* run : Results.SavedRunsOf(BandwidthTest)) {
        for (const model::Series& series : run->Data.series) {
            int colour =
                live ? BandwidthSeriesIndex(Settings, series.key.variant, series.key.threads) : -1;
            if (colour < 0) {
                auto it = std::find(others.begin(), others.end(), series.key);
                if (it == others.end()) {
                    others.push_back(series.key);
                    it = others.end() - 1;
                }
                colour = liveCount + static_cast<int>(it - others.begin());
            }
            result.push_back({model::SeriesLabel(series.key) + " (" + run->Name + ")",
                              PlotPointsOf(series), colour, true, run->Name, source});
        }
        ++source;
    }
    return result;
}
