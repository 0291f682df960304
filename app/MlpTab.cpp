// The "Misses in flight" tab: k random chains followed together by one thread, ns per load
// over k with the two segments fitted to it, and the misses in flight in a line below.

#include "app/HierarchyTab.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "resultfile/MlpTable.h"
#include "ui_TfrmHierarchy.h"
#include "widgets/MlpChart.h"
#include "widgets/QtText.h"

#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

namespace {

// Used for the step's name as well as for the lookups in V.Results; StartTest, HasRun and ResultOf
// must be given the same string to reach the same result.
const char* const MlpTest = "mlp";

const std::map<std::string, std::string> MlpLabels = {
    {"size", "Block"}, {"pages", "Pages"}, {"max_chains", "Max chains"}, {"repeats", "Repeats"}};

// Job turns the controls into a step; from then on the display is fed by V.Results alone. Point
// and Done both end in Rebuild, which draws the whole chart and the line below it anew, so no
// drawing state has to be kept here.
class TMlpTab : public THierarchyTab {
public:
    // Copies the list and the selection of cbMaxSize, which must therefore be filled first, into a
    // cbMlpSize that is expected to be empty.
    explicit TMlpTab(THierarchyView& View) : THierarchyTab(View) {
        Ui::TfrmHierarchy& ui = V.ui;
        // The chains live in main memory by default: the sweeps' sizes.
        for (int i = 0; i < ui.cbMaxSize->count(); ++i)
            ui.cbMlpSize->addItem(ui.cbMaxSize->itemText(i), ui.cbMaxSize->itemData(i));
        ui.cbMlpSize->setCurrentIndex(ui.cbMaxSize->currentIndex());
        // Doubling offers only powers of two: 1, 2, 4 and so on to 256, nine entries in all.
        for (unsigned k = 1; k <= 256; k *= 2)
            ui.cbMaxChains->addItem(QString::number(k));
        // The default has to be among the entries just added to be found by its text.
        ui.cbMaxChains->setCurrentText(QString::number(h::MlpSettings().max_chains));
        ui.tabMlp->setToolTip(QtText(h::MissesInFlightExplanation));
        ui.chartMlp->setMinimumHeight(180);
    }

    QWidget* Page() const override { return V.ui.tabMlp; }
    QWidget* Settings() const override { return V.ui.grpMlp; }
    std::vector<std::string> Tests() const override { return {MlpTest}; }
    std::vector<QWidget*> Controls() const override { return {V.ui.spMlpRepeats, V.ui.cbMlpSize}; }

    THierarchyJob Job() const override {
        Ui::TfrmHierarchy& ui = V.ui;
        h::MlpSettings settings;
        // Parsed apart from the rest so that the message can start with the label of this box.
        try {
            settings.size_bytes = h::ParseSize(ui.cbMlpSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError& e) {
            throw h::SettingError("", std::string("Block: ") + e.what());
        }
        try {
            // Index 1 must remain the entry for 2M pages; every other index falls back to small
            // pages.
            settings.pages =
                ui.cbMlpPages->currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
            // toUInt gives 0 for text that is no number and does not throw, so the value goes on
            // to CheckMlpSettings like the others.
            settings.max_chains = ui.cbMaxChains->currentText().toUInt();
            settings.repeats = ui.spMlpRepeats->value();
            h::CheckMlpSettings(settings, V.Topology);
        } catch (const h::SettingError& e) {
            throw h::SettingError("", ForTheWindow(e, MlpLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        // The lambda owns copies of the settings and the topology, so it touches neither widgets
        // nor this tab when the worker's thread calls it.
        job.Steps.push_back(
            {MlpTest, [settings, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                    const auto& Reports) {
                 return h::RunMlp(settings, topo, Clock, Cancel, Reports);
             }});
        job.Steps.back().Seconds = h::EstimatedSeconds(settings, V.Topology);
        return job;
    }

    void Begin(const THierarchyJob&) override { V.Results.StartTest(MlpTest); }
    void Point(const model::SeriesKey& K, const model::Point& P) override {
        V.Results.AddPoint(K, P);
        Rebuild();
    }
    // The argument is ignored and the drawing is made from V.Results, so the finished result shows
    // up only if it has been stored there before this call.
    void Done(const model::Result&) override { Rebuild(); }
    void ApplyStyle(const TChartStyle& Style) override { V.ui.chartMlp->SetStyle(Style); }
    // Chart and fit line are taken from the same result in one go, so the figure in the label
    // can't lag behind the curve above it.
    void Rebuild() override {
        const model::Result& result = V.Results.ResultOf(MlpTest);
        ShowMlp(*V.ui.chartMlp, Title(), MlpCurveOf(result), V.Dark);
        V.ui.lblMlpFit->setText(QtText(vemra::resultfile::MlpFigureText(result)));
    }
    std::string Phase(const std::string&) const override { return "misses in flight"; }
    QPushButton* SaveButton(const std::string&) const override { return V.ui.btnSaveMlp; }
    void SavePng(const std::string&, const std::string& FileName) override {
        V.ui.chartMlp->SaveToPngFile(FileName, V.ui.chartMlp->size(), 2);
    }

private:
    // Starts from the controls and lets a run's recorded settings replace them. If the box holds a
    // size that can't be read and no run exists, size remains 0 and the title ends after \"per
    // count of chains\".
    std::string Title() const {
        int repeats = V.ui.spMlpRepeats->value();
        uint64_t size = 0;
        try {
            size = h::ParseSize(V.ui.cbMlpSize->currentText().trimmed().toStdString());
        } catch (const h::SettingError&) {
        }
        if (V.Results.HasRun(MlpTest)) {
            const model::Result& result = V.Results.ResultOf(MlpTest);
            // The value from the control serves as the fallback, for a result that lacks the
            // entry.
            repeats = model::SettingOr<int>(result, "repeats", repeats);
            size = model::SettingOr<uint64_t>(result, "size_bytes", size);
        }
        return "Memory-level parallelism: best of " + RunsText(std::max(1, repeats)) +
               " per count of chains" + (size > 0 ? " over " + h::SizeName(size) : "");
    }
};

} // namespace

std::unique_ptr<THierarchyTab> MakeMlpTab(THierarchyView& View) {
    return std::make_unique<TMlpTab>(View);
}
