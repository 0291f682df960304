#include "hierarchy/BandwidthSweep.h"

#include "hierarchy/BandwidthKernels.h"
#include "hierarchy/BlockReuse.h"
#include "hierarchy/ListText.h"
#include "hierarchy/Placement.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"
#include "platform/SystemFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sys/mman.h>

namespace vemra::hierarchy {

namespace {

template <class T> void AddOnce(std::vector<T>& List, T Value) {
    if (std::find(List.begin(), List.end(), Value) == List.end())
        List.push_back(Value);
}

// Elements of one array when the kernel's arrays total Bytes: whole cache lines, at least one.
size_t ArrayCount(uint64_t Bytes, int Arrays) {
    const uint64_t count = Bytes / sizeof(double) / static_cast<uint64_t>(Arrays) / 8 * 8;
    return static_cast<size_t>(std::max<uint64_t>(count, 8));
}

// Threads split the arrays at cache lines, so no line is written by two of them.
constexpr size_t PartAlign = 64 / sizeof(double);

// The kernel's arrays within a block: each in its own run of huge pages, and each shifted by
// another 1 KiB so that a[i], b[i], c[i] and d[i] never share the low address bits that make a load
// wait for an unrelated store.
struct ArrayLayout {
    size_t slot = 0;
    size_t BlockBytes(int Arrays) const { return slot * static_cast<size_t>(Arrays); }
    BandwidthArrays At(std::byte* Base, int Arrays, size_t Count) const {
        double* p[MaxKernelArrays] = {};
        for (int j = 0; j < Arrays; ++j)
            p[j] = reinterpret_cast<double*>(Base + slot * j + 1024 * j);
        return {p[0], p[1], p[2], Count, p[3]};
    }
};

ArrayLayout LayoutFor(size_t MaxCount) {
    const size_t bytes = MaxCount * sizeof(double) + 4096;
    return {static_cast<size_t>(RoundUp(bytes, HugePageBytes))};
}

// The block of a series' arrays. A block kept for reuse is let go first: the arrays never
// take it (their huge pages are written by each worker), and both at once would be twice the
// memory.
platform::AnonymousBlock MapArrays(size_t Bytes) {
    LetKeptBlockGo();
    return platform::AnonymousBlock(Bytes, HugePageBytes,
                                    "cannot map " + SizeName(Bytes) + " for the arrays");
}

// What one series holds while it runs: its pinned threads, and memory for the kernel's
// arrays at the largest size, mapped but touched by each worker for its own part first, so
// that the system places those pages near the processor that uses them. Huge pages are asked
// for to spare the translation buffers.
struct SeriesState {
    SeriesState(const KernelRow& Kernel, const std::vector<unsigned>& Processors, uint64_t MaxBytes,
                int Node)
        : kernel(Kernel), team(Processors), max_count(ArrayCount(MaxBytes, Kernel.arrays)),
          layout(LayoutFor(max_count)), block(MapArrays(layout.BlockBytes(Kernel.arrays))) {
        madvise(block.Data(), block.Size(), MADV_HUGEPAGE);
        // A node asked for binds the whole block before the workers touch their parts.
        BindToNode(block.Data(), block.Size(), Node);
        const BandwidthArrays whole = layout.At(block.Data(), kernel.arrays, max_count);
        const unsigned n = team.Size();
        team.Run([&](unsigned t) {
            const Range part = ThreadPart(max_count, t, n, PartAlign);
            for (int j = 0; j < kernel.arrays; ++j)
                std::memset(whole.Array(j) + part.begin, 0,
                            (part.end - part.begin) * sizeof(double));
        });
    }

