// vemra-cli loaded-latency: its help, its refusals, and short runs through its files and
// back through compare.

#include "CommandLineFixture.h"

#include "hierarchy/CancelToken.h"
#include "hierarchy/Progress.h"
#include "hierarchy/Topology.h"
#include "tests/support/FileText.h"

#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// What the curve means travels with the verb, and every option is listed.
TEST_F(CommandLineTest, LoadedLatencyExplainsItsCurve) {
    const TCliResult r = RunCli({"loaded-latency", "--help"});
    EXPECT_EQ(r.Code, 0);
    // Each phrase is searched for anywhere in the help text, so its layout is free to change, but
    // an option and its placeholder must keep this exact spelling. A failure prints the phrase and
    // then the whole text.
    for (const std::string text :
         {"--size S", "--pages 4k|2m", "--kernel K", "--threads N|all", "--delays L", "--repeats N",
          "--csv FILE", "--json FILE", "--chart FILE",
          "a few cores cannot fill the memory channels a server has", "calibrated against"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    // The line break, the two spaces and the trailing space tie the match to the verb's own row in
    // the general help. A mention inside a sentence would not satisfy it.
    EXPECT_NE(RunCli({"--help"}).Out.find("\n  loaded-latency "), std::string::npos);
}

// One line naming the flag, exit 2, nothing allocated, measured or written.
TEST_F(CommandLineTest, LoadedLatencyRefusalsWriteNothing) {
    // Each row holds an option, the value given to it and a phrase the error must contain. The
    // option doubles as the expected start of the message, so a row may break only one thing.
    const std::vector<std::vector<std::string>> cases = {
        {"--kernel", "scale", "unknown kernel 'scale'"},
        {"--kernel", "read,copy", "one kernel, not a list"},
        {"--delays", "10,x", "'x' is not a delay"},
        {"--delays", "2000000", "too long"},
        {"--delays", "", "is not a delay"},
        {"--threads", "0", "is not a count of load threads"},
        {"--threads", "100000", "besides the chase's"},
        {"--repeats", "0", "allowed: 1 to 1000"},
        {"--size", "1k", "too small"},
        {"--pages", "1g", "4k, 2m"},
        {"--chart", File("c.gif"), ""},
    };
    // Both output files are requested in every row. Without them, the check for an empty directory
    // would pass even if the command opened its files before it looked at its options.
    for (const std::vector<std::string>& c : cases) {
        const TCliResult r = RunCli(
            {"loaded-latency", c[0], c[1], "--json", File("r.json"), "--csv", File("r.csv")});
        EXPECT_EQ(r.Code, 2) << c[0] << " " << c[1] << ": " << r.Err;
        EXPECT_EQ(r.Out, "");
        // Exactly one line break means one line of error. Usage text printed after the message
        // would fail here.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // A search backwards from position 0 can match only at the very start, so it returns 0 for
        // a message that begins with this prefix and npos for any other.
        EXPECT_EQ(r.Err.rfind("vemra-cli: " + c[0], 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c[2]), std::string::npos) << r.Err;
        EXPECT_TRUE(DirIsEmpty()) << c[0] << " " << c[1];
    }
}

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

TEST_F(LoadedLatencyCommand, WritesTheTableTheFilesAndComparesWithItself) {
    const TCliResult r = RunCli(Short("a"));
    // Everything below reads the output of a finished run, so a failed run ends the test here with
    // its error text.
    ASSERT_EQ(r.Code, 0) << r.Err;
    // This pins the column widths and the order of rows at once: "idle" ends under "delay", the
    // dash ends under "GB/s", and the idle row comes directly below the header.
    EXPECT_NE(r.Out.find("\n   delay      GB/s   ns best  ns median    CV %\n    idle         -"),
              std::string::npos)
        << r.Out;
    // Delays are right-aligned, so 0 has two more leading spaces than 100 and the units line up.
    EXPECT_NE(r.Out.find("\n    0 ns "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  100 ns "), std::string::npos) << r.Out;

    std::ifstream in(File("a.json"));
    const json doc = json::parse(in);
    EXPECT_EQ(doc["test"], "loaded-latency");
    EXPECT_TRUE(doc["complete"].get<bool>());
    // Fatal, because the lines below index points 0 to 2, and reading past the end of a const json
    // array is undefined.
    ASSERT_EQ(doc["points"].size(), 3u);
    // The idle point comes first, then the delays in the order given.
    EXPECT_EQ(doc["points"][0]["idle"], true);
    EXPECT_EQ(doc["points"][1]["idle"], false);
    EXPECT_EQ(doc["points"][2]["delay"], 100);
    for (const char* field : {"ns", "ns_median", "cv", "gb_s", "samples"})
        EXPECT_TRUE(doc["points"][1].contains(field)) << field;
    // The idle row also carries delay 0, the same as the first loaded point, so only the idle
    // column tells the two apart.
    EXPECT_EQ(
        ReadFileText(File("a.csv")).rfind("idle,delay,ns,ns_median,cv,gb_s,tsc_ticks\ntrue,0,", 0),
        0u);
    // QImage gives a null image of size 0 by 0 for a file it cannot load, so this one check covers
    // a missing or broken chart as well as a wrong size.
    EXPECT_EQ(QImage(QString::fromStdString(File("a.png"))).size(), QSize(1920, 1080));

    // A file compared with itself gives a ratio of exactly 1 whatever the timings were, so the
    // result can be checked to four decimals on any machine.
    const TCliResult c = RunCli({"compare", File("a.json"), File("a.json")});
    EXPECT_EQ(c.Code, 0) << c.Err;
    EXPECT_NE(c.Out.find("loaded-latency: "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\nidle "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("\n100 ns "), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("over 3 points: 1.0000"), std::string::npos) << c.Out;
}

// Stopped before the first loaded point: the idle point is printed and written, marked
// incomplete, and the exit code says so.
TEST_F(LoadedLatencyCommand, StoppedKeepsTheIdlePoint) {
    TCommandLineHooks hooks;
    // Index 0, the idle point, passes untouched and the cancel comes at index 1, which leaves one
    // point to report.
    hooks.OnSweepPoint = [](const vemra::hierarchy::SweepProgress& P,
                            vemra::hierarchy::CancelToken& Cancel) {
        if (P.index == 1)
            Cancel.Cancel();
    };
    const TCliResult r = RunCli(Short("s"), hooks);
    // 130 is the shell convention for a run ended by an interrupt: 128 plus signal number 2.
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Out.find("    idle "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("incomplete"), std::string::npos) << r.Out;
    // The file must still parse as a whole document after the stop.
    std::ifstream in(File("s.json"));
    const json doc = json::parse(in);
    EXPECT_FALSE(doc["complete"].get<bool>());
    EXPECT_EQ(doc["points"].size(), 1u);
}

} // namespace
