// vemra-cli fleet: the table and its files from a folder of results, the refusals, and the
// output names of a run under a launcher.

#include "CommandLineFixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"

#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A launcher's variables for the length of a test.
class TLauncherVariables {
public:
    using TVariables = std::vector<std::pair<std::string, std::string>>;
    // The environment belongs to the whole process, and an existing value is overwritten. The
    // object must therefore stay alive across the commands it is meant to affect.
    explicit TLauncherVariables(TVariables Variables) : FVariables(std::move(Variables)) {
        for (const auto& [name, value] : FVariables)
            setenv(name.c_str(), value.c_str(), 1);
    }
    // The variables are unset when the scope ends, also when a check leaves the test early. The
    // run without a launcher, at the end of the launcher test, depends on this.
    ~TLauncherVariables() {
        for (const auto& [name, value] : FVariables)
            unsetenv(name.c_str());
    }

private:
    TVariables FVariables;
};

// Five results are made from one sweep and differ in their host name, with one slower point in
// node4. The other four agree exactly, so node4 is the one machine that can stand out.
class FleetCommand : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        std::filesystem::create_directories(File("runs"));
        // This folder stays without files, for the refusal of a folder that holds no results.
        std::filesystem::create_directories(File("empty"));
        const json sweep = json::parse(ReadFileText(Corpus + "/json/latency-sweep.json"));
        for (int i = 0; i < 5; ++i) {
            json doc = sweep;
            doc["machine"]["host"] = "node" + std::to_string(i);
            // The last machine's first point is 30 % slower.
            if (i == 4)
                doc["points"][0]["ns"] = doc["points"][0]["ns"].get<double>() * 1.3;
            std::ofstream(File("runs/node" + std::to_string(i) + ".json")) << doc.dump();
        }
    }
};

TEST_F(FleetCommand, TheTableAndItsFilesFromAFolder) {
    const TCliResult r = RunCli({"fleet", File("runs"), "--json", File("fleet.json"), "--csv",
                                 File("fleet.csv"), "--chart", File("fleet.png")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // With all outputs going to files, the table belongs on standard output and nothing is left to
    // say on standard error.
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.rfind("fleet: 5 machines of latency-sweep", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("marked, the worst first:\n  node4: "), std::string::npos) << r.Out;
    const json j = json::parse(ReadFileText(File("fleet.json")));
    // node4 is written last but must come first, because the machines are ordered from the worst.
    EXPECT_EQ(j["machines"][0]["label"], "node4");
    EXPECT_NE(ReadFileText(File("fleet.csv")).find("\nnode4,node4,"), std::string::npos);
    const QImage chart(QString::fromStdString(File("fleet.png")));
    EXPECT_EQ(chart.width(), 1200);
    // The width is fixed, while the height has just a lower bound, so the layout may grow without
    // breaking this test.
    EXPECT_GT(chart.height(), 100);

    // The JSON on stdout, the table then on stderr.
    const TCliResult piped =
        RunCli({"fleet", File("runs/node0.json"), File("runs/node4.json"), "--json", "-"});
    ASSERT_EQ(piped.Code, 0) << piped.Err;
    // The parse would fail if the table shared this stream. Two machines are accepted, but with a
    // remark that there are fewer than 3.
    EXPECT_EQ(json::parse(piped.Out)["machines"].size(), 2u);
    EXPECT_NE(piped.Err.find("fewer than 3 machines"), std::string::npos);
}

TEST_F(FleetCommand, BadInputsAreOneLineAndExit2WithNothingWritten) {
    // This file lies beside the runs folder and not in it, so the cases that read the folder still
    // see five results of one test.
    std::ofstream(File("other.json")) << ReadFileText(Corpus + "/json/overhead.json");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"fleet", File("empty")}, "holds no result files (*.json)"},
        {{"fleet", File("missing.json")}, "no such file or folder"},
        {{"fleet", File("other.json"), "--test", "summary"}, "no file of the test \"summary\""},
        {{"fleet", File("runs"), "--sizes", "4K,lots"}, "--sizes 'lots'"},
        {{"fleet", File("runs"), "--json", File("runs/node0.json")}, "the same file as the input"},
        {{"fleet", File("runs"), "--chart", File("fleet.svg")}, "--chart"},
        {{"fleet", File("runs"), "--csv", File("a%d.csv")}, "\"%d\" stands for nothing"},
    };
    // One case names an input as its own JSON output. The content is kept from before the loop so
    // that the check afterwards can show the refusal left it unchanged.
    const std::string before = ReadFileText(File("runs/node0.json"));
    for (const auto& c : cases) {
        const TCliResult r = RunCli(c.args);
        EXPECT_EQ(r.Code, 2) << c.args[1] << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        // Counting newlines keeps each refusal to one line, without a usage text after it.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(ReadFileText(File("runs/node0.json")), before);
    EXPECT_FALSE(std::filesystem::exists(File("fleet.svg")));
    // A file of another test among the others is listed apart, not refused.
    const TCliResult mixed = RunCli({"fleet", File("runs"), File("other.json")});
    // Naming a file of another test directly is no error as long as comparable results remain; the
    // status stays 0.
    EXPECT_EQ(mixed.Code, 0) << mixed.Err;
    EXPECT_NE(mixed.Out.find("other.json: another test: overhead"), std::string::npos);
}

