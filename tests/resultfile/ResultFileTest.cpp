// The JSON documents: the envelope every test shares, the machine record, the sweeps'
// settings and points, and writing them safely.

#include "resultfile/ResultFile.h"
#include "resultfile/Machine.h"
#include "resultfile/ResultReader.h"

#include "common/Errors.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;
namespace h = vemra::hierarchy;

std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ResultWriting : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-resultfile-XXXXXX";
        Dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Dir;
};

h::Topology FixtureTopology() {
    h::Topology t;
    t.logical_processors = 8;
    t.caches = {{1, "data", 48 * 1024, 64, 2},
                {2, "unified", 1280 * 1024, 64, 2},
                {3, "unified", 12 * 1024 * 1024, 64, 8}};
    return t;
}

TEST(ResultDocument, EveryEnvelopeFieldIsPresentAndTyped) {
    ClockRecord clock;
    clock.calibrated_hz = 2.9e9;
    const json doc = ResultDocument("latency-sweep", false, {{"pages", "4k"}}, {{"processor", "x"}},
                                    clock, json::array({{{"bytes", 4096}}}), nullptr);
    EXPECT_EQ(doc.size(), 11u);
    EXPECT_EQ(doc.at("format"), "vemra-result");
    EXPECT_EQ(doc.at("format_version"), 1);
    EXPECT_TRUE(doc.at("format_version").is_number_integer());
    EXPECT_EQ(doc.at("vemra_version"), VEMRA_TEST_PROJECT_VERSION);
    EXPECT_EQ(doc.at("test"), "latency-sweep");
    EXPECT_EQ(doc.at("complete"), false);
    EXPECT_EQ(doc.at("settings").at("pages"), "4k");
    EXPECT_EQ(doc.at("machine").at("processor"), "x");
    EXPECT_EQ(doc.at("clock").at("calibrated_hz"), 2.9e9);
    EXPECT_TRUE(doc.at("points").is_array());
    EXPECT_TRUE(doc.at("summary").is_object()); // absent parts are empty, never null
    EXPECT_TRUE(std::regex_match(doc.at("created").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << doc.at("created");

    const json bare = ResultDocument("info", true, nullptr, nullptr, clock, nullptr, nullptr);
    EXPECT_TRUE(bare.at("settings").is_object());
    EXPECT_TRUE(bare.at("machine").is_object());
    EXPECT_TRUE(bare.at("points").is_array());
}

TEST(ResultDocument, CreatedCarriesTheOffsetFromUtc) {
    const char* saved = getenv("TZ");
    const std::string old = saved ? saved : "";
    setenv("TZ", "UTC-5:30", 1); // POSIX sign: 5:30 east of Greenwich
    tzset();
    EXPECT_EQ(Iso8601(0), "1970-01-01T05:30:00+05:30");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Iso8601(86400 + 3661), "1970-01-02T01:01:01+00:00");
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(MachineRecord, FieldsComeFromTheKernelsTextsAndTheTopology) {
    MachineSources s;
    s.cpu_info = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                 "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
                 "flags\t\t: fpu tsc hypervisor\n\nprocessor\t: 1\n";
    s.mem_info = "MemFree:         1000 kB\nMemTotal:       16318480 kB\n";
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
    EXPECT_EQ(m.at("caches")[2], json({{"level", 3},
                                       {"type", "unified"},
                                       {"bytes", 12 * 1024 * 1024},
                                       {"line_bytes", 64},
                                       {"shared_by", 8}}));

    // Missing sources leave empty texts and null numbers, never a wrong figure.
    const json empty = MachineJsonFrom(MachineSources{}, h::Topology{});
    EXPECT_EQ(empty.at("processor"), "");
    EXPECT_TRUE(empty.at("family").is_null());
    EXPECT_TRUE(empty.at("memory_bytes").is_null());
    EXPECT_EQ(empty.at("caches"), json::array());
    EXPECT_EQ(empty.at("transparent_huge_pages"), "");
    EXPECT_EQ(empty.at("hypervisor"), false);

    EXPECT_EQ(BracketedMode("[always] madvise never"), "always");
    EXPECT_EQ(BracketedMode("always madvise never"), "");

    // This machine's record has the same fields.
    const json live = MachineJson(FixtureTopology());
    for (const auto& [name, value] : m.items())
        EXPECT_TRUE(live.contains(name)) << name;
}

h::LatencyResult FixtureLatency() {
    h::LatencyResult r;
    r.settings.max_bytes = 1 << 20;
    r.settings.pages = h::PageMode::Huge2M;
    r.settings.pattern = h::ChasePattern::Sequential;
    r.settings.repeats = 7;
    r.settings.line_bytes = 64;
    r.huge_page_bytes_obtained = 1 << 20;
    r.block_bytes = 2 << 20;
    r.complete = true;
    r.points = {{4096, 1.21, 1.25, 0.004, 3.6},
                {6144, 1.22, 1.26, 0.0, 3.7},
                {1 << 20, 4.75, 4.9, 0.031, 14.2}};
    return r;
}

h::BandwidthResult FixtureBandwidth() {
    h::BandwidthResult r;
    r.settings.kernels = {h::Kernel::Copy, h::Kernel::Triad};
    r.settings.threads = {1, 2};
    r.vector_width = "avx2";
    r.pinned = false;
    r.complete = true;
    r.points = {{h::Kernel::Copy, 1, 16384, 120.5, 118.2, 0.01},
                {h::Kernel::Copy, 2, 16384, 230.1, 229.0, 0.02},
                {h::Kernel::Triad, 2, 1 << 30, 41.3, 40.9, 0.005}};
    return r;
}

TEST(ResultDocument, LatencySweepNamesItsSettingsAndPointsAndReadsBack) {
    const h::LatencyResult r = FixtureLatency();
    const json settings = LatencySettingsJson(r);
    EXPECT_EQ(settings.at("max_bytes"), 1 << 20);
    EXPECT_EQ(settings.at("pages"), "2m");
    EXPECT_EQ(settings.at("pattern"), "sequential");
    EXPECT_EQ(settings.at("repeats"), 7);
    EXPECT_EQ(settings.at("huge_page_bytes_obtained"), 1 << 20);
    const json points = LatencyPointsJson(r);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], json({{"bytes", 4096},
                               {"ns", 1.21},
                               {"ns_median", 1.25},
                               {"cv", 0.004},
                               {"tsc_ticks", 3.6}}));

    const json doc =
        ResultDocument("latency-sweep", r.complete, settings, json::object(), {}, points, nullptr);
    const ResultData back = ParseResultJson(doc.dump());
    EXPECT_EQ(back.test, "latency-sweep");
    EXPECT_FALSE(back.higher_is_better);
    EXPECT_EQ(back.unit, "ns");
    ASSERT_EQ(back.points.size(), r.points.size());
    for (size_t i = 0; i < r.points.size(); ++i) {
        EXPECT_EQ(back.points[i].key, std::to_string(r.points[i].bytes));
        EXPECT_EQ(back.points[i].value, r.points[i].ns);
        EXPECT_EQ(back.points[i].cv, r.points[i].cv);
    }
    EXPECT_EQ(back.points[0].label, "4K");
    EXPECT_EQ(back.points[2].label, "1M");
}

