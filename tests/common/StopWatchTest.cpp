#include "common/StopWatch.h"
#include "common/Errors.h"
#include "platform/Clocks.h"
#include "platform/Priority.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A stopwatch over scripted clocks: the performance counter runs at 1,000,000 counts per
// second and each reading returns the next scripted count.
class StopWatchTest : public ::testing::Test {
protected:
    void TearDown() override {
        ResetClockHooks();
        SetPriorityHook(nullptr);
    }

    void ScriptPerformanceCounter(std::vector<int64_t> Counts, bool Available = true) {
        FCounts = std::move(Counts);
        TClockHooks hooks;
        hooks.QueryPerformanceFrequency = [Available](int64_t* f) {
            *f = Available ? 1'000'000 : 0;
            return Available;
        };
        hooks.QueryPerformanceCounter = [this](int64_t* c) {
            *c = FCounts.at(FNext++);
            return true;
        };
        SetClockHooks(hooks);
    }

    // Local time advancing by Step milliseconds at every reading; counts the readings.
    void ScriptLocalTime(int Step) {
        TClockHooks hooks;
        hooks.GetLocalTime = [this, Step] {
            TSystemTime t{2026, 12, 2, 15, 13, 0, 0, 0};
            const int64_t ms = static_cast<int64_t>(FLocalReads++) * Step;
            t.Minute = static_cast<uint16_t>(ms / 60000);
            t.Second = static_cast<uint16_t>(ms / 1000 % 60);
            t.Milliseconds = static_cast<uint16_t>(ms % 1000);
            return t;
        };
        SetClockHooks(hooks);
    }

    std::vector<int64_t> FCounts;
    size_t FNext = 0;
    int FLocalReads = 0;
};

TEST_F(StopWatchTest, NewStopWatch) {
    ScriptPerformanceCounter({});
    TStopWatch sw;
    EXPECT_EQ(sw.GetElapsed(), -1.0L);
    EXPECT_EQ(sw.Mode(), tmPerformanceCounter);
    EXPECT_EQ(sw.GetFrequency(), 1'000'000);
    EXPECT_EQ(sw.CalibrationTime(), 1000);
    EXPECT_FALSE(sw.Calibrated());
}

TEST_F(StopWatchTest, PerformanceCounterMeasuresFromOneStart) {
    ScriptPerformanceCounter({1000, 3'141'590 + 1000, 8'500'000 + 1000});
    TStopWatch sw;
    sw.Start();
    EXPECT_EQ(sw.GetElapsed(), -1.0L);
    EXPECT_EQ(sw.StopCount(), -1);
    EXPECT_EQ(sw.Stop(), 3.14159L);
    EXPECT_EQ(sw.GetElapsed(), 3.14159L);
    EXPECT_EQ(sw.Stop(), 8.5L); // a second Stop measures from the same start
    sw.SetMode(tmPerformanceCounter);
    EXPECT_EQ(sw.GetElapsed(), -1.0L);
    EXPECT_EQ(sw.StartCount(), -1);
}

TEST_F(StopWatchTest, MissingPerformanceCounter) {
    ScriptPerformanceCounter({}, false);
    TStopWatch sw;
    EXPECT_FALSE(sw.HiResAvailable());
    sw.SetMode(tmTickCount);
    try {
        sw.SetMode(tmPerformanceCounter);
        FAIL() << "no error";
    } catch (const EHiResNotAvailable& e) {
        EXPECT_EQ(e.Message(), "High resolution timer is not available");
    }
    EXPECT_EQ(sw.Mode(), tmTickCount);
}

TEST_F(StopWatchTest, TickCountGivesWholeMilliseconds) {
    std::vector<uint32_t> ticks = {4000, 4003, 5250};
    size_t next = 0;
    TClockHooks hooks;
    hooks.GetTickCount = [&] { return ticks.at(next++); };
    SetClockHooks(hooks);
    TStopWatch sw;
    sw.SetMode(tmTickCount);
    EXPECT_EQ(sw.GetFrequency(), 1000);
    sw.Start();
    EXPECT_EQ(sw.Stop(), 3.0L / 1000);
    EXPECT_EQ(sw.Stop(), 1250.0L / 1000);
}

TEST_F(StopWatchTest, CycleCounterFrequencyRoundsTiesToEven) {
    TStopWatch sw;
    const struct {
        long double Speed;
        int64_t Expected;
    } cases[] = {{2'500'000'000.5L, 2'500'000'000},
                 {2'500'000'001.5L, 2'500'000'002},
                 {2'999'999'999.4L, 2'999'999'999},
                 {2'999'999'999.6L, 3'000'000'000}};
    for (const auto& c : cases) {
        sw.SetCalibrationForTesting(c.Speed, 0);
        sw.SetMode(tmCycleCounter);
        EXPECT_EQ(sw.GetFrequency(), c.Expected);
    }
}

