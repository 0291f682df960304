// The "Misses in flight" tab: k random chains followed together by one thread, ns per load
// over k with the two segments fitted to it, and the misses in flight in a line below.

#include "app/HierarchyTab.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "resultfile/MlpTable.h"
#include "ui_MlpTab.h"
#include "widgets/MlpChart.h"
#include "widgets/QtText.h"

#include <memory>
#include <string>
#include <vector>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

// Used for the job's step and for looking up live and saved results, so all of these must share
// it.
const char* const MlpTest = "mlp";

// Setting names as errors carry them, paired with the labels of this tab's controls.
const std::map<std::string, std::string> MlpLabels = {
    {"size", "Block"}, {"pages", "Pages"}, {"max_chains", "Max chains"}, {"repeats", "Repeats"}};

// Builds a job from the controls and draws the live curve, the saved curves and the line of text
// below. It keeps no copy of the run's settings: the title reads repeats and size back from the
// result itself.
class TMlpTab : public THierarchyFormTab<Ui::TMlpTabForm> {
public:
    explicit TMlpTab(THierarchyView& View) : THierarchyFormTab(View) {
        // The chains live in main memory by default.
        OfferBlockSizes(*ui.cbMlpSize, V.Topology);
        // Doubling offers 1, 2, 4 and so on up to 256, nine entries, so that the list holds only
        // powers of two. The default selected next should be one of them.
        for (unsigned k = 1; k <= 256; k *= 2)
            ui.cbMaxChains->addItem(QString::number(k));
        ui.cbMaxChains->setCurrentText(QString::number(h::MlpSettings().max_chains));
        Page()->setToolTip(QtText(h::MissesInFlightExplanation));
        ui.chartMlp->setMinimumHeight(180);
    }

    QWidget* Settings() const override { return ui.grpMlp; }
    std::vector<std::string> Tests() const override { return {MlpTest}; }
    std::vector<QWidget*> Controls() const override { return {ui.spMlpRepeats, ui.cbMlpSize}; }

    // Collects the settings, checks them against the topology and wraps them in a single step. A
    // SettingError leaves this method with its text in the window's terms, and no job is made.
    THierarchyJob Job() const override {
        h::MlpSettings settings;
        settings.size_bytes = SizeOf(*ui.cbMlpSize, "Block");
        try {
            settings.pages = PagesOf(*ui.cbMlpPages);
            // toUInt gives 0 for text that is not a number, without throwing, so CheckMlpSettings
            // is the first place such a value could be refused.
            settings.max_chains = ui.cbMaxChains->currentText().toUInt();
            settings.repeats = ui.spMlpRepeats->value();
            h::CheckMlpSettings(settings, V.Topology);
        } catch (const h::SettingError& e) {
            throw h::SettingError("", ForTheWindow(e, MlpLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        // The lambda owns copies of the settings and topology, as it is called on another thread
        // after this method has ended. Seconds is left at its default of 0 here and filled in just
        // below.
        job.Steps.push_back(
            {MlpTest, [settings, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                    const auto& Reports) {
                 return h::RunMlp(settings, topo, Clock, Cancel, Reports);
             }});
        job.Steps.back().Seconds = h::EstimatedSeconds(settings, V.Topology);
        return job;
    }

    void ApplyStyle(const TChartStyle& Style) override { ui.chartMlp->SetStyle(Style); }
    // The chart and the text line are refreshed from the same result, so the figure below belongs
    // to the curve above it.
    void Rebuild() override {
        const model::Result& result = V.Results.ResultOf(MlpTest);
        ShowMlp(*ui.chartMlp, Title(), MlpCurveOf(result), V.Dark, SavedCurves());
        ui.lblMlpFit->setText(QtText(vemra::resultfile::MlpFigureText(result)));
    }
    std::string Phase(const std::string&) const override { return "misses in flight"; }
    QPushButton* SaveButton(const std::string&) const override { return ui.btnSaveMlp; }
    void SavePng(const std::string&, const std::string& FileName) override {
        ui.chartMlp->SaveToPngFile(FileName, ui.chartMlp->size(), 2);
    }

    std::string SavedRunShown() const override { return "drawn dotted in a colour of its own"; }

private:
    // Each saved run's curve, named by its file as the other tabs name them.
    std::vector<TMlpCurve> SavedCurves() const {
        std::vector<TMlpCurve> curves;
        for (const THierarchyResults::TSavedRun* run : V.Results.SavedRunsOf(MlpTest)) {
            TMlpCurve curve = MlpCurveOf(run->Data);
            // The run's name is added because every curve comes from the same function and could
            // otherwise look alike in the legend.
            curve.Name += " (" + run->Name + ")";
            curves.push_back(std::move(curve));
        }
        return curves;
    }

    // The controls supply the values first, and a run replaces them where its result records them.
    // If the controls say 9 repeats but the run shown recorded 5, the title says 5.
    std::string Title() const {
        int repeats = ui.spMlpRepeats->value();
        uint64_t size = 0;
        try {
            // Text that doesn't parse leaves size at 0, which drops the size from the title
            // instead of failing the redraw.
            size = h::ParseSize(ui.cbMlpSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        if (V.Results.HasRun(MlpTest)) {
            const model::Result& result = V.Results.ResultOf(MlpTest);
            repeats = model::SettingOr<int>(result, "repeats", repeats);
            size = model::SettingOr<uint64_t>(result, "size_bytes", size);
        }
        // A repeat count below 1 is shown as 1.
        return "Memory-level parallelism: best of " + RunsText(std::max(1, repeats)) +
               " per count of chains" + (size > 0 ? " over " + h::SizeName(size) : "") +
               StoppedMark(MlpTest);
    }
};

// Registers the tab during static initialization; MakeHierarchyTab is passed as the function that
// creates it.
const THierarchyTabRegistration MlpTabRegistered(40, MakeHierarchyTab<TMlpTab>);

} // namespace
