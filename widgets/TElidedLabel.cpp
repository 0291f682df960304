/*
 * Keeps the full text apart from the shown one and cuts it anew from the full text whenever the
 * text, size or font changes, so widening brings back what was cut.
 */
#include "widgets/TElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TElidedLabel::SetFullText(const QString& Text) {
    FFull = Text;
    Elide();
}

QSize TElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QSize TElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Measured from a fixed sample, not from the text, so a new text leaves the size hints
    // unchanged.
    return {metrics.horizontalAdvance("Stopped...") + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void TElidedLabel::resizeEvent(QResizeEvent* Event) {
    QLabel::resizeEvent(Event);
    Elide();
}

void TElidedLabel::changeEvent(QEvent* Event) {
    QLabel::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        Elide();
}

void TElidedLabel::Elide() {
    const QString shown =
        QFontMetrics(font()).elidedText(FFull, Qt::ElideRight, contentsRect().width());
    setText(shown);
    // An empty tooltip shows nothing, so one appears only while the text is cut.
    setToolTip(shown == FFull ? QString() : FFull);
}
