/*
 * Checks that a set of output paths is accepted or refused before anything is written, and that
 * the later writes are all tried even when some fail. The fixture fills a temporary folder with
 * awkward targets: links, loops, a pipe and a read-only file. Refusal turns the check's exception
 * into a string, so tests compare whole messages, with an empty string for acceptance. Entries is
 * taken before and after a batch of checks to show that checking leaves no file behind and removes
 * none. The last test needs no folder, since its writes only record that they ran.
 */
#include "common/OutputPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vemra::CheckOutputPaths;
using vemra::OutputPathError;
using vemra::OutputRequest;

// Each test gets a fresh folder with the same contents, and expected messages are built from Dir
// because its name differs from run to run.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-outputs-XXXXXX";
        Dir = mkdtemp(pattern);
        std::ofstream(Dir + "/old.json") << "{}";
        std::ofstream(Dir + "/readonly.json") << "{}";
        // Takes away the write permission, so the file exists and can be read but not saved over.
        chmod((Dir + "/readonly.json").c_str(), 0444);
        mkdir((Dir + "/sub").c_str(), 0755);
        ASSERT_EQ(mkfifo((Dir + "/fifo").c_str(), 0644), 0);
        // Relative link targets are resolved from the folder that holds the link, so this one
        // leads to Dir/old.json whatever the current folder is.
        ASSERT_EQ(symlink("old.json", (Dir + "/link.json").c_str()), 0);
        // Two kinds of dangling link: this one leads into a folder that does not exist, so no file
        // could be created through it, while the next leads to a name that can be created in Dir.
        ASSERT_EQ(symlink("missing/x.json", (Dir + "/dangling-nowhere").c_str()), 0);
        ASSERT_EQ(symlink("new.json", (Dir + "/dangling.json").c_str()), 0);
        // Each link of the pair leads to the other, so following either one does not end.
        ASSERT_EQ(symlink("loop-b", (Dir + "/loop-a").c_str()), 0);
        ASSERT_EQ(symlink("loop-a", (Dir + "/loop-b").c_str()), 0);
        ASSERT_EQ(symlink("fifo", (Dir + "/fifo-link").c_str()), 0);
        // A second name for the same file. No link can be followed here and the paths differ, so
        // only the file's own identity shows that the two are one.
        ASSERT_EQ(link((Dir + "/old.json").c_str(), (Dir + "/hard.json").c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The refusal's message, or "" when the outputs are accepted.
    std::string Refusal(const std::vector<OutputRequest>& Outputs) {
        // Other exception types are not caught and fail the test, so an empty result means that
        // the check returned normally.
        try {
            CheckOutputPaths(Outputs);
            return "";
        } catch (const OutputPathError& e) {
            return e.what();
        }
    }
    // Sorted because a directory is listed in no particular order, and two listings have to
    // compare equal. Only names are compared, not contents.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Dir;
};

// Covers an empty list, new and existing files, standard output for one output beside a file for
// another, and names that reach their file through a link or "..".
TEST_F(OutputPathsTest, AcceptsEveryOutputThatCanBeWritten) {
    const std::vector<std::vector<OutputRequest>> accepted = {
        {},
        {{"--json", Dir + "/new.json"}},
        {{"--json", Dir + "/old.json"}, {"--csv", Dir + "/new.csv"}, {"--chart", Dir + "/c.png"}},
        {{"--json", "-"}, {"--csv", Dir + "/new.csv"}},
        {{"--csv", Dir + "/link.json"}},        // written through the link to old.json
        {{"--csv", Dir + "/dangling.json"}},    // creates the file the link names
        {{"--csv", Dir + "/sub/../sub/x.csv"}}, // a folder reached by a roundabout way
    };
    const auto before = Entries();
    // The empty list has no first path to print, hence the test before outputs[0].
    for (const auto& outputs : accepted)
        EXPECT_EQ(Refusal(outputs), "") << (outputs.empty() ? "" : outputs[0].path);
    EXPECT_EQ(Entries(), before) << "checking created or removed a file";
}

// A name relative to the current folder is the same file as its full path.
TEST_F(OutputPathsTest, RelativeNamesAreTheFilesInTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // results are checked; a failed expectation then cannot leave later tests in the wrong folder.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir((Dir + "/sub").c_str()), 0);
    // From Dir/sub, "p.csv" is Dir/sub/p.csv and "../p.csv" is Dir/p.csv: the same last part but
    // two files, so both are accepted.
    const std::string accepted = Refusal({{"--csv", "p.csv"}, {"--json", "../p.csv"}});
    const std::string refused = Refusal({{"--csv", "p.csv"}, {"--json", Dir + "/sub/p.csv"}});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(accepted, "");
    EXPECT_EQ(refused, "--json " + Dir +
                           "/sub/p.csv: the same file as --csv p.csv; one would "
                           "overwrite the other");
}

// Messages are compared whole, since they are what the user reads. They repeat the path as it was
// given: for fifo-link the message names the link, although the pipe is what it leads to. When two
// outputs clash, the later one is refused and the earlier one is named as its rival.
TEST_F(OutputPathsTest, RefusesWithOneLineNamingTheOptionAndThePath) {
    const struct {
        // The third member of a request tells whether the output may go to standard output. Rows
        // that leave it out may use "-", while the chart row sets it to false and is refused.
        std::vector<OutputRequest> Outputs;
        std::string Message;
    } cases[] = {
        {{{"--json", ""}}, "--json '': the file name is empty"},
        {{{"--json", Dir + "/new.json"}, {"--csv", ""}}, "--csv '': the file name is empty"},
        {{{"--json", "/no/such/dir/x.json"}},
         "--json /no/such/dir/x.json: the folder /no/such/dir does not exist"},
        {{{"--csv", Dir + "/old.json/x.csv"}},
         "--csv " + Dir + "/old.json/x.csv: " + Dir + "/old.json is not a folder"},
        {{{"--json", Dir + "/sub"}},
         "--json " + Dir + "/sub: is a folder, not a file that can be saved over"},
        {{{"--json", Dir + "/sub/"}}, "--json " + Dir + "/sub/: names a folder, not a file"},
        {{{"--csv", Dir + "/fifo"}},
         "--csv " + Dir + "/fifo: is a named pipe, not a file that can be saved over"},
        {{{"--csv", Dir + "/fifo-link"}},
         "--csv " + Dir + "/fifo-link: is a named pipe, not a file that can be saved over"},
        {{{"--csv", "/dev/null"}},
         "--csv /dev/null: is a device, not a file that can be saved over"},
        {{{"--csv", Dir + "/readonly.json"}},
         "--csv " + Dir + "/readonly.json: the file is read-only"},
        {{{"--csv", Dir + "/loop-a"}},
         "--csv " + Dir +
             "/loop-a: the links go round in a circle (too many levels of symbolic links)"},
        {{{"--csv", Dir + "/dangling-nowhere"}},
         "--csv " + Dir + "/dangling-nowhere: the folder " + Dir + "/missing does not exist"},
        {{{"--chart", "-", false}, {"--json", Dir + "/x"}},
         "--chart -: this output cannot go to standard output; give a file name"},
        {{{"--json", "-"}, {"--csv", "-"}},
         "--csv -: only one output can go to standard output, and --json - already does"},
        {{{"--json", Dir + "/a.json"}, {"--csv", Dir + "/a.json"}},
         "--csv " + Dir + "/a.json: the same file as --json " + Dir +
             "/a.json; one would overwrite the other"},
        {{{"--json", Dir + "/old.json"}, {"--csv", Dir + "/link.json"}},
         "--csv " + Dir + "/link.json: the same file as --json " + Dir +
             "/old.json; one would overwrite the other"},
        {{{"--json", Dir + "/new.json"}, {"--csv", Dir + "/dangling.json"}},
         "--csv " + Dir + "/dangling.json: the same file as --json " + Dir +
             "/new.json; one would overwrite the other"},
        {{{"--json", Dir + "/sub/x"}, {"--report", Dir + "/sub/../sub/./x"}},
         "--report " + Dir + "/sub/../sub/./x: the same file as --json " + Dir +
             "/sub/x; one would overwrite the other"},
        {{{"--json", Dir + "/old.json"}, {"--csv", Dir + "/hard.json"}},
         "--csv " + Dir + "/hard.json: the same file as --json " + Dir +
             "/old.json; one would overwrite the other"},
    };
    const auto before = Entries();
    // The pairs that clash need different proofs. old.json and hard.json have different paths but
    // are one file. new.json and dangling.json do not exist yet, so there is no file to compare
    // and the place each name leads to has to decide. "sub/../sub/./x" has to be reduced to
    // "sub/x" first.
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.Outputs), c.Message);
    EXPECT_EQ(Entries(), before) << "checking created or removed a file";
}

