// Reading kept results back: the corpus files read as what they are, and every kind of
// broken input is refused with one line that says why.

#include "resultfile/ResultReader.h"
#include "resultfile/ResultJson.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"
#include "tests/support/Mentions.h"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;

// The reason ParseResultText gives, or "" when it accepts the text.
std::string Refusal(std::string_view Text) {
    // Another exception type is not caught here, so it passes through and fails the calling test.
    // An empty string stands for acceptance, so a refusal without a message would look like an
    // accepted text.
    try {
        ParseResultText(Text);
        return "";
    } catch (const ResultReadError& e) {
        return e.what();
    }
}

TEST(ResultReader, EveryCorpusFileReadsWithoutComplaint) {
    // Counted because a loop over an empty folder would pass without reading anything. The tests
    // below name two reports and four JSON files, which makes the six expected at the end.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Corpus)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_NO_THROW(ReadResultFile(entry.path())) << entry.path();
    }
    EXPECT_GE(files, 6u);
}

// The points of a result that has one series, in order.
const std::vector<vemra::model::Point>& Points(const vemra::model::Result& R) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one. A wrong count is recorded and the caller goes
    // on.
    EXPECT_EQ(R.series.size(), 1u);
    // Static, so that the reference handed back for a result without series stays valid after the
    // return. In the other case the reference points into R, which has to outlive it.
    static const std::vector<vemra::model::Point> none;
    return R.series.empty() ? none : R.series[0].points;
}

TEST(ResultReader, ReportsReadInTheLocaleTheyWereWrittenIn) {
    const vemra::model::Result latency = ReadResultFile(Corpus + "/report/latency-graph.txt");
    EXPECT_EQ(latency.test, "latency-graph");
    EXPECT_EQ(latency.source, "report");
    EXPECT_TRUE(vemra::model::FindTest(latency.test)->higher_is_better);
    EXPECT_EQ(latency.created, "12/15/2026, Time: 02:05:09 PM");
    // Fatal, because the lines below index the first and the last point. The labels run from 8 in
    // steps of 8, so point 512 carries 512 * 8 = 4096.
    ASSERT_EQ(Points(latency).size(), 512u);
    EXPECT_EQ(Points(latency)[0].label, "8");
    // Compared for exact equality: the grouped text has to come out as the same double the
    // compiler makes of the literal, with no rounding error from reading the digits in parts.
    EXPECT_EQ(Points(latency)[0].best, 60570151.95); // "60,570,151.95"
    EXPECT_EQ(Points(latency)[511].label, "4096");
    EXPECT_FALSE(Points(latency)[0].has_cv);

    // "." groups thousands and "," marks the decimals.
    const vemra::model::Result bandwidth = ReadResultFile(Corpus + "/report/bandwidth.txt");
    EXPECT_EQ(bandwidth.test, "bandwidth");
    ASSERT_EQ(Points(bandwidth).size(), 20u);
    EXPECT_EQ(Points(bandwidth)[0].label, "1");
    // With the separators read the other way round this text would be no number at all, so the
    // reader has to settle the locale before it reads a row.
    EXPECT_EQ(Points(bandwidth)[0].best, 2162695596.48); // "2.162.695.596,48"
    EXPECT_EQ(Points(bandwidth)[19].label, "20");
}

