// vemra-cli compare on files: JSON and report files in any pairing, the table and the JSON,
// extreme values, and the refusals.

#include "app/CompareCommand.h"
#include "resultfile/Compare.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"
#include "tests/support/Mentions.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;

// The search resumes one character past each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The words passed below hold one newline, at their end, so their matches cannot
// overlap.
size_t Occurrences(const std::string& Text, const std::string& Word) {
    size_t n = 0;
    for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1))
        ++n;
    return n;
}

// GoogleTest builds a fresh fixture for each test, so each one gets its own folder with its own
// edited copies of the corpus files. The corpus is read but not written; whatever a test changes
// or creates belongs under Dir.
class CompareFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the trailing X's, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vemra-compare-XXXXXX";
        Dir = mkdtemp(pattern);

        // A later latency sweep: 4K 10 % slower, 4.8K 0.1 % faster (within the noise), the
        // largest size not measured.
        json sweep = json::parse(ReadFileText(Corpus + "/json/latency-sweep.json"));
        // With 1.216 ns in the base, 4K becomes 1.338 ns. The +10 % exceeds that row's noise of
        // 1.8 %, which makes it the one row marked worse.
        sweep["points"][0]["ns"] = sweep["points"][0]["ns"].get<double>() * 1.10;
        sweep["points"][1]["ns"] = sweep["points"][1]["ns"].get<double>() * 0.999;
        // The base sweep has 33 points, so 32 remain to be compared and one is reported as being
        // only in the base.
        sweep["points"].erase(sweep["points"].size() - 1);
        // Sequential against random is still compared, with a note about the differing settings.
        // The "page" file below is refused instead, so the two edits test different sides of that
        // rule.
        sweep["settings"]["pattern"] = "sequential";
        sweep["clock"]["warnings"] = {"the time-stamp counter is not invariant"};
        Write("sweep-new.json", sweep.dump());

        // A sweep of other sizes only.
        for (json& p : sweep["points"])
            p["bytes"] = p["bytes"].get<uint64_t>() + 64;
        // This continues from the document edited above. Moving each size by 64 bytes leaves none
        // equal to a base size, so the file is valid but shares no point with the base.
        Write("sweep-other-sizes.json", sweep.dump());

        // A sweep whose first point took longer than any load can.
        json absurd = json::parse(ReadFileText(Corpus + "/json/latency-sweep.json"));
        // 1e308 is still a finite double and survives the JSON round trip, so the refusal has to
        // come from a check on the figure's range and not from the parser.
        absurd["points"][0]["ns"] = 1e308;
        Write("sweep-absurd.json", absurd.dump());

        // The same sizes chased one page at a time, and a pattern no sweep writes.
        json paged = json::parse(ReadFileText(Corpus + "/json/latency-sweep.json"));
        paged["settings"]["pattern"] = "page";
        Write("sweep-page.json", paged.dump());
        paged["settings"]["pattern"] = "stride:7";
        Write("sweep-stride-7.json", paged.dump());

        // A later bandwidth report: the first iteration 20 % faster.
        std::string report = ReadFileText(Corpus + "/report/bandwidth.txt");
        // The report writes dots between thousands and a comma before the decimals. Both figures
        // are 16 characters long, so the columns stay aligned. If the corpus figure changes, find
        // returns npos and replace throws, which fails the setup at once.
        report.replace(report.find("2.162.695.596,48"), 16, "2.595.234.715,78");
        Write("bandwidth-new.txt", report);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it. Writing a name again replaces the earlier content.
    void Write(const std::string& Name, const std::string& Text) {
        std::ofstream(Dir + "/" + Name, std::ios::binary) << Text;
    }
    std::string Dir;
};

