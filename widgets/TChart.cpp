/*
 * Paints a line chart with axes, grid, markers and legend, and turns mouse drags into zooming and
 * scrolling. Data and axis ranges live in FModel, whose change callback leads to ModelChanged and
 * a repaint. Zooms go through AnimateTo and ApplyFrame, which write the ranges back to the model
 * frame by frame. The window and the image exports share Draw: it has the automatic ranges
 * computed, lets LayOut fix the plotting area, then paints layer by layer. The model keeps the
 * plot rectangle that drawing and mouse code map through, so LayOut must run before anything is
 * converted to pixels.
 */
#include "widgets/TChart.h"

#include "common/Errors.h"
#include "common/SafeFileWriter.h"
#include "widgets/BitmapFile.h"
#include "widgets/QtText.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// DrawFrame fills these three pixels, so the two have to change together; TChartLayout::Inner
// starts inside them.
constexpr int FrameWidth = 3; // single border, raised outer bevel, lowered inner bevel
constexpr int Padding = 5;
// Room right of the plot for the line's last point and a label centred on it.
constexpr int RightMargin = 6;
// Least free space between two labels of the bottom axis.
constexpr double LabelSpacing = 4;
constexpr int TickLength = 4;
constexpr int MinorTickLength = 2;
constexpr int InnerTickLength = 3;
constexpr int LabelGap = 3;
constexpr int AnimationMilliseconds = 250;
// Legend: the sample line's length, the room round the entries and between them.
constexpr double LegendSample = 22;
constexpr double LegendPadding = 5;
constexpr double LegendMargin = 6;

