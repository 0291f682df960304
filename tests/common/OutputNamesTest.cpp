// Output names for many processes: the placeholders, the launchers' variables, the refusals
// of a name every rank would share, and the lock that makes the ranks of one host take turns.

#include "common/OutputNames.h"
#include "common/HostLock.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>

namespace {

using vemra::ExpandOutputName;
using vemra::LaunchFacts;
using vemra::LaunchFactsFrom;

// Stands in for the process environment: a variable missing from the map reads as an empty string,
// so LaunchFactsFrom sees it as not set. The default host carries a domain, which lets the tests
// check that the facts keep just "node7", the part before the first dot.
LaunchFacts FactsOf(const std::map<std::string, std::string>& Variables,
                    const std::string& Host = "node7.cluster.example") {
    return LaunchFactsFrom(
        [&](const char* Name) {
            const auto found = Variables.find(Name);
            return found == Variables.end() ? std::string() : found->second;
        },
        Host);
}

// Order matters when several variables are set: with both OMPI_COMM_WORLD_RANK and PMIX_RANK
// present, the first one is named as the source. The row with PMIX_RANK=0 keeps rank 0 apart from
// no rank at all, which is nullopt with an empty variable name.
TEST(LaunchFacts, TheFirstLauncherVariableSetGivesTheRank) {
    const struct {
        std::map<std::string, std::string> variables;
        std::optional<long> rank;
        std::string variable;
    } cases[] = {
        {{}, std::nullopt, ""},
        {{{"SLURM_PROCID", "12"}}, 12, "SLURM_PROCID"},
        {{{"OMPI_COMM_WORLD_RANK", "3"}, {"PMIX_RANK", "3"}}, 3, "OMPI_COMM_WORLD_RANK"},
        {{{"PMI_RANK", "5"}}, 5, "PMI_RANK"},
        {{{"PMIX_RANK", "0"}}, 0, "PMIX_RANK"},
    };
    for (const auto& c : cases) {
        const LaunchFacts facts = FactsOf(c.variables);
        EXPECT_EQ(facts.rank, c.rank) << c.variable;
        EXPECT_EQ(facts.rank_variable, c.variable);
        EXPECT_EQ(facts.host, "node7");
    }
    // An empty host name still has to give something that %h can put into a file name.
    EXPECT_EQ(FactsOf({}, "").host, "localhost");
    // Either a local size above 1 or a local rank above 0 proves a second rank on the host. A
    // local rank of 0 proves nothing by itself, so the last line pairs it with a local size of 1
    // and expects no sharing.
    EXPECT_TRUE(FactsOf({{"OMPI_COMM_WORLD_LOCAL_SIZE", "2"}}).SharedHost());
    EXPECT_TRUE(FactsOf({{"SLURM_LOCALID", "1"}}).SharedHost());
    EXPECT_FALSE(FactsOf({{"SLURM_LOCALID", "0"}, {"PMIX_LOCAL_SIZE", "1"}}).SharedHost());
}

// Slurm counts the tasks of each node in its own form; the count of this node, or where that
// is not known the largest, says whether another rank may share the host.
TEST(LaunchFacts, SlurmsTasksPerNodeCountTheRanksOnTheHost) {
    // The form "2(x3),1" stands for the counts 2, 2, 2, 1. Node ids count from 0, so node 3 has 1
    // task and node 1 has 2. With no node id, "1,3(x2)" gives its largest count, 3, and so does an
    // id past the end of the list, as node 9 does with "1". The step's count goes before the
    // job's, and Open MPI's local size before Slurm's.
    const struct {
        std::map<std::string, std::string> variables;
        long ranks_on_host;
    } cases[] = {
        {{{"SLURM_TASKS_PER_NODE", "2"}}, 2},
        {{{"SLURM_STEP_TASKS_PER_NODE", "1"}, {"SLURM_TASKS_PER_NODE", "4"}}, 1},
        {{{"SLURM_TASKS_PER_NODE", "2(x3),1"}, {"SLURM_NODEID", "3"}}, 1},
        {{{"SLURM_TASKS_PER_NODE", "2(x3),1"}, {"SLURM_NODEID", "1"}}, 2},
        {{{"SLURM_TASKS_PER_NODE", "1,3(x2)"}}, 3},
        {{{"SLURM_TASKS_PER_NODE", "1"}, {"SLURM_NODEID", "9"}}, 1},
        {{{"SLURM_NTASKS_PER_NODE", "4"}}, 4},
        {{{"OMPI_COMM_WORLD_LOCAL_SIZE", "1"}, {"SLURM_TASKS_PER_NODE", "8"}}, 1},
    };
    for (const auto& c : cases) {
        const LaunchFacts facts = FactsOf(c.variables);
        EXPECT_EQ(facts.ranks_on_host, c.ranks_on_host) << c.variables.begin()->second;
    }
    // The rank is 0 in both lines, so the answer comes from the count alone: two tasks on a node
    // share it, while "1(x64)" is one task on each of 64 nodes.
    EXPECT_TRUE(FactsOf({{"SLURM_PROCID", "0"}, {"SLURM_TASKS_PER_NODE", "2"}}).SharedHost());
    EXPECT_FALSE(FactsOf({{"SLURM_PROCID", "0"}, {"SLURM_TASKS_PER_NODE", "1(x64)"}}).SharedHost());
}

// A launcher's variable set to what no launcher sets is refused, naming it: taken as rank 0
// or as one rank on the host, it would have ranks write over each other's files.
TEST(LaunchFacts, AVariableThatIsNoNumberIsRefusedByName) {
    // One variable is set at a time, so the error can only come from that one. The values cover a
    // word, a negative number, a fraction, a repeat left open and an empty entry between two
    // commas.
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"SLURM_PROCID", "abc"},
             {"PMIX_RANK", "-1"},
             {"SLURM_LOCALID", "1.5"},
             {"OMPI_COMM_WORLD_LOCAL_SIZE", "two"},
             {"SLURM_TASKS_PER_NODE", "2(x"},
             {"SLURM_STEP_TASKS_PER_NODE", "2,,1"},
             {"SLURM_NTASKS_PER_NODE", "x"},
         }) {
        try {
            FactsOf({{name, value}});
            ADD_FAILURE() << name << "=" << value << " was taken";
        } catch (const vemra::OutputNameError& e) {
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the variable and its value, for example "PMIX_RANK=-1: ".
            EXPECT_EQ(std::string(e.what()).rfind(name + "=" + value + ": ", 0), 0u) << e.what();
        }
    }
}