    const KernelRow& kernel;
    WorkerTeam team;
    unsigned check_processors = 1; // what the check after each point may use
    size_t max_count;
    ArrayLayout layout;
    platform::AnonymousBlock block;
};

// The check of a point's arrays after its runs, in up to Processors parts (every processor the
// process may use, not only the point's threads): a gigabyte of arrays is a tenth of a second's
// reading on one, and bandwidth-sweep checks one for every kernel and thread count. Arrays in
// the caches are checked in one piece: a thread would cost more than it saves.
constexpr size_t CheckPartElements = size_t{1} << 20;

void CheckInParts(const KernelRow& Kernel, const BandwidthArrays& Arrays, const RunLog& Log,
                  unsigned Processors) {
    const auto parts = static_cast<unsigned>(
        std::clamp<size_t>(Arrays.count / CheckPartElements, 1, std::max(Processors, 1u)));
    std::vector<uint64_t> once(parts);
    RunInPieces(parts, [&](unsigned T) {
        once[T] =
            ValidatePart(Kernel, Arrays, Log.runs, ThreadPart(Arrays.count, T, parts, PartAlign));
    });
    uint64_t sum = 0;
    for (const uint64_t part : once)
        sum += part;
    ValidateSums(Kernel, Log, sum);
}

// The cell of one point: each run is one repetition on every thread at once, timed from the
// barrier that releases them to the last thread's end; the arrays are checked after the runs.
Cell PointCell(SeriesState& S, uint64_t Bytes, std::shared_ptr<RunLog> Log) {
    const BandwidthArrays arrays =
        S.layout.At(S.block.Data(), S.kernel.arrays, ArrayCount(Bytes, S.kernel.arrays));
    const unsigned n = S.team.Size();
    S.team.Run([&S, arrays, n](unsigned t) {
        PrepareArrays(S.kernel, arrays, ThreadPart(arrays.count, t, n, PartAlign));
    });
    const uint64_t passBytes =
        arrays.count * sizeof(double) * static_cast<uint64_t>(S.kernel.arrays);
    const double countedPerPass =
        static_cast<double>(arrays.count * sizeof(double)) * S.kernel.counted;

    Cell cell;
    cell.run = [&S, arrays, n, Log](uint64_t Passes) {
        // Each thread's figures on a cache line of their own.
        struct alignas(64) Slot {
            uint64_t end = 0, sum = 0;
        };
        std::vector<Slot> slots(n);
        uint64_t start = 0;
        const int repetition = Log->runs;
        S.team.Run([&](unsigned t) {
            const Range part = ThreadPart(arrays.count, t, n, PartAlign);
            const uint64_t released = S.team.Barrier();
            slots[t].sum = RunKernel(S.kernel, arrays, part, repetition, Passes);
            slots[t].end = S.team.Now();
            if (t == 0)
                start = released;
        });
        uint64_t last = start, sum = 0;
        for (const Slot& slot : slots) {
            last = std::max(last, slot.end);
            sum += slot.sum;
        }
        ++Log->runs;
        if (S.kernel.output < 0)
            Log->read_sums.emplace_back(Passes, sum);
        return last - start;
    };
    cell.figure = [countedPerPass](uint64_t Passes, double Seconds) {
        return countedPerPass * static_cast<double>(Passes) / Seconds * 1e-9;
    };
    // A first run long enough that the barrier is small beside it even in the first-level
    // cache: 1 MiB per thread.
    cell.first_units = std::max<uint64_t>(1, (uint64_t{1} << 20) * n / passBytes);
    cell.x = passBytes;
    cell.check = [&S, arrays, Log] { CheckInParts(S.kernel, arrays, *Log, S.check_processors); };
    return cell;
}

nlohmann::json SettingsJson(const BandwidthSettings& S, bool Pinned) {
    nlohmann::json counted = nlohmann::json::object();
    for (const std::string& name : S.kernels)
        counted[name] = FindKernel(name)->counted;
    return {
        {"kernels", S.kernels},
        {"threads", S.threads},
        {"size_bytes", S.size_bytes},
        {"min_bytes", S.min_bytes},
        {"max_bytes", S.max_bytes},
        {"points_per_octave", S.points_per_octave},
        {"repeats", S.repeats},
        // Every point warms up with untimed runs; none of the timed ones is dropped.
        {"warmup_repeats_dropped", 0},
        {"min_run_seconds", S.min_run_seconds},
        {"bytes_counted", "as STREAM counts them: every element of each array a kernel reads or "
                          "writes, once (read 1 array, write 1, copy 2, triad 3, mix-3-1 4, "
                          "mix-2-1 3, mix-1-1 2); write-allocate "
                          "traffic is not counted"},
        {"arrays_counted", counted},
        {"write_allocate_counted", false},
        {"threads_pinned", Pinned},
        {"vector_width", KernelVectorWidth()},
        {"figures", "gb_s: best of the repeats, 10^9 bytes per second; gb_s_median: their "
                    "median; cv: their standard deviation over their mean; samples: each timed "
                    "run's GB/s"},
    };
}

} // namespace

std::vector<std::string> BandwidthSettings::DefaultKernels() {
    std::vector<std::string> names;
    for (const KernelRow& row : KernelTable())
        names.push_back(row.name);
    return names;
}

model::SeriesKey BandwidthSeriesKey(const std::string& Kernel, unsigned Threads) {
    return {"bandwidth-sweep", Kernel, Threads, "", ""};
}

std::vector<unsigned> ParseThreadList(std::string_view Text, unsigned Processors) {
    const std::string allowed =
        "; use numbers from 1 to " + std::to_string(Processors) + " or all, separated by commas";
    std::vector<unsigned> threads;
    for (const std::string& part : SplitList(Text)) {
        if (Lowered(part) == "all") {
            AddOnce(threads, Processors);
            continue;
        }
        const bool digits =
            !part.empty() && part.size() <= 9 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits)
            throw SettingError("threads", "'" + part + "' is not a thread count" + allowed);
        const unsigned count = static_cast<unsigned>(std::stoul(part));
        if (count == 0)
            throw SettingError("threads", "0 threads cannot run anything" + allowed);
        if (count > Processors)
            throw SettingError("threads", std::to_string(count) + " threads, but only " +
                                              std::to_string(Processors) +
                                              " processors to pin them to" + allowed);
        AddOnce(threads, count);
    }
    return threads;
}

