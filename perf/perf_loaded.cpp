// Latency under load against the plainest version of it, in the same run. The reference is
// written here: a chase in a plain loop on the first processor, over a random cycle of its
// own, while plain loops on the other processors add up arrays of their own; both sides get
// the same block size, the same bytes of load arrays and the same processors. Rounds
// alternate the sides (engine first in odd rounds, reference first in even ones), so that
// load from other processes falls on both alike.
//
// Per round: the chase alone (idle ns), the chase under the full load (loaded ns) and the
// load threads' GB/s over the chase's timed runs, each as engine / reference. If the engine
// adds nothing, every ratio is 1.00: its chase is no slower alone or under load, and its
// loads, for all their counting and table calls, stream as fast as a plain loop.
//
// Usage: perf_loaded [--rounds N] [--size-mib M] [--load-mib M] [--seconds S]

#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "perf/PerfSupport.h"
#include "resultfile/RunSession.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <vector>

// noipa: the step count arrives at run time, as it does for the engine.
__attribute__((noipa)) void** ReferenceChase(void** P, uint64_t Steps) {
    for (uint64_t n = Steps; n != 0; --n)
        P = static_cast<void**>(*P);
    return P;
}

// The plainest read: the sum of the words, which the caller keeps.
__attribute__((noipa)) uint64_t ReferenceRead(const uint64_t* A, size_t N) {
    uint64_t sum = 0;
    for (size_t i = 0; i < N; ++i)
        sum += A[i];
    return sum;
}

