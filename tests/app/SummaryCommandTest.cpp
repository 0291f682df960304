// vemra-cli summary: its levels, the core clock and the translation cost, on the console and
// in its file.

#include "CommandLineFixture.h"
#include "tests/support/FileText.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

// The quickest run there is: a 1M memory block (the cache rows that do not fit below it are
// left out), one repeat.
TEST_F(CommandLineTest, SummaryPrintsItsLevelsAndStatesThemInItsFile) {
    const TCliResult r = RunCli({"summary", "--quick", "--size", "1M", "--repeats", "1", "--json",
                                 File("a.json"), "--csv", File("a.csv")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    ExpectMentions(r.Out, {"\ncore clock: ", "\nblocks: ", "\nlevel     latency ns  cycles",
                           "\nMemory ", "\ncaches from the latency curve",
                           "\naddress translation, Memory 1M: 4k pages "});

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    const json& s = doc["settings"];
    EXPECT_EQ(s["rows"].back()["level"], "Memory");
    EXPECT_EQ(s["rows"].back()["bytes"], 1 << 20);
    EXPECT_GT(s["core_clock"]["ghz"].get<double>(), 0);
    for (const char* field : {"caches_found", "caches_reported", "translation", "block_rule"})
        EXPECT_TRUE(s.contains(field)) << field;
    // The curve's points come first, from the smallest block up.
    const std::string csv = ReadFileText(File("a.csv"));
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 13), "curve,1,4096,") << csv;
}

} // namespace
