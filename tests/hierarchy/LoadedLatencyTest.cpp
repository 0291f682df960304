// Latency under load: the delay loop's calibration, the settings refused before anything
// runs, the check of the load arrays, and short real runs through the result file and back
// through compare.

#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "resultfile/Compare.h"
#include "resultfile/LoadedTable.h"
#include "resultfile/Reporters.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"
#include "tests/support/KernelRows.h"
#include "tests/support/RoughClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;

// ---- the delay -------------------------------------------------------------------------

// A loop whose every step costs 3 ticks, at 1.5 ticks per ns: 0.5 steps per ns. The third
// trial at full length is interrupted and lasts ten times as long.
TEST(DelayRate, LengthensTheTrialAndKeepsTheFastest) {
    // Each call records the length it was asked for, so the growth of the trials can be checked
    // afterwards, not just the rate that comes out.
    std::vector<uint64_t> asked;
    int fullLength = 0;
    const uint64_t trialTicks = 300'000;
    const auto ticks = [&](uint64_t Iterations) {
        asked.push_back(Iterations);
        uint64_t t = 3 * Iterations;
        // A trial counts as full length from 100,000 iterations on, since 3 * 100,000 is 300,000
        // ticks. The third such trial reports ten times its cost; taken alone it would give a rate
        // of 0.05, and averaged in it would pull the result below 0.5.
        if (t >= trialTicks && ++fullLength == 3)
            t *= 10;
        return t;
    };
    // 1.5 ticks per ns divided by 3 ticks per step is 0.5 steps per ns. Near-exact equality holds
    // just when the slow trial has no weight at all.
    EXPECT_DOUBLE_EQ(DelayRate(ticks, 1.5, trialTicks), 0.5);
    ASSERT_GE(asked.size(), 3u);
    // Lengths may repeat but must not shrink: once a trial is long enough, the timed ones stay at
    // that length.
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    // Together the next two checks put the last length from 100,000 up to, but not including,
    // 200,000 iterations.
    EXPECT_GE(3 * asked.back(), trialTicks) << "timed trials shorter than asked";
    EXPECT_LT(3 * asked.back(), 2 * trialTicks) << "lengthened further than needed";
    // A clock of 0 ticks per ns gives no rate to work out, so it must be refused rather than yield
    // 0 iterations for every delay.
    EXPECT_THROW(DelayRate(ticks, 0, trialTicks), std::invalid_argument);
}

// A whole round of trials that runs slow (the processor still clocking up) would make every
// delay run short; rounds go on until two agree, and the fastest stands.
TEST(DelayRate, ASlowRoundIsNotTakenForTheRate) {
    const uint64_t trialTicks = 300'000;
    // With 0 slow rounds just the first full-length trial is slow; with 1 the first eight are,
    // which is that trial and a whole round of seven.
    for (const int slowRounds : {0, 1}) {
        int fullLength = 0;
        const auto ticks = [&](uint64_t Iterations) {
            // A slow trial of 100,000 iterations reports 510,000 ticks instead of 300,000.
            // Believed, that would give about 0.294 steps per ns, far outside the tolerance of
            // 0.005 below.
            const uint64_t t = 3 * Iterations;
            // The lengthening trial and the first rounds of 7 run at 1.7 times the cost.
            if (t >= trialTicks && fullLength++ < 1 + 7 * slowRounds)
                return t * 17 / 10;
            return t;
        };
        EXPECT_NEAR(DelayRate(ticks, 1.5, trialTicks), 0.5, 0.005) << slowRounds;
    }
}

