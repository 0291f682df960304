// The JSON documents: the envelope every test shares, the machine record, the sweeps'
// settings and points, and writing them safely.

#include "resultfile/ResultFile.h"
#include "resultfile/Machine.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"

#include "common/Errors.h"
#include "tests/support/FileText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;
namespace h = vemra::hierarchy;

// Fixture that gives each test a directory of its own and removes it with all its contents, so a
// file written by one test cannot change what another one reads.
class ResultWriting : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated suffix over the six X characters, so the pattern has to be
        // a writable array; a pointer to a string literal would not do.
        char pattern[] = "/tmp/vemra-resultfile-XXXXXX";
        Dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Dir;
};

// Three cache levels in the order level, type, bytes, line size, sharing processors. The numbers
// differ from level to level, so an entry that is mixed up or out of place shows in the comparison
// of the L3 record below.
h::Topology FixtureTopology() {
    h::Topology t;
    t.logical_processors = 8;
    t.caches = {{1, "data", 48 * 1024, 64, 2},
                {2, "unified", 1280 * 1024, 64, 2},
                {3, "unified", 12 * 1024 * 1024, 64, 8}};
    return t;
}

// Calls ResultDocument twice: once with a value for most parts, to see each arrive under its name,
// and once with null for all the optional ones, to see what stands in their place.
TEST(ResultDocument, EveryEnvelopeFieldIsPresentAndTyped) {
    ClockRecord clock;
    clock.calibrated_hz = 2.9e9;
    const json doc = ResultDocument("latency-sweep", false, {{"pages", "4k"}}, {{"processor", "x"}},
                                    clock, json::array({{{"bytes", 4096}}}), nullptr);
    // Closes the list: the eleven fields are all looked up below, so a twelfth one added to the
    // envelope fails here until this test knows it.
    EXPECT_EQ(doc.size(), 11u);
    EXPECT_EQ(doc.at("format"), "vemra-result");
    EXPECT_EQ(doc.at("format_version"), 2);
    // The JSON library compares 2 and 2.0 as equal, so the comparison above would also pass for a
    // floating-point version. The type needs its own check.
    EXPECT_TRUE(doc.at("format_version").is_number_integer());
    EXPECT_EQ(doc.at("vemra_version"), VEMRA_TEST_PROJECT_VERSION);
    EXPECT_EQ(doc.at("test"), "latency-sweep");
    EXPECT_EQ(doc.at("complete"), false);
    EXPECT_EQ(doc.at("settings").at("pages"), "4k");
    EXPECT_EQ(doc.at("machine").at("processor"), "x");
    EXPECT_EQ(doc.at("clock").at("calibrated_hz"), 2.9e9);
    EXPECT_TRUE(doc.at("points").is_array());
    EXPECT_TRUE(doc.at("summary").is_object()); // absent parts are empty, never null
    // The whole text has to match: seconds without a fraction, then a numeric offset such as
    // +05:30. A time in UTC has to end in +00:00, since a plain Z does not match.
    EXPECT_TRUE(std::regex_match(doc.at("created").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << doc.at("created");

    // A reader can then look into settings, machine and points without first asking whether they
    // are null.
    const json bare = ResultDocument("info", true, nullptr, nullptr, clock, nullptr, nullptr);
    EXPECT_TRUE(bare.at("settings").is_object());
    EXPECT_TRUE(bare.at("machine").is_object());
    EXPECT_TRUE(bare.at("points").is_array());
}

// The time zone belongs to the whole process, so the test saves TZ, changes it twice and puts it
// back. The checks are EXPECT and not ASSERT because a failed ASSERT would return before the
// restoring code and leave later tests in the wrong zone.
TEST(ResultDocument, CreatedCarriesTheOffsetFromUtc) {
    const char* saved = getenv("TZ");
    // Copies the text at once, since setenv may invalidate the pointer that getenv returned.
    // Further down the pointer serves just to tell an unset TZ from one that was set, perhaps to
    // an empty text.
    const std::string old = saved ? saved : "";
    setenv("TZ", "UTC-5:30", 1); // POSIX sign: 5:30 east of Greenwich
    // Makes the C library take up the new TZ; without it a local time conversion may go on using
    // the zone it read before.
    tzset();
    EXPECT_EQ(Iso8601(0), "1970-01-01T05:30:00+05:30");
    setenv("TZ", "UTC", 1);
    tzset();
    // One day, then 3661 seconds, which are one hour, one minute and one second: each part of the
    // time is 1, and the date moves to the 2nd.
    EXPECT_EQ(Iso8601(86400 + 3661), "1970-01-02T01:01:01+00:00");
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// MachineJsonFrom works on texts handed to it and not on the running system, so known texts can be
// checked against exact values. Only the last step of the test asks the real machine.
TEST(MachineRecord, FieldsComeFromTheKernelsTextsAndTheTopology) {
    MachineSources s;
    // "model" is also the beginning of "model name", so the two lines test that a key is matched
    // whole: the model has to be 158 and not the processor's name. The word "hypervisor" among the
    // flags is what makes that field true.
    s.cpu_info = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                 "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
                 "flags\t\t: fpu tsc hypervisor\n\nprocessor\t: 1\n";
    // MemFree stands first so that taking the first number in the text would fail. The kernel's kB
    // are units of 1024 bytes: 16318480 kB give 16710123520 bytes.
    s.mem_info = "MemFree:         1000 kB\nMemTotal:       16318480 kB\n";
    // NAME is also the end of PRETTY_NAME, and its line comes first; the distribution has to come
    // from the longer key, without the quotes.
    s.os_release = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    s.kernel = "Linux 6.1.0-28-amd64";
    s.huge_page_enabled = "always [madvise] never\n";
    const json m = MachineJsonFrom(s, FixtureTopology());
    EXPECT_EQ(m.at("processor"), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(m.at("vendor"), "GenuineIntel");
    EXPECT_EQ(m.at("family"), 6);
    EXPECT_EQ(m.at("model"), 158);
    EXPECT_EQ(m.at("stepping"), 10);
    EXPECT_EQ(m.at("logical_processors"), 8);
    EXPECT_EQ(m.at("memory_bytes"), 16318480ull * 1024);
    EXPECT_EQ(m.at("kernel"), "Linux 6.1.0-28-amd64");
    EXPECT_EQ(m.at("distribution"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(m.at("transparent_huge_pages"), "madvise");
    EXPECT_EQ(m.at("hypervisor"), true);
    ASSERT_EQ(m.at("caches").size(), 3u);
    // Compares the whole object, so a field added to or missing from a cache entry fails as well
    // as a wrong number.
    EXPECT_EQ(m.at("caches")[2], json({{"level", 3},
                                       {"type", "unified"},
                                       {"bytes", 12 * 1024 * 1024},
                                       {"line_bytes", 64},
                                       {"shared_by", 8}}));

    // 64-bit Arm: the processor and its maker from the core numbers; no x86 family numbers.
    MachineSources arm;
    // The name is put together from several lines: implementer 0x41 and part 0xd0b select Arm
    // Cortex-A76, variant 0x4 gives r4 and revision 0 gives p0.
    arm.cpu_info = "processor\t: 0\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
                   "CPU variant\t: 0x4\nCPU part\t: 0xd0b\nCPU revision\t: 0\n";
    const json a = MachineJsonFrom(arm, FixtureTopology());
    EXPECT_EQ(a.at("processor"), "Arm Cortex-A76 r4p0");
    EXPECT_EQ(a.at("vendor"), "Arm");
    EXPECT_TRUE(a.at("family").is_null());

    // Missing sources leave empty texts and null numbers, never a wrong figure.
    const json empty = MachineJsonFrom(MachineSources{}, h::Topology{});
    EXPECT_EQ(empty.at("processor"), "");
    EXPECT_TRUE(empty.at("family").is_null());
    EXPECT_TRUE(empty.at("memory_bytes").is_null());
    // An empty list and not null, so that code going through the caches needs no special case.
    EXPECT_EQ(empty.at("caches"), json::array());
    EXPECT_EQ(empty.at("transparent_huge_pages"), "");
    EXPECT_EQ(empty.at("hypervisor"), false);

    // The kernel lists all the modes and puts brackets around the active one. Without brackets no
    // mode can be told, and the result is empty rather than the first word.
    EXPECT_EQ(BracketedMode("[always] madvise never"), "always");
    EXPECT_EQ(BracketedMode("always madvise never"), "");

    // This machine's record has the same fields.
    const json live = MachineJson(FixtureTopology());
    // The values depend on the host, so just the names are compared, and in one direction: a field
    // of the fixed record that the live one lacks fails, an additional live field does not.
    for (const auto& [name, value] : m.items())
        EXPECT_TRUE(live.contains(name)) << name;
}

namespace model = vemra::model;

// Leaves the label and the additional fields at their defaults. The samples are taken by value and
// moved into the point, so a caller can pass a braced list.
model::Point SizedPoint(uint64_t X, double Best, double Median, double Cv,
                        std::vector<double> Samples) {
    model::Point p;
    p.x = X;
    p.best = Best;
    p.median = Median;
    p.cv = Cv;
    p.samples = std::move(Samples);
    return p;
}

// A point of this sweep is written without its pattern or page size, so the reader has to take
// both from the settings. They must therefore agree with the series key below, or the result read
// back would carry another key.
model::Result FixtureLatency() {
    model::Result r;
    r.test = "latency-sweep";
    r.complete = true;
    r.settings = {{"max_bytes", 1 << 20},    {"pages", "2m"},
                  {"pattern", "sequential"}, {"repeats", 3},
                  {"line_bytes", 64},        {"huge_page_bytes_obtained", 1 << 20},
                  {"block_bytes", 2 << 20}};
    // SeriesOf adds the series when the result has none with this key and returns a reference to
    // it, so the points assigned here land in the result itself.
    model::Series& s = r.SeriesOf({"latency-sweep", "", 0, "sequential", "2m"});
    s.points = {SizedPoint(4096, 1.21, 1.25, 0.004, {1.21, 1.25, 1.3}),
                SizedPoint(6144, 1.22, 1.26, 0.0, {1.22, 1.26, 1.26}),
                SizedPoint(1 << 20, 4.75, 4.9, 0.031, {4.75, 4.9, 5.1})};
    // Three ticks for each nanosecond, so the first point has 1.21 * 3. The value travels in the
    // point's list of additional fields and checks that they survive the round trip.
    for (model::Point& p : s.points)
        p.extra = {{"tsc_ticks", p.best * 3}};
    return r;
}

// Three series of one point each, so a point's index in the written list is also the index of its
// series: points[2] is triad on 2 threads.
model::Result FixtureBandwidth() {
    model::Result r;
    r.test = "bandwidth-sweep";
    r.complete = true;
    r.settings = {{"kernels", {"copy", "triad"}}, {"threads", {1, 2}}, {"vector_width", "avx2"}};
    r.SeriesOf({"bandwidth-sweep", "copy", 1, "", ""}).points = {
        SizedPoint(16384, 120.5, 118.2, 0.01, {120.5, 118.2, 117})};
    // A point without samples keeps its CV of 0.02 through writing and reading. That differs from
    // a point with one or two samples, whose CV becomes null.
    r.SeriesOf({"bandwidth-sweep", "copy", 2, "", ""}).points = {
        SizedPoint(16384, 230.1, 229.0, 0.02, {})};
    r.SeriesOf({"bandwidth-sweep", "triad", 2, "", ""}).points = {
        SizedPoint(1 << 30, 41.3, 40.9, 0.005, {41.3, 40.9, 40})};
    return r;
}

// Written and read back, a result is the same result: the one type on both sides.
void ExpectSameResult(const model::Result& A, const model::Result& B) {
    // Doubles are compared exactly and not within a tolerance: the JSON library prints enough
    // digits for each finite double to read back as the same value.
    EXPECT_EQ(A.test, B.test);
    EXPECT_EQ(A.complete, B.complete);
    EXPECT_EQ(A.settings, B.settings);
    // ASSERT here and for the points, because the loops index both results by the size of the
    // first and would run past the end of a shorter second one.
    ASSERT_EQ(A.series.size(), B.series.size());
    for (size_t s = 0; s < A.series.size(); ++s) {
        EXPECT_EQ(A.series[s].key, B.series[s].key);
        ASSERT_EQ(A.series[s].points.size(), B.series[s].points.size());
        for (size_t i = 0; i < A.series[s].points.size(); ++i) {
            const model::Point& a = A.series[s].points[i];
            const model::Point& b = B.series[s].points[i];
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.best, b.best);
            EXPECT_EQ(a.median, b.median);
            EXPECT_EQ(a.cv, b.cv);
            EXPECT_EQ(a.samples, b.samples);
            EXPECT_EQ(a.extra, b.extra);
        }
    }
}

TEST(ResultDocument, LatencySweepBeginsWithItsFormatAndReadsBackTheSame) {
    const model::Result r = FixtureLatency();
    // Kept in the type that ResultJson returns. Converting it to json would sort the keys by name,
    // and the checks of which key comes first would mean nothing.
    const auto doc = ResultJson(r);
    // The format comes first, so that a reader (or a person) knows at once what this is.
    ASSERT_GE(doc.size(), 2u);
    EXPECT_EQ(doc.begin().key(), "format");
    EXPECT_EQ(std::next(doc.begin()).key(), "format_version");
    EXPECT_EQ(doc.at("format_version"), 2);
    // Parsing the text into json drops the order of the keys, so this compares names and values
    // alone.
    EXPECT_EQ(json::parse(doc.dump()).at("points")[0], json({{"bytes", 4096},
                                                             {"ns", 1.21},
                                                             {"ns_median", 1.25},
                                                             {"cv", 0.004},
                                                             {"tsc_ticks", 1.21 * 3},
                                                             {"samples", {1.21, 1.25, 1.3}}}));
    ExpectSameResult(r, ParseResultJson(doc.dump()));
}

TEST(ResultDocument, BandwidthSweepKeysItsSeriesAndReadsBackTheSame) {
    const model::Result r = FixtureBandwidth();
    const json doc = json::parse(ResultJson(r).dump());
    // Each point carries its kernel and thread count, which is how the reader sorts the points of
    // one flat list back into their series.
    EXPECT_EQ(doc.at("points")[2], json({{"kernel", "triad"},
                                         {"threads", 2},
                                         {"bytes", 1 << 30},
                                         {"gb_s", 41.3},
                                         {"gb_s_median", 40.9},
                                         {"cv", 0.005},
                                         {"samples", {41.3, 40.9, 40}}}));
    ExpectSameResult(r, ParseResultJson(doc.dump()));
}

// One or two timed runs cannot tell a spread: the file says null (CSV an empty cell), not 0,
// and reads back as a point without a CV.
TEST(ResultDocument, AnUnknownSpreadIsKeptAsNull) {
    // The points keep the CVs the fixture gave them, 0.004 and 0.0; cutting the samples down to
    // one and two is what turns both into null. The third point has three samples and keeps 0.031.
    model::Result r = FixtureLatency();
    model::Series& s = r.series.front();
    s.points[0].samples = {1.21};
    s.points[1].samples = {1.22, 1.26};
    const json doc = json::parse(ResultJson(r).dump());
    EXPECT_TRUE(doc.at("points")[0].at("cv").is_null());
    EXPECT_TRUE(doc.at("points")[1].at("cv").is_null());
    EXPECT_EQ(doc.at("points")[2].at("cv"), 0.031);

    const model::Result back = ParseResultJson(doc.dump());
    const std::vector<model::Point>& points = back.series.front().points;
    EXPECT_FALSE(points[0].CvKnown());
    EXPECT_FALSE(points[1].CvKnown());
    EXPECT_TRUE(points[2].CvKnown());
    EXPECT_EQ(points[2].cv, 0.031);

    // The CSV's cv column, row by row.
    const auto cells = [](const std::string& Line) {
        // Starts with one empty cell, so "a,,b" gives three cells and a line ending in a comma
        // gives an empty last one. Quoted cells are not handled.
        std::vector<std::string> out(1);
        for (const char c : Line) {
            if (c == ',')
                out.emplace_back();
            else
                out.back().push_back(c);
        }
        return out;
    };
    std::istringstream csv(ResultCsv(r, ""));
    std::string line;
    std::getline(csv, line);
    const std::vector<std::string> header = cells(line);
    // The column is found by its name and not by a fixed position. When the name is absent the
    // difference equals the header's size, which the next check refuses.
    const size_t cv = std::find(header.begin(), header.end(), "cv") - header.begin();
    ASSERT_LT(cv, header.size()) << line;
    std::vector<std::string> cvs;
    while (std::getline(csv, line))
        cvs.push_back(cells(line).at(cv));
    EXPECT_EQ(cvs, (std::vector<std::string>{"", "", "0.031"}));
}

// Files written before the samples were kept read as they always did, without samples.
TEST(ResultDocument, VersionOneFilesReadWithoutSamples) {
    // Makes an old file out of a new one by lowering the version and removing the samples.
    json doc = json::parse(ResultJson(FixtureBandwidth()).dump());
    doc["format_version"] = 1;
    for (json& point : doc["points"])
        point.erase("samples");
    const model::Result back = ParseResultJson(doc.dump());
    ASSERT_EQ(back.series.size(), 3u);
    EXPECT_TRUE(back.series[0].points[0].samples.empty());
    EXPECT_EQ(back.series[0].points[0].best, 120.5);
    // Version 2 is the newest one the reader knows. A higher one is refused rather than read as
    // far as it is understood.
    doc["format_version"] = 3;
    EXPECT_THROW(ParseResultJson(doc.dump()), ResultReadError);
}

TEST_F(ResultWriting, WritingGoesThroughTheSafeWriter) {
    // C3 A9 is the valid UTF-8 form of one accented letter and has to stay; FF cannot occur in
    // UTF-8 at all. It is expected back as EF BF BD, the replacement character U+FFFD.
    const json doc = {{"format", "vemra-result"}, {"text", "caf\xC3\xA9 \xFF"}};
    const std::string path = Dir + "/r.json";
    WriteResultJson(doc, path);
    const std::string text = ReadFileText(path);
    EXPECT_EQ(text.back(), '\n');
    // A byte that is not UTF-8 (a processor name may hold one) is replaced, not refused.
    EXPECT_EQ(json::parse(text).at("text"), "caf\xC3\xA9 \xEF\xBF\xBD");

    // A failed write reports its reason and leaves the earlier file as it was.
    try {
        // The folder does not exist, so the write has to fail with the system's own reason in the
        // message. Reaching FAIL means that no exception came.
        WriteResultJson(doc, Dir + "/missing/r.json");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos);
    }
    EXPECT_THROW(WriteResultJson(doc, "/dev/full"), EFCreateError); // a device is not saved over
    EXPECT_EQ(ReadFileText(path), text);
}

} // namespace
