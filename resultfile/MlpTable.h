#pragma once
// The console table of memory-level parallelism: a row per chain count with the time per load
// and the lines' bandwidth, then the misses in flight and the fit that found them.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace vemra::resultfile {

void PrintMlpTable(const RunContext& C, const model::Result& R, std::ostream& Out);

// "misses in flight: 9.6 ..." from a fit as the files hold it (MlpFitJson), with the fit in
// words; Doubtful marks the figure "?" (a point of it spread too much or too few runs).
std::string MissesInFlightText(const nlohmann::json& Fit, bool Doubtful = false);

// The misses-in-flight line of a run as the table and the window show it: the figure and its
// fit, marked where a point it stands on is in doubt (model::AnyPointInDoubt); a run stopped
// before the fit says so.
std::string MlpFigureText(const model::Result& R);

} // namespace vemra::resultfile
