// The command line under bad outputs: refused before anything is measured where the path
// alone says it cannot be written; otherwise every output that can be written is, and each
// one that cannot is reported.

#include "CommandLineFixture.h"

#include "app/ResultOutput.h"
#include "tests/support/FileText.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nlohmann::json;

size_t Lines(const std::string& Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// A stdout whose writes fail as a full disk's do: as the C library's, every write and every
// flush fails again, with the reason in errno.
class TFullBuffer : public std::streambuf {
protected:
    int sync() override {
        errno = ENOSPC;
        return -1;
    }
    int_type overflow(int_type) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
        errno = ENOSPC;
        return 0;
    }
};

class CommandLineFaultsTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        std::ofstream(File("old.json")) << "old";
        std::ofstream(File("readonly.csv")) << "keep";
        chmod(File("readonly.csv").c_str(), 0444);
        ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
        mkdir(File("folder").c_str(), 0755);
        ASSERT_EQ(symlink("loop-b", File("loop-a").c_str()), 0);
        ASSERT_EQ(symlink("loop-a", File("loop-b").c_str()), 0);
        ASSERT_EQ(symlink("old.json", File("link.json").c_str()), 0);
        ASSERT_EQ(link(File("old.json").c_str(), File("hard.json").c_str()), 0);
        Before = Entries();
    }

    // The folder's names with their contents, to see that nothing was written.
    std::map<std::string, std::string> Entries() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            entries[entry.path().filename()] =
                entry.symlink_status().type() == std::filesystem::file_type::regular
                    ? ReadFileText(entry.path())
                    : "";
        return entries;
    }

    std::map<std::string, std::string> Before;
};

