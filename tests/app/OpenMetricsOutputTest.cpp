// --openmetrics on the engine's verbs: the run's figures written for Prometheus beside the
// other files, a file that cannot be written refused before anything is measured, and the old
// file replaced whole.

#include "CommandLineFixture.h"

#include "tests/support/FileText.h"

#include <fstream>
#include <string>

namespace {

TEST_F(CommandLineTest, OpenMetricsIsWrittenBesideTheOtherFiles) {
    {
        std::ofstream old(File("node.prom"));
        old << "# an older run's figures\n";
    }
    const TCliResult r = RunCli({"latency-sweep", "--max-size", "16K", "--repeats", "3", "--json",
                                 File("r.json"), "--openmetrics", File("node.prom")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string text = ReadFileText(File("node.prom"));
    EXPECT_EQ(text.rfind("# HELP vemra_info ", 0), 0u) << text;
    EXPECT_NE(text.find("\nvemra_latency_sweep_seconds{host=\""), std::string::npos) << text;
    EXPECT_NE(text.find("block_bytes=\"16384\"} "), std::string::npos) << text;
    EXPECT_NE(text.find("\nvemra_run_complete{"), std::string::npos) << text;
    EXPECT_EQ(text.find("older run"), std::string::npos);
    // Only the file asked for: the collector's folder holds no temporary left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir))
        ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(CommandLineTest, AnOpenMetricsFileThatCannotBeWrittenIsRefusedFirst) {
    const TCliResult r =
        RunCli({"latency-sweep", "--max-size", "16K", "--openmetrics", File("no/such/x.prom")});
    EXPECT_EQ(r.Code, 2) << r.Err;
    EXPECT_NE(r.Err.find("--openmetrics"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(DirIsEmpty());
    // Metrics are a file a collector reads, never standard output.
    const TCliResult dash = RunCli({"latency-sweep", "--max-size", "16K", "--openmetrics", "-"});
    EXPECT_EQ(dash.Code, 2) << dash.Err;
    EXPECT_NE(dash.Err.find("--openmetrics"), std::string::npos) << dash.Err;
}

} // namespace
