#pragma once
// One test's tab of the hierarchy window: its controls turned into settings and a run, the
// live points drawn as they come, its pictures and what its results are called. The window
// holds the tabs in a list and asks the one that owns a test; none of it compares test names.

#include "app/HierarchyResults.h"
#include "app/HierarchyWorker.h"
#include "hierarchy/Topology.h"
#include "model/Result.h"
#include "model/SettingError.h"
#include "widgets/SweepChart.h"
#include "widgets/TChart.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

class QImage;
class QPushButton;
class QWidget;
namespace Ui {
class TfrmHierarchy;
}

// What the tabs share with the window.
struct THierarchyView {
    Ui::TfrmHierarchy& ui;
    QWidget& Window;
    const vemra::hierarchy::Topology& Topology;
    const nlohmann::json& Machine;
    const std::vector<TSweepMarker>& Markers;
    THierarchyResults& Results;
    bool Dark = false;
};

class THierarchyTab {
public:
    explicit THierarchyTab(THierarchyView& View) : V(View) {}
    virtual ~THierarchyTab() = default;
    THierarchyTab(const THierarchyTab&) = delete;
    THierarchyTab& operator=(const THierarchyTab&) = delete;

    // The tab's page, and the group of its settings (disabled while a run is under way;
    // Enter in it starts the run).
    virtual QWidget* Page() const = 0;
    virtual QWidget* Settings() const = 0;
    // The tests it measures and shows, in the order it runs them.
    virtual std::vector<std::string> Tests() const = 0;
    bool Owns(const std::string& Test) const;

    // The run its controls describe; throws vemra::hierarchy::SettingError with the text the
    // status line shows.
    virtual THierarchyJob Job() const = 0;
    // The run begins: the results of the tests it measures are forgotten.
    virtual void Begin(const THierarchyJob& Job) = 0;
    // Reports of a test of the tab: progress, its settings as run, a point, its whole result.
    virtual void Progress(const vemra::hierarchy::SweepProgress&) {}
    virtual void Began(const vemra::model::Result&) {}
    virtual void Point(const vemra::model::SeriesKey& Key, const vemra::model::Point& Point) = 0;
    virtual void Done(const vemra::model::Result&) {}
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

protected:
    THierarchyView& V;
};

// A picture as PNG, written so that a failure keeps the file that was there.
void WritePngFile(const QImage& Picture, const std::string& FileName);
// The text in lower case (ASCII letters only).
std::string LowerCase(std::string Text);
// "3 runs", "1 run".
std::string RunsText(int N);
// The engine's refusal with the label of the control it is about.
std::string ForTheWindow(const vemra::model::SettingError& Error,
                         const std::map<std::string, std::string>& Labels);
