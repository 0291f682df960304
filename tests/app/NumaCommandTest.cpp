// vemra-cli numa and --memory-node on a machine of one node: the one cell, and a block bound
// to its node.

#include "CommandLineFixture.h"

#include "hierarchy/Topology.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// Parsing throws if the file is missing, empty or malformed, and the test then fails on the
// exception. Call it only after the command has exited, when its output is complete.
json ReadNumaJson(const std::string& FileName) {
    std::ifstream in(FileName);
    return json::parse(in);
}

// Fixture for runs whose expected output depends on the machine having exactly one node. Machines
// with more skip these tests, while the help and refusal tests above run anywhere.
class NumaOnThisMachine : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        FTopo = vemra::hierarchy::ReadTopology();
        // Past this check the list has exactly one entry, which is what makes nodes[0] valid in
        // every test below.
        if (FTopo.nodes.size() != 1)
            GTEST_SKIP() << "the one-node case needs a machine of one node";
    }
    // Read afresh in SetUp for each test, and used to compare reported node numbers with the
    // machine's own.
    vemra::hierarchy::Topology FTopo;
};

TEST_F(NumaOnThisMachine, OneNodeIsOneCell) {
    const TCliResult r = RunCli({"numa", "--size", "1M", "--repeats", "2", "--json", File("n.json"),
                                 "--csv", File("n.csv")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The estimate first, then the table.
    const std::string estimate = r.Err.substr(0, r.Err.find('\n'));
    EXPECT_EQ(estimate.rfind("numa: ", 0), 0u) << r.Err;
    // A small run: under or about 1 s.
    ExpectMentions(estimate, {"1 node", "1 with processors", "2 cells of 1M", " 1 s"});
    EXPECT_NE(r.Out.find("one NUMA node: all memory is local"), std::string::npos) << r.Out;
    // One cell each, and no remote memory to set it beside.
    for (const std::string matrix : {"\nlatency, ns\n", "\nbandwidth, GB/s\n"}) {
        const size_t at = r.Out.find(matrix);
        ASSERT_NE(at, std::string::npos) << r.Out;
        std::istringstream lines(r.Out.substr(at + matrix.size()));
        std::string header, row, next;
        std::getline(lines, header);
        std::getline(lines, row);
        std::getline(lines, next);
        EXPECT_NE(header.find("node 0"), std::string::npos) << header;
        EXPECT_EQ(header.find("node 1"), std::string::npos) << header;
        EXPECT_EQ(row.rfind("  node 0 ", 0), 0u) << row;
        EXPECT_EQ(row.back(), '-') << row;
        EXPECT_NE(next.rfind("  node", 0), 0u) << next;
    }

    const json doc = ReadNumaJson(File("n.json"));
    EXPECT_EQ(doc["test"], "numa");
    ASSERT_EQ(doc["points"].size(), 2u);
    for (const json& p : doc["points"]) {
        EXPECT_EQ(p["from"], FTopo.nodes[0].os_index);
        EXPECT_EQ(p["to"], FTopo.nodes[0].os_index);
        EXPECT_GT(p["value"].get<double>(), 0);
    }
    EXPECT_EQ(doc["points"][0]["kind"], "latency");
    EXPECT_EQ(doc["points"][1]["kind"], "bandwidth");
    EXPECT_EQ(doc["machine"]["numa_nodes"].size(), 1u);
    std::ifstream csv(File("n.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header, "kind,from,to,value,value_median,cv");
}

// A block bound to the one node is reported there, on the console and in the file.
TEST_F(NumaOnThisMachine, LatencySweepReportsItsNode) {
    // Kept as text because it is used in three places: as an argument, in the console line and as
    // a JSON key.
    const std::string node = std::to_string(FTopo.nodes[0].os_index);
    // The sweep's largest size, 256K, is also the amount the console line reports as bound to the
    // node.
    const TCliResult r = RunCli({"latency-sweep", "--memory-node", node, "--max-size", "256K",
                                 "--repeats", "1", "--json", File("l.json")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("memory: node " + node + " (all 256K there)\n"), std::string::npos)
        << r.Out;
    const json doc = ReadNumaJson(File("l.json"));
    // The setting is a number, while the next line looks the node up by its text, since keys of a
    // JSON object are strings.
    EXPECT_EQ(doc["settings"]["memory_node"], FTopo.nodes[0].os_index);
    // 256 * 1024 is 262144 bytes, the entire block, so no page may have landed elsewhere.
    EXPECT_EQ(doc["settings"]["node_bytes_obtained"][node], 256 * 1024);
}

// A bandwidth sweep binds a block per series: the line says the total is theirs together, and
// the file how many they are.
TEST_F(NumaOnThisMachine, BandwidthSweepCountsItsBlocks) {
    const std::string node = std::to_string(FTopo.nodes[0].os_index);
    // Two kernels at one thread count make two series, and so two blocks.
    const TCliResult r =
        RunCli({"bandwidth-sweep", "--memory-node", node, "--size", "64K", "--kernels", "read,copy",
                "--threads", "1", "--repeats", "1", "--json", File("b.json")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The line is matched in two pieces around the total, which leaves the exact amount unchecked
    // while the node and the count of blocks are fixed.
    EXPECT_NE(r.Out.find("memory: node " + node + " (all "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(" of its 2 blocks there)\n"), std::string::npos) << r.Out;
    EXPECT_EQ(ReadNumaJson(File("b.json"))["settings"]["node_blocks"], 2);
}

} // namespace
