#pragma once
// The progress gauge along the bottom of the window: a red bar growing from the left over
// black, with the whole percentage done written across its middle in inverted colours.

#include <QWidget>

#include <cstdint>

class TGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int32_t MinValue = 0;

    explicit TGauge(QWidget* Parent = nullptr);

    int32_t MaxValue() const { return FMaxValue; }
    // Refuses a negative maximum with EOutOfRange and leaves the gauge as it was; a maximum
    // below the current progress lowers the progress to it.
    void SetMaxValue(int32_t Value);

    int32_t Progress() const { return FProgress; }
    // Values outside 0 ... MaxValue are held to the nearer end.
    void SetProgress(int32_t Value);
    // Adds Delta to the progress that Progress() reads back, held like SetProgress.
    void AddProgress(int32_t Delta);

    // The whole percentage shown, Progress * 100 / MaxValue with the fraction cut; 0 while
    // the maximum is 0.
    int PercentDone() const;
    // The text on the bar, "N%".
    QString PercentText() const;

    // How many times the gauge has been painted. A test can see from it that a change of the
    // shown percentage reached the screen without any event being processed.
    int PaintCount() const { return FPaintCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    // Stores the new state and, when the shown percentage differs from before, paints at once.
    void Change(int32_t NewMax, int32_t NewProgress);

    int32_t FMaxValue = 100;
    int32_t FProgress = 0;
    int FPaintCount = 0;
};
