/*
 * Runs whole command lines inside the test process and judges them by exit code, the two output
 * streams and the files left behind. RunCli hands a list of words to the program's entry function
 * with string streams in place of stdout and stderr. A refusal shows as exit code 2 with its
 * reason on stderr, an accepted command as exit code 0. The fixture gives each test a new, empty
 * folder, so a folder still empty after a refusal shows that no output was left there. No hooks
 * are passed here, so the test sizes are not shrunk and the measuring runs stay short through
 * their own options, such as one or three iterations.
 */
#include "CommandLineFixture.h"

#include <QImage>
#include <filesystem>
#include <fstream>

namespace {

using TResult = TCliResult;

// The cases cover an empty command line, an unknown verb, an option missing its value, an option
// that belongs to another verb, a surplus word and an unknown option before a verb. They need no
// shared length, because the checks never index into the arguments.
TEST_F(CommandLineTest, UsageErrorsExitTwoWithOneLine) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"overhead", "--chart", "x.bmp"},
                                               {"bandwidth", "--iterations"},
                                               {"latency-graph", "--no-realtime"},
                                               {"info", "extra"},
                                               {"info", "--json"},
                                               {"latency", "--chart", "c.png"},
                                               {"--bogus"}}) {
        const TResult r = RunCli(args);
        EXPECT_EQ(r.Code, 2);
        EXPECT_EQ(r.Out, "");
        // Exactly one newline means the message is terminated and does not spill into a second
        // line or a usage text.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // rfind with start position 0 can match only at the beginning, so it serves as a "starts
        // with" test; a prefix found further on gives npos and fails.
        EXPECT_EQ(r.Err.rfind("vemra-cli: ", 0), 0u);
    }
    EXPECT_EQ(RunCli({"--version"}).Out, "vemra-cli 0.61\n");
}

