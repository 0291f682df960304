#pragma once
// The chart's state and geometry without any painting: the line series, the titles,
// the two axes with their automatic or fixed ranges, the mapping between values and the
// pixels of the plotting area, the axis marks, the vertical markers, the legend, and what
// zooming and scrolling do to the ranges. TChart paints what this describes; tests reach
// it without a window.
//
// The first series is always there; the window draws it alone, one point per step of the
// bottom axis. Further series, with X values of their own, a name, a colour and a pen, carry
// the sweeps over a log2 size axis and the saved runs drawn beside them.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What changed, so that the widget can tell a new scale from new data.
enum class TChartChange { Data, Axes };

using TChartChangeHandler = std::function<void(TChartChange)>;

// One point of a series. Its X value is its index in the series unless it was given.
struct TChartPoint {
    double Value = 0;
    std::string Label;
    QColor Colour;
    double X = 0;
};

// How a series' line is drawn: measured now, or a saved run beside it.
// Solid for a live series; the others tell saved runs apart.
enum class TChartPen { Solid, Dashed, Dotted, DashDotted };

class TChartSeries {
public:
    // Removes every point, label and colour.
    void Clear();
    // Appends a point; its X value is the number of points held before.
    void AddPoint(double Value, const std::string& Label, const QColor& Colour);
    // Appends a point at X, in the series' line colour.
    void AddXY(double X, double Value, const std::string& Label = {});

    int Count() const { return static_cast<int>(FPoints.size()); }
    // Largest and smallest value over all points; 0 when there are none.
    double MaxYValue() const;
    double MinYValue() const;
    double XValue(int Index) const;
    double YValue(int Index) const;
    const std::string& Label(int Index) const;
    QColor Colour(int Index) const;
    const std::vector<TChartPoint>& Points() const { return FPoints; }

    // The legend's text; a series without a name has no entry.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    // One colour for the whole line. Without it (invalid, the default) each segment takes
    // the colour of the point it leads to.
    QColor LineColour() const { return FLineColour; }
    void SetLineColour(const QColor& Value);
    TChartPen Pen() const { return FPen; }
    void SetPen(TChartPen Value);
    // The points' labels written beside the points themselves ("50 ns"), not along the
    // bottom axis.
    bool LabelsAtPoints() const { return FLabelsAtPoints; }
    void SetLabelsAtPoints(bool Value);

    void SetOnChange(TChartChangeHandler Handler) { FOnChange = std::move(Handler); }

private:
    const TChartPoint& At(int Index) const;
    void Changed();

    std::vector<TChartPoint> FPoints;
    std::string FName;
    QColor FLineColour;
    TChartPen FPen = TChartPen::Solid;
    bool FLabelsAtPoints = false;
    TChartChangeHandler FOnChange;
};

// One axis. With Automatic on, the range is recomputed from the data at every redraw
// and stored here, so switching Automatic off keeps the range last shown. The setters
// do not touch the flag: a minimum set while Automatic is on holds until the next redraw.
class TChartAxis {
public:
    bool Automatic() const { return FAutomatic; }
    void SetAutomatic(bool Value);
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    // Refuses a minimum above the current maximum ("Axis Minimum Value must be <= Maximum").
    void SetMinimum(double Value);
    // Refuses a maximum below the current minimum ("Axis Maximum Value must be >= Minimum").
    void SetMaximum(double Value);
    // Both ends at once, for zooming and scrolling, which move them together.
    void SetMinMax(double Minimum, double Maximum);
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Text);

    void SetOnChange(TChartChangeHandler Handler) { FOnChange = std::move(Handler); }

private:
    friend class TChartModel;
    // The automatic range found at a redraw; not a change anyone has to be told about.
    void StoreAutoRange(double Minimum, double Maximum);
    void Changed(TChartChange Kind);

    bool FAutomatic = true;
    double FMinimum = 0;
    double FMaximum = 0;
    std::string FTitle;
    TChartChangeHandler FOnChange;
};

