/*
 * Measures how many cache misses one thread keeps in flight, by timing a chase over a growing
 * number of pointer chains and fitting the resulting curve. RunMlp checks and completes the
 * settings, maps the block on a pinned worker, then hands RunGrid a series whose cells relink the
 * block for each chain count and time it. BuildChains, the cell and ChaseChains share one vector
 * of chain positions, which each timed run moves on. The load counts must stay multiples of
 * ChainsGranule, or the time per load would be wrong. Once the grid is done, the best times go to
 * FitMissesInFlight and the samples to ResampledFitRange, and both end up in the result's
 * settings.
 */
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Placement.h"

#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"
#include "platform/CycleCounter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace vemra::hierarchy {

const char* const MissesInFlightExplanation =
    "One thread follows k independent random pointer chains through one block together, for\n"
    "k = 1, 2, 4, ... up to --max-chains. One chain is one miss at a time: its time per load\n"
    "is the latency. With k chains the core can have k misses on their way at once, and the\n"
    "time per load (a round over the chains divided by k) falls as 1/k until the core has no\n"
    "room for more (its fill buffers or miss queue are full); from there it stays level. The\n"
    "misses in flight are the k where the curve stops falling, found by fitting two segments\n"
    "to log ns over log k (a falling line, then a level one): that is what sets one thread's\n"
    "bandwidth from memory (lines over the level ns per load, the GB/s column). Each chain is\n"
    "a Sattolo cycle over its own part of the block, so no two chains share a line; the\n"
    "default block is the latency sweep's largest, in main memory. At k = 1 the figure is the\n"
    "latency sweep's at that size.";

namespace {

// The first bytes of each line hold the pointer to the next line. Index is a size_t, so the byte
// offset is computed at that width and not in the 32 bits of LineBytes.
void** ChainLine(std::byte* Base, size_t Index, uint32_t LineBytes) {
    return reinterpret_cast<void**>(Base + Index * LineBytes);
}

// The chase's last pointers go somewhere the compiler must keep.
thread_local void* volatile LastChainsPointer = nullptr;

// Asks the latency sweep to fill in its own defaults, so that the two tests keep the same largest
// size when the sweep's rule changes.
uint64_t DefaultSize(const Topology& Topo) {
    return LatencySettingsAsRun(LatencySettings{}, Topo).max_bytes;
}

std::vector<unsigned> DoublingCounts(unsigned MaxChains) {
    std::vector<unsigned> counts;
    // 32 gives 1, 2, 4, 8, 16, 32, and 0 gives an empty list. The test for 0 ends the loop when
    // doubling overflows: without it, a MaxChains of 2^31 or more would loop for ever on k = 0.
    for (unsigned k = 1; k <= MaxChains && k != 0; k *= 2)
        counts.push_back(k);
    return counts;
}

// Ticks of the time-stamp counter for Loads loads over Count chains; the fences keep the
// counter reads from passing the chase.
uint64_t TimedChains(void*** Chains, unsigned Count, uint64_t Loads) {
    platform::CounterFence();
    const uint64_t start = platform::ReadCounter();
    platform::CounterFence();
    ChaseChains(Chains, Count, Loads);
    platform::CounterFence();
    const uint64_t stop = platform::ReadCounter();
    return stop - start;
}

// This text goes into the result next to the figures, so it has to change together with the
// constants in FitMissesInFlight: the grid step, the 10 % fall and the two points on the level
// part.
const char* const FitMethod =
    "two segments fitted to log ns per load over log k by least squares: a line falling "
    "(slope at most 0) up to a break and level after it, meeting at the break, the break "
    "searched on a grid of 1/64 of a doubling between the first and the last k, kept over one "
    "level only where it lowers the Bayesian information criterion and falls by at least "
    "10 % (else the misses in flight are 1); the misses in flight are k at the break; found: at "
    "least two measured points lie on the level part, "
    "otherwise the time per load still fell at the largest k and the figure is a lower bound";

// "1 chain", "8 chains".
std::string ChainsText(uint64_t K) {
    return std::to_string(K) + (K == 1 ? " chain" : " chains");
}

} // namespace

