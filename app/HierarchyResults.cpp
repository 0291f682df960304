#include "app/HierarchyResults.h"

#include "resultfile/Reporters.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"

#include <algorithm>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;

namespace {

const char* const IncompleteNote = "incomplete: stopped; the points measured so far";

model::Result Fresh(const char* Test) {
    model::Result result;
    result.test = Test;
    return result;
}

} // namespace

void THierarchyResults::StartRun(bool Latency, const h::LatencySettings& LatencySettings,
                                 bool Bandwidth, const h::BandwidthSettings& BandwidthSettings) {
    FRunMeasuresLatency = Latency;
    FRunMeasuresBandwidth = false;
    FRunMeasuresLoaded = false;
    FRunMeasuresOther.clear();
    if (Latency) {
        FLatencyRun = true;
        FLatencySettings = LatencySettings;
        FLatency = Fresh("latency-sweep");
    }
    if (Bandwidth)
        StartBandwidth(BandwidthSettings);
}

void THierarchyResults::StartBandwidth(const h::BandwidthSettings& Settings) {
    FRunMeasuresBandwidth = true;
    FBandwidthRun = true;
    FBandwidthSettings = Settings;
    FBandwidth = Fresh("bandwidth-sweep");
}

void THierarchyResults::StartLoaded(const h::LoadedSettings& Settings) {
    FRunMeasuresLatency = FRunMeasuresBandwidth = false;
    FRunMeasuresLoaded = true;
    FRunMeasuresOther.clear();
    FLoadedRun = true;
    FLoadedSettings = Settings;
    FLoaded = Fresh("loaded-latency");
}

void THierarchyResults::StartTest(const std::string& Test) {
    FRunMeasuresLatency = FRunMeasuresBandwidth = FRunMeasuresLoaded = false;
    FRunMeasuresOther = Test;
    if (Test == "summary") {
        FSummaryRun = true;
        FSummary = Fresh("summary");
    } else {
        FCoreToCoreRun = true;
        FCoreToCore = Fresh("core-to-core");
    }
}

void THierarchyResults::SetClock(const rf::ClockRecord& Clock) {
    FClock = Clock;
    if (FRunMeasuresLatency)
        FLatency.clock = rf::ClockJson(Clock);
    if (FRunMeasuresBandwidth)
        FBandwidth.clock = rf::ClockJson(Clock);
    if (FRunMeasuresLoaded)
        FLoaded.clock = rf::ClockJson(Clock);
    if (!FRunMeasuresOther.empty())
        ResultOf(FRunMeasuresOther).clock = rf::ClockJson(Clock);
}

model::Result& THierarchyResults::ResultOf(const std::string& Test) {
    if (Test == "loaded-latency")
        return FLoaded;
    if (Test == "summary")
        return FSummary;
    if (Test == "core-to-core")
        return FCoreToCore;
    return Test == "latency-sweep" ? FLatency : FBandwidth;
}

const model::Result* THierarchyResults::CurrentRun(const std::string& Test) const {
    if (Test == "latency-sweep")
        return FLatencyRun ? &FLatency : nullptr;
    if (Test == "bandwidth-sweep")
        return FBandwidthRun ? &FBandwidth : nullptr;
    if (Test == "loaded-latency")
        return FLoadedRun ? &FLoaded : nullptr;
    if (Test == "summary")
        return FSummaryRun ? &FSummary : nullptr;
    if (Test == "core-to-core")
        return FCoreToCoreRun ? &FCoreToCore : nullptr;
    return nullptr;
}

bool THierarchyResults::CanSave(const std::string& Test) const {
    const model::Result* run = CurrentRun(Test);
    return run != nullptr && !run->Empty();
}

nlohmann::ordered_json THierarchyResults::DocumentOf(const std::string& Test,
                                                     const nlohmann::json& Machine) const {
    const model::Result* run = CurrentRun(Test);
    return Document(run ? *run : Fresh(Test.c_str()), Machine);
}

