#pragma once
// The one grid loop every test runs on: series after series, point after point, each point
// warmed up and then timed in runs long enough for the calibrated clock to tell, repeated,
// summarised, with progress before each point and a way to stop between any two runs.

#include "hierarchy/CancelToken.h"
#include "hierarchy/Progress.h"
#include "hierarchy/SampleStats.h"
#include "hierarchy/TscClock.h"
#include "model/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vemra::hierarchy {

// What one point measures.
struct Cell {
    // Does Units units of work and returns the counter ticks they took; the body times
    // itself, so that work on several threads is timed from the barrier that starts them.
    std::function<uint64_t(uint64_t Units)> run;
    // The point's figure from the units done and the seconds taken (ns per load, GB/s).
    std::function<double(uint64_t Units, double Seconds)> figure;
    // The first run, which also warms the caches up: every line of the block at least once.
    uint64_t first_units = 1;
    // The first run ends early once it has lasted this long (0: never): where going once
    // over the whole block takes seconds, a stretch of it warms up as well.
    double first_seconds = 0;
    // Units are a multiple of this.
    uint64_t granule = 1;
    // A run length the body prefers near the one asked for (whole cycles of a chase);
    // returns the units unchanged when it has no preference.
    std::function<uint64_t(uint64_t Units)> prefer;
    // Called after the timed runs, on the grid's thread (validation); may throw.
    std::function<void()> check;
    // The point's x when it is not the grid's (the bytes the arrays really have).
    uint64_t x = 0;
    // Adds the test's further figures to the summarised point (the chase's counter ticks).
    std::function<void(model::Point&)> finish;
};

// More timed runs than this per point are refused: they would take hours and tell nothing
// the first thousand do not.
constexpr int MaxRepeats = 1000;

// Every timed run also spans at least this many counter ticks, so that one tick is at most a
// ten-thousandth of it: a slow counter (tens of MHz on many Arm machines) makes runs longer,
// never the figures coarser.
constexpr uint64_t MinRunTicks = 10'000;

// A first run cut short by time (Cell::first_seconds) lasts at most this many timed runs'
// length: a quick rule of short runs warms up for less time too.
constexpr double WarmupRuns = 25;
// How long a first run of a cell with FirstSeconds lasts at most under a rule of
// MinRunSeconds (0: no limit).
double WarmupSeconds(double FirstSeconds, double MinRunSeconds);

// Such a first run also ends once the speed has settled: the last SettledPieces pieces of a
// timed run's length each, in a row, within SettledSpread of each other. A chase over a block
// far larger than the caches runs at its final speed almost at once (every load a miss, as
// after the chain was built); one whose caches are still filling gets faster piece by piece
// and warms up for its whole time. A lap that ends first ends the warm-up as before.
constexpr int SettledPieces = 3;
constexpr double SettledSpread = 0.03;
class WarmupPieces {
public:
    // Adds a piece's ticks per unit; true once the last SettledPieces agree.
    bool Settled(double TicksPerUnit);

private:
    double FLast[SettledPieces] = {};
    int FCount = 0;
};

// Refuses (SettingError "repeats" or "min_run_seconds") what no test runs: repeats outside 1 to
// MaxRepeats, a shortest run not above 0 or over 60 s.
void CheckRunRule(int Repeats, double MinRunSeconds);

// How long and how often each point is timed.
struct RunRule {
    double min_run_seconds = 0.020; // every timed run lasts at least this long (and MinRunTicks)
    int repeats = 5;                // timed runs kept per point
    // Of the figure: times lower, rates higher. RunGrid takes it from the test's record for
    // each series of a known test.
    Better better = Better::Lower;
};

// One series of the grid: its key, its x values, and what it measures at each.
struct GridSeries {
    model::SeriesKey key;
    std::vector<uint64_t> xs;
    // Called once when the series starts; what it allocates lives in the returned function,
    // which gives the cell of each x in turn and is dropped when the series ends.
    std::function<std::function<Cell(uint64_t X)>()> enter;
    // What the progress shows of the point at X; empty: the key and X as a block size.
    std::function<std::string(uint64_t X)> what = {};
};

// Where the grid reports.
struct GridReports {
    // Before the first point: the result as it stands, its settings as run.
    std::function<void(const model::Result&)> begin;
    ProgressFn progress;                                                     // before each point
    std::function<void(const model::SeriesKey&, const model::Point&)> point; // after each
    // A test measured in stages (the summary): the result as it stands after each stage, its
    // settings as updated and its points so far.
    std::function<void(const model::Result&)> partial = {};
};

// Measures one cell; nullopt when Cancel was set before its runs were done.
std::optional<model::Point> MeasureCell(const Cell& C, const RunRule& Rule, const TscClock& Clock,
                                        const CancelToken& Cancel);

// Runs every series into Out (points appended to its series, in order). Returns true when
// the whole grid was measured, false when it was stopped.
bool RunGrid(const std::vector<GridSeries>& Grid, const RunRule& Rule, const TscClock& Clock,
             const CancelToken& Cancel, const GridReports& Reports, model::Result& Out);

// "copy 2 threads 16M", "random 64K": what the progress bar shows.
std::string PointText(const model::SeriesKey& Key, uint64_t X);

} // namespace vemra::hierarchy
