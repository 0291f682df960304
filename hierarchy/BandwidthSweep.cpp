#include "hierarchy/BandwidthSweep.h"

#include "hierarchy/BandwidthKernels.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <system_error>

namespace vemra::hierarchy {

namespace {

struct KernelInfo {
    Kernel kernel;
    const char* name;
    int arrays;
    int counted;
};

constexpr KernelInfo Kernels[] = {
    {Kernel::Read, "read", 1, 1},        {Kernel::Write, "write", 1, 1},
    {Kernel::Copy, "copy", 2, 2},        {Kernel::Triad, "triad", 3, 3},
    {Kernel::WriteNt, "write-nt", 1, 1}, {Kernel::CopyNt, "copy-nt", 2, 2},
};

const KernelInfo& Info(Kernel K) {
    for (const auto& info : Kernels)
        if (info.kernel == K)
            return info;
    throw SettingError("unknown kernel");
}

std::string KernelNames() {
    std::string names;
    for (const auto& info : Kernels)
        names += std::string(names.empty() ? "" : ", ") + info.name;
    return names;
}

std::vector<std::string_view> SplitCommas(std::string_view Text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t comma = Text.find(',');
        parts.push_back(Text.substr(0, comma));
        if (comma == std::string_view::npos)
            return parts;
        Text.remove_prefix(comma + 1);
    }
}

template <class T> void AddOnce(std::vector<T>& List, T Value) {
    if (std::find(List.begin(), List.end(), Value) == List.end())
        List.push_back(Value);
}

unsigned Processors(const Topology& Topo) {
    return Topo.processor_ids.empty() ? std::max(1u, Topo.logical_processors)
                                      : static_cast<unsigned>(Topo.processor_ids.size());
}

// Elements of one array when the kernel's arrays total Bytes: whole cache lines, at least one.
size_t ArrayCount(uint64_t Bytes, int Arrays) {
    const uint64_t count = Bytes / sizeof(double) / static_cast<uint64_t>(Arrays) / 8 * 8;
    return static_cast<size_t>(std::max<uint64_t>(count, 8));
}

// Threads split the arrays at cache lines, so no line is written by two of them.
constexpr size_t PartAlign = 64 / sizeof(double);

// Each repetition moves at least this much per thread, so that the barrier and the clock
// reads are small beside the work even when the arrays fit in the first-level cache.
constexpr uint64_t RepetitionBytesPerThread = 64ull << 20;

constexpr size_t HugePage = 2u << 20;

// Memory for a kernel's arrays at the largest size, mapped but not touched: each worker
// touches its own part first, so that the system places those pages near the processor
// that uses them (which the engine's Buffer, touching every page on the caller's thread,
// would not). Huge pages are asked for to spare the translation buffers.
class UntouchedBlock {
public:
    explicit UntouchedBlock(size_t Bytes) : FSize(Bytes + HugePage) {
        FMapping = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (FMapping == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot map " + SizeName(Bytes) + " for the arrays");
        const auto address = reinterpret_cast<uintptr_t>(FMapping);
        FData = reinterpret_cast<std::byte*>((address + HugePage - 1) / HugePage * HugePage);
        madvise(FData, Bytes, MADV_HUGEPAGE);
    }
    ~UntouchedBlock() { munmap(FMapping, FSize); }
    UntouchedBlock(const UntouchedBlock&) = delete;
    UntouchedBlock& operator=(const UntouchedBlock&) = delete;
    std::byte* Data() const { return FData; }

private:
    size_t FSize;
    void* FMapping;
    std::byte* FData = nullptr;
};

// The kernel's arrays within a block: each in its own run of huge pages, and each shifted by
// another 1 KiB so that a[i], b[i] and c[i] never share the low address bits that make a load
// wait for an unrelated store.
struct ArrayLayout {
    size_t slot = 0;
    size_t BlockBytes(int Arrays) const { return slot * static_cast<size_t>(Arrays); }
    BandwidthArrays At(std::byte* Base, int Arrays, size_t Count) const {
        double* p[3] = {};
        for (int j = 0; j < Arrays; ++j)
            p[j] = reinterpret_cast<double*>(Base + slot * j + 1024 * j);
        return {p[0], p[1], p[2], Count};
    }
};

ArrayLayout LayoutFor(size_t MaxCount) {
    const size_t bytes = MaxCount * sizeof(double) + 4096;
    return {(bytes + HugePage - 1) / HugePage * HugePage};
}

struct PointRun {
    WorkerTeam& team;
    Kernel kernel;
    BandwidthArrays arrays;
    int repeats;
    double seconds_per_tick;
};

BandwidthPoint Measure(const PointRun& Run) {
    WorkerTeam& team = Run.team;
    const unsigned n = team.Size();
    const size_t count = Run.arrays.count;
    const int repeats = Run.repeats;
    const uint64_t bytes = count * sizeof(double) * static_cast<uint64_t>(KernelArrays(Run.kernel));
    const uint64_t passes =
        std::max<uint64_t>(1, (RepetitionBytesPerThread * n + bytes - 1) / bytes);

    // Each thread's records start on a cache line of their own.
    const size_t stride = (static_cast<size_t>(repeats) + 7) / 8 * 8 + 8;
    std::vector<uint64_t> starts(static_cast<size_t>(repeats));
    std::vector<uint64_t> ends(stride * n), sums(stride * n);

    team.Run([&](unsigned t) {
        PrepareArrays(Run.kernel, Run.arrays, ThreadPart(count, t, n, PartAlign));
    });
    team.Run([&](unsigned t) {
        const Range part = ThreadPart(count, t, n, PartAlign);
        for (int r = 0; r < repeats; ++r) {
            const uint64_t start = team.Barrier();
            const uint64_t sum = RunKernel(Run.kernel, Run.arrays, part, r, passes);
            ends[stride * t + r] = team.Now();
            sums[stride * t + r] = sum;
            if (t == 0)
                starts[r] = start;
        }
    });

    std::vector<uint64_t> totals;
    if (Run.kernel == Kernel::Read)
        for (int r = 0; r < repeats; ++r) {
            uint64_t total = 0;
            for (unsigned t = 0; t < n; ++t)
                total += sums[stride * t + r];
            totals.push_back(total);
        }
    ValidateArrays(Run.kernel, Run.arrays, repeats, passes, totals);

    const double counted =
        static_cast<double>(count * sizeof(double) * passes) * KernelCountedArrays(Run.kernel);
    std::vector<double> rates;
    for (int r = 1; r < repeats; ++r) {
        uint64_t last = starts[r];
        for (unsigned t = 0; t < n; ++t)
            last = std::max(last, ends[stride * t + r]);
        const double seconds =
            static_cast<double>(std::max<uint64_t>(last - starts[r], 1)) * Run.seconds_per_tick;
        rates.push_back(counted / seconds * 1e-9);
    }
    const Summary summary = Summarize(rates, Better::Higher);
    BandwidthPoint point;
    point.kernel = Run.kernel;
    point.threads = n;
    point.bytes = bytes;
    point.gb_s = summary.best;
    point.gb_s_median = summary.median;
    point.cv = summary.cv;
    return point;
}

} // namespace

std::string KernelName(Kernel K) {
    return Info(K).name;
}

Kernel ParseKernel(std::string_view Text) {
    for (const auto& info : Kernels)
        if (Text == info.name)
            return info.kernel;
    throw SettingError("--kernels: unknown kernel '" + std::string(Text) + "'; use " +
                       KernelNames());
}

int KernelArrays(Kernel K) {
    return Info(K).arrays;
}

int KernelCountedArrays(Kernel K) {
    return Info(K).counted;
}

std::vector<unsigned> ParseThreadList(std::string_view Text, unsigned Processors) {
    const std::string allowed =
        "; use numbers from 1 to " + std::to_string(Processors) + " or all, separated by commas";
    std::vector<unsigned> threads;
    for (const std::string_view part : SplitCommas(Text)) {
        if (part == "all") {
            AddOnce(threads, Processors);
            continue;
        }
        const bool digits =
            !part.empty() && part.size() <= 9 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits)
            throw SettingError("--threads: '" + std::string(part) + "' is not a thread count" +
                               allowed);
        const unsigned count = static_cast<unsigned>(std::stoul(std::string(part)));
        if (count == 0)
            throw SettingError("--threads: 0 threads cannot run anything" + allowed);
        if (count > Processors)
            throw SettingError("--threads: " + std::to_string(count) + " threads, but only " +
                               std::to_string(Processors) + " processors to pin them to" + allowed);
        AddOnce(threads, count);
    }
    return threads;
}