// The size is in pixels, not points, so the text's size does not follow the device's resolution
// setting. The style hint asks for a sans-serif substitute where Arial is not installed.
QFont ChartFont(bool Bold) {
    QFont font("Arial");
    font.setPixelSize(11);
    font.setBold(Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// A one-pixel frame whose top and left edges are drawn in TopLeft and the others in
// BottomRight: light over dark looks raised, dark over light lowered.
void DrawBevel(QPainter& Painter, const QRect& Rect, const QColor& TopLeft,
               const QColor& BottomRight) {
    Painter.setPen(TopLeft);
    // The first two lines stop one pixel short, which leaves the top right and bottom left corners
    // to the second colour.
    Painter.drawLine(Rect.left(), Rect.top(), Rect.right() - 1, Rect.top());
    Painter.drawLine(Rect.left(), Rect.top(), Rect.left(), Rect.bottom() - 1);
    Painter.setPen(BottomRight);
    Painter.drawLine(Rect.right(), Rect.top(), Rect.right(), Rect.bottom());
    Painter.drawLine(Rect.left(), Rect.bottom(), Rect.right(), Rect.bottom());
}

// Minor ticks between the marks: a step of 1 or 5 splits in five, a step of 2 in four.
std::vector<double> MinorTicks(const std::vector<TAxisMark>& Marks, double Low, double High) {
    std::vector<double> values;
    if (Marks.size() < 2)
        return values;
    // The marks are taken to be evenly spaced, so the first two give the step. Its mantissa picks
    // the split: 20 gives 2 and four parts of 5, 50 gives 5 and five parts of 10. The tolerance of
    // 0.1 absorbs rounding in the logarithm and the division.
    const double step = Marks[1].Value - Marks[0].Value;
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    const int parts = std::fabs(mantissa - 2) < 0.1 ? 4 : 5;
    const double minor = step / parts;
    // Starts one step before the first mark and ends one step after the last, to cover the
    // stretches at both ends of the axis. With the marks 20, 40 and 60, k runs from 1 to 15 and
    // the values from 5 to 75. Multiples of parts fall on the marks and are left out, and so is
    // what lies outside Low to High.
    const double first = Marks.front().Value - step;
    for (int k = 1; k < (static_cast<int>(Marks.size()) + 1) * parts; ++k) {
        if (k % parts == 0)
            continue;
        const double value = first + k * minor;
        if (value >= Low && value <= High)
            values.push_back(value);
    }
    return values;
}

// Between two colours: 0 gives From, 1 gives To.
QColor Mix(const QColor& From, const QColor& To, double Part) {
    // From white to black a Part of 0.2 gives 255 - 51 = 204 in each channel. Alpha is not carried
    // over; the result is opaque.
    const auto channel = [Part](int A, int B) {
        return static_cast<int>(std::lround(A + (B - A) * Part));
    };
    return QColor(channel(From.red(), To.red()), channel(From.green(), To.green()),
                  channel(From.blue(), To.blue()));
}

// The legend's measure, shared by LayOut, which needs the width when the legend stands beside the
// plot, and DrawLegend, which places the entries by it.
struct TLegendBox {
    QSizeF Size;
    int Rows = 0;
    double ColumnWidth = 0;
};

// The legend's frame for a plot Height pixels high: as many rows as fit, then further columns.
TLegendBox LegendBox(const std::vector<TLegendEntry>& Entries, const QFontMetricsF& Metrics,
                     double Height) {
    // DrawLegend works out the same row height when it places the entries, so the two must stay
    // equal.
    const double rowHeight = Metrics.height() + 2;
    const double room = Height - 2 * LegendMargin - 2 * LegendPadding;
    // At least one row, however low the plot. The divisions below round up, and the second evens
    // out the columns: five entries where four fit give two columns of up to three rows, not four
    // and one. Entries must not be empty, as columns would then be 0 and is divided by; both
    // callers return or skip before that.
    const int fit = std::max(1, static_cast<int>(room / rowHeight));
    const int count = static_cast<int>(Entries.size());
    const int columns = (count + fit - 1) / fit;
    TLegendBox box;
    box.Rows = (count + columns - 1) / columns;
    double textWidth = 0;
    for (const auto& entry : Entries)
        textWidth = std::max(textWidth, Metrics.horizontalAdvance(QtText(entry.Name)));
    box.ColumnWidth = LegendSample + LabelGap * 2 + textWidth;
    // Two columns stand twice the padding apart, the same distance DrawLegend adds when it steps
    // from one to the next.
    box.Size =
        QSizeF(columns * box.ColumnWidth + (columns - 1) * LegendPadding * 2 + 2 * LegendPadding,
               box.Rows * rowHeight + 2 * LegendPadding);
    return box;
}

QPen LinePen(const QColor& Colour, double Width, TChartPen Pen) {
    const Qt::PenStyle style = Pen == TChartPen::Dashed       ? Qt::DashLine
                               : Pen == TChartPen::Dotted     ? Qt::DotLine
                               : Pen == TChartPen::DashDotted ? Qt::DashDotLine
                                                              : Qt::SolidLine;
    QPen pen(Colour, Width, style);
    // A width of 0 is Qt's cosmetic pen, one device pixel at any scale. On wider pens flat caps
    // keep the dashes at their length, where other caps would reach into the gaps.
    if (Width > 0) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

} // namespace

TChartStyle TChartStyle::FromPalette(const QPalette& Palette) {
    // The colours are blends from Base towards Text, so the order of contrast holds in light and
    // dark palettes alike: Grid at 0.2 stays faint, Axis at 0.55 stands out more. Naming the
    // Active group keeps the chart's colours the same when its window loses the focus. Fields not
    // set here keep the defaults of TChartStyle.
    const QColor base = Palette.color(QPalette::Active, QPalette::Base);
    const QColor text = Palette.color(QPalette::Active, QPalette::Text);
    TChartStyle style;
    style.Background = base;
    style.Grid = Mix(base, text, 0.2);
    style.Axis = Mix(base, text, 0.55);
    style.BottomTicks = style.Axis;
    style.AxisText = text;
    style.Title = text;
    style.Marker = Mix(base, text, 0.6);
    style.LegendBackground = base;
    style.LegendFrame = Mix(base, text, 0.3);
    style.ZoomRectangle = text;
    style.Bevel = false;
    style.Border = Mix(base, text, 0.3);
    style.AxisWidth = 1;
    style.LineWidth = 1.5;
    style.PointRadius = 2;
    return style;
}

TChart::TChart(QWidget* Parent) : QWidget(Parent) {
    // Tells Qt that the widget paints all its pixels, so nothing is erased beforehand; Draw keeps
    // to this by filling the whole area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FModel.SetTitle("Iterations per second versus dataset size (higher is better)");
    FModel.LeftAxis().SetTitle("iterations per second");
    // Set after the titles above: ModelChanged may read FAnimation, which is created only below,
    // so no change may be reported in between.
    FModel.SetOnChange([this](TChartChange Kind) { ModelChanged(Kind); });

    FAnimation = new QVariantAnimation(this);
    // The animated value is only the progress from 0 to 1; ApplyFrame works out the ranges from
    // it, so one object serves zooming in and out.
    FAnimation->setStartValue(0.0);
    FAnimation->setEndValue(1.0);
    FAnimation->setDuration(AnimationMilliseconds);
    FAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(FAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& Value) { ApplyFrame(Value.toDouble()); });
    // Lands exactly on the target, whatever progress the last frame had.
    connect(FAnimation, &QVariantAnimation::finished, this, [this] { ApplyFrame(1.0); });
}

TChart::~TChart() {
    // The animation is a child and outlives the members by a moment; nothing may call
    // back into the model while the widget is being taken apart.
    FModel.SetOnChange(nullptr);
    FAnimation->disconnect();
    FAnimation->stop();
}

// FApplyingFrame tells ApplyFrame's own changes from those of other callers; without it a frame
// could stop the very animation that produced it. A stop here leaves the ranges where they are and
// does not jump to the target, so the new axis setting stands.
void TChart::ModelChanged(TChartChange Kind) {
    // Whoever sets an axis while a zoom is under way wins over the animation.
    if (Kind == TChartChange::Axes && !FApplyingFrame &&
        FAnimation->state() == QAbstractAnimation::Running)
        FAnimation->stop();
    update();
}

void TChart::SetStyle(const TChartStyle& Value) {
    FStyle = Value;
    update();
}

void TChart::SetBackgroundPicture(const QImage& Picture) {
    FBackground = Picture;
    update();
}

// ---------------------------------------------------------------------------------------
// Zoom and scroll

void TChart::AnimateTo(const TChartRanges& Target, bool ThenAutomatic) {
    // An animation still running is first brought to its end, so that this one starts from settled
    // ranges and a pending return to the automatic ranges is not lost. The automatic ranges are
    // computed before DrawnRanges is read, since the data may have changed after the last
    // painting.
    FinishAnimation();
    FModel.ComputeAutoRanges();
    FAnimationFrom = FModel.DrawnRanges();
    FAnimationTo = Target;
    FAnimationUndoes = ThenAutomatic;
    // Without animation the last frame is applied at once, along the same path as the end of an
    // animated zoom.
    if (!FAnimated) {
        ApplyFrame(1.0);
        return;
    }
    FAnimation->start();
}

// Sets the model's ranges to the point Progress of the way from FAnimationFrom to FAnimationTo: an
// XMin going from 10 to 20 is 12.5 at 0.25. The flag stays up round the calls to the model,
// because their changes come back through ModelChanged.
void TChart::ApplyFrame(double Progress) {
    const auto mix = [Progress](double From, double To) { return From + (To - From) * Progress; };
    const TChartRanges ranges{
        mix(FAnimationFrom.XMin, FAnimationTo.XMin), mix(FAnimationFrom.XMax, FAnimationTo.XMax),
        mix(FAnimationFrom.YMin, FAnimationTo.YMin), mix(FAnimationFrom.YMax, FAnimationTo.YMax)};
    FApplyingFrame = true;
    FModel.SetRanges(ranges);
    // Only the last frame gives the axes back to the model's automatic ranges. Until then they
    // hold fixed values, so that the movement can be seen.
    if (Progress >= 1.0 && FAnimationUndoes)
        FModel.UndoZoom();
    FApplyingFrame = false;
}

// Does nothing when no animation runs, so callers need not ask. The last frame is applied after
// the stop, which makes the end state the last thing written.
void TChart::FinishAnimation() {
    if (FAnimation->state() != QAbstractAnimation::Running)
        return;
    FAnimation->stop();
    ApplyFrame(1.0);
}

void TChart::ZoomToRect(const QRectF& PixelRect) {
    // Brought up to date first, so that the rectangle is judged against current ranges. If
    // ZoomTarget declines it, the axes stay as they are.
    FModel.ComputeAutoRanges();
    TChartRanges target;
    if (FModel.ZoomTarget(PixelRect, target))
        AnimateTo(target, false);
}

void TChart::UndoZoom() {
    // AnimateTo starts from the drawn ranges, so the automatic ones go through DrawnRange as well
    // before they serve as the target. The true in the last call makes the final frame return the
    // axes to automatic.
    TChartRanges target = FModel.AutoRanges();
    TChartModel::DrawnRange(target.XMin, target.XMax);
    TChartModel::DrawnRange(target.YMin, target.YMax);
    AnimateTo(target, true);
}

void TChart::ScrollBy(double Dx, double Dy) {
    // A frame still to come would overwrite the scrolled ranges, so the animation ends first.
    FinishAnimation();
    FModel.ComputeAutoRanges();
    FModel.ScrollByPixels(Dx, Dy);
}

void TChart::mousePressEvent(QMouseEvent* Event) {
    // One drag at a time: a second button pressed meanwhile is refused, as are buttons other than
    // left and right. Ignoring the event lets Qt offer it to the parent widget.
    if (FDragButton != Qt::NoButton ||
        (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton)) {
        Event->ignore();
        return;
    }
    // From here on the pixels of the drag refer to axes that stand still.
    FinishAnimation();
    FDragButton = Event->button();
    FDragFrom = FDragTo = Event->position();
}

void TChart::mouseMoveEvent(QMouseEvent* Event) {
    const QPointF at = Event->position();
    // In a left drag FDragTo is the free corner of the zoom rectangle, which paintEvent shows. In
    // a right drag it is the last position handled, so each move scrolls only by the distance
    // since then.
    if (FDragButton == Qt::LeftButton) {
        FDragTo = at;
        update();
    } else if (FDragButton == Qt::RightButton) {
        const QPointF delta = at - FDragTo;
        FDragTo = at;
        if (!delta.isNull())
            ScrollBy(delta.x(), delta.y());
    }
}

void TChart::mouseReleaseEvent(QMouseEvent* Event) {
    // Releasing another button leaves the drag going.
    if (Event->button() != FDragButton)
        return;
    // Cleared before the action, so that a repaint from here on no longer shows the rectangle.
    FDragButton = Qt::NoButton;
    if (Event->button() == Qt::RightButton) {
        // The stretch between the last move event and the release still counts.
        const QPointF delta = Event->position() - FDragTo;
        if (!delta.isNull())
            ScrollBy(delta.x(), delta.y());
        return;
    }
    FDragTo = Event->position();
    switch (TChartModel::ClassifyLeftDrag(FDragFrom, FDragTo)) {
    case TDragAction::Zoom:
        ZoomToRect(QRectF(FDragFrom, FDragTo));
        break;
    case TDragAction::UndoZoom:
        UndoZoom();
        break;
    case TDragAction::None:
        break;
    }
    // Removes the rectangle also when the drag led to no action.
    update();
}

// ---------------------------------------------------------------------------------------
// Drawing

QImage TChart::RenderToImage() {
    // One image pixel per widget unit, whatever the screen's ratio. The layout is made for the
    // widget's own size, so the plot rectangle it leaves in the model needs no putting back.
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Draw(painter, size());
    return image;
}

QImage TChart::RenderToImage(const QSize& Size, double Ratio) {
    // Rounded to the nearest whole pixel: 333 at a ratio of 1.5 is 499.5 and becomes 500. Draw
    // still gets Size, because the ratio set on the image scales its units to pixels.
    const QSize pixels(static_cast<int>(std::lround(Size.width() * Ratio)),
                       static_cast<int>(std::lround(Size.height() * Ratio)));
    QImage image(pixels, QImage::Format_RGB32);
    image.setDevicePixelRatio(Ratio);
    // Viewers that read the resolution show a picture drawn at twice the pixels at its size.
    image.setDotsPerMeterX(static_cast<int>(std::lround(image.dotsPerMeterX() * Ratio)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(image.dotsPerMeterY() * Ratio)));
    image.fill(FStyle.Background);
    // The widget maps the mouse through the plot it last laid out; keep that one.
    const QRectF plot = FModel.PlotRect();
    {
        // The inner block ends the painter before the image is handed out.
        QPainter painter(&image);
        Draw(painter, Size);
    }
    FModel.SetPlotRect(plot);
    return image;
}

void TChart::SaveToBitmapFile(const std::string& FileName) {
    WriteWholeFile(FileName, EncodeBitmap24(RenderToImage()));
}

void TChart::SaveToPngFile(const std::string& FileName, const QSize& Size, double Ratio) {
    // The PNG is built in memory first. If encoding fails, EWriteError is thrown before
    // WriteWholeFile is reached, so an existing file of that name is not touched.
    const QImage image = RenderToImage(Size, Ratio);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw EWriteError("Cannot encode the chart as PNG for \"" + FileName + "\"");
    WriteWholeFile(FileName,
                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, size());
    // The zoom rectangle belongs to the window alone, so it is drawn here and not in Draw, which
    // also makes the exported images. It appears only while a release would zoom, by the same test
    // as in mouseReleaseEvent. normalized() turns a rectangle dragged up or to the left the right
    // way round.
    if (FDragButton == Qt::LeftButton &&
        TChartModel::ClassifyLeftDrag(FDragFrom, FDragTo) == TDragAction::Zoom) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(FStyle.ZoomRectangle, 0, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(FDragFrom, FDragTo).normalized());
    }
}

