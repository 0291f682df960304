// What a fleet sets side by side of summaries: the core clock, and each row's latency and each
// kernel's bandwidth on one thread and on all, by level, each with the block it was measured at.

#include "resultfile/Fleet.h"
#include "resultfile/SummaryTable.h"

#include <string>
#include <vector>

namespace vemra::resultfile {

namespace {

void SummaryFleetFigures(const model::Result& R, std::vector<FleetFigure>& Figures) {
    const SummaryTable table = ReadSummaryTable(R);
    if (table.ghz > 0)
        Figures.push_back({"core clock", "GHz", true, table.ghz});
    for (const SummaryTableRow& row : table.rows) {
        if (row.latency.present)
            Figures.push_back({row.level + " latency", "ns", false, row.latency.value, row.bytes});
        for (size_t k = 0; k < table.kernels.size(); ++k) {
            if (k < row.one.size() && row.one[k].present)
                Figures.push_back({row.level + " " + table.kernels[k], "GB/s", true,
                                   row.one[k].value, row.bytes});
            if (k < row.all.size() && row.all[k].present && row.all_bytes != 0)
                Figures.push_back({row.level + " " + table.kernels[k] + " all", "GB/s", true,
                                   row.all[k].value, row.all_bytes});
        }
    }
}

const RegisterFleetFigures summaryFleetFigures{"summary", SummaryFleetFigures};

} // namespace

} // namespace vemra::resultfile