// The value ranges of both axes: X for the bottom axis, Y for the left one.
struct TChartRanges {
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

// A tick of an axis: where it sits, in values and pixels, and the text written there.
struct TAxisMark {
    double Value = 0;
    double Pixel = 0;
    std::string Text;
};

// How the bottom axis reads its X values: as they are, or as log2 of a size in bytes,
// marked at powers of two ("4K", "1M", "1G").
enum class TAxisScale { Linear, Log2Bytes };

// A vertical dashed line across the plot at X, with a label at its top ("L2 1M").
struct TChartMarker {
    double X = 0;
    std::string Label;
};

// Where a marker is drawn: its pixel, and the line of text its label takes, counted from
// the top of the plot, so that labels close together do not run into each other.
struct TMarkerPlacement {
    double Pixel = 0;
    std::string Label;
    int Row = 0;
};

struct TLegendEntry {
    std::string Name;
    QColor Colour;
    TChartPen Pen = TChartPen::Solid;
};

// What a left-button drag asks for once released.
enum class TDragAction { None, Zoom, UndoZoom };

// Measures a text in pixels; the widget passes its font metrics, tests a simple rule.
using TTextWidth = std::function<double(const std::string&)>;

class TChartModel {
public:
    TChartModel();

    // The first series, always there.
    TChartSeries& Series() { return *FSeries.front(); }
    const TChartSeries& Series() const { return *FSeries.front(); }
    // Every series, the first at index 0. A series stays at its place in memory while it is
    // held, so references to it remain valid when others are added or removed.
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TChartSeries& Series(int Index);
    const TChartSeries& Series(int Index) const;
    TChartSeries& AddSeries(const std::string& Name, const QColor& Colour,
                            TChartPen Pen = TChartPen::Solid);
    // Removes a series other than the first; the ones after it move down by one.
    void RemoveSeries(int Index);
    // Back to the first series alone, emptied, without name or line colour.
    void ClearAllSeries();

    // Automatic scaling of the left axis reaches down to 0 (or up to it, for negative
    // values) when set, with a twentieth of room above: times and rates read against zero.
    // Off unless set.
    bool LeftFromZero() const { return FLeftFromZero; }
    void SetLeftFromZero(bool Value);

    // A span of X values that automatic scaling always covers, beside the points: a sweep
    // under way shows the sizes still to come. None unless set.
    void SetBottomAutoSpan(double From, double To);
    void ClearBottomAutoSpan();

    // The bottom axis's scale; Linear unless set.
    TAxisScale BottomScale() const { return FBottomScale; }
    void SetBottomScale(TAxisScale Value);

    void AddMarker(double X, const std::string& Label);
    void ClearMarkers();
    const std::vector<TChartMarker>& Markers() const { return FMarkers; }
    // The markers inside the bottom axis's drawn range, left to right. A label goes on the
    // first row where it keeps Gap pixels from the labels already there.
    std::vector<TMarkerPlacement> MarkerPlacements(const TTextWidth& Width, double Gap) const;

    // The named series with points, in order, then the notes, once there are at least two
    // entries: one line needs no key.
    std::vector<TLegendEntry> LegendEntries() const;
    // An entry of the legend that stands for no one series ("dotted: monday.json"); the
    // notes go with ClearAllSeries.
    void AddLegendNote(const TLegendEntry& Entry);
    // The corner of the plot the legend sits in; top right unless set.
    Qt::Corner LegendCorner() const { return FLegendCorner; }
    void SetLegendCorner(Qt::Corner Value);
    // Beside the plot, to its right, taking its room from the plot: the legend then hides no
    // point however many entries it has. Off unless set.
    bool LegendOutside() const { return FLegendOutside; }
    void SetLegendOutside(bool Value);
    TChartAxis& LeftAxis() { return FLeftAxis; }
    const TChartAxis& LeftAxis() const { return FLeftAxis; }
    TChartAxis& BottomAxis() { return FBottomAxis; }
    const TChartAxis& BottomAxis() const { return FBottomAxis; }

    // The title is a list of lines; SetTitle leaves Text as its only line.
    void ClearTitle();
    void AddTitleLine(const std::string& Text);
    void SetTitle(const std::string& Text);
    // The lines joined with line feeds.
    std::string Title() const;
    const std::vector<std::string>& TitleLines() const { return FTitleLines; }

    // Called for every change of series, titles and axes.
    void SetOnChange(TChartChangeHandler Handler);

    // The ranges that automatic scaling gives for the current data of every series: the
    // values' lowest and highest on the left, the X values' at the bottom (0 … Count-1 for
    // the first series alone). No points at all leave an axis where it is, so that emptying
    // the chart does not make the grid jump.
    TChartRanges AutoRanges() const;
    // Stores AutoRanges into the axes whose Automatic flag is on. Run at every redraw
    // and export, before anything is measured or drawn.
    void ComputeAutoRanges();