// Where one drawing of the chart puts its parts: the fonts, the plotting area and the marks of
// its axes.
struct TChartLayout {
    // The initialisers rely on the order of the members below: Inner is cut from Whole, the
    // metrics need their fonts and LineHeight needs the axis metrics. The metrics are made for
    // Device, so that widths measured with them suit the text painted there. LayOut fills in the
    // rest.
    TChartLayout(const QSize& Size, QPaintDevice* Device)
        : Whole(QPoint(0, 0), Size),
          Inner(Whole.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth)),
          TitleFont(ChartFont(true)), AxisFont(ChartFont(false)), TitleMetrics(TitleFont, Device),
          AxisMetrics(AxisFont, Device), LineHeight(AxisMetrics.height()) {}

    QRect Whole;
    QRect Inner;
    QFont TitleFont;
    QFont AxisFont;
    QFontMetricsF TitleMetrics;
    QFontMetricsF AxisMetrics;
    double LineHeight;
    double TitleTop = 0;
    std::vector<TAxisMark> LeftMarks;
    std::vector<TAxisMark> BottomMarks;
    QRectF Plot;
    TChartRanges Drawn;
    QRectF PlotClip; // lines at the plot's right and bottom edges belong to it
};

void TChart::Draw(QPainter& Painter, const QSize& Size) {
    // The order matters. LayOut takes its marks from the ranges computed here, and the drawing
    // steps need LayOut's plot rectangle. Later steps paint over earlier ones: the picture lies
    // under the grid, the series lie over the axes, and the frame comes last.
    FModel.ComputeAutoRanges();
    TChartLayout layout(Size, Painter.device());
    Painter.fillRect(layout.Whole, FStyle.Background);
    LayOut(layout);

    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setRenderHint(QPainter::TextAntialiasing, true);
    DrawBackground(Painter, layout);
    DrawGrid(Painter, layout);
    DrawMarkers(Painter, layout.AxisMetrics);
    DrawAxes(Painter, layout);
    DrawAxisLabels(Painter, layout);
    DrawTitleLines(Painter, layout);
    DrawPlotted(Painter, layout);
    DrawFrame(Painter, layout.Whole);
}

