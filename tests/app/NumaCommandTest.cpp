// vemra-cli numa and --memory-node: their help, their refusals before anything is measured,
// and on this machine the one cell and a block bound to its node.

#include "CommandLineFixture.h"

#include "hierarchy/Topology.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

// Parsing throws if the file is missing, empty or malformed, and the test then fails on the
// exception. Call it only after the command has exited, when its output is complete.
json ReadNumaJson(const std::string& FileName) {
    std::ifstream in(FileName);
    return json::parse(in);
}

TEST_F(CommandLineTest, NumaExplainsItsMatrices) {
    const TCliResult r = RunCli({"numa", "--help"});
    EXPECT_EQ(r.Code, 0);
    for (const std::string text :
         {"--kind L", "latency, bandwidth or both", "--size S", "--kernel K", "--repeats N",
          "--chart FILE", "a column only", "bound strictly before"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    EXPECT_NE(RunCli({"--help"}).Out.find("\n  numa "), std::string::npos);
    // The verbs that measure from one place take a single memory node. The numa verb is left out
    // of this list, as it picks its nodes with --from and --to.
    for (const std::string verb :
         {"latency-sweep", "bandwidth-sweep", "loaded-latency", "mlp", "summary"})
        EXPECT_NE(RunCli({verb, "--help"}).Out.find("--memory-node N"), std::string::npos) << verb;
}

// One line naming the flag, exit 2, nothing measured or written.
TEST_F(CommandLineTest, NumaAndMemoryNodeRefusalsWriteNothing) {
    const vemra::hierarchy::Topology topo = vemra::hierarchy::ReadTopology();
    // Calling back() on an empty vector is undefined, so the test must stop here if no node was
    // read.
    ASSERT_FALSE(topo.nodes.empty());
    // One past the last node's number, not the count of nodes, because numbering can have gaps:
    // with nodes 0 and 2 the count is 2, which exists, while this gives 3. It relies on the nodes
    // being in ascending order.
    const std::string missing = std::to_string(topo.nodes.back().os_index + 1);
    // Rows start with the verb here, so the option is at index 1, its value at 2 and the expected
    // phrase at 3. The value 1e3 begins with a valid digit, so a parser that stopped at the letter
    // would take it for node 1; the whole text has to be a number.
    const std::vector<std::vector<std::string>> cases = {
        {"numa", "--kind", "lat", "kind 'lat' is not known"},
        {"numa", "--repeats", "0", "allowed: 1 to 1000"},
        {"numa", "--size", "4K", "4K is too small"},
        {"numa", "--kernel", "read,copy", "one kernel, not a list"},
        {"numa", "--from", missing, "node " + missing + " does not exist"},
        {"numa", "--to", "0-x", "'0-x' is not a node or range of nodes"},
        {"latency-sweep", "--memory-node", missing, "node " + missing + " does not exist"},
        {"bandwidth-sweep", "--memory-node", missing, "node " + missing + " does not exist"},
        {"loaded-latency", "--memory-node", missing, "node " + missing + " does not exist"},
        {"mlp", "--memory-node", missing, "node " + missing + " does not exist"},
        {"summary", "--memory-node", missing, "node " + missing + " does not exist"},
        {"latency-sweep", "--memory-node", "x", "'x' is not a node number"},
        {"latency-sweep", "--memory-node", "-1", "'-1' is not a node number"},
        {"mlp", "--memory-node", "1e3", "'1e3' is not a node number"},
    };
    for (const std::vector<std::string>& c : cases) {
        // The trace is added to every failure in this pass of the loop, so the checks below need
        // not repeat which row they belong to.
        SCOPED_TRACE(c[0] + " " + c[1] + " " + c[2]);
        const TCliResult r =
            RunCli({c[0], c[1], c[2], "--json", File("r.json"), "--csv", File("r.csv")});
        EXPECT_EQ(r.Code, 2) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(r.Err.rfind("vemra-cli: " + c[1], 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c[3]), std::string::npos) << r.Err;
        // Both files were requested, so an empty directory proves the refusal came before any
        // output was opened.
        EXPECT_TRUE(DirIsEmpty());
    }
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
    // No kind is given, so both matrices are measured: one pair of nodes times two kinds makes the
    // 2 cells announced in the estimate.
    const TCliResult r = RunCli({"numa", "--size", "1M", "--repeats", "2", "--json", File("n.json"),
                                 "--csv", File("n.csv")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The estimate first, then the table.
    EXPECT_EQ(r.Err.rfind("numa: 1 node (1 with processors), 2 cells of 1M, ", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find(" 1 s\n"), std::string::npos) << r.Err; // a small run: under or about
    EXPECT_NE(r.Out.find("one NUMA node: all memory is local"), std::string::npos) << r.Out;
    // One cell each, and no remote memory to set it beside.
    for (const std::string matrix : {"\nlatency, ns\n", "\nbandwidth, GB/s\n"}) {
        // The title includes its closing line break, so the text cut out after it starts at the
        // matrix header. The check for npos must be fatal: adding the length to npos would wrap
        // round to a small offset and read the wrong lines.
        const size_t at = r.Out.find(matrix);
        ASSERT_NE(at, std::string::npos) << r.Out;
        std::istringstream lines(r.Out.substr(at + matrix.size()));
        // Three lines are enough to prove the shape: the header, the single row, and the line
        // after it, which must not be another node row.
        std::string header, row, next;
        std::getline(lines, header);
        std::getline(lines, row);
        std::getline(lines, next);
        EXPECT_NE(header.find("node 0"), std::string::npos) << header;
        EXPECT_EQ(header.find("node 1"), std::string::npos) << header;
        EXPECT_EQ(row.rfind("  node 0 ", 0), 0u) << row;
        // The last column compares with remote memory, so on one node it holds a dash in place of
        // a figure.
        EXPECT_EQ(row.back(), '-') << row;
        EXPECT_NE(next.rfind("  node", 0), 0u) << next;
    }

    const json doc = ReadNumaJson(File("n.json"));
    EXPECT_EQ(doc["test"], "numa");
    // Both kinds share one list, latency first, so one cell of each gives two points. Fatal
    // because both are indexed below.
    ASSERT_EQ(doc["points"].size(), 2u);
    for (const json& p : doc["points"]) {
        EXPECT_EQ(p["from"], FTopo.nodes[0].os_index);
        EXPECT_EQ(p["to"], FTopo.nodes[0].os_index);
        // Speeds vary by machine, so the value need only be positive.
        EXPECT_GT(p["value"].get<double>(), 0);
    }
    EXPECT_EQ(doc["points"][0]["kind"], "latency");
    EXPECT_EQ(doc["points"][1]["kind"], "bandwidth");
    EXPECT_EQ(doc["machine"]["numa_nodes"].size(), 1u);
    std::ifstream csv(File("n.csv"));
    std::string header;
    std::getline(csv, header);
    // The kind column lets latency and bandwidth rows share one file.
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