TEST(ResultReader, JsonFilesOfEachTestRead) {
    const struct {
        const char* file;
        const char* test;
        size_t series;
        // Points of all the series together: bandwidth-sweep holds 24 in its 6 series.
        size_t points;
        vemra::model::SeriesKey first_key;
        // A point is keyed by a number or by a label. The sweeps have x and an empty label;
        // latency-graph and overhead have x = 0 and a label.
        uint64_t first_x;
        const char* first_label;
    } cases[] = {
        {"latency-sweep.json",
         "latency-sweep",
         1,
         33,
         {"latency-sweep", "", 0, "random", "4k"},
         4096,
         ""},
        {"bandwidth-sweep.json",
         "bandwidth-sweep",
         6,
         24,
         {"bandwidth-sweep", "read", 1, "", ""},
         16384,
         ""},
        {"latency-graph.json", "latency-graph", 1, 512, {"latency-graph", "", 0, "", ""}, 0, "8"},
        // Its figure is the summary's.
        {"overhead.json", "overhead", 1, 1, {"overhead", "", 0, "", ""}, 0, "seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const vemra::model::Result d = ReadResultFile(Corpus + "/json/" + c.file);
        EXPECT_EQ(d.source, "json");
        EXPECT_EQ(d.test, c.test);
        // Fatal, because the checks below look into the first series.
        ASSERT_EQ(d.series.size(), c.series);
        EXPECT_EQ(d.PointCount(), c.points);
        EXPECT_EQ(d.series[0].key, c.first_key);
        EXPECT_EQ(d.series[0].points[0].x, c.first_x);
        EXPECT_EQ(d.series[0].points[0].label, c.first_label);
        EXPECT_EQ(d.vemra_version, "0.61");
        EXPECT_TRUE(d.complete);
    }
}

// Text with the first number after Key replaced by Number.
std::string WithNumber(std::string Text, const std::string& Key, const std::string& Number) {
    // Key has to occur in Text and include the colon, with the number right behind it, as dump()
    // writes without indentation. The number ends at the next comma or closing brace: with Key
    // "ns": the text "ns":1.5,"cv" becomes "ns":1e999,"cv". The edit is made on text because a
    // double cannot hold 1e999, so a json value could not carry it to dump().
    const size_t at = Text.find(Key) + Key.size();
    Text.replace(at, Text.find_first_of(",}", at) - at, Number);
    return Text;
}

// A valid document to break, one change at a time.
json Valid() {
    // Parsed anew at each call, so a change made for one case does not reach the next.
    return json::parse(ReadFileText(Corpus + "/json/latency-sweep.json"));
}

TEST(ResultReader, EveryEnvelopeFieldIsRequiredWithItsType) {
    const json valid = Valid();
    // The unchanged document has to be accepted first. Otherwise the refusals below could come
    // from something other than the field being changed.
    ASSERT_EQ(Refusal(valid.dump()), "");
    for (const auto& [name, value] : valid.items()) {
        SCOPED_TRACE(name);
        // A fresh copy for each field, which also leaves the object being iterated untouched.
        json missing = valid;
        missing.erase(name);
        EXPECT_NE(Refusal(missing.dump()).find("\"" + name + "\""), std::string::npos)
            << Refusal(missing.dump());

        // Each field as something of another type.
        json wrong = valid;
        // A text becomes the number 7, and a value of another type becomes the text "7". The type
        // is therefore wrong for numbers, booleans, lists and objects alike.
        wrong[name] = value.is_string() ? json(7) : json("7");
        EXPECT_NE(Refusal(wrong.dump()).find(name), std::string::npos) << Refusal(wrong.dump());
    }
}

TEST(ResultReader, BrokenJsonIsRefusedWithItsReason) {
    // Compact text, for the cases that damage the bytes themselves: one is cut in half, another
    // gets a number that no double holds.
    const std::string valid = Valid().dump();
    // Changes the parsed document and writes it out again, so these cases stay well-formed JSON
    // and have to be refused for their content.
    const auto with = [](const std::function<void(json&)>& Change) {
        json doc = Valid();
        Change(doc);
        return doc.dump();
    };
    // Reasons count points from 1, so a change to points[3] is reported as point 4. Byte positions
    // count from 1 too: in {"format": 1,} the closing brace is byte 14, the first byte that cannot
    // follow. The format name with a line feed in it has to be echoed with "?" in its place.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty file"},
        {"blanks", " \n\t ", "nothing but blanks"},
        {"plain text", "hello", "neither a vemra-result JSON file nor a data report"},
        {"syntax", "{\"format\": vemra}", "not JSON: syntax error at byte"},
        {"truncated", valid.substr(0, valid.size() / 2), "truncated"},
        {"wrong at the last byte", "{\"format\": 1,}", "not JSON: syntax error at byte 14"},
        {"a list", "[1, 2]", "not a vemra result: the JSON is a list"},
        {"no format", "{\"test\": \"x\"}", "not a vemra result: the JSON has no \"format\""},
        {"another format", with([](json& d) { d["format"] = "other\nthing"; }),
         "another format: \"other?thing\""},
        {"newer", with([](json& d) { d["format_version"] = 3; }),
         "format_version 3 is newer than this vemra reads (2)"},
        {"samples not a list", with([](json& d) { d["points"][0]["samples"] = 1.5; }),
         "point 1: \"samples\" is a number, not a list"},
        {"a text sample", with([](json& d) {
             // A braced list assigned to a json value makes a JSON list, here a number followed by
             // a text. The first sample is good, so the reader has to look past it.
             d["points"][1]["samples"] = {1.5, "2"};
         }),
         "point 2: a sample is not a finite number of at least 0"},
        {"a negative sample", with([](json& d) { d["points"][1]["samples"] = {-1.5}; }),
         "point 2: a sample is not a finite number of at least 0"},
        {"version 0", with([](json& d) { d["format_version"] = 0; }), "format_version 0 is not"},
        {"fractional version", with([](json& d) { d["format_version"] = 1.5; }),
         "\"format_version\" is not a whole number"},
        {"unknown test", with([](json& d) { d["test"] = "spin"; }), "unknown test \"spin\""},
        {"negative ns", with([](json& d) { d["points"][3]["ns"] = -1.5; }),
         "point 4: \"ns\" is negative"},
        {"zero ns", with([](json& d) { d["points"][0]["ns"] = 0; }), "point 1: \"ns\" is 0"},
        {"negative bytes", with([](json& d) { d["points"][0]["bytes"] = -4096; }),
         "point 1: \"bytes\" is negative"},
        {"fractional bytes", with([](json& d) { d["points"][0]["bytes"] = 4096.5; }),
         "\"bytes\" is a number, not a whole number"},
        {"text cv", with([](json& d) { d["points"][1]["cv"] = "0.1"; }),
         "point 2: \"cv\" is a text, not a number"},
        {"missing ns", with([](json& d) { d["points"][2].erase("ns"); }), "point 3 has no \"ns\""},
        {"point not an object", with([](json& d) { d["points"][0] = 5; }),
         "point 1 is a number, not an object"},
        {"duplicate", with([](json& d) { d["points"][1]["bytes"] = d["points"][0]["bytes"]; }),
         "point 2 repeats an earlier point (4K)"},
        {"settings", with([](json& d) { d["settings"].erase("pattern"); }),
         "settings has no \"pattern\""},
        {"clock warnings", with([](json& d) { d["clock"]["warnings"] = {1}; }),
         "clock: a warning is a number"},
        {"NaN", "{\"format\": NaN}", "not JSON"},
        {"overflow", WithNumber(valid, "\"ns\":", "1e999"), "not JSON: a number is out of range"},
        {"too many values",
         "[" +
             [] {
                 // The loop adds 1,000,001 empty objects, each with a comma, and the closing part
                 // adds one more without. The text is thus valid JSON, and only the number of its
                 // values can be the cause of the refusal.
                 std::string many;
                 for (int i = 0; i < 1'000'001; ++i)
                     many += "{},";
                 return many;
             }() +
             "{}]",
         "more than 1000000 values"},
        {"deep", std::string(100000, '[') + std::string(100000, ']'), "nested more than 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = Refusal(c.text);
        // The reason need only be contained in the message, so a case can name just the part that
        // matters to it.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Checked for each case, as a message that echoes the input could otherwise carry the
        // input's line breaks along.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

// A file of Test with one series of Key and points (x, best), as the writer writes it.
std::string Written(const std::string& Test, vemra::model::SeriesKey Key,
                    const std::vector<std::pair<uint64_t, double>>& Points,
                    nlohmann::json Settings = nlohmann::json::object()) {
    vemra::model::Result r;
    r.test = Test;
    r.complete = true;
    r.settings = std::move(Settings);
    // Replaces whatever the caller put in the key's first member, so the cases below leave it
    // empty.
    Key.test = Test;
    for (const auto& [x, best] : Points) {
        vemra::model::Point p;
        p.x = x;
        p.best = p.median = best;
        // Two samples, the second one percent above the first: a best of 20 gives 20 and 20.2.
        // Both scale with best, so an out-of-range best has out-of-range samples too, and the
        // cases below that expect the figure itself to be named also fix that it is judged before
        // the samples.
        p.samples = {best, best * 1.01};
        // Gives the point each extra field its test defines, so that a missing field is not what
        // gets the file refused. Test has to be a name FindTest knows, as the result is
        // dereferenced.
        for (const char* extra : vemra::model::FindTest(Test)->extra_fields)
            p.extra.emplace_back(extra, 1.0);
        r.SeriesOf(Key).points.push_back(p);
    }
    return ResultJson(r).dump();
}

// Figures no measurement gives are refused like any other bad value, naming the point: a
// latency past a second, samples of 0, a pair of processors that is one processor.
TEST(ResultReader, FiguresNoMeasurementGivesAreRefused) {
    const auto with = [](const std::function<void(json&)>& Change) {
        json doc = Valid();
        Change(doc);
        return doc.dump();
    };
    // Passed by the summary cases only; the others keep the empty object that Written takes by
    // default.
    const json summarySettings = {{"rows", json::array()}, {"threads", 1}};
    // The upper limit belongs to the range: 1e9 ns is accepted and 2e9 is refused. For a summary
    // the limit follows the key's second member, so 1e12 under "latency" is held against 1e9 ns
    // and 1e7 under "read" against 1e6 GB/s. In core-to-core x is the other processor of the pair:
    // with 2 in the key, x = 2 is refused while 1 and 3 pass.
    const struct {
        const char* name;
        std::string text;
        const char* reason; // "" for accepted
    } cases[] = {
        {"ns of 1e308", with([](json& d) { d["points"][0]["ns"] = 1e308; }),
         "point 1: \"ns\" is 1e+308, not a measured figure (0.001 to 1e+09 ns)"},
        {"median of 1e-300", with([](json& d) { d["points"][2]["ns_median"] = 1e-300; }),
         "point 3: \"ns_median\" is 1e-300, not a measured figure (0.001 to 1e+09 ns)"},
        {"samples of 0", with([](json& d) {
             d["points"][1]["samples"] = {0, 0, 0};
         }),
         "point 2: a sample is 0"},
        {"one sample of 0", with([](json& d) {
             // A single 0 behind a good sample is enough for a refusal.
             d["points"][1]["samples"] = {1.5, 0};
         }),
         "point 2: a sample is 0"},
        {"a sample past a second", with([](json& d) {
             d["points"][1]["samples"] = {1.5, 2e9};
         }),
         "point 2: a sample is 2e+09, not a measured figure (0.001 to 1e+09 ns)"},
        {"a second exactly", with([](json& d) { d["points"][0]["ns"] = 1e9; }), ""},
        {"bandwidth of 1e7 GB/s",
         Written("bandwidth-sweep", {"", "copy", 1, "", ""}, {{16384, 20}, {32768, 1e7}}),
         "point 2: \"gb_s\" is 1e+07, not a measured figure (1e-06 to 1e+06 GB/s)"},
        {"core-to-core from 2 to 2",
         Written("core-to-core", {"", "ping-pong", 0, "", "", 2}, {{1, 80}, {2, 75}}),
         "point 2: a pair from processor 2 to itself"},
        {"core-to-core from 2 to 1 and 3",
         Written("core-to-core", {"", "ping-pong", 0, "", "", 2}, {{1, 80}, {3, 75}}), ""},
        {"summary latency of 1e12 ns",
         Written("summary", {"", "latency", 1, "", ""}, {{4096, 1}, {1 << 20, 1e12}},
                 summarySettings),
         "point 2: \"value\" is 1e+12, not a measured figure (0.001 to 1e+09 ns)"},
        {"summary bandwidth of 1e7 GB/s",
         Written("summary", {"", "read", 1, "", ""}, {{4096, 1e7}}, summarySettings),
         "point 1: \"value\" is 1e+07, not a measured figure (1e-06 to 1e+06 GB/s)"},
        {"summary latency of 5e5 ns and bandwidth of 5e5 GB/s",
         Written("summary", {"", "latency", 1, "", ""}, {{4096, 5e5}}, summarySettings), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole message is compared here, not a part of it, so rewording one of these reasons
        // means changing this table as well.
        EXPECT_EQ(Refusal(c.text), c.reason);
    }
}

// The corpus reports with one change: a function of the text.
std::string Edited(const char* File, const std::function<void(std::string&)>& Change) {
    // Read as raw bytes, so the edits see the carriage returns and can cut between or behind them.
    std::string text = ReadFileText(Corpus + "/report/" + File);
    Change(text);
    return text;
}

void ReplaceFirst(std::string& Text, const std::string& From, const std::string& To) {
    const size_t at = Text.find(From);
    // An edit that finds nothing must fail, or the case would go on with an unchanged report. The
    // assertion leaves only this helper; the test runs on, already marked as failed.
    ASSERT_NE(at, std::string::npos) << From;
    Text.replace(at, From.size(), To);
}

TEST(ResultReader, BrokenReportsAreRefusedWithTheirReason) {
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"cut in a row",
         Edited("latency-graph.txt", [](std::string& t) { t.resize(t.size() - 5); }),
         "truncated: line 529 has no line end"},
        {"cut after a row",
         Edited("latency-graph.txt",
                [](std::string& t) { t.resize(t.rfind("\r\n", t.size() - 3) + 2); }),
         "row count does not match: the latency graph has 512 rows, this report 511"},
        {"a broken row",
         Edited("latency-graph.txt", [](std::string& t) { ReplaceFirst(t, " 16.00\t", "X"); }),
         "row 2 (line 19) is broken: no tab"},
        {"rows out of place",
         Edited("latency-graph.txt",
                [](std::string& t) { ReplaceFirst(t, " 16.00\t", " 24.00\t"); }),
         "row 2 (line 19): 24.00 where 16 belongs"},
        {"a row too many",
         Edited("latency-graph.txt", [](std::string& t) { t += "4,104.00\t   1.00\r\n"; }),
         "more than 512 rows"},
        {"NAN",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "2.162.695.596,48", "NAN"); }),
         "row 1 (line 18) is broken: NAN is not a number"},
        {"negative",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "2.162.695.596,48", "-2.162.695.596,48"); }),
         "row 1 (line 18): the value is negative"},
        {"zero",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "2.162.695.596,48", "0,00"); }),
         "the value is 0"},
        {"separators of another locale",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "2.981.735.887,44", "2,981,735,887.44"); }),
         "row 2 (line 19) is broken"},
        {"bad grouping",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "2.981.735.887,44", "2.98.735.887,44"); }),
         "row 2 (line 19) is broken"},
        {"a number too long for a report",
         Edited("bandwidth.txt",
                [](std::string& t) {
                    // Builds a 2, then 100,000 groups of three zeros, then the decimals: about
                    // 400,000 characters, correctly grouped. It has to be refused for its length,
                    // and the message may quote only the beginning.
                    std::string groups;
                    for (int i = 0; i < 100000; ++i)
                        groups += ".000";
                    ReplaceFirst(t, "2.981.735.887,44", "2" + groups + ",44");
                }),
         "row 2 (line 19) is broken: 2.000.000.000.000.000.000.000.000.000.00... is not a number"},
        {"one decimal",
         Edited("bandwidth.txt", [](std::string& t) { ReplaceFirst(t, "887,44", "887,4"); }),
         "is broken"},
        {"rows that the results deny",
         Edited("bandwidth.txt", [](std::string& t) { t.resize(t.rfind(" 20,00\t")); }),
         "the average and the copy time give 20 iterations, this report has 19 rows"},
        {"no rows", Edited("bandwidth.txt", [](std::string& t) { t.resize(t.find("  1,00\t")); }),
         "a bandwidth report has at least one row"},
        {"another title", "Memory Latency Output File, almost\r\n", "no report title"},
        {"no date",
         Edited("bandwidth.txt", [](std::string& t) { ReplaceFirst(t, "Date: ", "Datum: "); }),
         "line 2 is not the date"},
        {"wrong heading",
         Edited("bandwidth.txt",
                [](std::string& t) {
                    // Only the heading changes; the title and the rows stay those of a bandwidth
                    // report, so the refusal has to come from the two disagreeing.
                    ReplaceFirst(t, "Iteration  B/s     ", "Size(kB)  Assignments / s");
                }),
         "line 16 is not the heading of a bandwidth report"},
        {"no ruler",
         Edited("bandwidth.txt",
                [](std::string& t) { ReplaceFirst(t, "========  ===============", "="); }),
         "no heading of the rows"},
        {"header only", "Memory Latency Output File\r\nDate: x\r\n", "truncated: no line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = Refusal(c.text);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST(ResultReader, ReportsWithoutTheMachineOrWithLineFeedsAloneStillRead) {
    // A failed description of the machine leaves out lines 4 to 13.
    const std::string shortHeader = Edited("bandwidth.txt", [](std::string& t) {
        t.erase(t.find("CPU Name:"), t.find("\r\n\r\nAvg bw") + 2 - t.find("CPU Name:"));
    });
    EXPECT_EQ(Refusal(shortHeader), "");
    std::string unix = ReadFileText(Corpus + "/report/latency-graph.txt");
    // Removes the carriage returns throughout, so no line end of the old kind is left to guide the
    // reader.
    std::erase(unix, '\r');
    EXPECT_EQ(ParseResultText(unix).PointCount(), 512u);
    // After the fixed latency test, line 15 holds its texts and says nothing about the rows.
    const std::string other = Edited("bandwidth.txt", [](std::string& t) {
        const size_t at = t.find("Avg bw:");
        t.replace(at, t.find("\r\n", at) - at,
                  "Adjusted time: 5,3584 seconds, , Finished in 8,5000 seconds");
    });
    EXPECT_EQ(Refusal(other), "");
}

