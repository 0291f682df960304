// vemra-cli's verbs of the window's tests and its usage: refusals that name what is wrong,
// help, info, and the bandwidth test's files.

#include "CommandLineFixture.h"

#include <QImage>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using TResult = TCliResult;

// What is wrong is named: the verb, the option or the word given.
TEST_F(CommandLineTest, UsageErrorsExitTwoWithOneLine) {
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Facts;
    } cases[] = {
        {{}, {"verb"}},
        {{"frobnicate"}, {"frobnicate"}},
        {{"overhead", "--chart", "x.bmp"}, {"overhead", "--chart"}},
        {{"bandwidth", "--iterations"}, {"--iterations", "N"}},
        {{"latency-graph", "--no-realtime"}, {"latency-graph", "--no-realtime"}},
        {{"info", "extra"}, {"info", "extra"}},
        {{"info", "--json"}, {"--json", "FILE"}},
        {{"latency", "--chart", "c.png"}, {"latency", "--chart"}},
        {{"--bogus"}, {"--bogus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.empty() ? "no verb" : c.Args[0]);
        ExpectRefused(RunCli(c.Args), c.Facts);
    }
    EXPECT_EQ(RunCli({"--version"}).Out, "vemra-cli 0.61\n");
}

// An option's name is never taken for the value of the option before it, and an extra word
// is named: one line that names what is wrong, exit 2, nothing measured or written.
TEST_F(CommandLineTest, OptionNamesAreNotTakenAsValues) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> facts;
    };
    const std::vector<Case> cases = {
        {{"core-to-core", "--json", "--csv"}, {"--json", "'--csv'", "./--csv"}},
        {{"latency-sweep", "--csv", "--chart", "c.png"}, {"--csv", "'--chart'", "./--chart"}},
        {{"loaded-latency", "--size=", "--json", "x.json"}, {"--size", "no value", "'--json'"}},
        {{"bandwidth-sweep", "--kernels", "--json", "x.json"},
         {"--kernels", "no value", "'--json'"}},
        {{"loaded-latency", "--", "extra"}, {"loaded-latency", "extra"}},
        {{"latency-sweep", "--max-size", "16K", "--max-size", "32K"}, {"--max-size", "2 times"}},
    };
    // Relative names land in the test's folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ExpectRefused(RunCli(c.args), c.facts);
        EXPECT_TRUE(DirIsEmpty());
    }
    // A file whose name starts with a dash is still written when named as a path.
    const TResult r =
        RunCli({"latency-sweep", "--max-size", "16K", "--repeats", "1", "--json", "./--odd.json"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(std::filesystem::exists(Dir + "/--odd.json"));
    std::filesystem::current_path(before);
}

// The one table of verbs drives the help: every verb is listed and explains itself (the
// engine tests' verbs in their own table).
TEST_F(CommandLineTest, EveryVerbHasItsHelp) {
    const TResult all = RunCli({"--help"});
    EXPECT_EQ(all.Code, 0);
    for (const std::string verb :
         {"info", "overhead", "latency", "latency-graph", "bandwidth", "compare"}) {
        EXPECT_NE(all.Out.find("\n  " + verb + " "), std::string::npos) << verb;
        const TResult r = RunCli({verb, "--help"});
        EXPECT_EQ(r.Code, 0) << verb;
        EXPECT_EQ(r.Err, "") << verb;
        ExpectMentions(r.Out, {"Usage: vemra-cli " + verb + " [OPTIONS]", "--json FILE"});
    }
    EXPECT_NE(RunCli({"bandwidth", "--help"}).Out.find("--iterations N"), std::string::npos);
}

// Bad input gets one line naming the flag and exit 2 before anything is allocated, measured or
// written (the engine tests' verbs in their own table).
TEST_F(CommandLineTest, RefusalsWriteNothing) {
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Facts;
    } cases[] = {
        {{"bandwidth", "--iterations", "1000"}, {"--iterations", "'1000'", "1..501"}},
        {{"bandwidth", "--chart", File("c.gif")}, {"--chart", File("c.gif"), ".png"}},
        {{"latency-graph", "--chart", File("c")}, {"--chart", File("c"), ".png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--json", File("r.json"), "--csv", File("r.csv")});
        const TResult r = RunCli(args);
        ExpectRefused(r, c.Facts);
        ExpectMentions(r.Err, {"(see vemra-cli " + c.Args[0] + " --help)"});
        EXPECT_TRUE(DirIsEmpty());
    }
    // compare needs two files.
    ExpectRefused(RunCli({"compare", File("a.json")}), {"NEW"});
}

TEST_F(CommandLineTest, InfoPrintsTheCaptionTheClockAndTheSystem) {
    const TResult r = RunCli({"info"});
    EXPECT_EQ(r.Code, 0);
    // The caption has to open the output; the later searches start with a newline, so those labels
    // must begin a line of their own.
    EXPECT_EQ(r.Out.rfind("Memory Latency and Bandwidth Tests (Version 0.61), CPU Clockspeed: ", 0),
              0u);
    EXPECT_NE(r.Out.find("\nClock speed: "), std::string::npos);
    EXPECT_NE(r.Out.find("\nCPU Name: "), std::string::npos);
    EXPECT_NE(r.Out.find("\nOS Name: "), std::string::npos);
}

