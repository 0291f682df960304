#include "hierarchy/LatencySweep.h"

#include "hierarchy/Sizes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <x86intrin.h>

namespace vemra::hierarchy {

std::string ChasePatternName(ChasePattern Pattern) {
    return Pattern == ChasePattern::Sequential ? "sequential" : "random";
}

ChasePattern ParseChasePattern(std::string_view Text) {
    if (Text == "random")
        return ChasePattern::Random;
    if (Text == "sequential")
        return ChasePattern::Sequential;
    throw SettingError("pattern '" + std::string(Text) +
                       "' is not known; allowed: random, sequential");
}

namespace {

void** Line(std::byte* Base, size_t Index, uint32_t LineBytes) {
    return reinterpret_cast<void**>(Base + Index * LineBytes);
}

// The largest block of the sweep: the user's maximum, or the default cut to what the
// machine has free now.
uint64_t MaxBytesOf(const LatencySettings& Settings, const Topology& Topo, uint64_t Available) {
    if (Settings.max_bytes != 0)
        return Settings.max_bytes;
    return std::min(DefaultMaxBytes(Topo), Available / 2);
}

uint32_t LineBytesOf(const LatencySettings& Settings, const Topology& Topo) {
    return Settings.line_bytes != 0 ? Settings.line_bytes : Topo.LineBytes();
}

} // namespace

void** ExtendChain(std::byte* Base, size_t OldLines, size_t Lines, uint32_t LineBytes,
                   ChasePattern Pattern, ChainRng& Rng) {
    if (Lines == 0)
        return nullptr;
    if (OldLines == 0) {
        *Line(Base, 0, LineBytes) = Line(Base, 0, LineBytes);
        OldLines = 1;
    }
    if (Pattern == ChasePattern::Sequential) {
        // The last line of the old cycle leads on to the new lines, the last of which
        // closes the cycle at the first line.
        for (size_t i = OldLines; i < Lines; ++i)
            *Line(Base, i - 1, LineBytes) = Line(Base, i, LineBytes);
        *Line(Base, Lines - 1, LineBytes) = Line(Base, 0, LineBytes);
    } else {
        for (size_t i = OldLines; i < Lines; ++i) {
            void** after = Line(Base, Rng.Below(i), LineBytes);
            void** added = Line(Base, i, LineBytes);
            *added = *after;
            *after = added;
        }
    }
    return Line(Base, 0, LineBytes);
}

void** BuildChain(std::byte* Base, size_t Lines, uint32_t LineBytes, ChasePattern Pattern,
                  ChainRng& Rng) {
    return ExtendChain(Base, 0, Lines, LineBytes, Pattern, Rng);
}

void CheckLatencySettings(const LatencySettings& Settings, const Topology& Topo) {
    if (Settings.repeats < 1)
        throw SettingError("repeats " + std::to_string(Settings.repeats) +
                           " is not allowed; allowed: 1 or more");
    if (Settings.points_per_octave < 1 || Settings.points_per_octave > 64)
        throw SettingError("points per octave " + std::to_string(Settings.points_per_octave) +
                           " is not allowed; allowed: 1 to 64");
    if (!(Settings.min_run_seconds > 0) || !(Settings.min_run_seconds <= 60))
        throw SettingError("the shortest timed run must last more than 0 and at most 60 s");
    const uint32_t line = LineBytesOf(Settings, Topo);
    if (line < sizeof(void*) || (line & (line - 1)) != 0)
        throw SettingError("line size " + std::to_string(line) +
                           " is not allowed; allowed: a power of two of at least " +
                           std::to_string(sizeof(void*)));
    if (Settings.min_bytes < line)
        throw SettingError("smallest size " + SizeName(Settings.min_bytes) +
                           " is below one line of " + std::to_string(line) + " bytes");
    const uint64_t available = AvailableMemoryBytes();
    CheckMaxBytes(MaxBytesOf(Settings, Topo, available), Settings.min_bytes, available);
}

namespace {

// Ticks of the time-stamp counter for Steps loads from Position, which moves on. The
// fences keep the counter reads from passing the chase: the second waits until the last
// load has delivered its value.
uint64_t TimedChase(void**& Position, uint64_t Steps) {
    _mm_lfence();
    const uint64_t start = __rdtsc();
    _mm_lfence();
    Position = ChaseChain(Position, Steps);
    _mm_lfence();
    const uint64_t stop = __rdtsc();
    return stop - start;
}

// The chase's last pointer goes somewhere the compiler must keep; one per thread, so that
// sweeps on several threads share nothing.
thread_local void* volatile LastPointer = nullptr;

uint64_t RoundUp(uint64_t Value, uint64_t To) {
    return (Value + To - 1) / To * To;
}

// Loads per timed run: enough for MinTicks at TicksPerLoad, with a margin. Whole cycles
// (which are whole unrolled passes too) when that costs at most a quarter more, so that
// every line is loaded equally often; otherwise, for long cycles, a stretch of the cycle,
// which for the random pattern is as random as all of it.
uint64_t RunSteps(double MinTicks, double TicksPerLoad, uint64_t CycleSteps) {
    const double wanted = 1.1 * MinTicks / std::max(TicksPerLoad, 1e-3);
    const uint64_t needed = RoundUp(static_cast<uint64_t>(std::ceil(wanted)), ChaseUnroll);
    const uint64_t whole = RoundUp(needed, CycleSteps);
    return whole <= needed + needed / 4 ? whole : needed;
}

} // namespace

LatencyResult RunLatencySweep(const LatencySettings& Settings, const Topology& Topo,
                              const TscClock& Clock, const CancelToken& Cancel,
                              const ProgressFn& OnProgress,
                              const std::function<void(const LatencyPoint&)>& OnPoint) {
    CheckLatencySettings(Settings, Topo);
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the time-stamp counter is not known");

    LatencyResult result;
    result.settings = Settings;
    result.settings.line_bytes = LineBytesOf(Settings, Topo);
    result.settings.max_bytes = MaxBytesOf(Settings, Topo, AvailableMemoryBytes());
    const uint32_t line = result.settings.line_bytes;
    const std::vector<uint64_t> sizes =
        SweepSizes(Settings.min_bytes, result.settings.max_bytes, Settings.points_per_octave, line);

    // One block for the whole sweep, every page touched now; each point uses its start.
    const Buffer block(sizes.back(), Settings.pages);
    result.block_bytes = block.Size();
    result.huge_page_bytes_obtained = block.HugeBytesObtained();

    ChainRng rng(Settings.seed);
    const double minTicks = Settings.min_run_seconds * Clock.ticks_per_second;
    size_t chainLines = 0;
    void** position = nullptr;
    for (size_t index = 0; index < sizes.size(); ++index) {
        if (Cancel.Cancelled())
            return result;
        if (OnProgress)
            OnProgress({index, sizes.size(), SizeName(sizes[index])});

        const size_t lines = sizes[index] / line;
        void** const first =
            ExtendChain(block.Data(), chainLines, lines, line, Settings.pattern, rng);
        chainLines = lines;
        const uint64_t cycleSteps = std::lcm(static_cast<uint64_t>(lines), ChaseUnroll);

        // Untimed: once round the whole cycle, so that every line is where a chase leaves
        // it; then longer stretches until one lasts long enough to tell the speed.
        position = first;
        uint64_t trial = RoundUp(lines, ChaseUnroll);
        uint64_t ticks = TimedChase(position, trial);
        while (static_cast<double>(ticks) < minTicks / 16 && trial < (uint64_t{1} << 40)) {
            trial *= 2;
            ticks = TimedChase(position, trial);
        }
        uint64_t steps = RunSteps(minTicks, static_cast<double>(ticks) / trial, cycleSteps);

        std::vector<double> ns, ticksPerLoad;
        int tooShort = 0;
        while (static_cast<int>(ns.size()) < Settings.repeats) {
            ticks = TimedChase(position, steps);
            // A run cut short by a wrong first guess of the speed is dropped and the length
            // set again from what it showed (a few times at most, when the clock is odd).
            if (static_cast<double>(ticks) < minTicks && ++tooShort <= 8) {
                steps = RunSteps(minTicks, static_cast<double>(ticks) / steps, cycleSteps);
                continue;
            }
            const double perLoad = static_cast<double>(ticks) / static_cast<double>(steps);
            ticksPerLoad.push_back(perLoad);
            ns.push_back(perLoad / Clock.ticks_per_second * 1e9);
        }

        const Summary summary = Summarize(ns, Better::Lower);
        LatencyPoint point;
        point.bytes = sizes[index];
        point.ns = summary.best;
        point.ns_median = summary.median;
        point.cv = summary.cv;
        point.tsc_ticks = *std::min_element(ticksPerLoad.begin(), ticksPerLoad.end());
        result.points.push_back(point);
        if (OnPoint)
            OnPoint(point);
    }
    LastPointer = position;
    result.complete = true;
    return result;
}

} // namespace vemra::hierarchy