// Refused with one line and exit 2 before anything is measured: nothing printed, nothing
// created, nothing replaced.
TEST_F(CommandLineFaultsTest, OutputsThatCannotBeWrittenAreRefusedBeforeMeasuring) {
    const std::string good = File("new.json");
    // Each line names the option and the file given, and what is wrong with it.
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Facts;
    } cases[] = {
        {{"latency-graph", "--json", ""}, {"--json ''", "empty"}},
        {{"latency-graph", "--csv", ""}, {"--csv ''", "empty"}},
        {{"latency-graph", "--chart", ""}, {"--chart ''", "empty"}},
        {{"latency-graph", "--report", "", "--json", good}, {"--report ''", "empty"}},
        {{"bandwidth", "--iterations", "2", "--json", ""}, {"--json ''", "empty"}},
        {{"info", "--json", ""}, {"--json ''", "empty"}},
        {{"compare", "a", "b", "--json", ""}, {"--json ''", "empty"}},
        {{"latency-graph", "--csv", File("x"), "--json", File("x")},
         {"--json " + File("x"), "--csv " + File("x")}},
        {{"latency-graph", "--json", File("old.json"), "--report", File("folder/../link.json")},
         {"--json " + File("old.json"), "--report " + File("folder/../link.json")}},
        {{"latency-graph", "--csv", File("readonly.csv")},
         {"--csv " + File("readonly.csv"), "read-only"}},
        {{"latency-graph", "--csv", File("fifo")}, {"--csv " + File("fifo"), "named pipe"}},
        {{"latency-graph", "--csv", "/dev/full"}, {"--csv /dev/full", "device"}},
        {{"latency-graph", "--report", File("folder")}, {"--report " + File("folder"), "folder"}},
        {{"latency-graph", "--json", File("loop-a")},
         {"--json " + File("loop-a"), "too many levels of symbolic links"}},
        {{"latency-graph", "--csv", File("no/p.csv"), "--json", good},
         {"--csv " + File("no/p.csv"), "folder " + File("no") + " "}},
        {{"latency-graph", "--csv", "-", "--json", "-"},
         {"--json -", "only one output", "standard output", "--csv -"}},
        {{"latency-graph", "--chart", "-"}, {"--chart -", "standard output", "file name"}},
        {{"latency-graph", "--report", "-"}, {"--report -", "standard output", "file name"}},
        // Standard output by a file's name would be replaced whole, losing what was printed.
        {{"latency-graph", "--chart", "/dev/stdout"},
         {"--chart", "'/dev/stdout'", "standard output", "(see vemra-cli latency-graph --help)"}},
        {{"latency-graph", "--report", "/proc/self/fd/1"},
         {"--report", "'/proc/self/fd/1'", "standard output",
          "(see vemra-cli latency-graph --help)"}},
        {{"info", "--json", File("folder")}, {"--json " + File("folder"), "folder"}},
        {{"compare", "a", "b", "--json", File("fifo")}, {"--json " + File("fifo"), "named pipe"}},
        // The comparison over one of its own inputs, under any name of that file; refused
        // before either is read (old.json is no result, so reading it would fail with 1).
        {{"compare", File("old.json"), File("b.json"), "--json", File("old.json")},
         {"--json " + File("old.json"), "BASE " + File("old.json")}},
        {{"compare", File("a.json"), File("link.json"), "--json", File("hard.json")},
         {"--json " + File("hard.json"), "NEW " + File("link.json")}},
        {{"compare", File("a.json"), File("b.json"), "--json", File("folder/../b.json")},
         {"--json " + File("folder/../b.json"), "NEW " + File("b.json")}},
        {{"fleet", File("old.json"), "--json", File("hard.json")},
         {"--json " + File("hard.json"), "FILE " + File("old.json")}},
        {{"latency-graph", "--json", File("r%q.json")}, {"--json " + File("r%q.json"), "\"%q\""}},
        {{"info", "--json", File("no/i.json")}, {"--json " + File("no/i.json"), "folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Facts[0]);
        const TCliResult r = RunSmall(c.Args);
        ExpectRefused(r, c.Facts);
        // The option leads the line.
        const std::string option = c.Facts[0].substr(0, c.Facts[0].find(' '));
        EXPECT_EQ(r.Err.rfind("vemra-cli: " + option, 0), 0u) << r.Err;
        // And the verb's help closes it, as every other refusal.
        const std::string help = " (see vemra-cli " + c.Args[0] + " --help)\n";
        EXPECT_TRUE(r.Err.ends_with(help)) << r.Err;
        EXPECT_EQ(Entries(), Before);
    }
}

// A disk that fills during the run (here a file size limit): the outputs that fit are
// written, each one that does not is reported, the file that was there stays, and the run
// exits 1.
TEST_F(CommandLineFaultsTest, OneFailedOutputCostsNoneOfTheOthers) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 2000; // the CSV and the report fit; the chart and the JSON do not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Sizes.GraphSteps = 16;
    const TCliResult r =
        RunSmall({"latency-graph", "--chart", File("c.png"), "--csv", File("p.csv"), "--report",
                  File("r.txt"), "--json", File("old.json")});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_NE(r.Out.find("Avg = "), std::string::npos) << r.Out;
    // After the line that says how long the run takes, the outputs that failed, each once.
    const std::string failed = r.Err.substr(r.Err.find('\n') + 1);
    EXPECT_EQ(r.Err.rfind("latency-graph: about ", 0), 0u) << r.Err;
    EXPECT_EQ(failed, "vemra-cli: Cannot write file \"" + File("c.png") + "\". File too large\n" +
                          "vemra-cli: Cannot write file \"" + File("old.json") +
                          "\". File too large\n");
    EXPECT_EQ(ReadFileText(File("p.csv")).rfind("label,value\n", 0), 0u);
    EXPECT_EQ(Lines(ReadFileText(File("p.csv"))), 17u);
    EXPECT_EQ(ReadFileText(File("r.txt")).rfind("Memory Latency Output File", 0), 0u);
    EXPECT_EQ(ReadFileText(File("old.json")), "old");
    EXPECT_FALSE(std::filesystem::exists(File("c.png")));
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        EXPECT_NE(entry.path().filename().string().rfind(".vemra-", 0), 0u) << entry.path();
}

