// vemra-cli summary: its help, its refusals, and a short run through its files and back
// through compare.

#include "CommandLineFixture.h"
#include "tests/support/FileText.h"

#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Runs the summary command through RunCli and judges it by exit code, both output streams and the
// files it leaves. The first test covers the help and then settings that must be refused before
// any file is made. The second makes one real run into the fixture's directory, checks the printed
// table, JSON, CSV and chart, and feeds the JSON to compare, so its later steps depend on that run
// having succeeded.
TEST_F(CommandLineTest, SummaryExplainsItselfAndRefusesBadSettings) {
    const TCliResult help = RunCli({"summary", "--help"});
    EXPECT_EQ(help.Code, 0);
    for (const std::string text :
         {"--quick", "--thorough", "--size S", "--repeats N", "--csv FILE", "--json FILE",
          "--chart FILE", "piecewise-constant fit", "dependent additions"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text << "\n" << help.Out;
    // The newline and the two spaces tie the match to the start of an indented line, so the word
    // elsewhere in the general help does not count.
    EXPECT_NE(RunCli({"--help"}).Out.find("\n  summary "), std::string::npos);

    // Two arguments and a part of the expected message. In the third row the second argument is
    // another switch, not a value, and '4k' comes back in the message as '4K'.
    const std::vector<std::vector<std::string>> cases = {
        {"--repeats", "0", "--repeats: '0' is not allowed; allowed: 1 to 1000"},
        {"--size", "4k", "--size: 4K is too small"},
        {"--quick", "--thorough", "--quick excludes --thorough"},
        {"--chart", File("c.gif"), "--chart"},
    };
    for (const std::vector<std::string>& c : cases) {
        // A valid --json goes with each bad setting, so the empty directory below shows that the
        // refusal came before the output file was created.
        const TCliResult r = RunCli({"summary", c[0], c[1], "--json", File("r.json")});
        EXPECT_EQ(r.Code, 2) << c[0] << " " << c[1] << ": " << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_NE(r.Err.find(c[2]), std::string::npos) << r.Err;
        EXPECT_TRUE(DirIsEmpty()) << c[0] << " " << c[1];
    }
}

// The quickest run there is: a 1M memory block (the cache rows that do not fit below it are
// left out), one repeat.
TEST_F(CommandLineTest, SummaryWritesTheTableTheFilesAndComparesWithItself) {
    const TCliResult r = RunCli({"summary", "--quick", "--size", "1M", "--repeats", "1", "--json",
                                 File("a.json"), "--csv", File("a.csv"), "--chart", File("a.png")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    for (const std::string text :
         {"\ncore clock: ", "\nblocks: ", "\nlevel     latency ns  cycles", "\nMemory ",
          "\ncaches from the latency curve", "\naddress translation, Memory 1M: 4k pages "})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    EXPECT_EQ(doc["test"], "summary");
    EXPECT_TRUE(doc["complete"].get<bool>());
    const json& s = doc["settings"];
    EXPECT_EQ(s["rows"].back()["level"], "Memory");
    // The last row has to be the 1M asked for with --size: 1 << 20 is 1048576 bytes.
    EXPECT_EQ(s["rows"].back()["bytes"], 1 << 20);
    EXPECT_GT(s["core_clock"]["ghz"].get<double>(), 0);
    for (const char* field : {"caches_found", "caches_reported", "translation", "block_rule"})
        EXPECT_TRUE(s.contains(field)) << field;
    // Every point states its column and block.
    for (const json& p : doc["points"])
        for (const char* field : {"kernel", "threads", "bytes", "value", "cv", "cycles", "samples"})
            EXPECT_TRUE(p.contains(field)) << field << " in " << p.dump();
    // rfind with position 0 matches only at the start of the text, so this pins the heading line
    // and the start of the first data row: curve, one thread, 4096 bytes.
    EXPECT_EQ(ReadFileText(File("a.csv"))
                  .rfind("kernel,threads,bytes,value,value_median,cv,cycles,"
                         "doubtful\ncurve,1,4096,",
                         0),
              0u);
    // An image that cannot be loaded has size 0 x 0, so this also fails if the chart is absent or
    // unreadable.
    EXPECT_EQ(QImage(QString::fromStdString(File("a.png"))).size(), QSize(1600, 720));

    // With the same file on both sides each ratio is 1, so the mean is 1.0000 whatever the machine
    // measured.
    const TCliResult c = RunCli({"compare", File("a.json"), File("a.json")});
    EXPECT_EQ(c.Code, 0) << c.Err;
    EXPECT_NE(c.Out.find("summary: "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\nlatency 1 thread 1M "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\nread 1 thread 1M "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("points: 1.0000"), std::string::npos) << c.Out;
}

} // namespace
