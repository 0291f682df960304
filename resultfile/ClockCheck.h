#pragma once
// A check of the clock on every run: the time-stamp counter's rate over the whole run
// against CLOCK_MONOTONIC_RAW, beside the calibrated rate, and what the processor and the
// kernel say about the counter.

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::resultfile {

struct ClockRecord {
    double calibrated_hz = 0;   // the stopwatch's calibration
    double run_hz = 0;          // ticks over the run / CLOCK_MONOTONIC_RAW seconds of the run
    double run_seconds = 0;
    double difference_ppm = 0;  // (calibrated / run - 1) x 10^6
    bool constant_tsc = false;
    bool nonstop_tsc = false;
    bool invariant() const { return constant_tsc && nonstop_tsc; }
    std::string clock_source;   // /sys/devices/system/clocksource/clocksource0/current_clocksource
    bool hypervisor = false;    // the "hypervisor" cpu flag
    std::vector<std::string> warnings; // empty when the figures can be trusted
};

// Started at the verb's start; Finish at its end.
class ClockCheck {
public:
    ClockCheck(); // reads the counter and the clock together
    ClockRecord Finish(double CalibratedHz) const;

private:
    int64_t FStartTicks = 0;
    int64_t FStartNs = 0;
};

constexpr double ClockWarningPpm = 50;

} // namespace vemra::resultfile