// An output that is a file the run reads would replace it: refused under any of its names,
// whether the file exists yet or not.
TEST_F(OutputPathsTest, RefusesAnOutputThatIsAnInput) {
    // BASE exists and NEW does not, so the table covers both an input that can be compared as a
    // file and one that is known by its path alone.
    const std::vector<vemra::InputFile> inputs = {{"BASE", Dir + "/old.json"},
                                                  {"NEW", Dir + "/new.json"}};
    // Builds the expected message; Input is the label and path of the input as listed above, not
    // the name under which the output reached it.
    const auto refused = [&](const std::string& Output, const std::string& Input) {
        return "--json " + Output + ": the same file as the input " + Input +
               "; writing it would replace what is read";
    };
    const struct {
        std::string Output;
        std::string Message; // empty: accepted
    } cases[] = {
        {Dir + "/old.json", refused(Dir + "/old.json", "BASE " + Dir + "/old.json")},
        {Dir + "/link.json", refused(Dir + "/link.json", "BASE " + Dir + "/old.json")},
        {Dir + "/hard.json", refused(Dir + "/hard.json", "BASE " + Dir + "/old.json")},
        {Dir + "/sub/../old.json", refused(Dir + "/sub/../old.json", "BASE " + Dir + "/old.json")},
        {Dir + "/new.json", refused(Dir + "/new.json", "NEW " + Dir + "/new.json")},
        {Dir + "/dangling.json", refused(Dir + "/dangling.json", "NEW " + Dir + "/new.json")},
        {Dir + "/other.json", ""},
        {"-", ""},
    };
    const auto before = Entries();
    // Both checks have to give the same answer and the same words, so each row is run through the
    // two of them. The strings start empty and stay so when nothing is thrown, which is how the
    // accepted rows, another file and "-", are told apart.
    for (const auto& c : cases) {
        std::string message;
        try {
            CheckOutputPaths({{"--json", c.Output}}, inputs);
        } catch (const OutputPathError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.Message) << c.Output;
        // The same check alone, for a writer that leaves the others to the write.
        std::string alone;
        try {
            vemra::CheckOutputIsNoInput({"--json", c.Output}, inputs);
        } catch (const OutputPathError& e) {
            alone = e.what();
        }
        EXPECT_EQ(alone, c.Message) << c.Output;
    }
    EXPECT_EQ(Entries(), before) << "checking created or removed a file";
}