// Each block has its own launcher object, which is destroyed at the closing brace, so the
// variables of one block are gone before the next sets its own.
TEST_F(FleetCommand, UnderALauncherEachRankNamesItsOwnFile) {
    {
        const TLauncherVariables launcher(TLauncherVariables::TVariables{{"SLURM_PROCID", "5"}});
        // A plain name is the same in each rank, so the processes would overwrite one another's
        // file; the command refuses before writing it.
        const TCliResult shared = RunCli({"fleet", File("runs"), "--json", File("fleet.json")});
        EXPECT_EQ(shared.Code, 2);
        EXPECT_NE(shared.Err.find("under a launcher (SLURM_PROCID=5) every process would write"),
                  std::string::npos)
            << shared.Err;
        EXPECT_FALSE(std::filesystem::exists(File("fleet.json")));
        const TCliResult ranked = RunCli({"fleet", File("runs"), "--json", File("fleet-%r.json")});
        EXPECT_EQ(ranked.Code, 0) << ranked.Err;
        // With rank 5, "%r" turns fleet-%r.json into fleet-5.json.
        EXPECT_TRUE(std::filesystem::exists(File("fleet-5.json")));
    }
    {
        // Two ranks on one host: the host alone does not tell their files apart.
        const TLauncherVariables launcher(
            {{"OMPI_COMM_WORLD_RANK", "1"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "2"}});
        // Both ranks would expand "%h" to the same host name and so arrive at one file, even
        // though the name contains a placeholder.
        const TCliResult r = RunCli({"fleet", File("runs"), "--csv", File("fleet-%h.csv")});
        EXPECT_EQ(r.Code, 2);
        EXPECT_NE(r.Err.find("several ranks run on"), std::string::npos) << r.Err;
    }
    {
        // Slurm's own count of the tasks on this node says the same.
        const TLauncherVariables launcher(
            {{"SLURM_PROCID", "1"}, {"SLURM_STEP_TASKS_PER_NODE", "2"}});
        const TCliResult r = RunCli({"fleet", File("runs"), "--csv", File("fleet-%h.csv")});
        EXPECT_EQ(r.Code, 2);
        EXPECT_NE(r.Err.find("several ranks run on"), std::string::npos) << r.Err;
    }
    {
        // A rank that is no number is refused, naming the variable, before anything is read.
        const TLauncherVariables launcher(TLauncherVariables::TVariables{{"SLURM_PROCID", "abc"}});
        const TCliResult r = RunCli({"fleet", File("runs"), "--csv", File("fleet-%r.csv")});
        EXPECT_EQ(r.Code, 2);
        EXPECT_EQ(r.Err, "vemra-cli: SLURM_PROCID=abc: the launcher's variable is not a whole "
                         "number\n");
        // A rank that cannot be read must not pass for rank 0, which would have produced this
        // name.
        EXPECT_FALSE(std::filesystem::exists(File("fleet-0.csv")));
    }
    // Outside a launcher the rank is 0.
    const TCliResult alone = RunCli({"fleet", File("runs"), "--csv", File("%%-%r.csv")});
    EXPECT_EQ(alone.Code, 0) << alone.Err;
    // "%%" stands for one percent sign and "%r" for the rank, so "%%-%r.csv" becomes "%-0.csv".
    EXPECT_TRUE(std::filesystem::exists(File("%-0.csv")));
}

TEST_F(FleetCommand, TakingTurnsNeedsAFolderForItsLock) {
    // The cases cover a lock folder given without the option that uses it, a path that does not
    // exist, and a path that exists but is a regular file. The last one relies on the results
    // written in SetUp.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"latency-sweep", "--lock-dir", Dir}, "--lock-dir is the folder of --one-per-node's lock"},
        {{"latency-sweep", "--one-per-node", "--lock-dir", File("missing")},
         "--lock-dir " + File("missing") + ": No such file or directory"},
        {{"summary", "--one-per-node", "--lock-dir", File("runs/node0.json")}, ": not a folder"},
    };
    for (const auto& c : cases) {
        const TCliResult r = RunCli(c.args);
        // Status 2 marks these as refused arguments, the same as for the bad inputs of the fleet
        // command, although other commands are run here.
        EXPECT_EQ(r.Code, 2) << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
}

} // namespace
