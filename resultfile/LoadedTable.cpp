#include "resultfile/LoadedTable.h"

#include "hierarchy/Sizes.h"
#include "model/Result.h"
#include "resultfile/Reporters.h"
#include "resultfile/Text.h"

#include <ostream>

namespace vemra::resultfile {

namespace {
// Under this share of the idle latency a loaded point is noise.
constexpr double LoadedBelowIdle = 0.95;
// Over this share of the most a delay allows, the delay ran short.
constexpr double DelayCeilingMargin = 1.05;
} // namespace

// The idle point first, then the loaded points in the order of their delays.
void PrintLoadedTable(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::string pages = PagesObtained(R);
    const bool pinned = model::SettingOr<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; chase: " << hierarchy::SizeName(model::SettingOr<uint64_t>(R, "size_bytes", 0)) << " "
        << model::SettingOr<std::string>(R, "pattern", "") << ", pages: " << pages
        << "; load: " << model::SettingOr<std::string>(R, "kernel", "") << " on "
        << model::ThreadsText(model::SettingOr<unsigned>(R, "threads", 0)) << " ("
        << hierarchy::SizeName(model::SettingOr<uint64_t>(R, "load_bytes", 0)) << ")"
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << model::SettingOr<int>(R, "repeats", 0) << "\n";
    Out << "   delay      GB/s   ns best  ns median    CV %\n";
    // Loads only ever slow the chase down: a loaded point clearly faster than the idle one is
    // noise, whatever its own spread says.
    double idleBest = 0;
    for (const model::Series& series : R.series)
        if (series.key.threads == 0 && !series.points.empty())
            idleBest = series.points.front().best;
    bool belowIdle = false, delayShort = false;
    // Each load thread waits the delay after every line of its arrays: the load can move no
    // more than this at a delay, and moving more says the delay ran short.
    const double bytesPerLine = model::SettingOr<double>(R, "line_bytes", 0) *
                                model::SettingOr<double>(R, "arrays_counted", 0) *
                                model::SettingOr<double>(R, "threads", 0);
    const auto row = [&](const std::string& Delay, const std::string& Bandwidth,
                         const model::Point& P, bool Idle) {
        std::string mark = DoubtMark(P);
        if (mark.empty() && !Idle && idleBest > 0 && P.best < LoadedBelowIdle * idleBest) {
            mark = "  ? below idle";
            belowIdle = true;
        }
        if (!Idle && P.x > 0 && bytesPerLine > 0 &&
            P.Extra("gb_s") > DelayCeilingMargin * bytesPerLine / static_cast<double>(P.x)) {
            mark += "  ? delay short";
            delayShort = true;
        }
        Out << Padded(Delay, 8) << Padded(Bandwidth, 10) << Padded(Fixed(P.best, 2), 10)
            << Padded(Fixed(P.median, 2), 11) << Padded(CvText(P.cv, P.SpreadUnknown()), 8) << mark
            << "\n";
    };
    for (const bool idle : {true, false})
        for (const model::Series& series : R.series)
            if ((series.key.threads == 0) == idle)
                for (const model::Point& p : series.points)
                    row(idle ? "idle" : std::to_string(p.x) + " ns",
                        idle ? "-" : Fixed(p.Extra("gb_s"), 2), p, idle);
    if (delayShort)
        Out << "? delay short: the loads moved more than their delay allows (threads x line x "
               "arrays per delay), so the busy loop ran short of the delay and the load was "
               "heavier than its delay says\n";
    if (belowIdle)
        Out << "? below idle: the chase ran faster under load than without it, which loads cannot "
               "cause; the machine was busy or the figures are noise\n";
}

} // namespace vemra::resultfile
