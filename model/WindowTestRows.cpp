// The tests of the main window, whose points are named rather than placed: the latency
// graph's block sizes, the bandwidth graph's iterations, the two fixed tests' figures and the
// machine's description.

#include "model/Tests.h"

namespace vemra::model {

namespace {

// Every test of the main window keeps its figure in "value" beside its point's name; the two
// fixed tests compare their summary figures, having no points of their own.
TestInfo WindowTestRow(const char* Name, const char* Unit, bool HigherIsBetter, const char* KeyName,
                       bool SummaryFigures = false) {
    return {.name = Name,
            .unit = Unit,
            .higher_is_better = HigherIsBetter,
            .shape = PointShape::Labelled,
            .x_field = "",
            .value_field = "value",
            .median_field = "",
            .key_name = KeyName,
            .key_fields = {},
            .extra_fields = {},
            .summary_figures = SummaryFigures};
}

const RegisterTest latencyGraphRow{
    WindowTestRow("latency-graph", "assignments/s", true, "size (kB)")};
const RegisterTest bandwidthRow{WindowTestRow("bandwidth", "B/s", true, "iteration")};
const RegisterTest overheadRow{WindowTestRow("overhead", "s", false, "figure", true)};
const RegisterTest latencyRow{WindowTestRow("latency", "s", false, "figure", true)};
const RegisterTest infoRow{WindowTestRow("info", "", true, "figure")};

} // namespace

} // namespace vemra::model
