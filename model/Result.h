#pragma once
// The one result type of every measurement: what the engine returns, what the files hold,
// what the reporters print and the window draws. A result holds series; a series is keyed by
// the settings that tell it apart from the others (variant, threads, pattern, pages); each point
// holds its x value, its figures and the raw samples they were summarised from.

#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vemra::model {

struct SeriesKey {
    std::string test; // "latency-sweep", "bandwidth-sweep", ...
    // What the series measures within its test: a kernel of the kernel table, a kind of
    // hand-over or NUMA figure, a column of the summary; empty where the test has one alone.
    std::string variant;
    unsigned threads = 0; // 0 where the test has no thread count
    std::string pattern;  // the chase's pattern; empty where none
    std::string pages;    // "4k" / "2m"; empty where none
    // Where the series is measured from: a processor (core to core) or a node (NUMA); -1 where
    // the test's series start from nowhere in particular.
    int from = -1;
    auto operator<=>(const SeriesKey&) const = default;
};

// What a person reads: "copy 2 threads", "random", "random 2m".
std::string SeriesLabel(const SeriesKey& Key);
// "1 thread", "4 threads".
std::string ThreadsText(unsigned Threads);

struct Point {
    uint64_t x = 0;    // the block's bytes (or the test's other x value)
    std::string label; // tests whose points are named rather than placed ("8", "Adjusted time")
    double best = 0;   // the best of the samples: lowest time, highest rate
    double median = 0;
    double cv = 0;               // standard deviation over mean of the samples; 0 for one sample
    bool has_cv = true;          // false for figures of files that carry no spread
    std::vector<double> samples; // one per timed run, in the unit of best; may be empty
    // Further figures of the test, written beside the others ("tsc_ticks").
    std::vector<std::pair<std::string, double>> extra;

    double Extra(const std::string& Name, double Default = 0) const;
    // Whether the point's samples are too few for their spread to mean anything (a CV of one
    // or two runs says nothing); points of files without samples are judged by has_cv.
    bool SpreadUnknown() const { return !samples.empty() && samples.size() < MinSamplesForSpread; }
    static constexpr size_t MinSamplesForSpread = 3;
    // Why the figure is not to be taken as it stands: "split" when the best lies far from the
    // median (the runs fell into groups, and the best is not what a run usually gives),
    // "spread" when the runs spread more than DoubtfulCv; "" when neither, or when there are
    // too few runs to tell (SpreadUnknown says that).
    std::string Doubt() const;
    static constexpr double DoubtfulCv = 0.05;
    static constexpr double SplitFromMedian = 0.25;
    // Whether the CV says something: the file carried one and the runs were enough to tell.
    bool CvKnown() const { return has_cv && !SpreadUnknown(); }
    // Whether the figure is not to be taken as it stands: Doubt says why, or the runs were too
    // few to tell.
    bool InDoubt() const { return !Doubt().empty() || SpreadUnknown(); }
};

// The CV as the files keep it: a number, or null where it is not known (CvKnown), so that no
// reader takes a single run for a spread of 0.
nlohmann::json CvJson(const Point& P);

struct Series {
    SeriesKey key;
    std::vector<Point> points; // in measured order
};

struct Result {
    std::string test;
    bool complete = false;
    std::string source = "json"; // where a read result came from: "json" or "report"
    std::string created;         // ISO 8601; empty for a live run until it is written
    std::string vemra_version;
    nlohmann::json settings = nlohmann::json::object(); // as run, with what the run obtained
    nlohmann::json machine = nlohmann::json::object();
    nlohmann::json clock = nlohmann::json::object();
    nlohmann::json summary = nlohmann::json::object();
    std::vector<std::string> clock_warnings;
    // What the run saw that may have spoilt it besides the clock (other busy processes, other
    // ranks measuring on the host); empty in files that predate it.
    std::vector<std::string> disturbances;
    std::vector<Series> series;

    // The series of Key, added at the end when there is none yet.
    Series& SeriesOf(const SeriesKey& Key);
    const Series* FindSeries(const SeriesKey& Key) const;
    size_t PointCount() const;
    bool Empty() const { return PointCount() == 0; }
};

// Whether any point of R is in doubt: spread or split (Point::Doubt), or too few runs to tell.
bool AnyPointInDoubt(const Result& R);

// A setting of the result as T; Default when it is missing or of another type.
template <class T> T SettingOr(const Result& R, const char* Name, T Default) {
    const auto found = R.settings.find(Name);
    if (found == R.settings.end())
        return Default;
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception&) {
        return Default;
    }
}

} // namespace vemra::model
