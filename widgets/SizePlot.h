#pragma once
// Fills a chart with figures over block sizes from plain data: latency (ns) or bandwidth (GB/s)
// over a log2 axis of block sizes, a series per kernel and thread count, the cache markers, and
// saved runs drawn dashed in the colour of the series they repeat. The sweeps, the summary's
// curves, the command line and the hierarchy window all draw through here; none of them needs
// to know how the chart is set up.

#include "model/Result.h"
#include "widgets/TChart.h"

#include <cstdint>
#include <string>
#include <vector>

class QPalette;

enum class TSizePlotKind { Latency, Bandwidth };

struct TSizePlotPoint {
    uint64_t Bytes = 0;
    double Value = 0; // ns per load or GB/s
};

struct TSizePlotSeries {
    std::string Name;                   // the legend's text ("triad 2 threads")
    std::vector<TSizePlotPoint> Points; // in the order measured
    int ColourIndex = -1;               // the colour of series number ColourIndex; -1: by position
    bool Saved = false;                 // a saved run, drawn dashed, dotted or dash-dotted
    std::string Source = {};            // a saved run's file name; empty: named as Name says
    int SourceIndex = 0;                // which saved run: its line pattern
};

struct TCacheMarker {
    std::string Label; // "L1d 48K"
    uint64_t Bytes = 0;
};

// The n-th of a set of colours that stay apart from each other and readable over a light
// or a dark background.
QColor SeriesColour(int Index, bool Dark);
// Whether a palette draws light text over a dark base.
bool IsDarkPalette(const QPalette& Palette);

// The line pattern of the saved run number Index: dashed, dotted, dash-dotted, and round.
TChartPen SavedRunPen(int Index);

// Empties the chart, its markers and the range of what it showed before; sets its title.
void ClearForNewPlot(TChart& Chart, const std::string& Title);
// The points of a series as a chart draws them: the best figure at each size.
std::vector<TSizePlotPoint> PlotPointsOf(const vemra::model::Series& Series);

// Empties the chart and sets it up for a sweep of Kind: its title, the axes' titles, the
// log2 size axis, the value axis from zero, the legend beside the plot and the markers; the
// axes start again from nothing.
void SetUpSizePlot(TChart& Chart, TSizePlotKind Kind, const std::string& Title,
                   const std::vector<TCacheMarker>& Markers);
// Sizes the bottom axis always spans, beside the points: those a sweep under way will reach.
void SetSizePlotRange(TChart& Chart, uint64_t FromBytes, uint64_t ToBytes);
// Adds an empty series; returns its index in the chart's model. The first series of the
// chart is reused while it is still empty and unnamed.
int AddPlotSeries(TChart& Chart, const std::string& Name, int ColourIndex, bool Saved, bool Dark);
// Appends a point at log2(Bytes) to the series at Index.
void AddPlotPoint(TChart& Chart, int SeriesIndex, uint64_t Bytes, double Value);
// The whole picture at once: SetUpSizePlot, then every series with its points. A saved series in
// the colour of a live one has no entry of its own: one entry per saved run shows its line pattern.
void ShowSizePlot(TChart& Chart, TSizePlotKind Kind, const std::string& Title,
                  const std::vector<TSizePlotSeries>& Series,
                  const std::vector<TCacheMarker>& Markers, bool Dark);

// The colours for sweeps on paper: dark text and lines over white.
TChartStyle PrintStyle();
// A picture of the sweep for a file, in the print style, drawn at Size for the pixel ratio
// Ratio, written through the safe writer; its errors are the writer's. Needs the Qt
// application object (no display: the offscreen platform is enough).
void SaveSizePlotPng(const std::string& FileName, TSizePlotKind Kind, const std::string& Title,
                     const std::vector<TSizePlotSeries>& Series,
                     const std::vector<TCacheMarker>& Markers, const QSize& Size = {960, 540},
                     double Ratio = 2);
