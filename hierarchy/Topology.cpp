#include "hierarchy/Topology.h"

#include "hierarchy/Sizes.h"
#include "platform/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <hwloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <string_view>

namespace vemra::hierarchy {

std::string CacheInfo::Name() const {
    std::string name = "L" + std::to_string(level);
    // A unified cache has no letter.
    if (type == "data")
        name += "d";
    else if (type == "instruction")
        name += "i";
    return name;
}

std::string CacheInfo::Label() const {
    return Name() + " " + (bytes == 0 ? std::string("size unknown") : SizeName(bytes));
}

namespace {

// The line sizes the chase can step by: a power of two that holds a pointer, and no larger
// than a page. Anything else from hwloc is a misreading (seen in some virtual machines).
bool UsableLine(uint32_t Bytes) {
    return Bytes >= sizeof(void*) && Bytes <= 4096 && (Bytes & (Bytes - 1)) == 0;
}

// Said once per process on stderr: the topology has no field for notes, and a sweep that goes
// on with a guess must say so.
void Warn(const std::string& Text) {
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> guard(lock);
    if (said.insert(Text).second)
        std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, Text.c_str());
}

} // namespace

uint32_t Topology::LineBytes() const {
    for (const CacheInfo& cache : DataCaches())
        if (cache.line_bytes != 0)
            return UsableLine(cache.line_bytes) ? cache.line_bytes : 64;
    return 64;
}

uint64_t Topology::LargestCacheBytes() const {
    uint64_t largest = 0;
    for (const CacheInfo& cache : DataCaches())
        largest = std::max(largest, cache.bytes);
    return largest;
}

unsigned Topology::UsableProcessors() const {
    return processor_ids.empty() ? std::max(1u, logical_processors)
                                 : static_cast<unsigned>(processor_ids.size());
}

unsigned Topology::UsableProcessorId(unsigned Index) const {
    return processor_ids.empty() ? Index : processor_ids[Index];
}

const MemoryNode* Topology::FindNode(unsigned OsIndex) const {
    for (const MemoryNode& node : nodes)
        if (node.os_index == OsIndex)
            return &node;
    return nullptr;
}

std::string Topology::NodeList() const {
    std::string text;
    for (size_t i = 0; i < nodes.size(); ++i)
        text += (i == 0                  ? ""
                 : i + 1 == nodes.size() ? " and "
                                         : ", ") +
                std::to_string(nodes[i].os_index);
    return text;
}

std::vector<unsigned> ParseNodeDistances(std::string_view Text) {
    std::vector<unsigned> distances;
    while (!Text.empty()) {
        const size_t start = Text.find_first_not_of(" \t\n");
        if (start == std::string_view::npos)
            break;
        Text.remove_prefix(start);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
        if (error != std::errc() ||
            (end != Text.data() + Text.size() && *end != ' ' && *end != '\t' && *end != '\n'))
            return {};
        distances.push_back(value);
        Text.remove_prefix(static_cast<size_t>(end - Text.data()));
    }
    return distances;
}

std::vector<CacheInfo> Topology::DataCaches() const {
    std::vector<CacheInfo> data;
    for (const CacheInfo& cache : caches)
        if (cache.type != "instruction")
            data.push_back(cache);
    return data;
}

