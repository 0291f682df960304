// The timed stretches of the four tests against the plainest loops that do the same work.
// Each reference below is written here, in the benchmark's own translation unit, with its
// own copy of the generator: an out-of-line, non-inlinable function with the same
// arithmetic on a seed of its own. Both sides start every run from the same seed, so they
// draw the same indices, touch the same elements and miss the caches in the same places;
// after every run the two seeds must agree, which proves that both made the same number of
// generator calls. A ratio project/reference near 1.00 says that the project's loop costs
// nothing beyond the work that the test is meant to time.
//
// Usage: perf_kernels [--pairs N] [--scale F]

#include "common/DynamicIntegerArray.h"
#include "common/RandomBelow.h"
#include "common/RandomizeArray.h"
#include "common/TimedKernels.h"
#include "perf/PerfSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

// ---- References --------------------------------------------------------------------------

// The reference generator's whole state, a global like GlobalSeed so that every call loads
// and stores it in memory just as the project's generator does.
uint32_t ReferenceSeed = 0;

// Same arithmetic as RandomBelow. noipa keeps every caller from inlining, cloning or
// assuming anything about it: each call is as opaque as a call into another object file.
// It starts a 64-byte line. On this machine a call costs 10 to 15 % more when either the
// generator's 30 bytes or the calling loop's body straddle two 64-byte lines, and where
// they fall is decided by the linker, not by the code. The references always get the good
// placement, so a ratio above 1 shows a placement that the project's code could avoid.
__attribute__((noipa, noinline, aligned(64))) int32_t ReferenceRandomBelow(uint32_t Range) {
    ReferenceSeed = ReferenceSeed * 134775813u + 1u;
    return static_cast<int32_t>((static_cast<uint64_t>(ReferenceSeed) * Range) >> 32);
}

// The reference loops are noipa too, so that their sizes arrive as run-time arguments, as
// they do for the project's functions, and are not folded into the loop code. They start
// on 64-byte lines, and their loop heads are aligned as well (-falign-loops=64).

__attribute__((noipa, aligned(64))) void ReferenceOverhead(int32_t OuterPasses, int32_t InnerPasses,
                                                           uint32_t Range) {
    for (int32_t outer = 0; outer < OuterPasses; ++outer)
        for (int32_t inner = 0; inner < InnerPasses; ++inner) {
            ReferenceRandomBelow(Range);
            ReferenceRandomBelow(Range);
        }
}

// One assignment: the read index drawn first, then the write index, one load, one store.
// The empty asm with a memory clobber keeps the otherwise dead store without adding code.
__attribute__((always_inline)) inline void ReferenceAssign(const int32_t* Source,
                                                           int32_t* Destination, uint32_t Range) {
    const int32_t i = ReferenceRandomBelow(Range);
    const int32_t j = ReferenceRandomBelow(Range);
    Destination[j] = Source[i];
    asm volatile("" ::: "memory");
}

__attribute__((noipa, aligned(64))) void ReferenceLatency(const int32_t* Source,
                                                          int32_t* Destination, int32_t OuterPasses,
                                                          int32_t InnerPasses, uint32_t Range) {
    for (int32_t outer = 0; outer < OuterPasses; ++outer)
        for (int32_t inner = 0; inner < InnerPasses; ++inner)
            ReferenceAssign(Source, Destination, Range);
}

__attribute__((noipa, aligned(64))) void
ReferenceGraphStep(const int32_t* Source, int32_t* Destination, uint32_t Range, int32_t Passes) {
    for (int32_t pass = 0; pass < Passes; ++pass) {
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
        ReferenceAssign(Source, Destination, Range);
    }
}

// One copy into a fresh block; the target's old block goes back to the heap only after
// the copy, so three blocks exist during it, as in the bandwidth iteration.
inline void ReferenceCopyInto(int32_t*& Target, const int32_t* Source, size_t Bytes) {
    auto* fresh = static_cast<int32_t*>(std::malloc(Bytes));
    if (!fresh) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    std::memcpy(fresh, Source, Bytes);
    std::free(Target);
    Target = fresh;
}

__attribute__((noipa, aligned(64))) void ReferenceBandwidth(int32_t*& A, int32_t*& B,
                                                            size_t Bytes) {
    ReferenceCopyInto(B, A, Bytes);
    ReferenceCopyInto(A, B, Bytes);
    ReferenceCopyInto(B, A, Bytes);
    ReferenceCopyInto(A, B, Bytes);
}

