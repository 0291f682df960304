// The "Under load" tab: the chase's latency while the other processors stream, one curve of
// latency over the load's bandwidth, the idle point as a line.

#include "app/HierarchyTab.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "ui_TfrmHierarchy.h"
#include "widgets/LoadedChart.h"
#include "widgets/QtText.h"

#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

// The step in Job carries the same name that Tests returns, so a report labelled with it can be
// matched to this tab.
const char* const LoadedTest = "loaded-latency";

// Keys are the setting names a SettingError carries, values the labels the user sees; ForTheWindow
// gets the map to word an error for the window. A new control whose setting can fail needs an
// entry.
const std::map<std::string, std::string> LoadedLabels = {
    {"size", "Chase size"},      {"pages", "Pages"},   {"kernel", "Kernel"},
    {"threads", "Load threads"}, {"delays", "Delays"}, {"repeats", "Repeats"}};

class TLoadedTab : public THierarchyTab {
public:
    // The sizes, and the choice among them, are copied from cbMaxSize, so that box must be filled
    // and set before this tab is built. The copied index fits only if cbLoadedSize starts out
    // empty.
    explicit TLoadedTab(THierarchyView& View) : THierarchyTab(View) {
        Ui::TfrmHierarchy& ui = V.ui;
        // The chase under load lives in main memory by default: the sweeps' sizes.
        for (int i = 0; i < ui.cbMaxSize->count(); ++i)
            ui.cbLoadedSize->addItem(ui.cbMaxSize->itemText(i), ui.cbMaxSize->itemData(i));
        ui.cbLoadedSize->setCurrentIndex(ui.cbMaxSize->currentIndex());
        for (const h::KernelRow& kernel : h::KernelTable()) {
            ui.cbLoadedKernel->addItem(QtText(kernel.name));
            ui.cbLoadedKernel->setItemData(ui.cbLoadedKernel->count() - 1,
                                           QtText(kernel.description), Qt::ToolTipRole);
        }
        // Chosen by name and not by position, so the kernel table can be reordered without
        // changing the default.
        ui.cbLoadedKernel->setCurrentText(QtText(h::LoadedSettings().kernel));
        // Shows the default delays in the comma-separated form that Job later hands to
        // ParseDelayList, so an untouched field gives the defaults back.
        QStringList delays;
        for (const uint64_t delay : h::LoadedSettings::DefaultDelays())
            delays << QString::number(delay);
        ui.edDelays->setText(delays.join(","));
        // The whole default list stays in view however narrow the window.
        ui.edDelays->setMinimumWidth(
            ui.edDelays->fontMetrics().horizontalAdvance(ui.edDelays->text() + "00") + 12);
        ui.tabLoaded->setToolTip(QtText(h::LoadedLatencyExplanation));
        ui.chartLoaded->setMinimumHeight(180);
    }

    QWidget* Page() const override { return V.ui.tabLoaded; }
    QWidget* Settings() const override { return V.ui.grpLoaded; }
    std::vector<std::string> Tests() const override { return {LoadedTest}; }
    std::vector<QWidget*> Controls() const override {
        return {V.ui.spLoadedRepeats, V.ui.cbLoadedSize};
    }

    // Turns the controls into a job of one step, or throws a SettingError worded for the window.
    // The widgets are read here, on the calling thread, and not while the job runs.
    THierarchyJob Job() const override {
        Ui::TfrmHierarchy& ui = V.ui;
        h::LoadedSettings loaded;
        // The size has its own try block because its label is put in front of the message
        // directly; the errors of the other settings go through the label map below.
        try {
            loaded.size_bytes =
                h::ParseSize(ui.cbLoadedSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError& e) {
            throw h::SettingError("", std::string("Chase size: ") + e.what());
        }
        try {
            // Depends on the order of the items: the second one means 2M pages, and any other
            // index, even -1 for no selection, means small pages.
            loaded.pages =
                ui.cbLoadedPages->currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
            loaded.kernel = ui.cbLoadedKernel->currentText().toStdString();
            loaded.threads = h::ParseLoadThreads(ui.edLoadedThreads->text().toStdString());
            loaded.delays = h::ParseDelayList(ui.edDelays->text().toStdString());
            loaded.repeats = ui.spLoadedRepeats->value();
            h::CheckLoadedSettings(loaded, V.Topology);
        } catch (const h::SettingError& e) {
            throw h::SettingError("", ForTheWindow(e, LoadedLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        // Settings and topology are captured by value, since the step runs later on the worker's
        // thread, when the controls may already show something else.
        job.Steps.push_back(
            {LoadedTest, [loaded, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                     const auto& Reports) {
                 return h::RunLoadedLatency(loaded, topo, Clock, Cancel, Reports);
             }});
        job.Steps.back().Seconds = h::EstimatedSeconds(loaded, V.Topology);
        // Stored last, so that a job refused by an exception above leaves the settings of the
        // previous one in place.
        FSettings = loaded;
        return job;
    }

    // Passes on what Job stored and does not read the controls again, so Job must have succeeded
    // before this call.
    void Begin(const THierarchyJob&) override { V.Results.StartLoaded(FSettings); }
    void Point(const model::SeriesKey& K, const model::Point& P) override {
        V.Results.AddPoint(K, P);
        // A point moves the idle line's span and both axes: the chart is drawn anew.
        Rebuild();
    }
    void ApplyStyle(const TChartStyle& Style) override { V.ui.chartLoaded->SetStyle(Style); }
    void Rebuild() override {
        ShowLoadedLatency(*V.ui.chartLoaded, Title(), V.Results.LoadedCurves(), V.Dark);
    }
    std::string Phase(const std::string&) const override { return "under load"; }
    QPushButton* SaveButton(const std::string&) const override { return V.ui.btnSaveLoaded; }
    void SavePng(const std::string&, const std::string& FileName) override {
        V.ui.chartLoaded->SaveToPngFile(FileName, V.ui.chartLoaded->size(), 2);
    }

private:
    // Before the first run the title follows the controls; afterwards it describes the run on
    // display, even if the controls have been changed since.
    std::string Title() const {
        int repeats = V.ui.spLoadedRepeats->value();
        uint64_t size = 0;
        // A size that can't be parsed must not break the drawing: size stays 0 and the title
        // leaves out its \"over\" part. Job is where the same text raises an error.
        try {
            size = h::ParseSize(V.ui.cbLoadedSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        if (V.Results.HasLoaded()) {
            repeats = V.Results.LoadedSettings().repeats;
            // The size recorded in the result comes first; the requested one is used only when the
            // result has no such entry.
            size = V.Results.Loaded().settings.value("size_bytes",
                                                     V.Results.LoadedSettings().size_bytes);
        }
        return "Latency under load: best of " + RunsText(std::max(1, repeats)) +
               " per point, random chase" + (size > 0 ? " over " + h::SizeName(size) : "");
    }

    // Mutable because Job is const and yet has to leave the accepted settings for Begin.
    mutable h::LoadedSettings FSettings;
};

} // namespace

std::unique_ptr<THierarchyTab> MakeLoadedTab(THierarchyView& View) {
    return std::make_unique<TLoadedTab>(View);
}