// A load that moved more than its delay allows ran with delays cut short: its row says so.
TEST(LoadedLatencyTable, ALoadAboveItsDelaysCeilingIsMarked) {
    // The result is put together by hand and nothing is timed, so the rates can be set just above
    // and just below what each delay allows.
    model::Result r;
    r.test = "loaded-latency";
    r.settings = {{"threads", 1}, {"line_bytes", 64}, {"arrays_counted", 1}, {"kernel", "read"}};
    LoadedSettings s;
    s.threads = 1;
    // The idle latency of 100 ns lies below both loaded ones of 150 ns, so the mark for a point
    // faster than idle cannot appear and blur what is tested.
    model::Point idle;
    idle.best = idle.median = 100;
    r.SeriesOf(IdleSeriesKey(s)).points = {idle};
    model::Point at50; // at most 64 bytes per 50 ns: 1.28 GB/s
    at50.x = 50;
    at50.best = at50.median = 150;
    // 1.41 GB/s is about a tenth above the ceiling of 1.28, so this row has to be marked.
    at50.extra = {{"gb_s", 1.41}, {"tsc_ticks", 0}};
    // The copy keeps the latencies of 150 ns; the delay and the rate are then replaced, and 0.6
    // stays under the ceiling of 0.64.
    model::Point at100 = at50; // at most 0.64 GB/s
    at100.x = 100;
    at100.extra = {{"gb_s", 0.6}, {"tsc_ticks", 0}};
    r.SeriesOf(LoadedSeriesKey(s)).points = {at50, at100};
    std::ostringstream out;
    resultfile::PrintLoadedTable({"loaded-latency", Topology{}, "Test CPU", ""}, r, out);
    EXPECT_THAT(out.str(),
                HasSubstr("   50 ns      1.41    150.00     150.00     0.0  ? delay short\n"));
    // The newline straight after the CV column is part of the expected text: it proves that this
    // row carries no mark.
    EXPECT_THAT(out.str(), HasSubstr("  100 ns      0.60    150.00     150.00     0.0\n"));
    EXPECT_THAT(out.str(), HasSubstr("? delay short: the loads moved more"));
}

// The product of nanoseconds and rate is rounded to a whole count: 5 ns at 0.3 is 1.5 and gives 2,
// while 1 ns at 0.4 is 0.4 and gives 0. A rate of 0 gives 0 iterations, and the longest delay must
// come through without overflowing.
TEST(DelayIterations, RoundsNanosecondsAtTheRate) {
    struct Case {
        uint64_t ns;
        double rate;
        uint64_t iterations;
    };
    for (const Case& c : {Case{0, 3.7, 0}, Case{10, 3.2, 32}, Case{5, 0.3, 2}, Case{1, 0.4, 0},
                          Case{MaxDelayNs, 4.0, 4 * MaxDelayNs}, Case{100, 0, 0}})
        EXPECT_EQ(DelayIterations(c.ns, c.rate), c.iterations) << c.ns << " ns at " << c.rate;
}