namespace {

namespace h = vemra::hierarchy;

// Where the reference's sums go, so that no read is dead.
volatile uint64_t Sink = 0;

struct Figures {
    double idle_ns = 0, loaded_ns = 0, gb_s = 0;
};

bool Pin(unsigned Processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(Processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

Figures Engine(const h::Topology& Topo, double Hz, uint64_t Size, uint64_t Load, unsigned Threads,
               double Seconds) {
    h::LoadedSettings s;
    s.size_bytes = Size;
    s.load_bytes = Load;
    s.threads = Threads;
    s.kernel = "read";
    s.delays = {0};
    s.repeats = 5;
    s.min_run_seconds = Seconds;
    h::CancelToken cancel;
    const vemra::model::Result r = h::RunLoadedLatency(s, Topo, {Hz}, cancel, {});
    Figures f;
    for (const vemra::model::Series& series : r.series)
        for (const vemra::model::Point& p : series.points) {
            if (series.key.threads == 0)
                f.idle_ns = p.best;
            else {
                f.loaded_ns = p.best;
                f.gb_s = p.Extra("gb_s");
            }
        }
    return f;
}

// The reference: its own block, its own cycle (Sattolo's algorithm with the standard
// generator), its own threads.
Figures Reference(const std::vector<unsigned>& Ids, uint64_t Size, uint64_t Load, unsigned Threads,
                  double Seconds) {
    constexpr size_t Line = 64;
    const size_t lines = Size / Line;
    std::unique_ptr<std::byte[]> chaseBlock;
    void** start = nullptr;
    Figures f;
    struct alignas(64) Count {
        std::atomic<uint64_t> words{0}, passes{0};
    };
    std::vector<Count> counts(Threads);
    std::atomic<bool> go{false}, stop{false};
    std::atomic<unsigned> ready{0}; // load threads done with their first touch
    const size_t words = Load / sizeof(uint64_t) / Threads / 8 * 8;
    std::vector<std::thread> loads;
    for (unsigned t = 0; t < Threads; ++t)
        loads.emplace_back([&, t] {
            Pin(Ids[t + 1]);
            // Huge pages where the system gives them, as the engine asks for them.
            const size_t bytes =
                (words * sizeof(uint64_t) + (2u << 20) - 1) / (2u << 20) * (2u << 20);
            std::unique_ptr<uint64_t, decltype(&std::free)> part(
                static_cast<uint64_t*>(std::aligned_alloc(2u << 20, bytes)), &std::free);
            madvise(part.get(), bytes, MADV_HUGEPAGE);
            for (size_t i = 0; i < words; ++i)
                part.get()[i] = i;
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            uint64_t sum = 0;
            constexpr size_t Chunk = 8192;
            while (!stop.load(std::memory_order_relaxed)) {
                for (size_t i = 0; i < words && !stop.load(std::memory_order_relaxed); i += Chunk) {
                    const size_t n = std::min(Chunk, words - i);
                    sum += ReferenceRead(part.get() + i, n);
                    counts[t].words.fetch_add(n, std::memory_order_relaxed);
                }
                counts[t].passes.fetch_add(1);
            }
            Sink = Sink + sum;
        });

    const auto wordsDone = [&] {
        uint64_t total = 0;
        for (const Count& c : counts)
            total += c.words.load(std::memory_order_relaxed);
        return total;
    };
    // Best ns per load of five timed runs of about Seconds each, and the load over them.
    const auto timeChase = [&](void**& P, double& Ns, double& GBs) {
        const uint64_t steps = std::max<uint64_t>(lines, 1024);
        int64_t t0 = perf::MonotonicRawNs();
        P = ReferenceChase(P, steps);
        const double perStep = static_cast<double>(perf::MonotonicRawNs() - t0) / steps;
        const uint64_t timed = static_cast<uint64_t>(Seconds * 1e9 / std::max(perStep, 0.1)) + 1;
        double best = 1e30, loadWords = 0, loadSeconds = 0;
        for (int r = 0; r < 5; ++r) {
            const uint64_t before = wordsDone();
            t0 = perf::MonotonicRawNs();
            P = ReferenceChase(P, timed);
            const int64_t t1 = perf::MonotonicRawNs();
            loadWords += static_cast<double>(wordsDone() - before);
            loadSeconds += static_cast<double>(t1 - t0) * 1e-9;
            best = std::min(best, static_cast<double>(t1 - t0) / static_cast<double>(timed));
        }
        Ns = best;
        GBs = loadWords * sizeof(uint64_t) / loadSeconds * 1e-9;
    };

    std::thread chaser([&] {
        Pin(Ids[0]);
        chaseBlock.reset(new std::byte[Size + 4096]);
        std::byte* base = reinterpret_cast<std::byte*>(
            (reinterpret_cast<uintptr_t>(chaseBlock.get()) + 4095) / 4096 * 4096);
        std::mt19937_64 rng(0x5eed);
        std::vector<size_t> order(lines);
        for (size_t i = 0; i < lines; ++i)
            order[i] = i;
        for (size_t i = lines - 1; i > 0; --i)
            std::swap(order[i], order[std::uniform_int_distribution<size_t>(0, i - 1)(rng)]);
        // order is now one cycle: line i leads to line order[i].
        for (size_t i = 0; i < lines; ++i)
            *reinterpret_cast<void**>(base + i * Line) = base + order[i] * Line;
        start = reinterpret_cast<void**>(base);
        // The chase alone: the load threads have touched their arrays and wait.
        while (ready.load() < Threads)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        double unused = 0;
        timeChase(start, f.idle_ns, unused);
        go = true;
        for (bool all = false; !all;) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            all = true;
            for (const Count& c : counts)
                all = all && c.passes.load() > 0;
        }
        timeChase(start, f.loaded_ns, f.gb_s);
        stop = true;
    });
    chaser.join();
    for (std::thread& t : loads)
        t.join();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    double rounds = 5, sizeMib = 256, loadMib = 256, seconds = 0.1;
    const int parsed =
        perf::ReadCommandLine(argc, argv,
                              "usage: perf_loaded [--rounds N] [--size-mib M] [--load-mib M] "
                              "[--seconds S]\n",
                              {{"--rounds", &rounds},
                               {"--size-mib", &sizeMib},
                               {"--load-mib", &loadMib},
                               {"--seconds", &seconds}});
    if (parsed >= 0)
        return parsed;
    const h::Topology topo = h::ReadTopology();
    std::vector<unsigned> ids = topo.processor_ids;
    if (ids.size() < 2) {
        std::fprintf(stderr, "perf_loaded needs 2 allowed processors\n");
        return 1;
    }
    const unsigned threads = static_cast<unsigned>(ids.size() - 1);
    const uint64_t size = static_cast<uint64_t>(sizeMib) << 20;
    const uint64_t load = static_cast<uint64_t>(loadMib) << 20;
    const double hz = vemra::resultfile::CalibrateCounter();
    std::printf("chase %s on processor %u, read loads of %s on %u other processors, %d rounds, "
                "timed runs of %.3f s\n",
                h::SizeName(size).c_str(), ids[0], h::SizeName(load).c_str(), threads,
                static_cast<int>(rounds), seconds);
    std::printf("round  first      idle ns eng/ref        loaded ns eng/ref             GB/s "
                "eng/ref\n");
    std::vector<double> idle, loaded, bandwidth;
    for (int r = 0; r < static_cast<int>(rounds); ++r) {
        Figures e, ref;
        if (r % 2 == 0) {
            e = Engine(topo, hz, size, load, threads, seconds);
            ref = Reference(ids, size, load, threads, seconds);
        } else {
            ref = Reference(ids, size, load, threads, seconds);
            e = Engine(topo, hz, size, load, threads, seconds);
        }
        idle.push_back(e.idle_ns / ref.idle_ns);
        loaded.push_back(e.loaded_ns / ref.loaded_ns);
        bandwidth.push_back(e.gb_s / ref.gb_s);
        std::printf("%5d  %-6s %6.1f %6.1f %5.3f   %6.1f %6.1f %5.3f   %6.2f %6.2f %5.3f\n", r + 1,
                    r % 2 == 0 ? "engine" : "ref", e.idle_ns, ref.idle_ns, idle.back(), e.loaded_ns,
                    ref.loaded_ns, loaded.back(), e.gb_s, ref.gb_s, bandwidth.back());
    }
    std::printf("median ratio engine/reference: idle ns %.3f (%.3f..%.3f), loaded ns %.3f "
                "(%.3f..%.3f), GB/s %.3f (%.3f..%.3f)\n",
                perf::Median(idle), perf::Min(idle), perf::Max(idle), perf::Median(loaded),
                perf::Min(loaded), perf::Max(loaded), perf::Median(bandwidth), perf::Min(bandwidth),
                perf::Max(bandwidth));
    return 0;
}
