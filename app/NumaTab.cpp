// The "NUMA" tab: the latency and bandwidth matrices, each node's processors over each node's
// memory, as two heat maps with how much worse remote memory is than local below them.

#include "app/HierarchyTab.h"
#include "app/NumaPicture.h"
#include "app/ResultPictures.h"
#include "hierarchy/ListText.h"
#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Sizes.h"
#include "resultfile/NumaTable.h"
#include "resultfile/Text.h"
#include "ui_NumaTab.h"
#include "widgets/CoreMap.h"
#include "widgets/IncompleteMark.h"

#include <cmath>
#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;
namespace rf = vemra::resultfile;

namespace {

const char* const NumaTest = "numa";

// Keyed by the setting names that a SettingError carries, so that Job can report a refusal under
// the label of the control.
const std::map<std::string, std::string> NumaLabels = {
    {"kind", "Kind"}, {"size", "Block"}, {"repeats", "Repeats"}};

// Job turns the controls into one step for the engine; Rebuild and SavePng both start from the
// stored result, so neither depends on what the controls say by then.
class TNumaTab : public THierarchyFormTab<Ui::TNumaTabForm> {
public:
    explicit TNumaTab(THierarchyView& View) : THierarchyFormTab(View) {
        Page()->setToolTip(QString::fromStdString(h::NumaExplanation));
    }

    QWidget* Settings() const override { return ui.grpNuma; }
    std::vector<std::string> Tests() const override { return {NumaTest}; }

    // Throws SettingError when a control holds something the engine refuses, before a job exists.
    // The nodes are not offered here, so the rows and columns keep the defaults of NumaSettings.
    THierarchyJob Job() const override {
        h::NumaSettings settings;
        try {
            settings.kinds = h::ParseNumaKinds(ui.cbNumaKind->currentText().toStdString());
            const std::string size = ui.edNumaSize->text().trimmed().toStdString();
            // An empty field and the word "default", in any case of letters, leave size_bytes as
            // NumaSettings sets it.
            if (!size.empty() && vemra::hierarchy::Lowered(size) != "default") {
                try {
                    settings.size_bytes = h::ParseSize(size);
                } catch (const h::SettingError& e) {
                    // Thrown again under the name "size", so that the outer handler finds the
                    // label "Block" for it whatever name the parser gave.
                    throw h::SettingError("size", e.what());
                }
            }
            settings.repeats = ui.spNumaRepeats->value();
            h::CheckNumaSettings(settings, V.Topology);
        } catch (const h::SettingError& e) {
            // The setting's name is left empty because the text from ForTheWindow is already
            // worded for the user.
            throw h::SettingError("", ForTheWindow(e, NumaLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        // The step holds its own copies of the settings and the topology, so changing a control
        // after Job has returned does not alter what the step measures.
        job.Steps.push_back(
            {NumaTest, [settings, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                     const auto& Reports) {
                 return h::RunNuma(settings, topo, Clock, Cancel, Reports);
             }});
        job.Steps.back().Seconds =
            h::EstimatedNumaSeconds(settings, h::PlanNuma(settings, V.Topology), V.Topology);
        return job;
    }

    void ApplyStyle(const TChartStyle&) override {
        ui.mapNumaLatency->SetDark(V.Dark);
        ui.mapNumaBandwidth->SetDark(V.Dark);
    }
    // Both maps are set on each call. A kind the result lacks gets the empty map with its
    // placeholder title, so no figures of an earlier result stay on screen.
    void Rebuild() override {
        const model::Result& result = V.Results.ResultOf(NumaTest);
        TCoreMapData latency, bandwidth;
        latency.Title = "NUMA latency: Start measures each node's processors over each node's "
                        "memory";
        bandwidth.Title = "NUMA bandwidth";
        bandwidth.Unit = "GB/s";
        // The unit decides the widget: "ns" goes to the latency map, anything else to the
        // bandwidth map. The mark is added to the title first, since the map is moved away in the
        // next statement.
        for (TCoreMapData& map : NumaMapsOf(result)) {
            map.Title += StoppedMark(NumaTest);
            (map.Unit == "ns" ? latency : bandwidth) = std::move(map);
        }
        ui.mapNumaLatency->SetData(std::move(latency));
        ui.mapNumaBandwidth->SetData(std::move(bandwidth));
        QStringList lines;
        for (const rf::NumaMatrix& m : rf::NumaMatrices(result))
            for (size_t row = 0; row < m.from.size(); ++row) {
                // NaN means that the row has no factor to tell, and such a row gets no line in the
                // summary.
                const double factor = m.RemoteFactor(row);
                if (!std::isnan(factor))
                    lines << QString::fromStdString(m.kind + " from node " +
                                                    std::to_string(m.from[row]) + ": " +
                                                    m.FactorName() + " " + rf::Fixed(factor, 2));
            }
        // The result may hold no "nodes" setting, so its presence and its type are tested before
        // its size. The line appears only for an array of exactly one node.
        const auto nodes = result.settings.find("nodes");
        if (nodes != result.settings.end() && nodes->is_array() && nodes->size() == 1)
            lines << "one NUMA node: all memory is local, there is no remote memory to compare";
        ui.lblNumaSummary->setText(lines.join("\n"));
    }
    std::string Phase(const std::string&) const override { return "NUMA"; }
    QPushButton* SaveButton(const std::string&) const override { return ui.btnSaveNuma; }
    // Draws the maps anew from the result, so the file does not take over the window's dark
    // setting from the widgets.
    void SavePng(const std::string&, const std::string& FileName) override {
        const model::Result& result = V.Results.ResultOf(NumaTest);
        SaveCoreMapPng(FileName, MarkedMaps(NumaMapsOf(result), result));
    }
};

const THierarchyTabRegistration NumaTabRegistered(60, MakeHierarchyTab<TNumaTab>);

} // namespace
