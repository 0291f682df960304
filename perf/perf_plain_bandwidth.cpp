// One thread's read and copy as the bandwidth sweep measures them, against plain vectorised
// loops in the same process: a loop of `sum += a[i]` and one of `b[i] = a[i]`, each over an
// array of its own on huge pages as the engine's, timed pass after pass with the monotonic
// clock and nothing else around it. Rounds alternate which side goes first. A ratio
// engine/plain below 1 is time the engine's way of running loses (its threads, its run
// lengths, its arrays' layout); the engine's best over its median is the spread of its repeats.
//
// Usage: perf_plain_bandwidth [--size S] [--rounds N] [--repeats N] [--kernels L]

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"
#include "platform/SystemFiles.h"
#include "resultfile/RunSession.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <vector>

// The plain loops: one sum, one copy, vectorised by the compiler for the widest unit the
// processor has; out of line, so that no pass is folded into the next.
#if defined(__x86_64__)
#define PLAIN_LOOP __attribute__((noinline, target_clones("avx512f", "avx2", "default")))
#else
#define PLAIN_LOOP __attribute__((noinline))
#endif

PLAIN_LOOP uint64_t PlainRead(const uint64_t* A, size_t N) {
    uint64_t sum = 0;
    for (size_t i = 0; i < N; ++i)
        sum += A[i];
    return sum;
}

PLAIN_LOOP void PlainCopy(double* __restrict B, const double* __restrict A, size_t N) {
    for (size_t i = 0; i < N; ++i)
        B[i] = A[i];
}

namespace {

using namespace vemra::hierarchy;

const char* const Usage =
    "Usage: perf_plain_bandwidth [--size S] [--rounds N] [--repeats N] [--kernels L]\n"
    "  --size S     total of the kernel's arrays (default 1000000000, as likwid-bench's 1GB)\n"
    "  --rounds N   rounds of both sides (default 5)\n"
    "  --repeats N  timed runs per side and round (default 10, the sweep's default)\n"
    "  --kernels L  read, copy or both (default read,copy)\n";

constexpr double MinRunSeconds = 0.01; // the sweep's own shortest run

struct Figures {
    double best = 0, median = 0;
};

Figures Summarise(const std::vector<double>& Rates) {
    return {perf::Max(Rates), perf::Median(Rates)};
}

// The plain side: the arrays mapped as the engine maps its own (2 MiB aligned, huge pages
// asked for), written once, one untimed pass, then Repeats runs of whole passes lasting at
// least MinRunSeconds each.
Figures Plain(const std::string& Kernel, uint64_t Bytes, int Repeats) {
    const int arrays = Kernel == "copy" ? 2 : 1;
    const size_t count = Bytes / sizeof(double) / static_cast<size_t>(arrays) / 8 * 8;
    const size_t slot = RoundUp(count * sizeof(double) + 4096, HugePageBytes);
    vemra::platform::AnonymousBlock block(slot * static_cast<size_t>(arrays), HugePageBytes,
                                          "cannot map the plain loop's arrays");
    madvise(block.Data(), block.Size(), MADV_HUGEPAGE);
    auto* a = reinterpret_cast<double*>(block.Data());
    auto* b = reinterpret_cast<double*>(block.Data() + slot + 1024);
    for (size_t i = 0; i < count; ++i)
        a[i] = static_cast<double>(i % 1024) + 0.25;
    if (arrays == 2)
        std::memset(b, 0, count * sizeof(double));

    uint64_t check = 0;
    const auto pass = [&] {
        if (arrays == 1)
            check += PlainRead(reinterpret_cast<const uint64_t*>(a), count);
        else
            PlainCopy(b, a, count);
    };
    int64_t start = perf::MonotonicRawNs();
    pass();
    const double once = static_cast<double>(perf::MonotonicRawNs() - start) * 1e-9;
    const uint64_t passes =
        std::max<uint64_t>(1, static_cast<uint64_t>(1.1 * MinRunSeconds / once));
    std::vector<double> rates;
    for (int r = 0; r < Repeats; ++r) {
        start = perf::MonotonicRawNs();
        for (uint64_t p = 0; p < passes; ++p)
            pass();
        const double seconds = static_cast<double>(perf::MonotonicRawNs() - start) * 1e-9;
        rates.push_back(static_cast<double>(count * sizeof(double)) * arrays *
                        static_cast<double>(passes) / seconds * 1e-9);
    }
    if (arrays == 2 && std::memcmp(a, b, count * sizeof(double)) != 0)
        throw std::runtime_error("the plain copy did not copy");
    if (arrays == 1 && check == 0)
        throw std::runtime_error("the plain read summed nothing");
    return Summarise(rates);
}

// The engine's side: the sweep at one size, one thread, exactly as bandwidth-sweep --size.
Figures Engine(const std::string& Kernel, uint64_t Bytes, int Repeats, const Topology& Topo,
               double Hz) {
    BandwidthSettings settings;
    settings.kernels = {Kernel};
    settings.threads = {1};
    settings.size_bytes = Bytes;
    settings.repeats = Repeats;
    CancelToken cancel;
    const vemra::model::Result result = RunBandwidthSweep(settings, Topo, TscClock{Hz}, cancel, {});
    const vemra::model::Point& point = result.series.front().points.front();
    return {point.best, point.median};
}

} // namespace

