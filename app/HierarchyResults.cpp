#include "app/HierarchyResults.h"

#include "hierarchy/Sizes.h"
#include "resultfile/ResultFile.h"
#include "resultfile/SweepCsv.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

const char* const IncompleteNote = "incomplete: stopped; the points measured so far";

// "copy/2/16384" -> copy, 2, 16384; false for anything else.
bool SplitBandwidthKey(const std::string& Key, std::string& Kernel, unsigned& Threads,
                       uint64_t& Bytes) {
    const auto first = Key.find('/');
    const auto second = first == std::string::npos ? first : Key.find('/', first + 1);
    if (second == std::string::npos)
        return false;
    Kernel = Key.substr(0, first);
    const char* begin = Key.data() + first + 1;
    const char* middle = Key.data() + second;
    if (std::from_chars(begin, middle, Threads).ec != std::errc() || Threads == 0)
        return false;
    const char* end = Key.data() + Key.size();
    const auto parsed = std::from_chars(middle + 1, end, Bytes);
    return parsed.ec == std::errc() && parsed.ptr == end && Bytes > 0;
}

bool ParseBytes(const std::string& Key, uint64_t& Bytes) {
    const char* end = Key.data() + Key.size();
    const auto parsed = std::from_chars(Key.data(), end, Bytes);
    return parsed.ec == std::errc() && parsed.ptr == end && Bytes > 0;
}

} // namespace

std::string BandwidthSeriesName(const std::string& Kernel, unsigned Threads) {
    return Kernel + " " + std::to_string(Threads) + (Threads == 1 ? " thread" : " threads");
}

void THierarchyResults::StartRun(bool Latency, const h::LatencySettings& LatencySettings,
                                 bool Bandwidth, const h::BandwidthSettings& BandwidthSettings) {
    FRunMeasuresLatency = Latency;
    FRunMeasuresBandwidth = Bandwidth;
    if (Latency) {
        FLatencyRun = true;
        FLatency = {};
        FLatency.settings = LatencySettings;
        FLatencyClock = {};
    }
    if (Bandwidth) {
        FBandwidthRun = true;
        FBandwidth = {};
        FBandwidth.settings = BandwidthSettings;
        FBandwidthClock = {};
    }
    FClock.reset();
}

void THierarchyResults::StartBandwidth(const h::BandwidthSettings& Settings) {
    FRunMeasuresBandwidth = true;
    FBandwidthRun = true;
    FBandwidth = {};
    FBandwidth.settings = Settings;
    FBandwidthClock = {};
}

void THierarchyResults::SetClock(const rf::ClockRecord& Clock) {
    FClock = Clock;
    if (FRunMeasuresLatency)
        FLatencyClock = Clock;
    if (FRunMeasuresBandwidth)
        FBandwidthClock = Clock;
}

void THierarchyResults::AddLatencyPoint(const h::LatencyPoint& Point) {
    FLatency.points.push_back(Point);
}

void THierarchyResults::AddBandwidthPoint(const h::BandwidthPoint& Point) {
    FBandwidth.points.push_back(Point);
}

void THierarchyResults::SetLatencyResult(const h::LatencyResult& Result) {
    FLatency = Result;
}

void THierarchyResults::SetBandwidthResult(const h::BandwidthResult& Result) {
    FBandwidth = Result;
}

void THierarchyResults::MarkIncomplete() {
    FLatency.complete = false;
    FBandwidth.complete = false;
}

std::string THierarchyResults::LatencySeriesName() const {
    // The pages as the window's Pages box names them.
    return h::ChasePatternName(FLatency.settings.pattern) +
           (FLatency.settings.pages == h::PageMode::Huge2M ? " 2M" : " 4K");
}

int THierarchyResults::BandwidthSeriesIndex(h::Kernel Kernel, unsigned Threads) const {
    const auto& kernels = FBandwidth.settings.kernels;
    const auto& threads = FBandwidth.settings.threads;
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
        for (const auto& point : FLatency.points)
            live.Points.push_back({point.bytes, point.ns});
        result.push_back(std::move(live));
    }
    int source = 0;
    for (const auto& run : FSaved) {
        if (run.Data.test != "latency-sweep")
            continue;
        TSweepSeries saved{run.Name, {}, 0, true, run.Name, source++};
        for (const auto& point : run.Data.points) {
            uint64_t bytes = 0;
            if (ParseBytes(point.key, bytes))
                saved.Points.push_back({bytes, point.value});
        }
        result.push_back(std::move(saved));
    }
    return result;
}

std::vector<std::pair<std::string, std::vector<TSweepPoint>>>
THierarchyResults::SavedBandwidthSeries(const TSavedRun& Run) const {
    // One series per kernel and thread count, in the order they first appear.
    std::vector<std::pair<std::string, std::vector<TSweepPoint>>> series;
    for (const auto& point : Run.Data.points) {
        std::string kernel;
        unsigned threads = 0;
        uint64_t bytes = 0;
        if (!SplitBandwidthKey(point.key, kernel, threads, bytes))
            continue;
        const std::string key = kernel + "/" + std::to_string(threads);
        auto it = std::find_if(series.begin(), series.end(),
                               [&key](const auto& S) { return S.first == key; });
        if (it == series.end()) {
            series.push_back({key, {}});
            it = series.end() - 1;
        }
        it->second.push_back({bytes, point.value});
    }
    return series;
}