// The unit, not the speed: a calibrated delay of 200 us must last about 200 us. The fastest
// of several tries counts, since the system can only make a try longer; the bounds are wide
// enough for a clock calibrated in 10 ms on a busy machine and a core changing its clock.
TEST(CalibrateBusyDelay, ADelayLastsAboutWhatWasAsked) {
    const TscClock clock = RoughClock();
    const double rate = CalibrateBusyDelay(clock);
    // This has to stop the test: an infinite or zero rate would make the iteration count below
    // meaningless, and the delay could last without end or not at all.
    ASSERT_TRUE(std::isfinite(rate) && rate > 0) << rate;
    const uint64_t iterations = DelayIterations(200'000, rate);
    // The start value is larger than any real try, so the first one replaces it.
    double fastest = 1e30;
    for (int i = 0; i < 10; ++i) {
        // The delay is timed with the steady clock and not with the clock that calibrated it, so a
        // mistake in units cannot cancel itself out.
        const auto start = std::chrono::steady_clock::now();
        BusyDelay(iterations);
        fastest = std::min(fastest, std::chrono::duration<double, std::micro>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    // The bounds run from half to three times the 200 us asked for. A mix-up of nanoseconds and
    // microseconds would miss them by far.
    EXPECT_GT(fastest, 100) << "us for a delay of 200 us at " << rate << " iterations per ns";
    EXPECT_LT(fastest, 600) << "us for a delay of 200 us at " << rate << " iterations per ns";
}

// ---- settings ----------------------------------------------------------------------------

TEST(ParseDelayList, WholeNanosecondsSortedOnce) {
    EXPECT_EQ(ParseDelayList("0"), (std::vector<uint64_t>{0}));
    // Typed out of order and with 10 given twice, the list comes back rising and without the
    // repeat, so each delay is measured once.
    EXPECT_EQ(ParseDelayList("100, 0,10 ,10"), (std::vector<uint64_t>{0, 10, 100}));
    // The upper limit is itself allowed; 1,000,001 is the first value refused.
    EXPECT_EQ(ParseDelayList("1000000"), (std::vector<uint64_t>{MaxDelayNs}));
    const std::vector<uint64_t> defaults = LoadedSettings::DefaultDelays();
    // The default list begins with a delay of 0, the heaviest load, and must already be in the
    // order that a typed list gets.
    EXPECT_EQ(defaults.front(), 0u);
    EXPECT_TRUE(std::is_sorted(defaults.begin(), defaults.end()));
}

// An invented machine with processors numbered from 0, a 48K data cache and a 1M unified cache.
// Tests that use it depend neither on the processor count nor on the caches of the machine they
// run on.
Topology Machine(unsigned Processors) {
    Topology topo;
    topo.logical_processors = Processors;
    for (unsigned p = 0; p < Processors; ++p)
        topo.processor_ids.push_back(p);
    topo.caches = {{1, "data", 48 << 10, 64, 1}, {2, "unified", 1 << 20, 64, 1}};
    return topo;
}

// One way to spoil settings that are otherwise valid. `what` becomes part of the test's name, so
// it must be unique and made of letters and digits; `field` and `says` are what the error has to
// carry.
struct Refusal {
    std::string what;
    unsigned processors;
    std::function<void(LoadedSettings&)> change;
    std::string field;
    std::string says;
};

class LoadedRefusal : public ::testing::TestWithParam<Refusal> {};

// Refused with one line naming the setting, before anything is mapped or started.
TEST_P(LoadedRefusal, RefusedBeforeAnythingRuns) {
    const Refusal& r = GetParam();
    LoadedSettings settings;
    // Both sizes start small, so the memory check does not get in the way of the row under test.
    // The row's change comes afterwards and may overwrite them.
    settings.size_bytes = 64 << 10;
    settings.load_bytes = 64 << 10;
    r.change(settings);
    const Topology topo = Machine(r.processors);
    bool started = false;
    GridReports reports;
    // The first progress report would set the flag, so it shows whether a refused run got as far
    // as measuring.
    reports.progress = [&](const RunProgress&) { started = true; };
    CancelToken cancel;
    // The same settings go through the check alone and through the full run. Both must refuse with
    // the same error, so a caller that skips the check is still stopped.
    for (const bool run : {false, true}) {
        try {
            if (run)
                RunLoadedLatency(settings, topo, RoughClock(), cancel, reports);
            else
                CheckLoadedSettings(settings, topo);
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the other way in is still tried.
            ADD_FAILURE() << "accepted";
        } catch (const SettingError& error) {
            EXPECT_EQ(error.field, r.field);
            EXPECT_THAT(error.what(), HasSubstr(r.says));
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
            // The message speaks of the setting and not of a command-line flag, as callers without
            // a command line read it too.
            EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("--"))) << "names a flag";
        }
    }
    EXPECT_FALSE(started);
}

// The chase takes one processor, so 4 processors leave 3 for loads and a fourth load thread is
// refused. Sizes of 1 << 50 bytes are a pebibyte, more than twice the memory of a usual machine. A
// load size that is too large is reported under the field "size", the same as the size of the
// chase. The last lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadedRefusal,
    ::testing::Values(
        Refusal{"oneProcessor", 1, [](auto&) {}, "threads", "at least 2 allowed processors"},
        Refusal{"tooManyThreads", 4, [](auto& s) { s.threads = 4; }, "threads",
                "only 3 processors besides the chase's"},
        Refusal{"unknownKernel", 2, [](auto& s) { s.kernel = "scale"; }, "kernel",
                "unknown kernel 'scale'; use read, write"},
        Refusal{"noDelays", 2, [](auto& s) { s.delays.clear(); }, "delays", "no delay given"},
        Refusal{"delayTooLong", 2,
                [](auto& s) {
                    // A valid 0 stands before the bad delay, so a check that looked at the first
                    // entry alone would let this list through.
                    s.delays = {0, MaxDelayNs + 1};
                },
                "delays", "1000001 ns is too long"},
        Refusal{"noRepeats", 2, [](auto& s) { s.repeats = 0; }, "repeats", "allowed: 1 to 1000"},
        Refusal{"tooManyRepeats", 2, [](auto& s) { s.repeats = 1001; }, "repeats",
                "allowed: 1 to 1000"},
        Refusal{"noRunLength", 2, [](auto& s) { s.min_run_seconds = 0; }, "min_run_seconds",
                "more than 0"},
        Refusal{"sizeTooSmall", 2, [](auto& s) { s.size_bytes = 1024; }, "size", "too small"},
        Refusal{"beyondMemory", 2, [](auto& s) { s.size_bytes = uint64_t{1} << 50; }, "size",
                "more than half the memory available now"},
        Refusal{"loadsBeyondMemory", 2, [](auto& s) { s.load_bytes = uint64_t{1} << 50; }, "size",
                "for the load arrays are more than half"}),
    [](const auto& Info) { return Info.param.what; });