TEST(ResultDocument, BandwidthSweepSaysHowBytesAreCountedAndReadsBack) {
    const h::BandwidthResult r = FixtureBandwidth();
    const json settings = BandwidthSettingsJson(r);
    EXPECT_NE(settings.at("bytes_counted").get<std::string>().find("write-allocate"),
              std::string::npos);
    EXPECT_EQ(settings.at("arrays_counted"), json({{"copy", 2}, {"triad", 3}}));
    EXPECT_EQ(settings.at("write_allocate_counted"), false);
    EXPECT_EQ(settings.at("threads_pinned"), false);
    EXPECT_EQ(settings.at("vector_width"), "avx2");
    EXPECT_EQ(settings.at("kernels"), json({"copy", "triad"}));
    const json points = BandwidthPointsJson(r);
    EXPECT_EQ(points[2], json({{"kernel", "triad"},
                               {"threads", 2},
                               {"bytes", 1 << 30},
                               {"gb_s", 41.3},
                               {"gb_s_median", 40.9},
                               {"cv", 0.005}}));

    const ResultData back = ParseResultJson(
        ResultDocument("bandwidth-sweep", true, settings, {}, {}, points, {}).dump());
    EXPECT_TRUE(back.higher_is_better);
    EXPECT_EQ(back.unit, "GB/s");
    ASSERT_EQ(back.points.size(), 3u);
    EXPECT_EQ(back.points[1].key, "copy/2/16384");
    EXPECT_EQ(back.points[1].label, "copy 2 threads 16K");
    EXPECT_EQ(back.points[2].label, "triad 2 threads 1G");
    EXPECT_EQ(back.points[1].value, 230.1);
    EXPECT_EQ(back.points[1].cv, 0.02);
}

TEST_F(ResultWriting, WritingGoesThroughTheSafeWriter) {
    const json doc = {{"format", "vemra-result"}, {"text", "caf\xC3\xA9 \xFF"}};
    const std::string path = Dir + "/r.json";
    WriteResultJson(doc, path);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.back(), '\n');
    // A byte that is not UTF-8 (a processor name may hold one) is replaced, not refused.
    EXPECT_EQ(json::parse(text).at("text"), "caf\xC3\xA9 \xEF\xBF\xBD");

    // A failed write reports its reason and leaves the earlier file as it was.
    try {
        WriteResultJson(doc, Dir + "/missing/r.json");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos);
    }
    EXPECT_THROW(WriteResultJson(doc, "/dev/full"), EFCreateError); // a device is not saved over
    EXPECT_EQ(ReadFile(path), text);
}

} // namespace
