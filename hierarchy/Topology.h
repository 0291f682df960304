#pragma once
// The machine's cache hierarchy and processors, read through hwloc.

#include <cstdint>
#include <string>
#include <string_view>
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

// One NUMA node: memory, and the processors nearest to it (none for memory without
// processors: CXL expanders, HBM, a node whose processors the process may not use).
struct MemoryNode {
    unsigned os_index = 0;            // the kernel's node number ("node 1")
    std::vector<unsigned> processors; // OS indexes of the usable processors it holds
    uint64_t total_bytes = 0;         // its memory; 0 when not known
    uint64_t free_bytes = 0;          // free now; 0 when not known (a described machine)
    std::vector<unsigned> distances;  // the kernel's relative distance to each node of
                                      // Topology::nodes, in order; empty when not known
    bool HasProcessors() const { return !processors.empty(); }
};

struct Topology {
    std::vector<CacheInfo> caches; // data and unified caches first by level; may be empty
    unsigned logical_processors = 1;
    std::vector<unsigned> processor_ids; // OS indexes the process may run on, for pinning
    // The kinds of objects that group the processors, innermost first; a kind that groups
    // them no differently from the one before it is left out. Empty when hwloc is not read.
    std::vector<ProcessorGroups> groups;
    // The NUMA nodes by number; one node holding everything on most machines. Empty when
    // hwloc is not read.
    std::vector<MemoryNode> nodes;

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
    // The node numbered OsIndex; nullptr when there is none.
    const MemoryNode* FindNode(unsigned OsIndex) const;
    // "0, 1 and 2": the node numbers, for messages.
    std::string NodeList() const;
};

// Reads the topology with hwloc. Never throws for missing caches (some containers hide
// them): the list is then empty.
Topology ReadTopology();

// The levels that group processors, innermost first (more instances first), without those
// that part the processors as the level before them does, that do not nest in it, in which
// no two processors share an instance, or with one instance holding them all. What ReadTopology
// keeps of hwloc's objects. A cache level that parts them as the package or NUMA node does is
// named for both ("L3/package").
std::vector<ProcessorGroups> CoarserGroups(std::vector<ProcessorGroups> Levels);

// The same from a machine described in hwloc's synthetic form, e.g.
// "pack:1 l2:2(size=1MiB) l1d:1(size=48KiB) pu:1"; for tests. Throws std::invalid_argument
// when hwloc refuses the description.
Topology ReadSyntheticTopology(const std::string& Description);

// The same from a machine described in hwloc's XML form (what lstopo writes): NUMA nodes with
// and without processors, and their distances; for tests. Free memory is not known.
// Throws std::invalid_argument when hwloc refuses the file.
Topology ReadXmlTopology(const std::string& FileName);

// Keeps hwloc from loading its plugins in this process, unless HWLOC_PLUGINS_BLACKLIST is
// set already: they find devices (PCI, OpenCL, OpenGL, which loads the X and GL libraries)
// that ReadTopology filters out, and read XML with libxml2 where hwloc's own reader does.
// Loading them took 3.5 of the 6 ms a topology took to read. Call it first thing in main,
// before any thread starts: it sets an environment variable.
void SkipTopologyPlugins();

// The distances of /sys/devices/system/node/nodeN/distance ("10 21 31"); empty for a text
// that is not a list of numbers.
std::vector<unsigned> ParseNodeDistances(std::string_view Text);

} // namespace vemra::hierarchy
