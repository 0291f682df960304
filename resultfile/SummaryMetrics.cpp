// The summary's figures for Prometheus: a row per level rather than per block (the blocks a
// level is measured at follow the machine's curve), the core clock, and the doubtful cells.

#include "resultfile/OpenMetrics.h"
#include "resultfile/SummaryTable.h"

#include <string>
#include <vector>

namespace vemra::resultfile {

namespace {

// Adds one cell as one sample, scaled by InBase to the base unit: 1e-9 turns 80 ns into 8e-8
// seconds, and 1e9 turns 12.5 GB/s into 1.25e10 bytes per second. The host must be the first
// label, because the entry for a doubtful cell puts its test label right behind it.
void AddCell(std::vector<MetricFamily>& Families, const std::string& Name, const std::string& Help,
             std::vector<std::pair<std::string, std::string>> Labels, const SummaryCell& Cell,
             double InBase) {
    // A cell without a point gives no sample at all, so that a level not measured does not show up
    // as a measured 0.
    if (!Cell.present)
        return;
    AddMetric(Families, Name, Help, {Labels, Cell.value * InBase});
    if (Cell.doubtful) {
        // This has to follow AddMetric, which was given the labels as they came: the test label
        // belongs to the doubtful entry alone.
        Labels.insert(Labels.begin() + 1, {"test", "summary"});
        AddDoubtfulFigure(Families, std::move(Labels),
                          Cell.spread_unknown ? "too few runs" : "spread or clock");
    }
}

void SummaryMetrics(const model::Result& R, const std::string& Host,
                    std::vector<MetricFamily>& Families) {
    const SummaryTable table = ReadSummaryTable(R);
    if (table.ghz > 0)
        AddMetric(Families, "vemra_core_clock_hertz",
                  "The core clock the summary found from the L1d latency",
                  {{{"host", Host}}, table.ghz * 1e9});
    for (const SummaryTableRow& row : table.rows) {
        const std::string block = std::to_string(row.bytes);
        AddCell(Families, "vemra_level_latency_seconds",
                "Load-to-use latency per level, the best of the repeats",
                {{"host", Host}, {"level", row.level}, {"block_bytes", block}}, row.latency, 1e-9);
        for (size_t k = 0; k < table.kernels.size(); ++k) {
            const char* help = "Bandwidth per level and kernel, the best of the repeats";
            if (k < row.one.size())
                AddCell(Families, "vemra_level_bandwidth_bytes_per_second", help,
                        {{"host", Host},
                         {"level", row.level},
                         {"kernel", table.kernels[k]},
                         {"threads", "1"}},
                        row.one[k], 1e9);
            // all_bytes is 0 for a run on one thread, so no second sample with threads "1" and
            // otherwise equal labels appears beside the one above.
            if (k < row.all.size() && row.all_bytes != 0)
                AddCell(Families, "vemra_level_bandwidth_bytes_per_second", help,
                        {{"host", Host},
                         {"level", row.level},
                         {"kernel", table.kernels[k]},
                         {"threads", std::to_string(table.threads)}},
                        row.all[k], 1e9);
        }
    }
}

const RegisterMetricReader summaryMetrics{"summary", SummaryMetrics};

} // namespace

} // namespace vemra::resultfile
