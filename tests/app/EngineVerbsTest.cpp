// vemra-cli's engine verbs, one row each: what its help must say, what it refuses and the
// facts each refusal carries, and a short run through its files and back through compare.
// What only one verb does is tested in that verb's own file.

#include "CommandLineFixture.h"

#include "hierarchy/Topology.h"
#include "tests/support/FileText.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct TRefusal {
    std::vector<std::string> Args;  // the flag the line must name first
    std::vector<std::string> Facts; // what the line must carry besides the flag
};

struct TEngineVerb {
    std::string Verb;
    std::vector<std::string> Help; // texts its --help must hold
    std::vector<TRefusal> Refusals;
    std::vector<std::string> Run; // a short run in the caches, without its files
    size_t Processors;            // allowed processors the run needs
    std::optional<size_t> Points; // when the run decides how many
    std::vector<std::string> PointFields;
    std::string CsvHeader;
    QSize Picture;
    std::vector<std::string> CompareLabels; // rows compare prints for the run's points
};

class EngineVerbTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        FTopo = vemra::hierarchy::ReadTopology();
        ASSERT_FALSE(FTopo.nodes.empty());
        ASSERT_FALSE(FTopo.processor_ids.empty());
    }

    std::vector<TEngineVerb> Verbs() const {
        const std::string missingNode = std::to_string(FTopo.nodes.back().os_index + 1);
        const std::string node = std::to_string(FTopo.nodes.front().os_index);
        const std::string threads = std::to_string(FTopo.processor_ids.size());
        const std::string from = std::to_string(FTopo.processor_ids.front());
        const std::string to =
            FTopo.processor_ids.size() > 1 ? std::to_string(FTopo.processor_ids[1]) : from;
        const TRefusal noSuchNode{{"--memory-node", missingNode}, {"node " + missingNode}};
        const TRefusal repeats{{"--repeats", "0"}, {"0", "1 to 1000"}};
        // A word where a count belongs: the flag's own words, not the parser's.
        const TRefusal repeatsInWords{{"--repeats", "many"}, {"'many'", "allowed: 1 to 1000"}};
        const TRefusal pages{{"--pages", "1g"}, {"'1g'", "4k, 2m"}};
        const TRefusal gif{{"--chart", File("c.gif")}, {File("c.gif"), ".png"}};
        return {
            {"latency-sweep",
             {"--max-size S", "--pages 4k|2m", "--repeats N", "--memory-node N"},
             {{{"--max-size", "0"}, {"'0'"}},
              {{"--max-size", "1k"}, {"1K", "4K"}},
              {{"--max-size", "abc"}, {"'abc'"}},
              {{"--max-size", "1000T"}, {"1000T", "half the memory"}},
              {{"--max-size", "99999999999999999999"}, {"'99999999999999999999'"}},
              pages,
              repeats,
              repeatsInWords,
              {{"--pattern", "zigzag"}, {"'zigzag'", "random, sequential"}},
              {{"--pattern", "x"}, {"'x'", "random, sequential"}},
              gif,
              noSuchNode,
              {{"--memory-node", "x"}, {"'x'"}},
              {{"--memory-node", "-1"}, {"'-1'"}}},
             {"--max-size", "256K", "--repeats", "2"},
             1,
             std::nullopt,
             {"bytes", "ns", "ns_median", "cv", "tsc_ticks", "samples"},
             "bytes,ns,ns_median,cv,tsc_ticks",
             {1920, 1080},
             {"\n4K ", "\n256K "}},
            {"bandwidth-sweep",
             {"--kernels L", "--threads L", "--size S", "--memory-node N",
              "counted as STREAM counts them", "write-allocate traffic is not counted"},
             {{{"--threads", "0"}, {"0", "1 to " + threads}},
              {{"--threads", "100000"}, {"100000", "1 to " + threads}},
              {{"--threads", "1,x"}, {"'x'"}},
              {{"--kernels", "read,fma"}, {"'fma'", "triad"}},
              repeats,
              repeatsInWords,
              {{"--size", "1k"}, {"1K", "4K"}},
              {{"--size", "1000T"}, {"1000T", "half the memory"}},
              {{"--max-size", "abc"}, {"'abc'"}},
              {{"--size", "64K", "--max-size", "1M"}, {"--max-size"}},
              {{"--chart", File("c.svg")}, {File("c.svg"), ".png"}},
              noSuchNode},
             {"--size", "64K", "--kernels", "read,triad", "--threads", "1", "--repeats", "2"},
             1,
             2,
             {"kernel", "threads", "bytes", "gb_s", "gb_s_median", "cv", "samples"},
             "kernel,threads,bytes,gb_s,gb_s_median,cv",
             {1920, 1080},
             {"\nread 1 thread 64K ", "\ntriad 1 thread "}},
            {"loaded-latency",
             {"--size S", "--pages 4k|2m", "--kernel K", "--threads N|all", "--delays L",
              "--repeats N", "--csv FILE", "--chart FILE", "--memory-node N",
              "a few cores cannot fill the memory channels a server has", "calibrated against"},
             {{{"--kernel", "scale"}, {"'scale'", "triad"}},
              {{"--kernel", "read,copy"}, {"one kernel", "triad"}},
              {{"--delays", "10,x"}, {"'x'", "0 to 1000000"}},
              {{"--delays", "2000000"}, {"2000000", "0 to 1000000"}},
              {{"--delays", ""}, {"''", "0 to 1000000"}},
              {{"--threads", "0"}, {"'0'", "at least 1"}},
              {{"--threads", "100000"}, {"100000", "besides the chase's"}},
              repeats,
              repeatsInWords,
              {{"--size", "1k"}, {"1K", "4K"}},
              pages,
              gif,
              noSuchNode},
             {"--size", "1M", "--delays", "0,100", "--repeats", "2"},
             2,
             3,
             {"idle", "delay", "ns", "ns_median", "cv", "gb_s", "tsc_ticks", "samples"},
             "idle,delay,ns,ns_median,cv,gb_s,tsc_ticks",
             {1920, 1080},
             {"\nidle ", "\n0 ns ", "\n100 ns "}},
            {"mlp",
             {"--size S", "--pages 4k|2m", "--max-chains N", "--repeats N", "--csv FILE",
              "--chart FILE", "--memory-node N", "stops falling",
              "Sattolo cycle over its own part"},
             {{{"--max-chains", "0"}, {"0", "a power of two", "1 to 1024"}},
              {{"--max-chains", "24"}, {"24", "a power of two", "1 to 1024"}},
              {{"--max-chains", "2048"}, {"2048", "a power of two", "1 to 1024"}},
              {{"--max-chains", "x"}, {"'x'", "1 to 1024"}},
              {{"--max-chains", "99999999999"}, {"'99999999999'", "1 to 1024"}},
              {{"--size", "2K"}, {"2K", "4K"}},
              repeats,
              repeatsInWords,
              pages,
              noSuchNode,
              {{"--memory-node", "1e3"}, {"'1e3'"}}},
             {"--size", "256K", "--max-chains", "8", "--repeats", "2"},
             1,
             4,
             {"chains", "ns", "ns_median", "cv", "gb_s", "tsc_ticks", "samples"},
             "chains,ns,ns_median,cv,gb_s,tsc_ticks",
             {1920, 1080},
             {"\n1 chains ", "\n4 chains ", "\n8 chains "}},
            {"core-to-core",
             {"--kind L", "list of pingpong, handoff, cas (default pingpong)", "--cpus L",
              "--repeats N", "--csv FILE", "--chart FILE", "each unordered pair is measured once",
              "two lines, each written by one thread", "one line, which both store",
              "what handing over a lock costs", "8,128 pairs", "half the round"},
             {{{"--kind", "lock"}, {"'lock'", "pingpong, handoff, cas"}},
              {{"--kind", ""}, {"''", "pingpong, handoff, cas"}},
              {{"--kind", "pingpong,both"}, {"'both'"}},
              {{"--cpus", "0-x"}, {"'0-x'"}},
              {{"--cpus", "0,60000"}, {"60000", "allowed: "}},
              {{"--cpus", "0"}, {"2 processors"}},
              repeats,
              repeatsInWords,
              gif},
             {"--cpus", from + "," + to, "--kind", "pingpong,handoff,cas", "--repeats", "2"},
             2,
             3,
             {"kind", "from", "to", "ns", "ns_median", "cv", "tsc_ticks", "samples"},
             "kind,from,to,ns,ns_median,cv,tsc_ticks",
             // Three maps side by side, each 960 x 800 at twice the pixels.
             {5760, 1600},
             {"\npingpong from " + from + " to " + to + " ", "\nhandoff from " + from,
              "\ncas from " + from}},
            {"numa",
             {"--kind L", "latency, bandwidth or both", "--size S", "--kernel K", "--repeats N",
              "--chart FILE", "a column only", "bound strictly before"},
             {{{"--kind", "lat"}, {"'lat'", "latency, bandwidth"}},
              repeats,
              repeatsInWords,
              {{"--size", "4K"}, {"4K", "64K"}},
              {{"--kernel", "read,copy"}, {"one kernel", "triad"}},
              {{"--from", missingNode}, {"node " + missingNode}},
              {{"--to", "0-x"}, {"'0-x'"}}},
             {"--size", "1M", "--repeats", "2"},
             1,
             std::nullopt,
             {"kind", "from", "to", "value", "value_median", "cv", "samples"},
             "kind,from,to,value,value_median,cv",
             {3840, 1600},
             {"\nlatency from " + node + " to node " + node + " ",
              "\nbandwidth from " + node + " to node " + node + " "}},
            // The quickest run there is: a 1M memory block (the cache rows that do not fit
            // below it are left out), one repeat.
            {"summary",
             {"--quick", "--thorough", "--size S", "--repeats N", "--csv FILE", "--chart FILE",
              "--memory-node N", "piecewise-constant fit", "dependent additions"},
             {{{"--repeats", "0"}, {"'0'", "1 to 1000"}},
              {{"--size", "4k"}, {"4K", "64K"}},
              {{"--quick", "--thorough"}, {"--thorough"}},
              gif,
              noSuchNode},
             {"--quick", "--size", "1M", "--repeats", "1"},
             1,
             std::nullopt,
             {"kernel", "threads", "bytes", "value", "value_median", "cv", "cycles", "doubtful",
              "samples"},
             "kernel,threads,bytes,value,value_median,cv,cycles,doubtful",
             {1600, 720},
             {"\nlatency 1 thread 1M ", "\nread 1 thread 1M "}},
        };
    }

    vemra::hierarchy::Topology FTopo;
};