// Title lines at the top; below them the plotting area, with the left axis's title, labels
// and ticks to its left and the bottom axis's below it. The model keeps the plot's rectangle.
void TChart::LayOut(TChartLayout& Layout) {
    // The parts depend on each other: the left margin needs the widths of the left labels, those
    // need the plot's height, and the bottom marks need its width. So the height is settled first,
    // then the left edge, then the right one.
    const QFontMetricsF& axisMetrics = Layout.AxisMetrics;
    const auto textWidth = [&axisMetrics](const std::string& S) {
        return axisMetrics.horizontalAdvance(QtText(S));
    };
    const QRect& inner = Layout.Inner;
    const double lineHeight = Layout.LineHeight;

    double top = inner.top() + Padding;
    Layout.TitleTop = top;
    top += Layout.TitleMetrics.height() * static_cast<double>(FModel.TitleLines().size());
    // Half a line is kept free because the label of a mark at the very top is centred on it and
    // reaches above the plot.
    const double plotTop = std::ceil(top + lineHeight / 2 + 2);
    const double bottomTitleHeight =
        FModel.BottomAxis().Title().empty() ? 0 : lineHeight + LabelGap;
    // Counted up from the frame: padding, the title if there is one, the labels, then gap and
    // ticks. DrawAxisLabels puts its text into these strips.
    const double plotBottom = std::floor(inner.bottom() - Padding - bottomTitleHeight - lineHeight -
                                         TickLength - LabelGap);
    const double plotHeight = std::max(1.0, plotBottom - plotTop);
    // A provisional rectangle: the height is already final, but the left edge and the width of 100
    // hold only until the left labels have been measured.
    FModel.SetPlotRect(QRectF(inner.left(), plotTop, 100, plotHeight));
    const double leftSpacing = lineHeight * 2.2;
    std::vector<TAxisMark> leftMarks = FModel.LeftMarks(leftSpacing);
    double labelWidth = 0;
    for (const auto& mark : leftMarks)
        labelWidth = std::max(labelWidth, textWidth(mark.Text));
    const double leftTitleWidth = FModel.LeftAxis().Title().empty() ? 0 : lineHeight + LabelGap;
    const double plotLeft =
        std::ceil(inner.left() + Padding + leftTitleWidth + labelWidth + LabelGap + TickLength);
    double plotRight = inner.right() - Padding - RightMargin;
    // A legend beside the plot takes its room from the plot's width.
    if (FModel.LegendOutside()) {
        // Twice the margin goes with the legend's width because DrawLegend starts it that far
        // right of the plot. For a legend 100 wide the plot gives up 112, and the legend ends at
        // the old right edge.
        const std::vector<TLegendEntry> entries = FModel.LegendEntries();
        if (!entries.empty())
            plotRight -=
                LegendBox(entries, axisMetrics, plotHeight).Size.width() + 2 * LegendMargin;
    }
    FModel.SetPlotRect(QRectF(plotLeft, plotTop, std::max(1.0, plotRight - plotLeft), plotHeight));
    std::vector<TAxisMark> bottomMarks = FModel.BottomMarks(textWidth, LabelSpacing);
    // A label at the right end must not run over the frame.
    if (!bottomMarks.empty()) {
        // A label is centred on its mark, so half of it reaches past. One centred at 590 and 40
        // wide ends at 610; with the limit at 600 the plot loses 10. The marks are then fetched
        // again, since their pixels move with the plot's edge.
        const double overrun = bottomMarks.back().Pixel + textWidth(bottomMarks.back().Text) / 2 -
                               (inner.right() - Padding);
        if (overrun > 0) {
            plotRight = std::floor(plotRight - overrun);
            FModel.SetPlotRect(
                QRectF(plotLeft, plotTop, std::max(1.0, plotRight - plotLeft), plotHeight));
            bottomMarks = FModel.BottomMarks(textWidth, LabelSpacing);
        }
    }
    // Fetched again now that the plot rectangle is final.
    Layout.LeftMarks = FModel.LeftMarks(leftSpacing);
    Layout.BottomMarks = std::move(bottomMarks);
    Layout.Plot = FModel.PlotRect();
    Layout.Drawn = FModel.DrawnRanges();
    Layout.PlotClip = Layout.Plot.adjusted(0, 0, 1, 1);
}

