/*
 * Measures memory latency and bandwidth between NUMA nodes and gathers both matrices in one
 * result. RunNuma refuses bad settings, fixes the rows, columns and block size with PlanNuma, then
 * runs the latency stage and after it the bandwidth stage. The stages share a NumaRun, which
 * carries the growing result, the progress count, the pinning flag and the bytes found on each
 * node. Latency cells go through RunGrid with a chase on one worker thread per row, while each
 * bandwidth cell is a small bandwidth sweep of its own whose points are copied over. A stage that
 * is stopped returns false, which skips the rest, and AssembleResult still returns what was
 * measured, marked incomplete.
 */
#include "hierarchy/NumaMatrix.h"

#include "hierarchy/Estimates.h"
#include "hierarchy/ListText.h"

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/ChainRng.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Placement.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vemra::hierarchy {

const char* const NumaExplanation =
    "Each row is a NUMA node with processors, each column a node with memory (memory without\n"
    "processors, such as a CXL expander or HBM, is a column only). Latency: one thread on the\n"
    "first processor of the row's node chases pointers at random through a block bound to the\n"
    "column's node, one dependent load at a time. Bandwidth: every processor of the row's node\n"
    "runs the kernel over arrays bound to the column's node. Blocks are bound strictly before\n"
    "their first touch, and where their pages lie is read back from the kernel. The last\n"
    "column is how much worse the remote memory is than the local one: their mean latency over\n"
    "the local latency, the local bandwidth over their mean bandwidth.";

namespace {

// The list holds std::string, so Kind is compared by its text and not by its address.
bool Wants(const NumaSettings& S, const char* Kind) {
    return std::find(S.kinds.begin(), S.kinds.end(), Kind) != S.kinds.end();
}

// The usable processors of each node, the rows; a block on the node of the first.
std::vector<unsigned> ProcessorsOfNode(const Topology& Topo, unsigned Node) {
    for (const MemoryNode& node : NodesOrOne(Topo))
        if (node.os_index == Node)
            return node.processors;
    // A node that is not listed gives an empty list. MeasureLatencyRow takes front() of the
    // answer, which holds because PlanNuma makes rows only of nodes that have processors.
    return {};
}

// What the stages of a numa run share: the plan, the result so far, how many of all its
// cells are done, and where each column's blocks were placed.
struct NumaRun {
    // These references are borrowed from the caller of RunNuma and must outlive the run. RunNuma
    // fills the struct by position, so the five references must stay first and in this order.
    const NumaSettings& settings;
    const Topology& topo;
    const TscClock& clock;
    const CancelToken& cancel;
    const GridReports& reports;
    NumaPlan plan{};
    // One node: no binding (a machine without NUMA support may refuse it), the block where the
    // chase touches it, which is the one node.
    bool bind = false;
    // Zero until RunNuma sets it from the topology. LatencyRowSeries divides the block by it, so
    // it has to be set before the first stage.
    uint32_t line = 0;
    RunRule rule{};
    size_t total = 0;
    size_t done = 0;
    // Starts true and is joined by AND with every team and sweep, so one thread that could not be
    // pinned makes it false for the whole run.
    bool pinned = true;
    // Ordered maps keep the columns and nodes in ascending number while the amounts are summed.
    std::map<unsigned, std::map<int, uint64_t>> obtained{}; // column -> node -> bytes
    model::Result result{};
};

// The settings as run, reported before the first cell.
void BeginResult(NumaRun& Run) {
    const NumaSettings& settings = Run.settings;
    const std::vector<MemoryNode> nodes = NodesOrOne(Run.topo);
    model::Result& result = Run.result;
    result.test = "numa";
    const nlohmann::json nodeList = NodesJson(nodes);
    // The size and the node lists come from the plan and not from the settings, where 0 or an
    // empty list only stands for a default. PlanNuma must therefore have run before this.
    result.settings = {
        {"kinds", settings.kinds},
        {"size_bytes", Run.plan.size_bytes},
        {"kernel", settings.kernel},
        {"repeats", settings.repeats},
        {"min_run_seconds", settings.min_run_seconds},
        {"from_nodes", Run.plan.from},
        {"to_nodes", Run.plan.to},
        {"nodes", nodeList},
        {"figures", "latency: ns per dependent load of a random chase from the first processor "
                    "of the row's node over a block bound to the column's node, 4k pages; "
                    "bandwidth: 10^9 bytes per second of the kernel on every processor of the "
                    "row's node over arrays bound to the column's node, counted as STREAM "
                    "counts them; value: the best of the repeats; value_median: their median; "
                    "cv: their standard deviation over their mean"},
    };
    if (Run.reports.begin)
        Run.reports.begin(result);
}

// Amounts add up over rows and kinds. With two rows, a column whose 64 MiB latency block lies
// wholly on its own node shows 128 MiB from the latency stage alone, so the figures are shares to
// compare and not the size of one block.
void NoteObtained(NumaRun& Run, unsigned To, const std::map<int, uint64_t>& Where) {
    for (const auto& [node, bytes] : Where)
        Run.obtained[To][node] += bytes;
}

// A latency row's series: a cell per column, its block written and chained anew on the
// column's node by the chase's thread.
GridSeries LatencyRowSeries(NumaRun& Run, unsigned From,
                            const std::shared_ptr<WorkerTeam>& Chaser) {
    GridSeries series;
    series.key = {"numa", NumaLatency, 0, "", "", static_cast<int>(From)};
    // The x of a point is the node number of the column and not its position in the plan, so
    // columns 0 and 2 give the points x = 0 and x = 2.
    series.xs.assign(Run.plan.to.begin(), Run.plan.to.end());
    series.what = [From](uint64_t To) {
        return "latency node " + std::to_string(From) + " -> node " + std::to_string(To);
    };
    // Entering the series makes one State for the row, and the returned function builds the cell
    // of one column in it. Run is captured by reference and must outlive the series; the chase's
    // team is shared, so it lives as long as a closure needs it.
    series.enter = [&Run, chaser = Chaser]() -> std::function<Cell(uint64_t)> {
        // The block outlives the function that builds the cell, since the timed runs chase through
        // it later. The closures share ownership of it.
        struct State {
            std::optional<Buffer> block;
            void** position = nullptr;
        };
        auto state = std::make_shared<State>();
        return [&Run, chaser, state](uint64_t To) {
            const size_t lines = Run.plan.size_bytes / Run.line;
            // The block is made and its chain written on the pinned thread, so that thread makes
            // the first touch. The work captures locals by reference, which relies on Run
            // returning after the work is done.
            chaser->Run([&](unsigned) {
                // The block of the previous column is released before the next is made, so a row
                // holds one block at a time. CheckNumaSettings allows a block up to half the
                // available memory, which leaves little room for two.
                state->block.reset();
                state->block.emplace(Run.plan.size_bytes, PageMode::Small, &Run.cancel,
                                     Run.bind ? static_cast<int>(To) : AnyNode);
                // Every cell starts from the same seed, so the cells of a matrix differ in where
                // the memory lies and not in the random numbers drawn for the chain.
                ChainRng rng(Run.settings.seed);
                GrowChain(state->block->Data(), 0, lines,
                          LinePlaces(Run.line, ChasePattern::Random), rng, Run.cancel,
                          state->position);
            });
            // Asked after the chain has been written, because a page has no node until it is first
            // touched.
            NoteObtained(Run, static_cast<unsigned>(To), state->block->NodeBytesObtained());
            Cell cell = ChaseCell(state->position, lines, Run.clock);
            // Timed on the chase's processor: the chase times itself, the hand-over to the
            // thread is outside the count.
            cell.run = [chaser, state, timed = cell.run](uint64_t Steps) {
                // The original run is copied into the closure before cell.run is overwritten, so
                // the new one calls the old one and not itself. The ticks come back through a
                // local variable that the worker thread fills.
                uint64_t ticks = 0;
                chaser->Run([&](unsigned) { ticks = timed(Steps); });
                return ticks;
            };
            // The block belongs to the shared state, so nothing is left to do when the cell ends;
            // it goes when the next column replaces it or the last closure is dropped.
            cell.finish = nullptr;
            return cell;
        };
    };
    return series;
}

// The latency from one row's node to every column's; false when the run was stopped.
bool MeasureLatencyRow(NumaRun& Run, unsigned From) {
    // The chase's thread on the first processor of the row's node; its chain built there too,
    // so that nothing but the binding decides where the block lies.
    auto chaser = std::make_shared<WorkerTeam>(
        std::vector<unsigned>{ProcessorsOfNode(Run.topo, From).front()});
    Run.pinned = Run.pinned && chaser->Pinned();
    const GridSeries series = LatencyRowSeries(Run, From, chaser);
    // Progress and points are passed on, but begin is left unset, since BeginResult has already
    // reported it for the whole run.
    GridReports stage;
    stage.progress = [&Run](const RunProgress& P) {
        // RunGrid counts within this row, so its index is shifted by the cells already done. With
        // two rows, two columns and both kinds, index 1 of the second row is reported as 2 + 1 = 3
        // of 8.
        if (Run.reports.progress)
            Run.reports.progress({Run.done + P.index, Run.total, P.what, "numa"});
    };
    stage.point = Run.reports.point;
    const bool complete = RunGrid({series}, Run.rule, Run.clock, Run.cancel, stage, Run.result);
    Run.done += Run.plan.to.size();
    return complete;
}

// A kind that was not asked for counts as complete, so that RunNuma goes on to the next stage;
// false is kept for a run that was stopped.
bool MeasureLatency(NumaRun& Run) {
    if (!Wants(Run.settings, NumaLatency))
        return true;
    for (const unsigned from : Run.plan.from)
        if (!MeasureLatencyRow(Run, from))
            return false;
    return true;
}

// The bandwidth of the row's processors (RowTopo) over arrays on the column's node To;
// false when the run was stopped.
bool MeasureBandwidthCell(NumaRun& Run, unsigned From, const Topology& RowTopo, unsigned To) {
    const NumaSettings& settings = Run.settings;
    BandwidthSettings b;
    b.kernels = {settings.kernel};
    // A single thread count, all processors of the row. With one kernel and one size besides, the
    // sweep comes down to one cell of the matrix.
    b.threads = {RowTopo.logical_processors};
    b.size_bytes = Run.plan.size_bytes;
    b.repeats = settings.repeats;
    b.min_run_seconds = settings.min_run_seconds;
    b.memory_node = Run.bind ? static_cast<int>(To) : AnyNode;
    const model::SeriesKey key{"numa", NumaBandwidth, 0, "", "", static_cast<int>(From)};
    GridReports stage;
    // The sweep's own progress is ignored and serves as a sign of life: the whole sweep is one
    // cell here, so the count stays put until it ends.
    stage.progress = [&Run, From, To](const RunProgress&) {
        if (Run.reports.progress)
            Run.reports.progress(
                {Run.done, Run.total,
                 "bandwidth node " + std::to_string(From) + " -> node " + std::to_string(To),
                 "numa"});
    };
    const model::Result measured = RunBandwidthSweep(b, RowTopo, Run.clock, Run.cancel, stage);
    // A sweep that does not record the setting is taken as pinned and leaves the flag as it was.
    Run.pinned = Run.pinned && measured.settings.value("threads_pinned", true);
    if (const auto found = measured.settings.find("node_bytes_obtained");
        found != measured.settings.end() && found->is_object()) {
        // JSON object keys are text, so the node numbers are turned back into integers before they
        // are added to the column's sums.
        std::map<int, uint64_t> where;
        for (const auto& [node, bytes] : found->items())
            where[std::stoi(node)] = bytes.get<uint64_t>();
        NoteObtained(Run, To, where);
    }
    for (const model::Series& s : measured.series)
        for (model::Point p : s.points) {
            // The sweep's own x is replaced by the column's node number, which puts the points of
            // one row into one series. The point is a copy, so the sweep's result stays as it was.
            p.x = To;
            Run.result.SeriesOf(key).points.push_back(p);
            if (Run.reports.point)
                Run.reports.point(key, p);
        }
    // Counted even when the sweep was stopped early; the false returned next ends the stage
    // anyway.
    ++Run.done;
    return measured.complete;
}

bool MeasureBandwidth(NumaRun& Run) {
    if (!Wants(Run.settings, NumaBandwidth))
        return true;
    for (const unsigned from : Run.plan.from) {
        // The bandwidth sweep on the row's processors alone, one point per column.
        Topology rowTopo = Run.topo;
        // The processor list and its count must change together, since MeasureBandwidthCell takes
        // the number of threads from the count. The copy keeps all the nodes, so memory can still
        // be bound to a column outside the row.
        rowTopo.processor_ids = ProcessorsOfNode(Run.topo, from);
        rowTopo.logical_processors = static_cast<unsigned>(rowTopo.processor_ids.size());
        for (const unsigned to : Run.plan.to)
            if (!MeasureBandwidthCell(Run, from, rowTopo, to))
                return false;
    }
    return true;
}

// Where each column's blocks were placed, whether every thread was pinned, and whether every
// cell was measured.
model::Result AssembleResult(NumaRun& Run, bool Complete) {
    model::Result& result = Run.result;
    nlohmann::json where = nlohmann::json::object();
    // Both levels are keyed by node numbers written as text, column outside and node inside: {"1":
    // {"1": 67108864}} says that 64 MiB for column 1 lay on node 1.
    for (const auto& [to, shares] : Run.obtained) {
        nlohmann::json bytes = nlohmann::json::object();
        for (const auto& [node, b] : shares)
            bytes[std::to_string(node)] = b;
        where[std::to_string(to)] = bytes;
    }
    // On one node nothing is bound, and the kernel keeps no record of where unbound pages are
    // worth asking for: the file then says nothing of placement rather than an empty record.
    if (Run.bind)
        result.settings["node_bytes_obtained"] = where;
    result.settings["threads_pinned"] = Run.pinned;
    result.complete = Complete;
    return result;
}

} // namespace

std::vector<MemoryNode> NodesOrOne(const Topology& Topo) {
    if (!Topo.nodes.empty())
        return Topo.nodes;
    // The node keeps its default number, which serves as both row and column, so a machine without
    // known nodes gives a matrix of one cell per kind.
    MemoryNode all;
    for (unsigned i = 0; i < Topo.UsableProcessors(); ++i)
        all.processors.push_back(Topo.UsableProcessorId(i));
    all.total_bytes = AvailableMemoryBytes();
    // 10 is the distance the kernel reports from a node to itself.
    all.distances = {10};
    return {all};
}

// The distances follow the order of the node list and not the node numbers, so a reader has to
// match them by position.
nlohmann::json NodesJson(const std::vector<MemoryNode>& Nodes) {
    nlohmann::json list = nlohmann::json::array();
    for (const MemoryNode& node : Nodes)
        list.push_back({{"node", node.os_index},
                        {"processors", node.processors},
                        {"memory_bytes", node.total_bytes},
                        {"distances", node.distances}});
    return list;
}

std::vector<RemoteNode> NearestAndFarthest(const Topology& Topo, unsigned Processor) {
    // Points into Topo.nodes, so the loop below can recognise the home node by its address.
    const MemoryNode* home = nullptr;
    for (const MemoryNode& node : Topo.nodes)
        if (std::find(node.processors.begin(), node.processors.end(), Processor) !=
            node.processors.end())
            home = &node;
    // Distances are looked up by position in the node list, so a list of another length cannot be
    // matched to the nodes and gives no answer.
    if (home == nullptr || home->distances.size() != Topo.nodes.size())
        return {};
    std::optional<RemoteNode> nearest, farthest;
    for (size_t i = 0; i < Topo.nodes.size(); ++i) {
        const MemoryNode& node = Topo.nodes[i];
        if (&node == home || node.total_bytes == 0)
            continue;
        const RemoteNode r{"", home->os_index, node.os_index, home->distances[i]};
        // The strict comparisons keep the first node listed among equals, in both directions. Home
        // distances 10, 21, 21, 31 give the second node as nearest and the fourth as farthest.
        if (!nearest || r.distance < nearest->distance)
            nearest = r;
        if (!farthest || r.distance > farthest->distance)
            farthest = r;
    }
    if (!nearest)
        return {};
    // Happens with a single remote node, and also when all are equally far: distances 10, 21, 21
    // pick the second node both times, and it is returned once.
    if (nearest->node == farthest->node) {
        nearest->which = "remote";
        return {*nearest};
    }
    nearest->which = "nearest";
    farthest->which = "farthest";
    return {*nearest, *farthest};
}

std::vector<std::string> ParseNumaKinds(std::string_view Text) {
    std::vector<std::string> kinds;
    // Drops repeats and keeps the order of first mention, so "latency,both" gives two kinds and
    // not three. RunNuma counts its cells by the length of this list, so a repeat would inflate
    // the total. The order does not change the run, where latency comes first.
    const auto add = [&kinds](const std::string& Kind) {
        if (std::find(kinds.begin(), kinds.end(), Kind) == kinds.end())
            kinds.push_back(Kind);
    };
    for (const std::string& name : SplitList(Text)) {
        const std::string part = Lowered(name);
        // "both" is what the help names the default: the two kinds, latency first.
        if (part == "both") {
            add(NumaLatency);
            add(NumaBandwidth);
            continue;
        }
        if (part != NumaLatency && part != NumaBandwidth)
            throw SettingError("kind", "kind '" + part +
                                           "' is not known; use latency, bandwidth "
                                           "or both, separated by a comma");
        add(part);
    }
    return kinds;
}

std::vector<unsigned> ParseNodeList(std::string_view Text, const char* Field) {
    // refuse builds the error and leaves the throw to its callers, so each place that gives up
    // shows it.
    std::vector<unsigned> nodes;
    const auto refuse = [&](const std::string& Part) {
        return SettingError(Field,
                            "'" + Part + "' is not a node or range of nodes; use e.g. 0,2-3");
    };
    // Four digits at most keep std::stoul from overflowing and bound the longest range at 0-9999.
    // The cast to unsigned char is needed because isdigit is undefined for negative values.
    const auto number = [&](const std::string& Part, const std::string& Digits) {
        if (Digits.empty() || Digits.size() > 4 ||
            !std::all_of(Digits.begin(), Digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            throw refuse(Part);
        return static_cast<unsigned>(std::stoul(Digits));
    };
    for (const std::string& part : SplitList(Text)) {
        const size_t dash = part.find('-');
        // Without a dash, substr(0, npos) takes the whole part. "2-3" splits into 2 and 3; "-3"
        // leaves no digits before the dash, and "1-2-3" leaves "2-3" after it, so both are
        // refused.
        const unsigned first = number(part, std::string(TrimBlanks(part.substr(0, dash))));
        const unsigned last = dash == std::string::npos
                                  ? first
                                  : number(part, std::string(TrimBlanks(part.substr(dash + 1))));
        if (last < first)
            throw refuse(part);
        for (unsigned n = first; n <= last; ++n)
            if (std::find(nodes.begin(), nodes.end(), n) == nodes.end())
                nodes.push_back(n);
    }
    // Sorted so that the list does not depend on how it was typed: "2-3,0,3" gives 0, 2, 3.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Chosen nodes that do not exist or do not qualify are left out without an error;
// CheckNumaSettings is what reports them, so it comes first in RunNuma.
NumaPlan PlanNuma(const NumaSettings& Settings, const Topology& Topo) {
    NumaPlan plan;
    uint64_t least = 0; // the least free memory of a column; 0: none known
    // An empty list chooses every node.
    const auto chosen = [](const std::vector<unsigned>& List, unsigned Node) {
        return List.empty() || std::find(List.begin(), List.end(), Node) != List.end();
    };
    for (const MemoryNode& node : NodesOrOne(Topo)) {
        if (node.HasProcessors() && chosen(Settings.from, node.os_index))
            plan.from.push_back(node.os_index);
        // A node hwloc gives no memory holds no block: it is a row only.
        if ((node.total_bytes != 0 || Topo.nodes.size() <= 1) &&
            chosen(Settings.to, node.os_index)) {
            plan.to.push_back(node.os_index);
            // Only the chosen columns count, since rows hold no block. A free amount of 0 means
            // unknown and must not pull the minimum down.
            if (node.free_bytes != 0)
                least = least == 0 ? node.free_bytes : std::min(least, node.free_bytes);
        }
    }
    plan.size_bytes = Settings.size_bytes;
    if (plan.size_bytes == 0) {
        plan.size_bytes = DefaultMaxBytes(Topo);
        // Half a node's free memory at most, in whole mebibytes: the rest is the system's.
        if (least != 0 && plan.size_bytes > least / 2)
            plan.size_bytes = std::max<uint64_t>(least / 2 / (1u << 20) * (1u << 20), 1u << 20);
    }
    return plan;
}

void CheckNumaSettings(const NumaSettings& Settings, const Topology& Topo) {
    if (Settings.kinds.empty())
        throw SettingError("kind", "no kind chosen; use latency, bandwidth or both");
    for (const std::string& kind : Settings.kinds)
        if (kind != NumaLatency && kind != NumaBandwidth)
            throw SettingError("kind", "kind '" + kind +
                                           "' is not known; use latency, bandwidth "
                                           "or both");
    if (!FindKernel(Settings.kernel))
        throw SettingError("kernel",
                           "unknown kernel '" + Settings.kernel + "'; use one of " + KernelNames());
    CheckRunRule(Settings.repeats, Settings.min_run_seconds);
    const std::vector<MemoryNode> nodes = NodesOrOne(Topo);
    std::string known;
    // Builds the list for the message: "0", "0 and 1" or "0, 1 and 2".
    for (size_t i = 0; i < nodes.size(); ++i)
        known += (i == 0                  ? ""
                  : i + 1 == nodes.size() ? " and "
                                          : ", ") +
                 std::to_string(nodes[i].os_index);
    // Returns a copy of the node, or throws naming the setting the number came from.
    const auto nodeOf = [&](unsigned Number, const char* Field) {
        for (const MemoryNode& node : nodes)
            if (node.os_index == Number)
                return node;
        throw SettingError(Field, "node " + std::to_string(Number) +
                                      " does not exist; this machine has " +
                                      (nodes.size() == 1 ? "node " : "nodes ") + known);
    };
    for (const unsigned from : Settings.from)
        if (!nodeOf(from, "from").HasProcessors())
            throw SettingError("from", "node " + std::to_string(from) +
                                           " has no processors this process may use; its memory "
                                           "can be a column (--to) only");
    // A lone node is let through without a known memory size, the same exception PlanNuma makes
    // when it picks the columns.
    for (const unsigned to : Settings.to)
        if (nodeOf(to, "to").total_bytes == 0 && nodes.size() > 1)
            throw SettingError("to", "node " + std::to_string(to) + " has no memory");
    // From here the checks apply to the block as it will be run, so a default size has to pass
    // them as well as a chosen one.
    const NumaPlan plan = PlanNuma(Settings, Topo);
    if (plan.size_bytes < 64 * 1024)
        throw SettingError("size", SizeName(plan.size_bytes) + " is too small; allowed: 64K and "
                                                               "more");
    if (plan.from.empty())
        throw SettingError("size", "no node has a processor this process may use");
    const uint64_t available = AvailableMemoryBytes();
    if (plan.size_bytes > available / 2)
        throw SettingError("size", SizeName(plan.size_bytes) +
                                       " is more than half the memory available now (" +
                                       SizeName(available) + ")");
    // Each column must hold the block; a node that cannot is named.
    if (Topo.nodes.size() > 1)
        for (const unsigned to : plan.to) {
            try {
                CheckMemoryNode(static_cast<int>(to), plan.size_bytes, Topo);
            } catch (const SettingError& e) {
                // Thrown again under "size", with the same text, because the block's size is the
                // setting to change here.
                throw SettingError("size", e.what());
            }
        }
}

double EstimatedNumaSeconds(const NumaSettings& Settings, const NumaPlan& Plan,
                            const Topology& Topo) {
    const uint64_t bytes = Plan.size_bytes;
    // The cells of one kind; each wanted kind adds its own share below.
    const double cells = static_cast<double>(Plan.from.size() * Plan.to.size());
    double seconds = 0;
    if (Wants(Settings, NumaLatency)) {
        // Each cell's block written and chained anew on its node, warmed up, then timed.
        const uint64_t lines = bytes / std::max<uint32_t>(Topo.LineBytes(), 1);
        seconds += cells * (BlockSeconds(bytes, PageMode::Small) + ChainSeconds(lines, bytes) +
                            ChaseWarmupGuess(lines, bytes, Settings.min_run_seconds, Topo) +
                            RunsSeconds(Settings.repeats, Settings.min_run_seconds));
    }
    if (Wants(Settings, NumaBandwidth))
        // The arrays written, a warm-up, and runs of at least 10 ms over arrays at ~20 GB/s
        // (one thread reads 30 here; a node's processors together more).
        seconds +=
            cells * (BlockSeconds(bytes, PageMode::Small) +
                     (Settings.repeats + 1) * std::max(0.01, static_cast<double>(bytes) / 20e9));
    return seconds;
}

model::Result RunNuma(const NumaSettings& Settings, const Topology& Topo, const TscClock& Clock,
                      const CancelToken& Cancel, const GridReports& Reports) {
    CheckNumaSettings(Settings, Topo);
    // Written as a negated comparison so that a rate that is not a number is refused along with
    // zero and negative ones.
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    NumaRun run{Settings, Topo, Clock, Cancel, Reports};
    // The plan must be in place before BeginResult, which records it, and before the total, which
    // is computed from it.
    run.plan = PlanNuma(Settings, Topo);
    run.bind = Topo.nodes.size() > 1;
    BeginResult(run);
    run.total = run.plan.Cells(Settings.kinds.size());
    run.rule.min_run_seconds = Settings.min_run_seconds;
    run.rule.repeats = Settings.repeats;
    run.line = Topo.LineBytes();
    // A stopped latency stage short-circuits the bandwidth stage; the points measured so far are
    // still returned.
    const bool complete = MeasureLatency(run) && MeasureBandwidth(run);
    return AssembleResult(run, complete);
}

} // namespace vemra::hierarchy
