// How far the stopwatch's one-second calibration of the time-stamp counter lies from the
// counter's real rate. Each run calibrates a fresh stopwatch the way the program does at
// start-up, then counts the time-stamp counter over a long interval of CLOCK_MONOTONIC_RAW;
// the long interval makes the reference rate a hundred times less sensitive to the few
// hundred nanoseconds of uncertainty at its ends than the one-second calibration is.
//
// Usage: perf_calibration [--seconds N] [--repeats N]

#include "common/StopWatch.h"
#include "perf/PerfSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One simultaneous reading of both counters. The time-stamp counter is read between two
// reads of the reference clock; of several tries the one with the narrowest bracket wins,
// so a preemption or an interrupt between the reads cannot shift the pairing.
struct TPairedReading {
    int64_t Cycles = 0;
    int64_t Ns = 0;        // middle of the bracket
    int64_t BracketNs = 0; // width of the bracket
};

TPairedReading ReadBoth() {
    TPairedReading best;
    best.BracketNs = INT64_MAX;
    for (int attempt = 0; attempt < 32; ++attempt) {
        const int64_t before = perf::MonotonicRawNs();
        const int64_t cycles = ReadCycleCounter();
        const int64_t after = perf::MonotonicRawNs();
        if (after - before < best.BracketNs) {
            best.Cycles = cycles;
            best.Ns = before + (after - before) / 2;
            best.BracketNs = after - before;
        }
    }
    return best;
}

// Waits without burning the processor: the counter runs at a constant rate whether the
// core is busy or idle (constant_tsc, nonstop_tsc), and the machine is shared.
void WaitSeconds(double Seconds) {
    const int64_t end = perf::MonotonicRawNs() + static_cast<int64_t>(Seconds * 1e9);
    for (;;) {
        const int64_t left = end - perf::MonotonicRawNs();
        if (left <= 0)
            return;
        timespec ts{};
        ts.tv_sec = left / 1000000000LL;
        ts.tv_nsec = left % 1000000000LL;
        nanosleep(&ts, nullptr);
    }
}

std::string ReadFirstLine(const char* Path) {
    std::ifstream in(Path);
    std::string line;
    if (!in || !std::getline(in, line))
        return "unknown";
    return line;
}

const char* const Usage = "Usage: perf_calibration [--seconds N] [--repeats N]\n"
                          "  --seconds N  length of each reference interval (default 10)\n"
                          "  --repeats N  calibrations and measurements to run (default 3)\n";

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    double repeatsValue = 3;
    if (const int code = perf::ReadCommandLine(
            argc, argv, Usage, {{"--seconds", &seconds}, {"--repeats", &repeatsValue}});
        code >= 0)
        return code;
    const int repeats = static_cast<int>(repeatsValue);

    std::printf("Time-stamp counter: calibrated rate vs. rate over %.1f s of CLOCK_MONOTONIC_RAW\n",
                seconds);
    std::printf(
        "clocksource: %s\n\n",
        ReadFirstLine("/sys/devices/system/clocksource/clocksource0/current_clocksource").c_str());
    std::printf("%-4s %18s %18s %11s %13s %12s\n", "run", "calibrated Hz", "reference Hz",
                "diff ppm", "read ovh cyc", "bracket ns");

    std::vector<double> absPpm;
    for (int run = 1; run <= repeats; ++run) {
        // Exactly the program's start-up: a fresh stopwatch, then the cycle counter selected.
        TStopWatch watch;
        watch.SetMode(tmCycleCounter);
        const long double calibrated = watch.GetClockSpeed(false);

        const TPairedReading first = ReadBoth();
        WaitSeconds(seconds);
        const TPairedReading second = ReadBoth();

        const long double refSeconds = static_cast<long double>(second.Ns - first.Ns) * 1e-9L;
        const long double reference =
            static_cast<long double>(second.Cycles - first.Cycles) / refSeconds;
        const double ppm = static_cast<double>((calibrated / reference - 1.0L) * 1e6L);
        absPpm.push_back(std::fabs(ppm));
        std::printf("%-4d %18.1Lf %18.1Lf %+11.3f %13lld %5lld/%-6lld\n", run, calibrated,
                    reference, ppm, static_cast<long long>(watch.ReadOverhead()),
                    static_cast<long long>(first.BracketNs),
                    static_cast<long long>(second.BracketNs));
        std::fflush(stdout);
    }
    std::printf("\nmedian |ppm| over %d runs: %.3f (min %.3f, max %.3f)\n", repeats,
                perf::Median(absPpm), perf::Min(absPpm), perf::Max(absPpm));
    return 0;
}
