/*
 * Turns a loaded-latency result into curves and draws them on a chart, on screen or into a PNG.
 * LoadedCurvesOf separates the loaded points from the idle latency. ShowLoadedLatency clears the
 * chart, sets up its axes and adds the series; SaveLoadedChartPng runs the same drawing on a chart
 * of its own in print colours.
 */
#include "widgets/LoadedChart.h"

#include "widgets/SizePlot.h"

#include <algorithm>

void ShowLoadedLatency(TChart& Chart, const std::string& Title,
                       const std::vector<TLoadedCurve>& Curves, bool Dark) {
    ClearForNewPlot(Chart, Title);
    TChartModel& model = Chart.Model();
    model.SetBottomScale(TAxisScale::Linear);
    model.BottomAxis().SetTitle("bandwidth of the load threads (GB/s)");
    model.LeftAxis().SetTitle("ns per load of the chase (lower is better)");
    model.SetLeftFromZero(true);
    // Every point lies on or above its idle line, and the value axis starts from zero: the
    // lower part of the plot stays free.
    model.SetLegendCorner(Qt::BottomRightCorner);

    double widest = 0;
    // The widest bandwidth must be known before any series is added, since each idle line runs as
    // far as it.
    for (const TLoadedCurve& curve : Curves)
        for (const TLoadedPoint& point : curve.Points)
            widest = std::max(widest, point.GBs);
    // The idle line spans the bandwidths drawn, from no load at all.
    model.SetBottomAutoSpan(0, widest > 0 ? widest : 1);

    for (size_t i = 0; i < Curves.size(); ++i) {
        const TLoadedCurve& curve = Curves[i];
        const QColor colour =
            SeriesColour(curve.ColourIndex >= 0 ? curve.ColourIndex : static_cast<int>(i), Dark);
        const TChartPen pen = curve.Saved ? TChartPen::Dotted : TChartPen::Solid;
        TChartSeries* series = &model.Series();
        // The first curve takes the model's existing default series; later ones add their own.
        if (i == 0) {
            series->SetName(curve.Name);
            series->SetLineColour(colour);
            series->SetPen(pen);
        } else {
            series = &model.AddSeries(curve.Name, colour, pen);
        }
        // Index of the first live curve, or Curves.size() when all are saved, in which case curve
        // 0 is labelled. For saved, live, live only curve 1 carries delays.
        const size_t labelled =
            static_cast<size_t>(std::find_if(Curves.begin(), Curves.end(),
                                             [](const TLoadedCurve& C) { return !C.Saved; }) -
                                Curves.begin());
        const bool labels = i == (labelled < Curves.size() ? labelled : 0);
        series->SetLabelsAtPoints(labels);
        for (const TLoadedPoint& point : curve.Points)
            series->AddXY(point.GBs, point.Ns, labels ? point.Delay : std::string());
        if (curve.IdleNs > 0) {
            TChartSeries& idle = model.AddSeries(Curves.size() == 1 ? "idle (the chase alone)"
                                                                    : curve.Name + " idle",
                                                 colour, TChartPen::Dashed);
            idle.AddXY(0, curve.IdleNs);
            // With no bandwidth above 0 the line still gets a length, from 0 to 1, matching the
            // span set above.
            idle.AddXY(widest > 0 ? widest : 1, curve.IdleNs);
        }
    }
    model.BottomAxis().SetAutomatic(true);
    model.LeftAxis().SetAutomatic(true);
}

std::vector<TLoadedCurve> LoadedCurvesOf(const vemra::model::Result& Result) {
    TLoadedCurve curve;
    double idle = 0;
    for (const vemra::model::Series& s : Result.series) {
        // Zero threads means the chase alone: its last point gives the idle figure and nothing
        // joins the curve.
        if (s.key.threads == 0) {
            for (const vemra::model::Point& p : s.points)
                idle = p.best;
            continue;
        }
        // All loaded series share one curve, which keeps the name of the last.
        curve.Name = s.key.variant + " " + vemra::model::ThreadsText(s.key.threads);
        for (const vemra::model::Point& p : s.points)
            curve.Points.push_back({p.Extra("gb_s"), p.best, std::to_string(p.x) + " ns"});
    }
    curve.IdleNs = idle;
    if (curve.Name.empty())
        curve.Name = "chase alone";
    return {curve};
}

void SaveLoadedChartPng(const std::string& FileName, const std::string& Title,
                        const std::vector<TLoadedCurve>& Curves, const QSize& Size, double Ratio) {
    TChart chart;
    chart.SetAnimated(false);
    chart.SetStyle(PrintStyle());
    ShowLoadedLatency(chart, Title, Curves, false);
    chart.SaveToPngFile(FileName, Size, Ratio);
}