std::vector<std::string> ParseKernelList(std::string_view Text) {
    std::vector<std::string> kernels;
    for (const std::string& name : SplitList(Text)) {
        const std::string part = Lowered(name);
        if (!FindKernel(part))
            throw SettingError("kernels", "unknown kernel '" + part + "'; use " + KernelNames());
        AddOnce(kernels, part);
    }
    return kernels;
}

void CheckBandwidthSettings(const BandwidthSettings& Settings, const Topology& Topo) {
    const unsigned processors = Topo.UsableProcessors();
    if (Settings.kernels.empty())
        throw SettingError("kernels", "no kernel chosen; use " + KernelNames());
    for (const std::string& kernel : Settings.kernels)
        if (!FindKernel(kernel))
            throw SettingError("kernels", "unknown kernel '" + kernel + "'; use " + KernelNames());
    for (const unsigned threads : Settings.threads) {
        if (threads == 0)
            throw SettingError(
                "threads",
                "0 threads cannot run anything; use " +
                    (processors == 1 ? std::string("1") : "1 to " + std::to_string(processors)) +
                    " or all");
        if (threads > processors)
            throw SettingError("threads", std::to_string(threads) + " threads, but only " +
                                              std::to_string(processors) +
                                              " processors to pin them to");
    }
    CheckRunRule(Settings.repeats, Settings.min_run_seconds);
    if (Settings.points_per_octave < 1)
        throw SettingError("points_per_octave", "points per octave must be at least 1");
    const uint64_t available = AvailableMemoryBytes();
    if (Settings.size_bytes != 0) {
        const std::string allowed =
            "; allowed: 4K up to " + SizeName(available / 2) + " (half the memory available now)";
        if (Settings.size_bytes < 4096)
            throw SettingError("size", SizeName(Settings.size_bytes) + " is too small" + allowed);
        if (Settings.size_bytes > available / 2)
            throw SettingError("size", SizeName(Settings.size_bytes) +
                                           " is more than half the memory available now" + allowed);
        CheckMemoryNode(Settings.memory_node, Settings.size_bytes, Topo);
        return;
    }
    if (Settings.min_bytes < 4096)
        throw SettingError("min_size", "the smallest size must be at least 4K");
    CheckMaxBytes(Settings.max_bytes != 0 ? Settings.max_bytes : DefaultMaxBytes(Topo),
                  Settings.min_bytes, available);
    CheckMemoryNode(Settings.memory_node,
                    Settings.max_bytes != 0 ? Settings.max_bytes : DefaultMaxBytes(Topo), Topo);
}