// ---- Harness -----------------------------------------------------------------------------

namespace {

unsigned LineOffset(const void* Code) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(Code) % 64);
}

// One side of a comparison. A measurement is Slices calls of Slice, taken in turn with the
// other side's (project, reference, project, ...): load from other processes on the shared
// machine comes and goes over tenths of a second, and fine interleaving spreads it evenly
// over both sides instead of letting it land on one.
struct TSide {
    std::function<void()> Prepare;          // untimed, once per measurement: seed, arrays
    std::function<void()> Slice;            // timed
    std::function<void()> Finish = nullptr; // untimed: check and release what Prepare made
};

struct TSummary {
    std::string Name;
    std::vector<double> Project;
    std::vector<double> Reference;
    std::vector<double> Ratio;
    std::vector<double> CpuRatio;
};

// Minor page faults so far: a timed stretch that faults pages in does kernel work that
// the loop itself does not show, so each measurement reports how many it took.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The thread's processor time: time that another process holds the core counts in the
// wall time but not here. Reported beside the wall-time ratio.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct TTiming {
    double Seconds = 0;
    double CpuSeconds = 0;
    long Faults = 0;
};

void TimeSlice(const TSide& Side, TTiming& Total) {
    const long faults = MinorFaults();
    const double cpuStart = ThreadCpuSeconds();
    const int64_t start = perf::MonotonicRawNs();
    Side.Slice();
    const int64_t stop = perf::MonotonicRawNs();
    Total.CpuSeconds += ThreadCpuSeconds() - cpuStart;
    Total.Faults += MinorFaults() - faults;
    Total.Seconds += static_cast<double>(stop - start) * 1e-9;
}

// One measurement of each side, project first. Interleaved: their slices alternate, both
// prepared before the first. Otherwise each side is prepared, run and finished alone.
void MeasurePair(const TSide& Project, const TSide& Reference, int Slices, bool Interleave,
                 TTiming& P, TTiming& R) {
    if (!Interleave) {
        for (const auto& [side, total] : {std::pair{&Project, &P}, std::pair{&Reference, &R}}) {
            side->Prepare();
            for (int slice = 0; slice < Slices; ++slice)
                TimeSlice(*side, *total);
            if (side->Finish)
                side->Finish();
        }
        return;
    }
    Project.Prepare();
    Reference.Prepare();
    for (int slice = 0; slice < Slices; ++slice) {
        TimeSlice(Project, P);
        TimeSlice(Reference, R);
    }
    if (Project.Finish)
        Project.Finish();
    if (Reference.Finish)
        Reference.Finish();
}

// One untimed pair first (page faults, caches, clock ramp-up), then Pairs pairs.
// SameWork is asked after every pair and must hold.
TSummary RunPairs(const std::string& Name, int Pairs, int Slices, bool Interleave,
                  const TSide& Project, const TSide& Reference,
                  const std::function<bool()>& SameWork) {
    TSummary s;
    s.Name = Name;
    std::printf("%s\n", Name.c_str());
    TTiming unusedP, unusedR;
    MeasurePair(Project, Reference, Slices, Interleave, unusedP, unusedR);
    for (int pair = 1; pair <= Pairs; ++pair) {
        TTiming p, r;
        MeasurePair(Project, Reference, Slices, Interleave, p, r);
        if (!SameWork()) {
            std::fprintf(stderr, "%s: project and reference did different work\n", Name.c_str());
            std::exit(1);
        }
        s.Project.push_back(p.Seconds);
        s.Reference.push_back(r.Seconds);
        s.Ratio.push_back(p.Seconds / r.Seconds);
        s.CpuRatio.push_back(p.CpuSeconds / r.CpuSeconds);
        std::printf("  pair %2d: project %8.4f s  reference %8.4f s  ratio %.4f"
                    "  (cpu ratio %.4f, page faults %ld / %ld)\n",
                    pair, p.Seconds, r.Seconds, p.Seconds / r.Seconds, p.CpuSeconds / r.CpuSeconds,
                    p.Faults, r.Faults);
        std::fflush(stdout);
    }
    return s;
}

int32_t Scaled(double Base, double Scale) {
    const double v = Base * Scale;
    return v < 1 ? 1 : static_cast<int32_t>(v);
}

