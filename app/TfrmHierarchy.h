#pragma once
// The "Memory Hierarchy" window: a tab per test (or pair of tests), each with its page of
// controls, live charts and saves (HierarchyTab.h); saved runs drawn beside the live ones and
// compared point by point. The engine measures on a thread of its own; this window only sets it
// going, hands what arrives to the tab that owns the test and writes the files.

// Qt first: moc reads the standard library's headers only after Qt's have set it up.
#include <QMainWindow>
#include <QSize>
#include <QStringList>

#include "app/HierarchyResults.h"
#include "app/HierarchyWorker.h"
#include "hierarchy/Topology.h"
#include "widgets/SizePlot.h"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class TCompareModel;
class THierarchyTab;
struct THierarchyView;
namespace Ui {
class TfrmHierarchy;
}

class TfrmHierarchy : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmHierarchy(QWidget* Parent = nullptr);
    ~TfrmHierarchy() override;

    // The file dialogs, replaceable by tests; an empty answer cancels.
    std::function<QString(const QString& Caption, const QString& Filter)> AskSaveFileName;
    std::function<QStringList(const QString& Caption, const QString& Filter)> AskOpenFileNames;

    // The run the controls of the tab shown describe; throws vemra::hierarchy::SettingError
    // with the text the status line shows.
    THierarchyJob JobFromControls() const;
    // Starts the run of the tab shown; false (and the reason in the status line) when the settings
    // are refused or a run is under way.
    bool Start();
    // Ends the run after the point being measured.
    void Stop();
    bool Running() const { return FWorker.Running(); }

    // Writes the result of Test (a test's name) to FileName, by its extension: .json,
    // .csv or .png. Errors are shown as every error of the program is, and the status line
    // says what happened.
    void SaveResult(const std::string& Test, const std::string& FileName);
    // Loads saved JSON results and draws them beside the live run.
    void LoadSavedRuns(const QStringList& FileNames);

    const THierarchyResults& Results() const { return FResults; }
    // The tab that shows Test; throws std::invalid_argument for a test no tab shows.
    THierarchyTab& TabOf(const std::string& Test) const;
    QString StatusText() const;

    std::unique_ptr<Ui::TfrmHierarchy> ui;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    // Enter in a setting starts the run, as the default button of a dialog would.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void SaveClicked(const std::string& Test);
    THierarchyTab& ShownTab() const;
    void CompareClicked();
    void ClearSavedClicked();
    // How the saved runs of Tests are shown, for the status line.
    QString SavedRunsShown(std::vector<std::string> Tests) const;
    void SetRunning(bool Value);
    void UpdateSaveButtons();
    void ControlsChanged();
    void SetStatus(const QString& Text, bool Problem = false);
    void ApplyPalette();
    void RebuildCharts();
    void UpdateHeader();
    void UpdateCompareTable();
    // The comparison's height with all its rows and notes in view.
    int CompareHeightWanted() const;
    // The progress bar's text: Format, with the name of the tab whose run it shows where
    // another tab is in front.
    void SetProgressFormat(const QString& Format);
    void UpdateProgressFormat();

    vemra::hierarchy::Topology FTopology;
    nlohmann::json FMachine;
    std::vector<TCacheMarker> FMarkers;
    // The counter's rate, measured by the first run and kept for the next ones.
    double FCalibratedHz = 0;
    // When the run under way started: the status line says how long it took.
    std::chrono::steady_clock::time_point FRunStarted;
    THierarchyResults FResults;
    THierarchyWorker FWorker{this};
    std::unique_ptr<THierarchyView> FView;
    TCompareModel* FCompare = nullptr; // owned by its view
    std::vector<std::unique_ptr<THierarchyTab>> FTabs;
    const THierarchyTab* FBarTab = nullptr; // the tab whose run the progress bar shows
    QString FBarFormat = "%p%";
    QSize FSizeBeforeCompare; // the window's size before the comparison was shown
};