// "-" is stdout for any text output; the readable lines then go to stderr.
TEST_F(CommandLineFaultsTest, ADashIsStandardOutput) {
    Sizes.GraphSteps = 8;
    const TCliResult csv = RunSmall({"latency-graph", "--csv", "-", "--json", File("g.json")});
    ASSERT_EQ(csv.Code, 0) << csv.Err;
    EXPECT_EQ(csv.Out.rfind("label,value\n", 0), 0u) << csv.Out;
    EXPECT_EQ(Lines(csv.Out), 9u);
    EXPECT_NE(csv.Err.find("Avg = "), std::string::npos) << csv.Err;
    EXPECT_FALSE(std::filesystem::exists("-"));
    EXPECT_EQ(json::parse(ReadFileText(File("g.json")))["test"], "latency-graph");

    // Standard output by its file names is "-" too: the table still arrives, on stderr, and
    // the document on stdout (written as a file, it would replace what was printed).
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const TCliResult r = RunSmall({"latency-graph", "--json", name});
        ASSERT_EQ(r.Code, 0) << name << ": " << r.Err;
        EXPECT_EQ(json::parse(r.Out)["test"], "latency-graph") << name;
        EXPECT_NE(r.Err.find("Avg = "), std::string::npos) << name << ": " << r.Err;
    }
}

// Everything meant for stdout must arrive: a full stdout is an error, reported once, after
// every file was written.
TEST_F(CommandLineFaultsTest, AFullStdoutIsAnErrorAndTheFilesAreStillWritten) {
    ASSERT_EQ(RunSmall({"overhead", "--json", File("a.json")}).Code, 0);
    ASSERT_EQ(RunSmall({"overhead", "--json", File("b.json")}).Code, 0);
    const std::vector<std::vector<std::string>> cases = {
        {"latency-graph", "--csv", File("o.csv")},
        {"overhead", "--json", "-"},
        {"latency-graph", "--csv", "-", "--report", File("r.txt")},
        {"info"},
        {"info", "--json", "-"},
        {"compare", File("a.json"), File("b.json"), "--json", File("c.json")},
        {"compare", File("a.json"), File("b.json"), "--json", "-"},
        {"--help"},
    };
    for (const auto& args : cases) {
        TFullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        TCommandLineHooks hooks;
        hooks.Sizes = &Sizes;
        EXPECT_EQ(RunCommandLine(args, out, err, hooks), 1) << args[0] << " " << err.str();
        const std::string message = "vemra-cli: cannot write to standard output: No space left on "
                                    "device\n";
        EXPECT_EQ(err.str().substr(err.str().size() - std::min(err.str().size(), message.size())),
                  message)
            << err.str();
        EXPECT_EQ(err.str().find(message), err.str().rfind(message)) << "reported twice";
    }
    EXPECT_EQ(ReadFileText(File("o.csv")).rfind("label,value\n", 0), 0u);
    EXPECT_EQ(ReadFileText(File("r.txt")).rfind("Memory Latency Output File", 0), 0u);
    EXPECT_EQ(json::parse(ReadFileText(File("c.json")))["format"], "vemra-comparison");
}

// A processor name need not be UTF-8: the document on stdout replaces such bytes as the
// files do, instead of failing after the measurement.
TEST(ResultOutputTest, JsonOnStdoutReplacesBytesThatAreNotUtf8) {
    std::ostringstream out;
    SaveResultJson({{"machine", {{"processor", "Caf\xC3\xA9 \xFF\x1b[2J"}}}}, "-", out);
    EXPECT_EQ(json::parse(out.str())["machine"]["processor"], "Caf\xC3\xA9 \xEF\xBF\xBD\x1b[2J");
}

} // namespace
