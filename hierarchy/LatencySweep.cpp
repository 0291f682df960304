#include "hierarchy/LatencySweep.h"

#include "hierarchy/Placement.h"

#include "hierarchy/Sizes.h"
#include "platform/CycleCounter.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <unistd.h>

namespace vemra::hierarchy {

std::string ChasePatternName(ChasePattern Pattern) {
    switch (Pattern) {
    case ChasePattern::Sequential:
        return "sequential";
    case ChasePattern::Stride:
        return "stride";
    case ChasePattern::Page:
        return "page";
    case ChasePattern::Random:
        break;
    }
    return "random";
}

namespace {

const char* const PatternsAllowed = "allowed: random, sequential, page, stride:N (N bytes, a "
                                    "multiple of 8 from 8 to 4096)";

} // namespace

ChasePattern ParseChasePattern(std::string_view Text) {
    if (Text == "random")
        return ChasePattern::Random;
    if (Text == "sequential")
        return ChasePattern::Sequential;
    if (Text == "page")
        return ChasePattern::Page;
    throw SettingError("pattern", "'" + std::string(Text) + "' is not known; " + PatternsAllowed);
}

void SetChasePattern(LatencySettings& Settings, std::string_view Text) {
    constexpr std::string_view Prefix = "stride:";
    if (Text.substr(0, Prefix.size()) != Prefix) {
        Settings.pattern = ParseChasePattern(Text);
        Settings.stride_bytes = 0;
        return;
    }
    const std::string_view digits = Text.substr(Prefix.size());
    uint64_t bytes = 0;
    bool whole = !digits.empty() && digits.size() <= 9;
    for (const char c : digits)
        whole = whole && c >= '0' && c <= '9';
    if (whole)
        for (const char c : digits)
            bytes = bytes * 10 + static_cast<uint64_t>(c - '0');
    if (!whole || bytes < MinStrideBytes || bytes > MaxStrideBytes || bytes % 8 != 0)
        throw SettingError("pattern", "stride '" + std::string(digits) +
                                          "' is not allowed; allowed: a multiple of 8 bytes "
                                          "from 8 to 4096");
    Settings.pattern = ChasePattern::Stride;
    Settings.stride_bytes = static_cast<uint32_t>(bytes);
}

std::string ChasePatternText(const LatencySettings& Settings) {
    if (Settings.pattern == ChasePattern::Stride)
        return "stride:" + std::to_string(Settings.stride_bytes);
    return ChasePatternName(Settings.pattern);
}

uint64_t PatternPageBytes(PageMode Pages) {
    if (Pages == PageMode::Huge2M)
        return HugePageBytes;
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 4096;
}

namespace {

void** Place(std::byte* Base, size_t Index, const ChainPlaces& Places) {
    return reinterpret_cast<void**>(Base + Index * Places.spacing +
                                    Index % Places.turns * Places.shift);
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

void** ExtendChainAt(std::byte* Base, size_t OldCount, size_t Count, const ChainPlaces& Places,
                     ChainRng& Rng) {
    if (Count == 0)
        return nullptr;
    if (OldCount == 0) {
        *Place(Base, 0, Places) = Place(Base, 0, Places);
        OldCount = 1;
    }
    if (!Places.random) {
        // The last pointer of the old cycle leads on to the new ones, the last of which
        // closes the cycle at the first.
        for (size_t i = OldCount; i < Count; ++i)
            *Place(Base, i - 1, Places) = Place(Base, i, Places);
        *Place(Base, Count - 1, Places) = Place(Base, 0, Places);
    } else {
        // Line i goes after a line drawn among the i before it (and, over 4k pages, a TLB
        // miss too): drawn ahead.
        DrawnAhead draws(
            Rng, Count - OldCount, [OldCount](size_t K) { return OldCount + K; },
            [&](size_t Drawn) { return Place(Base, Drawn, Places); });
        for (size_t i = OldCount; i < Count; ++i) {
            void** const after = Place(Base, draws.Take(), Places);
            void** added = Place(Base, i, Places);
            *added = *after;
            *after = added;
        }
    }
    return Place(Base, 0, Places);
}

ChainPlaces LinePlaces(uint32_t LineBytes, ChasePattern Pattern) {
    ChainPlaces places;
    places.spacing = LineBytes;
    places.random = Pattern != ChasePattern::Sequential && Pattern != ChasePattern::Stride;
    return places;
}

void** ExtendChain(std::byte* Base, size_t OldLines, size_t Lines, uint32_t LineBytes,
                   ChasePattern Pattern, ChainRng& Rng) {
    return ExtendChainAt(Base, OldLines, Lines, LinePlaces(LineBytes, Pattern), Rng);
}

ChainPlaces ChainPlacesOf(const LatencySettings& Settings) {
    ChainPlaces places;
    places.spacing = Settings.line_bytes;
    places.random = Settings.pattern == ChasePattern::Random;
    if (Settings.pattern == ChasePattern::Stride) {
        places.spacing = Settings.stride_bytes;
    } else if (Settings.pattern == ChasePattern::Page) {
        // One pointer a page, in a random cycle; page i's on line i mod (lines a page), so that
        // the pointers fill the sets of a cache evenly instead of all sharing the first one.
        places.spacing = PatternPageBytes(Settings.pages);
        places.shift = Settings.line_bytes;
        places.turns = std::max<uint64_t>(places.spacing / Settings.line_bytes, 1);
        places.random = true;
    }
    return places;
}

void** BuildChain(std::byte* Base, size_t Lines, uint32_t LineBytes, ChasePattern Pattern,
                  ChainRng& Rng) {
    return ExtendChain(Base, 0, Lines, LineBytes, Pattern, Rng);
}

size_t GrowChain(std::byte* Base, size_t OldLines, size_t Lines, const ChainPlaces& Places,
                 ChainRng& Rng, const CancelToken& Cancel, void**& Position) {
    // A million random insertions take about a tenth of a second; a block of gigabytes
    // grows by tens of millions of lines at once.
    constexpr size_t Piece = size_t{1} << 20;
    size_t grown = OldLines;
    while (grown < Lines && !Cancel.Cancelled()) {
        const size_t next = std::min(Lines, grown + Piece);
        Position = ExtendChainAt(Base, grown, next, Places, Rng);
        grown = next;
    }
    return grown;
}

void CheckLatencySettings(const LatencySettings& Settings, const Topology& Topo) {
    CheckRunRule(Settings.repeats, Settings.min_run_seconds);
    if (Settings.points_per_octave < 1 || Settings.points_per_octave > 64)
        throw SettingError("points_per_octave", "points per octave " +
                                                    std::to_string(Settings.points_per_octave) +
                                                    " is not allowed; allowed: 1 to 64");
    const uint32_t line = LineBytesOf(Settings, Topo);
    if (line < sizeof(void*) || (line & (line - 1)) != 0)
        throw SettingError("line_bytes", "line size " + std::to_string(line) +
                                             " is not allowed; allowed: a power of two of at "
                                             "least " +
                                             std::to_string(sizeof(void*)));
    if (Settings.min_bytes < line)
        throw SettingError("min_size", "smallest size " + SizeName(Settings.min_bytes) +
                                           " is below one line of " + std::to_string(line) +
                                           " bytes");
    if (Settings.pattern == ChasePattern::Stride &&
        (Settings.stride_bytes < MinStrideBytes || Settings.stride_bytes > MaxStrideBytes ||
         Settings.stride_bytes % 8 != 0))
        throw SettingError("pattern", "stride " + std::to_string(Settings.stride_bytes) +
                                          " is not allowed; allowed: a multiple of 8 bytes from "
                                          "8 to 4096");
    const uint64_t available = AvailableMemoryBytes();
    const uint64_t maxBytes = MaxBytesOf(Settings, Topo, available);
    // The page pattern needs two pages at least: one page is one load over and over.
    if (Settings.pattern == ChasePattern::Page && maxBytes < 2 * PatternPageBytes(Settings.pages))
        throw SettingError("max_size", "largest block " + SizeName(maxBytes) +
                                           " is one page or less; the page pattern needs at "
                                           "least two pages (" +
                                           SizeName(2 * PatternPageBytes(Settings.pages)) + ")");
    CheckMaxBytes(maxBytes, Settings.min_bytes, available);
    CheckMemoryNode(Settings.memory_node, maxBytes, Topo);
}

LatencySettings LatencySettingsAsRun(const LatencySettings& Settings, const Topology& Topo) {
    LatencySettings run = Settings;
    run.line_bytes = LineBytesOf(Settings, Topo);
    run.max_bytes = MaxBytesOf(Settings, Topo, AvailableMemoryBytes());
    return run;
}

model::SeriesKey LatencySeriesKey(const LatencySettings& Settings) {
    return {"latency-sweep", "", 0, ChasePatternText(Settings), PageModeName(Settings.pages)};
}

namespace {

// Ticks of the time-stamp counter for Steps loads from Position, which moves on. The
// fences keep the counter reads from passing the chase: the second waits until the last
// load has delivered its value.
uint64_t TimedChase(void**& Position, uint64_t Steps) {
    platform::CounterFence();
    const uint64_t start = platform::ReadCounter();
    platform::CounterFence();
    Position = ChaseChain(Position, Steps);
    platform::CounterFence();
    const uint64_t stop = platform::ReadCounter();
    return stop - start;
}

// The chase's last pointer goes somewhere the compiler must keep; one per thread, so that
// sweeps on several threads share nothing.
thread_local void* volatile LastPointer = nullptr;

nlohmann::json SettingsJson(const LatencySettings& S, uint64_t HugeBytes, uint64_t BlockBytes) {
    nlohmann::json settings = {
        {"max_bytes", S.max_bytes},
        {"min_bytes", S.min_bytes},
        {"pages", PageModeName(S.pages)},
        {"pattern", ChasePatternText(S)},
        {"repeats", S.repeats},
        {"huge_page_bytes_obtained", HugeBytes},
        {"block_bytes", BlockBytes},
        {"line_bytes", S.line_bytes},
        {"points_per_octave", S.points_per_octave},
        {"min_run_seconds", S.min_run_seconds},
        {"figures", "ns: best of the repeats, nanoseconds per dependent load; ns_median: their "
                    "median; cv: their standard deviation over their mean; tsc_ticks: the best "
                    "in time-stamp counter ticks per load; samples: each timed run's ns per load"},
    };
    if (S.pattern == ChasePattern::Stride)
        settings["stride_bytes"] = S.stride_bytes;
    if (S.pattern == ChasePattern::Page) {
        const uint64_t page = PatternPageBytes(S.pages);
        settings["page_bytes"] = page;
        settings["x"] = "bytes spanned: the pages touched times page_bytes (" +
                        std::to_string(page) + "), one load per page";
    }
    return settings;
}

} // namespace

Cell ChaseCell(void**& Position, size_t Lines, const TscClock& Clock) {
    const uint64_t cycleSteps = std::lcm(static_cast<uint64_t>(Lines), ChaseUnroll);
    const double hz = Clock.ticks_per_second;
    Cell cell;
    cell.run = [&Position](uint64_t Steps) { return TimedChase(Position, Steps); };
    cell.figure = [](uint64_t Steps, double Seconds) {
        return Seconds / static_cast<double>(Steps) * 1e9;
    };
    // Once round the whole cycle first, so that every line is where a chase leaves it; where
    // that takes longer than ChaseWarmupSeconds (a block far beyond the caches), a stretch of
    // the cycle that long, which replaces whatever the caches held all the same.
    cell.first_units = RoundUp(Lines, ChaseUnroll);
    cell.first_seconds = ChaseWarmupSeconds;
    cell.granule = ChaseUnroll;
    // Whole cycles (which are whole unrolled passes too) when that costs at most a quarter
    // more, so that every line is loaded equally often; otherwise, for long cycles, a stretch
    // of the cycle, which for the random pattern is as random as all of it.
    cell.prefer = [cycleSteps](uint64_t Steps) {
        const uint64_t whole = RoundUp(Steps, cycleSteps);
        return whole <= Steps + Steps / 4 ? whole : Steps;
    };
    cell.finish = [hz](model::Point& P) { P.extra.emplace_back("tsc_ticks", P.best * 1e-9 * hz); };
    return cell;
}

model::Result RunLatencySweep(const LatencySettings& Settings, const Topology& Topo,
                              const TscClock& Clock, const CancelToken& Cancel,
                              const GridReports& Reports) {
    CheckLatencySettings(Settings, Topo);
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");

    const LatencySettings settings = LatencySettingsAsRun(Settings, Topo);
    const uint32_t line = settings.line_bytes;
    const ChainPlaces places = ChainPlacesOf(settings);
    GridSeries series;
    series.key = LatencySeriesKey(settings);
    // The page pattern's blocks are whole pages, two at least.
    const bool paged = settings.pattern == ChasePattern::Page;
    series.xs = paged ? SweepSizes(std::max(settings.min_bytes, 2 * places.spacing),
                                   settings.max_bytes, settings.points_per_octave, places.spacing)
                      : SweepSizes(settings.min_bytes, settings.max_bytes,
                                   settings.points_per_octave, line);

    // One block for the whole sweep, every page touched now; each point uses its start, and
    // the chain grows through it point by point.
    const Buffer block(series.xs.back(), settings.pages, &Cancel, settings.memory_node);
    model::Result result;
    result.test = "latency-sweep";
    result.settings = SettingsJson(settings, block.HugeBytesObtained(), block.Size());
    AddPlacement(result.settings, block.Node(), block.NodeBytesObtained());

    ChainRng rng(settings.seed);
    size_t chainLines = 0;
    void** position = nullptr;
    series.enter = [&] {
        return [&](uint64_t Bytes) {
            const size_t lines = std::max<size_t>(Bytes / places.spacing, 1);
            chainLines = GrowChain(block.Data(), chainLines, lines, places, rng, Cancel, position);
            return ChaseCell(position, lines, Clock);
        };
    };
    RunRule rule;
    rule.min_run_seconds = settings.min_run_seconds;
    rule.repeats = settings.repeats;
    result.complete = RunGrid({series}, rule, Clock, Cancel, Reports, result);
    LastPointer = position;
    return result;
}

} // namespace vemra::hierarchy
