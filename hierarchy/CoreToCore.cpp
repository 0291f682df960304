/*
 * Measures how long a cache line takes to cross between every two of the chosen processors, and
 * names the class each pair falls in. Control starts at RunCoreToCore: it checks the settings,
 * lists the pairs, records what was chosen in the result and lays out a grid of series that
 * RunGrid then times. Each point of the grid starts its own team of two pinned threads, and
 * PairCell turns a number of round trips into the ticks they took and then into one-way
 * nanoseconds. All points share one PassLines, set back to zero before each timing. The parsers,
 * the estimate and the pinning check can be used ahead of a run, while SharedLevel and
 * PairClassName read the groups that GroupsAmong makes.
 */
#include "hierarchy/CoreToCore.h"

#include "hierarchy/ListText.h"
#include "platform/TrimBlanks.h"

#include "hierarchy/WorkerTeam.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace vemra::hierarchy {

// The minutes quoted at the end agree with EstimatedSeconds at the default settings, so a change
// to the default repeats, the shortest run or that formula has to be carried over to this text.
const char* const CoreToCoreExplanation =
    "Two threads, pinned to two processors, pass cache lines back and forth; half the round\n"
    "trip is the time a line takes to move from one processor's cache to the other's. Each\n"
    "unordered pair is measured once, taken to cost the same both ways, and shown in both\n"
    "halves of the table. --kind pingpong (the default): two lines, each written by one thread\n"
    "only; one stores a round number in its line, the other spins on loads of that line until\n"
    "it sees it and answers in its own (what a message between threads costs; the two-line\n"
    "ping-pong most core-to-core tools measure). --kind handoff: one line, which both store\n"
    "into: one stores a value, the other spins on loads until it sees it and stores its answer\n"
    "(what a flag both threads write costs). --kind cas: each thread spins on compare-and-swap\n"
    "until it takes one line from the value the other left (what handing over a lock costs;\n"
    "the failed attempts pull the line too). Two threads of one core share its caches and are\n"
    "fastest; cores sharing a cache come next; a line between packages or dies goes over their\n"
    "link and may cost ten times more. Pairs are classed by the innermost object hwloc shows\n"
    "they share. Each pair is timed in --repeats runs of at least 2 ms: 128 processors\n"
    "(8,128 pairs) take about 1.5 minutes a kind.";

namespace {

// The whole text has to be digits: from_chars takes no blank or sign before an unsigned number,
// and the test on end refuses anything left over, such as "3x". A number too large for unsigned
// comes back as an error, and 65535 is the largest accepted.
std::optional<unsigned> Number(const std::string& Text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() ||
        value >= MaxProcessor)
        return std::nullopt;
    return value;
}

const char* const PairsText = "each unordered pair measured once, the same both ways";

const char* const KindsAllowed = "use pingpong, handoff, cas or a list such as pingpong,cas";

// What each kind measures, and the published measure it comes closest to, for the result's
// settings: one line each.
const char* KindMeasures(HandoffKind Kind) {
    switch (Kind) {
    case HandoffKind::Pingpong:
        return "two lines, each written by one side only, a round number answered in the other "
               "line; one way is half the round trip, as in the two-line read/write ping-pong "
               "of c2clat and of core-to-core-latency";
    case HandoffKind::Handoff:
        return "one line stored into by both sides, each spinning on loads until it sees the "
               "other's value; one way is half the round trip; matches no common published "
               "measure (the two-line ping-pongs give each side a line of its own)";
    case HandoffKind::Cas:
        return "one line taken by compare-and-swap from the value the other side left; one way "
               "is half the round trip, as in core-to-core-latency's single-line CAS test";
    }
    return "";
}

} // namespace

// These names also serve as series keys and as keys in the result's settings, and
// ParseHandoffKinds accepts the same spellings, so a renamed kind has to change in both functions.
const char* HandoffKindName(HandoffKind Kind) {
    switch (Kind) {
    case HandoffKind::Pingpong:
        return "pingpong";
    case HandoffKind::Handoff:
        return "handoff";
    case HandoffKind::Cas:
        return "cas";
    }
    return "";
}

