#include "hierarchy/LoadedLatency.h"

#include "hierarchy/BandwidthArrays.h"
#include "hierarchy/BandwidthKernels.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/ListText.h"
#include "hierarchy/Placement.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"
#include "platform/CycleCounter.h"
#include "platform/SystemFiles.h"
#include "platform/TrimBlanks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace vemra::hierarchy {

const char* const LoadedLatencyExplanation =
    "One thread chases pointers at random through a block in main memory, one dependent load\n"
    "at a time, while load threads on the other processors stream through arrays of their own\n"
    "with a kernel of the bandwidth sweep, waiting a delay after each cache line. Each delay\n"
    "gives a point: the load threads' GB/s (x) and the chase's ns per load (y); the idle point\n"
    "is the chase alone. Towards no delay the memory system fills up, requests queue, and the\n"
    "latency rises, slowly at first and steeply near the machine's peak bandwidth: that knee is\n"
    "what applications that share the memory meet. A machine with few cores often shows little\n"
    "rise: one core can keep only a limited number of misses in flight (some tens of lines), so\n"
    "a few cores cannot fill the memory channels a server has, and the curve ends before its\n"
    "knee. Delays are nanoseconds of a busy loop calibrated against the time-stamp counter at\n"
    "the start of the run, so they mean the same on every machine.";

std::vector<uint64_t> LoadedSettings::DefaultDelays() {
    return {0, 5, 10, 20, 50, 100, 200, 500, 1000, 2000};
}

