#pragma once
// What the hierarchy window shows and saves, without the window: the run being measured
// (latency and bandwidth points as they arrive, then the engine's result), the saved runs
// loaded beside it, the series the two charts draw, the files written, and the comparison
// of each saved run with the run of the same test.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/Compare.h"
#include "resultfile/ResultReader.h"
#include "widgets/SweepChart.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class THierarchyResults {
public:
    // A new run: forgets the points of the sweeps it measures; a sweep it does not measure
    // keeps its results (and their clock check), as do the saved runs.
    void StartRun(bool Latency, const vemra::hierarchy::LatencySettings& LatencySettings,
                  bool Bandwidth, const vemra::hierarchy::BandwidthSettings& BandwidthSettings);
    // The bandwidth sweep of a run that measures latency first begins: only now do the last
    // bandwidth results go (a run stopped before it keeps them).
    void StartBandwidth(const vemra::hierarchy::BandwidthSettings& Settings);
    void AddLatencyPoint(const vemra::hierarchy::LatencyPoint& Point);
    void AddBandwidthPoint(const vemra::hierarchy::BandwidthPoint& Point);
    // The engine's results once a sweep has ended: they replace the points gathered so far.
    void SetLatencyResult(const vemra::hierarchy::LatencyResult& Result);
    void SetBandwidthResult(const vemra::hierarchy::BandwidthResult& Result);
    // The run ended early: what was measured is kept, marked incomplete.
    void MarkIncomplete();
    // The clock check of the run: the header's, and the files' of the sweeps it measured.
    void SetClock(const vemra::resultfile::ClockRecord& Clock);

    bool HasLatency() const { return FLatencyRun; }
    bool HasBandwidth() const { return FBandwidthRun; }
    // Whether a sweep has a point to write: a file without one could not be read back.
    bool CanSaveLatency() const { return FLatencyRun && !FLatency.points.empty(); }
    bool CanSaveBandwidth() const { return FBandwidthRun && !FBandwidth.points.empty(); }
    const vemra::hierarchy::LatencyResult& Latency() const { return FLatency; }
    const vemra::hierarchy::BandwidthResult& Bandwidth() const { return FBandwidth; }
    const std::optional<vemra::resultfile::ClockRecord>& Clock() const { return FClock; }

    // The live series: one for the latency sweep, one per kernel and thread count, in the
    // order of the settings; a live bandwidth point goes to BandwidthSeriesIndex.
    std::string LatencySeriesName() const;
    int BandwidthSeriesIndex(vemra::hierarchy::Kernel Kernel, unsigned Threads) const;
    // Everything the charts draw: the live series first, then each saved run's, dashed, in
    // the colour of the live series they repeat.
    std::vector<TSweepSeries> LatencySeries() const;
    std::vector<TSweepSeries> BandwidthSeries() const;

    // Adds a saved run (a latency or bandwidth sweep), named by its file; throws
    // ResultReadError for any other test or a point that cannot be read. Returns the test.
    std::string AddSavedRun(const std::string& Name, const vemra::resultfile::ResultData& Data);
    void ClearSavedRuns() { FSaved.clear(); }
    size_t SavedRunCount() const { return FSaved.size(); }

    // The files: the result document (as vemra-cli writes it) and CSV rows.
    nlohmann::json LatencyDocument(const nlohmann::json& Machine) const;
    nlohmann::json BandwidthDocument(const nlohmann::json& Machine) const;
    std::string LatencyCsv() const;
    std::string BandwidthCsv() const;

    struct TComparison {
        std::string SavedName;
        std::optional<vemra::resultfile::Comparison> Result;
        std::string Problem; // why there is none: no run of that test yet, nothing in common
    };
    // Each saved run against the current run of its test, in the order loaded.
    std::vector<TComparison> Comparisons(const nlohmann::json& Machine) const;

private:
    struct TSavedRun {
        std::string Name;
        vemra::resultfile::ResultData Data;
    };
    std::vector<std::pair<std::string, std::vector<TSweepPoint>>>
    SavedBandwidthSeries(const TSavedRun& Run) const;

    bool FLatencyRun = false;
    bool FBandwidthRun = false;
    vemra::hierarchy::LatencyResult FLatency;
    vemra::hierarchy::BandwidthResult FBandwidth;
    std::optional<vemra::resultfile::ClockRecord> FClock;
    vemra::resultfile::ClockRecord FLatencyClock;
    vemra::resultfile::ClockRecord FBandwidthClock;
    bool FRunMeasuresLatency = false;
    bool FRunMeasuresBandwidth = false;
    std::vector<TSavedRun> FSaved;
};

// "read 1 thread", "triad 2 threads".
std::string BandwidthSeriesName(const std::string& Kernel, unsigned Threads);
