#pragma once
// A one-line label for texts of any length: what does not fit ends in "..." and the whole text
// is its tooltip, so that a long line never widens its window nor is cut unseen.

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);

    void SetFullText(const QString& Text);
    const QString& FullText() const { return FFull; }

    // As narrow as a few characters: the room it gets decides how much is shown.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void Elide();

    QString FFull;
};
