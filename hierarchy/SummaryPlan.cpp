#include "hierarchy/SummaryPlan.h"

#include <algorithm>
#include <cmath>

namespace vemra::hierarchy {

namespace {

uint64_t RoundDown(uint64_t Bytes) {
    return std::max(Bytes / SummaryGranule * SummaryGranule, SummaryGranule);
}

// What one thread has of a level when Threads threads run and Shared processors share each
// instance of it: the threads are spread over the instances, so an instance holds at most
// Shared of them.
uint64_t ShareOf(const CacheInfo& Cache, unsigned Threads) {
    const unsigned sharing = std::max(1u, std::min(std::max(1u, Cache.shared_by), Threads));
    return Cache.bytes / sharing;
}

} // namespace

std::vector<unsigned> SummaryChainCounts() {
    return {2, 4, 8, 16, 32, 64};
}

uint64_t LevelBlock(uint64_t Capacity, uint64_t Below) {
    if (Capacity <= Below)
        return 0;
    const uint64_t half = Capacity / 2;
    if (Below == 0 || half >= 2 * Below)
        return RoundDown(half);
    const double mean = std::sqrt(static_cast<double>(Capacity) * static_cast<double>(Below));
    return RoundDown(static_cast<uint64_t>(mean));
}

SummaryPlan PlanSummary(const Topology& Topo, unsigned Threads, uint64_t MemoryBytes) {
    SummaryPlan plan;
    plan.threads = std::max(1u, Threads);
    uint64_t below = 0, belowShared = 0;
    for (const CacheInfo& cache : Topo.DataCaches()) {
        if (cache.bytes == 0)
            continue; // a size the machine does not tell has no block
        SummaryRow row;
        row.level = cache.Name();
        row.cache_bytes = cache.bytes;
        row.shared_by = cache.shared_by;
        row.bytes = LevelBlock(cache.bytes, below);
        const uint64_t share = ShareOf(cache, plan.threads);
        row.per_thread_bytes = LevelBlock(share, belowShared);
        // A level no larger than the one below it (a misreading) gets no row.
        if (row.bytes == 0)
            continue;
        below = cache.bytes;
        belowShared = std::max(belowShared, share);
        plan.rows.push_back(row);
    }
    SummaryRow memory;
    memory.level = "Memory";
    memory.bytes = RoundDown(MemoryBytes);
    memory.per_thread_bytes = RoundDown(MemoryBytes / plan.threads);
    plan.rows.push_back(memory);
    return plan;
}

} // namespace vemra::hierarchy
