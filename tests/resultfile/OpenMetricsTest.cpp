// The run's figures for Prometheus: the text format (one HELP and TYPE a family, labels
// escaped), base units, a label for everything that tells a figure apart, and a metric for
// every doubt; the summary by level.

#include "resultfile/OpenMetrics.h"
#include "resultfile/FleetMetrics.h"
#include "resultfile/PlainNumber.h"
#include "resultfile/ResultReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vemra::resultfile {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The folder comes in through a macro; holding it as a std::string lets the tests join file paths
// with +.
const std::string Corpus = VEMRA_RESULTFILE_CORPUS;

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa". An empty Part would match at every position, the end included, giving the length plus
// one.
size_t Count(const std::string& Text, const std::string& Part) {
    size_t n = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
        ++n;
    return n;
}

TEST(MetricsText, OneHeaderAFamilyLabelsEscapedAndNoInfinity) {
    std::vector<MetricFamily> families;
    AddMetric(families, "vemra_x_seconds", "A help\nof two lines", {{{"host", "a\"b\\c\nd"}}, 1.5});
    // The same name joins the family already there: the sample is added and the first help text
    // stands.
    AddMetric(families, "vemra_x_seconds", "not used again", {{{"host", "e"}}, 2});
    // An infinite value leaves no sample line, yet the family's HELP and TYPE lines are still
    // expected.
    AddMetric(families, "vemra_y", "Y", {{}, std::numeric_limits<double>::infinity()});
    const std::string text = MetricsText(families);
    EXPECT_EQ(text, "# HELP vemra_x_seconds A help of two lines\n"
                    "# TYPE vemra_x_seconds gauge\n"
                    "vemra_x_seconds{host=\"a\\\"b\\\\c\\nd\"} 1.5\n"
                    "vemra_x_seconds{host=\"e\"} 2\n"
                    "# HELP vemra_y Y\n"
                    "# TYPE vemra_y gauge\n");
}

TEST(MetricsText, UnitsBecomeBaseUnitsAndNamesWhatTheFormatAllows) {
    const struct {
        const char* unit;
        double value, base;
        const char* suffix;
    } cases[] = {
        {"ns", 95.5, 95.5e-9, "_seconds"},
        {"s", 2, 2, "_seconds"},
        {"GB/s", 12.5, 12.5e9, "_bytes_per_second"},
        {"B/s", 7, 7, "_bytes_per_second"},
        {"GHz", 2.5, 2.5e9, "_hertz"},
        {"", 3, 3, ""},
    };
    // InBaseUnit hands back the value and writes the name suffix into its last argument. The
    // string is new for each case, so a suffix left from the case before cannot hide one that was
    // not written.
    for (const auto& c : cases) {
        std::string suffix;
        EXPECT_DOUBLE_EQ(InBaseUnit(c.value, c.unit, suffix), c.base) << c.unit;
        EXPECT_EQ(suffix, c.suffix) << c.unit;
    }
    EXPECT_EQ(MetricNamePart("latency-sweep"), "latency_sweep");
    // A metric name may not begin with a digit, hence the underscore in front.
    EXPECT_EQ(MetricNamePart("2m"), "_2m");
}

TEST(ResultMetrics, ASweepGivesEachPointItsLabelsAndEachDoubtAMetric) {
    model::Result r = ReadResultFile(Corpus + "/json/bandwidth-sweep.json");
    // A known host lets the expected lines be spelled out; the change is to the result in memory,
    // not to the corpus file.
    r.machine["host"] = "node7";
    r.disturbances = {"other processes kept 1.2 processors busy"};
    r.complete = false;
    // One point spread wide: its figure is marked.
    model::Point& doubtful = r.series.front().points.front();
    doubtful.samples = {10, 20, 30, 40};
    // Assigning the samples does not update cv, so it is set by hand to fit them: their mean is 25
    // and their standard deviation about 12.9, a ratio near 0.5.
    doubtful.cv = 0.5;
    const std::string text = MetricsText(ResultMetrics(r));
    EXPECT_THAT(text, HasSubstr("# TYPE vemra_bandwidth_sweep_bytes_per_second gauge\n"));
    EXPECT_THAT(text, HasSubstr("vemra_bandwidth_sweep_bytes_per_second{host=\"node7\",kernel=\""));
    // Label values that depend on the corpus file are left open after the quote; the leading comma
    // shows that another label comes before.
    EXPECT_THAT(text, HasSubstr(",threads=\""));
    EXPECT_THAT(text, HasSubstr(",block_bytes=\""));
    EXPECT_THAT(text, HasSubstr("vemra_info{host=\"node7\",test=\"bandwidth-sweep\",version="));
    EXPECT_THAT(text, HasSubstr("vemra_run_complete{host=\"node7\",test=\"bandwidth-sweep\"} 0\n"));
    EXPECT_THAT(text, HasSubstr("vemra_disturbance{host=\"node7\",test=\"bandwidth-sweep\","
                                "note=\"other processes kept 1.2 processors busy\"} 1\n"));
    // The brace keeps the HELP and TYPE lines out of the count. One match also means that no other
    // point of the corpus file is marked.
    EXPECT_EQ(Count(text, "vemra_doubtful_figure{"), 1u) << text;
    EXPECT_THAT(text, HasSubstr("reason=\"spread\"} 1\n"));
    // Every sample line is a name, labels and a number: nothing else reaches the file.
    EXPECT_EQ(Count(text, "# HELP "), Count(text, "# TYPE "));
    // This searches the whole text, so a label or help text containing these letters would fail it
    // too.
    EXPECT_THAT(text, Not(HasSubstr("nan")));
}