TEST_F(StopWatchTest, CycleCounterSubtractsTheReadOverhead) {
    TStopWatch sw;
    sw.SetCalibrationForTesting(3e9L, 0);
    sw.SetMode(tmCycleCounter);
    sw.Start();
    const long double quick = sw.Stop();
    EXPECT_GE(quick, 0);
    EXPECT_LT(quick, 0.001L);
    // Reads closer together than the stored overhead give a negative time.
    sw.SetCalibrationForTesting(3e9L, 3'000'000'000);
    sw.Start();
    EXPECT_LT(sw.Stop(), 0);
}

TEST_F(StopWatchTest, CalibrationWindowEndsAtTheFirstPollPastIt) {
    const struct {
        int32_t WindowMs;
        int StepMs;
        int ExpectedReads; // the warm-up's, the start and one per pass
    } cases[] = {
        {1000, 300, 6},  // 300, 600, 900, 1200
        {1000, 1000, 4}, // 1000 is not past the window, 2000 is
        {1000, 1100, 3}, {0, 1, 3},
        {-5, 0, 3}, // a negative window makes exactly one pass, even on a frozen clock
    };
    for (const auto& c : cases) {
        FLocalReads = 0;
        ScriptLocalTime(c.StepMs);
        TStopWatch sw;
        sw.SetCalibrationTime(c.WindowMs);
        sw.SetMode(tmCycleCounter);
        EXPECT_EQ(FLocalReads, c.ExpectedReads) << c.WindowMs << " / " << c.StepMs;
        EXPECT_TRUE(sw.Calibrated());
        EXPECT_GT(sw.GetClockSpeed(false), 0);
    }
}

TEST_F(StopWatchTest, CalibratesOnceAndLeavesTheReadingsByCaller) {
    ScriptLocalTime(600);
    TStopWatch sw;
    sw.SetMode(tmCycleCounter);
    EXPECT_EQ(FLocalReads, 4);         // warm-up, start, 600, 1200
    EXPECT_EQ(sw.GetElapsed(), -1.0L); // started by SetMode: readings cleared
    sw.SetMode(tmCycleCounter);
    EXPECT_EQ(FLocalReads, 4); // no second calibration
    const long double first = sw.GetClockSpeed(false);
    EXPECT_EQ(FLocalReads, 4);
    sw.SetMode(tmTickCount);
    EXPECT_EQ(sw.GetClockSpeed(false), first); // other modes keep the rate

    // A recalibration from GetClockSpeed keeps the reference interval, here about 1.2 s of
    // the real performance counter.
    sw.SetMode(tmCycleCounter);
    sw.Start();
    sw.GetClockSpeed(true);
    EXPECT_EQ(FLocalReads, 8);
    EXPECT_EQ(sw.Mode(), tmCycleCounter);
    EXPECT_GT(sw.GetElapsed(), 0);
    EXPECT_LT(sw.GetElapsed(), 10);
    EXPECT_GT(sw.StopCount(), 0);
}

TEST_F(StopWatchTest, CalibrationWithoutPerformanceCounterUsesTheTickCount) {
    std::vector<uint32_t> ticks = {4990, 5000, 6003}; // the warm-up's, start, stop
    size_t next = 0;
    int reads = 0;
    TClockHooks hooks;
    hooks.QueryPerformanceFrequency = [](int64_t* f) {
        *f = 0;
        return false;
    };
    hooks.GetTickCount = [&] { return ticks.at(next++); };
    hooks.GetLocalTime = [&] {
        TSystemTime t{2026, 12, 2, 15, 13, 0, 0, 0};
        t.Second = static_cast<uint16_t>(2 * reads++);
        return t;
    };
    SetClockHooks(hooks);
    TStopWatch sw;
    const long double speed = sw.GetClockSpeed(false);
    EXPECT_EQ(sw.GetElapsed(), 1.003L);
    EXPECT_GT(speed, 0);
    EXPECT_EQ(sw.StartCount(), 5000);
    EXPECT_EQ(sw.StopCount(), 6003);
}

// The first read of a clock in a process is slow; the calibration reads each clock it uses
// once before its first cycle reading, and then in the order of its steps: reference start,
// window start, one local-time read per pass, reference stop.
TEST_F(StopWatchTest, CalibrationWarmsUpItsClocksBeforeTheFirstCycleReading) {
    // Every scripted read notes the cycle counter, then keeps the processor busy for Spin
    // cycles before it returns: a cycle reading taken after a read lies at least Spin
    // cycles after its note, and one taken before it lies before the note.
    constexpr int64_t Spin = 1'000'000;
    struct TRead {
        std::string Clock;
        int64_t Note;
    };
    std::vector<TRead> reads;
    const auto read = [&](const char* Clock) {
        reads.push_back({Clock, ReadCycleCounter()});
        for (const int64_t end = reads.back().Note + Spin; ReadCycleCounter() < end;) {
        }
    };
    for (const bool hiRes : {true, false}) {
        SCOPED_TRACE(hiRes ? "performance counter" : "tick count");
        reads.clear();
        // Reference counts: the warm-up's, start and stop, one second apart. 2^20 counts
        // per second keep the interval exactly 1.0, so the rate is exactly the cycles counted.
        const std::vector<int64_t> counts = hiRes
                                                ? std::vector<int64_t>{5, 1'000, 1'000 + 1'048'576}
                                                : std::vector<int64_t>{4'990, 5'000, 6'000};
        size_t next = 0;
        int localReads = 0;
        TClockHooks hooks;
        hooks.QueryPerformanceFrequency = [hiRes](int64_t* f) {
            *f = hiRes ? 1'048'576 : 0;
            return hiRes;
        };
        hooks.QueryPerformanceCounter = [&](int64_t* c) {
            read("reference");
            *c = counts.at(next++);
            return true;
        };
        hooks.GetTickCount = [&] {
            read("reference");
            return static_cast<uint32_t>(counts.at(next++));
        };
        hooks.GetLocalTime = [&] {
            read("local");
            TSystemTime t{2026, 12, 2, 15, 13, 0, 0, 0};
            const int ms = 600 * localReads++;
            t.Second = static_cast<uint16_t>(ms / 1000);
            t.Milliseconds = static_cast<uint16_t>(ms % 1000);
            return t;
        };
        SetClockHooks(hooks);

        TStopWatch sw;
        const long double rate = sw.GetClockSpeed(false);
        std::vector<std::string> order;
        for (const TRead& r : reads)
            order.push_back(r.Clock);
        ASSERT_EQ(order, (std::vector<std::string>{"reference", "local", // warm-up
                                                   "reference", "local", // starts
                                                   "local", "local",     // 600, 1200 ms
                                                   "reference"}));
        EXPECT_EQ(sw.StartCount(), counts[1]);
        EXPECT_EQ(sw.StopCount(), counts[2]);
        ASSERT_EQ(sw.GetElapsed(), 1.0L);

        // The cycles counted, second reading minus first, are the rate itself here.
        const int64_t cycles = static_cast<int64_t>(rate);
        const int64_t warmUpNote = reads[1].Note;
        const int64_t startNote = reads[2].Note;
        const int64_t stopNote = reads.back().Note;
        // The second reading follows the stop read, so the first lies after
        // stopNote + Spin - cycles, and that is after the warm-up's reads.
        EXPECT_LT(warmUpNote, stopNote + Spin - cycles);
        // The first reading precedes the reference start: the cycles counted span more
        // than the reference reads from start to stop and the stop read's spin.
        EXPECT_GT(cycles, stopNote - startNote + Spin);
        ResetClockHooks();
    }
}

TEST_F(StopWatchTest, PrioritiesAreRestoredAfterCalibration) {
    ScriptLocalTime(2000);
    const TProcessPriority process = GetProcessPriority();
    const TThreadPriority thread = GetThreadPriority();
    for (bool refuse : {false, true}) {
        std::vector<std::string> calls;
        SetPriorityHook([&](const char* call) {
            calls.push_back(call);
            return !refuse;
        });
        TStopWatch sw;
        sw.SetMode(tmCycleCounter);
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"SetPriorityClass", "SetThreadPriority",
                                            "RestoreThreadPriority", "RestoreProcessPriority"}));
        EXPECT_EQ(GetProcessPriority().Nice, process.Nice);
        EXPECT_EQ(GetThreadPriority().Policy, thread.Policy);
        EXPECT_EQ(GetThreadPriority().Param.sched_priority, thread.Param.sched_priority);
    }
}

TEST(Fibonacci, SmallAndCalibrationArguments) {
    for (int32_t n : {-7, 0, 1, 2})
        EXPECT_EQ(Fibonacci(n), 1) << n;
    EXPECT_EQ(Fibonacci(3), 2);
    EXPECT_EQ(Fibonacci(10), 55);
    EXPECT_EQ(Fibonacci(33), 3524578);
}

TEST(MilliSecondsBetween, IgnoresOrderAndTruncates) {
    const double start = 46371.5; // a date-time: days since 30 December 1899
    EXPECT_EQ(MilliSecondsBetween(start + 0.25, start), 21600000);
    EXPECT_EQ(MilliSecondsBetween(start, start + 0.25), 21600000);
    EXPECT_EQ(MilliSecondsBetween(1001.0 / 86400000, 0), 1001);
    EXPECT_EQ(MilliSecondsBetween(0, 1.5 / 86400000), 1);
    EXPECT_EQ(MilliSecondsBetween(start, start), 0);
}

} // namespace
