/*
 * Keeps the latest run of each test in a map by test name and turns these runs, together with the
 * saved ones, into chart series, documents, CSV rows and comparisons. Start makes a test's entry
 * and flags it as being measured; AddPoint and SetResult then fill it and throw if it is not
 * there. SetClock, MarkIncomplete and EndRun change only the data of flagged runs, so the first
 * two have to be called before EndRun clears the flags. The settings of the last runs are kept
 * beside the map, because series names and colours are worked out from them.
 */
#include "app/HierarchyResults.h"

#include "model/Tests.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;
namespace model = vemra::model;

namespace {

const char* const IncompleteNote = "incomplete: stopped; the points measured so far";

model::Result Fresh(const std::string& Test) {
    model::Result result;
    result.test = Test;
    return result;
}

} // namespace

// Clears the flags only; the data of every test stays until Start replaces it.
void THierarchyResults::BeginRun() {
    for (auto& [test, run] : FRuns)
        run.Measuring = false;
}

void THierarchyResults::Start(const std::string& Test) {
    // Without this check a misspelt name would quietly get an entry of its own in the map.
    if (!model::FindTest(Test))
        throw std::invalid_argument("no test is named \"" + Test + "\"");
    // Replaces the whole entry, so the old points, date and clock check go together.
    FRuns[Test] = {true, Fresh(Test)};
}

void THierarchyResults::EndRun() {
    // A run is dated when it ends: saved later, beside newer runs of other tests, its file
    // still says when it was measured.
    const std::string now = rf::Iso8601(std::time(nullptr));
    // A result that already carries a date keeps it.
    for (auto& [test, run] : FRuns)
        if (run.Measuring && run.Data.created.empty())
            run.Data.created = now;
    // Clearing the flags comes last, since the loop above needs them to tell which runs to date.
    BeginRun();
}

bool THierarchyResults::Measuring(const std::string& Test) const {
    const auto found = FRuns.find(Test);
    return found != FRuns.end() && found->second.Measuring;
}

bool THierarchyResults::HasRun(const std::string& Test) const {
    return FRuns.count(Test) > 0;
}

const model::Result& THierarchyResults::ResultOf(const std::string& Test) const {
    // One shared empty result, so that a reference can be returned for a test never started.
    // Callers that must tell "no run" from "no points" use HasRun or CurrentRun.
    static const model::Result none;
    const auto found = FRuns.find(Test);
    return found == FRuns.end() ? none : found->second.Data;
}

size_t THierarchyResults::MeasuringPoints() const {
    size_t points = 0;
    for (const auto& [test, run] : FRuns)
        if (run.Measuring)
            points += run.Data.PointCount();
    return points;
}

// Throws instead of making an entry, so a point that arrives without Start cannot create a run.
THierarchyResults::TRun& THierarchyResults::RunOf(const std::string& Test) {
    const auto found = FRuns.find(Test);
    if (found == FRuns.end())
        throw std::invalid_argument("no run of \"" + Test + "\" has been started");
    return found->second;
}

void THierarchyResults::StartRun(bool Latency, const h::LatencySettings& LatencySettings,
                                 bool Bandwidth, const h::BandwidthSettings& BandwidthSettings) {
    // Called once for both sweeps, so that starting the second does not clear the flag of the
    // first.
    BeginRun();
    if (Latency) {
        FLatencySettings = LatencySettings;
        Start(LatencyTest);
    }
    if (Bandwidth)
        StartBandwidth(BandwidthSettings);
}

// Does not call BeginRun, because it may join a run already under way: the latency sweep must stay
// flagged to get its clock check, date and incomplete mark.
void THierarchyResults::StartBandwidth(const h::BandwidthSettings& Settings) {
    FBandwidthSettings = Settings;
    Start(BandwidthTest);
}

void THierarchyResults::StartLoaded(const h::LoadedSettings& Settings) {
    BeginRun();
    FLoadedSettings = Settings;
    Start(LoadedTest);
}

void THierarchyResults::StartTest(const std::string& Test) {
    BeginRun();
    Start(Test);
}