namespace {

struct TopologyDeleter {
    void operator()(hwloc_topology* Topo) const { hwloc_topology_destroy(Topo); }
};
using TopologyHandle = std::unique_ptr<hwloc_topology, TopologyDeleter>;

struct BitmapDeleter {
    void operator()(hwloc_bitmap_s* Map) const { hwloc_bitmap_free(Map); }
};
using BitmapHandle = std::unique_ptr<hwloc_bitmap_s, BitmapDeleter>;

const char* CacheTypeName(hwloc_obj_cache_type_t Type) {
    switch (Type) {
    case HWLOC_OBJ_CACHE_DATA:
        return "data";
    case HWLOC_OBJ_CACHE_INSTRUCTION:
        return "instruction";
    default:
        return "unified";
    }
}

// One entry per level and type: every instance of a level is alike on the machines this
// runs on, so the first one found stands for all.
std::vector<CacheInfo> ReadCaches(hwloc_topology_t Topo) {
    std::vector<CacheInfo> caches;
    for (int depth = 0; depth < hwloc_topology_get_depth(Topo); ++depth) {
        const hwloc_obj_type_t type = hwloc_get_depth_type(Topo, depth);
        if (!hwloc_obj_type_is_cache(type))
            continue;
        const hwloc_obj_t obj = hwloc_get_obj_by_depth(Topo, depth, 0);
        if (obj == nullptr || obj->attr == nullptr)
            continue;
        // A cache of no size is one hwloc could not read; it would only mislead the markers.
        if (obj->attr->cache.size == 0)
            continue;
        CacheInfo cache;
        cache.level = static_cast<int>(obj->attr->cache.depth);
        cache.type = CacheTypeName(obj->attr->cache.type);
        cache.bytes = obj->attr->cache.size;
        cache.line_bytes =
            obj->attr->cache.linesize > 0 ? static_cast<uint32_t>(obj->attr->cache.linesize) : 0;
        const int pus = obj->cpuset != nullptr ? hwloc_bitmap_weight(obj->cpuset) : 0;
        cache.shared_by = pus > 0 ? static_cast<uint32_t>(pus) : 0;
        caches.push_back(cache);
    }
    // Data and unified caches first, by level; instruction caches after them.
    std::stable_sort(caches.begin(), caches.end(), [](const CacheInfo& A, const CacheInfo& B) {
        const bool aInstruction = A.type == "instruction";
        const bool bInstruction = B.type == "instruction";
        if (aInstruction != bInstruction)
            return bInstruction;
        return A.level < B.level;
    });
    return caches;
}

// The processors the process may run on: those hwloc reports as allowed (cgroups), and of
// them the ones in the process's affinity mask when it has one.
std::vector<unsigned> ReadProcessors(hwloc_topology_t Topo, bool UseBinding) {
    BitmapHandle allowed(hwloc_bitmap_dup(hwloc_topology_get_allowed_cpuset(Topo)));
    if (UseBinding) {
        BitmapHandle bound(hwloc_bitmap_alloc());
        if (bound && hwloc_get_cpubind(Topo, bound.get(), HWLOC_CPUBIND_PROCESS) == 0 &&
            hwloc_bitmap_intersects(bound.get(), allowed.get()))
            hwloc_bitmap_and(allowed.get(), allowed.get(), bound.get());
    }
    std::vector<unsigned> ids;
    hwloc_obj_t pu = nullptr;
    while ((pu = hwloc_get_next_obj_by_type(Topo, HWLOC_OBJ_PU, pu)) != nullptr)
        if (hwloc_bitmap_isset(allowed.get(), pu->os_index))
            ids.push_back(pu->os_index);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The instance of each object of Type (at every depth it has) holding each processor; one
// entry per depth of that type, deepest first.
std::vector<ProcessorGroups> GroupsOfType(hwloc_topology_t Topo, hwloc_obj_type_t Type,
                                          const std::vector<unsigned>& Ids) {
    std::vector<ProcessorGroups> found;
    std::vector<hwloc_obj_t> objects;
    for (hwloc_obj_t obj = nullptr; (obj = hwloc_get_next_obj_by_type(Topo, Type, obj));)
        if (obj->cpuset != nullptr && !hwloc_bitmap_iszero(obj->cpuset))
            objects.push_back(obj);
    // Caches of one type sit at several depths (L2, L3): each depth is a level of its own.
    std::vector<int> depths;
    for (const hwloc_obj_t obj : objects)
        if (std::find(depths.begin(), depths.end(), obj->depth) == depths.end())
            depths.push_back(obj->depth);
    std::sort(depths.rbegin(), depths.rend());
    for (const int depth : depths) {
        ProcessorGroups level;
        level.of.assign(Ids.size(), -1);
        for (const hwloc_obj_t obj : objects) {
            if (obj->depth != depth)
                continue;
            if (level.name.empty())
                level.name = Type == HWLOC_OBJ_CORE       ? "core"
                             : Type == HWLOC_OBJ_PACKAGE  ? "package"
                             : Type == HWLOC_OBJ_NUMANODE ? "NUMA node"
                             : Type == HWLOC_OBJ_DIE      ? "die"
                                                     : "L" + std::to_string(obj->attr->cache.depth);
            for (size_t i = 0; i < Ids.size(); ++i)
                if (hwloc_bitmap_isset(obj->cpuset, Ids[i]))
                    level.of[i] = static_cast<int>(obj->logical_index);
        }
        found.push_back(std::move(level));
    }
    return found;
}

// Core, the caches, die, package, NUMA node; by the processors each instance holds, so that a
// NUMA node inside a package comes before it; a level that parts the processors as an inner
// one does is left out (L1 and L2 of one core are the core, a NUMA node per package is the
// package).
std::vector<ProcessorGroups> ReadGroups(hwloc_topology_t Topo, const std::vector<unsigned>& Ids) {
    std::vector<ProcessorGroups> all;
    for (const hwloc_obj_type_t type :
         {HWLOC_OBJ_CORE, HWLOC_OBJ_L1CACHE, HWLOC_OBJ_L2CACHE, HWLOC_OBJ_L3CACHE,
          HWLOC_OBJ_L4CACHE, HWLOC_OBJ_DIE, HWLOC_OBJ_PACKAGE, HWLOC_OBJ_NUMANODE})
        for (ProcessorGroups& level : GroupsOfType(Topo, type, Ids))
            all.push_back(std::move(level));
    return CoarserGroups(std::move(all));
}

// The NUMA nodes by number, with the usable processors each holds and the distances hwloc
// knows; on the live machine (Live) the kernel's free memory of each, and its distances where
// hwloc has none.
std::vector<MemoryNode> ReadNodes(hwloc_topology_t Topo, const std::vector<unsigned>& Ids,
                                  bool Live) {
    std::vector<MemoryNode> nodes;
    std::vector<hwloc_obj_t> objects;
    for (hwloc_obj_t obj = nullptr;
         (obj = hwloc_get_next_obj_by_type(Topo, HWLOC_OBJ_NUMANODE, obj));) {
        MemoryNode node;
        node.os_index = obj->os_index;
        node.total_bytes = obj->attr != nullptr ? obj->attr->numanode.local_memory : 0;
        nodes.push_back(std::move(node));
        objects.push_back(obj);
    }
    // A node's cpuset is where it is attached, not its processors: memory without processors
    // (CXL, HBM) attached to a whole package or machine spans every processor there. Each
    // processor belongs to the nearest node that holds it, the one attached innermost (the
    // smallest cpuset); of two attached alike, the lower number, as the kernel numbers the
    // ordinary memory first.
    for (const unsigned id : Ids) {
        long best = -1;
        int bestWeight = 0;
        for (size_t i = 0; i < objects.size(); ++i) {
            const hwloc_obj_t obj = objects[i];
            if (obj->cpuset == nullptr || !hwloc_bitmap_isset(obj->cpuset, id))
                continue;
            const int weight = hwloc_bitmap_weight(obj->cpuset);
            if (best < 0 || weight < bestWeight ||
                (weight == bestWeight &&
                 nodes[i].os_index < nodes[static_cast<size_t>(best)].os_index)) {
                best = static_cast<long>(i);
                bestWeight = weight;
            }
        }
        if (best >= 0)
            nodes[static_cast<size_t>(best)].processors.push_back(id);
    }
    std::vector<size_t> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t A, size_t B) { return nodes[A].os_index < nodes[B].os_index; });
    std::vector<MemoryNode> sorted;
    std::vector<hwloc_obj_t> sortedObjects;
    for (const size_t i : order) {
        sorted.push_back(std::move(nodes[i]));
        sortedObjects.push_back(objects[i]);
    }

