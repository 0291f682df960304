/*
 * Hands jobs to long-lived threads under a mutex and two condition variables, while the barrier
 * inside a job spins on atomics alone. Run publishes a job by raising a generation number, and
 * WorkerMain answers by counting itself finished. A worker that throws raises an abort flag, which
 * frees those spinning in Barrier. Calls to Run must not overlap, since they share one job slot
 * and one count. RunInPieces uses no team and starts threads of its own.
 */
#include "hierarchy/WorkerTeam.h"

#include "platform/CycleCounter.h"
#include "platform/SystemFiles.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace vemra::hierarchy {

namespace {

// Thrown inside the workers that wait at a barrier when another worker has failed; it
// never leaves the team.
struct TeamAborted {};

bool PinSelf(unsigned Processor) {
    if (Processor >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(Processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

} // namespace

WorkerTeam::WorkerTeam(const std::vector<unsigned>& Processors) {
    try {
        FThreads.reserve(Processors.size());
        for (unsigned t = 0; t < Processors.size(); ++t)
            FThreads.emplace_back([this, t, p = Processors[t]] { WorkerMain(t, p); });
    } catch (...) {
        {
            // The destructor does not run when the constructor throws, and destroying a joinable
            // std::thread ends the process, so the workers are stopped and joined here.
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        for (auto& thread : FThreads)
            thread.join();
        throw;
    }
    std::unique_lock lock(FMutex);
    // Once all have started, the count of refused pinnings is final. With no processors this
    // returns at once.
    FDone.wait(lock, [&] { return FStarted == FThreads.size(); });
    FPinned = FPinRefused == 0;
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    for (auto& thread : FThreads)
        thread.join();
}

uint64_t WorkerTeam::Now() const {
    if (FMonotonic)
        return static_cast<uint64_t>(platform::RawClockNs());
    return platform::ReadCounterAfterPriorWork();
}

void WorkerTeam::WorkerMain(unsigned T, unsigned Processor) {
    const bool pinned = PinSelf(Processor);
    uint64_t seen = 0;
    std::unique_lock lock(FMutex);
    ++FStarted;
    FPinRefused += pinned ? 0 : 1;
    FDone.notify_all();
    for (;;) {
        // The generation last seen keeps a spurious wakeup from running the same job twice.
        FWake.wait(lock, [&] { return FStop || FJobGeneration != seen; });
        if (FStop)
            return;
        seen = FJobGeneration;
        const auto* job = FJob;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job)(T);
        } catch (const TeamAborted&) {
        } catch (...) {
            error = std::current_exception();
            FAborted.store(true, std::memory_order_relaxed);
        }
        lock.lock();
        if (error && !FError)
            FError = error;
        if (++FFinished == FThreads.size())
            FDone.notify_all();
    }
}

void WorkerTeam::Run(const std::function<void(unsigned)>& Job) {
    std::unique_lock lock(FMutex);
    FJob = &Job;
    FFinished = 0;
    FError = nullptr;
    // An aborted job can leave arrivals behind: with 3 of 4 workers counted, the next barrier
    // would open at its first arrival.
    FArrived.store(0, std::memory_order_relaxed);
    FAborted.store(false, std::memory_order_relaxed);
    ++FJobGeneration;
    FWake.notify_all();
    FDone.wait(lock, [&] { return FFinished == FThreads.size(); });
    FJob = nullptr;
    if (FError)
        std::rethrow_exception(FError);
}

uint64_t WorkerTeam::Barrier() {
    // Read before arriving: afterwards the last worker may already have raised it, and this one
    // would wait for a release that has passed.
    const uint64_t generation = FGeneration.load(std::memory_order_acquire);
    if (FArrived.fetch_add(1, std::memory_order_acq_rel) + 1 == Size()) {
        // Zeroed before the release, so that a freed worker reaching the next barrier counts from
        // 0. The release store below also publishes FReleaseTime to the waiters.
        FArrived.store(0, std::memory_order_relaxed);
        FReleaseTime = Now();
        FGeneration.store(generation + 1, std::memory_order_release);
        return FReleaseTime;
    }
    while (FGeneration.load(std::memory_order_acquire) == generation) {
        if (FAborted.load(std::memory_order_relaxed))
            throw TeamAborted{};
        platform::SpinPause();
    }
    return FReleaseTime;
}

void RunInPieces(unsigned Pieces, const std::function<void(unsigned)>& Piece) {
    // Piece 0 runs even when Pieces is 0, so there is at least one slot. Each piece writes only
    // its own, which needs no lock.
    std::vector<std::exception_ptr> errors(std::max(Pieces, 1u));
    const auto run = [&](unsigned P) {
        try {
            Piece(P);
        } catch (...) {
            errors[P] = std::current_exception();
        }
    };
    {
        // Leaving this scope joins the helpers, so errors is complete before it is read.
        std::vector<std::jthread> helpers;
        for (unsigned p = 1; p < Pieces; ++p)
            helpers.emplace_back(run, p);
        run(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace vemra::hierarchy
