// The misses-in-flight chases against the plainest loops there are, on the same chains in the
// same run: at k = 1 the engine's ChaseChains against a plain chase (one load per step, not
// unrolled), and at k = 8 against a plain loop of 8 interleaved chains (a step of each chain
// per trip, not unrolled). If the engine costs nothing beyond its loads, the ratio
// engine/reference is 1.00 in the first-level cache (where any extra instruction on a path
// would show) and past the last level (where the overlap of the misses is what is measured).
//
// Usage: perf_mlp [--pairs N] [--seconds S]

#include "hierarchy/Buffer.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// noipa: the step count arrives at run time, as it does for the engine.
__attribute__((noipa, aligned(64))) void ReferenceChains1(void*** Chains, uint64_t Loads) {
    void** a = Chains[0];
    for (uint64_t n = Loads; n != 0; --n)
        a = static_cast<void**>(*a);
    Chains[0] = a;
}

__attribute__((noipa, aligned(64))) void ReferenceChains8(void*** Chains, uint64_t Loads) {
    void **a = Chains[0], **b = Chains[1], **c = Chains[2], **d = Chains[3];
    void **e = Chains[4], **f = Chains[5], **g = Chains[6], **h = Chains[7];
    for (uint64_t n = Loads / 8; n != 0; --n) {
        a = static_cast<void**>(*a);
        b = static_cast<void**>(*b);
        c = static_cast<void**>(*c);
        d = static_cast<void**>(*d);
        e = static_cast<void**>(*e);
        f = static_cast<void**>(*f);
        g = static_cast<void**>(*g);
        h = static_cast<void**>(*h);
    }
    Chains[0] = a;
    Chains[1] = b;
    Chains[2] = c;
    Chains[3] = d;
    Chains[4] = e;
    Chains[5] = f;
    Chains[6] = g;
    Chains[7] = h;
}

namespace {

using vemra::hierarchy::ChaseChains;

struct TSummary {
    std::string Name;
    std::vector<double> EngineNs, ReferenceNs, Ratio;
};

constexpr int Slices = 8;

// One side's timed slice: Loads loads over its own positions on the chains.
double TimeSlice(void (*Chase)(void***, unsigned, uint64_t), std::vector<void**>& Positions,
                 uint64_t Loads) {
    const int64_t start = perf::MonotonicRawNs();
    Chase(Positions.data(), static_cast<unsigned>(Positions.size()), Loads);
    return static_cast<double>(perf::MonotonicRawNs() - start) * 1e-9;
}

void Reference(void*** Chains, unsigned Count, uint64_t Loads) {
    Count == 1 ? ReferenceChains1(Chains, Loads) : ReferenceChains8(Chains, Loads);
}

TSummary Compare(uint64_t Bytes, unsigned Chains, int Pairs, double Seconds) {
    using namespace vemra::hierarchy;
    const uint32_t line = 64;
    const size_t lines = Bytes / line;
    Buffer block(Bytes, PageMode::Small);
    ChainRng rng(0x5eed);
    const std::vector<void**> first = BuildChains(block.Data(), lines, line, Chains, rng);

    // The same work, checked before any timing: from the same starts, the same ends.
    std::vector<void**> a = first, b = first;
    ChaseChains(a.data(), Chains, 16 * 1024);
    Reference(b.data(), Chains, 16 * 1024);
    if (a != b) {
        std::fprintf(stderr, "the engine's chains and the reference end on different lines\n");
        std::exit(1);
    }
    // A first guess of the speed; the sides then start half a chain apart.
    std::vector<void**> engine = first, reference = first;
    const uint64_t guess = 1 << 16;
    const double guessSeconds = TimeSlice(ChaseChains, engine, guess);
    const double nsPerLoad = guessSeconds * 1e9 / guess;
    for (void**& p : reference)
        for (size_t k = 0; k < lines / Chains / 2; ++k)
            p = static_cast<void**>(*p);
    const uint64_t loads =
        (static_cast<uint64_t>(Seconds / Slices * 1e9 / nsPerLoad) / 16 + 1) * 16;

    TSummary s;
    s.Name = SizeName(Bytes) + " k=" + std::to_string(Chains);
    std::printf("%s: %zu lines, %llu loads per slice\n", s.Name.c_str(), lines,
                static_cast<unsigned long long>(loads));
    for (int pair = 0; pair <= Pairs; ++pair) { // pair 0 is untimed
        double e = 0, r = 0;
        for (int slice = 0; slice < Slices; ++slice) {
            if (slice % 2 == 0) {
                e += TimeSlice(ChaseChains, engine, loads);
                r += TimeSlice(Reference, reference, loads);
            } else {
                r += TimeSlice(Reference, reference, loads);
                e += TimeSlice(ChaseChains, engine, loads);
            }
        }
        if (pair == 0)
            continue;
        const double all = static_cast<double>(loads) * Slices;
        s.EngineNs.push_back(e * 1e9 / all);
        s.ReferenceNs.push_back(r * 1e9 / all);
        s.Ratio.push_back(e / r);
        std::printf("  pair %2d: engine %8.3f ns  reference %8.3f ns  ratio %.4f\n", pair,
                    s.EngineNs.back(), s.ReferenceNs.back(), s.Ratio.back());
        std::fflush(stdout);
    }
    return s;
}

const char* const Usage = "Usage: perf_mlp [--pairs N] [--seconds S]\n"
                          "  --pairs N    timed engine/reference pairs per case (default 7, at "
                          "least 5)\n"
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
    // In the first-level data cache and far past the last level, one chain and eight.
    std::vector<TSummary> summaries;
    for (const uint64_t bytes : {uint64_t{16} << 10, uint64_t{256} << 20})
        for (const unsigned chains : {1u, 8u})
            summaries.push_back(Compare(bytes, chains, pairs, seconds));

    std::printf("\n%-10s %12s %12s %8s %17s\n", "case", "engine ns", "reference ns", "ratio",
                "min..max");
    for (const TSummary& s : summaries)
        std::printf("%-10s %12.3f %12.3f %8.4f %8.4f..%-8.4f\n", s.Name.c_str(),
                    perf::Median(s.EngineNs), perf::Median(s.ReferenceNs), perf::Median(s.Ratio),
                    perf::Min(s.Ratio), perf::Max(s.Ratio));
    std::printf("(medians over the pairs; target ratio 1.00 +/- 0.03)\n");
    return 0;
}