// ---- settings --------------------------------------------------------------------------

MlpSettings MlpSettingsAsRun(const MlpSettings& Settings, const Topology& Topo) {
    MlpSettings run = Settings;
    // Only a size of 0 and an empty list are filled in, so settings already completed pass through
    // unchanged. A list given by the caller wins over max_chains.
    if (run.size_bytes == 0)
        run.size_bytes = DefaultSize(Topo);
    if (run.chain_counts.empty())
        run.chain_counts = DoublingCounts(run.max_chains);
    return run;
}

void CheckMlpSettings(const MlpSettings& Settings, const Topology& Topo) {
    const std::string allowedChains =
        "; allowed: a power of two from 1 to " + std::to_string(MaxChainsLimit);
    if (Settings.max_chains == 0)
        throw SettingError("max_chains", "0 chains measure nothing" + allowedChains);
    if (!std::has_single_bit(Settings.max_chains) || Settings.max_chains > MaxChainsLimit)
        throw SettingError("max_chains", std::to_string(Settings.max_chains) +
                                             " chains is not allowed" + allowedChains);
    CheckRunRule(Settings.repeats, Settings.min_run_seconds);
    // Completed only after max_chains has passed its check, which keeps the doubling list to at
    // most 11 counts (1 to 1024).
    const MlpSettings run = MlpSettingsAsRun(Settings, Topo);
    unsigned most = 1;
    for (const unsigned k : run.chain_counts) {
        // A list given by the caller need not hold powers of two: 3 or 12 chains pass, and
        // ChaseChains follows them in slots.
        if (k == 0 || k > MaxChainsLimit)
            throw SettingError("max_chains",
                               std::to_string(k) + " chains is not allowed" + allowedChains);
        most = std::max(most, k);
    }
    const uint64_t line = Topo.LineBytes();
    const uint64_t available = AvailableMemoryBytes();
    // Two lines a chain make the shortest cycle that moves between lines. With 64-byte lines, 32
    // chains need 2 * 64 * 32 = 4096 bytes, just the floor, while 1024 chains need 128K.
    const uint64_t least = std::max<uint64_t>(4096, 2 * line * most);
    const std::string allowed = "; allowed: " + SizeName(least) +
                                " (4K, and two lines for each of " + ChainsText(most) + ") up to " +
                                SizeName(available / 2) + " (half the memory available now)";
    if (run.size_bytes < least)
        throw SettingError("size", SizeName(run.size_bytes) + " is too small" + allowed);
    if (run.size_bytes > available / 2)
        throw SettingError("size", SizeName(run.size_bytes) +
                                       " is more than half the memory available now" + allowed);
    // BuildChains keeps line numbers in uint32_t. With 64-byte lines this refuses blocks from 256
    // GiB up.
    if (run.size_bytes / line > std::numeric_limits<uint32_t>::max())
        throw SettingError("size", SizeName(run.size_bytes) +
                                       " has more lines than a chain "
                                       "can number" +
                                       allowed);
    CheckMemoryNode(run.memory_node, run.size_bytes, Topo);
}

// The chain count is no part of the key, since it is the x of the points. RunMlp finds its series
// again by this key, so both uses must pass the same settings.
model::SeriesKey MlpSeriesKey(const MlpSettings& Settings) {
    return {"mlp", "", 0, "random", PageModeName(Settings.pages)};
}

// ---- the chains ------------------------------------------------------------------------

