/*
 * Draws square matrices of pairwise measurements as colour maps, on screen and into PNG files.
 * PaintCoreMap does all the drawing for one map; the widget's paintEvent and RenderCoreMaps both
 * give each map an equal slice of the width and call it once per slice, so screen and file share
 * one layout. Each map is scaled to its own lowest and highest value, so the same colour in two
 * neighbouring maps can stand for different numbers. The widget keeps just the maps and the dark
 * flag, and its setters store the new state and request a repaint.
 */
#include "widgets/CoreMap.h"

#include "common/Errors.h"
#include "common/SafeFileWriter.h"
#include "widgets/QtText.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A scale that stays readable to most colour-blind eyes and in grey: dark blue (fast) through
// green to yellow (slow).
QColor ScaleColour(double T) {
    static const QColor stops[] = {
        {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    // Five stops make four segments: T = 0.6 gives at = 2.4, so segment 2 at f = 0.4, which mixes
    // to (57, 167, 123).
    const double at = std::clamp(T, 0.0, 1.0) * 4;
    // T = 1 gives at = 4; the cap keeps i + 1 inside the table and lets f = 1 yield the last stop
    // exactly.
    const int i = std::min(static_cast<int>(at), 3);
    const double f = at - i;
    const auto mix = [f](int A, int B) { return static_cast<int>(std::lround(A + (B - A) * f)); };
    return {mix(stops[i].red(), stops[i + 1].red()), mix(stops[i].green(), stops[i + 1].green()),
            mix(stops[i].blue(), stops[i + 1].blue())};
}

} // namespace

// Returns pairs of position and text, 0 being the bottom of the scale and 1 its top.
std::vector<std::pair<double, std::string>> CoreMapScaleLabels(double Low, double High,
                                                               const std::string& Unit) {
    // Enough decimals for some ten steps between the ends; more than two say only noise.
    int decimals = Low < 100 ? 1 : 0;
    // 120 to 125 starts with no decimals; 5 steps are too few, so one is added and the labels read
    // 120.0, 122.5 and 125.0. Equal ends skip the loop, as no precision would separate them.
    while (High > Low && decimals < 2 && (High - Low) * std::pow(10.0, decimals) < 10)
        ++decimals;
    const auto text = [decimals, &Unit](double V) {
        return QString::number(V, 'f', decimals).toStdString() + " " + Unit;
    };
    const std::string low = text(Low), middle = text((Low + High) / 2), high = text(High);
    // Ends that print alike, such as 20.001 and 20.004, collapse into one label at mid-height.
    if (!(High > Low) || low == high)
        return {{0.5, middle}};
    std::vector<std::pair<double, std::string>> labels{{0.0, low}};
    // Over a very narrow range the middle can round to the same text as an end, and is then left
    // out.
    if (middle != low && middle != high)
        labels.emplace_back(0.5, middle);
    labels.emplace_back(1.0, high);
    return labels;
}

void PaintCoreMap(QPainter& Painter, const QRectF& Rect, const TCoreMapData& Data, bool Dark) {
    const QColor ink = Dark ? QColor(230, 230, 230) : QColor(20, 20, 20);
    const QColor none = Dark ? QColor(60, 60, 60) : QColor(225, 225, 225);
    // The callers reuse one painter for several maps, so each way out of this function must
    // restore it.
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(ink);
    QFont font = Painter.font();
    const QFontMetricsF metrics(font);
    const double line = metrics.height();

    QRectF area = Rect.adjusted(8, 4, -8, -4);
    Painter.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.5),
                     Qt::AlignHCenter | Qt::AlignVCenter, QtText(Data.Title));
    area.setTop(area.top() + line * 1.8);

    const size_t n = Data.Processors.size();
    double low = INFINITY, high = -INFINITY;
    for (const double v : Data.Ns)
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // Ns is read row by row as n * n values, so a different size must stop here before anything is
    // indexed. low is still infinite when no value was finite.
    if (n == 0 || Data.Ns.size() != n * n || !std::isfinite(low)) {
        Painter.drawText(area, Qt::AlignCenter, "no pair measured");
        Painter.restore();
        return;
    }

    double labelWidth = 0;
    for (const unsigned id : Data.Processors)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(id)));
    labelWidth += 6;
    const double scaleWidth =
        16 + 8 + metrics.horizontalAdvance("0000.00 " + QtText(Data.Unit)) + 8;
    const double legendHeight = Data.LevelNames.empty() ? 0 : line * 1.6;
    // The matrix stays square within the room left by ids, scale and legend. The floor of 10 keeps
    // the cell size above zero for the divisions below, even if the map then overflows a tiny
    // rectangle.
    const double side = std::max(10.0, std::min(area.width() - labelWidth - scaleWidth,
                                                area.height() - line - legendHeight));
    const QRectF matrix(area.left() + labelWidth, area.top() + line, side, side);
    const double cell = side / static_cast<double>(n);

    // When all values are equal, a span of 1 avoids dividing by zero and paints every measured
    // cell in the lowest colour.
    const double span = high > low ? high - low : 1;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const double v = Data.Ns[i * n + j];
            // The extra half pixel overlaps the next cell, so fractional cell sizes leave no gaps.
            const QRectF r(matrix.left() + cell * j, matrix.top() + cell * i, cell + 0.5,
                           cell + 0.5);
            Painter.fillRect(r, std::isfinite(v) ? ScaleColour((v - low) / span) : none);
        }

    // The numbers, as many as fit: every k-th when the cells are smaller than a line.
    const size_t step = std::max<size_t>(1, static_cast<size_t>(std::ceil(line * 1.1 / cell)));
    // With a line of 16 pixels and cells of 5, step is 4, and the processors at indexes 0, 4, 8
    // and so on are numbered.
    for (size_t i = 0; i < n; i += step) {
        const QString id = QString::number(Data.Processors[i]);
        const double at = cell * (static_cast<double>(i) + 0.5);
        Painter.drawText(QRectF(area.left(), matrix.top() + at - line / 2, labelWidth - 6, line),
                         Qt::AlignRight | Qt::AlignVCenter, id);
        Painter.drawText(QRectF(matrix.left() + at - 40, area.top(), 80, line), Qt::AlignCenter,
                         id);
    }

    // The groups' lines, wider for outer levels.
    Painter.setRenderHint(QPainter::Antialiasing, true);
    // Boundary[k] describes the line before row and column k; index 0 is skipped because the frame
    // is drawn there. The list may be shorter than n.
    for (size_t k = 1; k < n && k < Data.Boundary.size(); ++k) {
        if (Data.Boundary[k] <= 0)
            continue;
        Painter.setPen(QPen(ink, 0.5 + 0.8 * Data.Boundary[k]));
        const double at = cell * static_cast<double>(k);
        Painter.drawLine(QPointF(matrix.left() + at, matrix.top()),
                         QPointF(matrix.left() + at, matrix.bottom()));
        Painter.drawLine(QPointF(matrix.left(), matrix.top() + at),
                         QPointF(matrix.right(), matrix.top() + at));
    }
    // Resets the width left by the last group line; the frame, the scale and the remaining texts
    // use this pen.
    Painter.setPen(QPen(ink, 1));
    Painter.drawRect(matrix);

    // The colour scale: fast at the bottom, slow at the top, its ends and middle in ns.
    const QRectF bar(matrix.right() + 16, matrix.top(), 16, side);
    const int steps = 64;
    for (int s = 0; s < steps; ++s)
        Painter.fillRect(QRectF(bar.left(), bar.bottom() - bar.height() * (s + 1) / steps,
                                bar.width(), bar.height() / steps + 0.5),
                         ScaleColour((s + 0.5) / steps));
    Painter.drawRect(bar);
    for (const auto& [t, label] : CoreMapScaleLabels(low, high, Data.Unit))
        Painter.drawText(
            QRectF(bar.right() + 6, bar.bottom() - bar.height() * t - line / 2, scaleWidth, line),
            Qt::AlignLeft | Qt::AlignVCenter, QtText(label));

    if (!Data.LevelNames.empty()) {
        QString legend = "lines: ";
        for (size_t l = 0; l < Data.LevelNames.size(); ++l)
            legend +=
                (l == 0 ? "" : ", ") + QtText(Data.LevelNames[l]) + (l == 0 ? " (thinnest)" : "");
        Painter.drawText(QRectF(area.left(), matrix.bottom() + line * 0.4, area.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, legend);
    }
    Painter.restore();
}