// The record is also kept in FClock, from which Document supplies a result that has no clock
// check, such as that of a sweep started after this call.
void THierarchyResults::SetClock(const rf::ClockRecord& Clock) {
    FClock = Clock;
    for (auto& [test, run] : FRuns)
        if (run.Measuring)
            run.Data.clock = rf::ClockJson(Clock);
}

const model::Result* THierarchyResults::CurrentRun(const std::string& Test) const {
    const auto found = FRuns.find(Test);
    return found == FRuns.end() ? nullptr : &found->second.Data;
}

bool THierarchyResults::CanSave(const std::string& Test) const {
    const model::Result* run = CurrentRun(Test);
    return run != nullptr && !run->Empty();
}

// A test without a run gives a document with no points that still names the test; CanSave tells
// beforehand whether there is a point to write.
nlohmann::ordered_json THierarchyResults::DocumentOf(const std::string& Test,
                                                     const nlohmann::json& Machine) const {
    const model::Result* run = CurrentRun(Test);
    return Document(run ? *run : Fresh(Test), Machine);
}

std::string THierarchyResults::CsvOf(const std::string& Test) const {
    const model::Result* run = CurrentRun(Test);
    return rf::ResultCsv(run ? *run : Fresh(Test), IncompleteNote);
}

void THierarchyResults::AddPoint(const model::SeriesKey& Key, const model::Point& Point) {
    RunOf(Key.test).Data.SeriesOf(Key).points.push_back(Point);
}

// Replaces everything gathered, including a clock check set earlier by SetClock, but leaves the
// flag, so EndRun still dates the result.
void THierarchyResults::SetResult(const model::Result& Result) {
    RunOf(Result.test).Data = Result;
}

void THierarchyResults::MarkIncomplete() {
    for (auto& [test, run] : FRuns)
        if (run.Measuring)
            run.Data.complete = false;
}

// Huge2M gives " 2M"; any other page mode gives " 4K".
std::string THierarchyResults::LatencySeriesName() const {
    // The pages as the window's Pages box names them.
    const model::SeriesKey key = h::LatencySeriesKey(FLatencySettings);
    return key.pattern + (FLatencySettings.pages == h::PageMode::Huge2M ? " 2M" : " 4K");
}

// Numbers the series kernel by kernel, in the order of the settings. With two kernels and threads
// 1, 4 and 8, the second kernel at 8 threads is 1 * 3 + 2 = 5. A kernel or thread count outside
// the settings gives -1.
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
    if (HasLatency()) {
        // The points of all live series are joined into one line, whereas each saved series below
        // keeps a line of its own.
        TSweepSeries live{LatencySeriesName(), {}, 0, false, {}, 0};
        for (const model::Series& series : Latency().series)
            for (const TSweepPoint& p : SweepPointsOf(series))
                live.Points.push_back(p);
        result.push_back(std::move(live));
    }
    int source = 0;
    for (const auto& run : FSaved) {
        if (run.Data.test != LatencyTest)
            continue;
        for (const model::Series& series : run.Data.series)
            result.push_back({run.Name, SweepPointsOf(series), 0, true, run.Name, source});
        // Counts only the files of this test, so the numbers run from 0 without gaps; series of
        // the same file share one.
        ++source;
    }
    return result;
}