std::vector<void**> BuildChains(std::byte* Base, size_t Lines, uint32_t LineBytes, unsigned Chains,
                                ChainRng& Rng, const CancelToken* Cancel) {
    // How often the shuffle looks for a stop: after each stretch of this many swaps (about a
    // millisecond), so that the swaps' own loop carries no test.
    constexpr size_t SwapsBetweenStopChecks = size_t{1} << 16;
    // The max only avoids a division by zero: with 0 chains the loop below does not run and the
    // result is empty. 1000 lines in 3 chains give 333 each and leave one unused. Fewer lines than
    // chains also give an empty result.
    const size_t perChain = Lines / std::max(Chains, 1u);
    std::vector<void**> starts;
    if (perChain == 0)
        return starts;
    // Sattolo's algorithm over the part's line numbers: next[i] is the line after line i, one
    // cycle through all of them. The pointers are then written in address order.
    std::vector<uint32_t> next(perChain);
    for (unsigned c = 0; c < Chains; ++c) {
        std::iota(next.begin(), next.end(), 0u);
        // Number i swaps with one drawn among those below it: drawn ahead.
        DrawnAhead partners(
            Rng, perChain - 1, [perChain](size_t K) { return perChain - 1 - K; },
            [&next](size_t Drawn) { return &next[Drawn]; });
        // The partner is strictly below i, which is what makes one single cycle; allowing i itself
        // could leave several short ones. Draw K is bounded by perChain - 1 - K, so Take must be
        // called exactly once per i, going down: for 4 lines the bounds are 3, 2, 1.
        for (size_t i = perChain - 1; i > 0;) {
            // With i = 100000 the first stretch ends at 34464 and the second at 0; the clamp keeps
            // the unsigned subtraction from wrapping.
            const size_t stretchEnd = i > SwapsBetweenStopChecks ? i - SwapsBetweenStopChecks : 0;
            for (; i > stretchEnd; --i)
                std::swap(next[i], next[partners.Take()]);
            // The chains already linked are dropped too, so a caller sees either all of them or an
            // empty vector, never a part.
            if (Cancel && Cancel->Cancelled())
                return {};
        }
        std::byte* part = Base + c * perChain * LineBytes;
        for (size_t i = 0; i < perChain; ++i)
            *ChainLine(part, i, LineBytes) = ChainLine(part, next[i], LineBytes);
        // Any line would do as the start, since the cycle passes through all lines of the part.
        starts.push_back(ChainLine(part, 0, LineBytes));
    }
    return starts;
}

// A multiple of ChainsUnroll fills whole passes of the unrolled loops, and a multiple of Count
// moves every chain equally far. 8 chains give 16, 32 give 32, and 3 give 48.
uint64_t ChainsGranule(unsigned Count) {
    return std::lcm(uint64_t{Count}, ChainsUnroll);
}

// The divisions drop any remainder without notice, while the caller still divides the time by all
// of Loads; hence the granule. 160 loads over 8 chains are 10 passes, 48 loads over 3 chains are
// 16 rounds.
void ChaseChains(void*** Chains, unsigned Count, uint64_t Loads) {
    switch (Count) {
    case 1:
        ChaseChains1(Chains, Loads / ChainsUnroll);
        return;
    case 2:
        ChaseChains2(Chains, Loads / ChainsUnroll);
        return;
    case 4:
        ChaseChains4(Chains, Loads / ChainsUnroll);
        return;
    case 8:
        ChaseChains8(Chains, Loads / ChainsUnroll);
        return;
    default:
        ChaseChainsInSlots(Chains, Count, Loads / Count);
        return;
    }
}

