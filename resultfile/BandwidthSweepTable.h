#pragma once
// The bandwidth sweep's console table: a header line with the processor, the caches, the
// threads and the vector width, then a table per kernel with a row per size and thread count.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>

namespace vemra::resultfile {

void PrintBandwidthSweep(const RunContext& C, const model::Result& R, std::ostream& Out);

} // namespace vemra::resultfile
