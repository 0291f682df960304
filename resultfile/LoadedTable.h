#pragma once
// The console table of latency under load: the idle point first, then a row per delay with the
// load's bandwidth beside the chase's ns.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>

namespace vemra::resultfile {

void PrintLoadedTable(const RunContext& C, const model::Result& R, std::ostream& Out);

} // namespace vemra::resultfile
