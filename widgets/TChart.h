#pragma once
// The window's line chart: a title, a value axis on the left and a point axis at the bottom,
// drawn with QPainter, by default in green and yellow over black. The user zooms by
// dragging a rectangle down and to the right (animated), undoes the zoom by dragging up or
// to the left, and scrolls by dragging with the right button. The state lives in
// TChartModel; every change of it schedules a repaint. Beside the window's one series it
// draws the sweeps' several series, their cache markers and legend, in a style of their own.

#include "widgets/ChartModel.h"

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class QFontMetricsF;
class QPainter;
class QPalette;
class QVariantAnimation;
struct TChartLayout;

// The chart's colours and strokes. The default is the window's look: green axes and
// yellow titles over black, one-pixel lines in a bevelled frame.
struct TChartStyle {
    QColor Background{0, 0, 0};
    QColor Grid{0, 128, 0}; // the dotted grid
    QColor Axis{0, 128, 0}; // axis lines and the left axis's ticks
    QColor BottomTicks{128, 255, 128};
    QColor AxisText{0, 255, 0};   // axis labels and the bottom axis's title
    QColor Title{255, 255, 0};    // title lines and the left axis's title
    QColor Marker{192, 192, 192}; // the dashed markers and their labels
    QColor LegendBackground{0, 0, 0};
    QColor LegendFrame{0, 128, 0};
    QColor ZoomRectangle{255, 255, 255};
    // Border and bevels drawn round the whole chart; without the bevel, a plain border.
    bool Bevel = true;
    QColor Border{64, 64, 64};
    QColor BevelLight{255, 255, 255};
    QColor BevelShadow{128, 128, 128};
    // Widths in pixels at a device pixel ratio of 1; 0 draws the thinnest line the device has.
    double AxisWidth = 0;
    double LineWidth = 0;
    // Dots on the points of series with a line colour of their own; 0 draws none.
    double PointRadius = 0;

    // Colours taken from a desktop palette (light or dark), with lines wide enough to stay
    // clear on a sharp screen.
    static TChartStyle FromPalette(const QPalette& Palette);
};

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

    const TChartStyle& Style() const { return FStyle; }
    void SetStyle(const TChartStyle& Value);

    // The chart as it would be painted now, at the size of the widget.
    QImage RenderToImage();
    // The chart drawn at Size (in pixels at a ratio of 1) for a device pixel ratio of
    // Ratio: the image has Size x Ratio pixels, every line and letter drawn at that
    // resolution. The widget's own layout is left as it was.
    QImage RenderToImage(const QSize& Size, double Ratio);
    // Writes RenderToImage(Size, Ratio) as PNG through the safe writer; its errors are the
    // writer's (EFCreateError, EWriteError), and an earlier file survives them.
    void SaveToPngFile(const std::string& FileName, const QSize& Size, double Ratio = 2);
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
    void LayOut(TChartLayout& Layout);
    void DrawBackground(QPainter& Painter, const TChartLayout& Layout);
    void DrawGrid(QPainter& Painter, const TChartLayout& Layout);
    void DrawAxes(QPainter& Painter, const TChartLayout& Layout);
    void DrawAxisLabels(QPainter& Painter, const TChartLayout& Layout);
    void DrawTitleLines(QPainter& Painter, const TChartLayout& Layout);
    void DrawPlotted(QPainter& Painter, const TChartLayout& Layout);
    void DrawFrame(QPainter& Painter, const QRect& Whole);
    void DrawMarkers(QPainter& Painter, const QFontMetricsF& Metrics);
    void DrawSeries(QPainter& Painter, const TChartSeries& Series);
    // The labels of a series that writes them at its points; one that would cover a label
    // already written is left out.
    void DrawPointLabels(QPainter& Painter, const TChartSeries& Series,
                         const QFontMetricsF& Metrics, std::vector<QRectF>& Taken);
    void DrawLegend(QPainter& Painter, const QFontMetricsF& Metrics);
    void AnimateTo(const TChartRanges& Target, bool ThenAutomatic);
    void ApplyFrame(double Progress);
    void ModelChanged(TChartChange Kind);

    TChartModel FModel;
    TChartStyle FStyle;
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
