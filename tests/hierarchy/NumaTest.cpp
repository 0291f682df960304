// NUMA nodes: how they are read (from described machines with two sockets of two nodes, and
// with memory that has no processors), how a block is bound to one and reported, what is
// refused, and the numa matrices through their table, file and compare.

#include "hierarchy/Buffer.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Placement.h"
#include "model/SettingError.h"
#include "resultfile/Compare.h"
#include "resultfile/NumaTable.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "resultfile/SummaryTable.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <tuple>
#include <utility>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;

const std::string Fixtures = VEMRA_NUMA_FIXTURES;
// Two packages, each of two nodes of two cores with an L3 of their own (as AMD's NPS2 or
// Intel's SNC2 split a socket); distances 10 local, 12 within a package, 32 across.
const std::string FourNodes = Fixtures + "/two-sockets-four-nodes.xml";
// Two packages, a node each, and a third node with memory but no processors, attached to the
// whole machine (as CXL memory appears); distances 10, 21, 40.
const std::string MemoryOnly = Fixtures + "/two-nodes-and-memory-only.xml";

// ---- nodes of described machines ----------------------------------------------------------

TEST(NumaNodes, TwoSocketsOfTwoNodes) {
    const Topology topo = ReadXmlTopology(FourNodes);
    ASSERT_EQ(topo.nodes.size(), 4u);
    for (unsigned n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(topo.nodes[n].os_index, n);
        EXPECT_EQ(topo.nodes[n].processors, (std::vector<unsigned>{2 * n, 2 * n + 1}));
        EXPECT_EQ(topo.nodes[n].total_bytes, uint64_t{1} << 30);
        EXPECT_EQ(topo.nodes[n].free_bytes, 0u); // a described machine has no free memory
    }
    EXPECT_EQ(topo.nodes[0].distances, (std::vector<unsigned>{10, 12, 32, 32}));
    EXPECT_EQ(topo.nodes[3].distances, (std::vector<unsigned>{32, 32, 12, 10}));
    EXPECT_EQ(topo.NodeList(), "0, 1, 2 and 3");

    const NumaPlan plan = PlanNuma({}, topo);
    EXPECT_EQ(plan.from, (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(plan.to, (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(plan.Cells(2), 32u);
}

TEST(NumaNodes, MemoryWithoutProcessorsIsAColumnOnly) {
    const Topology topo = ReadXmlTopology(MemoryOnly);
    ASSERT_EQ(topo.nodes.size(), 3u);
    // hwloc gives the machine-wide node every processor as its locality; its processors are
    // those of the nodes nearer to them.
    EXPECT_EQ(topo.nodes[0].processors, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(topo.nodes[1].processors, (std::vector<unsigned>{2, 3}));
    EXPECT_FALSE(topo.nodes[2].HasProcessors());
    EXPECT_EQ(topo.nodes[2].total_bytes, uint64_t{4} << 30);
    EXPECT_EQ(topo.nodes[2].distances, (std::vector<unsigned>{40, 40, 10}));

    const NumaPlan plan = PlanNuma({}, topo);
    EXPECT_EQ(plan.from, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(plan.to, (std::vector<unsigned>{0, 1, 2}));

    // Rows and columns chosen; a node without processors is refused as a row.
    NumaSettings some;
    some.from = {1};
    some.to = ParseNodeList("2, 0", "to");
    const NumaPlan chosen = PlanNuma(some, topo);
    EXPECT_EQ(chosen.from, (std::vector<unsigned>{1}));
    EXPECT_EQ(chosen.to, (std::vector<unsigned>{0, 2}));
    struct Case {
        std::vector<unsigned> from, to;
        const char* field;
        const char* refusal;
    };
    for (const Case& c :
         {Case{{2},
               {},
               "from",
               "node 2 has no processors this process may use; its memory can be a column "
               "(--to) only"},
          Case{{0, 5}, {}, "from", "node 5 does not exist; this machine has nodes 0, 1 and 2"},
          Case{{}, {3}, "to", "node 3 does not exist; this machine has nodes 0, 1 and 2"}}) {
        NumaSettings s;
        s.from = c.from;
        s.to = c.to;
        try {
            CheckNumaSettings(s, topo);
            ADD_FAILURE() << c.refusal;
        } catch (const model::SettingError& e) {
            EXPECT_EQ(e.field, c.field);
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
}

TEST(NumaNodes, NodeLists) {
    EXPECT_EQ(ParseNodeList("3, 0-1,1", "from"), (std::vector<unsigned>{0, 1, 3}));
    for (const char* text : {"", "x", "1-", "3-1", "-1", "0,,1", "99999"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseNodeList(text, "from"), model::SettingError);
    }
}

// In a two-socket machine whose L3 is the package, pairs across it cross packages: the issue
// that named them "across L3s".
TEST(NumaNodes, CacheGroupsThatArePackagesOrNodesSaySo) {
    struct Case {
        const std::string* file;
        std::vector<std::string> names;
        const char* across;
    };
    for (const Case& c : {Case{&MemoryOnly, {"L3/package"}, "across packages"},
                          Case{&FourNodes, {"L3/NUMA node", "package"}, "across packages"}}) {
        SCOPED_TRACE(*c.file);
        const Topology topo = ReadXmlTopology(*c.file);
        std::vector<std::string> names;
        for (const ProcessorGroups& g : topo.groups)
            names.push_back(g.name);
        EXPECT_EQ(names, c.names);
        const std::vector<ProcessorGroups> all = GroupsAmong(topo, topo.processor_ids);
        EXPECT_EQ(PairClassName(all, -1), c.across);
        EXPECT_EQ(PairClassName(all, 0), "within " + c.names.front());
    }
    EXPECT_THROW(ReadXmlTopology(Fixtures + "/no-such-file.xml"), std::invalid_argument);
}

TEST(NumaNodes, KernelDistances) {
    EXPECT_EQ(ParseNodeDistances("10 21 31\n"), (std::vector<unsigned>{10, 21, 31}));
    EXPECT_EQ(ParseNodeDistances("10"), (std::vector<unsigned>{10}));
    EXPECT_TRUE(ParseNodeDistances("").empty());
    EXPECT_TRUE(ParseNodeDistances("10 x1").empty());
    EXPECT_TRUE(ParseNodeDistances("10 -1").empty());
}

// The summary's remote rows: from the node of its first processor to the nearest and the
// farthest other node (the lower number of two as far).
TEST(NumaNodes, NearestAndFarthestRemoteMemory) {
    struct Case {
        const std::string* file;
        unsigned processor;
        std::vector<std::tuple<std::string, unsigned, unsigned>> remote; // which, node, distance
    };
    for (const Case& c : {Case{&FourNodes, 0, {{"nearest", 1, 12}, {"farthest", 2, 32}}},
                          Case{&FourNodes, 7, {{"nearest", 2, 12}, {"farthest", 0, 32}}},
                          Case{&MemoryOnly, 2, {{"nearest", 0, 21}, {"farthest", 2, 40}}}}) {
        SCOPED_TRACE(*c.file + " " + std::to_string(c.processor));
        const Topology topo = ReadXmlTopology(*c.file);
        std::vector<std::tuple<std::string, unsigned, unsigned>> got;
        for (const RemoteNode& r : NearestAndFarthest(topo, c.processor))
            got.emplace_back(r.which, r.node, r.distance);
        EXPECT_EQ(got, c.remote);
    }
    Topology two = ReadXmlTopology(MemoryOnly);
    two.nodes.pop_back();
    for (MemoryNode& node : two.nodes)
        node.distances.pop_back();
    ASSERT_EQ(NearestAndFarthest(two, 0).size(), 1u);
    EXPECT_EQ(NearestAndFarthest(two, 0).front().which, "remote");
    two.nodes.pop_back();
    EXPECT_TRUE(NearestAndFarthest(two, 0).empty()); // one node: nothing is remote
}

TEST(NumaNodes, SummaryLinesOfRemoteMemory) {
    model::Result r;
    r.test = "summary";
    r.complete = true;
    const uint64_t memory = uint64_t{1} << 30;
    r.settings = {{"threads", 1},
                  {"kernels", {"read"}},
                  {"rows", {{{"level", "Memory"}, {"bytes", memory}}}},
                  {"remote_memory",
                   {{{"which", "nearest"},
                     {"from_node", 0},
                     {"node", 1},
                     {"distance", 21},
                     {"bytes", memory},
                     {"kernel", "read"},
                     {"latency_ns", 150.0},
                     {"latency_ns_doubtful", false},
                     {"gb_s", 5.0},
                     {"gb_s_doubtful", true}},
                    {{"which", "farthest"},
                     {"from_node", 0},
                     {"node", 2},
                     {"distance", 40},
                     {"skipped", "node 2 has 100M free, too little for the block of 1G"}}}}};
    const auto add = [&](const char* Kernel, double Value) {
        model::Point p;
        p.x = memory;
        p.best = Value;
        r.SeriesOf({"summary", Kernel, 1, "", ""}).points.push_back(p);
    };
    add("latency", 100);
    add("read", 10);
    std::string text;
    for (const std::string& line : resultfile::SummaryTableLines(r))
        text += line + "\n";
    EXPECT_THAT(text, HasSubstr("\nnearest remote memory: node 1 (distance 21 from node 0), "
                                "Memory 1G: latency 150.0 ns, 1.50 x local; read 1t 5.00? GB/s, "
                                "0.50 x local\n"));
    EXPECT_THAT(text,
                HasSubstr("\nfarthest remote memory: node 2 (distance 40 from node 0), not "
                          "measured: node 2 has 100M free, too little for the block of 1G\n"));
}

// ---- refusals ---------------------------------------------------------------------------

TEST(MemoryNode, RefusalsNameTheNode) {
    Topology topo = ReadXmlTopology(MemoryOnly);
    topo.nodes[1].free_bytes = 100u << 20;
    topo.nodes.push_back({7, {}, 0, 0, {}}); // a node hwloc knows without memory
    struct Case {
        int node;
        uint64_t bytes;
        const char* refusal; // empty: accepted
    };
    for (const Case& c :
         {Case{3, 1 << 20,
               "node 3 does not exist; this machine has nodes 0, 1, "
               "2 and 7"},
          Case{7, 1 << 20, "node 7 has no memory"},
          Case{1, 1u << 30, "node 1 has 100M free, too little for the block of 1G"},
          Case{1, 64u << 20, ""}, Case{2, 1u << 30, ""}, // memory without processors holds blocks
          Case{AnyNode, uint64_t{1} << 40, ""}}) {
        SCOPED_TRACE(c.node);
        if (*c.refusal == '\0') {
            EXPECT_NO_THROW(CheckMemoryNodeOf(c.node, c.bytes, topo));
            continue;
        }
        try {
            CheckMemoryNodeOf(c.node, c.bytes, topo);
            ADD_FAILURE() << "accepted";
        } catch (const model::SettingError& e) {
            EXPECT_EQ(e.field, "memory_node");
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
}

// ---- this machine -------------------------------------------------------------------------

// Every machine has node 0; one past the last is refused before anything is allocated.
TEST(MemoryNode, ThisMachine) {
    const Topology topo = ReadTopology();
    ASSERT_FALSE(topo.nodes.empty());
    const int missing = static_cast<int>(topo.nodes.back().os_index) + 1;
    try {
        CheckMemoryNode(missing, 1 << 20, topo);
        ADD_FAILURE() << "node " << missing << " accepted";
    } catch (const model::SettingError& e) {
        EXPECT_THAT(e.what(), HasSubstr("node " + std::to_string(missing) + " does not exist"));
    }
    const int first = static_cast<int>(topo.nodes.front().os_index);
    try {
        CheckMemoryNode(first, 1 << 20, topo);
    } catch (const model::SettingError& e) {
        // A kernel without NUMA support, or an emulator of another processor, has no binding
        // at all: what the program then says is the refusal, and nothing can be read back.
        if (std::string(e.what()).find("refuses to bind") != std::string::npos)
            GTEST_SKIP() << e.what();
        throw;
    }

    // Bound before the first touch, and read back from the kernel: all of it there.
    const Buffer block(4 << 20, PageMode::Small, nullptr, first);
    EXPECT_EQ(block.Node(), first);
    const std::map<int, uint64_t> obtained = block.NodeBytesObtained();
    EXPECT_EQ(obtained, (std::map<int, uint64_t>{{first, block.Size()}}));
    // Unbound, nothing is said about the node in the settings.
    nlohmann::json settings = nlohmann::json::object();
    AddPlacement(settings, AnyNode, obtained);
    EXPECT_TRUE(settings.empty());
    AddPlacement(settings, first, obtained);
    EXPECT_EQ(settings["memory_node"], first);
    EXPECT_EQ(settings["node_bytes_obtained"][std::to_string(first)], block.Size());
}

TEST(NumaSettings, BadInputs) {
    using Kinds = std::vector<std::string>;
    // "both", which the help gives as the default, names the two kinds.
    const std::pair<const char*, Kinds> accepted[] = {
        {" Latency , bandwidth,latency", {"latency", "bandwidth"}},
        {"both", {"latency", "bandwidth"}},
        {"bandwidth,both", {"bandwidth", "latency"}},
        {"BOTH,latency", {"latency", "bandwidth"}},
        {"bandwidth", {"bandwidth"}},
    };
    for (const auto& [text, kinds] : accepted) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseNumaKinds(text), kinds);
    }
    for (const char* text : {"", "lat", "latency,,bandwidth", "both,"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseNumaKinds(text), model::SettingError);
    }
    const Topology topo = ReadTopology();
    NumaSettings s;
    s.kernel = "memcpy";
    EXPECT_THROW(CheckNumaSettings(s, topo), model::SettingError);
    s = {};
    s.size_bytes = 4096;
    EXPECT_THROW(CheckNumaSettings(s, topo), model::SettingError);
    s = {};
    s.repeats = 0;
    EXPECT_THROW(CheckNumaSettings(s, topo), model::SettingError);
}

// ---- the matrices of a result -------------------------------------------------------------

// The memory-only fixture measured: two rows, three columns; the local cells fastest.
model::Result FixtureNuma() {
    model::Result r;
    r.test = "numa";
    r.complete = true;
    const Topology topo = ReadXmlTopology(MemoryOnly);
    r.settings = {{"size_bytes", 1 << 30},
                  {"repeats", 3},
                  {"kernel", "read"},
                  {"from_nodes", {0, 1}},
                  {"to_nodes", {0, 1, 2}},
                  {"nodes", NodesJson(topo.nodes)},
                  {"kinds", {"latency", "bandwidth"}}};
    const double latency[2][3] = {{90, 140, 300}, {141, 91, 301}};
    const double bandwidth[2][3] = {{20, 10, 5}, {10, 21, 5}};
    for (int from = 0; from < 2; ++from)
        for (int to = 0; to < 3; ++to)
            for (const bool isLatency : {true, false}) {
                model::Point p;
                p.x = static_cast<uint64_t>(to);
                p.best = isLatency ? latency[from][to] : bandwidth[from][to];
                p.median = p.best * (isLatency ? 1.01 : 0.99);
                p.cv = 0.01;
                p.samples = {p.best, p.median, p.median};
                r.SeriesOf({"numa", isLatency ? "latency" : "bandwidth", 0, "", "", from})
                    .points.push_back(p);
            }
    return r;
}

TEST(NumaMatrices, ShapeNamesAndFactors) {
    const std::vector<resultfile::NumaMatrix> m = resultfile::NumaMatrices(FixtureNuma());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].kind, "latency");
    EXPECT_EQ(m[0].unit, "ns");
    EXPECT_EQ(m[0].from, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(m[0].to, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(m[0].At(1, 2), 301);
    EXPECT_DOUBLE_EQ(m[0].RemoteFactor(0), (140.0 + 300) / 2 / 90);
    EXPECT_EQ(m[0].FactorName(), "remote/local");
    EXPECT_EQ(m[1].kind, "bandwidth");
    EXPECT_DOUBLE_EQ(m[1].RemoteFactor(1), 21.0 / ((10.0 + 5) / 2));
    EXPECT_EQ(m[1].FactorName(), "local/remote");

    std::ostringstream out;
    resultfile::PrintNuma({"numa", {}, "Test CPU", ""}, FixtureNuma(), out);
    const std::string text = out.str();
    for (const char* line :
         {"3 NUMA nodes; rows: the node of the processors, columns: the node of the memory",
          "  node 2: no processors, 4G, distances 40 40 10",
          "  node 0: processors 0-1, 2G, distances 10 21 40",
          "\nlatency, ns\n          node 0   node 1   node 2  remote/local\n",
          "\n  node 0    90.0    140.0    300.0          2.44\n", "\nbandwidth, GB/s\n",
          "\n  node 1   10.00    21.00     5.00          2.80\n"})
        EXPECT_THAT(text, HasSubstr(line));
    // No row for the node without processors.
    EXPECT_EQ(text.find("\n  node 2 "), std::string::npos) << text;
    EXPECT_THAT(text, HasSubstr("; bandwidth kernel: "));

    // A doubtful cell's mark stands in a column of its own: the figures stay aligned.
    model::Result marked = FixtureNuma();
    for (model::Series& series : marked.series)
        if (series.key.variant == "latency" && series.key.from == 1)
            series.points[0].cv = 0.3;
    std::ostringstream markedOut;
    resultfile::PrintNuma({"numa", {}, "Test CPU", ""}, marked, markedOut);
    EXPECT_THAT(markedOut.str(), HasSubstr("\n  node 0    90.0    140.0    300.0          2.44\n"
                                           "  node 1   141.0?    91.0    301.0"));
}

TEST(NumaMatrices, OneNodeIsOneCell) {
    model::Result r;
    r.test = "numa";
    r.settings = {{"from_nodes", {0}},
                  {"to_nodes", {0}},
                  {"nodes", {{{"node", 0}, {"processors", {0, 1}}, {"memory_bytes", 1 << 30}}}}};
    model::Point p;
    p.x = 0;
    p.best = 80;
    r.SeriesOf({"numa", "latency", 0, "", "", 0}).points.push_back(p);
    std::ostringstream out;
    resultfile::PrintNuma({"numa", {}, "Test CPU", ""}, r, out);
    EXPECT_THAT(out.str(), HasSubstr("one NUMA node: all memory is local"));
    // Latency alone ran no kernel, and the header names none.
    EXPECT_EQ(out.str().find("kernel"), std::string::npos) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("latency, ns\n          node 0  remote/local\n"
                                     "  node 0    80.0             -\n"));
}

TEST(NumaMatrices, FileRoundTripAndCompareByPair) {
    const model::Result base = FixtureNuma();
    const model::Result read = resultfile::ParseResultJson(resultfile::ResultJson(base).dump());
    ASSERT_EQ(read.series.size(), base.series.size());
    for (size_t i = 0; i < base.series.size(); ++i) {
        EXPECT_EQ(read.series[i].key, base.series[i].key);
        ASSERT_EQ(read.series[i].points.size(), 3u);
        EXPECT_EQ(read.series[i].points[2].x, 2u);
        EXPECT_EQ(read.series[i].points[2].best, base.series[i].points[2].best);
    }
    // The remote latency of node 0 to node 2 is 10 % worse; everything else the same.
    model::Result now = base;
    now.SeriesOf({"numa", "latency", 0, "", "", 0}).points[2].best = 330;
    now.SeriesOf({"numa", "latency", 0, "", "", 0}).points[2].samples = {330, 333, 333};
    const resultfile::Comparison c = resultfile::Compare(read, now);
    ASSERT_EQ(c.rows.size(), 12u);
    size_t worse = 0;
    for (const resultfile::CompareRow& row : c.rows)
        if (row.mark == "worse") {
            ++worse;
            EXPECT_EQ(row.label, "latency from 0 to node 2");
        }
    EXPECT_EQ(worse, 1u);
}

} // namespace
} // namespace vemra::hierarchy

namespace vemra::hierarchy {
namespace {

// Where each column's blocks landed, said in one line; nothing where nothing was bound.
TEST(NumaMatrices, ThePlacementLineSaysWhereTheBlocksLanded) {
    const struct {
        const char* obtained; // node_bytes_obtained, or "" for none
        const char* says;
    } cases[] = {
        {R"({"0": {"0": 1048576}, "1": {"1": 1048576}})",
         "memory: each column's blocks bound to its node, all 2M there"},
        {R"({"0": {"0": 1048576}, "1": {"1": 524288, "0": 524288}})",
         "memory: each column's blocks bound to its node, 1.5M of 2M there; node 1's column had "
         "512K on node 0"},
        {R"({"0": {}, "1": {}})", "the kernel did not say where the pages are"},
        {"", ""},
    };
    for (const auto& c : cases) {
        model::Result r;
        r.test = "numa";
        if (*c.obtained)
            r.settings["node_bytes_obtained"] = nlohmann::json::parse(c.obtained);
        const std::string line = resultfile::NumaPlacementText(r);
        if (*c.says)
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
        else
            EXPECT_EQ(line, "");
    }
}

} // namespace
} // namespace vemra::hierarchy
