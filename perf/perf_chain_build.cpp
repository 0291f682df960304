// Building the chases' random chains against the plainest way to build the same chains, in
// the same run, on the same blocks. Before a chase past the caches can be timed, its chain is
// linked through the whole block (a gigabyte by default): one random line read and written
// per line for the latency sweep's cycle, a random swap per line for the misses in flight's
// chains. The references below are those loops as the algorithms state them; the engine's
// must build the very same chains (checked), in less time.
//
// Usage: perf_chain_build [--pairs N] [--megabytes M]

#include "hierarchy/Buffer.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace vemra::hierarchy;

constexpr uint32_t Line = 64;
constexpr uint64_t Seed = 0x5eed;

// The cycle grown by random insertion: each new line goes after a line drawn uniformly from
// those already in the cycle.
__attribute__((noipa)) void ReferenceCycle(std::byte* Base, size_t Lines, ChainRng& Rng) {
    const auto place = [Base](size_t I) { return reinterpret_cast<void**>(Base + I * Line); };
    *place(0) = place(0);
    for (size_t i = 1; i < Lines; ++i) {
        void** after = place(Rng.Below(i));
        void** added = place(i);
        *added = *after;
        *after = added;
    }
}

// Sattolo's shuffle of each chain's line numbers, then the pointers written in address order.
__attribute__((noipa)) void ReferenceChains(std::byte* Base, size_t Lines, unsigned Chains,
                                            ChainRng& Rng) {
    const size_t perChain = Lines / Chains;
    std::vector<uint32_t> next(perChain);
    for (unsigned c = 0; c < Chains; ++c) {
        std::iota(next.begin(), next.end(), 0u);
        for (size_t i = perChain - 1; i > 0; --i)
            std::swap(next[i], next[Rng.Below(i)]);
        std::byte* part = Base + c * perChain * Line;
        for (size_t i = 0; i < perChain; ++i)
            *reinterpret_cast<void**>(part + i * Line) = part + next[i] * Line;
    }
}

// The two blocks hold the same chains when every pointer leads to the same offset.
bool SameLinks(const Buffer& A, const Buffer& B, size_t Lines) {
    for (size_t i = 0; i < Lines; ++i) {
        const auto a = *reinterpret_cast<std::byte* const*>(A.Data() + i * Line) - A.Data();
        const auto b = *reinterpret_cast<std::byte* const*>(B.Data() + i * Line) - B.Data();
        if (a != b)
            return false;
    }
    return true;
}

struct TCase {
    const char* Name;
    PageMode Pages;
    unsigned Chains; // 0: the latency sweep's one cycle
};

void Compare(const TCase& Case, uint64_t Bytes, int Pairs) {
    const size_t lines = Bytes / Line;
    Buffer engineBlock(Bytes, Case.Pages), referenceBlock(Bytes, Case.Pages);
    const auto engineBuild = [&] {
        ChainRng rng(Seed);
        if (Case.Chains == 0)
            BuildChain(engineBlock.Data(), lines, Line, ChasePattern::Random, rng);
        else
            BuildChains(engineBlock.Data(), lines, Line, Case.Chains, rng);
    };
    const auto referenceBuild = [&] {
        ChainRng rng(Seed);
        if (Case.Chains == 0)
            ReferenceCycle(referenceBlock.Data(), lines, rng);
        else
            ReferenceChains(referenceBlock.Data(), lines, Case.Chains, rng);
    };
    const auto seconds = [](const auto& Build) {
        const int64_t start = perf::MonotonicRawNs();
        Build();
        return static_cast<double>(perf::MonotonicRawNs() - start) * 1e-9;
    };

    engineBuild();
    referenceBuild();
    if (!SameLinks(engineBlock, referenceBlock, lines)) {
        std::fprintf(stderr, "%s: the engine and the reference built different chains\n",
                     Case.Name);
        std::exit(1);
    }
    std::vector<double> engineNs, referenceNs, ratio;
    for (int pair = 0; pair < Pairs; ++pair) {
        const auto [e, r] = perf::AlternatingPair(
            pair, [&] { return seconds(engineBuild); }, [&] { return seconds(referenceBuild); });
        engineNs.push_back(e * 1e9 / static_cast<double>(lines));
        referenceNs.push_back(r * 1e9 / static_cast<double>(lines));
        ratio.push_back(e / r);
        std::printf("  %-22s pair %2d: engine %7.2f ns/line  reference %7.2f ns/line  ratio "
                    "%.3f\n",
                    Case.Name, pair + 1, engineNs.back(), referenceNs.back(), ratio.back());
        std::fflush(stdout);
    }
    std::printf("%-22s %s: engine %7.2f ns/line, reference %7.2f, ratio %.3f (%.3f..%.3f)\n\n",
                Case.Name, SizeName(Bytes).c_str(), perf::Median(engineNs),
                perf::Median(referenceNs), perf::Median(ratio), perf::Min(ratio), perf::Max(ratio));
}

const char* const Usage = "Usage: perf_chain_build [--pairs N] [--megabytes M]\n"
                          "  --pairs N      timed engine/reference pairs per case (default 5)\n"
                          "  --megabytes M  the block (default 1024)\n";

} // namespace

int main(int argc, char** argv) {
    double pairs = 5, megabytes = 1024;
    if (const int code = perf::ReadCommandLine(argc, argv, Usage,
                                               {{"--pairs", &pairs}, {"--megabytes", &megabytes}});
        code >= 0)
        return code;
    const uint64_t bytes = static_cast<uint64_t>(megabytes) << 20;
    std::printf("two blocks of %s; medians over the pairs (engine / reference: below 1 is "
                "faster)\n\n",
                SizeName(bytes).c_str());
    try {
        for (const TCase& c : {TCase{"cycle, 4k pages", PageMode::Small, 0},
                               TCase{"cycle, 2m pages", PageMode::Huge2M, 0},
                               TCase{"2 chains, 4k pages", PageMode::Small, 2},
                               TCase{"16 chains, 4k pages", PageMode::Small, 16}})
            Compare(c, bytes, static_cast<int>(pairs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "perf_chain_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