std::vector<HandoffKind> ParseHandoffKinds(std::string_view Text) {
    std::vector<HandoffKind> kinds;
    for (const std::string& name : SplitList(Text)) {
        const std::string part = Lowered(name);
        HandoffKind kind;
        if (part == "pingpong")
            kind = HandoffKind::Pingpong;
        else if (part == "handoff")
            kind = HandoffKind::Handoff;
        else if (part == "cas")
            kind = HandoffKind::Cas;
        else
            throw SettingError("kind", "unknown kind '" + part + "'; " + KindsAllowed);
        // Only the first mention of a kind is kept: "cas,pingpong,cas" gives cas, then pingpong. A
        // kind listed twice would have all its pairs timed twice.
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
    }
    return kinds;
}

std::vector<unsigned> ParseProcessorList(std::string_view Text) {
    const std::string allowed = "; use processor numbers and ranges, e.g. 0-3,6";
    std::vector<unsigned> ids;
    for (const std::string& part : SplitList(Text)) {
        // The split is at the first dash only. "1-2-3" leaves "2-3" as the second number, which
        // Number refuses, and "-3" leaves an empty first number, refused as well. Without a dash,
        // substr takes the whole part and the range is that one processor.
        const size_t dash = part.find('-');
        const auto first = Number(std::string(TrimBlanks(part.substr(0, dash))));
        const auto last = dash == std::string::npos
                              ? first
                              : Number(std::string(TrimBlanks(part.substr(dash + 1))));
        if (!first || !last)
            throw SettingError("cpus", "'" + part + "' is not a processor or range" + allowed);
        if (*last < *first)
            throw SettingError("cpus", "'" + part + "' is a reversed range" + allowed);
        // Number keeps both ends below MaxProcessor, which bounds the list one range can add and
        // keeps the counter from wrapping past the last value of unsigned, where this loop would
        // never end.
        for (unsigned id = *first; id <= *last; ++id)
            ids.push_back(id);
    }
    // unique drops only neighbours that are equal, so the sort must come first. Overlapping ranges
    // merge this way: "0-3,2-5" gives 0 to 5 once each. ProcessorPairs depends on the ascending
    // order to put the lower number first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Runs are found only between neighbours in the list, so the input should be ascending; numbers
// out of order are printed one by one. For {0, 1, 2, 3, 6}, j stops at index 3, "0-3" is written,
// and i goes on at index 4 for ",6". An empty list gives an empty text.
std::string ProcessorListText(const std::vector<unsigned>& Processors) {
    std::string text;
    for (size_t i = 0; i < Processors.size();) {
        size_t j = i;
        while (j + 1 < Processors.size() && Processors[j + 1] == Processors[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(Processors[i]) +
                (j > i ? "-" + std::to_string(Processors[j]) : "");
        i = j + 1;
    }
    return text;
}

// A list given in the settings is returned as it stands; its order and the absence of repeats come
// from ParseProcessorList. Only the topology's own list is sorted here.
std::vector<unsigned> ChosenProcessors(const CoreToCoreSettings& Settings, const Topology& Topo) {
    if (!Settings.cpus.empty())
        return Settings.cpus;
    std::vector<unsigned> ids = Topo.processor_ids;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Membership is tested before the count, so a processor that is not allowed is named, all such
// ones in a single message, even when the list is also too short.
void CheckCoreToCoreSettings(const CoreToCoreSettings& Settings, const Topology& Topo) {
    const std::string allowed = ProcessorListText(Topo.processor_ids);
    std::vector<unsigned> refused;
    for (const unsigned id : Settings.cpus)
        if (std::find(Topo.processor_ids.begin(), Topo.processor_ids.end(), id) ==
            Topo.processor_ids.end())
            refused.push_back(id);
    if (!refused.empty())
        throw SettingError("cpus", "processor" + std::string(refused.size() > 1 ? "s " : " ") +
                                       ProcessorListText(refused) +
                                       " not allowed; allowed: " + allowed);
    if (ChosenProcessors(Settings, Topo).size() < 2)
        throw SettingError("cpus", "core-to-core latency needs at least 2 processors; allowed: " +
                                       (allowed.empty() ? std::string("none") : allowed));
    if (Settings.kinds.empty())
        throw SettingError("kind", std::string("no kind given; ") + KindsAllowed);
    if (Settings.repeats < 1 || Settings.repeats > MaxRepeats)
        throw SettingError("repeats", std::to_string(Settings.repeats) +
                                          " timed runs; allowed: 1 to " +
                                          std::to_string(MaxRepeats));
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(Settings.min_run_seconds > 0 && Settings.min_run_seconds <= 10))
        throw SettingError("min_run_seconds", "allowed: more than 0 up to 10 seconds");
}

// n processors give n * (n - 1) / 2 pairs: {0, 2, 5} gives 0-2, 0-5 and 2-5. Pairs with the same
// first processor come out next to each other, which RunCoreToCore needs to gather them into one
// series.
std::vector<ProcessorPair> ProcessorPairs(const std::vector<unsigned>& Processors) {
    std::vector<ProcessorPair> pairs;
    for (size_t i = 0; i < Processors.size(); ++i)
        for (size_t j = i + 1; j < Processors.size(); ++j)
            pairs.push_back({Processors[i], Processors[j]});
    return pairs;
}

double EstimatedSeconds(const CoreToCoreSettings& Settings, size_t Pairs) {
    // The timed runs with MeasureCell's margin, its warm-up (an eighth of a run), and the
    // start of the pair's two threads.
    const double perPair = Settings.min_run_seconds * (1.1 * Settings.repeats + 0.2) + 0.0002;
    // At the defaults a pair takes 0.002 * (1.1 * 5 + 0.2) + 0.0002 = 0.0116 s, so 8,128 pairs of
    // one kind take about 94 s.
    return static_cast<double>(Pairs * Settings.kinds.size()) * perPair;
}

// All the processors are tried before anything is thrown, so the message names every refusal at
// once. RunCoreToCore does not call this; it tests each pair's own team as that team is made.
void CheckPinning(const std::vector<unsigned>& Processors) {
    std::vector<unsigned> refused;
    // One thread at a time: the system may refuse one processor and not another.
    for (const unsigned id : Processors)
        if (!WorkerTeam({id}).Pinned())
            refused.push_back(id);
    if (!refused.empty())
        throw SettingError("cpus", "the system refuses to pin threads to processor" +
                                       std::string(refused.size() > 1 ? "s " : " ") +
                                       ProcessorListText(refused) +
                                       "; unpinned, the figures would mean nothing");
}

// ---- the passes ----------------------------------------------------------------------------

void PassLine(HandoffKind Kind, PassLines& Lines, unsigned Side, uint64_t Rounds) {
    // Both sides must be called at the same time with the same Kind and Rounds, because each waits
    // for values the other stores; a side given more rounds would spin without end. For pingpong
    // and handoff, a Side other than 0 takes the answering part.
    switch (Kind) {
    case HandoffKind::Pingpong:
        Side == 0 ? PingpongAsk(Lines, Rounds) : PingpongAnswer(Lines, Rounds);
        return;
    case HandoffKind::Handoff:
        Side == 0 ? HandoffAsk(Lines, Rounds) : HandoffAnswer(Lines, Rounds);
        return;
    case HandoffKind::Cas:
        CasSide(Lines, Side, Rounds);
        return;
    }
}

// The cell keeps references to Team, Lines and Clock, not copies, so all three must outlive it.
// One cell at a time may run on a given Lines, since each run resets and writes them.
Cell PairCell(HandoffKind Kind, WorkerTeam& Team, PassLines& Lines, const TscClock& Clock) {
    Cell cell;
    cell.run = [Kind, &Team, &Lines](uint64_t Rounds) {
        // The sides count on starting from 0, and the lines still hold the last values of the run
        // before, perhaps of another pair or kind. A leftover value could be taken for an answer.
        // The reset comes before Team.Run, while neither side is passing the line.
        for (PaddedLine& line : Lines.lines)
            line.value.store(0, std::memory_order_relaxed);
        uint64_t ticks = 0;
        // Both sides leave the barrier before the first pass, so starting the threads is not
        // timed. Only side 0 writes ticks, so the two threads never contend for it, and as the
        // side that starts each trip it is the one whose time is kept. ticks is a local read after
        // Run, which therefore has to return only when the sides are done.
        Team.Run([&](unsigned Side) {
            const uint64_t start = Team.Barrier();
            PassLine(Kind, Lines, Side, Rounds);
            // The barrier's own clock, so that start and end are on one time base.
            if (Side == 0)
                ticks = Team.Now() - start;
        });
        return ticks;
    };
    // One way is half a round trip.
    cell.figure = [](uint64_t Rounds, double Seconds) {
        // For example, 10,000 round trips in 0.002 s are 2,000,000 ns over 20,000 crossings: 100
        // ns one way.
        return Seconds * 1e9 / (2.0 * static_cast<double>(Rounds));
    };
    cell.first_units = 256;
    // Converts the best figure back from nanoseconds to counter ticks: 100 ns at 3e9 ticks per
    // second are 300 ticks, again for one way.
    cell.finish = [&Clock](model::Point& P) {
        P.extra.emplace_back("tsc_ticks", P.best * Clock.ticks_per_second * 1e-9);
    };
    return cell;
}

// ---- the groups ------------------------------------------------------------------------

std::vector<ProcessorGroups> GroupsAmong(const Topology& Topo,
                                         const std::vector<unsigned>& Processors) {
    // The lists made here are indexed by position in Processors, not by processor number. With
    // topology processors {0, 1, 2, 3}, a level {0, 0, 1, 1} and Processors {1, 2}, the level
    // becomes {0, 1}.
    std::vector<ProcessorGroups> levels;
    for (const ProcessorGroups& level : Topo.groups) {
        ProcessorGroups among{level.name, {}};
        for (const unsigned id : Processors) {
            const auto at = std::find(Topo.processor_ids.begin(), Topo.processor_ids.end(), id);
            const size_t index = static_cast<size_t>(at - Topo.processor_ids.begin());
            // A level's list runs parallel to processor_ids. A processor that is not found gets
            // the index just past the ids, and one beyond the level's list is marked -1, which
            // SharedLevel reads as belonging to no group.
            among.of.push_back(index < level.of.size() ? level.of[index] : -1);
        }
        levels.push_back(std::move(among));
    }
    return CoarserGroups(std::move(levels));
}

// The first match wins, so the levels must be ordered from the innermost outwards. A and B are
// positions in the processor list that was given to GroupsAmong.
int SharedLevel(const std::vector<ProcessorGroups>& Groups, size_t A, size_t B) {
    for (size_t l = 0; l < Groups.size(); ++l) {
        const std::vector<int>& of = Groups[l].of;
        // Two processors both marked -1 have equal entries yet share nothing, hence the test for 0
        // or more; equality then covers B as well. Positions beyond a level's list count as not
        // shared.
        if (A < of.size() && B < of.size() && of[A] >= 0 && of[A] == of[B])
            return static_cast<int>(l);
    }
    return -1;
}

std::string PairClassName(const std::vector<ProcessorGroups>& Groups, int Level) {
    if (Groups.empty())
        return "all pairs";
    // The outermost level names what the pair crosses. Of a joined name only the part after the
    // last slash is used; without a slash, rfind gives npos, adding 1 wraps it to 0, and the whole
    // name is kept.
    if (Level < 0)
        // "L3/package": across packages.
        return "across " + Groups.back().name.substr(Groups.back().name.rfind('/') + 1) + "s";
    const std::string& name = Groups[static_cast<size_t>(Level)].name;
    return name == "core" ? "within a core" : "within " + name;
}

// ---- the run ---------------------------------------------------------------------------

model::Result RunCoreToCore(const CoreToCoreSettings& Settings, const Topology& Topo,
                            const TscClock& Clock, const CancelToken& Cancel,
                            const GridReports& Reports) {
    CheckCoreToCoreSettings(Settings, Topo);
    // Ticks become seconds through this rate, so a rate of zero, below zero or NaN stops the run
    // before any thread starts.
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    const std::vector<unsigned> processors = ChosenProcessors(Settings, Topo);
    const std::vector<ProcessorPair> pairs = ProcessorPairs(processors);
    // Built from the same list that goes into the settings as "processors", so entry i of each
    // group's "of" belongs to entry i of that list. A reader of the result needs both to class a
    // pair.
    const std::vector<ProcessorGroups> groups = GroupsAmong(Topo, processors);

    model::Result result;
    result.test = "core-to-core";
    nlohmann::json levels = nlohmann::json::array();
    for (const ProcessorGroups& g : groups)
        levels.push_back({{"name", g.name}, {"of", g.of}});
    std::vector<std::string> kindNames;
    nlohmann::json measures = nlohmann::json::object();
    for (const HandoffKind kind : Settings.kinds) {
        kindNames.push_back(HandoffKindName(kind));
        measures[HandoffKindName(kind)] = KindMeasures(kind);
    }
    result.settings = {
        {"kinds", kindNames},
        {"kinds_measure", measures},
        {"processors", processors},
        {"pairs", PairsText},
        {"repeats", Settings.repeats},
        {"min_run_seconds", Settings.min_run_seconds},
        {"threads_pinned", true},
        {"groups", levels},
        {"figures", "ns: best of the repeats, one-way nanoseconds (half a round trip of the "
                    "line); ns_median: their median; cv: their standard deviation over their "
                    "mean; tsc_ticks: the best in time-stamp counter ticks; samples: each "
                    "timed run's one-way ns"},
    };
    RunRule rule;
    rule.min_run_seconds = Settings.min_run_seconds;
    rule.repeats = Settings.repeats;
    // One set of lines serves all pairs and kinds. The grid's functions refer to this pointer and
    // to Clock, so both must stay alive until RunGrid returns.
    const std::unique_ptr<PassLines> lines = std::make_unique<PassLines>();

    // A series per kind and first processor, its points the second processors; a team of two
    // pinned threads per pair, made for its point and gone after it.
    std::vector<GridSeries> grid;
    // Processors {0, 1, 2} give each kind two series: from 0 with points 1 and 2, and from 1 with
    // point 2. The last processor starts no series, since its pairs are already listed under the
    // lower numbers.
    for (const HandoffKind kind : Settings.kinds)
        for (const ProcessorPair& pair : pairs) {
            // Only the latest series is compared, which is enough because the pairs of one kind
            // and first processor follow each other. The test for an empty grid must stay first,
            // as back() needs an element.
            if (grid.empty() || grid.back().key.variant != HandoffKindName(kind) ||
                grid.back().key.from != static_cast<int>(pair.from)) {
                GridSeries series;
                series.key = {result.test, HandoffKindName(kind),      0, "",
                              "",          static_cast<int>(pair.from)};
                const unsigned from = pair.from;
                // Nothing is started while the grid is built: RunGrid calls these functions later,
                // when the loops are over. That is why kind and from are captured by value, not by
                // reference.
                series.enter = [&Clock, &lines, kind, from] {
                    return std::function<Cell(uint64_t)>([&Clock, &lines, kind, from](uint64_t To) {
                        const auto to = static_cast<unsigned>(To);
                        // Held by a shared_ptr because the team is stored inside a std::function,
                        // whose target must be copyable; copies of the cell then share one team
                        // instead of starting more threads.
                        auto team = std::make_shared<WorkerTeam>(std::vector<unsigned>{from, to});
                        if (!team->Pinned())
                            throw std::runtime_error(
                                "the system refused to pin a thread to processor " +
                                std::to_string(from) + " or " + std::to_string(to) +
                                "; unpinned, the figures would mean nothing");
                        Cell cell = PairCell(kind, *team, *lines, Clock);
                        // PairCell's function only refers to the team, which would end with this
                        // scope. The wrapper holds the shared_ptr, so the two threads live as long
                        // as the cell's run function or a copy of it. The old function is copied
                        // into the capture before the assignment replaces it.
                        cell.run = [team, run = cell.run](uint64_t Rounds) { return run(Rounds); };
                        return cell;
                    });
                };
                // Labels a point by kind and pair, such as "pingpong 0-3".
                series.what = [kind, from](uint64_t To) {
                    return std::string(HandoffKindName(kind)) + " " + std::to_string(from) + "-" +
                           std::to_string(To);
                };
                grid.push_back(std::move(series));
            }
            grid.back().xs.push_back(pair.to);
        }
    // The settings as run are reported by the grid before its first point.
    result.complete = RunGrid(grid, rule, Clock, Cancel, Reports, result);
    // The result is returned whether or not RunGrid reports the grid as complete, so a caller has
    // to look at complete before taking the table as full.
    return result;
}

} // namespace vemra::hierarchy
