#pragma once
// What the pictures of the engine's tests share, on the command line's --chart and in the
// hierarchy window: a result's series as a chart's, and the caches' markers. Each test's own
// picture lives beside its command.

#include "hierarchy/Topology.h"
#include "model/Result.h"
#include "widgets/SizePlot.h"

#include <string>
#include <vector>

// The chart's series of a result: one per series of the result, named by its key, its
// points at their sizes.
std::vector<TSizePlotSeries> PlotSeriesOf(const vemra::model::Result& Result);

// The markers of the topology's data caches.
std::vector<TCacheMarker> CacheMarkers(const vemra::hierarchy::Topology& Topo);
