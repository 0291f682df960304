/*
 * Turns a result and its stored fit into a curve, and draws it with the fit dashed and saved
 * curves dotted. The fit is not computed here: MlpCurveOf reads its break, slope and level from
 * the result's settings, and ShowMlp rebuilds the two segments from those three numbers.
 * SaveMlpChartPng passes no saved curves.
 */
#include "widgets/MlpChart.h"

#include "widgets/SizePlot.h"

#include <algorithm>
#include <cmath>

TMlpCurve MlpCurveOf(const vemra::model::Result& Result) {
    TMlpCurve curve;
    // Points of all series are joined into one list, and the last series gives the name.
    for (const vemra::model::Series& s : Result.series) {
        curve.Name = s.key.pattern + " chase, " + s.key.pages + " pages";
        for (const vemra::model::Point& p : s.points)
            curve.Points.emplace_back(static_cast<double>(p.x), p.best);
    }
    if (curve.Name.empty())
        curve.Name = "chains";
    curve.InDoubt = vemra::model::AnyPointInDoubt(Result);
    const auto fit = Result.settings.find("misses_in_flight");
    // A fit counts only when the setting is an object marked as measured. Missing numbers become
    // 0, and ShowMlp draws no fit whose break or level is 0.
    if (fit != Result.settings.end() && fit->is_object() && fit->value("measured", false)) {
        curve.HasFit = true;
        curve.FitChains = fit->value("chains", 0.0);
        curve.FitSlope = fit->value("slope", 0.0);
        curve.FitLevelNs = fit->value("plateau_ns", 0.0);
        curve.FitFound = fit->value("found", true);
    }
    return curve;
}

void ShowMlp(TChart& Chart, const std::string& Title, const TMlpCurve& Curve, bool Dark,
             const std::vector<TMlpCurve>& Saved) {
    ClearForNewPlot(Chart, Title);
    TChartModel& model = Chart.Model();
    model.SetBottomScale(TAxisScale::Linear);
    model.BottomAxis().SetTitle("chains followed together (k)");
    model.LeftAxis().SetTitle("ns per load (lower is better)");
    model.SetLeftFromZero(true);
    model.SetLegendCorner(Qt::TopRightCorner);
    const QColor colour = SeriesColour(0, Dark);
    TChartSeries& series = model.Series();
    // The curve has no mark of its own per point: its legend says that some are in doubt.
    series.SetName(Curve.Name + (Curve.InDoubt ? " (? some points in doubt)" : ""));
    series.SetLineColour(colour);
    series.SetPen(TChartPen::Solid);
    // The highest chain count decides below whether the level part of the fit has any length.
    double most = 1;
    for (const auto& [chains, ns] : Curve.Points) {
        series.AddXY(chains, ns);
        most = std::max(most, chains);
    }
    if (Curve.HasFit && Curve.FitChains > 0 && Curve.FitLevelNs > 0) {
        // The falling segment from one chain to the break, then the level to the last count.
        // A figure that is only a lower bound says so here as everywhere else.
        const std::string figure = (Curve.FitFound ? "" : "at least ") +
                                   std::to_string(std::lround(Curve.FitChains)) +
                                   (Curve.InDoubt ? "?" : "");
        TChartSeries& fit = model.AddSeries("fit: misses in flight " + figure,
                                            SeriesColour(1, Dark), TChartPen::Dashed);
        // The start is normally 1 chain; a break below 1 becomes the start itself, so k never runs
        // backwards.
        const double from = std::min(1.0, Curve.FitChains);
        constexpr int Steps = 24;
        for (int i = 0; i <= Steps; ++i) {
            // The fit is a power law, which bends on a linear axis, so it is drawn in 24 steps of
            // equal ratio. With a break at 16, step 12 gives k = 4; a slope of -1 and a level of
            // 10 ns then give 40 ns. The last step lands on the level itself, where the flat part
            // begins.
            const double k = from * std::pow(Curve.FitChains / from, double(i) / Steps);
            fit.AddXY(k, Curve.FitLevelNs * std::pow(k / Curve.FitChains, Curve.FitSlope));
        }
        if (most > Curve.FitChains)
            fit.AddXY(most, Curve.FitLevelNs);
    }
    // Colours 0 and 1 belong to the curve and its fit.
    int savedColour = 2;
    for (const TMlpCurve& saved : Saved) {
        TChartSeries& line =
            model.AddSeries(saved.Name, SeriesColour(savedColour++, Dark), TChartPen::Dotted);
        for (const auto& [chains, ns] : saved.Points)
            line.AddXY(chains, ns);
    }
    model.BottomAxis().SetAutomatic(true);
    model.LeftAxis().SetAutomatic(true);
}

void SaveMlpChartPng(const std::string& FileName, const std::string& Title, const TMlpCurve& Curve,
                     const QSize& Size, double Ratio) {
    TChart chart;
    chart.SetAnimated(false);
    chart.SetStyle(PrintStyle());
    ShowMlp(chart, Title, Curve, false);
    chart.SaveToPngFile(FileName, Size, Ratio);
}
