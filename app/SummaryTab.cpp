// The Summary tab: the machine in one table, as vemra-cli summary prints it, with its short
// latency curve and the bandwidth columns beside it.

#include "app/HierarchyTab.h"
#include "app/ResultPictures.h"
#include "app/SummaryResultPicture.h"
#include "app/TableViews.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/Summary.h"
#include "resultfile/Reporters.h"
#include "resultfile/SummaryTable.h"
#include "ui_SummaryTab.h"
#include "widgets/IncompleteMark.h"
#include "widgets/QtText.h"
#include "widgets/SummaryPicture.h"

#include <QFontDatabase>
#include <QHeaderView>

#include <memory>

namespace h = vemra::hierarchy;
namespace model = vemra::model;
namespace rf = vemra::resultfile;

namespace {

const char* const SummaryTest = "summary";

// The engine's setting names and the words the window uses for them, for the message Job throws.
const std::map<std::string, std::string> SummaryLabels = {
    {"repeats", "Repeats"}, {"size", "Memory size"}, {"threads", "Threads"}};

// Shows the summary as a table, notes and curves. Rebuild picks the result to show, this window's
// own or a saved one, and fills all three from that one choice so that they agree.
class TSummaryTab : public THierarchyFormTab<Ui::TSummaryTabForm> {
public:
    explicit TSummaryTab(THierarchyView& View) : THierarchyFormTab(View) {
        Page()->setToolTip(QString::fromStdString(h::SummaryExplanation));
        FModel = new TSummaryTableModel;
        // A Qt view does not take ownership of the model it is given, so the parent set here is
        // what deletes the model together with the table.
        FModel->setParent(ui.tvSummary);
        ui.tvSummary->setModel(FModel);
        ui.tvSummary->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        ui.tvSummary->verticalHeader()->hide();
        // Rows as high as their text needs, so that a whole table fits where it can.
        ui.tvSummary->verticalHeader()->setDefaultSectionSize(ui.tvSummary->fontMetrics().height() +
                                                              6);
        MakeCopyable(*ui.tvSummary);
        ui.txtSummaryNotes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The table a third of the height, the notes and the curves halves of the rest.
        ui.splSummary->setSizes({1000, 2000});
        ui.splSummaryLower->setSizes({1000, 1000});
    }

    QWidget* Settings() const override { return ui.grpSummary; }
    std::vector<std::string> Tests() const override { return {SummaryTest}; }

    // The settings the effort box chooses.
    h::SummarySettings SettingsFromControls() const {
        // Only the effort comes from a control; the memory node, block size and repeats keep the
        // defaults of SummarySettings.
        h::SummarySettings settings;
        const int effort = ui.cbSummaryEffort->currentIndex();
        // Index 0 is quick and 2 is thorough. Any other index is normal, including the -1 that a
        // combo box gives when nothing is selected, so the order of the entries in the form must
        // match.
        settings.effort = effort == 0   ? h::SummaryEffort::Quick
                          : effort == 2 ? h::SummaryEffort::Thorough
                                        : h::SummaryEffort::Normal;
        return settings;
    }

    // Checks the settings before building the job and throws a SettingError in the window's words
    // if they are refused. The step then carries copies of the settings and topology, independent
    // of later changes to the effort box.
    THierarchyJob Job() const override {
        const h::SummarySettings settings = SettingsFromControls();
        try {
            h::CheckSummarySettings(settings, V.Topology);
        } catch (const h::SettingError& e) {
            throw h::SettingError("", ForTheWindow(e, SummaryLabels));
        }
        THierarchyJob job;
        job.Topology = V.Topology;
        job.Steps.push_back(
            {SummaryTest, [settings, topo = V.Topology](const auto& Clock, const auto& Cancel,
                                                        const auto& Reports) {
                 return h::RunSummary(settings, topo, Clock, Cancel, Reports);
             }});
        // Uses the settings the step was built from, so that the estimate matches the chosen
        // effort.
        job.Steps.back().Seconds = h::EstimatedSeconds(settings, V.Topology);
        return job;
    }

