// vemra-cli mlp: a row per count of chains, and the misses in flight.

#include "CommandLineFixture.h"

#include "tests/support/FileText.h"

#include <cstddef>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

// A block in the caches, a few chains: a row per count of chains up to the largest, and the
// misses in flight read from them, not the speed.
TEST_F(CommandLineTest, MlpPrintsEachCountOfChainsAndTheMissesInFlight) {
    const TCliResult r = RunCli({"mlp", "--size", "256K", "--max-chains", "8", "--repeats", "2",
                                 "--json", File("a.json"), "--csv", File("a.csv")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("\n  chains   ns best  ns median    CV %    GB/s\n       1 "),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\n       8 "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nmisses in flight: "), std::string::npos) << r.Out;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    ASSERT_EQ(doc["points"].size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(doc["points"][i]["chains"], 1 << i);
    EXPECT_TRUE(doc["settings"]["misses_in_flight"]["measured"].get<bool>());
    const std::string csv = ReadFileText(File("a.csv"));
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 2), "1,") << csv;
}

} // namespace
