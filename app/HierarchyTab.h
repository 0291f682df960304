#pragma once
// One tab of the hierarchy window: a test's or two, with a page of its own (its settings, its
// charts, its save buttons), its settings turned into a run, the live points drawn as they
// come, its pictures and what its results are called. Each tab's file registers it; the window
// makes the tabs in their order and hands each report to the tab that owns its test, so none of
// it names a test.

#include "app/HierarchyResults.h"
#include "app/HierarchyWorker.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/Topology.h"
#include "model/Result.h"
#include "model/SettingError.h"
#include "widgets/IncompleteMark.h"
#include "widgets/SizePlot.h"
#include "widgets/TChart.h"

#include <QWidget>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QImage;
class QPushButton;

// What the tabs share with the window.
struct THierarchyView {
    const vemra::hierarchy::Topology& Topology;
    const nlohmann::json& Machine;
    const std::vector<TCacheMarker>& Markers;
    THierarchyResults& Results;
    bool Dark = false;
};

class THierarchyTab {
public:
    explicit THierarchyTab(THierarchyView& View) : V(View) {}
    virtual ~THierarchyTab() = default;
    THierarchyTab(const THierarchyTab&) = delete;
    THierarchyTab& operator=(const THierarchyTab&) = delete;

    // The tab's page (its title is the page's window title), and the group of its settings
    // (disabled while a run is under way; Enter in it starts the run).
    virtual QWidget* Page() const = 0;
    virtual QWidget* Settings() const = 0;
    // The tests it measures and shows, in the order it runs them.
    virtual std::vector<std::string> Tests() const = 0;
    bool Owns(const std::string& Test) const;

    // The run its controls describe; throws vemra::hierarchy::SettingError with the text the
    // status line shows.
    virtual THierarchyJob Job() const = 0;

    // The reports of a run, the same for every tab. The run of Job begins: the last runs of
    // the tests it measures are set aside.
    void Begin(const THierarchyJob& Job);
    // A test of the tab begins (its settings as run), measures a point, ends with its whole
    // result.
    void Began(const vemra::model::Result& Result);
    void Point(const vemra::model::SeriesKey& Key, const vemra::model::Point& Point);
    void Done(const vemra::model::Result& Result);
    // The run has ended, as THierarchyResults::EndRun found.
    void Ended(const THierarchyResults::TRunEnd& End);

    // Draws everything anew: after a run, a change of palette or of the saved runs.
    virtual void Rebuild() = 0;
    // The charts take the palette's colours.
    virtual void ApplyStyle(const TChartStyle&) {}
    // The controls whose change redraws the charts before a run (titles, sizes).
    virtual std::vector<QWidget*> Controls() const { return {}; }
    // What the progress bar calls the test's part of a run: "latency", "under load".
    virtual std::string Phase(const std::string& Test) const = 0;
    // The button that saves Test's result.
    virtual QPushButton* SaveButton(const std::string& Test) const = 0;
    // Writes the picture of Test's result as PNG.
    virtual void SavePng(const std::string& Test, const std::string& FileName) = 0;
    // How the tab shows a saved run of its tests, for the status line ("drawn dotted in a
    // colour of its own"); empty when it does not draw them (they are only compared).
    virtual std::string SavedRunShown() const { return {}; }
    // What the status line adds after a run of the tab: the disturbances its results carry and
    // whether any of their points is in doubt (" In doubt: other processes kept ..."), or
    // nothing.
    std::string DoubtsText() const;
    // What the window's header says of the tab's runs ("Latency pages: 4K"), if anything.
    virtual std::vector<std::string> HeaderFacts() const { return {}; }

protected:
    // A run of the tab begins: the settings its controls last described become the run's.
    virtual void Starting(const THierarchyJob&) {}
    // A point has been kept: by default the tab is drawn anew.
    virtual void Drawn(const vemra::model::SeriesKey& Key, const vemra::model::Point& Point);
    // The run measured nothing and the tab's last run is back: its settings come back too.
    virtual void LastRunBack() {}
    // The mark of Test's result when a stop left it incomplete; none while it is measured.
    std::string StoppedMark(const std::string& Test) const;

    THierarchyView& V;
};

// A tab whose page is made from the Qt Designer form Form.
template <class Form> class THierarchyFormTab : public THierarchyTab {
public:
    explicit THierarchyFormTab(THierarchyView& View) : THierarchyTab(View), FPage(new QWidget) {
        ui.setupUi(FPage);
    }
    QWidget* Page() const override { return FPage; }

    Form ui;

private:
    QWidget* FPage; // owned by the window's tab widget, which the window adds it to
};

// How a tab's file adds it to the window: Order is its place among the tabs (the first is shown
// when the window opens).
using THierarchyTabMaker = std::unique_ptr<THierarchyTab> (*)(THierarchyView&);
struct THierarchyTabRegistration {
    THierarchyTabRegistration(int Order, THierarchyTabMaker Make);
};
template <class Tab> std::unique_ptr<THierarchyTab> MakeHierarchyTab(THierarchyView& View) {
    return std::make_unique<Tab>(View);
}
// The registered tabs' makers, in their order.
std::vector<THierarchyTabMaker> HierarchyTabMakers();

// Fills Box with the block sizes offered, smallest first: powers of four that fit in half the
// memory available and the machine's default sweep maximum, which is chosen.
void OfferBlockSizes(QComboBox& Box, const vemra::hierarchy::Topology& Topology);
// The pages a 4K/2M box chooses.
vemra::hierarchy::PageMode PagesOf(const QComboBox& Box);
// The size written in Box; throws SettingError beginning with Label.
uint64_t SizeOf(const QComboBox& Box, const std::string& Label);

// A picture as PNG, written so that a failure keeps the file that was there.
void WritePngFile(const QImage& Picture, const std::string& FileName);
// "3 runs", "1 run".
std::string RunsText(int N);
// The engine's refusal with the label of the control it is about.
std::string ForTheWindow(const vemra::model::SettingError& Error,
                         const std::map<std::string, std::string>& Labels);