// The background picture, centred and cut off at the plotting area's edges.
void TChart::DrawBackground(QPainter& Painter, const TChartLayout& Layout) {
    if (FBackground.isNull())
        return;
    const QRectF& plot = Layout.Plot;
    Painter.save();
    Painter.setClipRect(Layout.PlotClip);
    // The picture keeps its own size. Its corner is rounded to whole units so that, at a ratio of
    // 1, its pixels fall on the chart's and are not blurred.
    const QPointF corner(plot.center().x() - FBackground.width() / 2.0,
                         plot.center().y() - FBackground.height() / 2.0);
    Painter.drawImage(QPointF(std::round(corner.x()), std::round(corner.y())), FBackground);
    Painter.restore();
}

void TChart::DrawGrid(QPainter& Painter, const TChartLayout& Layout) {
    const QRectF& plot = Layout.Plot;
    Painter.setPen(QPen(FStyle.Grid, FStyle.AxisWidth, Qt::DotLine));
    for (const auto& mark : Layout.LeftMarks) {
        // Rounded as in DrawAxes, so that grid line and tick meet. A mark at the plot's bottom
        // edge gets no grid line, since the axis runs there; the loop below leaves out the left
        // edge likewise.
        const double y = std::round(mark.Pixel);
        if (y < plot.bottom())
            Painter.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right(), y));
    }
    for (const auto& mark : Layout.BottomMarks) {
        const double x = std::round(mark.Pixel);
        if (x > plot.left())
            Painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() - 1));
    }
}

// The axis lines, their ticks and the minor ticks between them.
void TChart::DrawAxes(QPainter& Painter, const TChartLayout& Layout) {
    const QRectF& plot = Layout.Plot;
    const std::vector<TAxisMark>& leftMarks = Layout.LeftMarks;
    const std::vector<TAxisMark>& bottomMarks = Layout.BottomMarks;
    const TChartRanges& drawn = Layout.Drawn;
    Painter.setPen(QPen(FStyle.Axis, FStyle.AxisWidth));
    Painter.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
    Painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    for (const auto& mark : leftMarks) {
        const double y = std::round(mark.Pixel);
        // Two strokes, one outside and one inside the plot, which leave out the column of the axis
        // line itself. The minor ticks below have only the outer one.
        Painter.drawLine(QPointF(plot.left() - TickLength, y), QPointF(plot.left() - 1, y));
        Painter.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.left() + InnerTickLength, y));
    }
    for (const double value : MinorTicks(leftMarks, drawn.YMin, drawn.YMax)) {
        const double y = std::round(FModel.YToPixel(value));
        Painter.drawLine(QPointF(plot.left() - MinorTickLength, y), QPointF(plot.left() - 1, y));
    }
    Painter.setPen(QPen(FStyle.BottomTicks, FStyle.AxisWidth));
    for (const auto& mark : bottomMarks) {
        const double x = std::round(mark.Pixel);
        Painter.drawLine(QPointF(x, plot.bottom() + 1), QPointF(x, plot.bottom() + TickLength));
        Painter.drawLine(QPointF(x, plot.bottom() - InnerTickLength),
                         QPointF(x, plot.bottom() - 1));
    }
    if (FModel.BottomScale() == TAxisScale::Log2Bytes) {
        // Every octave the labels skip still gets its small tick.
        for (double value = std::ceil(drawn.XMin); value <= drawn.XMax; ++value) {
            // Whole axis values are the octaves: a range from 9.3 to 12.6 gives 10, 11 and 12.
            // They are compared with ==, which works for whole numbers of this size because a
            // double holds them exactly.
            const bool marked =
                std::any_of(bottomMarks.begin(), bottomMarks.end(),
                            [value](const TAxisMark& M) { return M.Value == value; });
            if (marked)
                continue;
            const double x = std::round(FModel.XToPixel(value));
            Painter.drawLine(QPointF(x, plot.bottom() + 1),
                             QPointF(x, plot.bottom() + MinorTickLength));
        }
    } else if (!FModel.BottomShowsLabels()) {
        // Only for a bottom axis that does not show labels, as MinorTicks reads its step from the
        // first two marks and so needs evenly spaced numbers.
        for (const double value : MinorTicks(bottomMarks, drawn.XMin, drawn.XMax)) {
            const double x = std::round(FModel.XToPixel(value));
            Painter.drawLine(QPointF(x, plot.bottom() + 1),
                             QPointF(x, plot.bottom() + MinorTickLength));
        }
    }
}