    // Works in two stages: first choose the result, then fill the table, the notes and the curves
    // from it. The key "rows" in a result's settings is the sign that it holds a measured summary.
    void Rebuild() override {
        // Before this window has run the summary, the last saved one loaded is shown as it was
        // saved, named, so that comparing on a fresh window shows what was loaded.
        const model::Result* shown = &V.Results.ResultOf(SummaryTest);
        std::string savedName;
        if (!shown->settings.contains("rows"))
            for (const THierarchyResults::TSavedRun& saved : V.Results.SavedRuns())
                if (saved.Data.test == SummaryTest) {
                    // The loop goes on after a match, so with two saved summaries, A and then B,
                    // it is B that is shown.
                    shown = &saved.Data;
                    savedName = saved.Name;
                }
        const model::Result& summary = *shown;
        rf::RunContext context = Context();
        // A saved run may come from another machine, so the processor is read from the run's own
        // record rather than from the context of this one.
        if (!savedName.empty())
            context.processor = summary.machine.value("processor", std::string("unknown"));
        // Asked again of the chosen result: it is also true for a saved run with rows, and false
        // when there is nothing to show, which brings up the introductory text below.
        const bool measured = summary.settings.contains("rows");
        FModel->SetResult(summary);
        // The table above, the rest of the summary's text beside the curves.
        std::vector<std::string> notes = {context.processor + "; " + rf::CachesText(V.Topology)};
        // Replaces the first line instead of adding to it, so the text opens with the saved run's
        // name and processor.
        if (!savedName.empty())
            notes = {"saved run " + savedName + " (no summary measured in this window yet); " +
                     context.processor};
        if (measured)
            for (std::string& line : rf::SummaryNoteLines(summary))
                notes.push_back(std::move(line));
        else
            notes.insert(notes.end(),
                         {"", "Start measures the machine in one table: latency in ns and",
                          "core cycles, read, write and copy bandwidth with one thread",
                          "and with all, per cache level and memory; the core clock;",
                          "the caches found from the latency curve; what address",
                          "translation costs and how far the TLBs reach; and how many",
                          "misses one core keeps in flight."});
        QStringList text;
        for (const std::string& line : notes)
            text << QtText(line);
        ui.txtSummaryNotes->setPlainText(text.join('\n'));
        // Stays empty when nothing is measured, and the view then gets the cache markers alone.
        TSummaryPicture picture;
        if (measured)
            picture = SummaryPictureOf(summary, context);
        // The title and the table's text are dropped because the notes and the table widget
        // already show them in the tab. SavePng keeps both, as a file has to stand on its own.
        picture.Title.clear();
        picture.Lines.clear();
        // Set outside the condition above, so that the markers are there before the first
        // measurement too.
        picture.Markers = CacheMarkers(V.Topology);
        ui.viewSummary->SetPicture(std::move(picture));
    }
    std::string Phase(const std::string&) const override { return "summary"; }
    QPushButton* SaveButton(const std::string&) const override { return ui.btnSaveSummary; }
    void SavePng(const std::string&, const std::string& FileName) override {
        const model::Result& result = V.Results.ResultOf(SummaryTest);
        TSummaryPicture picture = SummaryPictureOf(result, Context());
        picture.Title += IncompleteMark(result);
        WritePngFile(RenderSummary(picture), FileName);
    }

    std::string SavedRunShown() const override {
        return "shown as saved while this window has measured none";
    }

private:
    TSummaryTableModel* FModel = nullptr;

    // The context of a run on this machine. Rebuild replaces the processor in its copy when it
    // shows a saved run.
    rf::RunContext Context() const {
        return {SummaryTest, V.Topology,
                V.Machine.value("processor", std::string("unknown processor")), ""};
    }
};

const THierarchyTabRegistration SummaryTabRegistered(10, MakeHierarchyTab<TSummaryTab>);

} // namespace