    unsigned count = 1;
    hwloc_distances_s* distances = nullptr;
    if (hwloc_distances_get_by_type(Topo, HWLOC_OBJ_NUMANODE, &count, &distances, 0, 0) == 0 &&
        count >= 1 && distances != nullptr) {
        const auto indexOf = [&](hwloc_obj_t Obj) -> long {
            for (unsigned k = 0; k < distances->nbobjs; ++k)
                if (distances->objs[k] == Obj)
                    return k;
            return -1;
        };
        bool complete = true;
        for (size_t i = 0; i < sorted.size() && complete; ++i) {
            const long from = indexOf(sortedObjects[i]);
            for (size_t j = 0; j < sorted.size() && complete; ++j) {
                const long to = indexOf(sortedObjects[j]);
                complete = from >= 0 && to >= 0;
                if (complete)
                    sorted[i].distances.push_back(static_cast<unsigned>(
                        distances->values[static_cast<size_t>(from) * distances->nbobjs +
                                          static_cast<size_t>(to)]));
            }
        }
        if (!complete)
            for (MemoryNode& node : sorted)
                node.distances.clear();
        hwloc_distances_release(Topo, distances);
    }
    if (Live)
        for (MemoryNode& node : sorted) {
            const std::string folder =
                "/sys/devices/system/node/node" + std::to_string(node.os_index) + "/";
            // What a block can have without swapping: the free memory and the file cache
            // the kernel drops first.
            const std::string meminfo = platform::ReadSmallFile((folder + "meminfo").c_str());
            const std::string key = "Node " + std::to_string(node.os_index) + " ";
            node.free_bytes = platform::MeminfoBytes(meminfo, key + "MemFree");
            if (node.free_bytes != 0)
                node.free_bytes += platform::MeminfoBytes(meminfo, key + "Inactive(file)");
            if (node.distances.empty()) {
                std::vector<unsigned> kernel =
                    ParseNodeDistances(platform::ReadSmallFile((folder + "distance").c_str()));
                if (kernel.size() == sorted.size())
                    node.distances = std::move(kernel);
            }
        }
    return sorted;
}

