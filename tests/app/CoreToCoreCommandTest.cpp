// vemra-cli core-to-core: its help, its refusals, and a short run through its files and back
// through compare.

#include "CommandLineFixture.h"

#include "hierarchy/Topology.h"

#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The stream-buffer iterators copy each character, white space included, up to the end. A file
// that cannot be opened gives an empty string, which then fails the comparison in the caller.
std::string ReadAll(const std::string& FileName) {
    std::ifstream in(FileName);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What each kind measures, that each pair is measured once, and how long a big machine takes.
TEST_F(CommandLineTest, CoreToCoreExplainsItsKindsAndPairs) {
    const TCliResult r = RunCli({"core-to-core", "--help"});
    EXPECT_EQ(r.Code, 0);
    // These are fragments the help must keep, not its whole text, so other wording may change
    // freely. 8,128 is 128 x 127 / 2, the number of unordered pairs among 128 processors.
    for (const std::string text :
         {"--kind L", "list of pingpong, handoff, cas (default pingpong)", "--cpus L",
          "--repeats N", "--csv FILE", "--json FILE", "--chart FILE",
          "each unordered pair is measured once", "two lines, each written by one thread",
          "one line, which both store", "what handing over a lock costs", "8,128 pairs",
          "half the round"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    // The newline and the indent require an entry of its own in the general help's list, not just
    // a mention inside a sentence.
    EXPECT_NE(RunCli({"--help"}).Out.find("\n  core-to-core "), std::string::npos);
}

// One line naming the flag, exit 2, nothing measured or written.
TEST_F(CommandLineTest, CoreToCoreRefusalsWriteNothing) {
    // Each row holds a flag, the bad value and a text the message must contain. The flag is used
    // twice: as an argument and as the expected start of the error line.
    const std::vector<std::vector<std::string>> cases = {
        {"--kind", "lock", "unknown kind 'lock'; use pingpong, handoff, cas or a list"},
        {"--kind", "", "unknown kind ''"},
        {"--kind", "pingpong,both", "unknown kind 'both'"},
        {"--cpus", "0-x", "'0-x' is not a processor or range"},
        {"--cpus", "0,60000", "processor 60000 not allowed; allowed: "},
        {"--cpus", "0", "needs at least 2 processors"},
        {"--repeats", "0", "allowed: 1 to 1000"},
        {"--chart", File("c.gif"), ""},
    };
    for (const std::vector<std::string>& c : cases) {
        // Both output files are requested in each case, so the empty folder checked below shows
        // that the refusal came before any file was created.
        const TCliResult r =
            RunCli({"core-to-core", c[0], c[1], "--json", File("r.json"), "--csv", File("r.csv")});
        EXPECT_EQ(r.Code, 2) << c[0] << " " << c[1] << ": " << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(r.Err.rfind("vemra-cli: " + c[0], 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c[2]), std::string::npos) << r.Err;
        EXPECT_TRUE(DirIsEmpty()) << c[0] << " " << c[1];
    }
}

// These tests measure on the real machine, so they check structure, order and names, and leave the
// measured times alone.
class CoreToCoreCommand : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        const vemra::hierarchy::Topology topo = vemra::hierarchy::ReadTopology();
        // A skip in SetUp returns from it at once and keeps the test body from running, so the
        // first two ids are read only when they exist.
        if (topo.processor_ids.size() < 2)
            GTEST_SKIP() << "needs 2 allowed processors";
        // The ids come from the topology because a process may be confined to processors other
        // than 0 and 1.
        FPair = std::to_string(topo.processor_ids[0]) + "," + std::to_string(topo.processor_ids[1]);
    }
    // One pair, every kind, two runs each: well under a second of measuring.
    std::vector<std::string> Short(const std::string& Name) const {
        // The order matters to the test below, which removes elements 3 and 4, the kind flag and
        // its list, to get a run with the default kind. New arguments belong after them.
        return {"core-to-core",
                "--cpus",
                FPair,
                "--kind",
                "pingpong,handoff,cas",
                "--repeats",
                "2",
                "--json",
                File(Name + ".json"),
                "--csv",
                File(Name + ".csv"),
                "--chart",
                File(Name + ".png")};
    }
    std::string FPair;
};

TEST_F(CoreToCoreCommand, WritesTheMatrixTheFilesAndComparesTwoRuns) {
    const TCliResult r = RunCli(Short("a"));
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The pair is split at its comma again because the output names the two processors separately,
    // in the order they were given.
    const std::string from = FPair.substr(0, FPair.find(','));
    const std::string to = FPair.substr(FPair.find(',') + 1);
    EXPECT_NE(r.Out.find("each unordered pair measured once, shown in both halves\n"),
              std::string::npos)
        << r.Out;
    for (const std::string kind : {"pingpong", "handoff", "cas"}) {
        EXPECT_NE(r.Out.find("\n" + kind + ", one-way ns\n"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("\n" + kind + ": fastest " + from + "-" + to + " "), std::string::npos)
            << r.Out;
    }
    // The estimate goes to standard error, apart from the matrix. One pair times three kinds also
    // explains the three points expected in the JSON.
    EXPECT_NE(r.Err.find("core-to-core: 1 pair x 3 kinds, under 1 s\n"), std::string::npos)
        << r.Err;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    EXPECT_EQ(doc["test"], "core-to-core");
    EXPECT_TRUE(doc["complete"].get<bool>());
    ASSERT_EQ(doc["points"].size(), 3u);
    for (const char* field : {"kind", "from", "to", "ns", "ns_median", "cv", "samples"})
        EXPECT_TRUE(doc["points"][0].contains(field)) << field;
    // The points keep the order of the kind list on the command line.
    EXPECT_EQ(doc["points"][0]["kind"], "pingpong");
    EXPECT_EQ(doc["points"][1]["kind"], "handoff");
    EXPECT_EQ(doc["points"][2]["kind"], "cas");
    // The check stops after the two processor ids, since the figures that follow differ from run
    // to run.
    EXPECT_EQ(
        ReadAll(File("a.csv"))
            .rfind("kind,from,to,ns,ns_median,cv,tsc_ticks\npingpong," + from + "," + to + ",", 0),
        0u);
    // Three maps side by side, each 960 x 800 at twice the pixels.
    EXPECT_EQ(QImage(QString::fromStdString(File("a.png"))).size(), QSize(5760, 1600));

    // Without --kind: pingpong alone.
    std::vector<std::string> second = Short("b");
    second.erase(second.begin() + 3, second.begin() + 5);
    ASSERT_EQ(RunCli(second).Code, 0);
    std::ifstream inB(File("b.json"));
    const json docB = json::parse(inB);
    ASSERT_EQ(docB["points"].size(), 1u);
    EXPECT_EQ(docB["points"][0]["kind"], "pingpong");
    // The first run has three kinds and the second has pingpong alone, so one point is compared
    // and the handoff and cas points remain only in the base. The status must be 0 whichever run
    // was faster.
    const TCliResult c = RunCli({"compare", File("a.json"), File("b.json")});
    EXPECT_EQ(c.Code, 0) << c.Err;
    EXPECT_NE(c.Out.find("\nkind, from, to "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\npingpong from " + from + " to " + to + " "), std::string::npos)
        << c.Out;
    EXPECT_NE(c.Out.find("2 points only in base, 0 only in new"), std::string::npos) << c.Out;
}

} // namespace