std::vector<TSweepSeries> THierarchyResults::BandwidthSeries() const {
    std::vector<TSweepSeries> result;
    if (HasBandwidth()) {
        // Every combination gets its entry before any point has arrived, in the same nesting as
        // BandwidthSeriesIndex, so that the index is also the position in result.
        for (const std::string& kernel : FBandwidthSettings.kernels)
            for (const unsigned threads : FBandwidthSettings.threads)
                result.push_back({model::SeriesLabel(h::BandwidthSeriesKey(kernel, threads)),
                                  {},
                                  BandwidthSeriesIndex(kernel, threads),
                                  false,
                                  {},
                                  0});
        for (const model::Series& series : Bandwidth().series) {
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
        if (run.Data.test != BandwidthTest)
            continue;
        ++source;
        for (const model::Series& series : run.Data.series) {
            // Until a bandwidth run has started, the settings are mere defaults and must not lend
            // their colours to saved series.
            int colour =
                HasBandwidth() ? BandwidthSeriesIndex(series.key.kernel, series.key.threads) : -1;
            if (colour < 0) {
                auto it = std::find(others.begin(), others.end(), series.key);
                if (it == others.end()) {
                    // Adding to the vector may move its elements, so the iterator is taken again
                    // afterwards.
                    others.push_back(series.key);
                    it = others.end() - 1;
                }
                // With six live series the first unmatched key gets colour 6 and the next 7; if
                // the first turns up again in another file, it gets 6 once more.
                colour = live + static_cast<int>(it - others.begin());
            }
            // source was already raised for this file, so one is taken off to number the files
            // from 0.
            result.push_back({model::SeriesLabel(series.key) + " (" + run.Name + ")",
                              SweepPointsOf(series), colour, true, run.Name, source - 1});
        }
    }
    return result;
}

// Live curves take colour 0. Saved files start at 1, even when there is no live run, and all the
// curves of one file share its colour.
std::vector<TLoadedCurve> THierarchyResults::LoadedCurves() const {
    std::vector<TLoadedCurve> result;
    if (HasLoaded())
        for (TLoadedCurve& curve : LoadedCurvesOf(Loaded())) {
            curve.ColourIndex = 0;
            result.push_back(std::move(curve));
        }
    int colour = 1;
    for (const auto& run : FSaved) {
        if (run.Data.test != LoadedTest)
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

// Both refusals come before the run is added, so a rejected file leaves the list as it was.
std::string THierarchyResults::AddSavedRun(const std::string& Name, const model::Result& Data) {
    // The engine's tests are those whose points stand at a block size or another number;
    // the main window's tests have labelled points and no tab here.
    const model::TestInfo* test = model::FindTest(Data.test);
    if (test == nullptr || test->shape != model::PointShape::Sized)
        throw rf::ResultReadError(Name + ": " +
                                  (Data.test.empty() ? std::string("a result")
                                                     : "a result of the " + Data.test + " test") +
                                  ", not one of this window's tests");
    if (Data.Empty())
        throw rf::ResultReadError(
            Name + ": no point of the " +
            (std::string_view(test->called).find("sweep") != std::string_view::npos ? "sweep"
                                                                                    : "test") +
            " could be read");
    FSaved.push_back({Name, Data});
    return Data.test;
}

// Takes the result by value, because the machine and clock are filled in for the document only and
// the stored run must not change.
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
    return Document(Latency(), Machine);
}

nlohmann::ordered_json THierarchyResults::BandwidthDocument(const nlohmann::json& Machine) const {
    return Document(Bandwidth(), Machine);
}

std::string THierarchyResults::LatencyCsv() const {
    return rf::ResultCsv(Latency(), IncompleteNote);
}

std::string THierarchyResults::BandwidthCsv() const {
    return rf::ResultCsv(Bandwidth(), IncompleteNote);
}

nlohmann::ordered_json THierarchyResults::LoadedDocument(const nlohmann::json& Machine) const {
    return Document(Loaded(), Machine);
}

std::string THierarchyResults::LoadedCsv() const {
    return rf::ResultCsv(Loaded(), IncompleteNote);
}

// Gives one entry per saved run, holding either a comparison or the problem that prevented it.
std::vector<THierarchyResults::TComparison> THierarchyResults::Comparisons() const {
    std::vector<TComparison> result;
    for (const auto& run : FSaved) {
        TComparison comparison{run.Name, std::nullopt, {}};
        const model::Result* now = CurrentRun(run.Data.test);
        if (now == nullptr || now->Empty()) {
            const model::TestInfo* test = model::FindTest(run.Data.test);
            comparison.Problem = "no " + (test ? model::CalledWithoutArticle(*test) : "run") +
                                 " measured yet to compare with";
        } else {
            // Caught for each run, so that one that cannot be compared does not cost the others
            // their result.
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
