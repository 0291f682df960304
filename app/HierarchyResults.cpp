/*
 * Keeps one run per test in FRuns and moves it through its life: StartRun sets the last run aside
 * and puts an empty one in its place, SetResult and AddPoint fill it, and EndRun dates it or
 * brings the old one back. The Measuring flag ties a run to the run under way, and MarkIncomplete,
 * SetClock and MeasuringPoints go by it. They therefore have to be called between StartRun and
 * EndRun to reach those runs. Saved runs lie apart in FSaved and meet the current ones only in
 * Comparisons.
 */
#include "app/HierarchyResults.h"

#include "model/Tests.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"

#include <ctime>
#include <stdexcept>
#include <string_view>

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

void THierarchyResults::StartRun(const std::vector<std::string>& Tests) {
    // All names are checked before anything changes, so a throw leaves every run as it was.
    for (const std::string& test : Tests)
        if (!model::FindTest(test))
            throw std::invalid_argument("no test is named \"" + test + "\"");
    // Cleared before the runs are set aside, so that one brought back by EndRun does not return as
    // still being measured.
    for (auto& [test, run] : FRuns)
        run.Measuring = false;
    FSetAside.clear();
    for (const std::string& test : Tests) {
        const auto found = FRuns.find(test);
        // An empty optional records that the test had no run, which tells EndRun to erase the
        // entry. Tests must name each test once: at a repeat, the empty run just made would
        // replace the one set aside.
        FSetAside[test] =
            found == FRuns.end() ? std::nullopt : std::optional<TRun>(std::move(found->second));
        FRuns[test] = {true, Fresh(test)};
    }
}

THierarchyResults::TRunEnd THierarchyResults::EndRun() {
    TRunEnd end;
    // Counted over all tests of the run together: if one of two tests has a single point, neither
    // old run comes back, and the other test is left with its empty run.
    for (const auto& [test, run] : FRuns)
        if (run.Measuring) {
            end.Points += run.Data.PointCount();
            end.Incomplete = end.Incomplete || !run.Data.complete;
        }
    // A run that measured nothing has nothing to show: the runs it set aside come back, so
    // that a Start stopped at once does not cost the last result.
    if (end.Points == 0 && !FSetAside.empty()) {
        // Incomplete keeps what the loop above found, so it can be true together with LastRunBack.
        end.LastRunBack = true;
        for (auto& [test, run] : FSetAside) {
            if (run)
                FRuns[test] = std::move(*run);
            else
                FRuns.erase(test);
        }
    }
    FSetAside.clear();
    // A run is dated when it ends: saved later, beside newer runs of other tests, its file
    // still says when it was measured.
    const std::string now = rf::Iso8601(std::time(nullptr));
    // Follows the bringing back, so the old runs, whose flag is off, keep their own dates. A
    // result that already carries a date keeps it too.
    for (auto& [test, run] : FRuns) {
        if (run.Measuring && run.Data.created.empty())
            run.Data.created = now;
        run.Measuring = false;
    }
    return end;
}

bool THierarchyResults::Measuring(const std::string& Test) const {
    const auto found = FRuns.find(Test);
    return found != FRuns.end() && found->second.Measuring;
}

bool THierarchyResults::HasRun(const std::string& Test) const {
    return FRuns.count(Test) > 0;
}

const model::Result& THierarchyResults::ResultOf(const std::string& Test) const {
    // One shared empty result lets callers hold a reference even for a test without a run. A
    // reference to a real run ends when EndRun erases that test.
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

// Used by the calls that write to a run: a report for a test that was never started throws and
// does not quietly create an entry.
THierarchyResults::TRun& THierarchyResults::RunOf(const std::string& Test) {
    const auto found = FRuns.find(Test);
    if (found == FRuns.end())
        throw std::invalid_argument("no run of \"" + Test + "\" has been started");
    return found->second;
}

void THierarchyResults::SetClock(const rf::ClockRecord& Clock) {
    FClock = Clock;
    // FClock remembers the latest check for every later document, while only the runs being
    // measured get it written into their data.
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

nlohmann::ordered_json THierarchyResults::DocumentOf(const std::string& Test,
                                                     const nlohmann::json& Machine) const {
    const model::Result* run = CurrentRun(Test);
    // A test without a run still gives a document, one that holds its name and no points; CsvOf
    // does likewise. CanSave tells the two cases apart.
    return Document(run ? *run : Fresh(Test), Machine);
}

std::string THierarchyResults::CsvOf(const std::string& Test) const {
    const model::Result* run = CurrentRun(Test);
    return rf::ResultCsv(run ? *run : Fresh(Test), IncompleteNote);
}

void THierarchyResults::AddPoint(const model::SeriesKey& Key, const model::Point& Point) {
    RunOf(Key.test).Data.SeriesOf(Key).points.push_back(Point);
}

void THierarchyResults::SetResult(const model::Result& Result) {
    // Replaces the data alone and leaves Measuring as it is. The complete flag comes with the new
    // data, so a result set after MarkIncomplete overrides that mark.
    RunOf(Result.test).Data = Result;
}

void THierarchyResults::MarkIncomplete() {
    for (auto& [test, run] : FRuns)
        if (run.Measuring)
            run.Data.complete = false;
}

std::vector<const THierarchyResults::TSavedRun*>
THierarchyResults::SavedRunsOf(const std::string& Test) const {
    // The pointers lead into FSaved, so they hold only until the next AddSavedRun or
    // ClearSavedRuns.
    std::vector<const TSavedRun*> runs;
    for (const TSavedRun& run : FSaved)
        if (run.Data.test == Test)
            runs.push_back(&run);
    return runs;
}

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
    // Reached only after both checks, so a refused file leaves the list unchanged.
    FSaved.push_back({Name, Data});
    return Data.test;
}

nlohmann::ordered_json THierarchyResults::Document(model::Result Result,
                                                   const nlohmann::json& Machine) const {
    // Result is a copy, so the machine and clock filled in here go into the document and not into
    // the kept run.
    Result.machine = Machine;
    // A sweep's result carries the clock check of the run that measured it; points gathered
    // from a run that ended in an error have none yet.
    if (Result.clock.empty() || !Result.clock.is_object())
        Result.clock = rf::ClockJson(FClock.value_or(rf::ClockRecord{}));
    return rf::ResultJson(Result);
}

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
            try {
                comparison.Result = rf::Compare(run.Data, *now);
            } catch (const std::exception& e) {
                // A comparison that throws becomes the text of its own entry, so one saved run
                // that cannot be compared does not cost the others theirs.
                comparison.Problem = e.what();
            }
        }
        result.push_back(std::move(comparison));
    }
    return result;
}
