// vemra-cli mlp: its help, its refusals, and a short run through its files and back through
// compare.

#include "CommandLineFixture.h"

#include "tests/support/FileText.h"

#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST_F(CommandLineTest, MlpExplainsItsCurve) {
    const TCliResult r = RunCli({"mlp", "--help"});
    EXPECT_EQ(r.Code, 0);
    // Besides the options, two phrases of the explanation are required: how the curve is read and
    // how the chains are laid out.
    for (const std::string text :
         {"--size S", "--pages 4k|2m", "--max-chains N", "--repeats N", "--csv FILE", "--json FILE",
          "--chart FILE", "stops falling", "Sattolo cycle over its own part"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    EXPECT_NE(RunCli({"--help"}).Out.find("\n  mlp "), std::string::npos);
}

// One line naming the flag, exit 2, nothing allocated, measured or written.
TEST_F(CommandLineTest, MlpRefusalsWriteNothing) {
    // The chain counts probe each side of the rule: 0 is below the range, 24 lies between the
    // powers 16 and 32, and 2048 is a power of two but above 1024. 99999999999 needs 37 bits, so
    // it must be refused as a number and not wrap into a smaller one.
    const std::vector<std::vector<std::string>> cases = {
        {"--max-chains", "0", "0 chains measure nothing"},
        {"--max-chains", "24", "a power of two from 1 to 1024"},
        {"--max-chains", "2048", "a power of two from 1 to 1024"},
        {"--max-chains", "x", "'x' is not a count of chains"},
        {"--max-chains", "99999999999", "is not a count of chains"},
        {"--size", "2K", "too small"},
        {"--repeats", "0", "allowed: 1 to 1000"},
        {"--pages", "1g", "4k, 2m"},
    };
    // As every row names two output files, an empty directory afterwards shows that the refusal
    // came before either was created.
    for (const std::vector<std::string>& c : cases) {
        const TCliResult r =
            RunCli({"mlp", c[0], c[1], "--json", File("r.json"), "--csv", File("r.csv")});
        EXPECT_EQ(r.Code, 2) << c[0] << " " << c[1] << ": " << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // The message must begin with the program name and the offending flag. Matching at
        // position 0 rules out a flag named only later in the text.
        EXPECT_EQ(r.Err.rfind("vemra-cli: " + c[0], 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c[2]), std::string::npos) << r.Err;
        EXPECT_TRUE(DirIsEmpty()) << c[0] << " " << c[1];
    }
}

// A block in the caches, a few chains: the table, the files and compare, not the speed.
TEST_F(CommandLineTest, MlpWritesTheTableTheFilesAndComparesWithItself) {
    // The chain count doubles from 1 up to the maximum, so a limit of 8 gives four points: 1, 2, 4
    // and 8.
    const TCliResult r =
        RunCli({"mlp", "--size", "256K", "--max-chains", "8", "--repeats", "2", "--json",
                File("a.json"), "--csv", File("a.csv"), "--chart", File("a.png")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The row for one chain must follow the header directly, its number right-aligned under
    // "chains".
    EXPECT_NE(r.Out.find("\n  chains   ns best  ns median    CV %    GB/s\n       1 "),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\n       8 "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nmisses in flight: "), std::string::npos) << r.Out;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    EXPECT_EQ(doc["test"], "mlp");
    EXPECT_TRUE(doc["complete"].get<bool>());
    // Fatal, since the checks below index into the points. Index 3 is the last one, 8 chains.
    ASSERT_EQ(doc["points"].size(), 4u);
    EXPECT_EQ(doc["points"][3]["chains"], 8);
    for (const char* field : {"ns", "ns_median", "cv", "gb_s", "tsc_ticks", "samples"})
        EXPECT_TRUE(doc["points"][1].contains(field)) << field;
    // One sample is kept per repeat, hence 2.
    EXPECT_EQ(doc["points"][1]["samples"].size(), 2u);
    EXPECT_TRUE(doc["settings"]["misses_in_flight"]["measured"].get<bool>());
    // The comma after the 1 makes the first row exactly one chain; without it, a row starting with
    // 16 would match too.
    EXPECT_EQ(ReadFileText(File("a.csv")).rfind("chains,ns,ns_median,cv,gb_s,tsc_ticks\n1,", 0),
              0u);
    EXPECT_EQ(QImage(QString::fromStdString(File("a.png"))).size(), QSize(1920, 1080));

    const TCliResult c = RunCli({"compare", File("a.json"), File("a.json")});
    EXPECT_EQ(c.Code, 0) << c.Err;
    EXPECT_NE(c.Out.find("\n4 chains "), std::string::npos) << c.Out;
    // All four points must find their partner, and identical inputs make the ratio exactly 1
    // however noisy the run was.
    EXPECT_NE(c.Out.find("over 4 points: 1.0000"), std::string::npos) << c.Out;
}

} // namespace
