// Vemra's bandwidth kernels at one size, as the sweep runs them, printed one line per
// kernel and thread count for perf_bandwidth.sh to set beside likwid-bench. With --l1 it
// also reports the read kernel in the first-level cache as vector loads per core cycle, the
// core's clock measured by a chain of dependent additions (one per cycle on every x86 core).
//
// Usage: perf_bandwidth [--size S] [--threads L] [--kernels L] [--repeats N] [--l1] [--samples]

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/CoreClock.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"
#include "resultfile/RunSession.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

using namespace vemra::hierarchy;

namespace {

const char* const Usage =
    "Usage: perf_bandwidth [--size S] [--threads L] [--kernels L] [--repeats N] [--l1] "
    "[--samples]\n"
    "  --size S     total of each kernel's arrays (default 1000000000, likwid-bench's 1GB)\n"
    "  --threads L  thread counts, e.g. 1,all (default)\n"
    "  --kernels L  read,write,copy,triad,write-nt,copy-nt,mix-3-1,mix-2-1,mix-1-1 (default: all)\n"
    "  --repeats N  repetitions per point, the first one a warm-up (default 10)\n"
    "  --l1         also: the read kernel at 3/4 of the first-level cache, loads per cycle\n"
    "  --samples    also: every timed repetition's GB/s, in the order they ran\n"
    "Output lines: vemra <kernel> <threads> <bytes> <best GB/s> <median GB/s> <cv>\n";

// Core cycles per second: the engine's chain of dependent additions, one cycle each whatever
// the clock. Short bursts, the fastest of many: on a shared machine most bursts lose time to
// other processes, and a burst shorter than a time slice has a fair chance to run whole.
double CoreHz() {
    double best = 0;
    for (int attempt = 0; attempt < 400; ++attempt) {
        constexpr uint64_t Passes = 10'000; // 640,000 cycles
        const double start = perf::MonotonicRawSeconds();
        const uint64_t sum = vemra::hierarchy::AddChain(Passes, 0);
        const double seconds = perf::MonotonicRawSeconds() - start;
        if (sum != Passes * vemra::hierarchy::AddChainLength)
            throw std::logic_error("the chain of additions did not add up");
        best = std::max(best,
                        static_cast<double>(Passes * vemra::hierarchy::AddChainLength) / seconds);
    }
    return best;
}

// Bytes of one vector register of the kernels' unit: "sve256" is 32.
size_t VectorBytes(const std::string& Width) {
    if (Width.rfind("sve", 0) == 0)
        return std::stoul(Width.substr(3)) / 8;
    return Width == "avx512f" ? 64 : Width == "avx2" ? 32 : 16;
}

vemra::model::Result Run(const BandwidthSettings& Settings, const Topology& Topo, double Hz) {
    CancelToken cancel;
    return RunBandwidthSweep(Settings, Topo, TscClock{Hz}, cancel, {});
}

std::string Setting(const vemra::model::Result& R, const char* Name) {
    const auto found = R.settings.find(Name);
    return found == R.settings.end() ? "" : found->dump();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Topology topo = ReadTopology();
        const unsigned processors = static_cast<unsigned>(topo.processor_ids.size());
        BandwidthSettings settings;
        settings.size_bytes = 1'000'000'000;
        bool l1 = false, samples = false;
        for (int k = 1; k < argc; ++k) {
            const std::string option = argv[k];
            if (option == "--help" || option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            }
            if (option == "--l1") {
                l1 = true;
                continue;
            }
            if (option == "--samples") {
                samples = true;
                continue;
            }
            if (k + 1 >= argc) {
                std::fputs(Usage, stderr);
                return 2;
            }
            const std::string value = argv[++k];
            if (option == "--size")
                settings.size_bytes = ParseSize(value);
            else if (option == "--threads")
                settings.threads = ParseThreadList(value, processors);
            else if (option == "--kernels")
                settings.kernels = ParseKernelList(value);
            else if (option == "--repeats")
                settings.repeats = std::stoi(value);
            else {
                std::fputs(Usage, stderr);
                return 2;
            }
        }
        const double tscHz = vemra::resultfile::CalibrateCounter();
        const vemra::model::Result result = Run(settings, topo, tscHz);
        std::printf("# vector unit %s, threads %s\n", Setting(result, "vector_width").c_str(),
                    Setting(result, "threads_pinned") == "true" ? "pinned"
                                                                : "NOT pinned (refused)");
        for (const vemra::model::Series& series : result.series)
            for (const vemra::model::Point& point : series.points)
                std::printf("vemra %s %u %llu %.2f %.2f %.4f\n", series.key.variant.c_str(),
                            series.key.threads, static_cast<unsigned long long>(point.x),
                            point.best, point.median, point.cv);
        if (samples)
            for (const vemra::model::Series& series : result.series)
                for (const vemra::model::Point& point : series.points) {
                    std::printf("samples %s %u", series.key.variant.c_str(), series.key.threads);
                    for (const double sample : point.samples)
                        std::printf(" %.2f", sample);
                    std::printf("\n");
                }
        if (l1) {
            const uint64_t l1Bytes = topo.HasCaches() ? topo.caches.front().bytes : 32 << 10;
            BandwidthSettings small;
            small.kernels = {"read"};
            small.threads = {1};
            small.size_bytes = l1Bytes * 3 / 4; // in the cache with room for the stack and code
            small.repeats = 21;
            const vemra::model::Result read = Run(small, topo, tscHz);
            const double hz = CoreHz();
            const vemra::model::Point& point = read.series.front().points.front();
            const std::string width = read.settings.value("vector_width", std::string());
            const double loads = point.best * 1e9 / static_cast<double>(VectorBytes(width)) / hz;
            std::printf("l1 read %llu bytes: %.1f GB/s best, core clock %.2f GHz, "
                        "%.2f %s loads per cycle\n",
                        static_cast<unsigned long long>(point.x), point.best, hz * 1e-9, loads,
                        width.c_str());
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
