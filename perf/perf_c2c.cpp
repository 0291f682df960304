// Core-to-core latency against the plainest version of it, in the same run. The reference is
// written here: two threads of its own, pinned to the first two allowed processors, hand an
// atomic flag back and forth (one stores, the other spins until it sees the value and stores
// its answer), timed with CLOCK_MONOTONIC_RAW over a fixed number of round trips. The engine
// runs its handoff for the same pair through RunCoreToCore (its worker team, barrier,
// calibrated counter and run-length rule). Rounds alternate the sides (engine first in odd
// rounds, reference first in even ones), so that load from other processes falls on both
// alike.
//
// Per round: both sides' best one-way ns and the ratio engine / reference. If the engine adds
// nothing, the ratio is 1.00.
//
// Usage: perf_c2c [--rounds N] [--seconds S]

#include "hierarchy/CoreToCore.h"
#include "perf/PerfSupport.h"
#include "resultfile/RunSession.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

namespace h = vemra::hierarchy;

bool Pin(unsigned Processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(Processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

double Engine(const h::Topology& Topo, double Hz, unsigned A, unsigned B, double Seconds) {
    h::CoreToCoreSettings s;
    s.cpus = {A, B};
    s.repeats = 5;
    s.min_run_seconds = Seconds;
    h::CancelToken cancel;
    const vemra::model::Result r = h::RunCoreToCore(s, Topo, {Hz}, cancel, {});
    return r.series.at(0).points.at(0).best;
}

// The flag alone on its line.
struct alignas(128) Flag {
    std::atomic<uint64_t> value{0};
};

// Five timed runs of Rounds round trips, a fresh pair of threads each, the best kept.
double Reference(unsigned A, unsigned B, uint64_t Rounds) {
    double best = 1e300;
    for (int run = 0; run < 6; ++run) {
        Flag flag;
        std::atomic<int> ready{0};
        int64_t t0 = 0, t1 = 0;
        std::thread answer([&] {
            Pin(B);
            ready.fetch_add(1);
            for (uint64_t i = 0; i < Rounds; ++i) {
                while (flag.value.load(std::memory_order_acquire) != 2 * i + 1) {
                }
                flag.value.store(2 * i + 2, std::memory_order_release);
            }
        });
        std::thread ask([&] {
            Pin(A);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            t0 = perf::MonotonicRawNs();
            for (uint64_t i = 0; i < Rounds; ++i) {
                flag.value.store(2 * i + 1, std::memory_order_release);
                while (flag.value.load(std::memory_order_acquire) != 2 * i + 2) {
                }
            }
            t1 = perf::MonotonicRawNs();
        });
        ask.join();
        answer.join();
        // The first run warms up, as the engine's does.
        if (run > 0)
            best = std::min(best, static_cast<double>(t1 - t0) / (2.0 * Rounds));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    double rounds = 7, seconds = 0.002;
    const int parsed =
        perf::ReadCommandLine(argc, argv, "usage: perf_c2c [--rounds N] [--seconds S]\n",
                              {{"--rounds", &rounds}, {"--seconds", &seconds}});
    if (parsed >= 0)
        return parsed;
    const h::Topology topo = h::ReadTopology();
    const std::vector<unsigned>& ids = topo.processor_ids;
    if (ids.size() < 2) {
        std::fprintf(stderr, "perf_c2c needs 2 allowed processors\n");
        return 1;
    }
    const double hz = vemra::resultfile::CalibrateCounter();
    // The reference's run length: the engine's, at the speed the first engine run shows.
    const double first = Engine(topo, hz, ids[0], ids[1], seconds);
    const uint64_t trips = static_cast<uint64_t>(seconds * 1.1 * 1e9 / (2 * first)) + 1;
    std::printf("handoff between processors %u and %u, %d rounds, timed runs of %.3f s "
                "(reference: %llu round trips)\n",
                ids[0], ids[1], static_cast<int>(rounds), seconds,
                static_cast<unsigned long long>(trips));
    std::printf("round  first    ns engine   ns ref   eng/ref\n");
    std::vector<double> ratios;
    for (int r = 0; r < static_cast<int>(rounds); ++r) {
        double e = 0, ref = 0;
        if (r % 2 == 0) {
            e = Engine(topo, hz, ids[0], ids[1], seconds);
            ref = Reference(ids[0], ids[1], trips);
        } else {
            ref = Reference(ids[0], ids[1], trips);
            e = Engine(topo, hz, ids[0], ids[1], seconds);
        }
        ratios.push_back(e / ref);
        std::printf("%5d  %-6s %10.1f %8.1f %9.3f\n", r + 1, r % 2 == 0 ? "engine" : "ref", e, ref,
                    ratios.back());
    }
    std::printf("median ratio engine/reference: %.3f (%.3f..%.3f)\n", perf::Median(ratios),
                perf::Min(ratios), perf::Max(ratios));
    return 0;
}
