// Every verb's result as JSON, comparing two results, and stopping a sweep part way.

#include "CommandLineFixture.h"

#include "hierarchy/CancelToken.h"
#include "hierarchy/Progress.h"
#include "hierarchy/Sizes.h"
#include "tests/support/FileText.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

json ReadJson(const std::string& FileName) {
    std::ifstream in(FileName);
    return json::parse(in);
}

// The window's tests: their chart points as label and value, their result fields as numbers.
TEST_F(CommandLineTest, WindowVerbsWriteTheirFiguresAsJson) {
    struct TCase {
        std::vector<std::string> Args;
        size_t Points;
        std::vector<std::string> Summary;
    };
    const std::vector<TCase> cases = {
        {{"overhead"}, 0, {"seconds"}},
        {{"latency"}, 0, {"seconds", "adjusted_seconds", "overhead_seconds"}},
        {{"latency-graph"},
         static_cast<size_t>(Sizes.GraphSteps),
         {"seconds", "average", "maximum", "minimum"}},
        {{"bandwidth", "--iterations", "3", "--no-realtime"},
         3,
         {"seconds", "average_mb_per_second", "maximum", "minimum"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--json", File(c.Args[0] + ".json")});
        const TCliResult r = RunSmall(args);
        ASSERT_EQ(r.Code, 0) << c.Args[0] << ": " << r.Err;
        const json doc = ReadJson(File(c.Args[0] + ".json"));
        ExpectEnvelope(doc, c.Args[0]);
        EXPECT_TRUE(doc.at("complete").get<bool>());
        ASSERT_EQ(doc.at("points").size(), c.Points) << c.Args[0];
        for (size_t i = 0; i < c.Points; ++i) {
            EXPECT_TRUE(doc["points"][i].at("label").is_string());
            EXPECT_GT(doc["points"][i].at("value").get<double>(), 0);
        }
        ASSERT_EQ(doc.at("summary").size(), c.Summary.size()) << doc["summary"].dump();
        for (const std::string& name : c.Summary)
            EXPECT_TRUE(doc["summary"].at(name).is_number()) << name;
        EXPECT_GT(doc["summary"]["seconds"].get<double>(), 0) << c.Args[0];
    }
    const json bandwidth = ReadJson(File("bandwidth.json"));
    EXPECT_EQ(bandwidth["settings"], json({{"iterations", 3}, {"real_time", false}}));
    EXPECT_EQ(bandwidth["points"][2]["label"], "3");
    // The summary holds the figures the points give.
    double maximum = 0;
    for (const json& p : bandwidth["points"])
        maximum = std::max(maximum, p["value"].get<double>());
    EXPECT_DOUBLE_EQ(bandwidth["summary"]["maximum"].get<double>(), maximum);
}

// "info" needs no window: the caption, the clock and its check, the machine.
TEST_F(CommandLineTest, InfoPrintsTheClockRecordAndWritesJson) {
    const TCliResult r = RunCli({"info", "--json", File("info.json")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    for (const std::string line : {"\nClock calibrated: ", "\nClock over the run: ", "\nCounter: ",
                                   "\nCounter invariant: ", "\nClock source: ", "\nHypervisor: "})
        EXPECT_NE(r.Out.find(line), std::string::npos) << line;
    const json doc = ReadJson(File("info.json"));
    ExpectEnvelope(doc, "info");
    EXPECT_EQ(r.Out.rfind(doc["summary"]["caption"].get<std::string>() + "\n", 0), 0u);
    // The caption's clock is the calibration the clock check judges.
    EXPECT_NEAR(doc["summary"]["clock_hz"].get<double>(),
                doc["clock"]["calibrated_hz"].get<double>(), 1);
}

// With "-" the document is all that goes to stdout; the readable lines go to stderr.
TEST_F(CommandLineTest, JsonToStdoutStaysParseable) {
    const TCliResult r = RunSmall({"overhead", "--json", "-"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const json doc = json::parse(r.Out);
    EXPECT_EQ(doc["test"], "overhead");
    EXPECT_NE(r.Err.find("Overhead"), std::string::npos) << r.Err;
}

// A short real latency sweep from the command line to the file.
TEST_F(CommandLineTest, LatencySweepEndToEndThroughJson) {
    const TCliResult r = RunCli({"latency-sweep", "--max-size", "1M", "--repeats", "2", "--json",
                                 File("l.json"), "--csv", File("l.csv"), "--chart", File("l.png")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("processor: ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("; pages: 4k"), std::string::npos) << r.Out;
    const json doc = ReadJson(File("l.json"));
    ExpectEnvelope(doc, "latency-sweep");
    EXPECT_TRUE(doc["complete"].get<bool>());
    EXPECT_EQ(doc["settings"]["max_bytes"], 1 << 20);
    EXPECT_EQ(doc["settings"]["pages"], "4k");
    EXPECT_EQ(doc["settings"]["repeats"], 2);
    const json& points = doc["points"];
    ASSERT_GE(points.size(), 30u);
    EXPECT_EQ(points.front()["bytes"], 4096);
    EXPECT_EQ(points.back()["bytes"], 1 << 20);
    for (const json& p : points) {
        EXPECT_GT(p["ns"].get<double>(), 0);
        EXPECT_GE(p["ns_median"].get<double>(), p["ns"].get<double>());
        EXPECT_GT(p["tsc_ticks"].get<double>(), 0);
    }
    // One table row and one CSV row per point.
    const std::string csv = ReadFileText(File("l.csv"));
    EXPECT_EQ(csv.rfind("bytes,ns,ns_median,cv,tsc_ticks\n", 0), 0u);
    EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), points.size() + 1);
    EXPECT_NE(r.Out.find("\n      1M "), std::string::npos) << r.Out;
    EXPECT_FALSE(QImage(QString::fromStdString(File("l.png"))).isNull());
}

TEST_F(CommandLineTest, BandwidthSweepEndToEndThroughJson) {
    const TCliResult r =
        RunCli({"bandwidth-sweep", "--size", "64K", "--repeats", "2", "--kernels", "read,triad",
                "--threads", "1", "--json", File("b.json"), "--csv", File("b.csv")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("; vector width: "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("; threads: 1;"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nread\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\ntriad\n"), std::string::npos) << r.Out;
    const json doc = ReadJson(File("b.json"));
    ExpectEnvelope(doc, "bandwidth-sweep");
    EXPECT_TRUE(doc["complete"].get<bool>());
    ASSERT_EQ(doc["points"].size(), 2u);
    EXPECT_EQ(doc["points"][0]["kernel"], "read");
    EXPECT_EQ(doc["points"][1]["kernel"], "triad");
    for (const json& p : doc["points"]) {
        EXPECT_EQ(p["threads"], 1);
        EXPECT_GT(p["gb_s"].get<double>(), 0);
        EXPECT_LE(p["bytes"].get<double>(), 64 * 1024);
    }
    const std::string csv = ReadFileText(File("b.csv"));
    EXPECT_EQ(csv.rfind("kernel,threads,bytes,gb_s,gb_s_median,cv\nread,1,", 0), 0u) << csv;
}

// Ctrl-C (here a real SIGINT, raised as the third point is about to start) ends the sweep
// before its next timed run: the point under way is dropped, what was measured is printed
// and written, marked incomplete, and the exit code says so.
TEST_F(CommandLineTest, InterruptedSweepKeepsWhatWasMeasured) {
    TCommandLineHooks hooks;
    hooks.OnRunPoint = [](const vemra::hierarchy::RunProgress& P, vemra::hierarchy::CancelToken&) {
        if (P.index == 2)
            std::raise(SIGINT);
    };
    const TCliResult r = RunCli({"latency-sweep", "--max-size", "1M", "--repeats", "1", "--json",
                                 File("l.json"), "--csv", File("l.csv")},
                                hooks);
    EXPECT_EQ(r.Code, 130) << r.Err;
    EXPECT_NE(r.Out.find("incomplete"), std::string::npos) << r.Out;
    const json doc = ReadJson(File("l.json"));
    EXPECT_FALSE(doc["complete"].get<bool>());
    EXPECT_EQ(doc["points"].size(), 2u);
    EXPECT_NE(ReadFileText(File("l.csv")).find("incomplete"), std::string::npos);

    // The same through the token the hook is given, for the bandwidth sweep.
    hooks.OnRunPoint = [](const vemra::hierarchy::RunProgress& P,
                          vemra::hierarchy::CancelToken& Cancel) {
        if (P.index == 1)
            Cancel.Cancel();
    };
    const TCliResult b = RunCli({"bandwidth-sweep", "--size", "64K", "--repeats", "2", "--kernels",
                                 "read,copy,triad", "--threads", "1", "--json", File("b.json")},
                                hooks);
    EXPECT_EQ(b.Code, 130) << b.Err;
    const json bandwidth = ReadJson(File("b.json"));
    EXPECT_FALSE(bandwidth["complete"].get<bool>());
    EXPECT_EQ(bandwidth["points"].size(), 1u);
}

// An output that cannot be written is refused before anything is measured, so that a long
// sweep is never lost at its end: one line naming it, exit 2, no other file written.
TEST_F(CommandLineTest, UnwritableOutputIsRefusedBeforeMeasuring) {
    bool measured = false;
    TCommandLineHooks hooks;
    hooks.OnRunPoint = [&](const vemra::hierarchy::RunProgress&, vemra::hierarchy::CancelToken&) {
        measured = true;
    };
    for (const char* verb : {"latency-sweep", "bandwidth-sweep"}) {
        SCOPED_TRACE(verb);
        const TCliResult r = RunCli({verb, "--max-size", "16K", "--repeats", "2", "--csv",
                                     File("l.csv"), "--json", File("no/l.json")},
                                    hooks);
        ExpectRefused(r, {"--json " + File("no/l.json"), "folder " + File("no") + " "});
        EXPECT_FALSE(measured);
        EXPECT_FALSE(std::ifstream(File("l.csv")).good());
    }
}

// compare reads two results of the same test; different tests are refused in one line.
TEST_F(CommandLineTest, CompareDispatchesToTheComparison) {
    for (const std::string name : {"a.json", "b.json"})
        ASSERT_EQ(RunSmall({"bandwidth", "--iterations", "3", "--json", File(name)}).Code, 0);
    const TCliResult same =
        RunCli({"compare", File("a.json"), File("b.json"), "--json", File("c.json")});
    EXPECT_EQ(same.Code, 0) << same.Err;
    EXPECT_NE(same.Out.find("geometric mean"), std::string::npos) << same.Out;
    EXPECT_TRUE(ReadJson(File("c.json")).is_object());

    ASSERT_EQ(RunSmall({"overhead", "--json", File("o.json")}).Code, 0);
    const TCliResult mismatched = RunCli({"compare", File("a.json"), File("o.json")});
    ExpectRefused(mismatched, {"bandwidth", "overhead"}, 1);
    EXPECT_EQ(RunCli({"compare", File("a.json"), File("missing.json")}).Code, 1);
}

} // namespace