// The three sets of facts decide what a name must contain. Without a launcher any name will do and
// %r gives 0. With a rank, the name needs %r or %h. With two ranks on one host, %h alone no longer
// tells the files apart and %r is needed.
TEST(OutputNames, PlaceholdersAreReplacedAndNamesEveryRankSharesRefused) {
    const LaunchFacts alone = FactsOf({});
    const LaunchFacts ranked = FactsOf({{"SLURM_PROCID", "12"}});
    const LaunchFacts shared =
        FactsOf({{"OMPI_COMM_WORLD_RANK", "1"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "2"}});
    const struct {
        // Refers to one of the three locals above, which outlive the table.
        const LaunchFacts& facts;
        std::string path;
        std::string expanded; // empty: refused with a message holding refusal
        std::string refusal;
    } cases[] = {
        {alone, "runs/%h.json", "runs/node7.json", ""},
        {alone, "runs/%h-%r.json", "runs/node7-0.json", ""},
        {alone, "100%%-%h.csv", "100%-node7.csv", ""},
        {alone, "plain.json", "plain.json", ""},
        {alone, "-", "-", ""},
        {ranked, "runs/%h-%r.json", "runs/node7-12.json", ""},
        {ranked, "runs/%r/x.json", "runs/12/x.json", ""},
        // One rank per host (srun -N 64): the host tells the files apart.
        {ranked, "runs/%h.json", "runs/node7.json", ""},
        {ranked, "-", "-", ""},
        {ranked, "runs/all.json", "", "under a launcher (SLURM_PROCID=12) every process"},
        {ranked, "runs/100%%.json", "", "put %r (the rank) or %h (the host)"},
        {shared, "runs/%h.json", "", "several ranks run on node7"},
        {shared, "runs/%h-%r.json", "runs/node7-1.json", ""},
        {alone, "a%H.json", "", "\"%H\" stands for nothing"},
        {alone, "a%", "", "\"%\" stands for nothing"},
    };
    // "%%" becomes a plain percent sign and does not count as a placeholder, which is why
    // "runs/100%%.json" is refused under a launcher. "-" passes even there, though all ranks share
    // it. Placeholders are case-sensitive, so "%H" is refused, as is a percent sign at the end of
    // the name.
    for (const auto& c : cases) {
        if (c.refusal.empty()) {
            EXPECT_EQ(ExpandOutputName("--json", c.path, c.facts), c.expanded) << c.path;
            continue;
        }
        try {
            ExpandOutputName("--json", c.path, c.facts);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const vemra::OutputNameError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
            // The message opens with the option and the path as the user typed it, placeholders
            // included, and stays on one line.
            EXPECT_EQ(what.rfind("--json " + c.path + ": ", 0), 0u) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
}

// Gives each test a lock folder of its own, so a lock held by another test or another run on this
// machine cannot make it wait.
class HostLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vemra-hostlock-XXXXXX";
        Dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Dir;
};

// The inner block sets how long the first lock lives. The thread asks for the same host's lock,
// reports through the callback that it has to wait, and gets the lock only when the block ends and
// first is destroyed.
TEST_F(HostLockTest, TheSecondRunOfAHostWaitsForTheFirst) {
    std::atomic<bool> waited{false}, second{false};
    // Declared outside the block so that the join comes after first has let go; joining inside it
    // would wait for a thread that is itself waiting for first.
    std::thread later;
    {
        vemra::HostLock first(Dir, "node7", [](const std::string&) { FAIL() << "nobody held it"; });
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(first.File(), Dir + "/vemra-node7.lock");
        later = std::thread([&] {
            vemra::HostLock next(Dir, "node7", [&](const std::string&) { waited = true; });
            second = next.Held();
        });
        // Goes on only once the second run has reported that it waits, so the checks below run
        // while it is blocked and do not depend on timing.
        while (!waited)
            std::this_thread::yield();
        // Another host's lock is another file: it does not wait.
        vemra::HostLock other(Dir, "node8", [](const std::string&) { FAIL() << "node8 waited"; });
        EXPECT_TRUE(other.Held());
        // second is set after the constructor of next returns, which cannot happen while first is
        // held.
        EXPECT_FALSE(second);
    }
    later.join();
    EXPECT_TRUE(second);
}

TEST_F(HostLockTest, AFolderThatCannotHoldTheLockIsRefused) {
    std::ofstream(Dir + "/file") << "x";
    for (const std::string& folder : {Dir + "/missing", Dir + "/file"})
        EXPECT_THROW(vemra::CheckLockFolder(folder), vemra::HostLockError) << folder;
    EXPECT_NO_THROW(vemra::CheckLockFolder(Dir));
    // The constructor refuses the folder by itself, without a call to CheckLockFolder before it.
    EXPECT_THROW(vemra::HostLock(Dir + "/missing", "node7", nullptr), vemra::HostLockError);
}

} // namespace
