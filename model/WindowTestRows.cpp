// The tests of the main window, whose points are named rather than placed: the latency
// graph's block sizes, the bandwidth graph's iterations, the two fixed tests' figures and the
// machine's description.

#include "model/Tests.h"

namespace vemra::model {

namespace {

const RegisterTest latencyGraphRow{TestInfo{.name = "latency-graph",
                                            .unit = "assignments/s",
                                            .higher_is_better = true,
                                            .shape = PointShape::Labelled,
                                            .x_field = "",
                                            .value_field = "value",
                                            .median_field = "",
                                            .key_name = "size (kB)",
                                            .key_fields = {},
                                            .extra_fields = {}}};
const RegisterTest bandwidthRow{TestInfo{.name = "bandwidth",
                                         .unit = "B/s",
                                         .higher_is_better = true,
                                         .shape = PointShape::Labelled,
                                         .x_field = "",
                                         .value_field = "value",
                                         .median_field = "",
                                         .key_name = "iteration",
                                         .key_fields = {},
                                         .extra_fields = {}}};
const RegisterTest overheadRow{TestInfo{.name = "overhead",
                                        .unit = "s",
                                        .higher_is_better = false,
                                        .shape = PointShape::Labelled,
                                        .x_field = "",
                                        .value_field = "value",
                                        .median_field = "",
                                        .key_name = "figure",
                                        .key_fields = {},
                                        .extra_fields = {},
                                        .summary_figures = true}};
const RegisterTest latencyRow{TestInfo{.name = "latency",
                                       .unit = "s",
                                       .higher_is_better = false,
                                       .shape = PointShape::Labelled,
                                       .x_field = "",
                                       .value_field = "value",
                                       .median_field = "",
                                       .key_name = "figure",
                                       .key_fields = {},
                                       .extra_fields = {},
                                       .summary_figures = true}};
const RegisterTest infoRow{TestInfo{.name = "info",
                                    .unit = "",
                                    .higher_is_better = true,
                                    .shape = PointShape::Labelled,
                                    .x_field = "",
                                    .value_field = "value",
                                    .median_field = "",
                                    .key_name = "figure",
                                    .key_fields = {},
                                    .extra_fields = {}}};

} // namespace

} // namespace vemra::model
