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
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.rfind("fleet: 5 machines of latency-sweep", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("marked, the worst first:\n  node4: "), std::string::npos) << r.Out;
    const json j = json::parse(ReadFileText(File("fleet.json")));
    EXPECT_EQ(j["machines"][0]["label"], "node4");
    EXPECT_NE(ReadFileText(File("fleet.csv")).find("\nnode4,node4,"), std::string::npos);
    const QImage chart(QString::fromStdString(File("fleet.png")));
    EXPECT_EQ(chart.width(), 1200);
    EXPECT_GT(chart.height(), 100);

    // A file in a folder given and given again is one machine, noted.
    const TCliResult twice = RunCli({"fleet", File("runs"), File("runs/node2.json")});
    ASSERT_EQ(twice.Code, 0) << twice.Err;
    EXPECT_EQ(twice.Out.rfind("fleet: 5 machines of latency-sweep", 0), 0u) << twice.Out;
    EXPECT_NE(twice.Out.find(File("runs/node2.json") + ": given more than once, counted once\n"),
              std::string::npos)
        << twice.Out;

    // The JSON on stdout, the table then on stderr.
    const TCliResult piped =
        RunCli({"fleet", File("runs/node0.json"), File("runs/node4.json"), "--json", "-"});
    ASSERT_EQ(piped.Code, 0) << piped.Err;
    EXPECT_EQ(json::parse(piped.Out)["machines"].size(), 2u);
    EXPECT_NE(piped.Err.find("fewer than 3 machines"), std::string::npos);
}

TEST_F(FleetCommand, BadInputsAreOneLineAndExit2WithNothingWritten) {
    std::ofstream(File("other.json")) << ReadFileText(Corpus + "/json/overhead.json");
    std::ofstream(File("summary.json")) << ReadFileText(Corpus + "/json/summary.json");
    std::ofstream(File("broken.json")) << "{\"format\": \"vemra-result\",";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> facts;
    } cases[] = {
        {{"fleet", File("empty")}, {File("empty") + ":", "*.json"}},
        {{"fleet", File("missing.json")}, {File("missing.json") + ":", "no such file"}},
        {{"fleet", File("other.json"), "--test", "summary"}, {"\"summary\""}},
        {{"fleet", File("runs"), "--sizes", "4K,lots"}, {"--sizes", "'lots'"}},
        // A size no file holds, with the sizes they do hold; sizes where no figure is a size.
        {{"fleet", File("runs"), "--sizes", "4K,33K"},
         {"--sizes 33K: no file", "the files hold 4K, 4.8K, ", ", 1M"}},
        {{"fleet", File("summary.json"), "--sizes", "32K"},
         {"--sizes", "summary", "not chosen by size"}},
        // The reader's reason is kept, not only that the file could not be read.
        {{"fleet", File("broken.json")}, {"none of the 1 files", "truncated", File("broken.json")}},
        {{"fleet", File("runs"), "--json", File("runs/node0.json")},
         {"--json " + File("runs/node0.json"), "input FILE " + File("runs/node0.json")}},
        {{"fleet", File("runs"), "--chart", File("fleet.svg")},
         {"--chart " + File("fleet.svg"), ".png"}},
        // What the unknown mark is, and the marks there are.
        {{"fleet", File("runs"), "--csv", File("a%d.csv")},
         {"--csv " + File("a%d.csv"), "\"%d\"", "%h", "%r", "%%"}},
    };
    const std::string before = ReadFileText(File("runs/node0.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        ExpectRefused(RunCli(c.args), c.facts);
    }
    EXPECT_EQ(ReadFileText(File("runs/node0.json")), before);
    EXPECT_FALSE(std::filesystem::exists(File("fleet.svg")));
    // A file of another test among the others is listed apart, not refused.
    const TCliResult mixed = RunCli({"fleet", File("runs"), File("other.json")});
    EXPECT_EQ(mixed.Code, 0) << mixed.Err;
    EXPECT_NE(mixed.Out.find("other.json: another test: overhead"), std::string::npos);
}

