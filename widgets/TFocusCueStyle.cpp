#include "widgets/TFocusCueStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyleOption>
#include <QVector>

TFocusCueStyle::TFocusCueStyle() : QProxyStyle(QApplication::style()->name()) {}

void TFocusCueStyle::drawControl(ControlElement Element, const QStyleOption* Option,
                                 QPainter* Painter, const QWidget* Widget) const {
    QProxyStyle::drawControl(Element, Option, Painter, Widget);
    if (Element != CE_PushButton)
        return;
    // Only after the focus has been moved by keyboard, as the toolkit does for its own cue, so
    // the window looks as ever to a user of the mouse.
    const State needed = State_HasFocus | State_KeyboardFocusChange | State_Enabled;
    if ((Option->state & needed) != needed)
        return;
    // Every other pixel, in the colour of the caption, a little inside the button's edge.
    QPen pen(Option->palette.color(QPalette::ButtonText), 1);
    pen.setDashPattern(QVector<qreal>{1, 1});
    pen.setCosmetic(true);
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, false);
    Painter->setPen(pen);
    Painter->setBrush(Qt::NoBrush);
    Painter->drawRect(Option->rect.adjusted(4, 4, -5, -5));
    Painter->restore();
}