class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose in place of the X's. Dir then
        // takes a copy, as the array ends with this function.
        char pattern[] = "/tmp/vemra-reader-XXXXXX";
        Dir = mkdtemp(pattern);
    }
    // Runs after a failed assertion in the test body too, and takes the large file and the pipe
    // away with the folder.
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Dir;

    // The counterpart of Refusal for a path: it goes through ReadResultFile, so the checks made on
    // the file itself are covered as well.
    std::string ReadError(const std::string& Path) {
        try {
            ReadResultFile(Path);
            return "";
        } catch (const ResultReadError& e) {
            return e.what();
        }
    }
};

TEST_F(ReaderFiles, FilesThatCannotBeResultsAreRefusedWithoutReadingThem) {
    // 100 MB, sparse: refused by its size before a byte is read.
    const std::string large = Dir + "/large.json";
    {
        const int fd = open(large.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Extends the empty file without writing data, so it takes next to no disk space.
        // 100,000,000 bytes are well over 64 MiB, which is 67,108,864.
        ASSERT_EQ(ftruncate(fd, 100'000'000), 0);
        close(fd);
    }

    // A named pipe without a writer would block an ordinary read.
    const std::string pipe = Dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string broken = Dir + "/broken.json";
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // file before the reader opens it. The closing brace is left out on purpose.
    std::ofstream(broken) << "{\"format\": \"vemra-result\"";

    // The path first, then why it is no result.
    const struct {
        std::string Path;
        std::vector<std::string> Facts;
    } cases[] = {
        {large, {"64 MiB"}},     {pipe, {"not a regular file"}},
        {Dir, {"folder"}},       {Dir + "/none.json", {"No such file or directory"}},
        {broken, {"truncated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const std::string error = ReadError(c.Path);
        // With a start position of 0, rfind can match only at the very beginning, so this asks
        // whether the message starts with the path and a colon.
        EXPECT_EQ(error.rfind(c.Path + ": ", 0), 0u) << error;
        ExpectMentions(error, c.Facts);
    }
}

} // namespace
