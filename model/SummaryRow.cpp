// The machine in one table: a series per column (latency, the curve it was found from,
// each kernel with one thread and all), x the row's block; the rows' levels and blocks
// are in the settings.

#include "model/Tests.h"

namespace vemra::model {

namespace {

const RegisterTest summaryRow{
    TestInfo{.name = "summary",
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
             .machine_settings = {"threads"},
             .marks_own_doubts = true,
             .called = "the summary",
             .time_figures = "latency",
             .rate_figures = "bandwidth",
             .range = GigabytesPerSecondRange,
             .time_range = NanosecondRange}};

} // namespace

} // namespace vemra::model
