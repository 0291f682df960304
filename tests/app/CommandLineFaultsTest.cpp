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
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{"latency-graph", "--json", ""}, "--json '': the file name is empty"},
        {{"latency-graph", "--csv", ""}, "--csv '': the file name is empty"},
        {{"latency-graph", "--chart", ""}, "--chart '': the file name is empty"},
        {{"latency-graph", "--report", "", "--json", good}, "--report '': the file name is empty"},
        {{"bandwidth", "--iterations", "2", "--json", ""}, "--json '': the file name is empty"},
        {{"info", "--json", ""}, "--json '': the file name is empty"},
        {{"compare", "a", "b", "--json", ""}, "--json '': the file name is empty"},
        {{"latency-graph", "--csv", File("x"), "--json", File("x")},
         "--json " + File("x") + ": the same file as --csv " + File("x") +
             "; one would overwrite the other"},
        {{"latency-graph", "--json", File("old.json"), "--report", File("folder/../link.json")},
         "--json " + File("old.json") + ": the same file as --report " +
             File("folder/../link.json") + "; one would overwrite the other"},
        {{"latency-graph", "--csv", File("readonly.csv")},
         "--csv " + File("readonly.csv") + ": the file is read-only"},
        {{"latency-graph", "--csv", File("fifo")},
         "--csv " + File("fifo") + ": is a named pipe, not a file that can be saved over"},
        {{"latency-graph", "--csv", "/dev/full"},
         "--csv /dev/full: is a device, not a file that can be saved over"},
        {{"latency-graph", "--report", File("folder")},
         "--report " + File("folder") + ": is a folder, not a file that can be saved over"},
        {{"latency-graph", "--json", File("loop-a")},
         "--json " + File("loop-a") +
             ": the links go round in a circle (too many levels of symbolic links)"},
        {{"latency-graph", "--csv", File("no/p.csv"), "--json", good},
         "--csv " + File("no/p.csv") + ": the folder " + File("no") + " does not exist"},
        {{"latency-graph", "--csv", "-", "--json", "-"},
         "--json -: only one output can go to standard output, and --csv - already does"},
        {{"latency-graph", "--chart", "-"},
         "--chart -: this output cannot go to standard output; give a file name"},
        {{"latency-graph", "--report", "-"},
         "--report -: this output cannot go to standard output; give a file name"},
        // Standard output by a file's name would be replaced whole, losing what was printed.
        {{"latency-graph", "--chart", "/dev/stdout"},
         "--chart: '/dev/stdout' is standard output; this option needs a file (see vemra-cli "
         "latency-graph --help)"},
        {{"latency-graph", "--report", "/proc/self/fd/1"},
         "--report: '/proc/self/fd/1' is standard output; this option needs a file (see "
         "vemra-cli latency-graph --help)"},
        {{"info", "--json", File("folder")},
         "--json " + File("folder") + ": is a folder, not a file that can be saved over"},
        {{"compare", "a", "b", "--json", File("fifo")},
         "--json " + File("fifo") + ": is a named pipe, not a file that can be saved over"},
        // The comparison over one of its own inputs, under any name of that file; refused
        // before either is read (old.json is no result, so reading it would fail with 1).
        {{"compare", File("old.json"), File("b.json"), "--json", File("old.json")},
         "--json " + File("old.json") + ": the same file as the input BASE " + File("old.json") +
             "; writing it would replace what is read"},
        {{"compare", File("a.json"), File("link.json"), "--json", File("hard.json")},
         "--json " + File("hard.json") + ": the same file as the input NEW " + File("link.json") +
             "; writing it would replace what is read"},
        {{"compare", File("a.json"), File("b.json"), "--json", File("folder/../b.json")},
         "--json " + File("folder/../b.json") + ": the same file as the input NEW " +
             File("b.json") + "; writing it would replace what is read"},
    };
    for (const auto& c : cases) {
        const TCliResult r = RunSmall(c.Args);
        EXPECT_EQ(r.Code, 2) << c.Message;
        EXPECT_EQ(r.Out, "") << c.Message;
        EXPECT_EQ(r.Err, "vemra-cli: " + c.Message + "\n");
        EXPECT_EQ(Entries(), Before) << c.Message;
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
    EXPECT_EQ(r.Err, "vemra-cli: Cannot write file \"" + File("c.png") + "\". File too large\n" +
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