TEST(ParseDelayList, RefusesWithOneLine) {
    // These are an empty list, an empty part, a sign, a word, a fraction, a value past the limit
    // and one too large for 32 bits. All of them must name the allowed range, whatever stage of
    // the parsing rejects them.
    for (const char* text : {"", "1,,2", "-5", "ten", "1.5", "2000000", "9999999999"}) {
        try {
            ParseDelayList(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const SettingError& error) {
            EXPECT_EQ(error.field, "delays") << text;
            EXPECT_THAT(error.what(), HasSubstr("0 to 1000000")) << text;
        }
    }
}

TEST(ParseLoadThreads, ACountOrAll) {
    EXPECT_EQ(ParseLoadThreads("3"), 3u);
    // The count 0 is the stored form of "all": it is turned into a real number once the machine is
    // known.
    EXPECT_EQ(ParseLoadThreads(" ALL "), 0u) << "0: every processor but the chaser's";
    // A typed 0 is refused because 0 inside the settings means every processor but one; accepting
    // it would start the most threads for a user who asked for none. The text is a single count,
    // so "1,2" is refused as well.
    for (const char* text : {"0", "", "-1", "two", "1,2", "9999999999"}) {
        try {
            ParseLoadThreads(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const SettingError& error) {
            EXPECT_EQ(error.field, "threads");
            EXPECT_THAT(error.what(), HasSubstr("is not a count of load threads")) << text;
        }
    }
}

// Empty settings are filled in from the machine: 6 processors less the chaser leave 5 load
// threads. The largest cache here is 1M, so the chase must cover at least 4M.
TEST(LoadedSettingsAsRun, DefaultsFillTheMachine) {
    const Topology topo = Machine(6);
    const LoadedSettings run = LoadedSettingsAsRun({}, topo);
    EXPECT_EQ(run.threads, 5u) << "one load thread per processor but the chaser's";
    EXPECT_GE(run.size_bytes, 4 * topo.LargestCacheBytes()) << "the chase must live in memory";
    EXPECT_GT(run.load_bytes, 0u);
    EXPECT_EQ(run.kernel, "read");
}

// ---- validation of the load arrays ---------------------------------------------------------

// The arrays of one kernel over three load threads' parts, each part run for its own number of
// passes as the threads leave them; a test then spoils one element or one tally.
class LoadArraysFixture : public ::testing::TestWithParam<const KernelRow*> {
protected:
    // The count is in doubles: 1000 lines of 8 make 8000 elements, or 64,000 bytes an array.
    static constexpr size_t Count = 1000 * 8;
    // This too is in elements, not bytes, as the parts and the validation expect it.
    static constexpr size_t Line = 8;
    // 1000 lines do not divide evenly by 3, so the parts differ in length and their bounds are put
    // to the test.
    static constexpr unsigned Threads = 3;

    // Runs every thread's part one after another on the calling thread. Real threads are not
    // needed, because the validation sees nothing but the arrays and the tallies.
    void SetUp() override {
        for (auto& array : FStore)
            array.assign(Count, -1.0);
        // The order matters: the fourth array comes after the count, not after the third array.
        // Arrays that the kernel does not use are null.
        FArrays = {FStore[0].data(), Row().arrays > 1 ? FStore[1].data() : nullptr,
                   Row().arrays > 2 ? FStore[2].data() : nullptr, Count,
                   Row().arrays > 3 ? FStore[3].data() : nullptr};
        for (unsigned t = 0; t < Threads; ++t) {
            const Range part = ThreadPart(Count, t, Threads, Line);
            PrepareArrays(Row(), FArrays, part);
            // The parts get 1, 2 and 3 passes, so a validation that applied one thread's pass
            // count to all would fail.
            const uint64_t passes = t + 1;
            // The tally pairs the passes with the value the kernel returned, which is what the
            // validation later holds against the arrays.
            FTallies.push_back({passes, RunKernel(Row(), FArrays, part, 0, passes)});
        }
    }

    const KernelRow& Row() const { return *GetParam(); }
    // Gives the validation's message, or an empty text when it passes. An exception of a type not
    // derived from runtime_error goes through and fails the test.
    std::string Fails() const {
        try {
            ValidateLoadArrays(Row(), FArrays, FTallies, Line);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    // FStore owns the memory that FArrays points into, so these vectors must not be resized once
    // SetUp has run.
    std::vector<double> FStore[MaxKernelArrays];
    BandwidthArrays FArrays;
    std::vector<LoadTally> FTallies;
};

TEST_P(LoadArraysFixture, HonestLoadsPass) {
    EXPECT_EQ(Fails(), "");
}

TEST_P(LoadArraysFixture, OneFlippedBitInAnyArrayIsCaught) {
    const char* names[] = {"a", "b", "c", "d"};
    // Every array the kernel uses is spoiled in turn, inputs included, since a damaged input is as
    // much a fault as a damaged output.
    for (int j = 0; j < Row().arrays; ++j) {
        // Element 4321 is the second of its line (540 * 8 is 4320) and lies well inside the array,
        // so a check of the ends or of the first element in each line would miss it.
        double* element = FArrays.Array(j) + 4321;
        const double kept = *element;
        uint64_t bits;
        // The bytes are copied because reading a double through an integer pointer would break the
        // aliasing rules.
        std::memcpy(&bits, element, sizeof bits);
        // Flipping the lowest bit is the smallest change a finite double can undergo, so a
        // comparison with any tolerance in it would let it pass.
        bits ^= 1;
        std::memcpy(element, &bits, sizeof bits);
        EXPECT_THAT(Fails(), HasSubstr("validation failed: " + std::string(Row().name) + " " +
                                       names[j] + "[4321] = "));
        *element = kept;
    }
    // With each element put back the arrays pass again, which shows that the loop tested one fault
    // at a time.
    EXPECT_EQ(Fails(), "");
}

TEST_P(LoadArraysFixture, AThreadThatDidLessThanItSaysIsCaught) {
    // A kernel with an output array gives itself away through the contents: the tally still claims
    // 2 passes over a part that is back at its starting values.
    if (Row().output >= 0) {
        // The second thread's part as it was before the loads: never written.
        PrepareArrays(Row(), FArrays, ThreadPart(Count, 1, Threads, Line));
        EXPECT_THAT(Fails(), HasSubstr("validation failed: " + std::string(Row().name)));
        return;
    }
    // A kernel that just reads leaves the arrays as they were, so its sum is the evidence: it
    // stems from 2 passes while the tally now claims 3. The message counts threads from 1, so
    // index 1 is load thread 2.
    ++FTallies[1].passes;
    EXPECT_THAT(Fails(), HasSubstr("validation failed: read sum of load thread 2 = "));
}

INSTANTIATE_TEST_SUITE_P(Kernels, LoadArraysFixture, ::testing::ValuesIn(AllKernelRows()),
                         [](const auto& Info) {
                             // Names of parameterised tests may hold letters, digits and
                             // underscores, so the dash in a kernel's name has to go.
                             std::string name = Info.param->name;
                             std::erase(name, '-');
                             return name;
                         });

// ---- real runs -----------------------------------------------------------------------------

class RealLoadedRun : public ::testing::Test {
protected:
    // A skip here keeps the test body from running. One processor is needed for the chase and
    // another for the load. The blocks are small and the runs last 20 ms, as these tests look at
    // the form of a result and not at its speed.
    void SetUp() override {
        FTopo = ReadTopology();
        if (FTopo.processor_ids.size() < 2)
            GTEST_SKIP() << "needs 2 allowed processors";
        FSettings.size_bytes = 256 << 10;
        FSettings.load_bytes = 512 << 10;
        FSettings.threads = 1;
        FSettings.delays = {0, 100};
        FSettings.repeats = 2;
        FSettings.min_run_seconds = 0.02;
        // The reports append to members of the fixture, so a test that runs more than once must
        // clear them in between.
        FReports.progress = [this](const RunProgress& P) { FProgress.push_back(P); };
        FReports.point = [this](const model::SeriesKey& K, const model::Point&) {
            FPoints.push_back(K);
        };
    }

    Topology FTopo;
    LoadedSettings FSettings;
    CancelToken FCancel;
    GridReports FReports;
    std::vector<RunProgress> FProgress;
    std::vector<model::SeriesKey> FPoints;
};

TEST_F(RealLoadedRun, IdleThenEachDelayThroughJsonAndCompare) {
    for (const char* kernel : {"read", "triad"}) {
        SCOPED_TRACE(kernel);
        FSettings.kernel = kernel;
        // Both kernels run within one test on one fixture; without this the counts of 3 further
        // down would include the first kernel's reports.
        FProgress.clear();
        FPoints.clear();
        // The settings as run are reported before the first point, as every test does.
        nlohmann::json begun;
        // The callback refers to a variable of this pass, so it has to be set anew each time round
        // before the run starts.
        FReports.begin = [&](const model::Result& R) {
            EXPECT_TRUE(FProgress.empty());
            begun = R.settings;
        };
        const model::Result result =
            RunLoadedLatency(FSettings, FTopo, RoughClock(), FCancel, FReports);
        // An incomplete run must end the test here, since the lines below index series and points
        // that might not exist.
        ASSERT_TRUE(result.complete);
        EXPECT_EQ(begun.value("kernel", ""), kernel);
        ASSERT_EQ(result.series.size(), 2u);
        const model::Series& idle = result.series[0];
        const model::Series& loaded = result.series[1];
        EXPECT_EQ(idle.key, IdleSeriesKey(FSettings));
        EXPECT_EQ(loaded.key, LoadedSeriesKey(FSettings));
        EXPECT_EQ(loaded.key.variant, kernel);
        EXPECT_EQ(loaded.key.threads, 1u);
        ASSERT_EQ(idle.points.size(), 1u);
        // The fallback of -1 keeps a missing figure from passing as 0.
        EXPECT_EQ(idle.points[0].Extra("gb_s", -1), 0.0) << "no load, no bytes";
        ASSERT_EQ(loaded.points.size(), 2u);
        double mostBytes = 0;
        for (size_t i = 0; i < 2; ++i) {
            const model::Point& p = loaded.points[i];
            EXPECT_EQ(p.x, FSettings.delays[i]);
            EXPECT_TRUE(std::isfinite(p.Extra("gb_s")) && p.Extra("gb_s") >= 0);
            mostBytes = std::max(mostBytes, p.Extra("gb_s"));
        }
        // A thread of a busy machine can wait out one timed run, not all of them.
        EXPECT_GT(mostBytes, 0) << "the loads did nothing while the chase was timed";
        for (const model::Series& s : result.series)
            for (const model::Point& p : s.points) {
                EXPECT_GT(p.best, 0);
                EXPECT_GE(p.median, p.best);
                EXPECT_EQ(p.samples.size(), 2u);
                EXPECT_GT(p.Extra("tsc_ticks"), 0);
            }
        // Three steps are reported, the idle one and one for each of the two delays, and the total
        // is known from the start of the count.
        ASSERT_EQ(FProgress.size(), 3u);
        EXPECT_EQ(FProgress[0].what, "idle");
        EXPECT_EQ(FProgress[2].what, std::string(kernel) + " 1 thread, delay 100 ns");
        EXPECT_EQ(FProgress[2].count, 3u);
        EXPECT_EQ(FPoints.size(), 3u);
        // The type is checked and not the value, because a system may refuse pinning and the run
        // is still valid.
        EXPECT_TRUE(result.settings["threads_pinned"].is_boolean());
        EXPECT_EQ(result.settings["threads"], 1);
        EXPECT_EQ(result.settings["delay_iterations_per_ns"].size(), 1u);

        // Written and read back: the same series, points and figures.
        const model::Result back =
            resultfile::ParseResultJson(resultfile::ResultJson(result).dump());
        ASSERT_EQ(back.series.size(), 2u);
        for (size_t s = 0; s < 2; ++s) {
            EXPECT_EQ(back.series[s].key, result.series[s].key) << s;
            ASSERT_EQ(back.series[s].points.size(), result.series[s].points.size());
            for (size_t i = 0; i < back.series[s].points.size(); ++i) {
                const model::Point& a = result.series[s].points[i];
                const model::Point& b = back.series[s].points[i];
                EXPECT_EQ(b.x, a.x);
                // The figures are compared exactly: writing them as text and reading them back
                // must not lose a digit.
                EXPECT_EQ(b.best, a.best);
                EXPECT_EQ(b.samples, a.samples);
                // The side that was read falls back to -1, which no measured rate equals, so a
                // figure lost in the file shows up here.
                EXPECT_EQ(b.Extra("gb_s", -1), a.Extra("gb_s"));
            }
        }
        const resultfile::Comparison c = resultfile::Compare(result, back);
        ASSERT_EQ(c.rows.size(), 3u);
        EXPECT_EQ(c.rows[0].label, "idle");
        EXPECT_EQ(c.rows[1].label, "0 ns");
        EXPECT_EQ(c.rows[2].label, "100 ns");
        // A result held against its own copy has the ratio 1 in every row, and so does their mean.
        EXPECT_DOUBLE_EQ(c.geometric_mean_ratio, 1.0);
        EXPECT_EQ(c.only_in_base + c.only_in_new, 0u);
    }
}

// Another kernel and thread count on the other side: the points still meet by delay, and
// the difference is noted.
TEST_F(RealLoadedRun, RunsOfDifferentLoadsCompareByDelay) {
    const model::Result base = RunLoadedLatency(FSettings, FTopo, RoughClock(), FCancel, {});
    FSettings.kernel = "write";
    // The base has delays 0 and 100 and this run has 100 and 200. The idle points pair up and so
    // do those at 100, which leaves 0 in the base alone and 200 in the new run alone.
    FSettings.delays = {100, 200};
    const model::Result now = RunLoadedLatency(FSettings, FTopo, RoughClock(), FCancel, {});
    const resultfile::Comparison c = resultfile::Compare(base, now);
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0].label, "idle");
    EXPECT_EQ(c.rows[1].label, "100 ns");
    EXPECT_EQ(c.only_in_base, 1u);
    EXPECT_EQ(c.only_in_new, 1u);
    EXPECT_THAT(c.notes, ::testing::Contains(HasSubstr("settings differ: kernel read in base, "
                                                       "write in new")));
}

// Stopped after the idle point, and again after the first loaded point: what was measured is
// kept, marked incomplete, and no load thread is left running.
TEST_F(RealLoadedRun, CancelKeepsWhatWasMeasured) {
    // A full run has three points, so stopping after one or two ends it early in both cases.
    for (const size_t stopAfter : {1u, 2u}) {
        CancelToken cancel;
        GridReports reports;
        size_t points = 0;
        reports.point = [&](const model::SeriesKey&, const model::Point&) {
            // The stop is given from inside the report of a point, while the run is still going
            // on. The point being reported must be kept and no other may follow it.
            if (++points == stopAfter)
                cancel.Cancel();
        };
        const model::Result result =
            RunLoadedLatency(FSettings, FTopo, RoughClock(), cancel, reports);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.PointCount(), stopAfter);
    }
}

// The reader refuses what the writer never writes.
TEST(LoadedLatencyJson, RefusesAnIdleMarkThatIsNotTrueOrFalse) {
    // The reader has to get past the header and the settings to reach the point, so the document
    // fills those in and puts a text where the idle mark belongs.
    const std::string document = R"({"format": "vemra-result", "format_version": 2,
        "vemra_version": "1", "created": "2026-01-01T00:00:00Z", "test": "loaded-latency",
        "complete": true, "settings": {"size_bytes": 4096, "pages": "4k", "pattern": "random",
        "kernel": "read", "threads": 1, "repeats": 1, "huge_page_bytes_obtained": 0},
        "machine": {}, "clock": {}, "summary": {},
        "points": [{"idle": "yes", "delay": 0, "ns": 80, "ns_median": 81, "cv": 0,
                    "gb_s": 0, "tsc_ticks": 200}]})";
    try {
        resultfile::ParseResultJson(document);
        FAIL() << "accepted";
    } catch (const resultfile::ResultReadError& error) {
        // The whole message is compared; it counts points from 1 and says which type it found.
        EXPECT_STREQ(error.what(), "point 1: \"idle\" is a text, not true or false");
    }
}

