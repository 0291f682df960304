// The clock record of every run: the counter's facts, the run rate against the calibration,
// and when the run's figures must not be trusted.

#include "resultfile/ClockCheck.h"
#include "resultfile/ResultFile.h"

#include <gtest/gtest.h>

namespace {

using namespace vemra::resultfile;

constexpr const char* CpuInfo = "processor\t: 0\n"
                                "vendor_id\t: GenuineIntel\n"
                                "flags\t\t: fpu tsc constant_tsc nonstop_tsc hypervisor avx2\n"
                                "\n"
                                "processor\t: 1\n"
                                "flags\t\t: fpu\n";

TEST(ClockCheck, CounterFactsComeFromTheFirstProcessorsFlagsAndTheClockSource) {
    const CounterFacts all = CounterFactsFrom(CpuInfo, "tsc\n");
    EXPECT_TRUE(all.constant_tsc);
    EXPECT_TRUE(all.nonstop_tsc);
    EXPECT_TRUE(all.hypervisor);
    EXPECT_EQ(all.clock_source, "tsc");

    // "tsc_known_freq" and "nonstop_tsc_s3" are other flags, not the ones asked about.
    const CounterFacts none =
        CounterFactsFrom("flags\t: tsc tsc_known_freq nonstop_tsc_s3\n", "kvm-clock\n");
    EXPECT_FALSE(none.constant_tsc);
    EXPECT_FALSE(none.nonstop_tsc);
    EXPECT_FALSE(none.hypervisor);
    EXPECT_EQ(none.clock_source, "kvm-clock");

    EXPECT_EQ(CounterFactsFrom("", "").clock_source, "");
}

// A run that starts at counter 1,000,000 and clock 5 s; the end is given per case.
struct RunCase {
    const char* name;
    double calibrated_hz;
    int64_t end_ticks_after; // ticks from the start
    int64_t run_ns;
    int64_t width_ticks; // of each reading
    bool invariant;
    bool judged;
    size_t warnings;
    const char* warning_text; // in the last warning, when there is one
};

TEST(ClockCheck, TheRecordJudgesTheRunAndWarnsWhenItsFiguresCannotBeTrusted) {
    constexpr double hz = 3e9;
    const RunCase cases[] = {
        // 2 s at exactly the calibrated rate.
        {"steady", hz, 6'000'000'000, 2'000'000'000, 100, true, true, 0, ""},
        // The counter ran 40 ppm slow against the calibration: within the limit.
        {"within", hz, 5'999'760'000, 2'000'000'000, 100, true, true, 0, ""},
        // 80 ppm: beyond 50.
        {"drift", hz, 5'999'520'000, 2'000'000'000, 100, true, true, 1, "80.0 ppm off"},
        {"not invariant", hz, 6'000'000'000, 2'000'000'000, 100, false, true, 1,
         "not invariant (no constant_tsc and nonstop_tsc)"},
        // 10 ms, 1000 ppm off: too short to judge, so no ppm warning.
        {"short", hz, 29'970'000, 10'000'000, 100, true, false, 0, ""},
        // Readings whose brackets each span 10 us over a 1 s run: 10 ppm each way is too loose.
        {"uncertain", hz, 3'000'600'000, 1'000'000'000, 60'000, true, false, 0, ""},
        {"uncalibrated", 0, 6'000'000'000, 2'000'000'000, 100, true, false, 0, ""},
        {"stopped clock", hz, 6'000'000'000, 0, 100, true, false, 0, ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClockCheck check(ClockReading{1'000'000, 5'000'000'000, c.width_ticks});
        const CounterFacts facts{c.invariant, c.invariant, true, "tsc"};
        const ClockReading end{1'000'000 + c.end_ticks_after, 5'000'000'000 + c.run_ns,
                               c.width_ticks};
        const ClockRecord r = check.Finish(c.calibrated_hz, end, facts);
        EXPECT_EQ(r.calibrated_hz, c.calibrated_hz);
        EXPECT_EQ(r.invariant(), c.invariant);
        EXPECT_EQ(r.clock_source, "tsc");
        EXPECT_TRUE(r.hypervisor);
        EXPECT_EQ(r.difference_judged, c.judged);
        EXPECT_EQ(r.note.empty(), c.judged) << r.note;
        ASSERT_EQ(r.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_NE(r.warnings.back().find(c.warning_text), std::string::npos)
                << r.warnings.back();
            EXPECT_NE(r.warnings.back().find("not to be trusted as they stand"), std::string::npos);
        }
        if (c.run_ns > 0) {
            EXPECT_NEAR(r.run_seconds, c.run_ns * 1e-9, 1e-12);
            EXPECT_NEAR(r.run_hz, c.end_ticks_after / (c.run_ns * 1e-9), 1e-3);
            EXPECT_NEAR(r.uncertainty_ppm, double(c.width_ticks) / c.end_ticks_after * 1e6, 1e-9);
        }
    }
}

TEST(ClockCheck, TheDifferenceIsCalibratedOverRunRate) {
    // 3,000,000,000 Hz calibrated, the run counted 2,999,850,000 ticks in 1 s: the
    // calibration is 50.0025 ppm high, just over the limit.
    const ClockCheck check(ClockReading{0, 0, 0});
    const ClockRecord r =
        check.Finish(3e9, ClockReading{2'999'850'000, 1'000'000'000, 0}, {true, true, false, ""});
    EXPECT_NEAR(r.difference_ppm, (3e9 / 2'999'850'000.0 - 1) * 1e6, 1e-9);
    EXPECT_GT(r.difference_ppm, ClockWarningPpm);
    EXPECT_EQ(r.warnings.size(), 1u);
}

// The architected timer of 64-bit Arm states its rate: a slow one of old parts (24 MHz) and
// the 1 GHz of current ones. A 2 s run is judged as any other, a calibration far from the
// stated rate is a warning, a counter that ran off its calibration during the run is named as
// what it is, and the record names the counter.
TEST(ClockCheck, AStatedCounterRateIsCheckedAgainstTheCalibration) {
    struct Case {
        const char* name;
        double stated_hz;
        double calibrated_hz;
        size_t warnings;
        double ran_off = 1; // the counter's rate in the run, as a factor of the calibration
        const char* warning = "MHz the processor states";
    };
    const Case cases[] = {
        {"24 MHz, as stated", 24e6, 24e6, 0},
        {"24 MHz, 200 ppm off", 24e6, 24e6 * 1.0002, 0},
        {"24 MHz, 0.5 % off", 24e6, 24e6 * 1.005, 1},
        {"1 GHz, as stated", 1e9, 1e9, 0},
        {"1 GHz calibrated as 19.2 MHz", 1e9, 19.2e6, 1},
        {"24 MHz, ran 1000 ppm slow in the run", 24e6, 24e6, 1, 0.999,
         "the counter (CNTVCT_EL0) ran 1001.0 ppm off its calibration"},
        {"1 GHz, ran 400 ppm fast in the run", 1e9, 1e9, 1, 1.0004,
         "the counter (CNTVCT_EL0) ran 399.8 ppm off its calibration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CounterFacts facts = ArchitectedTimerFacts(c.stated_hz, "arch_sys_counter\n");
        EXPECT_TRUE(facts.constant_tsc && facts.nonstop_tsc);
        const ClockCheck check(ClockReading{0, 0, 1});
        // The run: 2 s of the counter, read exactly.
        const auto ticks = static_cast<int64_t>(c.calibrated_hz * c.ran_off * 2);
        const ClockRecord r = check.Finish(c.calibrated_hz, {ticks, 2'000'000'000, 1}, facts);
        EXPECT_TRUE(r.invariant());
        EXPECT_TRUE(r.difference_judged) << r.note;
        EXPECT_EQ(r.counter, "CNTVCT_EL0");
        EXPECT_EQ(r.clock_source, "arch_sys_counter");
        ASSERT_EQ(r.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
        }
        const nlohmann::json j = ClockJson(r);
        EXPECT_EQ(j.at("counter"), "CNTVCT_EL0");
        EXPECT_EQ(j.at("stated_hz"), c.stated_hz);
    }
}

TEST(ClockCheck, ALiveCheckReadsThisMachine) {
    const ClockReading first = ReadCounterAndClock();
    const ClockReading second = ReadCounterAndClock();
    EXPECT_GE(second.ns, first.ns);
    EXPECT_GE(second.ticks, first.ticks);
    EXPECT_GE(first.width_ticks, 0);

    const ClockCheck check;
    const ClockRecord r = check.Finish(3e9);
    EXPECT_GT(r.run_hz, 0);
    EXPECT_FALSE(r.difference_judged); // far shorter than the minimum
    EXPECT_EQ(r.constant_tsc, ReadCounterFacts().constant_tsc);
}

TEST(ClockCheck, TheJsonRecordHoldsEveryFieldTyped) {
    ClockRecord r;
    r.calibrated_hz = 3e9;
    r.run_hz = 2.9999e9;
    r.run_seconds = 2;
    r.difference_ppm = 33.3;
    r.constant_tsc = true;
    r.clock_source = "tsc";
    r.warnings = {"the time-stamp counter is not invariant"};
    const nlohmann::json j = ClockJson(r);
    for (const char* number :
         {"calibrated_hz", "run_hz", "run_seconds", "difference_ppm", "uncertainty_ppm"})
        EXPECT_TRUE(j.at(number).is_number_float()) << number;
    for (const char* flag :
         {"constant_tsc", "nonstop_tsc", "invariant", "hypervisor", "difference_judged"})
        EXPECT_TRUE(j.at(flag).is_boolean()) << flag;
    EXPECT_EQ(j.at("clock_source"), "tsc");
    EXPECT_EQ(j.at("invariant"), false);
    EXPECT_TRUE(j.at("note").is_string());
    EXPECT_EQ(j.at("warnings"), nlohmann::json::array({r.warnings[0]}));
    EXPECT_EQ(j.at("difference_ppm"), 33.3);
}

} // namespace
