#pragma once
// The chart of memory-level parallelism: the chains followed together across, the ns per load
// up, the measured curve and the two segments fitted to it dashed, the misses in flight where
// they meet.

#include "model/Result.h"
#include "widgets/TChart.h"

#include <string>
#include <utility>
#include <vector>

struct TMlpCurve {
    std::string Name;                              // the legend's text ("random 4k pages")
    std::vector<std::pair<double, double>> Points; // chains, ns per load
    bool HasFit = false;
    double FitChains = 0;  // the break: the misses in flight
    double FitSlope = 0;   // log ns per log k before it
    double FitLevelNs = 0; // ns per load after it
    bool FitFound = true;  // false: the time per load still fell at the last k, a lower bound
    bool InDoubt = false;  // a point is in doubt: the curve's legend and the figure say "?"
};

// The curve of an mlp result and its fit (from the settings' "misses_in_flight").
TMlpCurve MlpCurveOf(const vemra::model::Result& Result);

// Empties the chart and draws the curve and its fit, then each saved curve dotted in a colour
// of its own (named as given).
void ShowMlp(TChart& Chart, const std::string& Title, const TMlpCurve& Curve, bool Dark,
             const std::vector<TMlpCurve>& Saved = {});

// The picture for a file, in the print style, as SaveSizePlotPng writes it.
void SaveMlpChartPng(const std::string& FileName, const std::string& Title, const TMlpCurve& Curve,
                     const QSize& Size = {960, 540}, double Ratio = 2);