// ---- reporters ---------------------------------------------------------------------------

// A result as a file may hold it: the loaded series before the idle one.
model::Result KeptResult(bool Pinned) {
    model::Result r;
    r.test = "loaded-latency";
    r.complete = true;
    r.settings = {{"size_bytes", 1 << 30}, {"pattern", "random"},
                  {"pages", "4k"},         {"kernel", "read"},
                  {"threads", 3},          {"load_bytes", 1 << 30},
                  {"repeats", 5},          {"threads_pinned", Pinned}};
    LoadedSettings s;
    s.threads = 3;
    // The spread is given as a fraction, so 0.012 is printed as 1.2 in the table's CV % column but
    // stays 0.012 in the CSV.
    const auto point = [](uint64_t X, double Best, double Median, double Cv, double GBs) {
        model::Point p;
        p.x = X;
        p.best = Best;
        p.median = Median;
        p.cv = Cv;
        // The ticks are made from the best time, 140 * 3 = 420, which gives the CSV test a figure
        // it can foresee.
        p.extra = {{"gb_s", GBs}, {"tsc_ticks", Best * 3}};
        return p;
    };
    // A series is added when it is first asked for, so the order of these two statements puts the
    // loaded series ahead of the idle one.
    r.SeriesOf(LoadedSeriesKey(s)).points = {point(0, 140, 142, 0.012, 95.25),
                                             point(100, 90, 91, 0.008, 20)};
    r.SeriesOf(IdleSeriesKey(s)).points = {point(0, 80, 81.5, 0.005, 0)};
    return r;
}

