// The "Under load" tab: the chase's latency while the other processors stream, one curve of
// latency over the load's bandwidth, the idle point as a line.

#include "app/LoadedTab.h"

#include "app/HierarchyTab.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "ui_LoadedTab.h"
#include "widgets/QtText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include <map>
#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

// The key under which the step, the live result and the saved runs are found. It has to stay the
// same in all of them, and it matches the name of the command-line test.
const char* const LoadedTest = "loaded-latency";

// Maps setting names to the labels seen in the window, so that ForTheWindow can word an error in
// terms of the controls. A setting added to Job needs an entry here too.
const std::map<std::string, std::string> LoadedLabels = {
    {"size", "Chase size"},      {"pages", "Pages"},   {"kernel", "Kernel"},
    {"threads", "Load threads"}, {"delays", "Delays"}, {"repeats", "Repeats"}};

// Turns the controls into a job and draws its results. Job reads and checks the settings, Starting
// marks them as those of the run shown, and Rebuild draws the live curve with the saved ones. The
// title therefore keeps describing the run on screen even when the controls are changed
// afterwards.
class TLoadedTab : public THierarchyFormTab<Ui::TLoadedTabForm> {
public:
    explicit TLoadedTab(THierarchyView& View) : THierarchyFormTab(View) {
        // The chase under load lives in main memory by default.
        OfferBlockSizes(*ui.cbLoadedSize, V.Topology);
        for (const h::KernelRow& kernel : h::KernelTable()) {
            ui.cbLoadedKernel->addItem(QtText(kernel.name));
            ui.cbLoadedKernel->setItemData(ui.cbLoadedKernel->count() - 1,
                                           QtText(kernel.description), Qt::ToolTipRole);
        }
        // Defaults come from a fresh LoadedSettings rather than being repeated here. The selection
        // follows the loop because a list that cannot be edited accepts only text it already
        // contains.
        ui.cbLoadedKernel->setCurrentText(QtText(h::LoadedSettings().kernel));
        QStringList delays;
        for (const uint64_t delay : h::LoadedSettings::DefaultDelays())
            delays << QString::number(delay);
        ui.edDelays->setText(delays.join(","));
        // The whole default list stays in view however narrow the window.
        ui.edDelays->setMinimumWidth(
            ui.edDelays->fontMetrics().horizontalAdvance(ui.edDelays->text() + "00") + 12);
        Page()->setToolTip(QtText(h::LoadedLatencyExplanation));
        ui.chartLoaded->setMinimumHeight(180);
    }

    QWidget* Settings() const override { return ui.grpLoaded; }
    std::vector<std::string> Tests() const override { return {LoadedTest}; }
    std::vector<QWidget*> Controls() const override {
        return {ui.spLoadedRepeats, ui.cbLoadedSize};
    }

    // Throws a SettingError when a control holds something unusable; no job is returned then and
    // FAsked keeps its earlier value.
    THierarchyJob Job() const override {
        h::LoadedSettings loaded;
        // Outside the try block because SizeOf is already given the window's label, while the
        // errors below name settings and need translating.
        loaded.size_bytes = SizeOf(*ui.cbLoadedSize, "Chase size");
        try {
            loaded.pages = PagesOf(*ui.cbLoadedPages);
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
        // Settings and topology are captured by value: the step runs later on the worker's thread,
        // when this method has returned and the controls may have changed.
        job.Steps.push_back({LoadedTest,
                             [loaded, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                         const auto& Reports) {
                                 return h::RunLoadedLatency(loaded, topo, Clock, Cancel, Reports);
                             },
                             h::EstimatedSeconds(loaded, V.Topology)});
        // Only remembered, not yet treated as the run shown, because describing a job does not
        // start it. The field is mutable since Job is const.
        FAsked = loaded;
        return job;
    }

    void ApplyStyle(const TChartStyle& Style) override { ui.chartLoaded->SetStyle(Style); }
    // A point moves the idle line's span and both axes: the chart is drawn anew for each.
    void Rebuild() override {
        ShowLoadedLatency(*ui.chartLoaded, Title(), LoadedCurves(V.Results), V.Dark);
    }
    std::string Phase(const std::string&) const override { return "under load"; }
    QPushButton* SaveButton(const std::string&) const override { return ui.btnSaveLoaded; }
    void SavePng(const std::string&, const std::string& FileName) override {
        ui.chartLoaded->SaveToPngFile(FileName, ui.chartLoaded->size(), 2);
    }

    std::string SavedRunShown() const override { return "drawn dotted in a colour of its own"; }

protected:
    // The old settings must be saved before they are overwritten. If the run shown had 5 repeats
    // and the new one asks for 9, FSetAside holds 5 and FRun 9, and LastRunBack can restore the 5.
    void Starting(const THierarchyJob&) override {
        FSetAside = FRun;
        FRun = FAsked;
    }
    void LastRunBack() override { FRun = FSetAside; }

private:
    // Without a run the title follows the controls; with one it follows the run's own settings.
    std::string Title() const {
        int repeats = ui.spLoadedRepeats->value();
        uint64_t size = 0;
        try {
            // The size box may hold text that doesn't parse. The error is swallowed, size stays 0,
            // and the title leaves out the "over" part.
            size = h::ParseSize(ui.cbLoadedSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        if (V.Results.HasRun(LoadedTest)) {
            repeats = FRun.repeats;
            // The size recorded in the result comes first; the requested size serves only when the
            // result has none.
            size = V.Results.ResultOf(LoadedTest).settings.value("size_bytes", FRun.size_bytes);
        }
        return "Latency under load: best of " + RunsText(std::max(1, repeats)) +
               " per point, random chase" + (size > 0 ? " over " + h::SizeName(size) : "") +
               StoppedMark(LoadedTest);
    }

    // The settings the controls last described, those of the run shown, and those of the run
    // a run under way set aside.
    mutable h::LoadedSettings FAsked;
    h::LoadedSettings FRun, FSetAside;
};

// Registers the tab at program start, with the same number the loaded-latency command uses.
const THierarchyTabRegistration LoadedTabRegistered(30, MakeHierarchyTab<TLoadedTab>);

} // namespace

// Colour 0 is kept for the live run even when there is none, so saved runs don't change colour
// when one appears. With two saved runs, the curves of the first get 1 and those of the second get
// 2.
std::vector<TLoadedCurve> LoadedCurves(const THierarchyResults& Results) {
    std::vector<TLoadedCurve> result;
    if (Results.HasRun(LoadedTest))
        for (TLoadedCurve& curve : LoadedCurvesOf(Results.ResultOf(LoadedTest))) {
            curve.ColourIndex = 0;
            result.push_back(std::move(curve));
        }
    int colour = 1;
    for (const THierarchyResults::TSavedRun* run : Results.SavedRunsOf(LoadedTest)) {
        for (TLoadedCurve& curve : LoadedCurvesOf(run->Data)) {
            curve.Name += " (" + run->Name + ")";
            curve.ColourIndex = colour;
            curve.Saved = true;
            result.push_back(std::move(curve));
        }
        // Advances per run, not per curve, so all curves of one saved run share a colour.
        ++colour;
    }
    return result;
}