// An option's name is never taken for the value of the option before it, and an extra word
// is named: one line that names what is wrong, exit 2, nothing measured or written.
TEST_F(CommandLineTest, OptionNamesAreNotTakenAsValues) {
    // A command line with a fragment its error must contain. The failure texts print args[1], so a
    // case needs at least two words.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"core-to-core", "--json", "--csv"}, "--json: '--csv' is an option"},
        {{"latency-sweep", "--csv", "--chart", "c.png"}, "--csv: '--chart' is an option"},
        {{"loaded-latency", "--size=", "--json", "x.json"}, "--size: no value"},
        {{"bandwidth-sweep", "--kernels", "--json", "x.json"}, "--kernels: no value"},
        {{"loaded-latency", "--", "extra"}, "does not take extra"},
        {{"latency-sweep", "--max-size", "16K", "--max-size", "32K"},
         "--max-size was given 2 times; give it once"},
    };
    // Relative names land in the test's folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it must be set back before the test
    // ends. The checks up to that point are EXPECTs for this reason: a failing ASSERT would return
    // at once and leave later tests in a folder that TearDown removes.
    std::filesystem::current_path(Dir);
    for (const Case& c : cases) {
        const TResult r = RunCli(c.args);
        EXPECT_EQ(r.Code, 2) << c.args[1] << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // This holds only while no run has succeeded in the folder, which is why the run that does
        // write a file comes after the loop.
        EXPECT_TRUE(DirIsEmpty()) << c.args[1];
    }
    // A file whose name starts with a dash is still written when named as a path.
    const TResult r =
        RunCli({"latency-sweep", "--max-size", "16K", "--repeats", "1", "--json", "./--odd.json"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(std::filesystem::exists(Dir + "/--odd.json"));
    // Must come before TearDown deletes Dir, which is the current folder until here.
    std::filesystem::current_path(before);
}

// The one table of verbs drives the help: every verb is listed and explains itself.
TEST_F(CommandLineTest, EveryVerbHasItsHelp) {
    const TResult all = RunCli({"--help"});
    EXPECT_EQ(all.Code, 0);
    for (const std::string verb : {"info", "overhead", "latency", "latency-graph", "bandwidth",
                                   "latency-sweep", "bandwidth-sweep", "compare"}) {
        // The newline and two spaces tie the match to the start of a list entry, and the space
        // after the name ends it: "latency" is not satisfied by the entry for "latency-graph".
        EXPECT_NE(all.Out.find("\n  " + verb + " "), std::string::npos) << verb;
        const TResult r = RunCli({verb, "--help"});
        EXPECT_EQ(r.Code, 0) << verb;
        EXPECT_EQ(r.Err, "") << verb;
        EXPECT_NE(r.Out.find("Usage: vemra-cli " + verb + " [OPTIONS]"), std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find("--json FILE"), std::string::npos) << r.Out;
    }
    EXPECT_NE(RunCli({"bandwidth", "--help"}).Out.find("--iterations N"), std::string::npos);
    for (const std::string option : {"--max-size S", "--pages 4k|2m", "--repeats N"})
        EXPECT_NE(RunCli({"latency-sweep", "--help"}).Out.find(option), std::string::npos);
    // How bytes are counted travels with the figures.
    const std::string sweepHelp = RunCli({"bandwidth-sweep", "--help"}).Out;
    EXPECT_NE(sweepHelp.find("counted as STREAM counts them"), std::string::npos) << sweepHelp;
    EXPECT_NE(sweepHelp.find("write-allocate traffic is not counted"), std::string::npos);
}

// Bad input gets one line and exit 2 before anything is allocated, measured or written.
TEST_F(CommandLineTest, RefusalsWriteNothing) {
    // Valid outputs added to each case, so that the bad option is the only reason to refuse and a
    // file written too early would show up in the folder.
    const std::vector<std::string> files = {"--json", File("r.json"), "--csv", File("r.csv")};
    // Each case has its offending value at args[2], which the failure texts print. The sizes fail
    // in different ways: 99999999999999999999 exceeds the largest 64-bit integer, about 1.8e19,
    // while 1000T is only about 1.1e15 and must be refused although it fits.
    const std::vector<std::vector<std::string>> cases = {
        {"latency-sweep", "--max-size", "0"},
        {"latency-sweep", "--max-size", "1k"},
        {"latency-sweep", "--max-size", "abc"},
        {"latency-sweep", "--max-size", "1000T"},
        {"latency-sweep", "--max-size", "99999999999999999999"},
        {"latency-sweep", "--pages", "1g"},
        {"latency-sweep", "--repeats", "0"},
        {"latency-sweep", "--repeats", "many"},
        {"latency-sweep", "--pattern", "zigzag"},
        {"latency-sweep", "--chart", File("c.gif")},
        {"bandwidth-sweep", "--threads", "0"},
        {"bandwidth-sweep", "--threads", "100000"},
        {"bandwidth-sweep", "--threads", "1,x"},
        {"bandwidth-sweep", "--kernels", "read,fma"},
        {"bandwidth-sweep", "--repeats", "0"},
        {"bandwidth-sweep", "--size", "1k"},
        {"bandwidth-sweep", "--size", "1000T"},
        {"bandwidth-sweep", "--max-size", "abc"},
        {"bandwidth-sweep", "--size", "64K", "--max-size", "1M"},
        {"bandwidth-sweep", "--chart", File("c.svg")},
        {"bandwidth", "--iterations", "1000"},
        {"bandwidth", "--chart", File("c.gif")},
        {"latency-graph", "--chart", File("c")},
    };
    // Taken by value because the output options are appended to the list, while the table itself
    // is const.
    for (std::vector<std::string> args : cases) {
        args.insert(args.end(), files.begin(), files.end());
        const TResult r = RunCli(args);
        EXPECT_EQ(r.Code, 2) << args[0] << " " << args[2] << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << args[2];
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(r.Err.rfind("vemra-cli: ", 0), 0u) << r.Err;
        // The hint must name the verb that was typed, so a refused "bandwidth-sweep" points to its
        // own help and not to the general one.
        EXPECT_NE(r.Err.find("(see vemra-cli " + args[0] + " --help)"), std::string::npos) << r.Err;
        EXPECT_TRUE(DirIsEmpty()) << args[2];
    }
    // What is allowed is named.
    EXPECT_NE(RunCli({"latency-sweep", "--pages", "1g"}).Err.find("4k, 2m"), std::string::npos);
    EXPECT_NE(RunCli({"latency-sweep", "--pattern", "x"}).Err.find("random, sequential"),
              std::string::npos);
    // compare needs two files.
    EXPECT_EQ(RunCli({"compare", File("a.json")}).Code, 2);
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
    // Counts the data rows and numbers them at once: it is raised before each comparison, so the
    // rows must start with "1,", "2," and "3,". The comma keeps a label such as "10" from passing
    // as "1".
    int rows = 0;
    while (std::getline(csv, row))
        EXPECT_EQ(row.rfind(std::to_string(++rows) + ",", 0), 0u);
    EXPECT_EQ(rows, 3);
    // An image that cannot be loaded has size 0 by 0, so this also fails for a missing or damaged
    // picture.
    EXPECT_EQ(QImage(QString::fromStdString(dir + "/c.png")).size(), QSize(633, 265));
    std::ifstream report(dir + "/r.txt");
    std::string first;
    std::getline(report, first);
    // getline removes only the line feed, so the carriage return left here shows that the report's
    // lines end in CR LF. The CSV header above is compared without one, so that file uses a plain
    // line feed.
    EXPECT_EQ(first, "Repeatable Memory Bandwidth Output File\r");

    // A folder that is not there is refused before the test runs.
    const TResult unwritable =
        RunCli({"bandwidth", "--iterations", "1", "--csv", dir + "/no/p.csv"});
    EXPECT_EQ(unwritable.Code, 2);
    EXPECT_EQ(unwritable.Out, "");
    EXPECT_NE(unwritable.Err.find("the folder " + dir + "/no does not exist"), std::string::npos);
}

// The whole value is checked before anything runs; the window's three-character box would
// cut "1000" to "100".
TEST_F(CommandLineTest, BandwidthRefusesIterationsOutsideTheRangeAsGiven) {
    // "12x" must not pass as 12, and "-3" has to reach the range check as a value although it
    // starts with a dash.
    for (const std::string value : {"1000", "99999999999999999999", "0", "-3", "abc", "12x", ""}) {
        const TResult r = RunCli({"bandwidth", "--iterations", value});
        EXPECT_EQ(r.Code, 2) << value;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        // The quotes enclose the whole value, so "1000" cut to "100" would fail here; for the
        // empty value the message must contain ''.
        EXPECT_NE(r.Err.find("'" + value + "'"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("1..501"), std::string::npos) << r.Err;
    }
}

// The picture's format follows its name; a name Qt cannot write is refused before the test.
TEST_F(CommandLineTest, ChartFormatFollowsTheExtension) {
    const std::string& dir = Dir;
    // Returns the first four bytes, or an empty string when the file cannot be opened or is
    // shorter, since a short read puts the stream in a failed state. An empty string then fails
    // the signature check.
    const auto head = [](const std::string& File) {
        std::ifstream in(File, std::ios::binary);
        std::string bytes(4, '\0');
        in.read(bytes.data(), 4);
        return in ? bytes : std::string();
    };
    // Names paired with the bytes their format begins with. The signatures are two to four bytes
    // long, so they are compared as prefixes of the four bytes read. "c.BMP" shows that the case
    // of the extension does not matter.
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
        // The signature covers only the first bytes; loading the picture shows that the rest can
        // be decoded too.
        EXPECT_FALSE(QImage(QString::fromStdString(dir + "/" + name)).isNull()) << name;
    }
    // Only the last extension counts: "y.png.txt" is refused despite the ".png" inside it, as is
    // "y", which has none.
    for (const std::string name : {"y.gif", "y", "y.svg", "y.png.txt"}) {
        const TResult r = RunCli({"bandwidth", "--iterations", "1", "--chart", dir + "/" + name});
        EXPECT_EQ(r.Code, 2) << name;
        EXPECT_EQ(r.Out, "") << name;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_FALSE(std::ifstream(dir + "/" + name)) << name;
    }
}

} // namespace