// Before any timing: a short run of each side into separate destinations must leave equal
// seeds and equal destination contents, that is the same draws and the same stores.
bool SameStores(bool Graph, const int32_t* Source, uint32_t Range, uint32_t StartSeed) {
    const size_t n = Range;
    std::vector<int32_t> project(n, -1), reference(n, -1);
    GlobalSeed = StartSeed;
    ReferenceSeed = StartSeed;
    if (Graph) {
        LatencyGraphStep(Source, project.data(), Range, 1000);
        ReferenceGraphStep(Source, reference.data(), Range, 1000);
    } else {
        LatencyLoop(Source, project.data(), 3, 3000, Range, {});
        ReferenceLatency(Source, reference.data(), 3, 3000, Range);
    }
    return GlobalSeed == ReferenceSeed && project == reference;
}

const char* const Usage =
    "Usage: perf_kernels [--pairs N] [--scale F]\n"
    "  --pairs N  timed project/reference pairs per stretch (default 7, at least 5)\n"
    "  --scale F  multiply the work of every measurement by F (default 1)\n";

} // namespace

int main(int argc, char** argv) {
    double pairsValue = 7;
    double scale = 1;
    if (const int code = perf::ReadCommandLine(argc, argv, Usage,
                                               {{"--pairs", &pairsValue}, {"--scale", &scale}});
        code >= 0)
        return code;
    int pairs = static_cast<int>(pairsValue);
    if (pairs < 5) {
        std::fprintf(stderr, "--pairs: at least 5 pairs are needed for a median\n");
        return 2;
    }

    std::vector<TSummary> summaries;

    // The program's block of 2,000,000 elements and its seed after RandomizeArray.
    constexpr int32_t BigCount = 2000000;
    TDynamicIntegerArray big;
    big.SetLength(BigCount);
    RandomizeArray(big);
    const uint32_t bigSeed = GlobalSeed;
    std::vector<int32_t> bigDestination(BigCount, 0); // present in memory before timing

    // The graph's source of 524,288 elements, and its destination.
    constexpr int32_t GraphCount = 524288;
    TDynamicIntegerArray graph;
    graph.SetLength(GraphCount);
    RandomizeArray(graph);
    const uint32_t graphSeed = GlobalSeed;
    std::vector<int32_t> graphDestination(GraphCount, 0);

    if (!SameStores(false, big.Data(), BigCount, bigSeed) ||
        !SameStores(true, graph.Data(), GraphCount, graphSeed) ||
        !SameStores(true, graph.Data(), 1024, graphSeed)) {
        std::fprintf(stderr, "the references do not draw and store as the project does\n");
        return 1;
    }
    std::printf("check: references draw the same indices and store the same values\n");
    // Where the linker put the project's code: the offset of each function within its
    // 64-byte line (the references all start at +0). Loop heads: objdump -d, see README.
    std::printf("placement: RandomBelow +%u, OverheadLoop +%u, LatencyLoop +%u, "
                "LatencyGraphStep +%u, BandwidthIteration +%u\n\n",
                LineOffset(reinterpret_cast<const void*>(&RandomBelow)),
                LineOffset(reinterpret_cast<const void*>(&OverheadLoop)),
                LineOffset(reinterpret_cast<const void*>(&LatencyLoop)),
                LineOffset(reinterpret_cast<const void*>(&LatencyGraphStep)),
                LineOffset(reinterpret_cast<const void*>(&BandwidthIteration)));

    const auto sameSeeds = [] { return GlobalSeed == ReferenceSeed; };
    constexpr int Slices = 16;

    // Every measurement is Slices calls of its stretch; the sizes below are per call.

    // (a) Overhead: 16 calls of the program's 20 outer passes with a sixteenth of its inner
    // passes each: a fifth of its draws.
    {
        const int32_t outer = 20, inner = Scaled(250000, scale);
        const uint32_t range = BigCount;
        char name[96];
        std::snprintf(name, sizeof name, "overhead %dx(20x%d)", Slices, inner);
        summaries.push_back(RunPairs(
            name, pairs, Slices, true,
            {[&] { GlobalSeed = bigSeed; }, [&] { OverheadLoop(outer, inner, range, {}); }},
            {[&] { ReferenceSeed = bigSeed; }, [&] { ReferenceOverhead(outer, inner, range); }},
            sameSeeds));
    }

    // (b) Latency loop over the program's 8,000,000-byte blocks, a twentieth of its passes.
    {
        const int32_t outer = 20, inner = Scaled(62500, scale);
        const uint32_t range = BigCount;
        const int32_t* src = big.Data();
        int32_t* dst = bigDestination.data();
        char name[96];
        std::snprintf(name, sizeof name, "latency %dx(20x%d)", Slices, inner);
        summaries.push_back(RunPairs(name, pairs, Slices, true,
                                     {[&] { GlobalSeed = bigSeed; },
                                      [&] { LatencyLoop(src, dst, outer, inner, range, {}); }},
                                     {[&] { ReferenceSeed = bigSeed; },
                                      [&] { ReferenceLatency(src, dst, outer, inner, range); }},
                                     sameSeeds));
    }

    // (c) Graph step at the first, a middle and the last block size of the graph, with
    // more passes per call than the program's 25,000 to reach a measurable time.
    for (const uint32_t range : {1024u, 65536u, 524288u}) {
        const int32_t passes = Scaled(625000, scale);
        const int32_t* src = graph.Data();
        int32_t* dst = graphDestination.data();
        char name[96];
        std::snprintf(name, sizeof name, "graph n=%u %dx%d", range, Slices, passes);
        summaries.push_back(RunPairs(
            name, pairs, Slices, true,
            {[&] { GlobalSeed = graphSeed; }, [&] { LatencyGraphStep(src, dst, range, passes); }},
            {[&] { ReferenceSeed = graphSeed; },
             [&] { ReferenceGraphStep(src, dst, range, passes); }},
            sameSeeds));
    }

    // (d) Bandwidth: each measurement starts as a run of the program does, A holding the
    // data and B empty, and releases both at its end. The two sides are not interleaved: the
    // heap is shared, and with both sides' blocks alive at once each side's allocations
    // would depend on the holes that the other leaves (the reference's blocks lack the
    // 16-byte header), so that one side or the other gets fresh pages from the system
    // again and again. One untimed iteration first takes the page faults of the heap's
    // growth (here some 3,900 faults of about 15 us each, with a large spread), which would
    // otherwise swamp the copies; the fault counts printed with each pair show whether any
    // fell inside the timing after all.
    {
        const int32_t iterations = Scaled(10, scale);
        const size_t bytes = static_cast<size_t>(BigCount) * sizeof(int32_t);
        TDynamicIntegerArray a, b;
        int32_t* ra = nullptr;
        int32_t* rb = nullptr;
        bool intact = true; // four copies per iteration bring the data back to A

        TSide project;
        project.Prepare = [&] {
            a = Copy(big, BigCount);
            BandwidthIteration(a, b, BigCount);
        };
        project.Slice = [&] {
            for (int32_t k = 0; k < iterations; ++k)
                BandwidthIteration(a, b, BigCount);
        };
        project.Finish = [&] {
            intact =
                intact && a.Length() == BigCount && std::memcmp(a.Data(), big.Data(), bytes) == 0;
            a.Release();
            b.Release();
        };

        TSide reference;
        reference.Prepare = [&] {
            ra = static_cast<int32_t*>(std::malloc(bytes));
            if (!ra) {
                std::fprintf(stderr, "out of memory\n");
                std::exit(1);
            }
            std::memcpy(ra, big.Data(), bytes);
            ReferenceBandwidth(ra, rb, bytes);
        };
        reference.Slice = [&] {
            for (int32_t k = 0; k < iterations; ++k)
                ReferenceBandwidth(ra, rb, bytes);
        };
        reference.Finish = [&] {
            intact = intact && std::memcmp(ra, big.Data(), bytes) == 0;
            std::free(ra);
            std::free(rb);
            ra = rb = nullptr;
        };

        char name[96];
        std::snprintf(name, sizeof name, "bandwidth %dx%d", Slices, iterations);
        summaries.push_back(
            RunPairs(name, pairs, Slices, false, project, reference, [&] { return intact; }));
    }

    std::printf("\n%-24s %10s %12s %7s %15s %9s\n", "stretch", "project s", "reference s", "ratio",
                "min..max ratio", "cpu ratio");
    for (const TSummary& s : summaries)
        std::printf("%-24s %10.4f %12.4f %7.4f %7.4f..%-7.4f %9.4f\n", s.Name.c_str(),
                    perf::Median(s.Project), perf::Median(s.Reference), perf::Median(s.Ratio),
                    perf::Min(s.Ratio), perf::Max(s.Ratio), perf::Median(s.CpuRatio));
    std::printf("(wall time on CLOCK_MONOTONIC_RAW, medians of %d pairs; cpu ratio: median of\n"
                " the same pairs on thread processor time; target ratio 1.00 +/- 0.03)\n",
                pairs);
    return 0;
}