TEST(ResultMetrics, TheSummaryIsByLevelInBaseUnits) {
    const model::Result r = ReadResultFile(Corpus + "/json/summary.json");
    const std::string text = MetricsText(ResultMetrics(r));
    EXPECT_THAT(text, HasSubstr("vemra_level_latency_seconds{host=\""));
    EXPECT_THAT(text, HasSubstr(",level=\"L1d\",block_bytes=\""));
    EXPECT_THAT(text, HasSubstr(",level=\"Memory\",block_bytes=\""));
    EXPECT_THAT(text, HasSubstr("vemra_level_bandwidth_bytes_per_second{host=\""));
    EXPECT_THAT(text, HasSubstr(",threads=\"1\"}"));
    // No figure is left in ns or GB/s: a latency is a small number of seconds.
    const size_t at = text.find("vemra_level_latency_seconds{");
    // Without this stop, a missing family would make the next line parse text from the start of
    // the output, and std::stod would throw.
    ASSERT_NE(at, std::string::npos);
    const double first = std::stod(text.substr(text.find("} ", at) + 2));
    EXPECT_GT(first, 0);
    // The bound is 10 microseconds: 1.2 ns becomes 1.2e-9 and passes, while a bare 1.2 fails.
    EXPECT_LT(first, 1e-5);
}

// A fleet's figures: each machine's in base units, the medians, and a metric per mark.
TEST(FleetMetrics, EachMachinesFiguresTheMediansAndTheMarks) {
    Fleet fleet;
    fleet.test = "summary";
    // The fields are filled by position, so their order in the struct matters. The fifth value,
    // 100, is the median expected in the output below.
    fleet.columns = {{"Memory latency", "ns", false, 3, 100, 2, 2, 1},
                     {"Memory copy", "GB/s", true, 3, 20, 0.4, 2, 0}};
    const auto machine = [](const char* Host, double Ns, double Gbs, const char* Mark) {
        FleetMachine m;
        m.label = Host;
        // Cells stand in the order of the columns, latency then copy. The machine's own marked
        // flag is not set here, so the expected mark metric rests on the cell's text.
        m.cells = {{true, Ns, 0, 0, Mark}, {true, Gbs, 0, 0, ""}};
        return m;
    };
    fleet.machines = {machine("n1", 130, 20, "slower"), machine("n2", 100, 20, ""),
                      machine("n3", 99, 21, "")};
    const std::string text = MetricsText(FleetMetrics(fleet));
    EXPECT_THAT(text, HasSubstr("vemra_fleet_figure_seconds{host=\"n1\",test=\"summary\","
                                "figure=\"Memory latency\"} 1.3e-07\n"));
    EXPECT_THAT(text, HasSubstr("vemra_fleet_figure_bytes_per_second{host=\"n3\",test=\"summary\","
                                "figure=\"Memory copy\"} 2.1e+10\n"));
    // The expected number is computed with the same multiplication and printed by PlainNumber,
    // since 100 * 1e-9 need not round to the same double as 1e-7.
    EXPECT_THAT(text, HasSubstr("vemra_fleet_median_seconds{test=\"summary\",figure=\"Memory "
                                "latency\"} " +
                                PlainNumber(100 * 1e-9) + "\n"));
    // Unmarked cells give no line at all, not a line with the value 0.
    EXPECT_EQ(Count(text, "vemra_fleet_marked{"), 1u);
    EXPECT_THAT(text, HasSubstr("vemra_fleet_marked{host=\"n1\",test=\"summary\",figure=\"Memory "
                                "latency\",mark=\"slower\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("vemra_fleet_machines{test=\"summary\"} 3\n"));
}

} // namespace
} // namespace vemra::resultfile
