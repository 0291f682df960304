#pragma once
// The table of a core-to-core result: a matrix of one-way ns per kind, processor numbers on
// both axes, each pair in both halves, and the summary line of each kind.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>

namespace vemra::resultfile {

void PrintCoreToCore(const RunContext& C, const model::Result& R, std::ostream& Out);

} // namespace vemra::resultfile
