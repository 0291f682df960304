#pragma once
// The latency sweep's console table: a header line with the processor, the caches, the pages
// and the pattern, then a row per size (and the pages touched, for the page pattern).

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>

namespace vemra::resultfile {

void PrintLatencySweep(const RunContext& C, const model::Result& R, std::ostream& Out);

} // namespace vemra::resultfile