// One number style in the whole text: the clock lines below the caption take the user's
// separators as the caption does ("2.596 MHz" beside "1,052 s" in a German locale).
TEST_F(CommandLineTest, InfoWritesEveryNumberInTheUsersStyle) {
    SetRegionalSettingsOverride(TRegionalSettings{",", ".", "%d.%m.%Y", "%H:%M:%S"});
    const TResult r = RunCli({"info"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto lineOf = [&](const std::string& Head) {
        const size_t at = r.Out.find("\n" + Head);
        EXPECT_NE(at, std::string::npos) << Head << "\n" << r.Out;
        return at == std::string::npos ? ""
                                       : r.Out.substr(at + 1, r.Out.find('\n', at + 1) - at - 1);
    };
    const std::string g = "[0-9]{1,3}(\\.[0-9]{3})*", d = "-?" + g + "(,[0-9]+)?";
    const struct {
        const char* Head;
        std::string Pattern;
    } lines[] = {
        {"Clock speed: ", "Clock speed: " + g + " Hz"},
        {"Clock calibrated: ", "Clock calibrated: " + g + " Hz"},
        {"Clock over the run: ",
         "Clock over the run: " + g + " Hz in " + d + " s, difference " + d + " ppm.*"},
    };
    for (const auto& l : lines) {
        const std::string line = lineOf(l.Head);
        EXPECT_TRUE(std::regex_match(line, std::regex(l.Pattern))) << line;
    }
    // The caption keeps its own text, in the same style.
    EXPECT_TRUE(std::regex_search(r.Out.substr(0, r.Out.find('\n')),
                                  std::regex("CPU Clockspeed: " + g + " MHz$")))
        << r.Out;
}

// The window's tests say how long they take on standard error before they start, as the
// engine's do.
TEST_F(CommandLineTest, WindowTestsSayHowLongTheyTake) {
    for (const char* verb : {"overhead", "latency", "latency-graph", "bandwidth"}) {
        SCOPED_TRACE(verb);
        const TResult r = RunSmall({verb});
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_TRUE(
            std::regex_search(r.Err, std::regex(std::string("^") + verb + ": about [0-9]+ s\n")))
            << r.Err;
    }
}

TEST_F(CommandLineTest, BandwidthWritesItsFilesAndRefusesBadCounts) {
    const std::string& dir = Dir;
    const TResult r =
        RunCli({"bandwidth", "--iterations", "3", "--no-realtime", "--csv", dir + "/p.csv",
                "--chart", dir + "/c.png", "--report", dir + "/r.txt"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("Copy time ", 0), 0u);
    EXPECT_NE(r.Out.find("\nAvg bw: "), std::string::npos);
    EXPECT_NE(r.Out.find("\nMax = "), std::string::npos);
    std::ifstream csv(dir + "/p.csv");
    std::string header, row;
    std::getline(csv, header);
    EXPECT_EQ(header, "label,value");
    int rows = 0;
    while (std::getline(csv, row))
        EXPECT_EQ(row.rfind(std::to_string(++rows) + ",", 0), 0u);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(QImage(QString::fromStdString(dir + "/c.png")).size(), QSize(633, 265));
    std::ifstream report(dir + "/r.txt");
    std::string first;
    std::getline(report, first);
    EXPECT_EQ(first, "Repeatable Memory Bandwidth Output File\r");

    // A folder that is not there is refused before the test runs.
    const TResult unwritable =
        RunCli({"bandwidth", "--iterations", "1", "--csv", dir + "/no/p.csv"});
    ExpectRefused(unwritable, {"--csv " + dir + "/no/p.csv", "folder " + dir + "/no "});
}

// The whole value is checked before anything runs; the window's three-character box would
// cut "1000" to "100".
TEST_F(CommandLineTest, BandwidthRefusesIterationsOutsideTheRangeAsGiven) {
    for (const std::string value : {"1000", "99999999999999999999", "0", "-3", "abc", "12x", ""}) {
        SCOPED_TRACE(value);
        ExpectRefused(RunCli({"bandwidth", "--iterations", value}),
                      {"--iterations", "'" + value + "'", "1..501"});
    }
}

// The picture's format follows its name; a name Qt cannot write is refused before the test.
TEST_F(CommandLineTest, ChartFormatFollowsTheExtension) {
    const std::string& dir = Dir;
    const auto head = [](const std::string& File) {
        std::ifstream in(File, std::ios::binary);
        std::string bytes(4, '\0');
        in.read(bytes.data(), 4);
        return in ? bytes : std::string();
    };
    const std::vector<std::pair<std::string, std::string>> formats = {{"c.bmp", "BM"},
                                                                      {"c.BMP", "BM"},
                                                                      {"c.png", "\x89PNG"},
                                                                      {"c.jpg", "\xff\xd8\xff"},
                                                                      {"c.jpeg", "\xff\xd8\xff"},
                                                                      {"c.ppm", "P6"}};
    for (const auto& [name, magic] : formats) {
        const TResult r = RunCli({"bandwidth", "--iterations", "1", "--chart", dir + "/" + name});
        EXPECT_EQ(r.Code, 0) << name << r.Err;
        EXPECT_EQ(head(dir + "/" + name).rfind(magic, 0), 0u) << name;
        EXPECT_FALSE(QImage(QString::fromStdString(dir + "/" + name)).isNull()) << name;
    }
    for (const std::string name : {"y.gif", "y", "y.svg", "y.png.txt"}) {
        SCOPED_TRACE(name);
        // The name given, and the names that are written.
        ExpectRefused(RunCli({"bandwidth", "--iterations", "1", "--chart", dir + "/" + name}),
                      {"--chart " + dir + "/" + name, ".png", ".bmp"});
        EXPECT_FALSE(std::ifstream(dir + "/" + name)) << name;
    }
}

} // namespace