BandwidthSettings BandwidthSettingsAsRun(const BandwidthSettings& Settings, const Topology& Topo) {
    BandwidthSettings run = Settings;
    if (run.threads.empty()) {
        AddOnce(run.threads, 1u);
        AddOnce(run.threads, Topo.UsableProcessors());
    }
    if (run.size_bytes == 0 && run.max_bytes == 0)
        run.max_bytes = DefaultMaxBytes(Topo);
    return run;
}

model::Result RunBandwidthSweep(const BandwidthSettings& Settings, const Topology& Topo,
                                const TscClock& Clock, const CancelToken& Cancel,
                                const GridReports& Reports) {
    CheckBandwidthSettings(Settings, Topo);
    const BandwidthSettings settings = BandwidthSettingsAsRun(Settings, Topo);
    const std::vector<uint64_t> sizes =
        settings.size_bytes != 0
            ? std::vector<uint64_t>{settings.size_bytes}
            : SweepSizes(settings.min_bytes, settings.max_bytes, settings.points_per_octave, 4096);

    model::Result result;
    result.test = "bandwidth-sweep";
    bool pinned = true;
    // Every series' block, bound alike: the shares of all of them are what the run obtained.
    std::map<int, uint64_t> obtained;
    unsigned blocks = 0;
    const int node = settings.memory_node;
    std::vector<GridSeries> grid;
    for (const unsigned n : settings.threads) {
        std::vector<unsigned> ids;
        for (unsigned t = 0; t < n; ++t)
            ids.push_back(Topo.processor_ids.empty() ? t : Topo.processor_ids[t]);
        for (const std::string& name : settings.kernels) {
            const KernelRow& kernel = *FindKernel(name);
            GridSeries series;
            series.key = BandwidthSeriesKey(name, n);
            series.xs = sizes;
            series.enter = [&kernel, ids, &sizes, &pinned, &obtained, &blocks, node,
                            usable = Topo.UsableProcessors()]() -> std::function<Cell(uint64_t)> {
                auto state = std::make_shared<SeriesState>(kernel, ids, sizes.back(), node);
                state->check_processors = usable;
                pinned = pinned && state->team.Pinned();
                if (node != AnyNode) {
                    ++blocks;
                    for (const auto& [at, bytes] :
                         NodeBytesOf(state->block.Data(), state->block.Size()))
                        obtained[at] += bytes;
                }
                return [state](uint64_t Bytes) {
                    return PointCell(*state, Bytes, std::make_shared<RunLog>());
                };
            };
            grid.push_back(std::move(series));
        }
    }
    RunRule rule;
    rule.min_run_seconds = settings.min_run_seconds;
    rule.repeats = settings.repeats;
    // Whether the threads could be pinned is known once they run.
    result.settings = SettingsJson(settings, true);
    result.complete = RunGrid(grid, rule, Clock, Cancel, Reports, result);
    result.settings["threads_pinned"] = pinned;
    AddPlacement(result.settings, node, obtained, blocks);
    return result;
}

} // namespace vemra::hierarchy
