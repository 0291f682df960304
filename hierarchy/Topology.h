#pragma once
// The machine's cache hierarchy and processors, read through hwloc.

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

struct CacheInfo {
    int level = 0;    // 1, 2, 3, ...
    std::string type; // "data", "instruction" or "unified"
    uint64_t bytes = 0;
    uint32_t line_bytes = 0; // 0 when hwloc does not know
    uint32_t shared_by = 0;  // logical processors sharing one instance

    // "L1d", "L1i", "L2", "L3"
    std::string Name() const;
    // "L1d 48K", "L2 1M": the chart's marker text
    std::string Label() const;
};

// One kind of object that holds several processors (their core, a cache, a NUMA node, a
// package): which instance of it each processor belongs to. Two processors in the same
// instance share it, which is what decides how fast a cache line moves between them.
struct ProcessorGroups {
    std::string name;    // "core", "L2", "L3", "NUMA node", "package"
    std::vector<int> of; // per entry of Topology::processor_ids: the instance; -1 for none
    auto operator<=>(const ProcessorGroups&) const = default;
};

struct Topology {
    std::vector<CacheInfo> caches; // data and unified caches first by level; may be empty
    unsigned logical_processors = 1;
    std::vector<unsigned> processor_ids; // OS indexes the process may run on, for pinning
    // The kinds of objects that group the processors, innermost first; a kind that groups
    // them no differently from the one before it is left out. Empty when hwloc is not read.
    std::vector<ProcessorGroups> groups;

    bool HasCaches() const { return !caches.empty(); }
    // Line size of the first-level data cache; 64 when unknown.
    uint32_t LineBytes() const;
    // Largest data or unified cache; 0 when none is known.
    uint64_t LargestCacheBytes() const;
    // The data and unified caches only, in level order: where the charts put markers.
    std::vector<CacheInfo> DataCaches() const;
    // Processors the process may run on: processor_ids' count, or logical_processors (at
    // least 1) where the ids are not known.
    unsigned UsableProcessors() const;
    // The OS index of usable processor Index: processor_ids[Index], or Index itself where the
    // ids are not known.
    unsigned UsableProcessorId(unsigned Index) const;
};

// Reads the topology with hwloc. Never throws for missing caches (some containers hide
// them): the list is then empty.
Topology ReadTopology();

// The levels that group processors, innermost first (more instances first), without those
// that part the processors as the level before them does, that do not nest in it, in which
// no two processors share an instance, or with one instance holding them all. What ReadTopology
// keeps of hwloc's objects.
std::vector<ProcessorGroups> CoarserGroups(std::vector<ProcessorGroups> Levels);

// The same from a machine described in hwloc's synthetic form, e.g.
// "pack:1 l2:2(size=1MiB) l1d:1(size=48KiB) pu:1"; for tests. Throws std::invalid_argument
// when hwloc refuses the description.
Topology ReadSyntheticTopology(const std::string& Description);

} // namespace vemra::hierarchy