int main(int argc, char** argv) {
    try {
        uint64_t bytes = 1'000'000'000;
        int rounds = 5, repeats = 10;
        std::vector<std::string> kernels = {"read", "copy"};
        for (int k = 1; k < argc; ++k) {
            const std::string option = argv[k];
            if (option == "--help" || option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            }
            if (k + 1 >= argc) {
                std::fputs(Usage, stderr);
                return 2;
            }
            const std::string value = argv[++k];
            if (option == "--size")
                bytes = ParseSize(value);
            else if (option == "--rounds")
                rounds = std::stoi(value);
            else if (option == "--repeats")
                repeats = std::stoi(value);
            else if (option == "--kernels")
                kernels = ParseKernelList(value);
            else {
                std::fputs(Usage, stderr);
                return 2;
            }
        }
        for (const std::string& kernel : kernels)
            if (kernel != "read" && kernel != "copy")
                throw SettingError("kernels", "only read and copy have a plain loop here");
        if (rounds < 1 || repeats < 1)
            throw SettingError("rounds", "rounds and repeats must be at least 1");
        const Topology topo = ReadTopology();
        const double hz = vemra::resultfile::CalibrateCounter();
        std::printf("one thread, %s, %d rounds of %d timed runs a side; GB/s (10^9 bytes/s)\n",
                    SizeName(bytes).c_str(), rounds, repeats);
        std::printf("round  kernel  first    engine best  median   plain best  median   "
                    "best e/p  median e/p  engine best/median\n");
        for (const std::string& kernel : kernels) {
            std::vector<double> bestRatio, medianRatio, spread;
            for (int r = 1; r <= rounds; ++r) {
                const bool engineFirst = r % 2 == 1;
                Figures engine, plain;
                if (engineFirst)
                    engine = Engine(kernel, bytes, repeats, topo, hz);
                plain = Plain(kernel, bytes, repeats);
                if (!engineFirst)
                    engine = Engine(kernel, bytes, repeats, topo, hz);
                bestRatio.push_back(engine.best / plain.best);
                medianRatio.push_back(engine.median / plain.median);
                spread.push_back(engine.best / engine.median);
                std::printf("%5d  %-6s  %-6s  %11.2f %7.2f  %11.2f %7.2f  %8.3f  %10.3f  %18.3f\n",
                            r, kernel.c_str(), engineFirst ? "engine" : "plain", engine.best,
                            engine.median, plain.best, plain.median, bestRatio.back(),
                            medianRatio.back(), spread.back());
                std::fflush(stdout);
            }
            std::printf("%s: engine/plain best %.3f (%.3f..%.3f), median %.3f (%.3f..%.3f); "
                        "engine best/median %.3f (%.3f..%.3f)\n",
                        kernel.c_str(), perf::Median(bestRatio), perf::Min(bestRatio),
                        perf::Max(bestRatio), perf::Median(medianRatio), perf::Min(medianRatio),
                        perf::Max(medianRatio), perf::Median(spread), perf::Min(spread),
                        perf::Max(spread));
        }
        return 0;
    } catch (const SettingError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