std::vector<TSweepSeries> THierarchyResults::BandwidthSeries() const {
    std::vector<TSweepSeries> result;
    if (FBandwidthRun) {
        for (const h::Kernel kernel : FBandwidth.settings.kernels)
            for (const unsigned threads : FBandwidth.settings.threads)
                result.push_back({BandwidthSeriesName(h::KernelName(kernel), threads),
                                  {},
                                  BandwidthSeriesIndex(kernel, threads),
                                  false,
                                  {},
                                  0});
        for (const auto& point : FBandwidth.points) {
            const int index = BandwidthSeriesIndex(point.kernel, point.threads);
            if (index >= 0)
                result[static_cast<size_t>(index)].Points.push_back({point.bytes, point.gb_s});
        }
    }
    // Saved series of a kernel and thread count not measured now get colours after the
    // live ones, the same for every file.
    const int live = static_cast<int>(result.size());
    std::vector<std::string> others;
    int source = 0;
    for (const auto& run : FSaved) {
        if (run.Data.test != "bandwidth-sweep")
            continue;
        ++source;
        for (auto& [key, points] : SavedBandwidthSeries(run)) {
            const auto slash = key.find('/');
            const std::string kernel = key.substr(0, slash);
            const unsigned threads = static_cast<unsigned>(std::stoul(key.substr(slash + 1)));
            int colour = -1;
            try {
                if (FBandwidthRun)
                    colour = BandwidthSeriesIndex(h::ParseKernel(kernel), threads);
            } catch (const h::SettingError&) {
                // A kernel this program does not know: it gets a colour of its own below.
            }
            if (colour < 0) {
                auto it = std::find(others.begin(), others.end(), key);
                if (it == others.end()) {
                    others.push_back(key);
                    it = others.end() - 1;
                }
                colour = live + static_cast<int>(it - others.begin());
            }
            result.push_back({BandwidthSeriesName(kernel, threads) + " (" + run.Name + ")",
                              std::move(points), colour, true, run.Name, source - 1});
        }
    }
    return result;
}

std::string THierarchyResults::AddSavedRun(const std::string& Name, const rf::ResultData& Data) {
    if (Data.test != "latency-sweep" && Data.test != "bandwidth-sweep")
        throw rf::ResultReadError(Name + ": a " + (Data.test.empty() ? "result" : Data.test) +
                                  " result, not a latency or bandwidth sweep");
    FSaved.push_back({Name, Data});
    const bool latency = Data.test == "latency-sweep";
    const std::vector<TSweepSeries> series = latency ? LatencySeries() : BandwidthSeries();
    const bool drawn = std::any_of(series.begin(), series.end(), [&Name](const TSweepSeries& S) {
        return S.Saved && S.Name.find(Name) != std::string::npos && !S.Points.empty();
    });
    if (!drawn) {
        FSaved.pop_back();
        throw rf::ResultReadError(Name + ": no point of the sweep could be read");
    }
    return Data.test;
}

nlohmann::json THierarchyResults::LatencyDocument(const nlohmann::json& Machine) const {
    return rf::ResultDocument("latency-sweep", FLatency.complete, rf::LatencySettingsJson(FLatency),
                              Machine, FLatencyClock, rf::LatencyPointsJson(FLatency),
                              nlohmann::json::object());
}

nlohmann::json THierarchyResults::BandwidthDocument(const nlohmann::json& Machine) const {
    return rf::ResultDocument("bandwidth-sweep", FBandwidth.complete,
                              rf::BandwidthSettingsJson(FBandwidth), Machine, FBandwidthClock,
                              rf::BandwidthPointsJson(FBandwidth), nlohmann::json::object());
}

std::string THierarchyResults::LatencyCsv() const {
    return rf::LatencyCsv(FLatency, IncompleteNote);
}

std::string THierarchyResults::BandwidthCsv() const {
    return rf::BandwidthCsv(FBandwidth, IncompleteNote);
}

std::vector<THierarchyResults::TComparison>
THierarchyResults::Comparisons(const nlohmann::json& Machine) const {
    std::vector<TComparison> result;
    for (const auto& run : FSaved) {
        TComparison comparison{run.Name, std::nullopt, {}};
        const bool latency = run.Data.test == "latency-sweep";
        const bool measured = latency ? FLatencyRun && !FLatency.points.empty()
                                      : FBandwidthRun && !FBandwidth.points.empty();
        if (!measured) {
            comparison.Problem = std::string("no ") + (latency ? "latency" : "bandwidth") +
                                 " sweep measured yet to compare with";
        } else {
            try {
                const nlohmann::json now =
                    latency ? LatencyDocument(Machine) : BandwidthDocument(Machine);
                comparison.Result = rf::Compare(run.Data, rf::ParseResultJson(now.dump()));
            } catch (const std::exception& e) {
                comparison.Problem = e.what();
            }
        }
        result.push_back(std::move(comparison));
    }
    return result;
}
