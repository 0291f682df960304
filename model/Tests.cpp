#include "model/Tests.h"

namespace vemra::model {

namespace {

// The latency sweep's patterns as its files name them: random, sequential, page, stride:N.
bool KnownChasePattern(std::string_view Value) {
    if (Value == "random" || Value == "sequential" || Value == "page")
        return true;
    constexpr std::string_view Prefix = "stride:";
    if (Value.substr(0, Prefix.size()) != Prefix || Value.size() == Prefix.size() ||
        Value.size() > Prefix.size() + 4)
        return false;
    unsigned bytes = 0;
    for (const char c : Value.substr(Prefix.size())) {
        if (c < '0' || c > '9')
            return false;
        bytes = bytes * 10 + static_cast<unsigned>(c - '0');
    }
    return bytes >= 8 && bytes <= 4096 && bytes % 8 == 0;
}

// Random and sequential chases load one pointer a line over the same blocks, so a change
// between them is a difference to note; a stride loads another share of the lines and the
// page pattern one line a page, so their figures at a size are not the others' at all.
bool ChasePatternsComparable(std::string_view Base, std::string_view New) {
    const auto perLine = [](std::string_view P) { return P == "random" || P == "sequential"; };
    return Base == New || (perLine(Base) && perLine(New));
}

} // namespace

const std::vector<TestInfo>& AllTests() {
    // Times in ns run from a picosecond to a second a load; rates in GB/s from a kilobyte
    // to a petabyte a second.
    constexpr FigureRange nanoseconds{1e-3, 1e9, "ns"};
    constexpr FigureRange gigabytesPerSecond{1e-6, 1e6, "GB/s"};
    static const std::vector<TestInfo> tests = {
        {.name = "latency-sweep",
         .unit = "ns",
         .higher_is_better = false,
         .shape = PointShape::Sized,
         .x_field = "bytes",
         .value_field = "ns",
         .median_field = "ns_median",
         .key_name = "size",
         .key_fields = {},
         .extra_fields = {"tsc_ticks"},
         .settings = {{"max_bytes", SettingRule::Whole, 1},
                      {"pages", SettingRule::Text},
                      {"pattern", SettingRule::Text, 0, KnownChasePattern, ChasePatternsComparable},
                      {"repeats", SettingRule::Whole, 1},
                      {"huge_page_bytes_obtained", SettingRule::Whole}},
         .called = "the latency sweep",
         .range = nanoseconds},
        {.name = "bandwidth-sweep",
         .unit = "GB/s",
         .higher_is_better = true,
         .shape = PointShape::Sized,
         .x_field = "bytes",
         .value_field = "gb_s",
         .median_field = "gb_s_median",
         .key_name = "kernel, threads, size",
         .key_fields = {"kernel", "threads"},
         .extra_fields = {},
         .called = "the bandwidth sweep",
         .range = gigabytesPerSecond},
        // x is the delay after each line of the load; the idle point (the chase alone) is
        // the series without load threads, marked "idle" in the files.
        {.name = "loaded-latency",
         .unit = "ns",
         .higher_is_better = false,
         .shape = PointShape::Sized,
         .x_field = "delay",
         .value_field = "ns",
         .median_field = "ns_median",
         .key_name = "delay",
         .key_fields = {"idle"},
         .extra_fields = {"gb_s", "tsc_ticks"},
         .x_unit = "ns",
         .settings = {{"size_bytes", SettingRule::Whole, 1},
                      {"pages", SettingRule::Text},
                      {"pattern", SettingRule::Text},
                      {"kernel", SettingRule::Text},
                      {"threads", SettingRule::Whole, 1},
                      {"repeats", SettingRule::Whole, 1},
                      {"huge_page_bytes_obtained", SettingRule::Whole}},
         .called = "latency under load",
         .range = nanoseconds},
        // A series per kind and first processor of a pair, x the second processor: each
        // unordered pair once, matched by kind, from and to.
        {.name = "core-to-core",
         .unit = "ns",
         .higher_is_better = false,
         .shape = PointShape::Sized,
         .x_field = "to",
         .value_field = "ns",
         .median_field = "ns_median",
         .key_name = "kind, from, to",
         .key_fields = {"kind", "from"},
         .extra_fields = {"tsc_ticks"},
         .x_unit = "processor",
         .called = "core-to-core latency",
         .range = nanoseconds},
        // The NUMA matrices: a series per kind (latency, bandwidth) and node of the processors,
        // x the node of the memory; each pair of nodes once per kind.
        {.name = "numa",
         .unit = "",
         .higher_is_better = true,
         .shape = PointShape::Sized,
         .x_field = "to",
         .value_field = "value",
         .median_field = "value_median",
         .key_name = "kind, from, to",
         .key_fields = {"kind", "from"},
         .extra_fields = {},
         .x_unit = "node",
         .time_kernels = {"latency"},
         .settings = {{"size_bytes", SettingRule::Whole, 1}, {"repeats", SettingRule::Whole, 1}},
         .called = "the NUMA matrices",
         .time_figures = "latency",
         .rate_figures = "bandwidth",
         .range = gigabytesPerSecond,
         .time_range = nanoseconds},
        // Memory-level parallelism: x is the count of chains followed together; the misses in
        // flight found from the curve are in the settings.
        {.name = "mlp",
         .unit = "ns",
         .higher_is_better = false,
         .shape = PointShape::Sized,
         .x_field = "chains",
         .value_field = "ns",
         .median_field = "ns_median",
         .key_name = "chains",
         .key_fields = {},
         .extra_fields = {"gb_s", "tsc_ticks"},
         .x_unit = "chains",
         .settings = {{"size_bytes", SettingRule::Whole, 1},
                      {"pages", SettingRule::Text},
                      {"max_chains", SettingRule::Whole, 1},
                      {"repeats", SettingRule::Whole, 1},
                      {"huge_page_bytes_obtained", SettingRule::Whole}},
         .called = "memory-level parallelism",
         .range = nanoseconds},
        // The machine in one table: a series per column (latency, the curve it was found from,
        // each kernel with one thread and all), x the row's block; the rows' levels and blocks
        // are in the settings.
        {.name = "summary",
         .unit = "",
         .higher_is_better = true,
         .shape = PointShape::Sized,
         .x_field = "bytes",
         .value_field = "value",
         .median_field = "value_median",
         .key_name = "figure, threads, size",
         .key_fields = {"kernel", "threads"},
         .extra_fields = {"cycles", "doubtful"},
         .time_kernels = {"latency", "latency-2m", "curve"},
         // The rows say which figure belongs to which level: without them there is no table.
         .settings = {{"rows", SettingRule::List}, {"threads", SettingRule::Whole, 1}},
         .called = "the summary",
         .time_figures = "latency",
         .rate_figures = "bandwidth",
         .range = gigabytesPerSecond,
         .time_range = nanoseconds},
        {.name = "latency-graph",
         .unit = "assignments/s",
         .higher_is_better = true,
         .shape = PointShape::Labelled,
         .x_field = "",
         .value_field = "value",
         .median_field = "",
         .key_name = "size (kB)",
         .key_fields = {},
         .extra_fields = {}},
        {.name = "bandwidth",
         .unit = "B/s",
         .higher_is_better = true,
         .shape = PointShape::Labelled,
         .x_field = "",
         .value_field = "value",
         .median_field = "",
         .key_name = "iteration",
         .key_fields = {},
         .extra_fields = {}},
        {.name = "overhead",
         .unit = "s",
         .higher_is_better = false,
         .shape = PointShape::Labelled,
         .x_field = "",
         .value_field = "value",
         .median_field = "",
         .key_name = "figure",
         .key_fields = {},
         .extra_fields = {},
         .summary_figures = true},
        {.name = "latency",
         .unit = "s",
         .higher_is_better = false,
         .shape = PointShape::Labelled,
         .x_field = "",
         .value_field = "value",
         .median_field = "",
         .key_name = "figure",
         .key_fields = {},
         .extra_fields = {},
         .summary_figures = true},
        {.name = "info",
         .unit = "",
         .higher_is_better = true,
         .shape = PointShape::Labelled,
         .x_field = "",
         .value_field = "value",
         .median_field = "",
         .key_name = "figure",
         .key_fields = {},
         .extra_fields = {}},
    };
    return tests;
}

bool HigherIsBetter(const TestInfo& Test, const SeriesKey& Key) {
    return IsTimeSeries(Test, Key) ? false : Test.higher_is_better;
}

bool IsTimeSeries(const TestInfo& Test, const SeriesKey& Key) {
    for (const char* kernel : Test.time_kernels)
        if (Key.kernel == kernel)
            return true;
    return false;
}

FigureRange RangeOf(const TestInfo& Test, const SeriesKey& Key) {
    return IsTimeSeries(Test, Key) ? Test.time_range : Test.range;
}

std::string CalledWithoutArticle(const TestInfo& Test) {
    const std::string_view called = Test.called;
    return std::string(called.substr(0, 4) == "the " ? called.substr(4) : called);
}

const TestInfo* FindTest(std::string_view Name) {
    for (const TestInfo& test : AllTests())
        if (Name == test.name)
            return &test;
    return nullptr;
}

} // namespace vemra::model