std::string THierarchyResults::CsvOf(const std::string& Test) const {
    const model::Result* run = CurrentRun(Test);
    return rf::ResultCsv(run ? *run : Fresh(Test.c_str()), IncompleteNote);
}

void THierarchyResults::AddPoint(const model::SeriesKey& Key, const model::Point& Point) {
    ResultOf(Key.test).SeriesOf(Key).points.push_back(Point);
}

void THierarchyResults::SetResult(const model::Result& Result) {
    ResultOf(Result.test) = Result;
}

void THierarchyResults::MarkIncomplete() {
    FLatency.complete = false;
    FBandwidth.complete = false;
    FLoaded.complete = false;
    FSummary.complete = false;
    FCoreToCore.complete = false;
}

std::string THierarchyResults::LatencySeriesName() const {
    // The pages as the window's Pages box names them.
    const model::SeriesKey key = h::LatencySeriesKey(FLatencySettings);
    return key.pattern + (FLatencySettings.pages == h::PageMode::Huge2M ? " 2M" : " 4K");
}

int THierarchyResults::BandwidthSeriesIndex(const std::string& Kernel, unsigned Threads) const {
    const auto& kernels = FBandwidthSettings.kernels;
    const auto& threads = FBandwidthSettings.threads;
    const auto k = std::find(kernels.begin(), kernels.end(), Kernel);
    const auto t = std::find(threads.begin(), threads.end(), Threads);
    if (k == kernels.end() || t == threads.end())
        return -1;
    return static_cast<int>((k - kernels.begin()) * static_cast<long>(threads.size()) +
                            (t - threads.begin()));
}

std::vector<TSweepSeries> THierarchyResults::LatencySeries() const {
    std::vector<TSweepSeries> result;
    if (FLatencyRun) {
        TSweepSeries live{LatencySeriesName(), {}, 0, false, {}, 0};
        for (const model::Series& series : FLatency.series)
            for (const TSweepPoint& p : SweepPointsOf(series))
                live.Points.push_back(p);
        result.push_back(std::move(live));
    }
    int source = 0;
    for (const auto& run : FSaved) {
        if (run.Data.test != "latency-sweep")
            continue;
        for (const model::Series& series : run.Data.series)
            result.push_back({run.Name, SweepPointsOf(series), 0, true, run.Name, source});
        ++source;
    }
    return result;
}

std::vector<TSweepSeries> THierarchyResults::BandwidthSeries() const {
    std::vector<TSweepSeries> result;
    if (FBandwidthRun) {
        for (const std::string& kernel : FBandwidthSettings.kernels)
            for (const unsigned threads : FBandwidthSettings.threads)
                result.push_back({model::SeriesLabel(h::BandwidthSeriesKey(kernel, threads)),
                                  {},
                                  BandwidthSeriesIndex(kernel, threads),
                                  false,
                                  {},
                                  0});
        for (const model::Series& series : FBandwidth.series) {
            const int index = BandwidthSeriesIndex(series.key.kernel, series.key.threads);
            if (index >= 0)
                result[static_cast<size_t>(index)].Points = SweepPointsOf(series);
        }
    }
    // Saved series of a kernel and thread count not measured now get colours after the
    // live ones, the same for every file.
    const int live = static_cast<int>(result.size());
    std::vector<model::SeriesKey> others;
    int source = 0;
    for (const auto& run : FSaved) {
        if (run.Data.test != "bandwidth-sweep")
            continue;
        ++source;
        for (const model::Series& series : run.Data.series) {
            int colour =
                FBandwidthRun ? BandwidthSeriesIndex(series.key.kernel, series.key.threads) : -1;
            if (colour < 0) {
                auto it = std::find(others.begin(), others.end(), series.key);
                if (it == others.end()) {
                    others.push_back(series.key);
                    it = others.end() - 1;
                }
                colour = live + static_cast<int>(it - others.begin());
            }
            result.push_back({model::SeriesLabel(series.key) + " (" + run.Name + ")",
                              SweepPointsOf(series), colour, true, run.Name, source - 1});
        }
    }
    return result;
}

