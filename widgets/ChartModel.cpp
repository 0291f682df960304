/*
 * Holds a chart's data, axis ranges and texts and works out where they fall in pixels, without
 * drawing anything itself. Setters store a value and then notify; series and axes pass their
 * notices to the model, which hands them to its single handler. Automatic ranges are not refreshed
 * by the pixel maths: ComputeAutoRanges has to store them in the axes after the data changes. The
 * plotting rectangle needs a real size before pixels, marks or marker rows are asked for. All of
 * these read the axes through DrawnRanges, which replaces ranges too narrow or not finite, so that
 * no division is by zero.
 */
#include "widgets/ChartModel.h"

#include "common/Errors.h"
#include "common/FormatNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// A drag shorter than this, in pixels, is taken for a click.
constexpr double DragThreshold = 3;
// Pixel coordinates are kept within this distance of the plotting area, so that a point
// far outside a zoomed range still gives a line the painter can clip.
constexpr double PixelLimit = 1e6;

double ClampPixel(double Pixel) {
    return std::clamp(Pixel, -PixelLimit, PixelLimit);
}

// The next of 1, 2, 5, 10, 20, 50 … after Step.
double NextNiceStep(double Step) {
    // The power of ten at or below Step. For 20 it is 10, the mantissa is 2 and the result is 50;
    // for 50 the result is 100.
    const double power = std::pow(10.0, std::floor(std::log10(Step)));
    const double mantissa = Step / power;
    // The limits lie between the expected mantissas 1, 2 and 5, so a small rounding error from pow
    // or log10 cannot choose the wrong branch.
    if (mantissa < 1.5)
        return 2 * power;
    if (mantissa < 3.5)
        return 5 * power;
    return 10 * power;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TChartSeries

void TChartSeries::Clear() {
    FPoints.clear();
    Changed();
}

void TChartSeries::AddPoint(double Value, const std::string& Label, const QColor& Colour) {
    // X is the number of points already present, so the first point lies at 0. Labelled bottom
    // axes depend on this, as they use a point's index as its X value.
    FPoints.push_back({Value, Label, Colour, static_cast<double>(FPoints.size())});
    Changed();
}

void TChartSeries::AddXY(double X, double Value, const std::string& Label) {
    // The point takes the line colour of this moment; a later SetLineColour does not recolour it.
    FPoints.push_back({Value, Label, FLineColour, X});
    Changed();
}

void TChartSeries::SetName(const std::string& Value) {
    FName = Value;
    Changed();
}

void TChartSeries::SetLineColour(const QColor& Value) {
    FLineColour = Value;
    Changed();
}

void TChartSeries::SetLabelsAtPoints(bool Value) {
    FLabelsAtPoints = Value;
    Changed();
}

void TChartSeries::SetPen(TChartPen Value) {
    FPen = Value;
    Changed();
}

double TChartSeries::MaxYValue() const {
    if (FPoints.empty())
        return 0;
    // Starts from a real value and not from 0, so a series with only negative values gives its
    // true maximum.
    double result = FPoints.front().Value;
    for (const auto& point : FPoints)
        result = std::max(result, point.Value);
    return result;
}

double TChartSeries::MinYValue() const {
    if (FPoints.empty())
        return 0;
    double result = FPoints.front().Value;
    for (const auto& point : FPoints)
        result = std::min(result, point.Value);
    return result;
}

// The reference points into the vector and is lost when points are added or cleared.
const TChartPoint& TChartSeries::At(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EChartException(
            FormatMessageText("Point index %s out of range", {std::to_string(Index)}));
    return FPoints[static_cast<size_t>(Index)];
}

double TChartSeries::XValue(int Index) const {
    return At(Index).X;
}

double TChartSeries::YValue(int Index) const {
    return At(Index).Value;
}
const std::string& TChartSeries::Label(int Index) const {
    return At(Index).Label;
}
QColor TChartSeries::Colour(int Index) const {
    return At(Index).Colour;
}

void TChartSeries::Changed() {
    // The handler may be empty: AddSeries sets up a new series before anything listens to it.
    if (FOnChange)
        FOnChange(TChartChange::Data);
}

// ---------------------------------------------------------------------------------------
// TChartAxis

void TChartAxis::SetAutomatic(bool Value) {
    // Only the flag changes. The stored limits stay as they are until ComputeAutoRanges next
    // replaces them.
    FAutomatic = Value;
    Changed(TChartChange::Axes);
}

void TChartAxis::SetMinimum(double Value) {
    // Checked against the current maximum, so the order of calls matters: moving an axis from 0 …
    // 10 to 20 … 30 by setting the minimum first throws. SetMinMax changes both ends together.
    if (Value > FMaximum)
        throw EChartException("Axis Minimum Value must be <= Maximum");
    FMinimum = Value;
    Changed(TChartChange::Axes);
}

void TChartAxis::SetMaximum(double Value) {
    if (Value < FMinimum)
        throw EChartException("Axis Maximum Value must be >= Minimum");
    FMaximum = Value;
    Changed(TChartChange::Axes);
}

void TChartAxis::SetMinMax(double Minimum, double Maximum) {
    if (Minimum > Maximum)
        throw EChartException("Axis Minimum Value must be <= Maximum");
    FMinimum = Minimum;
    FMaximum = Maximum;
    Changed(TChartChange::Axes);
}

void TChartAxis::SetTitle(const std::string& Text) {
    FTitle = Text;
    Changed(TChartChange::Data);
}

// Does not notify, unlike the other setters. A handler that calls ComputeAutoRanges would
// otherwise be called again from inside its own work.
void TChartAxis::StoreAutoRange(double Minimum, double Maximum) {
    FMinimum = Minimum;
    FMaximum = Maximum;
}

void TChartAxis::Changed(TChartChange Kind) {
    if (FOnChange)
        FOnChange(Kind);
}

// ---------------------------------------------------------------------------------------
// TChartModel

TChartModel::TChartModel() {
    // The handlers hold this model's address, so they are valid only while the model stays where
    // it was built.
    const auto forward = [this](TChartChange Kind) { Changed(Kind); };
    // The first series exists from the start. RemoveSeries refuses index 0 and ClearAllSeries
    // keeps it, so code here can use it without checking.
    FSeries.push_back(std::make_unique<TChartSeries>());
    Watch(*FSeries.front());
    FLeftAxis.SetOnChange(forward);
    FBottomAxis.SetOnChange(forward);
}

void TChartModel::Watch(TChartSeries& Series) {
    Series.SetOnChange([this](TChartChange Kind) { Changed(Kind); });
}

TChartSeries& TChartModel::Series(int Index) {
    if (Index < 0 || Index >= SeriesCount())
        throw EChartException(
            FormatMessageText("Series index %s out of range", {std::to_string(Index)}));
    return *FSeries[static_cast<size_t>(Index)];
}

const TChartSeries& TChartModel::Series(int Index) const {
    // Shares the range check with the other overload, which changes nothing in the model, so
    // casting const away does no harm here.
    return const_cast<TChartModel*>(this)->Series(Index);
}

TChartSeries& TChartModel::AddSeries(const std::string& Name, const QColor& Colour, TChartPen Pen) {
    // The series is filled in before Watch connects it, so the three setters stay silent and the
    // caller's handler hears of one change only.
    auto series = std::make_unique<TChartSeries>();
    series->SetName(Name);
    series->SetLineColour(Colour);
    series->SetPen(Pen);
    Watch(*series);
    FSeries.push_back(std::move(series));
    Changed(TChartChange::Data);
    // Series are held by pointer, so this reference survives later additions; it ends when the
    // series is removed.
    return *FSeries.back();
}

void TChartModel::RemoveSeries(int Index) {
    if (Index == 0)
        throw EChartException("The first series cannot be removed");
    // Called only for its range check, which throws before erase could be given a bad position.
    // Later series move down by one index.
    Series(Index);
    FSeries.erase(FSeries.begin() + Index);
    Changed(TChartChange::Data);
}

void TChartModel::ClearAllSeries() {
    // Destroys all series but the first, whose object stays, so references to that one remain
    // valid.
    FSeries.resize(1);
    TChartSeries& first = *FSeries.front();
    first.Clear();
    first.SetName({});
    // An invalid colour means none was chosen; LegendEntries then takes the colour of the last
    // point.
    first.SetLineColour(QColor());
    first.SetPen(TChartPen::Solid);
    FLegendNotes.clear();
}

void TChartModel::AddLegendNote(const TLegendEntry& Entry) {
    FLegendNotes.push_back(Entry);
    Changed(TChartChange::Data);
}

void TChartModel::SetLeftFromZero(bool Value) {
    FLeftFromZero = Value;
    Changed(TChartChange::Data);
}

void TChartModel::SetBottomAutoSpan(double From, double To) {
    FHasBottomAutoSpan = true;
    // The ends may come in either order. AutoRanges uses the span to widen the range of the data,
    // never to narrow it.
    FBottomAutoFrom = std::min(From, To);
    FBottomAutoTo = std::max(From, To);
    Changed(TChartChange::Data);
}

void TChartModel::ClearBottomAutoSpan() {
    FHasBottomAutoSpan = false;
    Changed(TChartChange::Data);
}

void TChartModel::SetBottomScale(TAxisScale Value) {
    FBottomScale = Value;
    Changed(TChartChange::Data);
}

void TChartModel::AddMarker(double X, const std::string& Label) {
    FMarkers.push_back({X, Label});
    Changed(TChartChange::Data);
}

void TChartModel::ClearMarkers() {
    FMarkers.clear();
    Changed(TChartChange::Data);
}

std::vector<TMarkerPlacement> TChartModel::MarkerPlacements(const TTextWidth& Width,
                                                            double Gap) const {
    const TChartRanges r = DrawnRanges();
    std::vector<TChartMarker> inside;
    // Markers exactly on an edge are kept; those outside the visible range get no placement and
    // take up no row.
    for (const auto& marker : FMarkers)
        if (marker.X >= r.XMin && marker.X <= r.XMax)
            inside.push_back(marker);
    // Filling the rows below works only from left to right. The stable sort keeps markers with the
    // same X in the order they were added.
    std::stable_sort(inside.begin(), inside.end(),
                     [](const TChartMarker& A, const TChartMarker& B) { return A.X < B.X; });
    // The label starts a little right of its line; each row remembers where its last
    // label ends.
    std::vector<double> rowEnds;
    std::vector<TMarkerPlacement> result;
    for (const auto& marker : inside) {
        const double pixel = XToPixel(marker.X);
        const double start = pixel + Gap;
        size_t row = 0;
        // Takes the first row whose last label ends at least Gap before this one starts. With a
        // gap of 4, lines at 100 and 120 and a first label 30 wide, row 0 ends at 134; the second
        // label starts at 124 and goes to row 1. A line at 140 starts its label at 144 and fits in
        // row 0 again.
        while (row < rowEnds.size() && rowEnds[row] + Gap > start)
            ++row;
        // The 0 only makes room; the true end is written just below.
        if (row == rowEnds.size())
            rowEnds.push_back(0);
        rowEnds[row] = start + Width(marker.Label);
        result.push_back({pixel, marker.Label, static_cast<int>(row)});
    }
    return result;
}

std::vector<TLegendEntry> TChartModel::LegendEntries() const {
    std::vector<TLegendEntry> entries;
    for (const auto& series : FSeries) {
        // A series without a name or without points gets no entry.
        if (series->Name().empty() || series->Count() == 0)
            continue;
        QColor colour = series->LineColour();
        if (!colour.isValid() && series->Count() > 0)
            colour = series->Points().back().Colour;
        entries.push_back({series->Name(), colour, series->Pen()});
    }
    entries.insert(entries.end(), FLegendNotes.begin(), FLegendNotes.end());
    // Notes count as well: one named series with one note gives a legend, while either alone gives
    // none.
    if (entries.size() < 2)
        entries.clear();
    return entries;
}

void TChartModel::SetLegendCorner(Qt::Corner Value) {
    FLegendCorner = Value;
    Changed(TChartChange::Data);
}

void TChartModel::SetLegendOutside(bool Value) {
    FLegendOutside = Value;
    Changed(TChartChange::Data);
}

void TChartModel::SetOnChange(TChartChangeHandler Handler) {
    FOnChange = std::move(Handler);
}

void TChartModel::Changed(TChartChange Kind) {
    if (FOnChange)
        FOnChange(Kind);
}

void TChartModel::ClearTitle() {
    FTitleLines.clear();
    Changed(TChartChange::Data);
}

void TChartModel::AddTitleLine(const std::string& Text) {
    FTitleLines.push_back(Text);
    Changed(TChartChange::Data);
}

void TChartModel::SetTitle(const std::string& Text) {
    // Handlers are called twice, once with the title empty and once with the new line.
    ClearTitle();
    AddTitleLine(Text);
}

std::string TChartModel::Title() const {
    std::string result;
    for (size_t i = 0; i < FTitleLines.size(); ++i) {
        if (i > 0)
            result += '\n';
        result += FTitleLines[i];
    }
    return result;
}

TChartRanges TChartModel::Ranges() const {
    return {FBottomAxis.Minimum(), FBottomAxis.Maximum(), FLeftAxis.Minimum(), FLeftAxis.Maximum()};
}

TChartRanges TChartModel::AutoRanges() const {
    // Starting from the current limits means that an axis with no finite data keeps the range it
    // has.
    TChartRanges result = Ranges();
    bool anyX = false, anyY = false;
    for (const auto& series : FSeries) {
        for (const auto& point : series->Points()) {
            if (std::isfinite(point.X)) {
                // The first finite value replaces the old limit and later ones widen it. X and Y
                // are judged separately, so a point whose value is not finite still counts for the
                // width.
                result.XMin = anyX ? std::min(result.XMin, point.X) : point.X;
                result.XMax = anyX ? std::max(result.XMax, point.X) : point.X;
                anyX = true;
            }
            if (std::isfinite(point.Value)) {
                result.YMin = anyY ? std::min(result.YMin, point.Value) : point.Value;
                result.YMax = anyY ? std::max(result.YMax, point.Value) : point.Value;
                anyY = true;
            }
        }
    }
    if (FHasBottomAutoSpan) {
        // Without any finite X the span alone sets the range, so an empty chart can still show a
        // chosen width.
        result.XMin = anyX ? std::min(result.XMin, FBottomAutoFrom) : FBottomAutoFrom;
        result.XMax = anyX ? std::max(result.XMax, FBottomAutoTo) : FBottomAutoTo;
    }
    if (anyY && FLeftFromZero) {
        // Values from 20 to 100 give 0 … 100, and the margin then raises the top to 105.
        result.YMin = std::min(result.YMin, 0.0);
        result.YMax = std::max(result.YMax, 0.0);
        // The highest point's dot stays whole below the top edge.
        result.YMax += (result.YMax - result.YMin) * 0.05;
    }
    return result;
}

void TChartModel::ComputeAutoRanges() {
    const TChartRanges found = AutoRanges();
    // Only automatic axes are overwritten; one that was zoomed or set by hand keeps its limits.
    if (FBottomAxis.Automatic())
        FBottomAxis.StoreAutoRange(found.XMin, found.XMax);
    if (FLeftAxis.Automatic())
        FLeftAxis.StoreAutoRange(found.YMin, found.YMax);
}

void TChartModel::DrawnRange(double& Minimum, double& Maximum) {
    if (!std::isfinite(Minimum) || !std::isfinite(Maximum)) {
        Minimum = 0;
        Maximum = 1;
        return;
    }
    const double magnitude = std::max(std::fabs(Minimum), std::fabs(Maximum));
    // The width is judged relative to the size of the values. Near 1e9 a width of 0.0001 is below
    // the limit of 0.001 and counts as none, because dividing by it would mostly magnify rounding
    // errors.
    if (Maximum - Minimum > magnitude * 1e-12)
        return;
    // No width to spread the data over: a zero axis becomes 0 … 1, any other value sits
    // in the middle of a range 10 per cent wide.
    if (magnitude == 0) {
        Maximum = 1;
        return;
    }
    // A single value of 200 is drawn in the range 190 … 210.
    const double centre = (Minimum + Maximum) / 2;
    Minimum = centre - magnitude * 0.05;
    Maximum = centre + magnitude * 0.05;
}

TChartRanges TChartModel::DrawnRanges() const {
    TChartRanges result = Ranges();
    DrawnRange(result.XMin, result.XMax);
    DrawnRange(result.YMin, result.YMax);
    return result;
}

double TChartModel::XToPixel(double X) const {
    const TChartRanges r = DrawnRanges();
    // With the left edge at 50, a width of 400 and a range of 0 … 10, X = 2.5 lies at pixel 150.
    return ClampPixel(FPlotRect.left() + (X - r.XMin) / (r.XMax - r.XMin) * FPlotRect.width());
}

double TChartModel::YToPixel(double Y) const {
    const TChartRanges r = DrawnRanges();
    // Measured up from the bottom edge, because pixel rows grow downwards while Y values grow
    // upwards.
    return ClampPixel(FPlotRect.bottom() - (Y - r.YMin) / (r.YMax - r.YMin) * FPlotRect.height());
}

// The reverse of XToPixel, but without its pixel limit: positions outside the plotting area give
// values outside the range.
double TChartModel::PixelToX(double Pixel) const {
    const TChartRanges r = DrawnRanges();
    return r.XMin + (Pixel - FPlotRect.left()) / FPlotRect.width() * (r.XMax - r.XMin);
}

double TChartModel::PixelToY(double Pixel) const {
    const TChartRanges r = DrawnRanges();
    return r.YMin + (FPlotRect.bottom() - Pixel) / FPlotRect.height() * (r.YMax - r.YMin);
}

void TChartModel::SetRanges(const TChartRanges& Ranges) {
    // Automatic goes off before the limits are stored. Each call notifies, and a handler that runs
    // ComputeAutoRanges in between would otherwise overwrite the new limits.
    FBottomAxis.SetAutomatic(false);
    FLeftAxis.SetAutomatic(false);
    // Sorting the ends keeps SetMinMax from throwing when a range arrives reversed.
    FBottomAxis.SetMinMax(std::min(Ranges.XMin, Ranges.XMax), std::max(Ranges.XMin, Ranges.XMax));
    FLeftAxis.SetMinMax(std::min(Ranges.YMin, Ranges.YMax), std::max(Ranges.YMin, Ranges.YMax));
}

bool TChartModel::ZoomTarget(const QRectF& PixelRect, TChartRanges& Target) const {
    // The rectangle may have been drawn in any direction. Parts outside the plotting area are cut
    // off, so a zoom cannot reach beyond the range now visible.
    const QRectF inside = PixelRect.normalized().intersected(FPlotRect);
    // Without a usable area Target stays untouched, and the caller must not read it.
    if (inside.width() <= 0 || inside.height() <= 0)
        return false;
    Target.XMin = PixelToX(inside.left());
    Target.XMax = PixelToX(inside.right());
    // The lower edge has the larger pixel row but the smaller Y value.
    Target.YMin = PixelToY(inside.bottom());
    Target.YMax = PixelToY(inside.top());
    return true;
}

void TChartModel::ZoomToPixels(const QRectF& PixelRect) {
    TChartRanges target;
    if (ZoomTarget(PixelRect, target))
        SetRanges(target);
}

void TChartModel::UndoZoom() {
    // Returns to automatic without computing anything; the full range appears after the next
    // ComputeAutoRanges.
    FBottomAxis.SetAutomatic(true);
    FLeftAxis.SetAutomatic(true);
}

void TChartModel::ScrollByPixels(double Dx, double Dy) {
    // Uses the range as drawn, so a range that was widened for drawing moves by what the user
    // sees. SetRanges at the end turns automatic scaling off for both axes.
    TChartRanges r = DrawnRanges();
    // With a width of 400 and a range of 0 … 10, dragging 40 pixels to the right gives 1, and the
    // range becomes -1 … 9.
    const double dx = Dx / FPlotRect.width() * (r.XMax - r.XMin);
    const double dy = Dy / FPlotRect.height() * (r.YMax - r.YMin);
    // Dragging right brings lower X values into view; dragging down, higher Y values.
    r.XMin -= dx;
    r.XMax -= dx;
    r.YMin += dy;
    r.YMax += dy;
    SetRanges(r);
}

TDragAction TChartModel::ClassifyLeftDrag(const QPointF& From, const QPointF& To) {
    const double dx = To.x() - From.x();
    const double dy = To.y() - From.y();
    // Tested first and on either direction alone, so a drag 50 to the right and 10 up undoes the
    // zoom.
    if (dx <= -DragThreshold || dy <= -DragThreshold)
        return TDragAction::UndoZoom;
    // Both directions have to reach the threshold: 50 across and 2 down does nothing, which avoids
    // zooming into a thin strip.
    if (dx >= DragThreshold && dy >= DragThreshold)
        return TDragAction::Zoom;
    return TDragAction::None;
}

bool TChartModel::BottomShowsLabels() const {
    // The label of the first point decides for the whole axis, and only the first series is asked.
    return FBottomScale == TAxisScale::Linear && Series().Count() > 0 &&
           !Series().LabelsAtPoints() && !Series().Points().front().Label.empty();
}

std::vector<TAxisMark> TChartModel::LeftMarks(double MinSpacing) const {
    const TChartRanges r = DrawnRanges();
    // A height of 300 with a spacing of 40 allows 7 intervals. A low plot still gets 1, so the
    // step can be worked out.
    const int intervals = std::max(1, static_cast<int>(FPlotRect.height() / MinSpacing));
    const double step = NiceStep(r.YMax - r.YMin, intervals);
    std::vector<TAxisMark> marks;
    for (const double value : TickValues(r.YMin, r.YMax, step))
        marks.push_back({value, YToPixel(value), FormatAxisValue(value, step)});
    return marks;
}

std::vector<TAxisMark> TChartModel::Log2Marks(const TTextWidth& Width, double Gap) const {
    const TChartRanges r = DrawnRanges();
    // X holds the base-2 logarithm of a size, so one unit is one doubling.
    const double pixelsPerOctave = FPlotRect.width() / (r.XMax - r.XMin);
    const auto marksAt = [&](double Step) {
        std::vector<TAxisMark> marks;
        for (const double value : TickValues(r.XMin, r.XMax, Step))
            marks.push_back({value, XToPixel(value), FormatBinarySize(std::exp2(value))});
        return marks;
    };
    const auto fits = [&](double Step, const std::vector<TAxisMark>& Marks) {
        double widest = 0;
        for (const auto& mark : Marks)
            widest = std::max(widest, Width(mark.Text));
        return Step * pixelsPerOctave >= widest + Gap;
    };
    double step = 1;
    std::vector<TAxisMark> marks = marksAt(step);
    // The marks are made again for each step because the widest label can change with it. The
    // guard ends the search even if no step ever fits.
    for (int guard = 0; guard < 64 && !fits(step, marks); ++guard) {
        step = NextNiceStep(step);
        marks = marksAt(step);
    }
    // Zoomed in to less than two octaves: halves or quarters, where their labels fit.
    if (step == 1 && marks.size() < 2) {
        // Between 20.2 and 20.9 there is no whole step; halves give one mark at 20.5, shown as
        // 1.4M, and quarters give three. A finer step is taken only if its labels fit, and the
        // search ends at two marks.
        for (const double finer : {0.5, 0.25}) {
            std::vector<TAxisMark> candidate = marksAt(finer);
            if (!fits(finer, candidate))
                break;
            marks = std::move(candidate);
            if (marks.size() >= 2)
                break;
        }
    }
    return marks;
}

std::vector<TAxisMark> TChartModel::BottomMarks(const TTextWidth& Width, double Gap) const {
    if (FBottomScale == TAxisScale::Log2Bytes)
        return Log2Marks(Width, Gap);
    const TChartRanges r = DrawnRanges();
    const double pixelsPerUnit = FPlotRect.width() / (r.XMax - r.XMin);
    std::vector<TAxisMark> marks;

    if (BottomShowsLabels()) {
        const auto& points = Series().Points();
        // The tolerance keeps a point whose index equals the limit apart from rounding; the outer
        // max and min keep the indices inside the vector.
        const int first = std::max(0, static_cast<int>(std::ceil(r.XMin - 1e-9)));
        const int last = std::min(static_cast<int>(points.size()) - 1,
                                  static_cast<int>(std::floor(r.XMax + 1e-9)));
        // Happens when zoomed in between two points, or when the range lies beyond the data.
        if (first > last)
            return marks;
        double widest = 0;
        // Only labels in view are measured, so a long one elsewhere does not thin out the marks.
        for (int i = first; i <= last; ++i)
            widest = std::max(widest, Width(points[static_cast<size_t>(i)].Label));
        double stride = 1;
        while (stride * pixelsPerUnit < widest + Gap && stride < 1e9)
            stride = NextNiceStep(stride);
        // With k = 5 and first = 0 the loop starts at index 4, the fifth point, and goes on to 9
        // and 14. With first = 7 it starts at 9, so scrolling does not change which points carry a
        // label.
        const int k = static_cast<int>(stride);
        // The k-th, 2k-th … point, counted from 1: with labels that count points or
        // sizes this picks the round ones.
        for (int i = (first + 1 + k - 1) / k * k - 1; i <= last; i += k)
            marks.push_back(
                {static_cast<double>(i), XToPixel(i), points[static_cast<size_t>(i)].Label});
        return marks;
    }

    // X values are point indices: steps below 1 would name places where no point is.
    const double span = r.XMax - r.XMin;
    // A first guess that allows four gaps per interval; the loop below enlarges it if the texts
    // need more room.
    double step =
        std::max(1.0, NiceStep(span, std::max(1, static_cast<int>(FPlotRect.width() / (Gap * 4)))));
    for (int guard = 0; guard < 64; ++guard) {
        // The texts at both ends of the range stand for all the others, so no marks need to be
        // built while searching.
        const double widest =
            std::max(Width(FormatAxisValue(r.XMin, step)), Width(FormatAxisValue(r.XMax, step)));
        if (step * pixelsPerUnit >= widest + Gap)
            break;
        step = NextNiceStep(step);
    }
    for (const double value : TickValues(r.XMin, r.XMax, step))
        marks.push_back({value, XToPixel(value), FormatAxisValue(value, step)});
    return marks;
}

// ---------------------------------------------------------------------------------------
// Axis steps and texts

double NiceStep(double Span, int MaxIntervals) {
    // Written as a negation so that NaN ends here too.
    if (!(Span > 0) || !std::isfinite(Span))
        return 1;
    MaxIntervals = std::max(1, MaxIntervals);
    const double rough = Span / MaxIntervals;
    // For a span of 100 in 7 intervals the rough step is 14.3 and the power 10; 10 is too small,
    // so the result is 20.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double mantissa : {1.0, 2.0, 5.0, 10.0}) {
        // A hair of tolerance, so that 100 / 5 takes 20 and not 50.
        if (mantissa * power >= rough * (1 - 1e-9))
            return mantissa * power;
    }
    return 10 * power;
}