TEST_F(CompareFiles, PairsOfFilesCompareOrAreRefusedInOneLine) {
    const std::string json = Corpus + "/json/", report = Corpus + "/report/";
    // clang-format off
    const struct {
        const char* name;
        std::string base, now;
        int status;
        size_t rows;                   // compared points
        size_t better;                 // rows marked better
        size_t worse;                  // rows marked worse
        double geomean;                // of new / base
        std::vector<std::string> said; // on Out (status 0) or Err (status 1)
    } cases[] = {
        {"json/json", json + "latency-sweep.json", Dir + "/sweep-new.json", 0, 32, 0, 1,
         std::exp((std::log(1.10) + std::log(0.999)) / 32),
         {"settings differ", "pattern random in base, sequential in new"}},
        {"report/report", report + "bandwidth.txt", Dir + "/bandwidth-new.txt", 0, 20, 1, 0,
         std::pow(2595234715.78 / 2162695596.48, 1.0 / 20), {"iteration"}},
        {"report/json", report + "latency-graph.txt", json + "latency-graph.json", 0, 512, 128, 0,
         std::pow(1.05, 0.25), {"size (kB)"}},
        {"json/json of the fixed test's figures", json + "overhead.json", json + "overhead.json", 0,
         1, 0, 0, 1, {"seconds"}},
        {"different tests", json + "latency-sweep.json", json + "bandwidth-sweep.json", 1, 0, 0, 0,
         0, {"different tests", "latency-sweep and bandwidth-sweep"}},
        {"report against another test", report + "bandwidth.txt", json + "latency-graph.json", 1, 0,
         0, 0, 0, {"different tests", "bandwidth and latency-graph"}},
        {"no common point", json + "latency-sweep.json", Dir + "/sweep-other-sizes.json", 1, 0, 0,
         0, 0, {"no point in common"}},
        {"unreadable", json + "latency-sweep.json", Dir + "/missing.json", 1, 0, 0, 0, 0,
         {"missing.json: ", "No such file or directory"}},
        {"another chase pattern", json + "latency-sweep.json", Dir + "/sweep-page.json", 1, 0, 0, 0,
         0, {"different patterns", "random in base, page in new"}},
        {"a pattern no sweep writes", json + "latency-sweep.json", Dir + "/sweep-stride-7.json", 1,
         0, 0, 0, 0, {"\"pattern\"", "\"stride:7\""}},
        {"absurd figure", json + "latency-sweep.json", Dir + "/sweep-absurd.json", 1, 0, 0, 0, 0,
         {"sweep-absurd.json: ", "point 1", "\"ns\"", "1e+308"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out, err;
        const std::string jsonOut = Dir + "/comparison.json";
        std::filesystem::remove(jsonOut);
        EXPECT_EQ(RunCompare(c.base, c.now, jsonOut, out, err), c.status) << err.str();
        if (c.status != 0) {
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(Occurrences(err.str(), "\n"), 1u) << err.str();
            ExpectMentions(err.str(), c.said);
            EXPECT_FALSE(std::filesystem::exists(jsonOut));
            continue;
        }
        EXPECT_EQ(err.str(), "");
        const std::string text = out.str();
        ExpectMentions(text, c.said);
        EXPECT_EQ(Occurrences(text, "  better\n"), c.better) << text;
        EXPECT_EQ(Occurrences(text, "  worse\n"), c.worse) << text;
        EXPECT_NE(text.find("geometric mean of new / base over " + std::to_string(c.rows) +
                            (c.rows == 1 ? " point: " : " points: ")),
                  std::string::npos)
            << text;

        const auto written = json::parse(ReadFileText(jsonOut));
        EXPECT_EQ(written.at("format"), "vemra-comparison");
        EXPECT_EQ(written.at("rows").size(), c.rows);
        EXPECT_NEAR(written.at("geometric_mean_ratio").get<double>(), c.geomean, 1e-6);
        // A test of one kind of figure has one mean, over every row.
        ASSERT_EQ(written.at("geometric_means").size(), 1u);
        EXPECT_EQ(written["geometric_means"][0].at("figures"), "all");
        EXPECT_EQ(written["geometric_means"][0].at("points"), c.rows);
        EXPECT_NEAR(written["geometric_means"][0].at("ratio").get<double>(), c.geomean, 1e-6);
    }
}

TEST_F(CompareFiles, TheTableShowsEachPointWithItsChangeAndTheNotes) {
    std::ostringstream out, err;
    ASSERT_EQ(
        RunCompare(Corpus + "/json/latency-sweep.json", Dir + "/sweep-new.json", "", out, err), 0);
    const std::string text = out.str();
    // rfind with position 0 can match at the start of the text and nowhere else, so this tests for
    // a prefix.
    EXPECT_EQ(text.rfind("latency-sweep: ", 0), 0u) << text;
    EXPECT_NE(text.find("(lower is better)\n"), std::string::npos);
    EXPECT_NE(text.find("size    base ns  new ns     change    noise\n"), std::string::npos)
        << text;
    // The newline in front pins the size to the start of a line, so a longer size ending in "4K"
    // cannot match. The spacing is part of the check, and a change of column widths has to be made
    // here too.
    EXPECT_NE(text.find("\n4K        1.216   1.338   +10.00 %    1.8 %  worse\n"),
              std::string::npos)
        << text;
    // 1.233 x 0.999 is 1.232 after rounding. The change of -0.10 % lies inside the 1.6 % noise, so
    // the line ends right after the noise with no mark.
    EXPECT_NE(text.find("\n4.8K      1.233   1.232    -0.10 %    1.6 %\n"), std::string::npos);
    EXPECT_NE(text.find("note: new run's clock: the time-stamp counter is not invariant\n"),
              std::string::npos);
    EXPECT_NE(text.find("note: 1 point only in base, 0 only in new, not compared\n"),
              std::string::npos);
    // Files without samples: the spread rule decided, and the table says so.
    EXPECT_NE(text.find("marked by the spread rule"), std::string::npos) << text;
}

TEST_F(CompareFiles, JsonToStandardOutputReplacesTheTable) {
    std::ostringstream out, err;
    const std::string report = Corpus + "/report/bandwidth.txt";
    ASSERT_EQ(RunCompare(report, Dir + "/bandwidth-new.txt", "-", out, err), 0);
    const json comparison = json::parse(out.str());
    EXPECT_EQ(comparison.at("test"), "bandwidth");
    EXPECT_EQ(comparison.at("higher_is_better"), true);
    EXPECT_EQ(comparison.at("base").at("kind"), "report");
    EXPECT_EQ(comparison.at("rows")[0].at("mark"), "better");
    EXPECT_NEAR(comparison.at("rows")[0].at("change_percent").get<double>(), 20, 1e-6);

    // A comparison over one of its inputs is refused before anything is read: the input
    // stays as it was.
    const std::string base = Dir + "/bandwidth-base.txt";
    std::filesystem::copy_file(report, base);
    std::filesystem::create_hard_link(base, Dir + "/hard.txt");
    for (const std::string& over : {base, Dir + "/hard.txt"}) {
        std::ostringstream out1, err1;
        EXPECT_EQ(RunCompare(base, Dir + "/bandwidth-new.txt", over, out1, err1), 2);
        EXPECT_EQ(out1.str(), "");
        EXPECT_EQ(Occurrences(err1.str(), "\n"), 1u) << err1.str();
        EXPECT_EQ(err1.str().rfind("vemra-cli: --json " + over + ": ", 0), 0u) << err1.str();
        ExpectMentions(err1.str(), {"BASE " + base});
        EXPECT_EQ(ReadFileText(base), ReadFileText(report));
    }

    // A comparison that cannot be written says why and fails.
    std::ostringstream out2, err2;
    EXPECT_EQ(RunCompare(report, report, Dir + "/no/such/folder.json", out2, err2), 1);
    EXPECT_NE(err2.str().find("No such file or directory"), std::string::npos) << err2.str();
}

// Values at the ends of what a valid file may hold: every figure stays finite (the JSON
// holds no null), the table no "inf" and no 300-digit column.
TEST_F(CompareFiles, ExtremeButValidValuesStayFiniteAndReadable) {
    const json graph = json::parse(ReadFileText(Corpus + "/json/latency-graph.json"));
    // Each call edits its own copy of the graph, so the values of one case do not leak into the
    // next. The first two points change and the rest stay equal on both sides.
    const auto withValues = [&](const std::string& Name, double First, double Second) {
        json doc = graph;
        doc["points"][0]["value"] = First;
        doc["points"][1]["value"] = Second;
        Write(Name, doc.dump());
        return Dir + "/" + Name;
    };
    // 5e-324 is the smallest positive double and 1.7e308 is close to the largest. 1e300 / 1e-300
    // overflows, and 5e-324 / 1.7e308 underflows to 0, whose logarithm is minus infinity. The last
    // row puts very large and very small figures into one table.
    const struct {
        double Base0, Base1, New0, New1;
    } cases[] = {
        {1e-300, 1e300, 1e300, 1e-300},
        {5e-324, 1.7e308, 1.7e308, 5e-324},
        {1.7e308, 1.7e308, 5e-324, 5e-324},
        {1e15, 3e-9, 2e15, 3e-9},
    };
    for (const auto& c : cases) {
        // to_string prints six decimals and no exponent, so a failing case shows 1e-300 as
        // 0.000000 and 1e300 as 301 digits.
        SCOPED_TRACE(std::to_string(c.Base0) + " " + std::to_string(c.New0));
        const std::string base = withValues("base.json", c.Base0, c.Base1);
        const std::string now = withValues("new.json", c.New0, c.New1);
        std::ostringstream out, err;
        ASSERT_EQ(RunCompare(base, now, Dir + "/c.json", out, err), 0) << err.str();
        const std::string written = ReadFileText(Dir + "/c.json");
        // The JSON library writes infinities and NaN as null, so a text without that word holds no
        // such number anywhere, including fields not named below.
        EXPECT_EQ(written.find("null"), std::string::npos) << written.substr(0, 2000);
        const json doc = json::parse(written);
        for (const json& row : doc["rows"])
            for (const char* field : {"base", "new", "change_percent", "noise_percent"})
                EXPECT_TRUE(row.at(field).is_number()) << row.dump();
        EXPECT_TRUE(std::isfinite(doc["geometric_mean_ratio"].get<double>()));
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            // A value of 1e300 printed without an exponent would take 301 digits by itself, so
            // this limit catches a column that falls back to plain notation.
            EXPECT_LT(line.size(), 120u) << line;
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        }
    }
    // Huge changes are written with an exponent.
    std::ostringstream out, err;
    ASSERT_EQ(
        RunCompare(withValues("a.json", 1e-300, 1), withValues("b.json", 1e300, 1), "", out, err),
        0);
    EXPECT_NE(out.str().find("1.000e-300"), std::string::npos) << out.str();
    // The true change is about 1e602 %, beyond a double, so the table shows the largest double,
    // 1.798e+308, in its place.
    EXPECT_NE(out.str().find("  +1.798e+308 %    3.0 %  better\n"), std::string::npos) << out.str();
}

// A mean past the largest double is still written as a number, never "+inf %".
TEST_F(CompareFiles, AMeanBeyondTheLargestNumberIsNoInfinity) {
    json overhead = json::parse(ReadFileText(Corpus + "/json/overhead.json"));
    // The inner pair of a string and a value makes the library build an object, so this replaces
    // the whole summary with one figure.
    overhead["summary"] = {{"seconds", 5e-324}};
    Write("tiny.json", overhead.dump());
    overhead["summary"] = {{"seconds", 1.7e308}};
    Write("huge.json", overhead.dump());
    std::ostringstream out, err;
    ASSERT_EQ(RunCompare(Dir + "/tiny.json", Dir + "/huge.json", "", out, err), 0) << err.str();
    EXPECT_EQ(out.str().find("inf"), std::string::npos) << out.str();
    // 1.7e308 / 5e-324 is about 1e631. Both the ratio and its percentage must stop at the largest
    // double.
    EXPECT_NE(out.str().find("over 1 point: 1.798e+308 (+1.798e+308 %)\n"), std::string::npos)
        << out.str();
}

// A result of the fixed tests whose figures are all at or below 0 has nothing to compare, and
// says so rather than claiming different points were measured.
TEST_F(CompareFiles, AResultWithoutPositiveFiguresSaysSo) {
    json overhead = json::parse(ReadFileText(Corpus + "/json/overhead.json"));
    overhead["summary"] = {{"seconds", 0.0}, {"adjusted_seconds", -0.25}};
    Write("zero.json", overhead.dump());
    std::ostringstream out, err;
    EXPECT_EQ(RunCompare(Dir + "/zero.json", Dir + "/zero.json", "", out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Occurrences(err.str(), "\n"), 1u) << err.str();
    ExpectMentions(err.str(), {"vemra-cli: ", "nothing to compare", "base", "overhead", "above 0"});
}

} // namespace