// Every option and what the figures mean travel with the verb, and the verb list names it.
TEST_F(EngineVerbTest, EachExplainsItselfInItsHelp) {
    const TCliResult all = RunCli({"--help"});
    ASSERT_EQ(all.Code, 0);
    for (const TEngineVerb& row : Verbs()) {
        SCOPED_TRACE(row.Verb);
        EXPECT_NE(all.Out.find("\n  " + row.Verb + " "), std::string::npos) << all.Out;
        const TCliResult r = RunCli({row.Verb, "--help"});
        EXPECT_EQ(r.Code, 0);
        EXPECT_EQ(r.Err, "");
        ExpectMentions(r.Out, {"Usage: vemra-cli " + row.Verb + " [OPTIONS]", "--json FILE"});
        ExpectMentions(r.Out, row.Help);
    }
}

// Bad settings get one line naming the flag, with what is wrong and what is allowed, and exit
// 2 before anything is allocated, measured or written.
TEST_F(EngineVerbTest, EachRefusesBadSettingsInOneLineAndWritesNothing) {
    for (const TEngineVerb& row : Verbs())
        for (const TRefusal& c : row.Refusals) {
            std::vector<std::string> args = {row.Verb};
            args.insert(args.end(), c.Args.begin(), c.Args.end());
            args.insert(args.end(), {"--json", File("r.json"), "--csv", File("r.csv")});
            SCOPED_TRACE(row.Verb + " " + c.Args[0] + " '" + c.Args[1] + "'");
            const TCliResult r = RunCli(args);
            ExpectRefused(r, {"(see vemra-cli " + row.Verb + " --help)"});
            EXPECT_EQ(r.Err.rfind("vemra-cli: " + c.Args[0], 0), 0u) << r.Err;
            ExpectMentions(r.Err, c.Facts);
            EXPECT_TRUE(DirIsEmpty());
        }
}