    // The ranges as stored in the axes.
    TChartRanges Ranges() const;
    // The ranges as drawn: a range without width (one point, equal values, a fixed axis
    // set to min = max) is widened so that the mapping stays defined.
    TChartRanges DrawnRanges() const;
    static void DrawnRange(double& Minimum, double& Maximum);

    // The plotting area in widget pixels, set by the widget's layout.
    void SetPlotRect(const QRectF& Rect) { FPlotRect = Rect; }
    const QRectF& PlotRect() const { return FPlotRect; }

    // Value ↔ pixel over the plotting area and the drawn ranges; Y grows upwards.
    double XToPixel(double X) const;
    double YToPixel(double Y) const;
    double PixelToX(double Pixel) const;
    double PixelToY(double Pixel) const;
    QPointF ToPixel(double X, double Y) const { return {XToPixel(X), YToPixel(Y)}; }

    // Zoom and scroll. SetRanges fixes both axes (Automatic off) at the given ranges.
    void SetRanges(const TChartRanges& Ranges);
    // The value ranges under a rectangle of pixels, cut to the plotting area; false
    // when nothing of it lies inside.
    bool ZoomTarget(const QRectF& PixelRect, TChartRanges& Target) const;
    // Zooms into the rectangle at once (the widget animates towards ZoomTarget instead).
    void ZoomToPixels(const QRectF& PixelRect);
    // Back to automatic scaling on both axes.
    void UndoZoom();
    // Moves the view with the mouse: the data follow a drag of Dx, Dy pixels.
    void ScrollByPixels(double Dx, double Dy);
    // Down and right zooms; a drag towards the left or the top undoes the zoom; a drag
    // shorter than a few pixels is a click and does nothing.
    static TDragAction ClassifyLeftDrag(const QPointF& From, const QPointF& To);

    // The bottom axis writes the points' labels while the first point has one,
    // otherwise the X values; a log2 size axis always writes sizes.
    bool BottomShowsLabels() const;
    // Marks of the left axis: "nice" steps, about one per MinSpacing pixels.
    std::vector<TAxisMark> LeftMarks(double MinSpacing) const;
    // Marks of the bottom axis. Labels are thinned to every k-th point (the k-th, 2k-th,
    // …) with k the smallest of 1, 2, 5, 10, 20 … that keeps them apart by Gap pixels.
    // On a log2 size axis the marks sit at powers of two, every k-th octave likewise; when
    // fewer than two octaves are in view, at half or quarter octaves where they fit.
    std::vector<TAxisMark> BottomMarks(const TTextWidth& Width, double Gap) const;

private:
    void Changed(TChartChange Kind);
    void Watch(TChartSeries& Series);
    std::vector<TAxisMark> Log2Marks(const TTextWidth& Width, double Gap) const;

    std::vector<std::unique_ptr<TChartSeries>> FSeries;
    TChartAxis FLeftAxis;
    TChartAxis FBottomAxis;
    TAxisScale FBottomScale = TAxisScale::Linear;
    bool FLeftFromZero = false;
    bool FHasBottomAutoSpan = false;
    double FBottomAutoFrom = 0, FBottomAutoTo = 0;
    std::vector<TChartMarker> FMarkers;
    Qt::Corner FLegendCorner = Qt::TopRightCorner;
    std::vector<TLegendEntry> FLegendNotes;
    bool FLegendOutside = false;
    std::vector<std::string> FTitleLines;
    QRectF FPlotRect{0, 0, 100, 100};
    TChartChangeHandler FOnChange;
};

// Step of 1, 2 or 5 times a power of ten that divides Span into at most MaxIntervals.
double NiceStep(double Span, int MaxIntervals);
// Multiples of Step within [Minimum, Maximum].
std::vector<double> TickValues(double Minimum, double Maximum, double Step);
// An axis value for reading: thousands grouped with ",", as many decimals as Step needs
// ("40,000,000", "2.5", "-0.25"); the exponent form beyond 1E15 or below steps of 1E-6.
std::string FormatAxisValue(double Value, double Step);
// A size in bytes for an axis: the shortest binary-unit name with at most one decimal
// ("512", "4K", "1.5M", "1G"), rounded to whole bytes first.
std::string FormatBinarySize(double Bytes);
