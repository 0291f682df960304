#pragma once
// A team of worker threads, each pinned to its own processor, that run one job together and
// meet at a barrier that releases them all at once. The caller's thread only hands out the
// job and waits: it never competes with the workers for a processor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vemra::hierarchy {

class WorkerTeam {
public:
    // One worker per entry of Processors, pinned to that processor. Where the system refuses
    // the pinning the worker runs unpinned and Pinned() says so. Throws when a thread cannot
    // be started; the ones already started are stopped and joined first.
    explicit WorkerTeam(const std::vector<unsigned>& Processors);
    // Stops and joins every worker.
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    unsigned Size() const { return static_cast<unsigned>(FThreads.size()); }
    // True when every worker runs on its own processor.
    bool Pinned() const { return FPinned; }

    // Runs Job(T) on every worker T at once and returns when all have finished. The first
    // error a worker throws is rethrown here once all workers have left the job: the others
    // are released from any barrier they wait at.
    void Run(const std::function<void(unsigned)>& Job);

    // Called by every worker inside a job: waits until all have arrived, and releases them
    // together. Returns the clock reading (ReleaseClock) taken by the last to arrive just
    // before the release, the same value for every worker.
    uint64_t Barrier();

    // The clock of the barrier: the time-stamp counter, or CLOCK_MONOTONIC_RAW in
    // nanoseconds when the caller has no calibrated rate for the counter.
    void UseMonotonicClock(bool Monotonic) { FMonotonic = Monotonic; }
    uint64_t Now() const;

private:
    void WorkerMain(unsigned T, unsigned Processor);

    std::vector<std::thread> FThreads;
    bool FPinned = true;
    bool FMonotonic = false;

    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    const std::function<void(unsigned)>* FJob = nullptr;
    uint64_t FJobGeneration = 0;
    unsigned FFinished = 0;
    unsigned FStarted = 0;
    unsigned FPinRefused = 0;
    bool FStop = false;
    std::exception_ptr FError;

    // The spinning barrier: arrivals counted, a generation flipped by the last.
    alignas(64) std::atomic<unsigned> FArrived{0};
    alignas(64) std::atomic<uint64_t> FGeneration{0};
    std::atomic<bool> FAborted{false};
    uint64_t FReleaseTime = 0;
};

// Runs Piece(0) on the caller's thread and Piece(1) .. Piece(Pieces - 1) on threads of their
// own, unpinned, for work split once (checking arrays, writing pages) where a team is not
// worth keeping. Returns when all have finished; then rethrows the error of the lowest piece
// that threw, the one a single thread going through the pieces in order would have met first.
void RunInPieces(unsigned Pieces, const std::function<void(unsigned)>& Piece);

} // namespace vemra::hierarchy