class LoadedLatencyReport : public ::testing::Test {
protected:
    std::ostringstream FOut, FErr;
};

// A loaded point below the idle one is noise however steady it looks, and a point whose runs
// spread is marked too; each mark is explained once.
TEST_F(LoadedLatencyReport, NoiseIsMarked) {
    model::Result r = KeptResult(true);
    LoadedSettings s;
    s.threads = 3;
    // The median stays at 91, above the idle median of 81.5, and the row must still be marked: the
    // best times are what is compared.
    r.SeriesOf(LoadedSeriesKey(s)).points[1].best = 62; // idle is 80
    r.SeriesOf(LoadedSeriesKey(s)).points[0].cv = 0.54;
    // Three samples are enough runs to judge by, so the mark on this row comes from the spread of
    // 0.54 and not from too few repeats.
    r.SeriesOf(LoadedSeriesKey(s)).points[0].samples = {140, 150, 300};
    resultfile::ConsoleReporter console(FOut, FErr, resultfile::PrintLoadedTable);
    console.Begin({"loaded-latency", Machine(4), "Test CPU", ""});
    console.End(r);
    const std::string text = FOut.str();
    EXPECT_THAT(text, HasSubstr("    idle         -     80.00      81.50     0.5\n"));
    EXPECT_THAT(text, HasSubstr("    0 ns     95.25    140.00     142.00    54.0  ? spread\n"));
    EXPECT_THAT(text, HasSubstr("  100 ns     20.00     62.00      91.00     0.8  ? below idle\n"));
    EXPECT_THAT(text, HasSubstr("? below idle: the chase ran faster under load"));
    EXPECT_THAT(text, HasSubstr(resultfile::DoubtNote));
}