TEST_F(FleetCommand, ASizeOnlySomeFilesHoldIsNoted) {
    json doc = json::parse(ReadFileText(File("runs/node3.json")));
    doc["points"].erase(0);
    std::ofstream(File("runs/node3.json")) << doc.dump();
    const TCliResult r =
        RunCli({"fleet", File("runs"), "--sizes", "4K,1M", "--json", File("fleet.json")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string note = "--sizes 4K: held by 4 of the 5 files, not by node3";
    EXPECT_NE(r.Out.find("\n  " + note + "\n"), std::string::npos) << r.Out;
    const json j = json::parse(ReadFileText(File("fleet.json")));
    EXPECT_EQ(j["notes"], json::array({note}));
    EXPECT_EQ(j["figures"].size(), 2u);
}

TEST_F(FleetCommand, UnderALauncherEachRankNamesItsOwnFile) {
    {
        const TLauncherVariables launcher(TLauncherVariables::TVariables{{"SLURM_PROCID", "5"}});
        const TCliResult shared = RunCli({"fleet", File("runs"), "--json", File("fleet.json")});
        // The variable that says so, and the marks that tell the files apart.
        ExpectRefused(shared, {"--json " + File("fleet.json"), "SLURM_PROCID=5", "%r", "%h"});
        EXPECT_FALSE(std::filesystem::exists(File("fleet.json")));
        const TCliResult ranked = RunCli({"fleet", File("runs"), "--json", File("fleet-%r.json")});
        EXPECT_EQ(ranked.Code, 0) << ranked.Err;
        EXPECT_TRUE(std::filesystem::exists(File("fleet-5.json")));
    }
    {
        // Two ranks on one host: the host alone does not tell their files apart.
        const TLauncherVariables launcher(
            {{"OMPI_COMM_WORLD_RANK", "1"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "2"}});
        ExpectRefused(
            RunCli({"fleet", File("runs"), "--csv", File("fleet-%h.csv")}),
            {"--csv " + File("fleet-%h.csv"), "OMPI_COMM_WORLD_RANK=1", "several ranks", "%r"});
    }
    {
        // Slurm's own count of the tasks on this node says the same.
        const TLauncherVariables launcher(
            {{"SLURM_PROCID", "1"}, {"SLURM_STEP_TASKS_PER_NODE", "2"}});
        ExpectRefused(RunCli({"fleet", File("runs"), "--csv", File("fleet-%h.csv")}),
                      {"--csv " + File("fleet-%h.csv"), "SLURM_PROCID=1", "several ranks", "%r"});
    }
    {
        // A rank that is no number is refused, naming the variable, before anything is read.
        const TLauncherVariables launcher(TLauncherVariables::TVariables{{"SLURM_PROCID", "abc"}});
        ExpectRefused(RunCli({"fleet", File("runs"), "--csv", File("fleet-%r.csv")}),
                      {"SLURM_PROCID=abc", "whole number"});
        EXPECT_FALSE(std::filesystem::exists(File("fleet-0.csv")));
    }
    // Outside a launcher the rank is 0.
    const TCliResult alone = RunCli({"fleet", File("runs"), "--csv", File("%%-%r.csv")});
    EXPECT_EQ(alone.Code, 0) << alone.Err;
    EXPECT_TRUE(std::filesystem::exists(File("%-0.csv")));
}

TEST_F(FleetCommand, TakingTurnsNeedsAFolderForItsLock) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> facts;
    } cases[] = {
        {{"latency-sweep", "--lock-dir", Dir}, {"--lock-dir", "--one-per-node"}},
        {{"latency-sweep", "--one-per-node", "--lock-dir", File("missing")},
         {"--lock-dir " + File("missing"), "No such file or directory"}},
        {{"summary", "--one-per-node", "--lock-dir", File("runs/node0.json")},
         {"--lock-dir " + File("runs/node0.json"), "not a folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ExpectRefused(RunCli(c.args), c.facts);
    }
}

} // namespace
