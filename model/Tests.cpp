#include "model/Tests.h"

namespace vemra::model {

const std::vector<TestInfo>& AllTests() {
    static const std::vector<TestInfo> tests = {
        {"latency-sweep",
         "ns",
         false,
         PointShape::Sized,
         "bytes",
         "ns",
         "ns_median",
         "size",
         {},
         {"tsc_ticks"},
         false,
         "",
         {},
         {{"max_bytes", SettingRule::Whole, 1},
          {"pages", SettingRule::Text},
          {"pattern", SettingRule::Text},
          {"repeats", SettingRule::Whole, 1},
          {"huge_page_bytes_obtained", SettingRule::Whole}},
         "the latency sweep"},
        {"bandwidth-sweep",
         "GB/s",
         true,
         PointShape::Sized,
         "bytes",
         "gb_s",
         "gb_s_median",
         "kernel, threads, size",
         {"kernel", "threads"},
         {},
         false,
         "",
         {},
         {},
         "the bandwidth sweep"},
        // x is the delay after each line of the load; the idle point (the chase alone) is
        // the series without load threads, marked "idle" in the files.
        {"loaded-latency",
         "ns",
         false,
         PointShape::Sized,
         "delay",
         "ns",
         "ns_median",
         "delay",
         {"idle"},
         {"gb_s", "tsc_ticks"},
         false,
         "ns",
         {},
         {{"size_bytes", SettingRule::Whole, 1},
          {"pages", SettingRule::Text},
          {"pattern", SettingRule::Text},
          {"kernel", SettingRule::Text},
          {"threads", SettingRule::Whole, 1},
          {"repeats", SettingRule::Whole, 1},
          {"huge_page_bytes_obtained", SettingRule::Whole}},
         "latency under load"},
        // A series per kind and first processor of a pair, x the second processor: each
        // unordered pair once, matched by kind, from and to.
        {"core-to-core",
         "ns",
         false,
         PointShape::Sized,
         "to",
         "ns",
         "ns_median",
         "kind, from, to",
         {"kind", "from"},
         {"tsc_ticks"},
         false,
         "processor",
         {},
         {},
         "core-to-core latency"},
        // The machine in one table: a series per column (latency, the curve it was found from,
        // each kernel with one thread and all), x the row's block; the rows' levels and blocks
        // are in the settings.
        {"summary",
         "",
         true,
         PointShape::Sized,
         "bytes",
         "value",
         "value_median",
         "figure, threads, size",
         {"kernel", "threads"},
         {"cycles", "doubtful"},
         false,
         "",
         {"latency", "latency-2m", "curve"},
         // The rows say which figure belongs to which level: without them there is no table.
         {{"rows", SettingRule::List}, {"threads", SettingRule::Whole, 1}},
         "the summary"},
        {"latency-graph",
         "assignments/s",
         true,
         PointShape::Labelled,
         "",
         "value",
         "",
         "size (kB)",
         {},
         {}},
        {"bandwidth", "B/s", true, PointShape::Labelled, "", "value", "", "iteration", {}, {}},
        {"overhead", "s", false, PointShape::Labelled, "", "value", "", "figure", {}, {}, true},
        {"latency", "s", false, PointShape::Labelled, "", "value", "", "figure", {}, {}, true},
        {"info", "", true, PointShape::Labelled, "", "value", "", "figure", {}, {}},
    };
    return tests;
}

bool HigherIsBetter(const TestInfo& Test, const SeriesKey& Key) {
    for (const char* kernel : Test.time_kernels)
        if (Key.kernel == kernel)
            return false;
    return Test.higher_is_better;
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
