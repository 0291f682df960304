// The latency sweep's chase against the plainest chase there is, on the same chain in the
// same run. The reference below is written here: one load per step in a loop that is not
// unrolled, so that its counter and branch run beside the loads, off their dependency path.
// If the engine's ChaseChain costs nothing beyond the loads, the ratio engine/reference is
// 1.00 at every size: in the first-level cache (where a load takes a few cycles and any
// extra instruction on the path would show), in the second level, and past the last level.
//
// Usage: perf_chase [--pairs N] [--seconds S]

#include "hierarchy/Buffer.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

// noipa: the step count arrives at run time, as it does for the engine. It starts a 64-byte
// line, and so does its loop head (-falign-loops=64 on this benchmark).
__attribute__((noipa, aligned(64))) void** ReferenceChase(void** P, uint64_t Steps) {
    for (uint64_t n = Steps; n != 0; --n)
        P = static_cast<void**>(*P);
    return P;
}

namespace {

using vemra::hierarchy::ChaseChain;
using vemra::hierarchy::ChaseUnroll;

using ChaseFn = void** (*)(void**, uint64_t);

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One side: a chase function and where in the cycle it stands.
struct TSide {
    ChaseFn Chase;
    void** Position;
    double Seconds = 0;
    double CpuSeconds = 0;
};

void TimeSlice(TSide& Side, uint64_t Steps) {
    const double cpu = ThreadCpuSeconds();
    const int64_t start = perf::MonotonicRawNs();
    Side.Position = Side.Chase(Side.Position, Steps);
    const int64_t stop = perf::MonotonicRawNs();
    Side.CpuSeconds += ThreadCpuSeconds() - cpu;
    Side.Seconds += static_cast<double>(stop - start) * 1e-9;
}

struct TSummary {
    std::string Name;
    std::vector<double> EngineNs, ReferenceNs, Ratio, CpuRatio;
};

constexpr int Slices = 8;

TSummary Compare(uint64_t Bytes, int Pairs, double Seconds) {
    using namespace vemra::hierarchy;
    const uint32_t line = 64;
    const size_t lines = Bytes / line;
    Buffer block(Bytes, PageMode::Small);
    ChainRng rng(0x5eed);
    void** const first = BuildChain(block.Data(), lines, line, ChasePattern::Random, rng);

    // The same work, checked before any timing: from the same start, the same end.
    const uint64_t check = 16 * 1024;
    if (ChaseChain(first, check) != ReferenceChase(first, check)) {
        std::fprintf(stderr, "the engine's chase and the reference end on different lines\n");
        std::exit(1);
    }

    // Once round the cycle untimed, and a first guess of the speed.
    const uint64_t cycle = std::lcm(static_cast<uint64_t>(lines), ChaseUnroll);
    void** p = first;
    const int64_t start = perf::MonotonicRawNs();
    p = ChaseChain(p, cycle);
    const double nsPerLoad =
        static_cast<double>(perf::MonotonicRawNs() - start) / static_cast<double>(cycle);

    // A slice: whole cycles where they are short, so that both sides load every line
    // equally often; a stretch of the cycle where they are long. The sides start half a
    // cycle apart, so that past the caches neither runs over lines the other just brought in.
    const double wanted = Seconds / Slices * 1e9 / nsPerLoad;
    uint64_t steps = (static_cast<uint64_t>(wanted) / ChaseUnroll + 1) * ChaseUnroll;
    if (cycle <= steps / 4)
        steps = (steps + cycle - 1) / cycle * cycle;
    void** half = first;
    for (size_t k = 0; k < lines / 2; ++k)
        half = static_cast<void**>(*half);

    TSummary s;
    s.Name = SizeName(Bytes);
    std::printf("%s: %zu lines, %llu loads per slice, %d slices per side and pair\n",
                s.Name.c_str(), lines, static_cast<unsigned long long>(steps), Slices);
    TSide engine{&ChaseChain, first}, reference{&ReferenceChase, half};
    for (int pair = 0; pair <= Pairs; ++pair) { // pair 0 is untimed
        engine.Seconds = engine.CpuSeconds = reference.Seconds = reference.CpuSeconds = 0;
        for (int slice = 0; slice < Slices; ++slice) {
            // The order alternates too, so that neither side always follows the other.
            if (slice % 2 == 0) {
                TimeSlice(engine, steps);
                TimeSlice(reference, steps);
            } else {
                TimeSlice(reference, steps);
                TimeSlice(engine, steps);
            }
        }
        if (pair == 0)
            continue;
        const double loads = static_cast<double>(steps) * Slices;
        s.EngineNs.push_back(engine.Seconds * 1e9 / loads);
        s.ReferenceNs.push_back(reference.Seconds * 1e9 / loads);
        s.Ratio.push_back(engine.Seconds / reference.Seconds);
        s.CpuRatio.push_back(engine.CpuSeconds / reference.CpuSeconds);
        std::printf("  pair %2d: engine %8.3f ns  reference %8.3f ns  ratio %.4f  (cpu ratio "
                    "%.4f)\n",
                    pair, s.EngineNs.back(), s.ReferenceNs.back(), s.Ratio.back(),
                    s.CpuRatio.back());
        std::fflush(stdout);
    }
    return s;
}

const char* const Usage =
    "Usage: perf_chase [--pairs N] [--seconds S]\n"
    "  --pairs N    timed engine/reference pairs per size (default 7, at least 5)\n"
    "  --seconds S  time of each side in one pair (default 0.4)\n";

} // namespace

int main(int argc, char** argv) {
    double pairsValue = 7;
    double seconds = 0.4;
    if (const int code = perf::ReadCommandLine(argc, argv, Usage,
                                               {{"--pairs", &pairsValue}, {"--seconds", &seconds}});
        code >= 0)
        return code;
    const int pairs = static_cast<int>(pairsValue);
    if (pairs < 5) {
        std::fprintf(stderr, "--pairs: at least 5 pairs are needed for a median\n");
        return 2;
    }
    std::printf("placement: ChaseChain +%u, ReferenceChase +%u (offsets in 64-byte lines)\n\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&ChaseChain) % 64),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&ReferenceChase) % 64));

    // In the first-level data cache, in the second level, and far past the last level.
    std::vector<TSummary> summaries;
    for (const uint64_t bytes : {uint64_t{32} << 10, uint64_t{512} << 10, uint64_t{256} << 20})
        summaries.push_back(Compare(bytes, pairs, seconds));

    std::printf("\n%-6s %12s %12s %8s %17s %10s\n", "size", "engine ns", "reference ns", "ratio",
                "min..max", "cpu ratio");
    for (const TSummary& s : summaries)
        std::printf("%-6s %12.3f %12.3f %8.4f %8.4f..%-8.4f %10.4f\n", s.Name.c_str(),
                    perf::Median(s.EngineNs), perf::Median(s.ReferenceNs), perf::Median(s.Ratio),
                    perf::Min(s.Ratio), perf::Max(s.Ratio), perf::Median(s.CpuRatio));
    std::printf("(medians over the pairs; target ratio 1.00 +/- 0.03)\n");
    return 0;
}