Cell ChainsCell(std::vector<void**>& Positions, size_t LinesPerChain, uint32_t LineBytes,
                const TscClock& Clock) {
    // Positions must not be empty: a count of 0 makes the granule 0, and the next step divides by
    // the count.
    const auto count = static_cast<unsigned>(Positions.size());
    const uint64_t granule = ChainsGranule(count);
    // A whole cycle of every chain: each chain steps through all its lines.
    const uint64_t cycleLoads = count * std::lcm(uint64_t{LinesPerChain}, granule / count);
    const double hz = Clock.ticks_per_second;
    Cell cell;
    // Positions is held by reference, so each run goes on where the last one stopped instead of
    // chasing lines it has just loaded.
    cell.run = [&Positions, count](uint64_t Loads) {
        return TimedChains(Positions.data(), count, Loads);
    };
    cell.figure = [](uint64_t Loads, double Seconds) {
        return Seconds / static_cast<double>(Loads) * 1e9;
    };
    // Once round every chain first, so that every line is where a chase leaves it; a block far
    // beyond the caches needs no more than a stretch of it, since every load misses anyway.
    cell.first_units =
        RoundUp(std::min(uint64_t{count} * LinesPerChain, ChainsWarmupLoads), granule);
    cell.granule = granule;
    // Whole cycles are taken when they add at most a quarter. With a cycle of 8000, 30000 loads
    // become 32000, but 10000 stay, as 16000 is over the limit of 12500. A whole cycle is itself a
    // multiple of the granule.
    cell.prefer = [cycleLoads](uint64_t Loads) {
        const uint64_t whole = RoundUp(Loads, cycleLoads);
        return whole <= Loads + Loads / 4 ? whole : Loads;
    };
    // Bytes per nanosecond equal 10^9 bytes per second: 64-byte lines at 4 ns give 16 GB/s, and at
    // 3 GHz the same 4 ns are 12 ticks.
    cell.finish = [hz, LineBytes](model::Point& P) {
        P.extra.emplace_back("gb_s", P.best > 0 ? LineBytes / P.best : 0.0);
        P.extra.emplace_back("tsc_ticks", P.best * 1e-9 * hz);
    };
    return cell;
}

// ---- the fit ---------------------------------------------------------------------------

MlpFit FitMissesInFlight(const std::vector<MlpCurvePoint>& Curve) {
    MlpFit fit;
    std::vector<double> x, y;
    for (const MlpCurvePoint& p : Curve)
        if (p.chains >= 1 && p.ns > 0) {
            // Points without a positive time have no logarithm and are left out; fit.points counts
            // those kept.
            x.push_back(std::log(p.chains));
            y.push_back(std::log(p.ns));
        }
    fit.points = x.size();
    // The model has a level, a slope and a break, so fewer than three points cannot settle it. The
    // fit goes back with measured still false.
    if (x.size() < 3)
        return fit;
    const double first = *std::min_element(x.begin(), x.end());
    const double last = *std::max_element(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double bestSse = std::numeric_limits<double>::infinity();
    double bestBreak = first, bestLevel = 0, bestSlope = 0;
    // The break on a grid of 1/64 of a doubling; for each, the level and the slope by least
    // squares with the regressor min(x - break, 0).
    const double step = std::log(2.0) / 64;
    // Half a step of slack keeps rounding in the repeated additions from losing the last break.
    // From 1 to 32 chains the grid has 5 * 64 + 1 = 321 breaks.
    for (double b = first; b <= last + step / 2; b += step) {
        double su = 0, suu = 0, sy = 0, suy = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            // Zero from the break on and negative before it, which makes the two segments meet at
            // the break. For a break at 8, k = 2 gives ln 2 - ln 8 = -1.39 and k = 16 gives 0.
            const double u = std::min(x[i] - b, 0.0);
            su += u;
            suu += u * u;
            sy += y[i];
            suy += u * y[i];
        }
        // At the first break every u is 0 and so is the determinant: no slope can be found there,
        // and the fit is the plain mean.
        const double det = n * suu - su * su;
        double slope = det > 1e-12 ? (n * suy - su * sy) / det : 0.0;
        slope = std::min(slope, 0.0); // the time per load does not rise with more chains here
        // Computed after the slope is clamped, so that the level is the best one for the slope in
        // use; with slope 0 it is the mean.
        const double level = (sy - slope * su) / n;
        double sse = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double r = y[i] - (level + slope * std::min(x[i] - b, 0.0));
            sse += r * r;
        }
        // The tiny margin lets the smallest break win a tie, so that rounding noise does not move
        // the break along a stretch of equal fits.
        if (sse < bestSse * (1 - 1e-12)) {
            bestSse = sse;
            bestBreak = b;
            bestLevel = level;
            bestSlope = slope;
        }
    }
    fit.measured = true;
    // The two segments must earn their two further parameters over one level (by the Bayesian
    // information criterion) and fall by at least a tenth: otherwise the curve is level within
    // its noise, one miss at a time.
    const double mean = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double levelSse = 0;
    for (const double yi : y)
        levelSse += (yi - mean) * (yi - mean);
    // The first test avoids dividing by 0 on a perfectly level curve, the second the logarithm of
    // 0 on an exact fit. With 6 points the two segments must bring the squared error below about
    // 55 % of the level's.
    const bool earned =
        levelSse > 0 && (bestSse <= 0 || n * std::log(bestSse / levelSse) + 2 * std::log(n) < 0);
    // The fitted time at the smallest k over the level's time. Slope -1 with a break at 8 gives 8;
    // slope -0.04 gives 8^0.04 = 1.09 and is refused.
    const bool falls = std::exp(-bestSlope * (bestBreak - first)) >= 1.1;
    if (!earned || !falls) {
        // All three change together, so that the plateau and the residual reported below belong to
        // the level line and not to the rejected fit.
        bestSlope = 0;
        bestLevel = mean;
        bestSse = levelSse;
    }
    fit.slope = bestSlope;
    // A level fit has no break of its own: the time per load never fell, one miss at a time.
    if (bestSlope == 0)
        bestBreak = first;
    fit.chains = std::exp(bestBreak);
    fit.plateau_ns = std::exp(bestLevel);
    // k = 1 is 0 on the log axis, so this extends the falling line when the curve starts at a
    // larger k. A plateau of 10 ns, slope -1 and a break at 8 give 80 ns.
    fit.ns_one = std::exp(bestLevel + bestSlope * std::min(-bestBreak, 0.0));
    fit.rms_log = std::sqrt(bestSse / n);
    // The break is a sum of many steps, so the tolerance keeps a k lying right on it from being
    // missed.
    for (const double xi : x)
        if (xi >= bestBreak - 1e-9)
            ++fit.points_on_plateau;
    // With counts up to 32, a break at 16 has 16 and 32 on the level part and is found; a break at
    // 20 has only 32. A level fit breaks at the first k, so all its points count.
    fit.found = fit.points_on_plateau >= 2;
    return fit;
}