// Folders whose permissions let root in but that take no new files, and a standard stream
// that leads to a pipe: each refused before a run measures, not after.
TEST_F(OutputPathsTest, TriesTheFolderAndTheStreamBeforeMeasuring) {
    // The write end of a pipe, named through /dev/fd, is what a path to a standard stream looks
    // like when the stream is piped to another program.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipeName = "/dev/fd/" + std::to_string(ends[1]);
    const std::string toPipe = Refusal({{"--json", pipeName}});
    // The same path with standard output ruled out for this output. The advice to use "-" then has
    // to be missing, because following it would only lead to another refusal.
    const std::string chartToPipe = Refusal({{"--chart", pipeName, false}});
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(toPipe, "--json " + pipeName +
                          ": is a named pipe, not a file that can be saved over; - writes to "
                          "standard output");
    EXPECT_EQ(chartToPipe,
              "--chart " + pipeName + ": is a named pipe, not a file that can be saved over");
    // The kernel's own file systems take no new files, even from root. Only the start of the
    // message and "cannot be written" are compared, leaving the text around them free.
    for (const std::string path : {"/proc/x.png", "/sys/kernel/x.json"}) {
        const std::string message = Refusal({{"--chart", path, false}});
        EXPECT_EQ(message.rfind("--chart " + path + ": the folder ", 0), 0u) << message;
        EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;
    }
}

