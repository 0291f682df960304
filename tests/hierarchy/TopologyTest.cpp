#include "hierarchy/Topology.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace vemra::hierarchy {
namespace {

TEST(Topology, CachesOfASyntheticMachine) {
    // Two packages of four cores; each package shares one L3, each core has its own L2
    // and first-level caches.
    const Topology topo = ReadSyntheticTopology(
        "pack:2 l3:1(size=32MiB) l2:4(size=1MiB) l1d:1(size=48KiB) l1i:1(size=32KiB) pu:1");
    ASSERT_EQ(topo.caches.size(), 4u);
    EXPECT_EQ(topo.caches[0].Name(), "L1d");
    EXPECT_EQ(topo.caches[1].Name(), "L2");
    EXPECT_EQ(topo.caches[2].Name(), "L3");
    EXPECT_EQ(topo.caches[3].Name(), "L1i"); // instruction caches come last
    EXPECT_EQ(topo.caches[0].Label(), "L1d 48K");
    EXPECT_EQ(topo.caches[1].Label(), "L2 1M");
    EXPECT_EQ(topo.caches[2].type, "unified");
    EXPECT_EQ(topo.caches[2].bytes, 32u * 1024 * 1024);
    EXPECT_EQ(topo.caches[2].shared_by, 4u);
    EXPECT_EQ(topo.caches[0].shared_by, 1u);
    EXPECT_EQ(topo.caches[0].line_bytes, 64u);
    EXPECT_EQ(topo.logical_processors, 8u);
    EXPECT_EQ(topo.processor_ids.size(), 8u);
    EXPECT_EQ(topo.LargestCacheBytes(), 32u * 1024 * 1024);
    EXPECT_EQ(topo.LineBytes(), 64u);
    ASSERT_EQ(topo.DataCaches().size(), 3u);
    EXPECT_EQ(topo.DataCaches().back().Name(), "L3");
}

TEST(Topology, AMachineWithoutCaches) {
    const Topology topo = ReadSyntheticTopology("pack:1 core:2 pu:1");
    EXPECT_FALSE(topo.HasCaches());
    EXPECT_TRUE(topo.DataCaches().empty());
    EXPECT_EQ(topo.LargestCacheBytes(), 0u);
    EXPECT_EQ(topo.LineBytes(), 64u); // the usual line when nothing is known
    EXPECT_EQ(topo.logical_processors, 2u);
}

TEST(Topology, LineFromTheFirstDataCacheThatKnowsIt) {
    Topology topo;
    topo.caches = {{1, "data", 32768, 0, 1}, {2, "unified", 1 << 20, 128, 2}};
    EXPECT_EQ(topo.LineBytes(), 128u);
    EXPECT_THROW(ReadSyntheticTopology("no such machine"), std::invalid_argument);
}

// What some virtual machines report: line sizes the chase cannot step by, and caches without
// a size. The sweeps go on with the usual line, and no cache is shown as 0 bytes.
TEST(Topology, OddReportsFallBackToWhatCanBeUsed) {
    for (const uint32_t line : {100u, 4u, 1u << 20, 96u}) {
        Topology topo;
        topo.caches = {{1, "data", 32768, line, 1}, {2, "unified", 1 << 20, 128, 2}};
        EXPECT_EQ(topo.LineBytes(), 64u) << line;
    }
    const CacheInfo unknown{2, "unified", 0, 64, 1};
    EXPECT_EQ(unknown.Label(), "L2 size unknown");
    const Topology topo = ReadSyntheticTopology("pack:1 l2:1(size=0) l1d:1(size=48KiB) pu:1");
    for (const CacheInfo& cache : topo.caches)
        EXPECT_GT(cache.bytes, 0u) << cache.Name();
}

TEST(Topology, ThisMachine) {
    const Topology topo = ReadTopology();
    EXPECT_GE(topo.logical_processors, 1u);
    EXPECT_EQ(topo.processor_ids.size(), topo.logical_processors);
    EXPECT_EQ(std::set<unsigned>(topo.processor_ids.begin(), topo.processor_ids.end()).size(),
              topo.processor_ids.size());
    for (const CacheInfo& cache : topo.caches) {
        EXPECT_GE(cache.level, 1);
        EXPECT_GT(cache.bytes, 0u);
        EXPECT_GE(cache.shared_by, 1u);
    }
    const auto data = topo.DataCaches();
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end(),
                               [](const auto& A, const auto& B) { return A.level < B.level; }));
}

// Without hwloc's plugins the machine reads as before; a list the user set is left alone.
TEST(Topology, ReadWithoutPluginsUnlessTheUserChose) {
    const Topology before = ReadTopology();
    const char* const Variable = "HWLOC_PLUGINS_BLACKLIST";
    const std::string kept = getenv(Variable) ? getenv(Variable) : "";
    setenv(Variable, "hwloc_opencl", 1);
    SkipTopologyPlugins();
    EXPECT_STREQ(getenv(Variable), "hwloc_opencl");
    unsetenv(Variable);
    SkipTopologyPlugins();
    EXPECT_NE(std::string(getenv(Variable)).find("hwloc_pci"), std::string::npos);
    const Topology after = ReadTopology();
    EXPECT_EQ(after.UsableProcessors(), before.UsableProcessors());
    EXPECT_EQ(after.DataCaches().size(), before.DataCaches().size());
    EXPECT_EQ(after.nodes.size(), before.nodes.size());
    if (kept.empty())
        unsetenv(Variable);
    else
        setenv(Variable, kept.c_str(), 1);
}

} // namespace
} // namespace vemra::hierarchy
