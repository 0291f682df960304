/*
 * Prints the table of a run that chases several chains at once, and words the fit of its misses in
 * flight. PrintMlpTable writes the conditions of the run, a row per point, and last the line from
 * MlpFigureText. That function finds the fit in the result's settings, deals with a stopped run
 * itself and leaves the other wording to MissesInFlightText. The fit is JSON that may come from a
 * file, so its members are read through FitNumber and FitFlag, which put a default in place of a
 * missing or mistyped one.
 */
#include "resultfile/MlpTable.h"

#include "hierarchy/Sizes.h"
#include "hierarchy/Topology.h"
#include "resultfile/Text.h"

#include <cmath>

namespace vemra::resultfile {

namespace {

// A number of the fit from a file, or Default where it is missing or of another type.
double FitNumber(const nlohmann::json& Fit, const char* Name, double Default = 0) {
    const auto found = Fit.is_object() ? Fit.find(Name) : Fit.end();
    return Fit.is_object() && found != Fit.end() && found->is_number() ? found->get<double>()
                                                                       : Default;
}

// A missing flag or one of another type counts as false, so an incomplete fit reads as not
// measured or not found.
bool FitFlag(const nlohmann::json& Fit, const char* Name) {
    const auto found = Fit.is_object() ? Fit.find(Name) : Fit.end();
    return Fit.is_object() && found != Fit.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

std::string MissesInFlightText(const nlohmann::json& Fit, bool Doubtful) {
    // This test comes first because the figures below would otherwise be printed from defaults of
    // 0.
    if (!FitFlag(Fit, "measured"))
        return "misses in flight: not measured (at least 3 chain counts are needed for the fit)";
    const double chains = FitNumber(Fit, "chains");
    const double slope = FitNumber(Fit, "slope");
    // The counts are held as doubles and cast to int, since to_string of a double would print
    // "3.000000". The residual is a fraction: 0.034 prints as "3.4 % rms".
    const std::string fit = "fit: ns per load falling as k^" + Fixed(slope, 2) + " from " +
                            Fixed(FitNumber(Fit, "ns_one_chain"), 1) +
                            " ns at 1 chain to a level of " +
                            Fixed(FitNumber(Fit, "plateau_ns"), 2) + " ns, " +
                            std::to_string(static_cast<int>(FitNumber(Fit, "points_on_plateau"))) +
                            " of " + std::to_string(static_cast<int>(FitNumber(Fit, "points"))) +
                            " points on the level, residuals " +
                            Fixed(FitNumber(Fit, "rms_log_residual") * 100, 1) + " % rms";
    const std::string mark = Doubtful ? "?" : "";
    // Without a level the chain figure is only a lower bound, hence "at least".
    if (!FitFlag(Fit, "found"))
        return "misses in flight: at least " + Fixed(chains, 1) + mark +
               ", not found: fewer than two points lie where the time per load stops falling "
               "(" +
               fit + ")";
    // A slope of exactly 0 means that more chains brought no gain, so the text says 1 whatever the
    // fit holds under "chains".
    if (slope == 0)
        return "misses in flight: 1" + mark +
               ": the time per load does not fall with more "
               "chains (" +
               fit + ")";
    return "misses in flight: " + Fixed(chains, 1) + mark +
           ", where the time per load stops falling (" + fit + ")";
}

void PrintMlpTable(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const bool pinned = model::SettingOr<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; block: " << hierarchy::SizeName(model::SettingOr<uint64_t>(R, "size_bytes", 0))
        << " random, pages: " << PagesObtained(R)
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << model::SettingOr<int>(R, "repeats", 0) << "\n";
    // A block that a cache holds never misses to memory: the chains then overlap that cache's
    // loads, and the figure says how many of those one core keeps going, not misses.
    const uint64_t size = model::SettingOr<uint64_t>(R, "size_bytes", 0);
    // A size of 0 means the setting is missing and matches no cache. The loop stops at the first
    // cache that holds the block, so at most one such line is printed.
    for (const hierarchy::CacheInfo& cache : C.topology.DataCaches())
        if (size != 0 && size <= cache.bytes) {
            Out << "the block fits in " << cache.Label()
                << ": its loads hit that cache, so the figure below counts the loads one core "
                   "overlaps there, not misses to memory\n";
            break;
        }
    // The headings are 8, 10, 11, 8 and 8 characters wide, the same widths as the Padded calls
    // below; change both together. The doubt mark follows the last column without a heading.
    Out << "  chains   ns best  ns median    CV %    GB/s\n";
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points)
            Out << Padded(std::to_string(p.x), 8) << Padded(Fixed(p.best, 2), 10)
                << Padded(Fixed(p.median, 2), 11) << Padded(CvText(p.cv, p.SpreadUnknown()), 8)
                << Padded(Fixed(p.Extra("gb_s"), 2), 8) << DoubtMark(p) << "\n";
    // A result without a fit in its settings gives an empty text, and no line is printed.
    if (const std::string figure = MlpFigureText(R); !figure.empty())
        Out << figure << "\n";
}

std::string MlpFigureText(const model::Result& R) {
    const auto fit = R.settings.find("misses_in_flight");
    if (fit == R.settings.end())
        return "";
    // A run stopped early gets its own reason here. If its fit was already measured, it goes on to
    // the usual text.
    if (!R.complete && !FitFlag(*fit, "measured"))
        return "misses in flight: not measured (the run was stopped before the fit had its 3 "
               "chain counts)";
    return MissesInFlightText(*fit, model::AnyPointInDoubt(R));
}

} // namespace vemra::resultfile
