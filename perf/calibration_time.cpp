// The one-second calibration as the main window meets it, in a fresh process: the time a new
// stopwatch takes to select the cycle counter. perf_startup.sh takes it as the floor of the
// main window's start. Prints the seconds.

#include "common/StopWatch.h"
#include "perf/PerfSupport.h"

#include <cstdio>

int main() {
    const double start = perf::MonotonicRawSeconds();
    TStopWatch watch;
    watch.SetMode(tmCycleCounter);
    std::printf("%.4f\n", perf::MonotonicRawSeconds() - start);
    return 0;
}
