#pragma once
// Many machines' figures as a picture: a strip per figure, one dot per machine placed by its
// distance from the fleet's median, the odd machines in the mark colour and named. Figures of
// any unit share the one axis of per cent from their median.

#include <QImage>
#include <string>
#include <vector>

struct TFleetDot {
    double OffPercent = 0;
    bool Marked = false;
    std::string Name; // drawn beside marked dots only
};

struct TFleetStrip {
    std::string Figure; // "Memory latency"
    std::string Median; // "92.4 ns"
    std::vector<TFleetDot> Dots;
};

// The picture at Size (pixels at a ratio of 1; the height grows with the strips) for a pixel
// ratio of Ratio, in the print style. Needs the Qt application object (offscreen is enough).
QImage RenderFleetStrips(const std::string& Title, const std::vector<TFleetStrip>& Strips,
                         int Width = 1200, double Ratio = 1);
