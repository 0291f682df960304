// Latency under load: x is the delay after each line of the load; the idle point (the chase alone)
// is the series without load threads, marked "idle" in the files.

#include "model/Tests.h"

namespace vemra::model {

namespace {

const RegisterTest loadedLatencyRow{
    TestInfo{.name = "loaded-latency",
             .unit = "ns",
             .higher_is_better = false,
             .shape = PointShape::Sized,
             .x_field = "delay",
             .value_field = "ns",
             .median_field = "ns_median",
             .key_name = "delay",
             .key_fields = {"idle"},
             .extra_fields = {"gb_s", "tsc_ticks"},
             .x_format = "{} ns",
             .settings = {{"size_bytes", SettingRule::Whole, 1},
                          {"pages", SettingRule::Text},
                          {"pattern", SettingRule::Text},
                          {"kernel", SettingRule::Text},
                          {"threads", SettingRule::Whole, 1},
                          {"repeats", SettingRule::Whole, 1},
                          {"huge_page_bytes_obtained", SettingRule::Whole}},
             .called = "latency under load",
             .range = NanosecondRange}};

} // namespace

} // namespace vemra::model
