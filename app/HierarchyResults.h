#pragma once
// What the hierarchy window shows and saves, without the window: the run being measured
// (latency and bandwidth points as they arrive, then the engine's result), the saved runs
// loaded beside it, the series the two charts draw, the files written, and the comparison
// of each saved run with the run of the same test. Live and saved runs are the same type.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/LoadedLatency.h"
#include "model/Result.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/Compare.h"
#include "resultfile/ResultReader.h"
#include "widgets/LoadedChart.h"
#include "widgets/SweepChart.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

class THierarchyResults {
public:
    // ---- every test alike, by its name ----
    // A new run begins: no test is being measured until Start names it.
    void BeginRun();
    // The run measures Test: its last points are forgotten (its saved runs stay).
    void Start(const std::string& Test);
    // The run has ended: no test is being measured any more; each run it measured is dated.
    void EndRun();
    // Whether the run under way measures Test.
    bool Measuring(const std::string& Test) const;
    // Whether Test has been started since the window opened.
    bool HasRun(const std::string& Test) const;
    // The current run of Test (empty when it has none).
    const vemra::model::Result& ResultOf(const std::string& Test) const;
    // The points measured so far by the run under way.
    size_t MeasuringPoints() const;
    // The saved runs, in the order loaded.
    struct TSavedRun {
        std::string Name;
        vemra::model::Result Data;
    };
    const std::vector<TSavedRun>& SavedRuns() const { return FSaved; }

    // ---- the tests' own ----
    // A new run: forgets the points of the sweeps it measures; a sweep it does not measure
    // keeps its results (and their clock check), as do the saved runs.
    void StartRun(bool Latency, const vemra::hierarchy::LatencySettings& LatencySettings,
                  bool Bandwidth, const vemra::hierarchy::BandwidthSettings& BandwidthSettings);
    // The bandwidth sweep of a run that measures latency first begins: only now do the last
    // bandwidth results go (a run stopped before it keeps them).
    void StartBandwidth(const vemra::hierarchy::BandwidthSettings& Settings);
    void AddPoint(const vemra::model::SeriesKey& Key, const vemra::model::Point& Point);
    // A sweep's whole result once it has ended: it replaces the points gathered so far.
    void SetResult(const vemra::model::Result& Result);
    // A run of latency under load: forgets its last points; the sweeps keep theirs.
    void StartLoaded(const vemra::hierarchy::LoadedSettings& Settings);
    // A run of Test alone: forgets that test's last points; every other test keeps its own.
    void StartTest(const std::string& Test);
    // The run ended early: what it measured is kept, marked incomplete (other tests' runs
    // stay as they were).
    void MarkIncomplete();
    // The clock check of the run: the header's, and that of the sweeps it measured (a sweep
    // it left out keeps its own).
    void SetClock(const vemra::resultfile::ClockRecord& Clock);

    bool HasLatency() const { return HasRun(LatencyTest); }
    bool HasBandwidth() const { return HasRun(BandwidthTest); }
    // Whether a sweep has a point to write: a file without one could not be read back.
    bool CanSaveLatency() const { return CanSave(LatencyTest); }
    bool CanSaveBandwidth() const { return CanSave(BandwidthTest); }
    bool HasLoaded() const { return HasRun(LoadedTest); }
    bool CanSaveLoaded() const { return CanSave(LoadedTest); }
    const vemra::model::Result& Loaded() const { return ResultOf(LoadedTest); }
    const vemra::hierarchy::LoadedSettings& LoadedSettings() const { return FLoadedSettings; }
    // Any test by its name: whether it has a point to write, its result document and CSV.
    bool CanSave(const std::string& Test) const;
    nlohmann::ordered_json DocumentOf(const std::string& Test, const nlohmann::json& Machine) const;
    std::string CsvOf(const std::string& Test) const;
    const vemra::model::Result& Latency() const { return ResultOf(LatencyTest); }
    const vemra::model::Result& Bandwidth() const { return ResultOf(BandwidthTest); }
    const vemra::hierarchy::LatencySettings& LatencySettings() const { return FLatencySettings; }
    const vemra::hierarchy::BandwidthSettings& BandwidthSettings() const {
        return FBandwidthSettings;
    }
    const std::optional<vemra::resultfile::ClockRecord>& Clock() const { return FClock; }

    // The live series: one for the latency sweep, one per kernel and thread count, in the
    // order of the settings; a live bandwidth point goes to BandwidthSeriesIndex.
    std::string LatencySeriesName() const;
    int BandwidthSeriesIndex(const std::string& Kernel, unsigned Threads) const;
    // Everything the charts draw: the live series first, then each saved run's, dashed, in
    // the colour of the live series they repeat.
    std::vector<TSweepSeries> LatencySeries() const;
    std::vector<TSweepSeries> BandwidthSeries() const;
    // The curves of latency under load: the live run's, then each saved run's, dotted.
    std::vector<TLoadedCurve> LoadedCurves() const;

    // Adds a saved run of any of the engine's tests, named by its file; throws
    // ResultReadError for any other test or a run without points. Returns the test.
    std::string AddSavedRun(const std::string& Name, const vemra::model::Result& Data);
    void ClearSavedRuns() { FSaved.clear(); }
    size_t SavedRunCount() const { return FSaved.size(); }

    // The files: the result document (as vemra-cli writes it) and CSV rows.
    nlohmann::ordered_json LatencyDocument(const nlohmann::json& Machine) const;
    nlohmann::ordered_json BandwidthDocument(const nlohmann::json& Machine) const;
    std::string LatencyCsv() const;
    std::string BandwidthCsv() const;
    nlohmann::ordered_json LoadedDocument(const nlohmann::json& Machine) const;
    std::string LoadedCsv() const;

    struct TComparison {
        std::string SavedName;
        std::optional<vemra::resultfile::Comparison> Result;
        std::string Problem; // why there is none: no run of that test yet, nothing in common
    };
    // Each saved run against the current run of its test, in the order loaded.
    std::vector<TComparison> Comparisons() const;

private:
    static constexpr const char* LatencyTest = "latency-sweep";
    static constexpr const char* BandwidthTest = "bandwidth-sweep";
    static constexpr const char* LoadedTest = "loaded-latency";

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
    vemra::hierarchy::LatencySettings FLatencySettings;
    vemra::hierarchy::BandwidthSettings FBandwidthSettings;
    vemra::hierarchy::LoadedSettings FLoadedSettings;
    std::optional<vemra::resultfile::ClockRecord> FClock;
    std::vector<TSavedRun> FSaved;
};
