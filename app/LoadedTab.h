#pragma once
// What the "Under load" tab draws: the curves of latency under load, from the window's run and
// saved runs of the test.

#include "app/HierarchyResults.h"
#include "widgets/LoadedChart.h"

#include <vector>

// The live run's curve, then each saved run's, dotted in a colour of its own.
std::vector<TLoadedCurve> LoadedCurves(const THierarchyResults& Results);
