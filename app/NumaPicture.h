#pragma once
// The picture of the NUMA matrices: a map per kind, drawn alike by --chart and the window.

#include "model/Result.h"
#include "widgets/CoreMap.h"

#include <vector>

// The maps of a numa result, latency then bandwidth: every node on both axes, rows the node
// of the processors, columns the node of the memory; the rows of nodes without processors
// empty.
std::vector<TCoreMapData> NumaMapsOf(const vemra::model::Result& Result);