// The axes' labels and titles: the left title reads upwards, centred on the plotting area.
void TChart::DrawAxisLabels(QPainter& Painter, const TChartLayout& Layout) {
    const QRectF& plot = Layout.Plot;
    const QFontMetricsF& axisMetrics = Layout.AxisMetrics;
    const double lineHeight = Layout.LineHeight;
    Painter.setFont(Layout.AxisFont);
    Painter.setPen(FStyle.AxisText);
    // From a mark down to the text's baseline. With an ascent of 10 and a line height of 13 that
    // is 3.5, which centres the line of text on the mark.
    const double ascentOffset = axisMetrics.ascent() - lineHeight / 2;
    for (const auto& mark : Layout.LeftMarks) {
        const QString text = QtText(mark.Text);
        // Right-aligned against the ticks; LayOut has kept the width of the widest label free
        // here.
        const double x = plot.left() - TickLength - LabelGap - axisMetrics.horizontalAdvance(text);
        Painter.drawText(QPointF(std::round(x), std::round(mark.Pixel + ascentOffset)), text);
    }
    const double bottomLabelBaseline =
        plot.bottom() + TickLength + LabelGap + std::round(axisMetrics.ascent());
    for (const auto& mark : Layout.BottomMarks) {
        const QString text = QtText(mark.Text);
        const double x = mark.Pixel - axisMetrics.horizontalAdvance(text) / 2;
        Painter.drawText(QPointF(std::round(x), bottomLabelBaseline), text);
    }

    if (!FModel.BottomAxis().Title().empty()) {
        // One line and a gap below the labels, the height that LayOut kept as bottomTitleHeight.
        const QString text = QtText(FModel.BottomAxis().Title());
        const double x = plot.center().x() - axisMetrics.horizontalAdvance(text) / 2;
        Painter.drawText(QPointF(std::round(x), bottomLabelBaseline + lineHeight + LabelGap), text);
    }
    if (!FModel.LeftAxis().Title().empty()) {
        const QString text = QtText(FModel.LeftAxis().Title());
        Painter.save();
        Painter.setPen(FStyle.Title);
        // The origin moves to the title's baseline, half-way up the plot. After the turn by -90
        // degrees x runs upwards, so starting at minus half the text's width centres it. Save and
        // restore keep the turned coordinates and the title's colour from reaching later steps.
        Painter.translate(Layout.Inner.left() + Padding + std::round(axisMetrics.ascent()),
                          plot.center().y());
        Painter.rotate(-90);
        Painter.drawText(QPointF(std::round(-axisMetrics.horizontalAdvance(text) / 2), 0), text);
        Painter.restore();
    }
}

// Title lines, centred over the whole chart.
void TChart::DrawTitleLines(QPainter& Painter, const TChartLayout& Layout) {
    const QFontMetricsF& titleMetrics = Layout.TitleMetrics;
    Painter.setFont(Layout.TitleFont);
    Painter.setPen(FStyle.Title);
    // The lines advance by the same height that LayOut counted for each of them, so the last one
    // ends above the plot.
    double baseline = Layout.TitleTop + std::round(titleMetrics.ascent());
    for (const auto& line : FModel.TitleLines()) {
        const QString text = QtText(line);
        const double x = Layout.Inner.center().x() + 0.5 - titleMetrics.horizontalAdvance(text) / 2;
        Painter.drawText(QPointF(std::round(x), baseline), text);
        baseline += titleMetrics.height();
    }
}

// The lines, in the order of the series, so that the window's one series and a sweep's first
// are drawn as they always were; then the key to them.
void TChart::DrawPlotted(QPainter& Painter, const TChartLayout& Layout) {
    // The clip is needed because a zoom or scroll can leave points outside the plot. The lines of
    // all series come before the labels, so that labels lie on top, and taken is shared between
    // the series to keep their labels apart. The legend follows after restore(), since it may
    // stand beside the plot, outside the clip.
    Painter.save();
    Painter.setClipRect(Layout.PlotClip);
    Painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < FModel.SeriesCount(); ++i)
        DrawSeries(Painter, FModel.Series(i));
    Painter.setFont(Layout.AxisFont);
    std::vector<QRectF> taken;
    for (int i = 0; i < FModel.SeriesCount(); ++i)
        DrawPointLabels(Painter, FModel.Series(i), Layout.AxisMetrics, taken);
    Painter.restore();
    DrawLegend(Painter, Layout.AxisMetrics);
}

