// The "Core to core" tab: cache lines passed between each pair of the chosen processors,
// drawn as a heat map per kind with the summary line of each kind below them.

#include "app/CoreToCorePicture.h"
#include "app/HierarchyTab.h"
#include "app/ResultPictures.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/ListText.h"
#include "resultfile/CoreToCoreAnalysis.h"
#include "ui_CoreToCoreTab.h"
#include "widgets/CoreMap.h"
#include "widgets/IncompleteMark.h"
#include "widgets/QtText.h"

#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;
namespace rf = vemra::resultfile;

namespace {

// The job's step, the lookups in V.Results and the test field of the engine's result must all
// agree on this name, or THierarchyResults::RunOf finds no run and throws.
const char* const CoreToCoreTest = "core-to-core";

// Keyed by SettingError's field: a refusal about "cpus" is shown as "Processors: ...", while a
// field not listed here shows its message without a label.
const std::map<std::string, std::string> CoreToCoreLabels = {
    {"cpus", "Processors"}, {"kind", "Kind"}, {"repeats", "Repeats"}};

class TCoreToCoreTab : public THierarchyFormTab<Ui::TCoreToCoreTabForm> {
public:
    explicit TCoreToCoreTab(THierarchyView& View) : THierarchyFormTab(View) {
        Page()->setToolTip(QString::fromStdString(h::CoreToCoreExplanation));
    }

    QWidget* Settings() const override { return ui.grpCoreToCore; }
    std::vector<std::string> Tests() const override { return {CoreToCoreTest}; }

    THierarchyJob Job() const override {
        h::CoreToCoreSettings settings;
        try {
            const std::string cpus = ui.edCpus->text().trimmed().toStdString();
            // An empty box, or "all" in upper or lower case, leaves settings.cpus at its default,
            // which stands for every allowed processor.
            if (!cpus.empty() && vemra::hierarchy::Lowered(cpus) != "all")
                settings.cpus = h::ParseProcessorList(cpus);
            settings.kinds = h::ParseHandoffKinds(ui.cbKind->currentText().toStdString());
            settings.repeats = ui.spC2cRepeats->value();
            h::CheckCoreToCoreSettings(settings, V.Topology);
            // Unpinned, the two threads could share a processor: the figures would mean
            // nothing.
            h::CheckPinning(h::ChosenProcessors(settings, V.Topology));
        } catch (const h::SettingError& e) {
            // The label is part of the text by now, so the field is left empty and a later lookup
            // by field does not put a label in front again.
            throw h::SettingError("", ForTheWindow(e, CoreToCoreLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        // The step is run after Job has returned, so it holds its own copies of the settings and
        // the topology; changing the controls later does not alter the run.
        job.Steps.push_back(
            {CoreToCoreTest, [settings, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                           const auto& Reports) {
                 return h::RunCoreToCore(settings, topo, Clock, Cancel, Reports);
             }});
        // Each unordered pair counts once: four chosen processors add up to 6 pairs.
        job.Steps.back().Seconds = h::EstimatedSeconds(
            settings, h::ProcessorPairs(h::ChosenProcessors(settings, V.Topology)).size());
        return job;
    }

    void ApplyStyle(const TChartStyle&) override { ui.mapCoreToCore->SetDark(V.Dark); }
    // Also runs at each point that arrives, because this tab keeps the default Drawn.
    void Rebuild() override {
        const model::Result& result = V.Results.ResultOf(CoreToCoreTest);
        // A run of several kinds shows their maps side by side, as its picture does.
        std::vector<TCoreMapData> maps = CoreMapsOf(result);
        for (TCoreMapData& map : maps)
            map.Title += StoppedMark(CoreToCoreTest);
        // Comes after the marking loop, so the placeholder title shown when there is no map
        // carries no mark.
        if (maps.empty()) {
            maps.emplace_back();
            maps.back().Title = "Core-to-core latency: Start measures each pair of processors";
        }
        ui.mapCoreToCore->SetMaps(std::move(maps));
        QStringList lines;
        // A run stopped early keeps its maps but loses the lines below them: findings are listed
        // only for a complete result or while points still arrive.
        if (result.complete || V.Results.Measuring(CoreToCoreTest))
            for (const rf::PairFindings& findings : rf::PairFindingsOf(result))
                lines << QString::fromStdString(rf::PairFindingsText(findings));
        ui.lblCoreSummary->setText(lines.join("\n"));
    }
    std::string Phase(const std::string&) const override { return "core to core"; }
    QPushButton* SaveButton(const std::string&) const override { return ui.btnSaveCoreToCore; }
    void SavePng(const std::string&, const std::string& FileName) override {
        const model::Result& result = V.Results.ResultOf(CoreToCoreTest);
        // The maps are built anew from the kept result and not taken from the widget, so the file
        // does not depend on the palette ApplyStyle gave the tab.
        SaveCoreMapPng(FileName, MarkedMaps(CoreMapsOf(result), result));
    }
};

const THierarchyTabRegistration CoreToCoreTabRegistered(50, MakeHierarchyTab<TCoreToCoreTab>);

} // namespace