// The result holds its idle series last, and the table must still print it first. The idle row
// shows a dash for the rate, since there is no load to have one.
TEST_F(LoadedLatencyReport, IdleFirstThenEachDelay) {
    resultfile::ConsoleReporter console(FOut, FErr, resultfile::PrintLoadedTable);
    resultfile::RunContext context;
    context.test = "loaded-latency";
    context.topology = Machine(4);
    context.processor = "Test CPU";
    console.Begin(context);
    console.End(KeptResult(true));
    const std::string text = FOut.str();
    EXPECT_THAT(text, HasSubstr("processor: Test CPU; caches: "));
    EXPECT_THAT(text, HasSubstr("; chase: 1G random, pages: 4k; load: read on 3 threads (1G); "
                                "pinned: yes; repeats: 5\n"));
    EXPECT_THAT(text, HasSubstr("   delay      GB/s   ns best  ns median    CV %\n"
                                "    idle         -     80.00      81.50     0.5\n"
                                "    0 ns     95.25    140.00     142.00     1.2\n"
                                "  100 ns     20.00     90.00      91.00     0.8\n"));
    // With the threads pinned nothing is written to the error stream.
    EXPECT_EQ(FErr.str(), "");
}

TEST_F(LoadedLatencyReport, UnpinnedThreadsAreSaid) {
    resultfile::ConsoleReporter console(FOut, FErr, resultfile::PrintLoadedTable);
    console.Begin({"loaded-latency", Machine(2), "Test CPU", ""});
    console.End(KeptResult(false));
    EXPECT_THAT(FOut.str(), HasSubstr("pinned: no, pinning was refused"));
    // The refusal is told twice: in the heading of the table, and as a warning on the error
    // stream, where it is seen even if the table goes to a file.
    EXPECT_EQ(FErr.str(), "vemra-cli: warning: pinning was refused; the threads ran unpinned\n");
}

TEST_F(LoadedLatencyReport, CsvMarksTheIdlePoint) {
    // The CSV keeps the order in which the result holds its series, so the idle row comes last
    // here, unlike in the table. The idle mark is a column of its own, because idle and a delay of
    // 0 share the same delay value.
    EXPECT_EQ(resultfile::ResultCsv(KeptResult(true), "stopped"),
              "idle,delay,ns,ns_median,cv,gb_s,tsc_ticks\n"
              "false,0,140,142,0.012,95.25,420\n"
              "false,100,90,91,0.008,20,270\n"
              "true,0,80,81.5,0.005,0,240\n");
}

} // namespace
} // namespace vemra::hierarchy
