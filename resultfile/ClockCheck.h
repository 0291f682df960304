#pragma once
// A check of the clock on every run: the counter's rate over the whole run (the time-stamp
// counter on x86-64, the architected timer on 64-bit Arm) against CLOCK_MONOTONIC_RAW, beside
// the calibrated rate, the rate the processor states where it states one, and what the
// processor and the kernel say about the counter.
//
// A short run says little about the rate: the two readings at its ends are each uncertain by
// the time one read of the clock takes, so over a few milliseconds the difference can be tens
// of ppm without any fault. Runs shorter than ClockMinimumRunSeconds, or whose readings are too
// uncertain, are reported but not judged: no ppm warning, and the record says why.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::resultfile {

struct ClockRecord {
    double calibrated_hz = 0; // the stopwatch's calibration
    double run_hz = 0;        // ticks over the run / CLOCK_MONOTONIC_RAW seconds of the run
    double run_seconds = 0;
    double difference_ppm = 0; // (calibrated / run - 1) x 10^6
    bool constant_tsc = false;
    bool nonstop_tsc = false;
    bool invariant() const { return constant_tsc && nonstop_tsc; }
    std::string clock_source; // /sys/devices/system/clocksource/clocksource0/current_clocksource
    bool hypervisor = false;  // the "hypervisor" cpu flag
    std::vector<std::string> warnings; // empty when the figures can be trusted
    std::string counter = "TSC";       // which counter: "TSC", "CNTVCT_EL0"
    double stated_hz = 0;              // the rate the processor states; 0 where none

    // How far the run rate may be off from the readings alone (their brackets), in ppm.
    double uncertainty_ppm = 0;
    // False when the run was too short or its readings too uncertain for the difference to
    // mean anything; note then says why.
    bool difference_judged = false;
    std::string note;
};

// What the processor and the kernel say about the counter.
struct CounterFacts {
    bool constant_tsc = false;
    bool nonstop_tsc = false;
    bool hypervisor = false;
    std::string clock_source; // empty when unknown
    std::string counter = "TSC";
    double stated_hz = 0; // CNTFRQ_EL0 on Arm; 0 where the processor states no rate
};
// From a /proc/cpuinfo text (the first processor's flags) and the clock source file's text.
CounterFacts CounterFactsFrom(std::string_view CpuInfo, std::string_view ClockSource);
// The architected timer of 64-bit Arm: its rate is stated (CNTFRQ_EL0) and, by the
// architecture, fixed and kept in every power state.
CounterFacts ArchitectedTimerFacts(double StatedHz, std::string_view ClockSource);
// Of this machine, now.
CounterFacts ReadCounterFacts();

// One reading of the counter and the clock taken together: the counter's middle of the
// narrowest bracket found around the clock's reading.
struct ClockReading {
    int64_t ticks = 0;
    int64_t ns = 0;          // CLOCK_MONOTONIC_RAW
    int64_t width_ticks = 0; // counter ticks from before to after the clock's reading
};
ClockReading ReadCounterAndClock();

// Started at the verb's start; Finish at its end.
class ClockCheck {
public:
    ClockCheck(); // reads the counter and the clock together
    explicit ClockCheck(const ClockReading& Start);
    ClockRecord Finish(double CalibratedHz) const;
    // Finish with the end reading and the facts given: the record's whole logic, for tests.
    ClockRecord Finish(double CalibratedHz, const ClockReading& End,
                       const CounterFacts& Facts) const;

private:
    int64_t FStartTicks = 0;
    int64_t FStartNs = 0;
    int64_t FStartWidth = 0;
};

constexpr double ClockWarningPpm = 50;
// A calibration this far from the rate the processor states for its counter means the
// calibration, or the stated rate, is wrong.
constexpr double StatedRateWarningPpm = 1000;
// Below this the run's rate is reported, not judged.
constexpr double ClockMinimumRunSeconds = 0.2;
// Readings less certain than this (a fifth of the warning) leave the difference unjudged.
constexpr double ClockMaximumUncertaintyPpm = ClockWarningPpm / 5;

} // namespace vemra::resultfile
