#pragma once
// The sweeps' points as CSV rows, one writer for the command line and the window.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"

#include <string>
#include <string_view>

namespace vemra::resultfile {

// A number as the files write it: shortest exact form, independent of the user's locale.
std::string PlainNumber(double Value);

// "bytes,ns,ns_median,cv,tsc_ticks" rows, in measured order. An incomplete result ends
// with "# " and IncompleteNote.
std::string LatencyCsv(const hierarchy::LatencyResult& Result, std::string_view IncompleteNote);
// "kernel,threads,bytes,gb_s,gb_s_median,cv" rows, in measured order.
std::string BandwidthCsv(const hierarchy::BandwidthResult& Result, std::string_view IncompleteNote);

} // namespace vemra::resultfile
