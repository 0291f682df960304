// The machine in one table: a series per column (latency, the curve it was found from,
// each kernel with one thread and all), x the row's block; the rows' levels and blocks
// are in the settings.

#include "model/Tests.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vemra::model {

namespace {

// The level of the row whose block X is in the column of Key: the one-thread block, or all
// threads' blocks together in the all-thread columns; the curve's points are matched by size.
std::string SummaryLevel(const Result& R, const SeriesKey& Key, uint64_t X) {
    const auto rows = R.settings.find("rows");
    if (Key.variant == "curve" || rows == R.settings.end() || !rows->is_array())
        return "";
    const bool all = Key.threads > 1;
    for (const nlohmann::json& row : *rows) {
        if (!row.is_object())
            continue;
        const uint64_t bytes = row.value(all ? "all_threads_bytes" : "bytes", uint64_t{0});
        // Within a page, as the table reads its cells: a kernel's arrays are whole lines.
        if (bytes != 0 && X + 4096 > bytes && X < bytes + 4096)
            return row.value("level", std::string());
    }
    return "";
}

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
             .x_group = SummaryLevel,
             .marks_own_doubts = true,
             .called = "the summary",
             .time_figures = "latency",
             .rate_figures = "bandwidth",
             .range = GigabytesPerSecondRange,
             .time_range = NanosecondRange}};

} // namespace

} // namespace vemra::model
