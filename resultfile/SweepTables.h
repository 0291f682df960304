#pragma once
// The console tables of the two sweeps: a header line with the processor, the caches and the
// settings that matter, then a row per point (per kernel for the bandwidth sweep).

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>

namespace vemra::resultfile {

void PrintLatencySweep(const RunContext& C, const model::Result& R, std::ostream& Out);
void PrintBandwidthSweep(const RunContext& C, const model::Result& R, std::ostream& Out);

} // namespace vemra::resultfile
