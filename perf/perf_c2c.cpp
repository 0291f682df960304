// Core-to-core latency against the plainest version of it, in the same run, for the kinds
// pingpong and handoff. The references are written here: two threads of their own, pinned to
// the first two allowed processors, pass atomic values back and forth, timed with
// CLOCK_MONOTONIC_RAW over a fixed number of round trips. Pingpong's reference has two lines,
// each written by one thread (one stores a round number in its line, the other answers it in
// its own); handoff's has one flag both store into. The engine runs the same kind for the same
// pair through RunCoreToCore (its worker team, barrier, calibrated counter and run-length
// rule). Rounds alternate the sides (engine first in odd rounds, reference first in even
// ones), so that load from other processes falls on both alike.
//
// Per round and kind: both sides' best one-way ns and the ratio engine / reference. If the
// engine adds nothing, the ratio is 1.00.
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

double Engine(const h::Topology& Topo, double Hz, h::HandoffKind Kind, unsigned A, unsigned B,
              double Seconds) {
    h::CoreToCoreSettings s;
    s.cpus = {A, B};
    s.kinds = {Kind};
    s.repeats = 5;
    s.min_run_seconds = Seconds;
    h::CancelToken cancel;
    const vemra::model::Result r = h::RunCoreToCore(s, Topo, {Hz}, cancel, {});
    return r.series.at(0).points.at(0).best;
}

// A value alone on its line and the next, which the adjacent-line prefetcher fetches with it.
struct alignas(128) Flag {
    std::atomic<uint64_t> value{0};
};

// The asking side's and the answering side's part of Rounds round trips. Pingpong: each side
// writes its own flag only. Handoff: both write the first.
void Ask(bool TwoLines, Flag (&Flags)[2], uint64_t Rounds) {
    if (TwoLines) {
        for (uint64_t i = 1; i <= Rounds; ++i) {
            Flags[0].value.store(i, std::memory_order_release);
            while (Flags[1].value.load(std::memory_order_acquire) != i) {
            }
        }
        return;
    }
    for (uint64_t i = 0; i < Rounds; ++i) {
        Flags[0].value.store(2 * i + 1, std::memory_order_release);
        while (Flags[0].value.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
}

void Answer(bool TwoLines, Flag (&Flags)[2], uint64_t Rounds) {
    if (TwoLines) {
        for (uint64_t i = 1; i <= Rounds; ++i) {
            while (Flags[0].value.load(std::memory_order_acquire) != i) {
            }
            Flags[1].value.store(i, std::memory_order_release);
        }
        return;
    }
    for (uint64_t i = 0; i < Rounds; ++i) {
        while (Flags[0].value.load(std::memory_order_acquire) != 2 * i + 1) {
        }
        Flags[0].value.store(2 * i + 2, std::memory_order_release);
    }
}

// Five timed runs of Rounds round trips, a fresh pair of threads each, the best kept.
double Reference(h::HandoffKind Kind, unsigned A, unsigned B, uint64_t Rounds) {
    const bool twoLines = Kind == h::HandoffKind::Pingpong;
    double best = 1e300;
    for (int run = 0; run < 6; ++run) {
        Flag flags[2];
        std::atomic<int> ready{0};
        int64_t t0 = 0, t1 = 0;
        std::thread answer([&] {
            Pin(B);
            ready.fetch_add(1);
            Answer(twoLines, flags, Rounds);
        });
        std::thread ask([&] {
            Pin(A);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            t0 = perf::MonotonicRawNs();
            Ask(twoLines, flags, Rounds);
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
    const h::HandoffKind kinds[] = {h::HandoffKind::Pingpong, h::HandoffKind::Handoff};
    // Each reference's run length: the engine's, at the speed the first engine run shows.
    std::vector<uint64_t> trips;
    for (const h::HandoffKind kind : kinds) {
        const double first = Engine(topo, hz, kind, ids[0], ids[1], seconds);
        trips.push_back(static_cast<uint64_t>(seconds * 1.1 * 1e9 / (2 * first)) + 1);
    }
    std::printf("processors %u and %u, %d rounds, timed runs of %.3f s (reference: %llu round "
                "trips for pingpong, %llu for handoff)\n",
                ids[0], ids[1], static_cast<int>(rounds), seconds,
                static_cast<unsigned long long>(trips[0]),
                static_cast<unsigned long long>(trips[1]));
    std::printf("round  kind      first    ns engine   ns ref   eng/ref\n");
    std::vector<double> ratios[2];
    for (int r = 0; r < static_cast<int>(rounds); ++r)
        for (size_t k = 0; k < 2; ++k) {
            double e = 0, ref = 0;
            if (r % 2 == 0) {
                e = Engine(topo, hz, kinds[k], ids[0], ids[1], seconds);
                ref = Reference(kinds[k], ids[0], ids[1], trips[k]);
            } else {
                ref = Reference(kinds[k], ids[0], ids[1], trips[k]);
                e = Engine(topo, hz, kinds[k], ids[0], ids[1], seconds);
            }
            ratios[k].push_back(e / ref);
            std::printf("%5d  %-8s  %-6s %10.1f %8.1f %9.3f\n", r + 1, h::HandoffKindName(kinds[k]),
                        r % 2 == 0 ? "engine" : "ref", e, ref, ratios[k].back());
        }
    for (size_t k = 0; k < 2; ++k)
        std::printf("%s: median ratio engine/reference: %.3f (%.3f..%.3f)\n",
                    h::HandoffKindName(kinds[k]), perf::Median(ratios[k]), perf::Min(ratios[k]),
                    perf::Max(ratios[k]));
    return 0;
}