std::vector<double> TickValues(double Minimum, double Maximum, double Step) {
    std::vector<double> values;
    if (!(Step > 0) || !std::isfinite(Minimum) || !std::isfinite(Maximum))
        return values;
    // Lets a mark that lies on a limit survive rounding, for a step of any size.
    const double tolerance = Step * 1e-9;
    const double first = std::ceil((Minimum - tolerance) / Step);
    // Each value is a multiple of Step and not a running sum, so errors do not add up. From 3 to
    // 21 in steps of 5, k starts at 1 and gives 5, 10, 15 and 20. The cap stops a tiny step from
    // filling memory.
    for (double k = first; values.size() < 1000; ++k) {
        double value = k * Step;
        if (value > Maximum + tolerance)
            break;
        // Turns a rounding remainder or a negative zero into a plain 0.
        if (std::fabs(value) < tolerance)
            value = 0;
        values.push_back(value);
    }
    return values;
}

std::string FormatAxisValue(double Value, double Step) {
    if (!std::isfinite(Value))
        return std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF");
    char buffer[64];
    // Very large values and very fine steps would need long rows of digits, so they are written
    // with a power of ten.
    const bool exponent = std::fabs(Value) >= 1e15 || (Step > 0 && Step < 1e-6);
    if (exponent) {
        // Enough digits to tell neighbouring marks apart, written without a locale.
        if (Value == 0)
            return "0";
        int digits = 1;
        // The digits reach from the value's leading place down to the step's: 1.5e15 with a step
        // of 1e14 needs 2. The upper limit of 15 is about what a double holds reliably.
        if (Step > 0)
            digits = std::clamp(static_cast<int>(std::floor(std::log10(std::fabs(Value))) -
                                                 std::floor(std::log10(Step))) +
                                    1,
                                1, 15);
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value,
                                       std::chars_format::scientific, digits - 1);
        std::string text(buffer, ec == std::errc() ? end : buffer);
        // "1.50e+15" → "1.5E15"
        const auto e = text.find('e');
        if (e == std::string::npos)
            return text;
        std::string mantissa = text.substr(0, e);
        if (mantissa.find('.') != std::string::npos) {
            // Zeros go only when there is a decimal point, or a mantissa like 10 would lose a
            // digit that counts. A point left at the end goes too, so 2.00 becomes 2.
            mantissa.erase(mantissa.find_last_not_of('0') + 1);
            if (mantissa.back() == '.')
                mantissa.pop_back();
        }
        // Reading the exponent as a number drops its plus sign and leading zeros: +15 gives 15 and
        // -07 gives -7.
        const int power = std::stoi(text.substr(e + 1));
        return mantissa + "E" + std::to_string(power);
    }
    int decimals = 0;
    // A step of 0.05 gives 1.3, rounded up to 2 decimals. The small subtraction keeps 0.1 at 1
    // decimal when the logarithm comes out slightly above 1.
    if (Step > 0 && Step < 1)
        decimals = static_cast<int>(std::ceil(-std::log10(Step) - 1e-9));
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, decimals);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // The sign is taken off so that the grouping sees digits only, and is put back at the end.
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point);
    // "-0" and "-0.00" are zero.
    if (negative && text.find_first_not_of("0.") == std::string::npos)
        negative = false;
    return (negative ? "-" : "") + GroupThousands(whole, ",") + fraction;
}