enum class Source { Live, Synthetic, Xml };

Topology Load(Source From, const char* Description) {
    hwloc_topology_t raw = nullptr;
    if (hwloc_topology_init(&raw) != 0)
        throw std::runtime_error("hwloc could not start");
    TopologyHandle topo(raw);
    // Only the machine itself has free memory, an affinity mask and line sizes worth a warning.
    const bool live = From == Source::Live;
    if (From == Source::Synthetic && hwloc_topology_set_synthetic(raw, Description) != 0)
        throw std::invalid_argument(std::string("hwloc refuses the synthetic topology '") +
                                    Description + "'");
    if (From == Source::Xml && hwloc_topology_set_xml(raw, Description) != 0)
        throw std::invalid_argument(std::string("hwloc cannot read the topology file '") +
                                    Description + "'");
    // Caches and processors only: no devices to probe.
    hwloc_topology_set_io_types_filter(raw, HWLOC_TYPE_FILTER_KEEP_NONE);
    // hwloc leaves instruction caches out unless asked; the machine record lists them.
    hwloc_topology_set_icache_types_filter(raw, HWLOC_TYPE_FILTER_KEEP_ALL);
    if (hwloc_topology_load(raw) != 0) {
        if (From == Source::Xml)
            throw std::invalid_argument(std::string("hwloc refuses the topology file '") +
                                        Description + "'");
        throw std::runtime_error("hwloc could not read the machine's topology");
    }

    Topology result;
    result.caches = ReadCaches(raw);
    for (const CacheInfo& cache : result.caches)
        if (cache.line_bytes != 0 && !UsableLine(cache.line_bytes) && live)
            Warn("hwloc gives " + cache.Name() + " a line size of " +
                 std::to_string(cache.line_bytes) + " bytes, which cannot be used; " +
                 "64 bytes assumed");
    result.processor_ids = ReadProcessors(raw, live);
    result.groups = ReadGroups(raw, result.processor_ids);
    result.nodes = ReadNodes(raw, result.processor_ids, live);
    result.logical_processors =
        result.processor_ids.empty() ? 1u : static_cast<unsigned>(result.processor_ids.size());
    return result;
}

} // namespace

