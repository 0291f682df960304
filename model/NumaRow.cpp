// The NUMA matrices: a series per kind (latency, bandwidth) and node of the processors,
// x the node of the memory; each pair of nodes once per kind.

#include "model/Tests.h"

namespace vemra::model {

namespace {

const RegisterTest numaRow{TestInfo{
    .name = "numa",
    .unit = "",
    .higher_is_better = true,
    .shape = PointShape::Sized,
    .x_field = "to",
    .value_field = "value",
    .median_field = "value_median",
    .key_name = "kind, from, to",
    .key_fields = {"kind", "from"},
    .extra_fields = {},
    .x_format = "to node {}",
    .time_kernels = {"latency"},
    .settings = {{"size_bytes", SettingRule::Whole, 1}, {"repeats", SettingRule::Whole, 1}},
    .called = "the NUMA matrices",
    .time_figures = "latency",
    .rate_figures = "bandwidth",
    .range = GigabytesPerSecondRange,
    .time_range = NanosecondRange}};

} // namespace

} // namespace vemra::model
