/*
 * Puts a table of text and two small charts into one area, by a single routine that serves both a
 * saved image and a window. RenderSummary and TSummaryView::paintEvent set up a painter and a
 * style and hand over to PaintSummary, which divides the area, writes the text and has PaintCurve
 * fill the remaining rectangles. The charts are built, rendered and dropped at each painting, so a
 * change of size or palette needs no bookkeeping.
 */
#include "widgets/SummaryPicture.h"

#include <QFontDatabase>
#include <QPainter>

namespace {

// A small sweep chart drawn at Area's size into the painter.
void PaintCurve(QPainter& Painter, const QRect& Area, TSizePlotKind Kind, const std::string& Title,
                const std::vector<TSizePlotSeries>& Series,
                const std::vector<TCacheMarker>& Markers, const TChartStyle& Style, double Ratio) {
    // A throwaway chart without a parent. With the animation off a change of ranges is applied in
    // one step, so the image cannot catch a zoom half-way.
    TChart chart;
    chart.SetAnimated(false);
    chart.SetStyle(Style);
    ShowSizePlot(chart, Kind, Title, Series, Markers, false);
    const QImage image = chart.RenderToImage(Area.size(), Ratio);
    Painter.drawImage(Area, image);
}

} // namespace

void PaintSummary(QPainter& Painter, const QRect& Area, const TSummaryPicture& Picture,
                  const TChartStyle& Style) {
    Painter.save();
    Painter.fillRect(Area, Style.Background);
    // Passed on to the charts' images, so that at a ratio of 2 the curves are rendered with twice
    // the pixels and not stretched.
    const double ratio = Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0;
    // Latency in First, bandwidth in Second.
    const auto paintCurves = [&](const QRect& First, const QRect& Second) {
        PaintCurve(Painter, First, TSizePlotKind::Latency, "Latency", Picture.Latency,
                   Picture.Markers, Style, ratio);
        PaintCurve(Painter, Second, TSizePlotKind::Bandwidth, "Bandwidth at the table's blocks",
                   Picture.Bandwidth, Picture.Markers, Style, ratio);
    };
    // Without a table (a window shows it as a table of its own): the two curves side by side
    // where the area is wide, one above the other where it is not.
    if (Picture.Title.empty() && Picture.Lines.empty()) {
        // At 1600 by 720 the limit is 1080, so the curves go side by side.
        const bool wide = Area.width() > Area.height() * 3 / 2;
        const QRect first = wide ? QRect(Area.left(), Area.top(), Area.width() / 2, Area.height())
                                 : QRect(Area.left(), Area.top(), Area.width(), Area.height() / 2);
        // QRect::right() is the last column inside, hence the + 1. The second rectangle takes what
        // the halving leaves over: a width of 1601 gives 800 and 801.
        const QRect second =
            wide ? QRect(first.right() + 1, Area.top(), Area.width() - first.width(), Area.height())
                 : QRect(Area.left(), first.bottom() + 1, Area.width(),
                         Area.height() - first.height());
        paintCurves(first, second);
        Painter.restore();
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    Painter.setFont(font);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.lineSpacing();
    int widest = metrics.horizontalAdvance(QString::fromStdString(Picture.Title));
    for (const std::string& line : Picture.Lines)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)));
    // The table takes what it needs, up to two thirds of the width; the curves the rest.
    const int margin = 12;
    const int tableWidth = std::min(widest + 2 * margin, Area.width() * 2 / 3);
    // drawText takes the baseline, so the ascent is added to keep the letters below the margin.
    int y = Area.top() + margin + metrics.ascent();
    Painter.setPen(Style.Title);
    Painter.drawText(Area.left() + margin, y, QString::fromStdString(Picture.Title));
    y += lineHeight * 3 / 2;
    Painter.setPen(Style.AxisText);
    for (const std::string& line : Picture.Lines) {
        Painter.drawText(Area.left() + margin, y, QString::fromStdString(line));
        y += lineHeight;
    }
    const QRect curves(Area.left() + tableWidth, Area.top(), Area.width() - tableWidth,
                       Area.height());
    // With 100 pixels or less left over, the curves are omitted.
    if (curves.width() > 100) {
        const QRect top(curves.left(), curves.top(), curves.width(), curves.height() / 2);
        paintCurves(top, QRect(curves.left(), top.bottom() + 1, curves.width(),
                               curves.height() - top.height()));
    }
    Painter.restore();
}

QImage RenderSummary(const TSummaryPicture& Picture, const QSize& Size, double Ratio) {
    // Size times Ratio pixels, but setDevicePixelRatio lets the painter go on in Size's units:
    // 1600 by 720 at a ratio of 2 has 3200 by 1440 pixels and the same layout.
    QImage image(Size * Ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(Ratio);
    const TChartStyle style = PrintStyle();
    image.fill(style.Background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintSummary(painter, QRect(QPoint(0, 0), Size), Picture, style);
    return image;
}

TSummaryView::TSummaryView(QWidget* Parent) : QWidget(Parent) {}

void TSummaryView::SetPicture(TSummaryPicture Picture) {
    FPicture = std::move(Picture);
    update();
}

void TSummaryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style is derived afresh here, so a new palette shows at the next repaint.
    PaintSummary(painter, rect(), FPicture, TChartStyle::FromPalette(palette()));
}
