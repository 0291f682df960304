#pragma once
// What each test's figures are: their unit, which way is better, and the names its points
// carry in files. Each test registers its row from a file of its own (RegisterTest); the
// writer, the reader, the reporters and compare read the rows and never a test's name.

#include "model/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::model {

enum class PointShape {
    Sized,    // x is a block size in bytes; series keyed by the settings
    Labelled, // each point has a label (the window's tests)
};

// The figures a measurement can give: a file with one outside is refused. Both 0: no limit.
struct FigureRange {
    double least = 0;
    double most = 0;
    const char* unit = "";
    bool Limited() const { return most > 0; }
    bool Holds(double Figure) const { return !Limited() || (Figure >= least && Figure <= most); }
};

// A setting a file of the test must hold, checked when it is read.
struct SettingRule {
    enum Kind { Whole, Text, List };
    const char* name;
    Kind kind;
    uint64_t minimum = 0; // for Whole
    // For Text, where set: a value the test never writes is refused when a file is read, and
    // compare refuses two files whose values cannot stand side by side.
    bool (*known)(std::string_view Value) = nullptr;
    bool (*comparable)(std::string_view Base, std::string_view New) = nullptr;
};

struct TestInfo {
    const char* name; // "latency-sweep"
    const char* unit; // "ns"
    bool higher_is_better;
    PointShape shape;
    const char* x_field;      // "bytes"
    const char* value_field;  // "ns": the best
    const char* median_field; // "ns_median"; empty where the files carry none
    const char* key_name;     // how compare names its rows: "size", "kernel, threads, size"
    std::vector<const char*> key_fields = {};   // series key fields written with each point
    std::vector<const char*> extra_fields = {}; // further figures of each point, in order
    bool summary_figures = false;          // tests without points compare their "summary" figures
    // How a point's x reads where it is not a block size: "{} ns", "to node {}" ("{}" is x).
    const char* x_format = "";
    // x is the far end of a pair whose near end is the series' "from" (a processor): a pair is
    // the same either way round and never one processor with itself.
    bool x_ends_pair = false;
    // Tests whose series differ in unit: the kernels of the series that are times (lower is
    // better); every other series of the test is a rate.
    std::vector<const char*> time_kernels = {};
    // What a file of the test must hold in its settings to be read.
    std::vector<SettingRule> settings = {};
    // Settings of the test that the machine decides rather than the user (the thread count
    // where it is every processor): machines that ran one command differ in them.
    std::vector<const char*> machine_settings = {};
    // Where the run chooses a point's block from what it finds (the summary's rows follow the
    // caches of a noisy curve): what the point stands for ("L3"), which compare matches two
    // runs' points by instead of the block, noting the blocks where they differ. Empty, or no
    // function: the point is matched by its x.
    std::string (*x_group)(const Result& R, const SeriesKey& Key, uint64_t X) = nullptr;
    // Its table marks its doubtful figures and says so in its own words, so the common note
    // on doubtful figures is left out.
    bool marks_own_doubts = false;
    // How texts name a run of it: "the latency sweep", "latency under load".
    const char* called = "";
    // What compare calls the two kinds of figure of a test with time kernels.
    const char* time_figures = "times";
    const char* rate_figures = "rates";
    // The range of the test's figures (its rates where it also has times), and of its times.
    FigureRange range = {};
    FigureRange time_range = {};
};

// "latency sweep" of "the latency sweep": what "no ... measured yet" says.
std::string CalledWithoutArticle(const TestInfo& Test);

// Whether a higher figure is better in the series of Key.
bool HigherIsBetter(const TestInfo& Test, const SeriesKey& Key);
// Whether the series of Key holds times in a test that also has rates.
bool IsTimeSeries(const TestInfo& Test, const SeriesKey& Key);
// The figures a measurement of the series of Key can give.
FigureRange RangeOf(const TestInfo& Test, const SeriesKey& Key);

// The ranges most tests' figures fall in: times in ns from a picosecond to a second a load,
// rates in GB/s from a kilobyte to a petabyte a second.
inline constexpr FigureRange NanosecondRange{1e-3, 1e9, "ns"};
inline constexpr FigureRange GigabytesPerSecondRange{1e-6, 1e6, "GB/s"};

// Whether x of the test's points is a block size in bytes.
inline bool XIsSize(const TestInfo& Test) {
    return *Test.x_format == '\0';
}
// How a point's x reads where it is not a size: x_format with x in it ("to node 3").
std::string XText(const TestInfo& Test, uint64_t X);

// The row of Name; nullptr for an unknown test.
const TestInfo* FindTest(std::string_view Name);
// Every registered row, by name.
const std::vector<TestInfo>& AllTests();

// Adds a test's row to the table; one static object in the test's own file, so that no list
// names the tests. A second row of one name is a fault of the build and stops the program.
struct RegisterTest {
    explicit RegisterTest(TestInfo Row);
};

} // namespace vemra::model
