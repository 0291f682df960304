#pragma once
// What the hierarchy window keeps for every tab alike, without the window: the run of each test
// by the name its tab gives (its points as they arrive, then the engine's result), the saved
// runs loaded beside them, the clock check, the files written and the comparison of each saved
// run with the run of the same test. Live and saved runs are the same type; what a test's
// charts draw from them is its tab's own.

#include "model/Result.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/Compare.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

class THierarchyResults {
public:
    // A run begins that measures Tests: their last runs are set aside and each starts empty;
    // every other test keeps its own, as do the saved runs. Throws std::invalid_argument for a
    // name no test has.
    void StartRun(const std::vector<std::string>& Tests);
    // What EndRun found.
    struct TRunEnd {
        size_t Points = 0;        // measured by the run
        bool Incomplete = false;  // a test of the run did not measure all its points
        bool LastRunBack = false; // it measured nothing, and its tests' last runs are back
    };
    // The run has ended: no test is being measured any more; each run it measured is dated.
    // A run that measured no point (stopped at once, or failed) leaves every test as it was
    // before it started.
    TRunEnd EndRun();
    // Whether the run under way measures Test.
    bool Measuring(const std::string& Test) const;
    // Whether Test has been started since the window opened.
    bool HasRun(const std::string& Test) const;
    // The current run of Test (empty when it has none).
    const vemra::model::Result& ResultOf(const std::string& Test) const;
    // The points measured so far by the run under way.
    size_t MeasuringPoints() const;

    // Reports of the run under way: its settings as run, a point, its whole result.
    void AddPoint(const vemra::model::SeriesKey& Key, const vemra::model::Point& Point);
    // A test's result as the engine gives it (as it begins, then whole once it has ended): it
    // replaces the points gathered so far.
    void SetResult(const vemra::model::Result& Result);
    // The run ended early: what it measured is kept, marked incomplete (other tests' runs
    // stay as they were).
    void MarkIncomplete();
    // The clock check of the run: the header's, and that of the tests it measured (a test it
    // left out keeps its own).
    void SetClock(const vemra::resultfile::ClockRecord& Clock);
    const std::optional<vemra::resultfile::ClockRecord>& Clock() const { return FClock; }

    // Whether Test has a point to write (a file without one could not be read back), its
    // result document (as vemra-cli writes it) and its CSV rows.
    bool CanSave(const std::string& Test) const;
    nlohmann::ordered_json DocumentOf(const std::string& Test, const nlohmann::json& Machine) const;
    std::string CsvOf(const std::string& Test) const;

    // The saved runs, in the order loaded.
    struct TSavedRun {
        std::string Name;
        vemra::model::Result Data;
    };
    const std::vector<TSavedRun>& SavedRuns() const { return FSaved; }
    // Those of Test, in the order loaded.
    std::vector<const TSavedRun*> SavedRunsOf(const std::string& Test) const;
    // Adds a saved run of any of the engine's tests, named by its file; throws
    // ResultReadError for any other test or a run without points. Returns the test.
    std::string AddSavedRun(const std::string& Name, const vemra::model::Result& Data);
    void ClearSavedRuns() { FSaved.clear(); }
    size_t SavedRunCount() const { return FSaved.size(); }

    struct TComparison {
        std::string SavedName;
        std::optional<vemra::resultfile::Comparison> Result;
        std::string Problem; // why there is none: no run of that test yet, nothing in common
    };
    // Each saved run against the current run of its test, in the order loaded.
    std::vector<TComparison> Comparisons() const;

private:
    // What the window keeps of each test it has run.
    struct TRun {
        bool Measuring = false; // by the run under way
        vemra::model::Result Data;
    };
    TRun& RunOf(const std::string& Test);
    // The current run of Test, or nullptr when none has been started.
    const vemra::model::Result* CurrentRun(const std::string& Test) const;
    nlohmann::ordered_json Document(vemra::model::Result Result,
                                    const nlohmann::json& Machine) const;

    std::map<std::string, TRun> FRuns; // by test
    // The runs the run under way set aside, by test; none for a test it is the first run of.
    std::map<std::string, std::optional<TRun>> FSetAside;
    std::optional<vemra::resultfile::ClockRecord> FClock;
    std::vector<TSavedRun> FSaved;
};
