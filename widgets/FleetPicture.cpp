/*
 * Draws one horizontal strip per figure, with a dot for each finite value placed by its distance
 * from the median in per cent. HalfRange picks a single scale from the dots of all strips, so
 * distances compare directly from one strip to the next. The image height follows from the number
 * of strips; the grid and its labels are painted first and the dots over them. The result is
 * returned as an image and nothing is written to disk.
 */
#include "widgets/FleetPicture.h"

#include "widgets/SizePlot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// These are logical pixels; the image multiplies them by the ratio.
constexpr int FleetStripHeight = 34;
constexpr int FleetNameWidth = 260;
constexpr int FleetMarginTop = 56;
constexpr int FleetMarginBottom = 40;

// The axis's half-width in per cent: round steps, at least 10 % so that a quiet fleet does
// not look noisy.
double HalfRange(const std::vector<TFleetStrip>& Strips) {
    // Values that are not finite are passed over, and a fleet without dots stays at 0 and gets the
    // 10 % axis.
    double largest = 0;
    for (const TFleetStrip& strip : Strips)
        for (const TFleetDot& dot : strip.Dots)
            if (std::isfinite(dot.OffPercent))
                largest = std::max(largest, std::fabs(dot.OffPercent));
    // The first step that holds the largest distance wins: 34 gives 50, and exactly 10 stays at
    // 10.
    for (double step : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0})
        if (largest <= step)
            return step;
    // Past 500 the range goes up to the next full thousand, so 2300 gives 3000.
    return std::ceil(largest / 1000) * 1000;
}

} // namespace

QImage RenderFleetStrips(const std::string& Title, const std::vector<TFleetStrip>& Strips,
                         int Width, double Ratio) {
    // No strips still leave room for one: 56 + 40 + 34 = 130.
    const int height = FleetMarginTop + FleetMarginBottom +
                       FleetStripHeight * std::max<int>(1, static_cast<int>(Strips.size()));
    QImage image(QSize(Width, height) * Ratio, QImage::Format_RGB32);
    // Set before the painter is opened, so that all drawing below uses logical coordinates.
    image.setDevicePixelRatio(Ratio);
    const TChartStyle style = PrintStyle();
    image.fill(style.Background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(style.Title);
    painter.drawText(QRectF(12, 8, Width - 24, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(Title));

    const double half = HalfRange(Strips);
    const double left = FleetNameWidth, right = Width - 24;
    // With Width 900 and a half-range of 50, the plot runs from 260 to 876 and +25 % falls at 260
    // + 0.75 × 616 = 722.
    const auto xOf = [&](double Percent) {
        const double clamped = std::clamp(Percent, -half, half);
        return left + (clamped + half) / (2 * half) * (right - left);
    };
    const double bottom = FleetMarginTop + FleetStripHeight * static_cast<double>(Strips.size());

    // The grid: the median in the middle, five steps on each side.
    for (int step = -5; step <= 5; ++step) {
        const double percent = half * step / 5;
        const double x = xOf(percent);
        // A pen of width 0 is cosmetic: one device pixel at any ratio.
        QPen pen(step == 0 ? style.Axis : style.Grid, 0, step == 0 ? Qt::SolidLine : Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, FleetMarginTop), QPointF(x, bottom));
        painter.setPen(style.AxisText);
        const QString label = step == 0
                                  ? QString("median")
                                  : QString("%1%2 %").arg(percent > 0 ? "+" : "").arg(percent);
        painter.drawText(QRectF(x - 40, bottom + 4, 80, 18), Qt::AlignCenter, label);
    }

    const QColor marked(200, 0, 0);
    for (size_t s = 0; s < Strips.size(); ++s) {
        const TFleetStrip& strip = Strips[s];
        const double middle = FleetMarginTop + FleetStripHeight * (static_cast<double>(s) + 0.5);
        painter.setPen(style.AxisText);
        painter.drawText(QRectF(8, middle - FleetStripHeight / 2.0, left - 16, FleetStripHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(strip.Figure + "  (" + strip.Median + ")"));
        painter.setPen(QPen(style.Grid, 0, Qt::DotLine));
        painter.drawLine(QPointF(left, middle + FleetStripHeight / 2.0),
                         QPointF(right, middle + FleetStripHeight / 2.0));
        // A small spread across the strip keeps equal figures from hiding each other.
        for (size_t d = 0; d < strip.Dots.size(); ++d) {
            const TFleetDot& dot = strip.Dots[d];
            if (!std::isfinite(dot.OffPercent))
                continue;
            // 7 and 11 share no factor, so eleven dots in a row get eleven different heights: -8,
            // 3.2, -3.2 and so on. The offset stays within 8 pixels, which with a radius of 4
            // keeps inside the strip's half-height of 17. The cast comes before the subtraction
            // because size_t would wrap below zero.
            const double y = middle + (static_cast<double>((d * 7) % 11) - 5) * 1.6;
            const QPointF at(xOf(dot.OffPercent), y);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot.Marked ? marked : style.Marker.darker(150));
            painter.drawEllipse(at, dot.Marked ? 4.0 : 3.0, dot.Marked ? 4.0 : 3.0);
            if (dot.Marked && !dot.Name.empty()) {
                painter.setPen(marked);
                // The name is written towards the middle, away from the nearer edge of the plot.
                const bool onLeft = at.x() > (left + right) / 2;
                const QRectF box = onLeft ? QRectF(at.x() - 206, y - 16, 200, 14)
                                          : QRectF(at.x() + 6, y - 16, 200, 14);
                painter.drawText(box, (onLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                 QString::fromStdString(dot.Name));
            }
        }
    }
    return image;
}