namespace {

// Memory for the chase and the loads together: neither may take the other's half.
uint64_t DefaultShare(const Topology& Topo, uint64_t Available) {
    return std::min(DefaultMaxBytes(Topo), Available / 4);
}

// Elements of a load thread's line: the arrays' parts meet at cache lines, and the delay
// comes after each of them.
size_t LineElements(const Topology& Topo) {
    return std::max<size_t>(Topo.LineBytes() / sizeof(double), 1);
}

// Elements of one load array when the kernel's arrays total Bytes: whole lines, at least one
// line for each thread.
size_t LoadCount(uint64_t Bytes, int Arrays, unsigned Threads, size_t Line) {
    const uint64_t count = Bytes / sizeof(double) / static_cast<uint64_t>(Arrays) / Line * Line;
    return static_cast<size_t>(std::max<uint64_t>(count, uint64_t{Threads} * Line));
}

// Without a delay the kernel runs over stretches this long (64 KiB per array): a call costs
// nothing beside it, and the lines done are counted often enough for a 20 ms interval.
constexpr size_t ChunkLines = 1024;

// The load arrays: each in its own run of huge pages, each shifted by another 1 KiB, as the
// bandwidth sweep places them.
struct LoadBlock {
    LoadBlock(const KernelRow& Kernel, size_t Count, int Node)
        : slot(static_cast<size_t>(RoundUp(Count * sizeof(double) + 4096, HugePageBytes))),
          block(slot * static_cast<size_t>(Kernel.arrays), HugePageBytes,
                "cannot map " + SizeName(slot * static_cast<size_t>(Kernel.arrays)) +
                    " for the load arrays") {
        madvise(block.Data(), block.Size(), MADV_HUGEPAGE);
        BindToNode(block.Data(), block.Size(), Node);
        double* p[MaxKernelArrays] = {};
        for (int j = 0; j < Kernel.arrays; ++j)
            p[j] = reinterpret_cast<double*>(block.Data() + slot * j + 1024 * j);
        arrays = {p[0], p[1], p[2], Count, p[3]};
    }
    size_t slot;
    platform::AnonymousBlock block;
    BandwidthArrays arrays;
};

// One load thread's figures, on a cache line of its own: the thread writes them, the chase
// reads lines before and after each timed run, the run reads the rest after the threads end.
struct alignas(64) LoadState {
    std::atomic<uint64_t> lines{0};  // lines done since the loads started
    std::atomic<uint64_t> passes{0}; // whole passes over the part
    std::atomic<uint64_t> seen{0};   // the last delay setting taken up
    std::atomic<bool> calibrated{false};
    double rate = 0;  // BusyDelay's iterations per ns on this processor
    uint64_t sum = 0; // what the whole passes read
};

// What the run tells the load threads, on a cache line of its own.
struct alignas(64) LoadControl {
    std::atomic<uint64_t> generation{0}; // raised with each new delay
    std::atomic<uint64_t> delay_ns{0};
    std::atomic<bool> stop{false};
};

// Load thread T: its first pass with no delay, then over and over, with the delay the
// control gives, until told to stop; a pass under way then is left unfinished (its stores
// are those of every pass, its sum is not kept).
void LoadLoop(const KernelRow& K, const BandwidthArrays& Arrays, Range Part, size_t Line,
              const TscClock& Clock, LoadControl& Control, LoadState& State) {
    State.rate = CalibrateBusyDelay(Clock);
    State.calibrated.store(true, std::memory_order_release);
    uint64_t generation = ~uint64_t{0}, delay = 0, iterations = 0, lines = 0, passes = 0;
    uint64_t passSum = 0, doneSum = 0;
    size_t at = Part.begin;
    while (!Control.stop.load(std::memory_order_relaxed)) {
        const uint64_t now = Control.generation.load(std::memory_order_acquire);
        if (now != generation) {
            generation = now;
            // The first pass goes at full speed whatever is asked for: it only brings the
            // arrays to where every later pass finds them.
            delay = passes == 0 ? 0 : Control.delay_ns.load(std::memory_order_relaxed);
            iterations = DelayIterations(delay, State.rate);
            if (passes != 0)
                State.seen.store(generation, std::memory_order_release);
        }
        const size_t step = delay == 0 ? std::min(ChunkLines * Line, Part.end - at) : Line;
        passSum += K.run(Arrays, at, step, 0);
        if (delay != 0)
            BusyDelay(iterations);
        at += step;
        lines += (step + Line - 1) / Line;
        State.lines.store(lines, std::memory_order_relaxed);
        if (at == Part.end) {
            at = Part.begin;
            doneSum += passSum;
            passSum = 0;
            ++passes;
            State.passes.store(passes, std::memory_order_release);
            if (passes == 1)
                generation = ~uint64_t{0}; // take up the delay asked for
        }
    }
    State.sum = doneSum;
}

// Runs the load team's job on a thread of its own, since WorkerTeam::Run waits for the job
// to end: the loads go on while the caller measures. The destructor stops the loads and
// waits for them, whatever happened.
class LoadDriver {
public:
    LoadDriver(WorkerTeam& Team, std::function<void(unsigned)> Job, LoadControl& Control)
        : FControl(Control), FJob(std::move(Job)), FThread([this, &Team] {
              try {
                  Team.Run(FJob);
              } catch (...) {
                  FError = std::current_exception();
              }
              FEnded.store(true, std::memory_order_release);
          }) {}
    ~LoadDriver() { Stop(); }
    LoadDriver(const LoadDriver&) = delete;
    LoadDriver& operator=(const LoadDriver&) = delete;

