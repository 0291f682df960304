// vemra-cli loaded-latency: the idle point before the loaded ones, and a stopped run.

#include "CommandLineFixture.h"

#include "hierarchy/CancelToken.h"
#include "hierarchy/Progress.h"
#include "hierarchy/Topology.h"
#include "tests/support/FileText.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

// Fixture for the tests that really measure. The help and refusal tests stay on the base fixture,
// so they also run where this one skips.
class LoadedLatencyCommand : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        // The chase takes one processor and the load needs at least one more. A skip raised in
        // SetUp keeps the test body from running, so the tests below need no check of their own.
        if (vemra::hierarchy::ReadTopology().processor_ids.size() < 2)
            GTEST_SKIP() << "needs 2 allowed processors";
    }
    // A chase inside the caches, two delays: a second or two, mostly the load arrays.
    std::vector<std::string> Short(const std::string& Name) const {
        // Name is the stem of all three output files. The idle point comes on top of the two
        // delays, so a full run yields three points: idle, 0 and 100.
        return {"loaded-latency",
                "--size",
                "1M",
                "--delays",
                "0,100",
                "--repeats",
                "2",
                "--json",
                File(Name + ".json"),
                "--csv",
                File(Name + ".csv"),
                "--chart",
                File(Name + ".png")};
    }
};

// The unloaded chase comes first, in the table and in the file, then one point per delay.
TEST_F(LoadedLatencyCommand, PrintsTheIdlePointBeforeTheDelays) {
    const TCliResult r = RunCli(Short("a"));
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("\n   delay      GB/s   ns best  ns median    CV %\n    idle         -"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\n    0 ns "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  100 ns "), std::string::npos) << r.Out;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    ASSERT_EQ(doc["points"].size(), 3u);
    EXPECT_EQ(doc["points"][0]["idle"], true);
    EXPECT_EQ(doc["points"][1]["idle"], false);
    EXPECT_EQ(doc["points"][1]["delay"], 0);
    EXPECT_EQ(doc["points"][2]["delay"], 100);
    const std::string csv = ReadFileText(File("a.csv"));
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 7), "true,0,") << csv;
}

// Stopped before the first loaded point: the idle point is printed and written, marked
// incomplete, and the exit code says so.
TEST_F(LoadedLatencyCommand, StoppedKeepsTheIdlePoint) {
    TCommandLineHooks hooks;
    hooks.OnRunPoint = [](const vemra::hierarchy::RunProgress& P,
                          vemra::hierarchy::CancelToken& Cancel) {
        if (P.index == 1)
            Cancel.Cancel();
    };
    const TCliResult r = RunCli(Short("s"), hooks);
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Out.find("    idle "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("incomplete"), std::string::npos) << r.Out;
    std::ifstream in(File("s.json"));
    const json doc = json::parse(in);
    EXPECT_FALSE(doc["complete"].get<bool>());
    EXPECT_EQ(doc["points"].size(), 1u);
}

} // namespace
