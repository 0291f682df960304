// Memory-level parallelism: x is the count of chains followed together; the misses in
// flight found from the curve are in the settings.

#include "model/Tests.h"

namespace vemra::model {

namespace {

// Constructing this static object adds the row to the shared table. The x_format is set, so
// XIsSize is false and XText turns an x of 8 into "8 chains". The figures are times, yet
// time_kernels stays empty: one unit serves every series, so higher_is_better and range apply
// directly. The obtained huge-page bytes keep the default minimum of 0, while the size, chain and
// repeat counts start at 1.
const RegisterTest mlpRow{TestInfo{.name = "mlp",
                                   .unit = "ns",
                                   .higher_is_better = false,
                                   .shape = PointShape::Sized,
                                   .x_field = "chains",
                                   .value_field = "ns",
                                   .median_field = "ns_median",
                                   .key_name = "chains",
                                   .key_fields = {},
                                   .extra_fields = {"gb_s", "tsc_ticks"},
                                   .x_format = "{} chains",
                                   .settings = {{"size_bytes", SettingRule::Whole, 1},
                                                {"pages", SettingRule::Text},
                                                {"max_chains", SettingRule::Whole, 1},
                                                {"repeats", SettingRule::Whole, 1},
                                                {"huge_page_bytes_obtained", SettingRule::Whole}},
                                   .called = "memory-level parallelism",
                                   .range = NanosecondRange}};

} // namespace

} // namespace vemra::model