    bool Ended() const { return FEnded.load(std::memory_order_acquire); }
    // Stops the loads and rethrows a load thread's error.
    void StopAndCheck() {
        Stop();
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    void Stop() {
        FControl.stop.store(true, std::memory_order_relaxed);
        if (FThread.joinable())
            FThread.join();
    }

    LoadControl& FControl;
    std::function<void(unsigned)> FJob;
    std::exception_ptr FError;
    std::atomic<bool> FEnded{false};
    std::thread FThread;
};

// Waits until Done or the run is cancelled (false), checking every 100 us; a load team that
// has ended by itself has failed, and its error is rethrown.
bool WaitFor(const std::function<bool()>& Done, const CancelToken& Cancel, LoadDriver& Driver) {
    while (!Done()) {
        if (Cancel.Cancelled())
            return false;
        if (Driver.Ended()) {
            Driver.StopAndCheck();
            throw std::runtime_error("the load threads ended before they were told to");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

std::string DelayText(uint64_t Ns) {
    return "delay " + std::to_string(Ns) + " ns";
}

nlohmann::json SettingsJson(const LoadedSettings& S, const KernelRow& K, const Buffer& Block,
                            uint32_t Line, const BandwidthArrays& Arrays, bool Pinned,
                            const std::vector<unsigned>& LoadIds, unsigned ChaseId) {
    return {
        {"size_bytes", S.size_bytes},
        {"block_bytes", Block.Size()},
        {"pages", PageModeName(S.pages)},
        {"huge_page_bytes_obtained", Block.HugeBytesObtained()},
        {"pattern", ChasePatternName(ChasePattern::Random)},
        {"kernel", S.kernel},
        {"threads", S.threads},
        {"delays", S.delays},
        {"delay_unit", "ns of a busy loop calibrated against the time-stamp counter on each "
                       "load thread, after each cache line of the load"},
        {"repeats", S.repeats},
        {"min_run_seconds", S.min_run_seconds},
        {"line_bytes", Line},
        {"load_bytes", Arrays.count * sizeof(double) * static_cast<size_t>(K.arrays)},
        {"arrays_counted", K.counted},
        {"bytes_counted", "as STREAM counts them: every element of each array the kernel reads "
                          "or writes, once; write-allocate traffic is not counted"},
        {"threads_pinned", Pinned},
        {"chase_processor", ChaseId},
        {"load_processors", LoadIds},
        {"vector_width", KernelVectorWidth()},
        {"figures", "ns: best of the repeats, nanoseconds per dependent load of the chase; "
                    "ns_median: their median; cv: their standard deviation over their mean; "
                    "gb_s: the load threads' 10^9 bytes per second over the chase's timed runs; "
                    "tsc_ticks: the best in time-stamp counter ticks per load; samples: each "
                    "timed run's ns per load; the idle point is the chase with no load"},
    };
}

} // namespace

// ---- the delay -------------------------------------------------------------------------

void BusyDelay(uint64_t Iterations) {
    for (uint64_t i = Iterations; i != 0; --i)
        asm volatile("" : "+r"(i)); // the count is the compiler's to keep, not to fold
}

double DelayRate(const std::function<uint64_t(uint64_t Iterations)>& Ticks, double TicksPerNs,
                 uint64_t TrialTicks) {
    if (!(TicksPerNs > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    uint64_t iterations = 1024;
    uint64_t ticks = Ticks(iterations);
    while (ticks < TrialTicks && iterations < (uint64_t{1} << 40)) {
        iterations *= 2;
        ticks = Ticks(iterations);
    }
    // The fastest of a round of trials; rounds until two agree, since a whole round can run
    // slow (a processor still clocking up, another thread on it), and a rate found low makes
    // every delay run short.
    constexpr int Trials = 7;
    constexpr int MaxRounds = 8;
    constexpr double Agree = 0.02;
    const auto round = [&] {
        uint64_t fastest = ticks;
        for (int trial = 0; trial < Trials; ++trial)
            fastest = std::min(fastest, Ticks(iterations));
        ticks = ~uint64_t{0};
        return static_cast<double>(iterations) /
               (static_cast<double>(std::max<uint64_t>(fastest, 1)) / TicksPerNs);
    };
    double rate = round();
    for (int r = 1; r < MaxRounds; ++r) {
        const double again = round();
        const bool agree = std::abs(again - rate) <= Agree * std::max(again, rate);
        rate = std::max(rate, again);
        if (agree)
            break;
    }
    return rate;
}

double CalibrateBusyDelay(const TscClock& Clock) {
    const double ticksPerNs = Clock.ticks_per_second * 1e-9;
    return DelayRate(
        [](uint64_t Iterations) {
            platform::CounterFence();
            const uint64_t start = platform::ReadCounter();
            platform::CounterFence();
            BusyDelay(Iterations);
            platform::CounterFence();
            return platform::ReadCounter() - start;
        },
        ticksPerNs, static_cast<uint64_t>(200'000 * ticksPerNs)); // trials of 200 us
}

uint64_t DelayIterations(uint64_t Ns, double Rate) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(Ns) * std::max(Rate, 0.0)));
}

// ---- settings --------------------------------------------------------------------------

std::vector<uint64_t> ParseDelayList(std::string_view Text) {
    const std::string allowed =
        "; use whole nanoseconds from 0 to " + std::to_string(MaxDelayNs) + ", separated by commas";
    std::vector<uint64_t> delays;
    for (const std::string& part : SplitList(Text)) {
        const bool digits =
            !part.empty() && part.size() <= 9 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits)
            throw SettingError("delays", "'" + part + "' is not a delay" + allowed);
        const uint64_t delay = std::stoull(part);
        if (delay > MaxDelayNs)
            throw SettingError("delays", std::to_string(delay) + " ns is too long" + allowed);
        delays.push_back(delay);
    }
    std::sort(delays.begin(), delays.end());
    delays.erase(std::unique(delays.begin(), delays.end()), delays.end());
    return delays;
}

unsigned ParseLoadThreads(std::string_view Text) {
    std::string text(TrimBlanks(Text));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "all")
        return 0;
    const bool digits =
        !text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoul(text) == 0)
        throw SettingError("threads", "'" + text +
                                          "' is not a count of load threads; use a whole "
                                          "number of at least 1, or all (one per processor but the "
                                          "chase's)");
    return static_cast<unsigned>(std::stoul(text));
}

void CheckLoadedSettings(const LoadedSettings& Settings, const Topology& Topo) {
    const unsigned processors = Topo.UsableProcessors();
    if (processors < 2)
        throw SettingError("threads", "latency under load needs at least 2 allowed processors, "
                                      "one for the chase and one for a load; only 1 is allowed");
    const KernelRow* kernel = FindKernel(Settings.kernel);
    if (!kernel)
        throw SettingError("kernel",
                           "unknown kernel '" + Settings.kernel + "'; use " + KernelNames());
    if (Settings.threads > processors - 1)
        throw SettingError(
            "threads",
            std::to_string(Settings.threads) + " load threads, but only " +
                std::to_string(processors - 1) + (processors == 2 ? " processor" : " processors") +
                " besides the chase's; use " +
                (processors == 2 ? std::string("1") : "1 to " + std::to_string(processors - 1)) +
                " or all");
    if (Settings.delays.empty())
        throw SettingError("delays", "no delay given; use whole nanoseconds from 0 to " +
                                         std::to_string(MaxDelayNs));
    for (const uint64_t delay : Settings.delays)
        if (delay > MaxDelayNs)
            throw SettingError("delays", std::to_string(delay) + " ns is too long; allowed: 0 to " +
                                             std::to_string(MaxDelayNs) + " ns");
    CheckRunRule(Settings.repeats, Settings.min_run_seconds);
    const LoadedSettings run = LoadedSettingsAsRun(Settings, Topo);
    const uint64_t available = AvailableMemoryBytes();
    if (run.size_bytes < 4096)
        throw SettingError("size", SizeName(run.size_bytes) + " is too small; allowed: 4K up to " +
                                       SizeName(available / 2) +
                                       " (half the memory available now)");
    const uint64_t loadBytes =
        LoadCount(run.load_bytes, kernel->arrays, run.threads, LineElements(Topo)) *
        sizeof(double) * static_cast<uint64_t>(kernel->arrays);
    if (run.size_bytes > available / 2 || loadBytes > available / 2 - run.size_bytes)
        throw SettingError("size", SizeName(run.size_bytes) + " for the chase and " +
                                       SizeName(loadBytes) +
                                       " for the load arrays are more than half the memory "
                                       "available now (" +
                                       SizeName(available) + ")");
    CheckMemoryNode(run.memory_node, run.size_bytes + loadBytes, Topo);
}

LoadedSettings LoadedSettingsAsRun(const LoadedSettings& Settings, const Topology& Topo) {
    LoadedSettings run = Settings;
    const uint64_t available = AvailableMemoryBytes();
    if (run.size_bytes == 0)
        run.size_bytes = DefaultShare(Topo, available);
    if (run.load_bytes == 0)
        run.load_bytes = DefaultShare(Topo, available);
    if (run.threads == 0)
        run.threads = Topo.UsableProcessors() - 1;
    return run;
}

model::SeriesKey LoadedSeriesKey(const LoadedSettings& Settings) {
    return {"loaded-latency", Settings.kernel, Settings.threads,
            ChasePatternName(ChasePattern::Random), PageModeName(Settings.pages)};
}

model::SeriesKey IdleSeriesKey(const LoadedSettings& Settings) {
    return {"loaded-latency", "", 0, ChasePatternName(ChasePattern::Random),
            PageModeName(Settings.pages)};
}

// ---- validation ----------------------------------------------------------------------

void ValidateLoadArrays(const KernelRow& K, const BandwidthArrays& Arrays,
                        const std::vector<LoadTally>& Tallies, size_t Line) {
    // Every pass of a run stores the same values, so the arrays are checked as after one
    // run; the sums, which ValidateArrays takes whole, follow per thread below.
    RunLog log;
    log.runs = 1;
    if (K.output < 0)
        log.read_sums.emplace_back(0, 0);
    ValidateArrays(K, Arrays, log);
    if (K.output >= 0)
        return;
    const unsigned n = static_cast<unsigned>(Tallies.size());
    for (unsigned t = 0; t < n; ++t) {
        const Range part = ThreadPart(Arrays.count, t, n, Line);
        uint64_t once = 0;
        for (size_t i = part.begin; i < part.end; ++i)
            once += std::bit_cast<uint64_t>(InputValue(0, i));
        const LoadTally& tally = Tallies[t];
        if (tally.sum != once * tally.passes)
            throw std::runtime_error("validation failed: " + std::string(K.name) +
                                     " sum of load thread " + std::to_string(t + 1) + " = " +
                                     std::to_string(tally.sum) + ", expected " +
                                     std::to_string(once * tally.passes) + " (" +
                                     std::to_string(tally.passes) + " passes)");
    }
}

// ---- the run -------------------------------------------------------------------------

namespace {

std::vector<unsigned> LoadProcessors(const Topology& Topo, unsigned Threads) {
    std::vector<unsigned> ids;
    for (unsigned t = 0; t < Threads; ++t)
        ids.push_back(Topo.UsableProcessorId(t + 1));
    return ids;
}

// What the stages of a run under load share: the threads, the chase's block and chain, the
// load arrays, what the load threads count and the chase's cell that reads it. The members
// go in the order they are made and are let go in the reverse: the loads stop first.
struct LoadedRun {
    LoadedRun(const LoadedSettings& Settings, const Topology& Topo, const TscClock& Clock,
              const CancelToken& Cancel)
        : settings(Settings), kernel(*FindKernel(Settings.kernel)), clock(Clock), cancel(Cancel),
          line(Topo.LineBytes()), line_elements(LineElements(Topo)), n(Settings.threads),
          chase_id(Topo.UsableProcessorId(0)), load_ids(LoadProcessors(Topo, n)),
          chaser({chase_id}), loads(load_ids), chase_lines(Settings.size_bytes / line) {}