std::vector<Kernel> ParseKernelList(std::string_view Text) {
    std::vector<Kernel> kernels;
    for (const std::string_view part : SplitCommas(Text))
        AddOnce(kernels, ParseKernel(part));
    return kernels;
}

void CheckBandwidthSettings(const BandwidthSettings& Settings, const Topology& Topo) {
    const unsigned processors = Processors(Topo);
    if (Settings.kernels.empty())
        throw SettingError("--kernels: no kernel chosen; use " + KernelNames());
    for (const Kernel kernel : Settings.kernels)
        Info(kernel);
    for (const unsigned threads : Settings.threads) {
        if (threads == 0)
            throw SettingError("--threads: 0 threads cannot run anything; use 1 to " +
                               std::to_string(processors) + " or all");
        if (threads > processors)
            throw SettingError("--threads: " + std::to_string(threads) + " threads, but only " +
                               std::to_string(processors) + " processors to pin them to");
    }
    if (Settings.repeats < 2)
        throw SettingError("--repeats: " + std::to_string(Settings.repeats) +
                           " leaves nothing after the warm-up; use at least 2");
    if (Settings.points_per_octave < 1)
        throw SettingError("points per octave must be at least 1");
    const uint64_t available = AvailableMemoryBytes();
    if (Settings.size_bytes != 0) {
        const std::string allowed =
            "; allowed: 4K up to " + SizeName(available / 2) + " (half the memory available now)";
        if (Settings.size_bytes < 4096)
            throw SettingError("--size " + SizeName(Settings.size_bytes) + " is too small" +
                               allowed);
        if (Settings.size_bytes > available / 2)
            throw SettingError("--size " + SizeName(Settings.size_bytes) +
                               " is more than half the memory available now" + allowed);
        return;
    }
    if (Settings.min_bytes < 4096)
        throw SettingError("the smallest size must be at least 4K");
    CheckMaxBytes(Settings.max_bytes != 0 ? Settings.max_bytes : DefaultMaxBytes(Topo),
                  Settings.min_bytes, available);
}

