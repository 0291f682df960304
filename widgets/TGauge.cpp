#include "widgets/TGauge.h"

#include "common/Errors.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

const QColor BarColour(255, 0, 0);
const QColor EmptyColour(0, 0, 0);
const QColor FrameColour(0, 0, 0);
// The text inverts what lies under it: black turns white, red turns cyan.
const QColor TextOverEmpty(255, 255, 255);
const QColor TextOverBar(0, 255, 255);

constexpr int DefaultWidth = 635;
constexpr int DefaultHeight = 17;

int32_t Clamp(int64_t Value, int32_t Max) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, TGauge::MinValue, Max));
}

int Percent(int32_t Progress, int32_t Max) {
    if (Max <= 0)
        return 0;
    // Progress * 100 overflows 32 bits long before the maximum does.
    return static_cast<int>(int64_t{Progress} * 100 / Max);
}

} // namespace

TGauge::TGauge(QWidget* Parent) : QWidget(Parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every pixel is painted each time, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    // Anti-aliased edges would blend the text with the bar into colours that are neither the
    // inverse of red nor of black.
    font.setStyleStrategy(QFont::NoAntialias);
    setFont(font);
    resize(DefaultWidth, DefaultHeight);
}

void TGauge::SetMaxValue(int32_t Value) {
    if (Value < 0)
        throw EOutOfRange(
            FormatMessageText("Value must be between %d and %d",
                              {"1", std::to_string(std::numeric_limits<int32_t>::max())}));
    Change(Value, std::min(FProgress, Value));
}

void TGauge::SetProgress(int32_t Value) {
    Change(FMaxValue, Clamp(Value, FMaxValue));
}

void TGauge::AddProgress(int32_t Delta) {
    // The sum is formed in 64 bits so that a large step cannot wrap to a small progress.
    Change(FMaxValue, Clamp(int64_t{FProgress} + Delta, FMaxValue));
}

int TGauge::PercentDone() const {
    return Percent(FProgress, FMaxValue);
}

QString TGauge::PercentText() const {
    return QString::number(PercentDone()) + QLatin1Char('%');
}

QSize TGauge::sizeHint() const {
    return QSize(DefaultWidth, DefaultHeight);
}

QSize TGauge::minimumSizeHint() const {
    return QSize(0, DefaultHeight);
}

void TGauge::Change(int32_t NewMax, int32_t NewProgress) {
    const int before = PercentDone();
    FMaxValue = NewMax;
    FProgress = NewProgress;
    // A test may run for seconds without returning to the event loop; update() would only
    // queue the paint, so the gauge paints itself here. Steps that leave the percentage as
    // it was cost nothing.
    if (PercentDone() != before)
        repaint();
}

void TGauge::paintEvent(QPaintEvent*) {
    ++FPaintCount;
    QPainter painter(this);

    const QRect frame = rect();
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    painter.setPen(FrameColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    if (inner.isEmpty())
        return;

    // The bar follows the exact fraction done; only the text is cut to whole per cent.
    const int barWidth =
        FMaxValue > 0 ? static_cast<int>(int64_t{inner.width()} * FProgress / FMaxValue) : 0;
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    const QRect empty(inner.left() + barWidth, inner.top(), inner.width() - barWidth,
                      inner.height());
    painter.fillRect(bar, BarColour);
    painter.fillRect(empty, EmptyColour);

    // The text is drawn twice, each time only where it lies over one colour, so every text
    // pixel shows the inverse of the pixel it covers.
    const QString text = PercentText();
    painter.setFont(font());
    painter.setClipRect(bar);
    painter.setPen(TextOverBar);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(empty);
    painter.setPen(TextOverEmpty);
    painter.drawText(inner, Qt::AlignCenter, text);
}
