#pragma once
// What the Sweeps tab draws: the series of its latency and bandwidth charts, from the window's
// runs and saved runs and the settings each sweep last ran with.

#include "app/HierarchyResults.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "widgets/SizePlot.h"

#include <string>
#include <vector>

// The latency sweep's live series is named for its pattern and pages: "random 4K".
std::string LatencySeriesName(const vemra::hierarchy::LatencySettings& Settings);
// Where a live bandwidth point goes: one series per kernel and thread count, in the order of
// the settings; -1 for a kernel or count they do not hold.
int BandwidthSeriesIndex(const vemra::hierarchy::BandwidthSettings& Settings,
                         const std::string& Kernel, unsigned Threads);
// Everything a chart draws: the live series first, then each saved run's, dashed, in the
// colour of the live series they repeat.
std::vector<TSizePlotSeries> LatencySeries(const THierarchyResults& Results,
                                           const vemra::hierarchy::LatencySettings& Settings);
std::vector<TSizePlotSeries> BandwidthSeries(const THierarchyResults& Results,
                                             const vemra::hierarchy::BandwidthSettings& Settings);