BandwidthResult RunBandwidthSweep(const BandwidthSettings& Settings, const Topology& Topo,
                                  const TscClock& Clock, const CancelToken& Cancel,
                                  const ProgressFn& OnProgress,
                                  const std::function<void(const BandwidthPoint&)>& OnPoint) {
    CheckBandwidthSettings(Settings, Topo);
    BandwidthResult result;
    result.settings = Settings;
    BandwidthSettings& settings = result.settings;
    const unsigned processors = Processors(Topo);
    if (settings.threads.empty()) {
        AddOnce(settings.threads, 1u);
        AddOnce(settings.threads, processors);
    }
    if (settings.size_bytes == 0 && settings.max_bytes == 0)
        settings.max_bytes = DefaultMaxBytes(Topo);
    const std::vector<uint64_t> sizes =
        settings.size_bytes != 0
            ? std::vector<uint64_t>{settings.size_bytes}
            : SweepSizes(settings.min_bytes, settings.max_bytes, settings.points_per_octave, 4096);
    result.vector_width = KernelVectorWidth();

    const bool tsc = Clock.ticks_per_second > 0;
    const double secondsPerTick = tsc ? 1.0 / Clock.ticks_per_second : 1e-9;
    const size_t total = settings.threads.size() * settings.kernels.size() * sizes.size();
    size_t index = 0;
    for (const unsigned n : settings.threads) {
        std::vector<unsigned> ids;
        for (unsigned t = 0; t < n; ++t)
            ids.push_back(Topo.processor_ids.empty() ? t : Topo.processor_ids[t]);
        WorkerTeam team(ids);
        team.UseMonotonicClock(!tsc);
        result.pinned = result.pinned && team.Pinned();
        for (const Kernel kernel : settings.kernels) {
            if (Cancel.Cancelled())
                return result;
            const int arrays = KernelArrays(kernel);
            const size_t maxCount = ArrayCount(sizes.back(), arrays);
            const ArrayLayout layout = LayoutFor(maxCount);
            UntouchedBlock block(layout.BlockBytes(arrays));
            const BandwidthArrays whole = layout.At(block.Data(), arrays, maxCount);
            team.Run([&](unsigned t) {
                const Range part = ThreadPart(maxCount, t, n, PartAlign);
                for (double* array : {whole.a, whole.b, whole.c})
                    if (array != nullptr)
                        std::memset(array + part.begin, 0,
                                    (part.end - part.begin) * sizeof(double));
            });
            for (const uint64_t size : sizes) {
                if (Cancel.Cancelled())
                    return result;
                if (OnProgress)
                    OnProgress({index, total,
                                KernelName(kernel) + " " + std::to_string(n) +
                                    (n == 1 ? " thread " : " threads ") + SizeName(size)});
                ++index;
                const BandwidthArrays pointArrays =
                    layout.At(block.Data(), arrays, ArrayCount(size, arrays));
                const BandwidthPoint point =
                    Measure({team, kernel, pointArrays, settings.repeats, secondsPerTick});
                result.points.push_back(point);
                if (OnPoint)
                    OnPoint(point);
            }
        }
    }
    result.complete = true;
    return result;
}

} // namespace vemra::hierarchy
