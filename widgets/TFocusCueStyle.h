#pragma once
// The window's buttons in the toolkit's look, plus a dotted rectangle inside the button that has
// the keyboard focus once the user moves it with the keyboard. The toolkit marks a focused button
// only by the frame it also gives to default buttons, so on a default button the focus would not
// show at all.

#include <QProxyStyle>

class TFocusCueStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over a fresh instance of the application's style, so that everything else looks the same.
    TFocusCueStyle();

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
};
