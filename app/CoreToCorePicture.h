#pragma once
// The picture of a core-to-core result: a map per kind, drawn alike by --chart and the window.

#include "model/Result.h"
#include "widgets/CoreMap.h"

#include <vector>

// The maps of a core-to-core result, one per kind: "Core-to-core latency, handoff (one-way ns,
// best of 5)", the processors grouped as hwloc groups them.
std::vector<TCoreMapData> CoreMapsOf(const vemra::model::Result& Result);
