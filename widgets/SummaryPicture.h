#pragma once
// The summary table as a picture: its lines in a fixed-width font, with the latency curve and
// the bandwidth at the table's blocks drawn small beside it. The command line saves it as a
// file; TSummaryView shows the same in a window.

#include "widgets/SizePlot.h"

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

class QPainter;

struct TSummaryPicture {
    std::string Title;                      // processor and caches
    std::vector<std::string> Lines;         // the table's text
    std::vector<TSizePlotSeries> Latency;   // ns over block size: the short curve
    std::vector<TSizePlotSeries> Bandwidth; // GB/s at the rows' blocks, a series per column
    std::vector<TCacheMarker> Markers;      // the caches the system reports
};

// Paints the picture into Area: the title and table on the left, the two curves stacked on the
// right, in Style's colours; a picture without title and lines is the two curves alone.
void PaintSummary(QPainter& Painter, const QRect& Area, const TSummaryPicture& Picture,
                  const TChartStyle& Style);

// The picture at Size (pixels at a ratio of 1) for a device pixel ratio of Ratio, in the
// print style. Needs the Qt application object (the offscreen platform is enough).
QImage RenderSummary(const TSummaryPicture& Picture, const QSize& Size = {1600, 720},
                     double Ratio = 1);

// The picture in a window, in the palette's colours.
// (No signals or slots: no Q_OBJECT, which would also hand the model's headers to moc.)
class TSummaryView : public QWidget {
public:
    explicit TSummaryView(QWidget* Parent = nullptr);
    void SetPicture(TSummaryPicture Picture);
    QSize sizeHint() const override { return {1600, 720}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TSummaryPicture FPicture;
};
