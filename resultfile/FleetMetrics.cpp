// A fleet's table for Prometheus: each machine's figure per column in its base unit, the
// column's median, and the machines marked as standing out.

#include "resultfile/FleetMetrics.h"

#include <string>
#include <vector>

namespace vemra::resultfile {

// Walks the table column by column, so machines' samples of a figure are added together, and adds
// the count of machines last, even for an empty table.
std::vector<MetricFamily> FleetMetrics(const Fleet& F) {
    std::vector<MetricFamily> families;
    for (size_t c = 0; c < F.columns.size(); ++c) {
        const FleetColumn& column = F.columns[c];
        std::string suffix;
        // Converting 1 gives one factor for the whole column and fills the suffix as it goes, so
        // the metric's name can only be built after this call.
        const double scale = InBaseUnit(1, column.unit, suffix);
        const std::string name = "vemra_fleet_figure" + suffix;
        for (const FleetMachine& m : F.machines) {
            // A machine without the figure gets no sample, since a zero would read as a
            // measurement.
            if (c >= m.cells.size() || !m.cells[c].present)
                continue;
            // The unique label stands as host, so two files from one host keep separate samples.
            const std::vector<std::pair<std::string, std::string>> labels = {
                {"host", m.label}, {"test", F.test}, {"figure", column.name}};
            AddMetric(families, name, "Each machine's figure of the fleet, in the base unit",
                      {labels, m.cells[c].value * scale});
            // The mark's text travels as a label; the sample's value is just 1.
            if (!m.cells[c].mark.empty()) {
                auto marked = labels;
                marked.emplace_back("mark", m.cells[c].mark);
                AddMetric(families, "vemra_fleet_marked",
                          "A machine's figure that stands out from the fleet's median",
                          {marked, 1});
            }
        }
        AddMetric(families, "vemra_fleet_median" + suffix, "The fleet's median of each figure",
                  {{{"test", F.test}, {"figure", column.name}}, column.median * scale});
    }
    AddMetric(families, "vemra_fleet_machines", "The machines of the fleet's table",
              {{{"test", F.test}}, static_cast<double>(F.machines.size())});
    return families;
}

} // namespace vemra::resultfile
