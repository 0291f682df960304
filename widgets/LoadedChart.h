#pragma once
// The chart of latency under load: the load threads' GB/s across, the chase's ns per load up,
// one curve per run through its delays, and the idle latency (the chase alone) as a dashed
// level line in the curve's colour: how far the curve climbs above it is what the load
// costs every other program.

#include "model/Result.h"
#include "widgets/TChart.h"

#include <string>
#include <vector>

struct TLoadedPoint {
    double GBs = 0;    // the load threads' bandwidth
    double Ns = 0;     // the chase's ns per load under it
    std::string Delay; // what the chart writes beside the point: "50 ns"
};

struct TLoadedCurve {
    std::string Name;                 // the legend's text ("read 7 threads")
    double IdleNs = 0;                // the chase alone; 0: none measured
    std::vector<TLoadedPoint> Points; // in the order of their delays
    int ColourIndex = -1;             // -1: by position
    bool Saved = false;               // a saved run: dotted
};

// The curve of a loaded-latency result: bandwidth and latency per delay, the idle latency.
std::vector<TLoadedCurve> LoadedCurvesOf(const vemra::model::Result& Result);

// Empties the chart and draws the curves: title, axes from zero, a series per curve and a
// dashed line per idle latency across the bandwidths shown. The points of the live curve (of
// the first, when all are saved) carry their delays, so that each load can be read off.
void ShowLoadedLatency(TChart& Chart, const std::string& Title,
                       const std::vector<TLoadedCurve>& Curves, bool Dark);

// The picture for a file, in the print style, as SaveSizePlotPng writes it.
void SaveLoadedChartPng(const std::string& FileName, const std::string& Title,
                        const std::vector<TLoadedCurve>& Curves, const QSize& Size = {960, 540},
                        double Ratio = 2);
