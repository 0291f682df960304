#include "hierarchy/Runner.h"

#include "hierarchy/Sizes.h"
#include "model/Tests.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vemra::hierarchy {

namespace {

// The first piece of a point's warm-up: a few microseconds of any cell's work.
constexpr uint64_t FirstPieceUnits = 1024;

// Units for a run of at least MinTicks at TicksPerUnit, with a margin.
uint64_t UnitsFor(const Cell& C, double MinTicks, double TicksPerUnit) {
    const double wanted = 1.1 * MinTicks / std::max(TicksPerUnit, 1e-3);
    const uint64_t units =
        RoundUp(static_cast<uint64_t>(std::min(std::ceil(wanted), 9e18)), C.granule);
    return C.prefer ? std::max<uint64_t>(C.prefer(units), C.granule) : units;
}

} // namespace

void CheckRunRule(int Repeats, double MinRunSeconds) {
    if (Repeats < 1 || Repeats > MaxRepeats)
        throw SettingError("repeats", std::to_string(Repeats) + " is not allowed; allowed: 1 to " +
                                          std::to_string(MaxRepeats));
    if (!(MinRunSeconds > 0) || !(MinRunSeconds <= 60))
        throw SettingError("min_run_seconds",
                           "the shortest timed run must last more than 0 and at most 60 s");
}

bool WarmupPieces::Settled(double TicksPerUnit) {
    FLast[FCount++ % SettledPieces] = TicksPerUnit;
    if (FCount < SettledPieces)
        return false;
    const auto [least, most] = std::minmax_element(std::begin(FLast), std::end(FLast));
    return *most <= *least * (1 + SettledSpread);
}

double WarmupSeconds(double FirstSeconds, double MinRunSeconds) {
    return FirstSeconds > 0 ? std::min(FirstSeconds, WarmupRuns * MinRunSeconds) : 0;
}

std::string PointText(const model::SeriesKey& Key, uint64_t X) {
    return model::SeriesLabel(Key) + " " + SizeName(X);
}

std::optional<model::Point> MeasureCell(const Cell& C, const RunRule& Rule, const TscClock& Clock,
                                        const CancelToken& Cancel) {
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    const double minTicks =
        std::max(Rule.min_run_seconds * Clock.ticks_per_second, static_cast<double>(MinRunTicks));

    if (Cancel.Cancelled())
        return std::nullopt;
    // Untimed as far as the figures go: the first run warms up, then longer ones until one
    // lasts long enough to tell the speed. The first run goes in pieces that grow to a timed
    // run's length, so that a stop is seen within one of them even where the warm-up is a
    // whole lap of a large chase (seconds); the work continues where the last piece ended.
    const uint64_t firstUnits = RoundUp(std::max<uint64_t>(C.first_units, 1), C.granule);
    const double firstTicks =
        WarmupSeconds(C.first_seconds, Rule.min_run_seconds) * Clock.ticks_per_second;
    uint64_t units = std::min(firstUnits, RoundUp(FirstPieceUnits, C.granule));
    uint64_t ticks = C.run(units);
    double warmTicks = static_cast<double>(ticks);
    WarmupPieces settling;
    for (uint64_t warmed = units; warmed < firstUnits; warmed += units) {
        if (Cancel.Cancelled())
            return std::nullopt;
        if (firstTicks > 0 && warmTicks >= firstTicks)
            break;
        // A warm-up that may end early ends once the speed has stopped changing.
        if (firstTicks > 0 && static_cast<double>(ticks) >= minTicks &&
            settling.Settled(static_cast<double>(ticks) / static_cast<double>(units)))
            break;
        if (static_cast<double>(ticks) < minTicks)
            units *= 2;
        units = std::min(units, RoundUp(firstUnits - warmed, C.granule));
        ticks = C.run(units);
        warmTicks += static_cast<double>(ticks);
    }
    while (static_cast<double>(ticks) < minTicks / 16 && units < (uint64_t{1} << 40)) {
        if (Cancel.Cancelled())
            return std::nullopt;
        units *= 2;
        ticks = C.run(units);
    }
    units = UnitsFor(C, minTicks, static_cast<double>(ticks) / static_cast<double>(units));

    std::vector<double> samples;
    int tooShort = 0;
    while (static_cast<int>(samples.size()) < Rule.repeats) {
        if (Cancel.Cancelled())
            return std::nullopt;
        ticks = C.run(units);
        // A run cut short by a wrong first guess of the speed is dropped and the length set
        // again from what it showed (a few times at most, when the clock is odd).
        if (static_cast<double>(ticks) < minTicks && ++tooShort <= 8) {
            units = UnitsFor(C, minTicks, static_cast<double>(ticks) / static_cast<double>(units));
            continue;
        }
        const double seconds =
            static_cast<double>(std::max<uint64_t>(ticks, 1)) / Clock.ticks_per_second;
        samples.push_back(C.figure(units, seconds));
    }
    if (C.check)
        C.check();

    const SampleStats summary = Summarize(samples, Rule.better);
    model::Point point;
    point.best = summary.best;
    point.median = summary.median;
    point.cv = summary.cv;
    point.samples = std::move(samples);
    if (C.finish)
        C.finish(point);
    return point;
}

bool RunGrid(const std::vector<GridSeries>& Grid, const RunRule& Rule, const TscClock& Clock,
             const CancelToken& Cancel, const GridReports& Reports, model::Result& Out) {
    size_t total = 0, index = 0;
    for (const GridSeries& series : Grid)
        total += series.xs.size();
    if (Reports.begin)
        Reports.begin(Out);
    for (const GridSeries& series : Grid) {
        if (Cancel.Cancelled())
            return false;
        Out.SeriesOf(series.key);
        // Which way is better is the test's: its record says it for each series.
        RunRule rule = Rule;
        if (const model::TestInfo* test = model::FindTest(series.key.test))
            rule.better = model::HigherIsBetter(*test, series.key) ? Better::Higher : Better::Lower;
        const std::function<Cell(uint64_t)> cellAt = series.enter();
        for (const uint64_t x : series.xs) {
            if (Cancel.Cancelled())
                return false;
            if (Reports.progress)
                Reports.progress({index++, total,
                                  series.what ? series.what(x) : PointText(series.key, x),
                                  series.key.test});
            const Cell cell = cellAt(x);
            // Preparing a point may wait (for load threads to settle) and see a stop.
            if (Cancel.Cancelled())
                return false;
            std::optional<model::Point> point = MeasureCell(cell, rule, Clock, Cancel);
            if (!point)
                return false;
            point->x = cell.x != 0 ? cell.x : x;
            Out.SeriesOf(series.key).points.push_back(*point);
            if (Reports.point)
                Reports.point(series.key, Out.SeriesOf(series.key).points.back());
        }
    }
    return true;
}

} // namespace vemra::hierarchy