// The frame: single border outside, raised bevel, lowered bevel inside.
void TChart::DrawFrame(QPainter& Painter, const QRect& Whole) {
    Painter.setPen(FStyle.Border);
    Painter.setBrush(Qt::NoBrush);
    // drawRect covers one pixel more than the rectangle's width and height, hence the -1.
    // DrawBevel goes by right() and bottom(), which lie inside the rectangle, so its two frames
    // form the next rings without a gap.
    Painter.drawRect(Whole.adjusted(0, 0, -1, -1));
    if (FStyle.Bevel) {
        DrawBevel(Painter, Whole.adjusted(1, 1, -1, -1), FStyle.BevelLight, FStyle.BevelShadow);
        DrawBevel(Painter, Whole.adjusted(2, 2, -2, -2), FStyle.BevelShadow, FStyle.BevelLight);
    }
}

void TChart::DrawSeries(QPainter& Painter, const TChartSeries& Series) {
    // There are two ways of colouring: a series with a valid LineColour is one line in that
    // colour, with dots if the style has them; any other takes its colours from the points.
    const auto& points = Series.Points();
    if (points.empty())
        return;
    const auto at = [this, &points](size_t I) {
        return FModel.ToPixel(points[I].X, points[I].Value);
    };

    if (Series.LineColour().isValid()) {
        const QColor colour = Series.LineColour();
        QPolygonF line;
        for (size_t i = 0; i < points.size(); ++i)
            line << at(i);
        Painter.setPen(LinePen(colour, FStyle.LineWidth, Series.Pen()));
        Painter.setBrush(Qt::NoBrush);
        if (line.size() >= 2)
            Painter.drawPolyline(line);
        // A polyline needs two points, so a lone point gets its dot even where the style asks for
        // none. The radius is then 1.5, the smallest used.
        if (FStyle.PointRadius > 0 || line.size() == 1) {
            // A saved run's dots are hollow, so that they stay apart from the live ones.
            const double radius = std::max(FStyle.PointRadius, 1.5);
            Painter.setPen(QPen(colour, std::max(FStyle.LineWidth, 1.0) * 0.8));
            Painter.setBrush(Series.Pen() != TChartPen::Solid ? QBrush(FStyle.Background)
                                                              : QBrush(colour));
            for (const QPointF& point : line)
                Painter.drawEllipse(point, radius, radius);
        }
        return;
    }

    // Each segment in the colour of the point it leads to. Runs of one colour go out as one
    // polyline, so that their joins are clean.
    if (points.size() == 1) {
        // A lone point has no segment leading to it, so it is drawn by itself; the loop below then
        // has nothing to do.
        Painter.setPen(QPen(points[0].Colour, 0));
        Painter.drawPoint(at(0));
    }
    QPolygonF run;
    QColor runColour;
    for (size_t i = 1; i < points.size(); ++i) {
        const QColor colour = points[i].Colour;
        // A new run starts with the previous point, so that it joins the old one. If the second
        // and third points are red and the fourth is blue, red runs from the first to the third
        // and blue from the third to the fourth. The first point's own colour is not used.
        if (run.isEmpty() || colour != runColour) {
            if (run.size() >= 2) {
                Painter.setPen(LinePen(runColour, FStyle.LineWidth, Series.Pen()));
                Painter.drawPolyline(run);
            }
            run.clear();
            run << at(i - 1);
            runColour = colour;
        }
        run << at(i);
    }
    // The loop paints a run only when the colour changes, so the last one is still due.
    if (run.size() >= 2) {
        Painter.setPen(LinePen(runColour, FStyle.LineWidth, Series.Pen()));
        Painter.drawPolyline(run);
    }
}

void TChart::DrawPointLabels(QPainter& Painter, const TChartSeries& Series,
                             const QFontMetricsF& Metrics, std::vector<QRectF>& Taken) {
    if (!Series.LabelsAtPoints())
        return;
    Painter.setPen(Series.LineColour().isValid() ? Series.LineColour() : FStyle.AxisText);
    for (const TChartPoint& point : Series.Points()) {
        if (point.Label.empty())
            continue;
        const QString text = QtText(point.Label);
        // Clear of the dot: up and to the right, else the other corners, inside the plot.
        const QPointF at = FModel.ToPixel(point.X, point.Value);
        const double w = Metrics.horizontalAdvance(text) + 2, h = Metrics.height();
        // Offsets from the point to the box's top left corner, 4 units clear of the point. The
        // first box that lies inside the plot and meets no earlier label is used; if none of the
        // four does, the label is left out.
        for (const QPointF corner :
             {QPointF(4, -4 - h), QPointF(-4 - w, -4 - h), QPointF(4, 4), QPointF(-4 - w, 4)}) {
            const QRectF box(at + corner, QSizeF(w, h));
            if (!FModel.PlotRect().contains(box) ||
                std::any_of(Taken.begin(), Taken.end(),
                            [&box](const QRectF& R) { return R.intersects(box); }))
                continue;
            Taken.push_back(box);
            Painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
            break;
        }
    }
}