std::vector<ProcessorGroups> CoarserGroups(std::vector<ProcessorGroups> Levels) {
    const auto members = [](const ProcessorGroups& Level) {
        std::map<int, size_t> count;
        for (const int instance : Level.of)
            ++count[instance];
        size_t most = 0;
        for (const auto& [instance, n] : count)
            most = std::max(most, n);
        return std::pair{count.size(), most};
    };
    // Fewer instances first: stable, so that equals keep the order given (inner first).
    std::stable_sort(Levels.begin(), Levels.end(),
                     [&](const ProcessorGroups& A, const ProcessorGroups& B) {
                         return members(A).first > members(B).first;
                     });
    // Two processors in one instance of the inner level must share the outer one too, or the
    // outer level is no coarser (a cache that spans packages is not nested).
    const auto nests = [](const ProcessorGroups& Inner, const ProcessorGroups& Outer) {
        std::map<int, int> outerOf;
        for (size_t i = 0; i < Inner.of.size(); ++i) {
            const auto [at, added] = outerOf.emplace(Inner.of[i], Outer.of[i]);
            if (!added && at->second != Outer.of[i])
                return false;
        }
        return true;
    };
    std::vector<ProcessorGroups> kept;
    for (ProcessorGroups& level : Levels) {
        if (level.of.empty() || members(level).second < 2 || members(level).first < 2)
            continue; // no two processors share it, or all share one: it tells no pair apart
        if (!kept.empty() && nests(kept.back(), level) &&
            members(kept.back()).first == members(level).first) {
            // A cache that is the whole package (or NUMA node) says so: a pair across two of
            // them crosses packages, which is what a reader of the figures must know.
            std::string& name = kept.back().name;
            if (name.front() == 'L' && name.find('/') == std::string::npos &&
                (level.name == "package" || level.name == "NUMA node"))
                name += "/" + level.name;
            continue; // parts them as the level before
        }
        if (!kept.empty() && !nests(kept.back(), level))
            continue; // not within the level before
        kept.push_back(std::move(level));
    }
    return kept;
}

Topology ReadTopology() {
    try {
        return Load(Source::Live, nullptr);
    } catch (const std::runtime_error& e) {
        // Without hwloc's view the sweeps still run: no caches, the processors of the
        // affinity mask.
        Warn(std::string(e.what()) + "; no caches known, and the processors are those the " +
             "process may run on");
        Topology fallback;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set))
                    fallback.processor_ids.push_back(cpu);
        if (!fallback.processor_ids.empty())
            fallback.logical_processors = static_cast<unsigned>(fallback.processor_ids.size());
        return fallback;
    }
}

void SkipTopologyPlugins() {
    setenv("HWLOC_PLUGINS_BLACKLIST", "hwloc_pci,hwloc_opencl,hwloc_gl,hwloc_xml_libxml", 0);
}

Topology ReadSyntheticTopology(const std::string& Description) {
    return Load(Source::Synthetic, Description.c_str());
}

Topology ReadXmlTopology(const std::string& FileName) {
    return Load(Source::Xml, FileName.c_str());
}

} // namespace vemra::hierarchy
