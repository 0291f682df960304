// What may have spoilt a run: other processes' load from /proc/stat, and the notes a result
// file carries (and files that predate them).

#include "resultfile/Disturbances.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

namespace {

using namespace vemra::resultfile;

TEST(Disturbances, OtherProcessesLoadIsSaidAboveHalfAProcessor) {
    // 100 ticks a second; the run's own threads used Own seconds of the busy time.
    const auto times = [](const char* Stat, double Own, double Wall) {
        return CpuTimesFrom(Stat, 100, Own, Wall);
    };
    const CpuTimes start = times("cpu  1000 0 500 9000 10 0 0 0 0 0\ncpu0 1 2 3\n", 10, 100);
    EXPECT_TRUE(start.known);
    EXPECT_DOUBLE_EQ(start.busy_seconds, 15);
    const struct {
        const char* end_stat;
        double own, wall;
        std::string note; // empty: none
    } cases[] = {
        // 10 s, 25 s busy, 10 s of it the run's own: 1.5 processors of others.
        {"cpu  2500 0 1500 9000 10 0 0 0", 20, 110,
         "other processes kept 1.5 processors busy on average during the run"},
        // The run alone, with only a little of others' work.
        {"cpu  2500 0 1500 9000 10 0 0 0", 39, 110, ""},
        // Idle and iowait do not count as busy.
        {"cpu  1000 0 500 99000 9000 0 0 0", 10, 110, ""},
        // Too short to tell.
        {"cpu  9000 0 500 9000 10 0 0 0", 10, 100.5, ""},
        // No /proc/stat.
        {"", 10, 110, ""},
    };
    for (const auto& c : cases) {
        const auto note = OtherLoadNote(start, times(c.end_stat, c.own, c.wall));
        EXPECT_EQ(note.value_or(""), c.note) << c.end_stat;
    }
}

TEST(Disturbances, AreKeptInTheFileAndOlderFilesHaveNone) {
    const std::string old = ReadFileText(Corpus + "/json/latency-sweep.json");
    vemra::model::Result result = ParseResultJson(old);
    EXPECT_TRUE(result.disturbances.empty());
    result.disturbances = {"2 ranks of the launcher were started on this host at once"};
    const vemra::model::Result again = ParseResultJson(ResultJson(result).dump());
    EXPECT_EQ(again.disturbances, result.disturbances);

    nlohmann::json bad = nlohmann::json::parse(old);
    bad["disturbances"] = "busy";
    EXPECT_THROW(ParseResultJson(bad.dump()), ResultReadError);
    bad["disturbances"] = {1};
    EXPECT_THROW(ParseResultJson(bad.dump()), ResultReadError);
}

} // namespace