void TChart::DrawMarkers(QPainter& Painter, const QFontMetricsF& Metrics) {
    const auto width = [&Metrics](const std::string& S) {
        return Metrics.horizontalAdvance(QtText(S));
    };
    // The model assigns the rows from the labels' measured widths. DrawLegend asks with the same
    // measure and gap, so it counts the rows that are drawn here.
    const std::vector<TMarkerPlacement> placements = FModel.MarkerPlacements(width, LabelGap);
    if (placements.empty())
        return;
    const QRectF plot = FModel.PlotRect();
    Painter.save();
    Painter.setFont(ChartFont(false));
    Painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    Painter.setPen(QPen(FStyle.Marker, FStyle.AxisWidth, Qt::DashLine));
    // All lines come first, then the labels; otherwise a later line could run through the patch
    // and text of an earlier label.
    for (const auto& placement : placements) {
        const double x = std::round(placement.Pixel);
        Painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    // Labels at the top, right of their line, each on a plain patch so the grid does not
    // run through it; one too close to the right edge goes left of its line.
    Painter.setPen(FStyle.Marker);
    for (const auto& placement : placements) {
        const QString text = QtText(placement.Label);
        const double w = Metrics.horizontalAdvance(text);
        double left = std::round(placement.Pixel) + LabelGap;
        if (left + w > plot.right())
            left = std::round(placement.Pixel) - LabelGap - w;
        // Rows count from 0 at the top, one text height each.
        const double top = plot.top() + 2 + placement.Row * Metrics.height();
        Painter.fillRect(QRectF(left - 1, top, w + 2, Metrics.height()), FStyle.Background);
        Painter.drawText(QPointF(std::round(left), std::round(top + Metrics.ascent())), text);
    }
    Painter.restore();
}

void TChart::DrawLegend(QPainter& Painter, const QFontMetricsF& Metrics) {
    const std::vector<TLegendEntry> entries = FModel.LegendEntries();
    if (entries.empty())
        return;
    const QRectF plot = FModel.PlotRect();
    const double rowHeight = Metrics.height() + 2;
    // Below the markers' labels when at the top.
    double markerRows = 0;
    const auto width = [&Metrics](const std::string& S) {
        return Metrics.horizontalAdvance(QtText(S));
    };
    // Rows count from 0, hence the + 1: a label in row 1 means two rows. With a text height of 13
    // that reserves 28 for a legend at the top, including the 2 that DrawMarkers leaves above its
    // first row.
    for (const auto& placement : FModel.MarkerPlacements(width, LabelGap))
        markerRows = std::max(markerRows, placement.Row + 1.0);
    const bool top =
        FModel.LegendCorner() == Qt::TopLeftCorner || FModel.LegendCorner() == Qt::TopRightCorner;
    const double reserved = top ? markerRows * Metrics.height() + 2 : 0;

    const bool outside = FModel.LegendOutside();
    // Inside the plot the legend has to do with the height the markers leave. Outside it gets the
    // plot's full height, the same as in LayOut, so its width matches the room kept for it there.
    const TLegendBox layout = LegendBox(entries, Metrics, plot.height() - (outside ? 0 : reserved));
    const int count = static_cast<int>(entries.size());
    const int rows = layout.Rows;
    const double columnWidth = layout.ColumnWidth;
    const QSizeF box = layout.Size;
    const bool right = FModel.LegendCorner() == Qt::TopRightCorner ||
                       FModel.LegendCorner() == Qt::BottomRightCorner;
    double x = right ? plot.right() - LegendMargin - box.width() : plot.left() + LegendMargin;
    double y =
        top ? plot.top() + reserved + LegendMargin : plot.bottom() - LegendMargin - box.height();
    if (outside) {
        // Beside the plot the chosen corner no longer counts. The distance is the one LayOut
        // subtracted.
        x = plot.right() + 2 * LegendMargin;
        y = plot.top();
    }
    // With antialiasing on, a line one unit wide fills a single row of pixels only when it runs
    // through their centres, hence the halves.
    const QRectF frame(std::round(x) + 0.5, std::round(y) + 0.5, std::round(box.width()),
                       std::round(box.height()));

    Painter.save();
    Painter.setFont(ChartFont(false));
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.setPen(QPen(FStyle.LegendFrame, FStyle.AxisWidth));
    Painter.setBrush(FStyle.LegendBackground);
    Painter.drawRect(frame);
    for (int i = 0; i < count; ++i) {
        // Entries run down a column before the next one starts: with three rows, entry 4 stands in
        // column 1, row 1, all counted from 0.
        const int column = i / rows;
        const int row = i % rows;
        const double left =
            frame.left() + LegendPadding + column * (columnWidth + LegendPadding * 2);
        const double middle = frame.top() + LegendPadding + row * rowHeight + rowHeight / 2;
        // The sample has the entry's own dash pattern as well as its colour, and is at least 1
        // wide so that it stays visible with a thin line style.
        Painter.setPen(LinePen(entries[static_cast<size_t>(i)].Colour,
                               std::max(FStyle.LineWidth, 1.0),
                               entries[static_cast<size_t>(i)].Pen));
        Painter.drawLine(QPointF(left, middle), QPointF(left + LegendSample, middle));
        Painter.setPen(FStyle.AxisText);
        // Moves from the row's middle to the baseline, by the same sum as ascentOffset in
        // DrawAxisLabels.
        Painter.drawText(QPointF(std::round(left + LegendSample + LabelGap * 2),
                                 std::round(middle + Metrics.ascent() - Metrics.height() / 2)),
                         QtText(entries[static_cast<size_t>(i)].Name));
    }
    Painter.restore();
}
