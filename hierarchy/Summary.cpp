#include "hierarchy/Summary.h"

#include "hierarchy/Translation.h"

#include "hierarchy/BandwidthKernels.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/BlockReuse.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/CoreClock.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Placement.h"
#include "hierarchy/Sizes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>

namespace vemra::hierarchy {

const char* const SummaryExplanation =
    "One table of the machine: for each data or unified cache level and main memory, the\n"
    "latency of a random pointer chase (ns, and core cycles at the clock measured during the\n"
    "run) and the read, write and copy bandwidth with one thread and with all of them. Each\n"
    "level's block sits well inside it and outside the level below; with all threads, each\n"
    "thread's block is its share of a level the threads share. A figure whose repeats spread\n"
    "more than 5 % (CV) is marked '?'; cycles are marked when the clock moved. The core clock\n"
    "is a chain of dependent additions (one cycle each) timed by the time-stamp counter. The\n"
    "caches found are the steps of a short latency curve (a piecewise-constant fit of log\n"
    "latency over log size), set beside what the system reports. Address translation: the\n"
    "Memory row's latency with 4k and with 2m pages; the difference is what a TLB miss and\n"
    "page walk cost each load there. Misses in flight: one core follows 1 to 64 random chains\n"
    "through the Memory row's block together; where the time per load stops falling is how\n"
    "many misses the core keeps on their way at once.";

namespace {

const char* EffortName(SummaryEffort Effort) {
    return Effort == SummaryEffort::Quick      ? "quick"
           : Effort == SummaryEffort::Thorough ? "thorough"
                                               : "normal";
}

// Cache rows whose block would not fit below the memory block (a small memory block asked
// for) are left out, and so are all-thread blocks that would not: the Memory row must be the
// largest in every column.
void TrimPlan(SummaryPlan& Plan, unsigned Threads) {
    const uint64_t memoryBytes = Plan.rows.back().bytes;
    std::erase_if(Plan.rows, [memoryBytes](const SummaryRow& R) {
        return R.level != "Memory" && R.bytes >= memoryBytes;
    });
    const uint64_t memoryAll = Plan.rows.back().per_thread_bytes * Threads;
    for (SummaryRow& row : Plan.rows)
        if (row.level != "Memory" && row.per_thread_bytes * Threads >= memoryAll)
            row.per_thread_bytes = 0;
}

nlohmann::json RowsJson(const SummaryPlan& Plan, unsigned Threads) {
    nlohmann::json rows = nlohmann::json::array();
    for (const SummaryRow& row : Plan.rows)
        rows.push_back({{"level", row.level},
                        {"cache_bytes", row.cache_bytes},
                        {"shared_by", row.shared_by},
                        {"bytes", row.bytes},
                        {"per_thread_bytes", row.per_thread_bytes},
                        {"all_threads_bytes", row.per_thread_bytes * Threads}});
    return rows;
}

// The page curve of the translation buffers: 16 pages (64K) to 16,384 (64M) or the memory
// block, two points an octave: a second-level TLB of a few thousand entries steps well inside.
constexpr uint64_t TlbCurveMinPages = 16;
constexpr int TlbCurvePointsPerOctave = 2;

uint64_t TlbCurveBytes(uint64_t MemoryBytes) {
    return std::min<uint64_t>(MemoryBytes, uint64_t{16384} * 4096);
}

std::vector<uint64_t> TlbCurveSizes(uint64_t MemoryBytes) {
    // A memory block too small for a curve with steps to find (a test's) gets none.
    if (TlbCurveBytes(MemoryBytes) < 16 * TlbCurveMinPages * 4096)
        return {};
    return SweepSizes(TlbCurveMinPages * 4096, TlbCurveBytes(MemoryBytes), TlbCurvePointsPerOctave,
                      4096);
}

// The page curve, the steps no data cache explains and what the processor reports.
nlohmann::json TlbJson(const model::Result& Paged, const Topology& Topo) {
    nlohmann::json curve = nlohmann::json::array();
    std::vector<CurvePoint> points;
    if (!Paged.series.empty())
        for (const model::Point& p : Paged.series.front().points) {
            curve.push_back({{"pages", p.x / 4096}, {"ns", p.best}, {"cv", model::CvJson(p)}});
            points.push_back({p.x, p.best});
        }
    nlohmann::json steps = nlohmann::json::array();
    for (const CacheStep& step : TranslationSteps(points, Topo, 4096))
        steps.push_back({{"pages_below", step.below_bytes / 4096},
                         {"pages_above", step.above_bytes / 4096},
                         {"ns_below", step.ns_below},
                         {"ns_above", step.ns_above}});
    nlohmann::json reported = nlohmann::json::array();
    for (const TlbLevel& level : ReportedTlbs())
        reported.push_back(
            {{"level", level.level}, {"kind", level.kind}, {"entries", level.entries}});
    return {{"page_bytes", 4096},
            {"curve", curve},
            {"steps", steps},
            {"reported", reported},
            {"method", "one dependent load per 4K page, the pages in a random cycle, each load on "
                       "another line of its page; steps found as the caches' are, less those "
                       "where a data cache fills (its lines, one per page); reported: cpuid "
                       "(AMD 0x80000005/6, Intel 0x18), 4K-page data TLBs"}};
}

model::SeriesKey Key(const std::string& Kernel, unsigned Threads) {
    return {"summary", Kernel, Threads, "", ""};
}

// The figures of a finished stage, moved into the summary's series of Kernel.
void TakePoints(const model::Series& From, const std::string& Kernel, unsigned Threads,
                model::Result& Into) {
    model::Series& into = Into.SeriesOf(Key(Kernel, Threads));
    for (const model::Point& p : From.points)
        into.points.push_back(p);
}

// Progress of a stage, counted on from the points before it; its points reported under the
// summary's series: Kernel's (one thread), or for the bandwidth the stage's own kernel and
// threads (Kernel null).
GridReports StageReports(const GridReports& Reports, const size_t& Done, size_t Total,
                         const char* Kernel) {
    GridReports stage;
    stage.progress = [&Reports, &Done, Total](const RunProgress& P) {
        if (Reports.progress)
            Reports.progress({Done + P.index, Total, P.what, "summary"});
    };
    stage.point = [&Reports, Kernel](const model::SeriesKey& K, const model::Point& P) {
        if (Reports.point)
            Reports.point(Kernel ? Key(Kernel, 1) : Key(K.variant, K.threads), P);
    };
    return stage;
}

// The latency of each block of Sizes (ascending), one chain growing through one block.
model::Series ChaseSizes(const std::vector<uint64_t>& Sizes, PageMode Pages, uint32_t Line,
                         const RunRule& Rule, const TscClock& Clock, const CancelToken& Cancel,
                         const GridReports& Reports, uint64_t Seed, int Node,
                         uint64_t& HugeObtained, std::map<int, uint64_t>& NodesObtained,
                         bool& Complete) {
    const Buffer block(Sizes.back(), Pages, &Cancel, Node);
    HugeObtained = block.HugeBytesObtained();
    NodesObtained = block.NodeBytesObtained();
    ChainRng rng(Seed);
    size_t chainLines = 0;
    void** position = nullptr;
    GridSeries series;
    series.key = Key(SummaryLatency, 1);
    series.xs = Sizes;
    series.enter = [&] {
        return [&](uint64_t Bytes) {
            const size_t lines = Bytes / Line;
            chainLines = GrowChain(block.Data(), chainLines, lines,
                                   LinePlaces(Line, ChasePattern::Random), rng, Cancel, position);
            return ChaseCell(position, lines, Clock);
        };
    };
    model::Result out;
    Complete = RunGrid({series}, Rule, Clock, Cancel, Reports, out);
    return out.series.empty() ? model::Series{} : out.series.front();
}

// What the stages of a summary share: what it was asked, what it measures, the result so far
// and how many of all its figures are done.
struct SummaryRun {
    const SummarySettings& settings; // as run
    const Topology& topo;
    const TscClock& clock;
    const CancelToken& cancel;
    const GridReports& reports;
    uint32_t line = 0;
    SummaryPlan plan{};
    uint64_t memory_bytes = 0; // the Memory row's block
    bool all_threads = false;
    std::vector<uint64_t> curve_sizes{};
    std::vector<uint64_t> row_sizes{};
    std::vector<uint64_t> tlb_sizes{};
    std::vector<unsigned> chain_counts{};
    std::vector<RemoteNode> remote{};
    size_t total = 0;
    size_t done = 0;
    RunRule chase_rule{};
    double ghz_before = 0;
    std::map<int, uint64_t> curve_nodes{}; // where the curve's block lies, when bound
    model::Result result{};
};

// The rows' blocks and the count of all figures, again when the rows follow the curve.
void CountFigures(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    Run.row_sizes.clear();
    for (const SummaryRow& row : Run.plan.rows)
        Run.row_sizes.push_back(row.bytes);
    Run.total = Run.curve_sizes.size() + Run.row_sizes.size() +
                (s.translation ? 1 + Run.tlb_sizes.size() : 0) + Run.chain_counts.size() +
                2 * Run.remote.size();
    for (const SummaryRow& row : Run.plan.rows)
        Run.total += s.kernels.size() * (Run.all_threads && row.per_thread_bytes != 0 ? 2 : 1);
}

// The rows and their blocks, the points of the curves, the chain counts and the remote nodes.
void PlanRun(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    Run.line = Run.topo.LineBytes();
    Run.plan = PlanSummary(Run.topo, s.threads, s.memory_bytes);
    Run.memory_bytes = Run.plan.rows.back().bytes;
    TrimPlan(Run.plan, s.threads);
    Run.curve_sizes = SweepSizes(4096, Run.memory_bytes, s.curve_points_per_octave, Run.line);
    Run.all_threads = s.threads > 1;
    Run.tlb_sizes = TlbCurveSizes(Run.memory_bytes);
    Run.chain_counts = s.misses_in_flight ? SummaryChainCounts() : std::vector<unsigned>{};
    // Remote memory, on a machine of several nodes: the Memory row's chase and one thread's
    // first kernel again with the block on the nearest and on the farthest other node. Not
    // when every block is bound to a chosen node: its rows are already that node's memory.
    Run.remote = s.memory_node == AnyNode
                     ? NearestAndFarthest(Run.topo, Run.topo.UsableProcessorId(0))
                     : std::vector<RemoteNode>{};
    CountFigures(Run);
}

// The settings as run, reported before the first figure, and the clock before it.
void BeginResult(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    model::Result& result = Run.result;
    result.test = "summary";
    result.complete = false;
    const nlohmann::json rows = RowsJson(Run.plan, s.threads);
    result.settings = {
        {"effort", EffortName(s.effort)},
        {"repeats", s.repeats},
        {"min_run_seconds", s.min_run_seconds},
        {"threads", s.threads},
        {"kernels", s.kernels},
        {"memory_bytes", Run.memory_bytes},
        {"line_bytes", Run.line},
        {"rows", rows},
        {"block_rule",
         "each level's block is half of it, or the geometric mean of it and the level below "
         "when half is not twice the level below; with all threads, the same of each thread's "
         "share of the level; Memory: 4 x the largest cache, 256M to 1G (at most a quarter of "
         "the memory available)"},
        {"curve",
         {{"min_bytes", 4096},
          {"max_bytes", Run.memory_bytes},
          {"points_per_octave", s.curve_points_per_octave},
          {"pattern", "random"},
          {"pages", "4k"}}},
        {"bytes_counted", "bandwidth as STREAM counts it: read and write 1 array, copy 2; "
                          "write-allocate traffic is not counted"},
        {"vector_width", KernelVectorWidth()},
        {"figures", "latency: ns per dependent load of a random chase over the row's block, 4k "
                    "pages; latency-2m: the Memory row with 2m pages; curve: the short latency "
                    "sweep the caches are found from; read, write, copy: 10^9 bytes per second; "
                    "x: the block (all threads' blocks together); value: the best of the repeats; "
                    "cycles: latency in core cycles at the measured clock; doubtful: 1 where the "
                    "repeats spread more than 5 % or the clock moved"},
    };

    if (Run.reports.begin)
        Run.reports.begin(result);
    Run.ghz_before = MeasureCoreClockGhz(Run.clock);
    // What the partial results' cycles are counted at; the whole record replaces it at the end.
    result.settings["core_clock"] = {{"ghz_before", Run.ghz_before}};
    Run.chase_rule.min_run_seconds = s.min_run_seconds;
    Run.chase_rule.repeats = s.repeats;
}

std::vector<CurvePoint> CurveOf(const model::Result& Result) {
    std::vector<CurvePoint> curve;
    if (const model::Series* c = Result.FindSeries(Key(SummaryCurve, 1)))
        for (const model::Point& p : c->points)
            curve.push_back({p.x, p.best});
    return curve;
}

// The short curve, from which the caches are found.
bool MeasureCurve(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    LatencySettings curve;
    curve.min_bytes = 4096;
    curve.max_bytes = Run.memory_bytes;
    curve.repeats = s.repeats;
    curve.min_run_seconds = s.min_run_seconds;
    curve.points_per_octave = s.curve_points_per_octave;
    curve.seed = s.seed;
    curve.memory_node = s.memory_node;
    const model::Result swept =
        RunLatencySweep(curve, Run.topo, Run.clock, Run.cancel,
                        StageReports(Run.reports, Run.done, Run.total, SummaryCurve));
    if (const auto found = swept.settings.find("node_bytes_obtained");
        found != swept.settings.end() && found->is_object())
        for (const auto& [node, bytes] : found->items())
            Run.curve_nodes[std::stoi(node)] = bytes.get<uint64_t>();
    if (!swept.series.empty())
        TakePoints(swept.series.front(), SummaryCurve, 1, Run.result);
    Run.done += Run.curve_sizes.size();
    return swept.complete;
}

// A reported cache the curve shows no step near (a hypervisor's figure, say) would put its
// row's block in the level above it: the row follows the step the curve shows instead, and
// says so.
bool PlanRowsFromCurve(SummaryRun& Run) {
    if (!Run.result.FindSeries(Key(SummaryCurve, 1)))
        return true;
    const std::vector<CurvePoint> curve = CurveOf(Run.result);
    Topology corrected = Run.topo;
    nlohmann::json followed = nlohmann::json::array();
    for (const CurveLevel& level :
         FollowTheCurve(corrected, FindCacheSteps(curve), Run.memory_bytes))
        followed.push_back({{"level", level.level},
                            {"reported_bytes", level.reported_bytes},
                            {"curve_bytes", level.curve_bytes}});
    if (!followed.empty()) {
        Run.plan = PlanSummary(corrected, Run.settings.threads, Run.memory_bytes);
        TrimPlan(Run.plan, Run.settings.threads);
        CountFigures(Run);
        Run.result.settings["rows"] = RowsJson(Run.plan, Run.settings.threads);
        Run.result.settings["rows_from_curve"] = followed;
    }
    return true;
}

// The latency of each row, 4k pages. The Memory row's is the curve's last point: the same
// chase (the chain grows through the block in the same order from the same seed, so it is
// the same cycle) over the same block with the same run rule, measured once; building and
// warming a chain through a gigabyte again would take seconds.
bool MeasureRows(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    model::Result& result = Run.result;
    uint64_t huge = 0;
    std::map<int, uint64_t> nodes;
    bool complete = false;
    std::vector<uint64_t> toChase = Run.row_sizes;
    std::optional<model::Point> memoryPoint;
    if (const model::Series* c = result.FindSeries(Key(SummaryCurve, 1));
        c && !c->points.empty() && c->points.back().x == toChase.back()) {
        memoryPoint = c->points.back();
        toChase.pop_back();
    }
    if (!toChase.empty()) {
        const model::Series chased =
            ChaseSizes(toChase, PageMode::Small, Run.line, Run.chase_rule, Run.clock, Run.cancel,
                       StageReports(Run.reports, Run.done, Run.total, SummaryLatency), s.seed,
                       s.memory_node, huge, nodes, complete);
        TakePoints(chased, SummaryLatency, 1, result);
        if (!complete) {
            AddPlacement(result.settings, s.memory_node, nodes);
            return false;
        }
    }
    // Where the Memory row's block lies: the curve's block when the row is the curve's point.
    AddPlacement(result.settings, s.memory_node, memoryPoint ? Run.curve_nodes : nodes);
    if (memoryPoint) {
        if (Run.reports.progress)
            Run.reports.progress({Run.done + toChase.size(), Run.total,
                                  PointText(Key(SummaryLatency, 1), memoryPoint->x), "summary"});
        result.SeriesOf(Key(SummaryLatency, 1)).points.push_back(*memoryPoint);
        if (Run.reports.point)
            Run.reports.point(Key(SummaryLatency, 1), *memoryPoint);
    }
    Run.done += Run.row_sizes.size();
    return true;
}

// The misses in flight's record: the fit over the chain counts' points, the points and how
// long they took.
nlohmann::json MissesInFlightJson(const std::vector<model::Point>& Points, uint64_t Bytes,
                                  std::chrono::steady_clock::time_point Started) {
    nlohmann::json chains = nlohmann::json::array(), ns = nlohmann::json::array(),
                   cv = nlohmann::json::array();
    std::vector<MlpCurvePoint> curve;
    bool doubtful = false;
    for (const model::Point& p : Points) {
        chains.push_back(p.x);
        ns.push_back(p.best);
        cv.push_back(model::CvJson(p));
        curve.push_back({static_cast<double>(p.x), p.best});
        doubtful = doubtful || p.InDoubt();
    }
    nlohmann::json mlp = MlpFitJson(FitMissesInFlight(curve));
    mlp["bytes"] = Bytes;
    mlp["one_chain"] = "the Memory row's latency";
    mlp["chains_measured"] = chains;
    mlp["ns"] = ns;
    mlp["cv"] = cv;
    mlp["doubtful"] = doubtful;
    // What the figure adds to the summary's time: building the chains, warming up, timing.
    mlp["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    return mlp;
}

// The misses in flight of one core at the Memory row's block. Its points have no column of
// the table: only the progress is reported, and the fit with its points goes in the settings.
bool MeasureMissesInFlight(SummaryRun& Run) {
    if (Run.chain_counts.empty())
        return true;
    const SummarySettings& s = Run.settings;
    MlpSettings m;
    m.size_bytes = Run.memory_bytes;
    m.chain_counts = Run.chain_counts;
    m.max_chains = Run.chain_counts.back();
    m.repeats = s.repeats;
    m.min_run_seconds = s.min_run_seconds;
    m.seed = s.seed;
    m.memory_node = s.memory_node;
    GridReports stage = StageReports(Run.reports, Run.done, Run.total, nullptr);
    stage.point = nullptr;
    const auto started = std::chrono::steady_clock::now();
    const model::Result measured = RunMlp(m, Run.topo, Run.clock, Run.cancel, stage);
    Run.done += Run.chain_counts.size();
    // One chain is the Memory row's latency: the same chase over a block of the same size,
    // so the summary builds no chain for it. The fit is made over all of them.
    std::vector<model::Point> points;
    if (const model::Series* latency = Run.result.FindSeries(Key(SummaryLatency, 1));
        latency && !latency->points.empty() && latency->points.back().x == Run.memory_bytes) {
        points.push_back(latency->points.back());
        points.back().x = 1;
    }
    for (const model::Series& series : measured.series)
        points.insert(points.end(), series.points.begin(), series.points.end());
    Run.result.settings["misses_in_flight"] = MissesInFlightJson(points, Run.memory_bytes, started);
    return measured.complete;
}

// How far the translation buffers reach: a short curve of one load per 4K page. Its points
// have no column: the curve and its steps go in the settings.
bool MeasurePageCurve(SummaryRun& Run) {
    if (Run.tlb_sizes.empty())
        return true;
    const SummarySettings& s = Run.settings;
    LatencySettings pages;
    pages.pattern = ChasePattern::Page;
    pages.min_bytes = TlbCurveMinPages * 4096;
    pages.max_bytes = TlbCurveBytes(Run.memory_bytes);
    pages.points_per_octave = TlbCurvePointsPerOctave;
    pages.repeats = s.repeats;
    pages.min_run_seconds = s.min_run_seconds;
    pages.seed = s.seed;
    pages.memory_node = s.memory_node;
    GridReports stage = StageReports(Run.reports, Run.done, Run.total, nullptr);
    stage.point = nullptr;
    const model::Result paged = RunLatencySweep(pages, Run.topo, Run.clock, Run.cancel, stage);
    Run.done += Run.tlb_sizes.size();
    Run.result.settings["tlb"] = TlbJson(paged, Run.topo);
    return paged.complete;
}

// The Memory row again with 2m pages: the difference is the cost of translation.
bool MeasureHugePageRow(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    uint64_t huge = 0;
    std::map<int, uint64_t> nodes;
    bool complete = false;
    const model::Series chased2m =
        ChaseSizes({Run.memory_bytes}, PageMode::Huge2M, Run.line, Run.chase_rule, Run.clock,
                   Run.cancel, StageReports(Run.reports, Run.done, Run.total, SummaryLatency2m),
                   s.seed, s.memory_node, huge, nodes, complete);
    TakePoints(chased2m, SummaryLatency2m, 1, Run.result);
    Run.done += 1;
    const model::Series* small = Run.result.FindSeries(Key(SummaryLatency, 1));
    const double ns4k = small && !small->points.empty() ? small->points.back().best : 0.0;
    const double ns2m = chased2m.points.empty() ? 0.0 : chased2m.points.front().best;
    Run.result.settings["translation"] = {{"bytes", Run.memory_bytes},
                                          {"huge_page_bytes_obtained", huge},
                                          {"ns_4k", ns4k},
                                          {"ns_2m", ns2m},
                                          {"difference_ns", ns4k - ns2m}};
    return complete;
}

// Address translation. The page curve first and the 2m row last: the bandwidth arrays that
// follow then get the huge pages the 2m block has just given back.
bool MeasureTranslation(SummaryRun& Run) {
    if (!Run.settings.translation)
        return true;
    return MeasurePageCurve(Run) && MeasureHugePageRow(Run);
}

// The bandwidth of each row, one thread and all of them.
bool MeasureBandwidth(SummaryRun& Run) {
    const SummarySettings& s = Run.settings;
    model::Result& result = Run.result;
    bool pinned = true;
    for (const SummaryRow& row : Run.plan.rows)
        // One processor: "all threads" is the one thread, measured once.
        for (const unsigned n :
             Run.all_threads ? std::vector<unsigned>{1u, s.threads} : std::vector<unsigned>{1u}) {
            if (n > 1 && (!Run.all_threads || row.per_thread_bytes == 0))
                continue;
            if (n == 1 && row.bytes == 0)
                continue;
            BandwidthSettings b;
            b.kernels = s.kernels;
            b.threads = {n};
            b.size_bytes = n == 1 ? row.bytes : row.per_thread_bytes * n;
            b.repeats = s.repeats;
            b.min_run_seconds = s.min_run_seconds;
            b.memory_node = s.memory_node;
            const model::Result measured =
                RunBandwidthSweep(b, Run.topo, Run.clock, Run.cancel,
                                  StageReports(Run.reports, Run.done, Run.total, nullptr));
            pinned = pinned && measured.settings.value("threads_pinned", true);
            for (const model::Series& series : measured.series)
                TakePoints(series, series.key.variant, n, result);
            Run.done += s.kernels.size();
            result.settings["threads_pinned"] = pinned;
            if (Run.reports.partial && measured.complete)
                Run.reports.partial(result);
            if (!measured.complete) {
                result.settings["threads_pinned"] = pinned;
                return false;
            }
        }
    result.settings["threads_pinned"] = pinned;
    return true;
}

// A remote node's figure in its row: the best of its one point, its spread and its mark.
void PutRemoteFigure(const model::Result& R, const char* Name, nlohmann::json& Row) {
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points) {
            Row[std::string(Name)] = p.best;
            Row[std::string(Name) + "_cv"] = model::CvJson(p);
            Row[std::string(Name) + "_doubtful"] = p.InDoubt();
        }
}

// The Memory row's latency and first kernel with the block on the remote node R, its row
// added to Rows; false when the run was stopped.
bool MeasureRemoteNode(SummaryRun& Run, const RemoteNode& R, nlohmann::json& Rows) {
    const SummarySettings& s = Run.settings;
    nlohmann::json row = {
        {"which", R.which},       {"from_node", R.home},       {"node", R.node},
        {"distance", R.distance}, {"bytes", Run.memory_bytes}, {"kernel", s.kernels.front()}};
    // A node too small for the block (an HBM stack, say) is named, not measured.
    try {
        CheckMemoryNode(static_cast<int>(R.node), Run.memory_bytes, Run.topo);
    } catch (const SettingError& e) {
        row["skipped"] = e.what();
        Rows.push_back(row);
        Run.done += 2;
        return true;
    }
    // One chain of the misses-in-flight test is the Memory row's chase, pinned to the
    // processor the bandwidth's one thread runs on too.
    MlpSettings m;
    m.size_bytes = Run.memory_bytes;
    m.chain_counts = {1};
    m.max_chains = 1;
    m.repeats = s.repeats;
    m.min_run_seconds = s.min_run_seconds;
    m.seed = s.seed;
    m.memory_node = static_cast<int>(R.node);
    GridReports stage = StageReports(Run.reports, Run.done, Run.total, nullptr);
    stage.point = nullptr;
    const model::Result chased = RunMlp(m, Run.topo, Run.clock, Run.cancel, stage);
    Run.done += 1;
    PutRemoteFigure(chased, "latency_ns", row);
    if (const auto found = chased.settings.find("node_bytes_obtained");
        found != chased.settings.end())
        row["node_bytes_obtained"] = *found;
    if (!chased.complete) {
        Rows.push_back(row);
        Run.result.settings["remote_memory"] = Rows;
        return false;
    }
    BandwidthSettings b;
    b.kernels = {s.kernels.front()};
    b.threads = {1};
    b.size_bytes = Run.memory_bytes;
    b.repeats = s.repeats;
    b.min_run_seconds = s.min_run_seconds;
    b.memory_node = static_cast<int>(R.node);
    GridReports bandwidthStage = StageReports(Run.reports, Run.done, Run.total, nullptr);
    bandwidthStage.point = nullptr;
    const model::Result streamed =
        RunBandwidthSweep(b, Run.topo, Run.clock, Run.cancel, bandwidthStage);
    Run.done += 1;
    PutRemoteFigure(streamed, "gb_s", row);
    Rows.push_back(row);
    Run.result.settings["remote_memory"] = Rows;
    return streamed.complete;
}

bool MeasureRemoteNodes(SummaryRun& Run) {
    nlohmann::json rows = nlohmann::json::array();
    for (const RemoteNode& r : Run.remote)
        if (!MeasureRemoteNode(Run, r, rows))
            return false;
    if (!Run.remote.empty())
        Run.result.settings["remote_memory"] = rows;
    return true;
}

// The cycles and marks of every point at the clock measured before and after, the caches the
// curve shows beside those reported, and whether every stage ran to its end.
model::Result AssembleResult(SummaryRun& Run, bool Complete) {
    model::Result& result = Run.result;
    const double ghzBefore = Run.ghz_before;
    const double ghzAfter = MeasureCoreClockGhz(Run.clock);
    const bool moved = ClockMoved(ghzBefore, ghzAfter);
    const double ghz = (ghzBefore + ghzAfter) / 2;
    result.settings["core_clock"] = {
        {"ghz", ghz},
        {"ghz_before", ghzBefore},
        {"ghz_after", ghzAfter},
        {"moved", moved},
        {"method", "a chain of dependent additions, one cycle each, timed by the time-stamp "
                   "counter; the fastest of several trials of about 1 ms, before and after "
                   "the run"}};
    for (model::Series& series : result.series)
        for (model::Point& p : series.points) {
            const bool latency =
                series.key.variant != SummaryCurve && series.key.variant.rfind("latency", 0) == 0;
            p.extra.clear();
            p.extra.emplace_back(
                "cycles", latency || series.key.variant == SummaryCurve ? p.best * ghz : 0.0);
            p.extra.emplace_back("doubtful", p.InDoubt() || (latency && moved) ? 1.0 : 0.0);
        }
    const std::vector<CacheStep> steps = FindCacheSteps(CurveOf(result));
    nlohmann::json found = nlohmann::json::array();
    for (const CacheStep& step : steps)
        found.push_back({{"below_bytes", step.below_bytes},
                         {"above_bytes", step.above_bytes},
                         {"ns_below", step.ns_below},
                         {"ns_above", step.ns_above}});
    nlohmann::json reported = nlohmann::json::array();
    for (const CacheMatch& match : MatchCacheSteps(Run.topo, steps))
        reported.push_back(
            {{"level", match.level}, {"bytes", match.cache_bytes}, {"step", match.step}});
    result.settings["caches_found"] = found;
    result.settings["caches_reported"] = reported;
    result.settings["step_method"] =
        "a piecewise-constant fit of log latency over log size, at least two points per "
        "level, each step costing a penalty from the noise of the curve (BIC); steps under "
        "25 % merged; a reported cache matches a step between half and 4 x its size";
    result.complete = Complete;
    return result;
}

} // namespace

SummarySettings SummarySettingsAsRun(const SummarySettings& Settings, const Topology& Topo) {
    SummarySettings run = Settings;
    struct Choice {
        int repeats;
        double min_run_seconds;
        int points_per_octave;
    };
    const Choice choice = Settings.effort == SummaryEffort::Quick      ? Choice{3, 0.004, 2}
                          : Settings.effort == SummaryEffort::Thorough ? Choice{10, 0.02, 8}
                                                                       : Choice{5, 0.008, 4};
    if (run.repeats == 0)
        run.repeats = choice.repeats;
    if (run.min_run_seconds == 0)
        run.min_run_seconds = choice.min_run_seconds;
    if (run.curve_points_per_octave == 0)
        run.curve_points_per_octave = choice.points_per_octave;
    if (run.memory_bytes == 0)
        run.memory_bytes =
            std::max<uint64_t>(std::min(DefaultMaxBytes(Topo), AvailableMemoryBytes() / 4) /
                                   SummaryGranule * SummaryGranule,
                               SummaryGranule * 16);
    if (run.threads == 0)
        run.threads = Topo.UsableProcessors();
    return run;
}

void CheckSummarySettings(const SummarySettings& Settings, const Topology& Topo) {
    const SummarySettings s = SummarySettingsAsRun(Settings, Topo);
    CheckRunRule(s.repeats, s.min_run_seconds);
    if (s.curve_points_per_octave < 1 || s.curve_points_per_octave > 64)
        throw SettingError("points_per_octave", "points per octave must be 1 to 64");
    if (s.threads > Topo.UsableProcessors())
        throw SettingError("threads", std::to_string(s.threads) + " threads, but only " +
                                          std::to_string(Topo.UsableProcessors()) +
                                          " processors to pin them to");
    if (s.kernels.empty())
        throw SettingError("kernels", "no kernel chosen; use " + KernelNames());
    for (const std::string& kernel : s.kernels)
        if (!FindKernel(kernel))
            throw SettingError("kernels", "unknown kernel '" + kernel + "'; use " + KernelNames());
    const uint64_t available = AvailableMemoryBytes();
    const std::string allowed =
        "; allowed: 64K up to " + SizeName(available / 2) + " (half the memory available now)";
    if (s.memory_bytes < 64 * 1024)
        throw SettingError("size", SizeName(s.memory_bytes) + " is too small" + allowed);
    if (s.memory_bytes > available / 2)
        throw SettingError("size", SizeName(s.memory_bytes) +
                                       " is more than half the memory available now" + allowed);
    CheckMemoryNode(s.memory_node, s.memory_bytes, Topo);
}

bool SummaryReusesBlocks(const SummarySettings& Settings, const Topology& Topo) {
    return Topo.nodes.size() <= 1 || Settings.memory_node != AnyNode;
}

model::Result RunSummary(const SummarySettings& Settings, const Topology& Topo,
                         const TscClock& Clock, const CancelToken& Cancel,
                         const GridReports& Reports) {
    CheckSummarySettings(Settings, Topo);
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    const SummarySettings s = SummarySettingsAsRun(Settings, Topo);

    // The curve's block is the misses in flight's too: written once, not twice. Where the
    // first write decides the node, only on one node or with every block bound to one.
    const BlockReuse reuse(SummaryReusesBlocks(s, Topo));

    SummaryRun run{s, Topo, Clock, Cancel, Reports};
    PlanRun(run);
    BeginResult(run);
    // Each stage returns false when the run was stopped: the result then has what was measured.
    using Stage = bool (*)(SummaryRun&);
    for (const Stage stage : {MeasureCurve, PlanRowsFromCurve, MeasureRows, MeasureMissesInFlight,
                              MeasureTranslation, MeasureBandwidth, MeasureRemoteNodes})
        if (!stage(run))
            return AssembleResult(run, false);
    return AssembleResult(run, true);
}

} // namespace vemra::hierarchy
