#pragma once
// A way to stop a run from any thread (a signal handler, a Stop button): the run ends
// between two timed runs.

#include <atomic>

namespace vemra::hierarchy {

class CancelToken {
public:
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> FCancelled{false};
};

} // namespace vemra::hierarchy