// A short run writes a complete result whose every point holds --repeats samples, the CSV a
// row per point, the picture at its size; compared with itself, every point is compared and
// every mean is 1.
TEST_F(EngineVerbTest, EachRunWritesItsFilesAndComparesWithItself) {
    for (const TEngineVerb& row : Verbs()) {
        SCOPED_TRACE(row.Verb);
        if (FTopo.processor_ids.size() < row.Processors) {
            std::cout << row.Verb << " not run: needs " << row.Processors
                      << " allowed processors\n";
            continue;
        }
        const std::string name = File(row.Verb);
        std::vector<std::string> args = {row.Verb};
        args.insert(args.end(), row.Run.begin(), row.Run.end());
        args.insert(args.end(),
                    {"--json", name + ".json", "--csv", name + ".csv", "--chart", name + ".png"});
        const TCliResult r = RunCli(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out, "");
        // The estimate comes first, under the verb's name.
        EXPECT_EQ(r.Err.rfind(row.Verb + ": ", 0), 0u) << r.Err;

        const json doc = json::parse(ReadFileText(name + ".json"));
        ExpectEnvelope(doc, row.Verb);
        EXPECT_TRUE(doc["complete"].get<bool>());
        const auto repeats = std::find(row.Run.begin(), row.Run.end(), "--repeats");
        ASSERT_NE(repeats, row.Run.end());
        const size_t samples = std::stoul(*(repeats + 1));
        EXPECT_EQ(doc["settings"]["repeats"], samples);
        const json& points = doc["points"];
        if (row.Points) {
            EXPECT_EQ(points.size(), *row.Points);
        }
        ASSERT_FALSE(points.empty());
        for (const json& p : points) {
            for (const std::string& field : row.PointFields)
                EXPECT_TRUE(p.contains(field)) << field << " in " << p.dump();
            EXPECT_EQ(p["samples"].size(), samples) << p.dump();
        }

        const std::string csv = ReadFileText(name + ".csv");
        EXPECT_EQ(csv.substr(0, csv.find('\n')), row.CsvHeader);
        EXPECT_EQ(LineCount(csv), points.size() + 1) << csv;
        EXPECT_EQ(QImage(QString::fromStdString(name + ".png")).size(), row.Picture);

        const TCliResult c =
            RunCli({"compare", name + ".json", name + ".json", "--json", File("compare.json")});
        ASSERT_EQ(c.Code, 0) << c.Err;
        EXPECT_EQ(c.Out.rfind(row.Verb + ": ", 0), 0u) << c.Out;
        ExpectMentions(c.Out, row.CompareLabels);
        const json comparison = json::parse(ReadFileText(File("compare.json")));
        EXPECT_EQ(comparison["rows"].size(), points.size());
        size_t compared = 0;
        for (const json& mean : comparison["geometric_means"]) {
            EXPECT_DOUBLE_EQ(mean["ratio"].get<double>(), 1.0) << mean.dump();
            compared += mean["points"].get<size_t>();
        }
        EXPECT_EQ(compared, points.size()) << comparison["geometric_means"].dump();
    }
}

} // namespace
