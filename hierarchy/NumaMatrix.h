#pragma once
// The NUMA matrices: for each node with processors and each node with memory, the idle
// latency of a chase from a processor of the first over a block bound to the second, and the
// bandwidth of all the first node's processors running a kernel over the second's memory.
// Memory without processors (CXL expanders, HBM) is a column only.

#include "hierarchy/CancelToken.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"
#include "model/Result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

extern const char* const NumaExplanation;

// The two kinds of matrix, as the series' kind names them.
constexpr const char* NumaLatency = "latency";
constexpr const char* NumaBandwidth = "bandwidth";

struct NumaSettings {
    std::vector<std::string> kinds = {NumaLatency, NumaBandwidth};
    uint64_t size_bytes = 0;     // the block of each cell; 0: the latency sweep's largest default
                                 // size, bounded by the free memory of the smallest node
    std::string kernel = "read"; // the bandwidth's kernel, a row of the kernel table
    int repeats = 5;
    double min_run_seconds = 0.020;
    uint64_t seed = 0x5eed;
    // The rows and columns to measure, by node number; empty: every node with processors, every
    // node with memory.
    std::vector<unsigned> from;
    std::vector<unsigned> to;
};

// "0,2-3" -> {0, 2, 3}: node numbers and ranges; throws SettingError (Field) for junk.
std::vector<unsigned> ParseNodeList(std::string_view Text, const char* Field);

// "latency, bandwidth" -> {"latency", "bandwidth"}; throws SettingError ("kind").
std::vector<std::string> ParseNumaKinds(std::string_view Text);

// The matrix as it will be run: the rows (nodes with processors), the columns (nodes with
// memory), by node number, and the block of every cell.
struct NumaPlan {
    std::vector<unsigned> from;
    std::vector<unsigned> to;
    uint64_t size_bytes = 0;
    size_t Cells(size_t Kinds) const { return from.size() * to.size() * Kinds; }
};
NumaPlan PlanNuma(const NumaSettings& Settings, const Topology& Topo);

// Refuses (SettingError naming the setting) what cannot run: unknown kinds or kernel, a block
// too small, or one a node cannot hold ("size", naming the node); a row node that does not
// exist or has no processors ("from"), a column that does not exist or has no memory ("to").
void CheckNumaSettings(const NumaSettings& Settings, const Topology& Topo);

// Seconds the whole run takes, roughly: each cell's block made and touched, its chain built
// and gone round once, and its timed runs.
double EstimatedNumaSeconds(const NumaSettings& Settings, const NumaPlan& Plan,
                            const Topology& Topo);

// Runs the matrices into a numa result: a series per kind and row node (kernel: the kind,
// processor: the node), a point per column node (x), latency in ns and bandwidth in GB/s. The
// settings record the nodes, their processors and distances, and the bytes each column's
// blocks obtained on each node. Reports on the caller's thread.
model::Result RunNuma(const NumaSettings& Settings, const Topology& Topo, const TscClock& Clock,
                      const CancelToken& Cancel, const GridReports& Reports);

// The machine's nodes as a described or hwloc-less topology may lack them: one node 0 with
// every usable processor when none is known.
std::vector<MemoryNode> NodesOrOne(const Topology& Topo);

// A node of remote memory as the summary measures it: the nearest or the farthest from the
// node of the measuring processor (home), by the kernel's distances.
struct RemoteNode {
    std::string which; // "nearest", "farthest", or "remote" where one node is both
    unsigned home = 0;
    unsigned node = 0;
    unsigned distance = 0;
};
// The nearest and the farthest node with memory other than the home node of Processor (the
// lower number among equals); one where they are the same node; none on a machine of one node,
// without distances, or where Processor is on no node.
std::vector<RemoteNode> NearestAndFarthest(const Topology& Topo, unsigned Processor);

// The nodes as the files record them: [{"node": 0, "processors": [0, 1], "memory_bytes": ...,
// "distances": [10, 21]}, ...].
nlohmann::json NodesJson(const std::vector<MemoryNode>& Nodes);

} // namespace vemra::hierarchy