TEST_F(OutputPathsTest, RefusesAFolderTheUserCannotWrite) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes every folder";
    // Mode 0555 still lets the folder be listed and entered, so the missing write permission is
    // the only ground for refusal. Root is not held back by it, hence the skip above.
    chmod((Dir + "/sub").c_str(), 0555);
    EXPECT_EQ(Refusal({{"--json", Dir + "/sub/x.json"}}),
              "--json " + Dir + "/sub/x.json: the folder " + Dir + "/sub cannot be written");
    chmod((Dir + "/sub").c_str(), 0755);
}

// One failed write must not cost the user the other outputs. WriteOutputs runs the list in order,
// turns each exception into one line on the error stream, and returns true only if none was
// thrown.
TEST(OutputWritesTest, EveryWriteIsTriedAndEachFailureReported) {
    std::vector<std::string> written;
    // Builds a fresh list for each row. The two flags are captured by value because the functions
    // in the list run after this lambda has returned and its parameters are gone; written is
    // captured by reference because it outlives them.
    const auto writes = [&](bool FailCsv, bool FailJson) {
        std::vector<vemra::OutputWrite> list;
        list.push_back({{"--csv", "a.csv"}, [&, FailCsv] {
                            if (FailCsv)
                                throw std::runtime_error("Cannot create file \"a.csv\". Disk full");
                            written.push_back("csv");
                        }});
        list.push_back({{"--json", "a.json"}, [&, FailJson] {
                            if (FailJson)
                                throw std::runtime_error("Cannot write file \"a.json\". Disk full");
                            written.push_back("json");
                        }});
        // Comes last and does not fail, so "chart" in written shows that the list was worked
        // through to its end after earlier failures.
        list.push_back({{"--chart", "a.png"}, [&] { written.push_back("chart"); }});
        return list;
    };
    const struct {
        bool FailCsv, FailJson;
        bool Result;
        std::vector<std::string> Written;
        std::string Err;
    } cases[] = {
        {false, false, true, {"csv", "json", "chart"}, ""},
        {true,
         false,
         false,
         {"json", "chart"},
         "vemra-cli: Cannot create file \"a.csv\". Disk full\n"},
        {true,
         true,
         false,
         {"chart"},
         "vemra-cli: Cannot create file \"a.csv\". Disk full\n"
         "vemra-cli: Cannot write file \"a.json\". Disk full\n"},
    };
    // In the second row the CSV write throws, so written holds "json" and "chart", err holds one
    // line and the result is false. With both failing, the two lines come in the order of the
    // list.
    for (const auto& c : cases) {
        // written is shared by all rows, so what the last row recorded has to go first.
        written.clear();
        std::ostringstream err;
        EXPECT_EQ(vemra::WriteOutputs(writes(c.FailCsv, c.FailJson), err), c.Result);
        EXPECT_EQ(written, c.Written);
        EXPECT_EQ(err.str(), c.Err);
    }
}

} // namespace