nlohmann::json MlpFitJson(const MlpFit& Fit, const MlpFitRange& Range) {
    // This short form has none of the figures, so a reader of the result must look at "measured"
    // first.
    if (!Fit.measured)
        return {{"measured", false},
                {"points", Fit.points},
                {"method", "too few points to fit (at least 3 chain counts are needed)"}};
    nlohmann::json fit = {{"measured", true},
                          {"chains", Fit.chains},
                          {"found", Fit.found},
                          {"slope", Fit.slope},
                          {"plateau_ns", Fit.plateau_ns},
                          {"ns_one_chain", Fit.ns_one},
                          {"rms_log_residual", Fit.rms_log},
                          {"points", Fit.points},
                          {"points_on_plateau", Fit.points_on_plateau},
                          {"method", FitMethod}};
    if (Range.resamples > 0) {
        fit["chains_low"] = Range.low;
        fit["chains_high"] = Range.high;
        fit["resamples"] = Range.resamples;
    }
    return fit;
}

// ---- the run ---------------------------------------------------------------------------

model::Result RunMlp(const MlpSettings& Settings, const Topology& Topo, const TscClock& Clock,
                     const CancelToken& Cancel, const GridReports& Reports) {
    CheckMlpSettings(Settings, Topo);
    // Written as a negation so that a rate that is not a number is refused as well as zero and
    // negative ones.
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    const MlpSettings settings = MlpSettingsAsRun(Settings, Topo);
    const uint32_t line = Topo.LineBytes();
    const size_t lines = settings.size_bytes / line;

    // The block is mapped and every chain built on the chasing processor: the system places
    // the pages near the processor that uses them.
    const unsigned chaseId = Topo.UsableProcessorId(0);
    WorkerTeam chaser({chaseId});
    // Optional because the buffer has to be constructed inside the worker's call, not here on the
    // caller's thread.
    std::optional<Buffer> block;
    chaser.Run([&](unsigned) {
        block.emplace(settings.size_bytes, settings.pages, &Cancel, settings.memory_node);
    });

    model::Result result;
    result.test = "mlp";
    result.settings = {
        {"size_bytes", settings.size_bytes},
        {"block_bytes", block->Size()},
        {"pages", PageModeName(settings.pages)},
        {"huge_page_bytes_obtained", block->HugeBytesObtained()},
        {"pattern", "random"},
        {"max_chains", settings.max_chains},
        {"chains", settings.chain_counts},
        {"chain_rule", "each chain a Sattolo cycle over its own part of the block (the block's "
                       "lines divided by k, the rest unused): no two chains share a line"},
        {"repeats", settings.repeats},
        {"min_run_seconds", settings.min_run_seconds},
        {"line_bytes", line},
        {"threads_pinned", chaser.Pinned()},
        {"chase_processor", chaseId},
        {"figures", "x: chains; ns: best of the repeats, nanoseconds per load (the time of a "
                    "round over the chains divided by their count); ns_median: their median; "
                    "cv: their standard deviation over their mean; gb_s: 10^9 bytes of lines "
                    "per second at the best ns; tsc_ticks: the best in time-stamp counter "
                    "ticks per load; samples: each timed run's ns per load"},
    };
    AddPlacement(result.settings, block->Node(), block->NodeBytesObtained());

    // One generator serves all chain counts in turn, so the layout for a given k depends on the
    // seed and on the counts built before it.
    ChainRng rng(settings.seed);
    std::vector<void**> positions;
    GridSeries series;
    series.key = MlpSeriesKey(settings);
    series.xs.assign(settings.chain_counts.begin(), settings.chain_counts.end());
    series.what = [](uint64_t K) { return ChainsText(K); };
    series.enter = [&] {
        // Each k relinks the same block and replaces positions, so a cell must not be run any more
        // once the next one is built.
        return [&](uint64_t K) {
            const auto count = static_cast<unsigned>(K);
            chaser.Run([&](unsigned) {
                positions = BuildChains(block->Data(), lines, line, count, rng, &Cancel);
            });
            // Stopped while building: the grid sees the stop before it measures this cell.
            if (positions.empty())
                return Cell{};
            // lines / count has to match the division in BuildChains, or the cell's idea of a
            // whole cycle would be wrong.
            Cell cell = ChainsCell(positions, lines / count, line, Clock);
            // The old run is copied into the new one, which sends it to the pinned worker. The
            // ticks are read inside that call, so handing the work over is not part of the time.
            cell.run = [&chaser, chase = cell.run](uint64_t Loads) {
                uint64_t ticks = 0;
                chaser.Run([&](unsigned) { ticks = chase(Loads); });
                return ticks;
            };
            return cell;
        };
    };
    RunRule rule;
    rule.min_run_seconds = settings.min_run_seconds;
    rule.repeats = settings.repeats;
    result.complete = RunGrid({series}, rule, Clock, Cancel, Reports, result);
    if (!positions.empty())
        LastChainsPointer = positions.front();

    std::vector<MlpCurvePoint> curve;
    std::vector<MlpCurveRuns> runs;
    // Whatever points the result holds are fitted, even after a stop; without a series the curve
    // is empty and the fit is reported as not measured.
    if (const model::Series* measured = result.FindSeries(series.key))
        for (const model::Point& p : measured->points) {
            curve.push_back({static_cast<double>(p.x), p.best});
            runs.push_back({static_cast<double>(p.x), p.samples});
        }
    result.settings["misses_in_flight"] =
        MlpFitJson(FitMissesInFlight(curve), ResampledFitRange(runs));
    return result;
}

} // namespace vemra::hierarchy
