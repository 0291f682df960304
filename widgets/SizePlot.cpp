/*
 * Draws figures over block sizes, and supplies the colours, pens, clearing and print style that
 * other charts share. ShowSizePlot draws a whole picture in one call; a caller can also go step by
 * step, with SetUpSizePlot first, then AddPlotSeries, then AddPlotPoint with the index it
 * returned. Set-up must come first because it removes series, markers and the bottom span. Sizes
 * become their log2 here, so positions on the bottom axis are exponents, not bytes.
 */
#include "widgets/SizePlot.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

QColor SeriesColour(int Index, bool Dark) {
    // Tableau's ten, which keep apart for most kinds of colour vision; over a dark base the
    // same hues a little lighter.
    static const QColor colours[] = {
        {78, 121, 167}, {242, 142, 43},  {225, 87, 89},   {118, 183, 178}, {89, 161, 79},
        {237, 201, 72}, {176, 122, 161}, {255, 157, 167}, {156, 117, 95},  {186, 176, 172}};
    constexpr int count = static_cast<int>(std::size(colours));
    // The second remainder keeps negative indices in range: -1 gives 9, while 12 wraps to 2.
    const QColor colour = colours[((Index % count) + count) % count];
    return Dark ? colour.lighter(125) : colour.darker(105);
}

bool IsDarkPalette(const QPalette& Palette) {
    // Comparing the two lightnesses needs no fixed threshold for what counts as dark.
    return Palette.color(QPalette::Active, QPalette::Base).lightnessF() <
           Palette.color(QPalette::Active, QPalette::Text).lightnessF();
}

TChartPen SavedRunPen(int Index) {
    static const TChartPen pens[] = {TChartPen::Dashed, TChartPen::Dotted, TChartPen::DashDotted};
    constexpr int count = static_cast<int>(std::size(pens));
    return pens[((Index % count) + count) % count];
}

void ClearForNewPlot(TChart& Chart, const std::string& Title) {
    TChartModel& model = Chart.Model();
    model.ClearAllSeries();
    // An empty chart must not keep the range of the points it showed before.
    model.LeftAxis().SetMinMax(0, 1);
    model.BottomAxis().SetMinMax(0, 1);
    model.ClearMarkers();
    // The span is cleared apart from the axis limits; a range left from an earlier sweep would
    // otherwise still stretch the next plot.
    model.ClearBottomAutoSpan();
    model.SetTitle(Title);
}

std::vector<TSizePlotPoint> PlotPointsOf(const vemra::model::Series& Series) {
    std::vector<TSizePlotPoint> points;
    for (const vemra::model::Point& p : Series.points)
        points.push_back({p.x, p.best});
    return points;
}

void SetUpSizePlot(TChart& Chart, TSizePlotKind Kind, const std::string& Title,
                   const std::vector<TCacheMarker>& Markers) {
    ClearForNewPlot(Chart, Title);
    TChartModel& model = Chart.Model();
    model.BottomAxis().SetTitle("block size (bytes)");
    model.SetBottomScale(TAxisScale::Log2Bytes);
    model.SetLeftFromZero(true);
    // Beside the plot: a legend over it would hide points, the more the more runs are drawn.
    model.SetLegendOutside(true);
    if (Kind == TSizePlotKind::Latency) {
        model.LeftAxis().SetTitle("ns per load (lower is better)");
        // Latency grows with the size: the upper left stays free.
        model.SetLegendCorner(Qt::TopLeftCorner);
    } else {
        model.LeftAxis().SetTitle("GB/s (higher is better)");
        model.SetLegendCorner(Qt::TopRightCorner);
    }
    // Markers share the points' log2 scale: 32768 bytes sits at 15. A size of 0 has no logarithm
    // and is skipped.
    for (const auto& marker : Markers)
        if (marker.Bytes > 0)
            model.AddMarker(std::log2(static_cast<double>(marker.Bytes)), marker.Label);
    // Clearing put both ranges at 0 to 1; from here on the axes fit themselves to what is added.
    model.BottomAxis().SetAutomatic(true);
    model.LeftAxis().SetAutomatic(true);
}

void SetSizePlotRange(TChart& Chart, uint64_t FromBytes, uint64_t ToBytes) {
    // A zero start or a reversed range is ignored and leaves the present span as it was; equal
    // ends are accepted.
    if (FromBytes == 0 || ToBytes < FromBytes)
        return;
    Chart.Model().SetBottomAutoSpan(std::log2(static_cast<double>(FromBytes)),
                                    std::log2(static_cast<double>(ToBytes)));
}

