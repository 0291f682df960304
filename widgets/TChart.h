#pragma once
// The window's line chart: one series, a title, a value axis on the left and a point axis
// at the bottom, drawn with QPainter in green and yellow over black. The user zooms by
// dragging a rectangle down and to the right (animated), undoes the zoom by dragging up or
// to the left, and scrolls by dragging with the right button. The state lives in
// TChartModel; every change of it schedules a repaint.

#include "widgets/ChartModel.h"

#include <QImage>
#include <QWidget>

#include <string>

class QPainter;
class QVariantAnimation;

class TChart : public QWidget {
    Q_OBJECT

public:
    explicit TChart(QWidget* Parent = nullptr);
    ~TChart() override;

    // The series.
    void Clear() { FModel.Series().Clear(); }
    void AddPoint(double Value, const std::string& Label, const QColor& Colour) {
        FModel.Series().AddPoint(Value, Label, Colour);
    }
    int Count() const { return FModel.Series().Count(); }
    double MaxYValue() const { return FModel.Series().MaxYValue(); }
    double MinYValue() const { return FModel.Series().MinYValue(); }
    std::string Label(int Index) const { return FModel.Series().Label(Index); }
    double YValue(int Index) const { return FModel.Series().YValue(Index); }
    TChartSeries& Series() { return FModel.Series(); }
    const TChartSeries& Series() const { return FModel.Series(); }

    // The title: SetTitle empties its lines and adds Text as the only one.
    void SetTitle(const std::string& Text) { FModel.SetTitle(Text); }
    std::string Title() const { return FModel.Title(); }

    TChartAxis& LeftAxis() { return FModel.LeftAxis(); }
    const TChartAxis& LeftAxis() const { return FModel.LeftAxis(); }
    TChartAxis& BottomAxis() { return FModel.BottomAxis(); }
    const TChartAxis& BottomAxis() const { return FModel.BottomAxis(); }

    // A picture drawn at its own size, centred in the plotting area and cut off at its
    // edges, behind the grid and the line. A null image leaves the area black.
    void SetBackgroundPicture(const QImage& Picture);
    const QImage& BackgroundPicture() const { return FBackground; }

    // The chart as it would be painted now, at the size of the widget.
    QImage RenderToImage();
    // Writes RenderToImage as a 24-bit Windows BMP, replacing an existing file only once
    // the new one is complete. Raises EFCreateError ("Cannot create file "<full path>".
    // <reason>") or EWriteError; an earlier file of that name is then left as it was.
    void SaveToBitmapFile(const std::string& FileName);

    // What the mouse does, for code and tests; animated unless SetAnimated(false).
    void ZoomToRect(const QRectF& PixelRect);
    void UndoZoom();
    void ScrollBy(double Dx, double Dy);
    void SetAnimated(bool Value) { FAnimated = Value; }
    bool Animated() const { return FAnimated; }
    // Jumps to the end of a running zoom animation.
    void FinishAnimation();

    TChartModel& Model() { return FModel; }
    const TChartModel& Model() const { return FModel; }

    QSize sizeHint() const override { return {633, 265}; }
    QSize minimumSizeHint() const override { return {160, 100}; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void Draw(QPainter& Painter, const QSize& Size);
    void AnimateTo(const TChartRanges& Target, bool ThenAutomatic);
    void ApplyFrame(double Progress);
    void ModelChanged(TChartChange Kind);

    TChartModel FModel;
    QImage FBackground;

    bool FAnimated = true;
    QVariantAnimation* FAnimation = nullptr;
    TChartRanges FAnimationFrom;
    TChartRanges FAnimationTo;
    bool FAnimationUndoes = false;
    bool FApplyingFrame = false;

    Qt::MouseButton FDragButton = Qt::NoButton;
    QPointF FDragFrom;
    QPointF FDragTo;
};
