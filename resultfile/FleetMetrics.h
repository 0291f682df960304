#pragma once
// A fleet's table for Prometheus (the text format of OpenMetrics.h): each machine's figures in
// base units, each figure's median, and the marks.

#include "resultfile/Fleet.h"
#include "resultfile/OpenMetrics.h"

#include <vector>

namespace vemra::resultfile {

std::vector<MetricFamily> FleetMetrics(const Fleet& F);

} // namespace vemra::resultfile