std::string FormatBinarySize(double Bytes) {
    if (!std::isfinite(Bytes) || Bytes < 0)
        return "?";
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E"};
    constexpr size_t lastUnit = std::size(units) - 1;
    // Rounded before the unit is chosen, so 1023.6 bytes counts as 1024 and is shown as 1K.
    const double whole = std::round(Bytes);
    char buffer[32];
    if (whole < 1024) {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::llround(whole));
        return std::string(buffer, ec == std::errc() ? end : buffer);
    }
    double value = whole;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes keep growing in E.
    while (unit < lastUnit && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    // One decimal where it says something: 1.5M, but 4K rather than 4.0K; 1023.97K is 1M.
    double tenths = std::round(value * 10) / 10;
    if (tenths >= 1024 && unit < lastUnit) {
        tenths = std::round(tenths / 1024 * 10) / 10;
        ++unit;
    }
    // Whole results go through the integer form, which writes no decimal point.
    const bool integral = std::fabs(tenths - std::round(tenths)) < 1e-9;
    const auto [end, ec] =
        integral
            ? std::to_chars(buffer, buffer + sizeof buffer, std::llround(tenths))
            : std::to_chars(buffer, buffer + sizeof buffer, tenths, std::chars_format::fixed, 1);
    return std::string(buffer, ec == std::errc() ? end : buffer) + units[unit];
}