TCoreMap::TCoreMap(QWidget* Parent) : QWidget(Parent) {}

void TCoreMap::SetData(TCoreMapData Data) {
    SetMaps({std::move(Data)});
}

void TCoreMap::SetMaps(std::vector<TCoreMapData> Maps) {
    FMaps = std::move(Maps);
    update();
}

// The reference stays valid until the maps are next replaced; without maps it refers to a shared
// empty one.
const TCoreMapData& TCoreMap::Data() const {
    static const TCoreMapData none;
    return FMaps.empty() ? none : FMaps.front();
}

void TCoreMap::SetDark(bool Dark) {
    FDark = Dark;
    update();
}

void TCoreMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double width = static_cast<double>(rect().width()) /
                         static_cast<double>(std::max<size_t>(1, FMaps.size()));
    for (size_t i = 0; i < FMaps.size(); ++i)
        PaintCoreMap(painter, QRectF(width * static_cast<double>(i), 0, width, rect().height()),
                     FMaps[i], FDark);
}

// Size is one map's size in logical pixels: two maps of 400 x 300 at Ratio 2 give an image of 1600
// x 600 pixels, painted in coordinates of 800 x 300. An empty list gives one blank white tile.
QImage RenderCoreMaps(const std::vector<TCoreMapData>& Maps, const QSize& Size, double Ratio) {
    const int count = std::max<int>(1, static_cast<int>(Maps.size()));
    QImage image(QSize(Size.width() * count, Size.height()) * Ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(Ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < static_cast<int>(Maps.size()); ++i)
        PaintCoreMap(painter, QRectF(QPointF(Size.width() * i, 0), QSizeF(Size)), Maps[i], false);
    return image;
}

void SaveCoreMapPng(const std::string& FileName, const std::vector<TCoreMapData>& Maps,
                    const QSize& Size, double Ratio) {
    const QImage image = RenderCoreMaps(Maps, Size, Ratio);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failure throws before the target file is touched.
    if (!image.save(&buffer, "PNG"))
        throw EWriteError("Cannot encode the core-to-core map as PNG for \"" + FileName + "\"");
    WriteWholeFile(FileName,
                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}
