#pragma once
// The core-to-core map: the one-way ns between each pair of processors as a heat map, with a
// colour scale in ns, the processor numbers on both axes and lines where the groups hwloc
// knows (core, cache, package) begin: the blocks of fast pairs along the diagonal are the
// processors that share a cache.

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;

struct TCoreMapData {
    std::string Title;
    std::vector<unsigned> Processors; // in the order drawn, on both axes
    std::vector<double> Ns;           // row-major, Processors squared; NaN where none
    // Per position: the outermost level of group that begins there (1 the innermost), 0 none.
    std::vector<int> Boundary;
    std::vector<std::string> LevelNames; // the levels' names, innermost first
    std::string Unit = "ns";             // of the figures and the scale ("GB/s" for the NUMA
                                         // bandwidth, whose rows are nodes, not processors)
};

// Draws the map into Rect: the title, the matrix, the numbers, the lines and the colour scale
// with its ns; a map without figures says so.
void PaintCoreMap(QPainter& Painter, const QRectF& Rect, const TCoreMapData& Data, bool Dark);

// The map as a widget, for a tab or a panel of a window; drawn anew on every change.
class TCoreMap : public QWidget {
    Q_OBJECT
public:
    explicit TCoreMap(QWidget* Parent = nullptr);
    void SetData(TCoreMapData Data);
    const TCoreMapData& Data() const { return FData; }
    void SetDark(bool Dark);
    QSize sizeHint() const override { return {640, 560}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TCoreMapData FData;
    bool FDark = false;
};

// The maps side by side (one per kind of a run), each drawn at Size (pixels at a ratio of 1)
// for a device pixel ratio of Ratio, on white.
QImage RenderCoreMaps(const std::vector<TCoreMapData>& Maps, const QSize& Size = {960, 800},
                      double Ratio = 2);
// Writes RenderCoreMaps as PNG through the safe writer: an earlier file survives a failure.
void SaveCoreMapPng(const std::string& FileName, const std::vector<TCoreMapData>& Maps,
                    const QSize& Size = {960, 800}, double Ratio = 2);
