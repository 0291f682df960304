#pragma once
// The block sizes of the summary table: one row per data or unified cache level and one for
// main memory, each row's block well inside its level and well outside the level below, for
// one thread and for all threads at once (where the threads share a level, each gets its
// share of it).

#include "hierarchy/Topology.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

struct SummaryRow {
    std::string level;        // "L1d", "L2", "L3", "Memory"
    uint64_t cache_bytes = 0; // what the topology reports for one instance; 0 for Memory
    uint32_t shared_by = 0;   // logical processors sharing one instance; 0 for Memory
    uint64_t bytes = 0;       // the block of the latency and the one-thread columns
    // Each thread's block in the all-thread columns (their total is per_thread_bytes times
    // the threads); 0 when the level cannot be told apart from the one below with every
    // thread running (its share per thread is no larger than the level below).
    uint64_t per_thread_bytes = 0;
};

struct SummaryPlan {
    std::vector<SummaryRow> rows; // cache levels in order, then Memory
    unsigned threads = 1;         // the all-thread columns' threads
};

// Blocks are whole pages.
constexpr uint64_t SummaryGranule = 4096;

// The chain counts the summary's misses in flight measure at the Memory row's block: few, each
// timed briefly, enough for the two segments of the fit to be told apart. One chain is the
// Memory row's latency, measured just before over the same block with the same chase.
std::vector<unsigned> SummaryChainCounts();

// The block for a level of Capacity bytes above one of Below bytes (0: none), both as one
// thread sees them: half the level, unless that is not at least twice the level below; then
// the geometric mean of the two. 0 when the level is no larger than the one below.
uint64_t LevelBlock(uint64_t Capacity, uint64_t Below);

// The plan for Threads threads in the all-thread columns: a row per data or unified cache of
// known size, in level order, and Memory with MemoryBytes (DefaultMaxBytes of the topology,
// or what the caller can afford) for one thread and split among all of them.
SummaryPlan PlanSummary(const Topology& Topo, unsigned Threads, uint64_t MemoryBytes);

} // namespace vemra::hierarchy