int AddPlotSeries(TChart& Chart, const std::string& Name, int ColourIndex, bool Saved, bool Dark) {
    TChartModel& model = Chart.Model();
    const QColor colour = SeriesColour(ColourIndex, Dark);
    const TChartPen pen = Saved ? TChartPen::Dashed : TChartPen::Solid;
    TChartSeries& first = model.Series();
    // The default series is free only while it is alone and has no points, name or colour. The
    // colour test matters because a series may be added with an empty name and no points yet;
    // without it, the next call would take that series over.
    if (model.SeriesCount() == 1 && first.Count() == 0 && first.Name().empty() &&
        !first.LineColour().isValid()) {
        first.SetName(Name);
        first.SetLineColour(colour);
        first.SetPen(pen);
        return 0;
    }
    model.AddSeries(Name, colour, pen);
    return model.SeriesCount() - 1;
}

void AddPlotPoint(TChart& Chart, int SeriesIndex, uint64_t Bytes, double Value) {
    // Bytes must be above 0, since log2(0) is minus infinity; ShowSizePlot leaves such points out
    // before calling.
    Chart.Model().Series(SeriesIndex).AddXY(std::log2(static_cast<double>(Bytes)), Value);
}

void ShowSizePlot(TChart& Chart, TSizePlotKind Kind, const std::string& Title,
                  const std::vector<TSizePlotSeries>& Series,
                  const std::vector<TCacheMarker>& Markers, bool Dark) {
    SetUpSizePlot(Chart, Kind, Title, Markers);
    const auto colourOf = [&Series](size_t I) {
        return Series[I].ColourIndex >= 0 ? Series[I].ColourIndex : static_cast<int>(I);
    };
    // Colours a legend entry already explains: live series with points first.
    std::set<int> named;
    // This pass runs before any drawing, so a saved series listed ahead of its live counterpart
    // still finds the colour taken.
    for (size_t i = 0; i < Series.size(); ++i)
        if (!Series[i].Saved && !Series[i].Points.empty())
            named.insert(colourOf(i));
    std::vector<std::pair<int, std::string>> sources; // saved runs told by their line pattern
    TChartModel& model = Chart.Model();
    for (size_t i = 0; i < Series.size(); ++i) {
        const TSizePlotSeries& series = Series[i];
        const int colour = colourOf(i);
        std::string name = series.Name;
        if (series.Saved && !series.Points.empty() && !series.Source.empty()) {
            // "triad 2 threads (monday.json)": the colour says the series, the pattern the
            // file, so that the legend grows by one entry per file, not per series.
            const std::string suffix = " (" + series.Source + ")";
            // True only when the name ends in the file suffix and has some text before it, so
            // shortening never leaves an empty name.
            const bool perSeries =
                name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            // A colour already explained blanks the entry. Otherwise "triad 2 threads
            // (monday.json)" becomes "triad 2 threads" and claims its colour, so the same series
            // from a second file goes blank. A name without the suffix in a new colour stays
            // whole, claims nothing and asks for no note.
            if (named.count(colour) > 0)
                name.clear();
            else if (perSeries)
                name.resize(name.size() - suffix.size());
            if (name.empty() || perSeries) {
                named.insert(colour);
                // Several series of one file share a SourceIndex and get a single note.
                if (std::none_of(sources.begin(), sources.end(), [&series](const auto& S) {
                        return S.first == series.SourceIndex;
                    }))
                    sources.push_back({series.SourceIndex, series.Source});
            }
        }
        const int index = AddPlotSeries(Chart, name, colour, series.Saved, Dark);
        // AddPlotSeries gives every saved series the dashed pen; this replaces it with the pattern
        // of its file, the same one its legend note shows.
        if (series.Saved)
            model.Series(index).SetPen(SavedRunPen(series.SourceIndex));
        for (const auto& point : series.Points)
            if (point.Bytes > 0)
                AddPlotPoint(Chart, index, point.Bytes, point.Value);
    }
    // Grey, because a note stands for a file whose series may have several colours.
    const QColor neutral = Dark ? QColor(200, 200, 200) : QColor(70, 70, 70);
    for (const auto& [sourceIndex, source] : sources)
        model.AddLegendNote({source, neutral, SavedRunPen(sourceIndex)});
}

TChartStyle PrintStyle() {
    // Only the active base and text colours are fixed; the other roles keep the values of a
    // default QPalette.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Active, QPalette::Text, QColor(32, 32, 32));
    return TChartStyle::FromPalette(palette);
}

void SaveSizePlotPng(const std::string& FileName, TSizePlotKind Kind, const std::string& Title,
                     const std::vector<TSizePlotSeries>& Series,
                     const std::vector<TCacheMarker>& Markers, const QSize& Size, double Ratio) {
    TChart chart;
    chart.SetAnimated(false);
    chart.SetStyle(PrintStyle());
    // Dark is false to suit the white base of the print style.
    ShowSizePlot(chart, Kind, Title, Series, Markers, false);
    chart.SaveToPngFile(FileName, Size, Ratio);
}
