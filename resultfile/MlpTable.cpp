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

// Two chains more than twice as fast as one (by more than a tenth, beyond the runs' noise): overlap
// of two misses alone cannot do that, so the lone chain waited for more than its loads' misses, and
// the figure counts that too.
std::string SteepFirstStep(const model::Result& R) {
    double one = 0, two = 0;
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points) {
            if (p.x == 1)
                one = p.best;
            if (p.x == 2)
                two = p.best;
        }
    if (!(one > 0 && two > 0) || one / two <= 2.2)
        return "";
    return "2 chains ran " + Fixed(one / two, 2) +
           " times as fast per load as 1: more than two misses overlapped can give, so a lone "
           "chain waits for more than its data (its page walks, taken one at a time, or a core "
           "that slows while it waits), and the misses in flight count that overlap too";
}

} // namespace

std::string MissesInFlightText(const nlohmann::json& Fit, bool Doubtful) {
    if (!FitFlag(Fit, "measured"))
        return "misses in flight: not measured (at least 3 chain counts are needed for the fit)";
    const double chains = FitNumber(Fit, "chains");
    const double slope = FitNumber(Fit, "slope");
    const std::string fitWords =
        "fit: ns per load falling as k^" + Fixed(slope, 2) + " from " +
        Fixed(FitNumber(Fit, "ns_one_chain"), 1) + " ns at 1 chain to a level of " +
        Fixed(FitNumber(Fit, "plateau_ns"), 2) + " ns, " +
        std::to_string(static_cast<int>(FitNumber(Fit, "points_on_plateau"))) + " of " +
        std::to_string(static_cast<int>(FitNumber(Fit, "points"))) +
        " points on the level, residuals " + Fixed(FitNumber(Fit, "rms_log_residual") * 100, 1) +
        " % rms";
    // Where drawing the repeats again moves the figure by more than a quarter, one run of the
    // test does not pin it down: the range says by how much, and the figure is marked.
    const double low = FitNumber(Fit, "chains_low"), high = FitNumber(Fit, "chains_high");
    const bool ranged = FitNumber(Fit, "resamples") > 0 && low > 0 && high > 0;
    const bool loose = ranged && (low < 0.8 * chains || high > 1.25 * chains);
    const std::string range =
        ranged
            ? "; 80 % of " + std::to_string(static_cast<int>(FitNumber(Fit, "resamples"))) +
                  " fits of the repeats drawn again give " + Fixed(low, 1) + " to " + Fixed(high, 1)
            : "";
    const std::string fit = fitWords + range;
    const std::string mark = Doubtful || loose ? "?" : "";
    if (!FitFlag(Fit, "found"))
        return "misses in flight: at least " + Fixed(chains, 1) + mark +
               ", not found: fewer than two points lie where the time per load stops falling "
               "(" +
               fit + ")";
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
    for (const hierarchy::CacheInfo& cache : C.topology.DataCaches())
        if (size != 0 && size <= cache.bytes) {
            Out << "the block fits in " << cache.Label()
                << ": its loads hit that cache, so the figure below counts the loads one core "
                   "overlaps there, not misses to memory\n";
            break;
        }
    Out << "  chains   ns best  ns median    CV %    GB/s\n";
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points)
            Out << Padded(std::to_string(p.x), 8) << Padded(Fixed(p.best, 2), 10)
                << Padded(Fixed(p.median, 2), 11) << Padded(CvText(p.cv, p.SpreadUnknown()), 8)
                << Padded(Fixed(p.Extra("gb_s"), 2), 8) << DoubtMark(p) << "\n";
    if (const std::string figure = MlpFigureText(R); !figure.empty())
        Out << figure << "\n";
    if (const std::string steep = SteepFirstStep(R); !steep.empty())
        Out << steep << "\n";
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
