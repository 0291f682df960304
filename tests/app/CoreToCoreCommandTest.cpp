// vemra-cli core-to-core: a matrix per kind, pingpong alone by default, and two runs of
// different kinds compared.

#include "CommandLineFixture.h"

#include "hierarchy/Topology.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The stream-buffer iterators copy each character, white space included, up to the end. A file
// that cannot be opened gives an empty string, which then fails the comparison in the caller.
std::string ReadAll(const std::string& FileName) {
    std::ifstream in(FileName);
    return {std::istreambuf_iterator<char>(in), {}};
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
    ExpectMentions(r.Err.substr(0, r.Err.find('\n')),
                   {"core-to-core: ", "1 pair", "3 kinds", "1 s"});

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    ASSERT_EQ(doc["points"].size(), 3u);
    EXPECT_EQ(doc["points"][0]["kind"], "pingpong");
    EXPECT_EQ(doc["points"][1]["kind"], "handoff");
    EXPECT_EQ(doc["points"][2]["kind"], "cas");
    EXPECT_EQ(
        ReadAll(File("a.csv"))
            .rfind("kind,from,to,ns,ns_median,cv,tsc_ticks\npingpong," + from + "," + to + ",", 0),
        0u);

    // Without --kind: pingpong alone.
    std::vector<std::string> second = Short("b");
    second.erase(second.begin() + 3, second.begin() + 5);
    ASSERT_EQ(RunCli(second).Code, 0);
    std::ifstream inB(File("b.json"));
    const json docB = json::parse(inB);
    ASSERT_EQ(docB["points"].size(), 1u);
    EXPECT_EQ(docB["points"][0]["kind"], "pingpong");
    const TCliResult c = RunCli({"compare", File("a.json"), File("b.json")});
    EXPECT_EQ(c.Code, 0) << c.Err;
    EXPECT_NE(c.Out.find("\nkind, from, to "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\npingpong from " + from + " to " + to + " "), std::string::npos)
        << c.Out;
    EXPECT_NE(c.Out.find("2 points only in base, 0 only in new"), std::string::npos) << c.Out;
}

} // namespace