std::vector<TLoadedCurve> THierarchyResults::LoadedCurves() const {
    std::vector<TLoadedCurve> result;
    if (FLoadedRun)
        for (TLoadedCurve& curve : LoadedCurvesOf(FLoaded)) {
            curve.ColourIndex = 0;
            result.push_back(std::move(curve));
        }
    int colour = 1;
    for (const auto& run : FSaved) {
        if (run.Data.test != "loaded-latency")
            continue;
        for (TLoadedCurve& curve : LoadedCurvesOf(run.Data)) {
            curve.Name += " (" + run.Name + ")";
            curve.ColourIndex = colour;
            curve.Saved = true;
            result.push_back(std::move(curve));
        }
        ++colour;
    }
    return result;
}

std::string THierarchyResults::AddSavedRun(const std::string& Name, const model::Result& Data) {
    if (Data.test != "latency-sweep" && Data.test != "bandwidth-sweep" &&
        Data.test != "loaded-latency" && Data.test != "summary" && Data.test != "core-to-core")
        throw rf::ResultReadError(Name + ": a " + (Data.test.empty() ? "result" : Data.test) +
                                  " result, not one of this window's tests");
    if (Data.Empty())
        throw rf::ResultReadError(
            Name + ": no point of the " +
            (Data.test.find("-sweep") != std::string::npos ? "sweep" : "test") + " could be read");
    FSaved.push_back({Name, Data});
    return Data.test;
}

nlohmann::ordered_json THierarchyResults::Document(model::Result Result,
                                                   const nlohmann::json& Machine) const {
    Result.machine = Machine;
    // A sweep's result carries the clock check of the run that measured it; points gathered
    // from a run that ended in an error have none yet.
    if (Result.clock.empty() || !Result.clock.is_object())
        Result.clock = rf::ClockJson(FClock.value_or(rf::ClockRecord{}));
    return rf::ResultJson(Result);
}

nlohmann::ordered_json THierarchyResults::LatencyDocument(const nlohmann::json& Machine) const {
    return Document(FLatency, Machine);
}

nlohmann::ordered_json THierarchyResults::BandwidthDocument(const nlohmann::json& Machine) const {
    return Document(FBandwidth, Machine);
}

std::string THierarchyResults::LatencyCsv() const {
    return rf::ResultCsv(FLatency, IncompleteNote);
}

std::string THierarchyResults::BandwidthCsv() const {
    return rf::ResultCsv(FBandwidth, IncompleteNote);
}

nlohmann::ordered_json THierarchyResults::LoadedDocument(const nlohmann::json& Machine) const {
    return Document(FLoaded, Machine);
}

std::string THierarchyResults::LoadedCsv() const {
    return rf::ResultCsv(FLoaded, IncompleteNote);
}

std::vector<THierarchyResults::TComparison> THierarchyResults::Comparisons() const {
    std::vector<TComparison> result;
    for (const auto& run : FSaved) {
        TComparison comparison{run.Name, std::nullopt, {}};
        const model::Result* now = CurrentRun(run.Data.test);
        if (now == nullptr || now->Empty()) {
            const std::string& test = run.Data.test;
            comparison.Problem =
                test == "loaded-latency" ? std::string("no latency under load measured yet")
                : test == "summary"      ? std::string("no summary measured yet")
                : test == "core-to-core"
                    ? std::string("no core-to-core latency measured yet")
                    : std::string("no ") + (test == "latency-sweep" ? "latency" : "bandwidth") +
                          " sweep measured yet";
            comparison.Problem += " to compare with";
        } else {
            try {
                comparison.Result = rf::Compare(run.Data, *now);
            } catch (const std::exception& e) {
                comparison.Problem = e.what();
            }
        }
        result.push_back(std::move(comparison));
    }
    return result;
}