    const LoadedSettings& settings; // as run
    const KernelRow& kernel;
    const TscClock& clock;
    const CancelToken& cancel;
    const uint32_t line;
    const size_t line_elements;
    const unsigned n; // load threads
    // The chase on the first allowed processor, the loads on the next ones.
    const unsigned chase_id;
    const std::vector<unsigned> load_ids;
    WorkerTeam chaser;
    WorkerTeam loads;
    std::optional<Buffer> block;
    void** position = nullptr;
    const size_t chase_lines;
    std::optional<LoadBlock> load;
    BandwidthArrays arrays{};
    std::unique_ptr<LoadState[]> states{};
    uint64_t last_lines = 0; // the loads' lines over the chase's last run
    uint64_t kept_lines = 0; // and over the runs the point keeps
    double kept_seconds = 0;
    Cell cell{};
    LoadControl control{};
    std::unique_ptr<LoadDriver> driver{};
    bool loads_whole = false; // every thread has made a whole pass: the arrays can be checked
};

Range PartOf(const LoadedRun& Run, unsigned T) {
    return ThreadPart(Run.arrays.count, T, Run.n, Run.line_elements);
}

// The chase's block and chain are made on the chase's processor: the system places the pages
// near the processor that uses them.
void MakeChase(LoadedRun& Run) {
    const LoadedSettings& settings = Run.settings;
    Run.chaser.Run([&](unsigned) {
        Run.block.emplace(settings.size_bytes, settings.pages, &Run.cancel, settings.memory_node);
        ChainRng rng(settings.seed);
        GrowChain(Run.block->Data(), 0, Run.chase_lines, LinePlaces(Run.line, ChasePattern::Random),
                  rng, Run.cancel, Run.position);
    });
}

// The load arrays, each load thread touching its own part first, for the same reason.
void MakeLoadArrays(LoadedRun& Run) {
    const KernelRow& kernel = Run.kernel;
    Run.load.emplace(kernel,
                     LoadCount(Run.settings.load_bytes, kernel.arrays, Run.n, Run.line_elements),
                     Run.settings.memory_node);
    Run.arrays = Run.load->arrays;
    Run.loads.Run([&](unsigned t) {
        // The first touch of a gigabyte can take seconds in a virtual machine; a stop meanwhile
        // leaves the arrays unused, and the grid ends before its first point.
        constexpr size_t Piece = size_t{8} << 20; // elements
        const Range part = PartOf(Run, t);
        for (size_t at = part.begin; at < part.end; at += Piece) {
            if (Run.cancel.Cancelled())
                return;
            for (int j = 0; j < kernel.arrays; ++j)
                std::memset(Run.arrays.Array(j) + at, 0,
                            (std::min(part.end, at + Piece) - at) * sizeof(double));
        }
        PrepareArrays(kernel, Run.arrays, part);
    });
}

model::Result BeginResult(const LoadedRun& Run) {
    model::Result result;
    result.test = "loaded-latency";
    result.settings =
        SettingsJson(Run.settings, Run.kernel, *Run.block, Run.line, Run.arrays,
                     Run.chaser.Pinned() && Run.loads.Pinned(), Run.load_ids, Run.chase_id);
    // The chase's block and the load arrays are both bound to the node asked for: the report
    // counts where the pages of both landed, the two blocks together.
    std::map<int, uint64_t> obtained = Run.block->NodeBytesObtained();
    if (Run.block->Node() != AnyNode && Run.load)
        for (const auto& [node, bytes] :
             NodeBytesOf(Run.load->block.Data(), Run.load->block.Size()))
            obtained[node] += bytes;
    AddPlacement(result.settings, Run.block->Node(), obtained, Run.load ? 2 : 1);
    result.SeriesOf(IdleSeriesKey(Run.settings));
    result.SeriesOf(LoadedSeriesKey(Run.settings));
    return result;
}

uint64_t LinesDone(const LoadedRun& Run) {
    uint64_t total = 0;
    for (unsigned t = 0; t < Run.n; ++t)
        total += Run.states[t].lines.load(std::memory_order_relaxed);
    return total;
}

// The chase's cell, each run on the chase's processor, with the lines the loads did over it
// read just before and after; the figure of each kept run adds its lines and seconds to the
// point's load.
void MakeChaseCell(LoadedRun& Run) {
    Run.states.reset(new LoadState[Run.n]);
    Run.cell = ChaseCell(Run.position, Run.chase_lines, Run.clock);
    Run.cell.run = [&Run, chase = Run.cell.run](uint64_t Steps) {
        uint64_t ticks = 0, before = 0, after = 0;
        Run.chaser.Run([&](unsigned) {
            before = LinesDone(Run);
            ticks = chase(Steps);
            after = LinesDone(Run);
        });
        Run.last_lines = after - before;
        return ticks;
    };
    // MeasureCell takes the figure of each kept run right after that run.
    Run.cell.figure = [&Run, nsPerLoad = Run.cell.figure](uint64_t Steps, double Seconds) {
        Run.kept_lines += Run.last_lines;
        Run.kept_seconds += Seconds;
        return nsPerLoad(Steps, Seconds);
    };
    const double bytesPerLine =
        static_cast<double>(Run.line_elements * sizeof(double)) * Run.kernel.counted;
    Run.cell.finish = [&Run, bytesPerLine, ticks = Run.cell.finish](model::Point& P) {
        ticks(P);
        P.extra.emplace(P.extra.begin(), "gb_s",
                        Run.kept_seconds > 0 ? static_cast<double>(Run.kept_lines) * bytesPerLine /
                                                   Run.kept_seconds * 1e-9
                                             : 0.0);
    };
}

// The chase's cell for a new point, its load counted from nothing.
Cell CellFor(LoadedRun& Run) {
    Run.kept_lines = 0;
    Run.kept_seconds = 0;
    return Run.cell;
}

bool AllPassed(const LoadedRun& Run) {
    for (unsigned t = 0; t < Run.n; ++t)
        if (Run.states[t].passes.load(std::memory_order_acquire) == 0)
            return false;
    return true;
}

bool AllSeen(const LoadedRun& Run, uint64_t Generation) {
    for (unsigned t = 0; t < Run.n; ++t)
        if (Run.states[t].seen.load(std::memory_order_acquire) != Generation)
            return false;
    return true;
}

// Starts the load threads; true once each has made a whole pass.
bool StartLoads(LoadedRun& Run) {
    Run.driver = std::make_unique<LoadDriver>(
        Run.loads,
        [&Run](unsigned t) {
            LoadLoop(Run.kernel, Run.arrays, PartOf(Run, t), Run.line_elements, Run.clock,
                     Run.control, Run.states[t]);
        },
        Run.control);
    return WaitFor([&Run] { return AllPassed(Run); }, Run.cancel, *Run.driver);
}

// The chase's cell at Delay: the load threads take the delay up before it is measured.
Cell LoadedCell(LoadedRun& Run, uint64_t Delay) {
    Run.control.delay_ns.store(Delay, std::memory_order_relaxed);
    const uint64_t generation = Run.control.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    // A stop while waiting is seen by the grid before the point.
    WaitFor([&Run, generation] { return AllSeen(Run, generation); }, Run.cancel, *Run.driver);
    return CellFor(Run);
}

// The idle point, then one per delay with the loads running: they start with the loaded
// series, make a whole pass each, and take each delay before its point is measured.
std::vector<GridSeries> LoadedGrid(LoadedRun& Run) {
    const std::string loadText =
        std::string(Run.kernel.name) + " " + model::ThreadsText(Run.n) + ", ";
    std::vector<GridSeries> grid;
    grid.push_back({IdleSeriesKey(Run.settings),
                    {0},
                    [&Run] {
                        return std::function<Cell(uint64_t)>(
                            [&Run](uint64_t) { return CellFor(Run); });
                    },
                    [](uint64_t) { return std::string("idle"); }});
    grid.push_back({LoadedSeriesKey(Run.settings), Run.settings.delays,
                    [&Run] {
                        Run.loads_whole = StartLoads(Run);
                        return std::function<Cell(uint64_t)>(
                            [&Run](uint64_t Delay) { return LoadedCell(Run, Delay); });
                    },
                    [loadText](uint64_t Delay) { return loadText + DelayText(Delay); }});
    return grid;
}

// Stops the loads; their delays' calibration goes in the settings, and their arrays are
// checked when every thread made a whole pass.
void StopLoads(LoadedRun& Run, model::Result& Result) {
    Run.driver->StopAndCheck();
    std::vector<double> rates;
    std::vector<LoadTally> tallies;
    for (unsigned t = 0; t < Run.n; ++t) {
        rates.push_back(Run.states[t].rate);
        tallies.push_back({Run.states[t].passes.load(), Run.states[t].sum});
    }
    Result.settings["delay_iterations_per_ns"] = rates;
    if (Run.loads_whole)
        ValidateLoadArrays(Run.kernel, Run.arrays, tallies, Run.line_elements);
}

} // namespace

model::Result RunLoadedLatency(const LoadedSettings& Settings, const Topology& Topo,
                               const TscClock& Clock, const CancelToken& Cancel,
                               const GridReports& Reports) {
    CheckLoadedSettings(Settings, Topo);
    if (!(Clock.ticks_per_second > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    const LoadedSettings settings = LoadedSettingsAsRun(Settings, Topo);
    LoadedRun run(settings, Topo, Clock, Cancel);
    MakeChase(run);
    MakeLoadArrays(run);
    model::Result result = BeginResult(run);
    MakeChaseCell(run);
    RunRule rule;
    rule.min_run_seconds = settings.min_run_seconds;
    rule.repeats = settings.repeats;
    result.complete = RunGrid(LoadedGrid(run), rule, Clock, Cancel, Reports, result);
    if (run.driver)
        StopLoads(run, result);
    return result;
}

} // namespace vemra::hierarchy
