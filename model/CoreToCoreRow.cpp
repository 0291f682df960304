// Core-to-core latency: a series per kind and first processor of a pair, x the second processor:
// each unordered pair once, matched by kind, from and to.

#include "model/Tests.h"

namespace vemra::model {

namespace {

const RegisterTest coreToCoreRow{TestInfo{.name = "core-to-core",
                                          .unit = "ns",
                                          .higher_is_better = false,
                                          .shape = PointShape::Sized,
                                          .x_field = "to",
                                          .value_field = "ns",
                                          .median_field = "ns_median",
                                          .key_name = "kind, from, to",
                                          .key_fields = {"kind", "from"},
                                          .extra_fields = {"tsc_ticks"},
                                          .x_format = "to {}",
                                          .x_ends_pair = true,
                                          .called = "core-to-core latency",
                                          .range = NanosecondRange}};

} // namespace

} // namespace vemra::model
