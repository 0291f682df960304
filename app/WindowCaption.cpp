/*
 * Builds the window's caption and picks the clock it names, which CaptionClockHz hands in Hz to
 * WindowCaption.
 */
#include "app/WindowCaption.h"

#include "common/FormatNumber.h"
#include "common/Version.h"

#if defined(__aarch64__)
#include "hierarchy/CoreClock.h"
#endif

long double CaptionClockHz(const TStopWatch& StopWatch) {
    const long double counterHz = static_cast<long double>(StopWatch.GetFrequency());
#if defined(__aarch64__)
    const double ghz = vemra::hierarchy::MeasureCoreClockGhz({static_cast<double>(counterHz)});
    return static_cast<long double>(ghz) * 1e9L;
#else
    return counterHz;
#endif
}

std::string WindowCaption(long double ClockHz) {
    // A ClockHz of 2,400,000,000 divided by 1'000'000 gives 2400, shown without decimals.
    return "Memory Latency and Bandwidth Tests (Version " VEMRA_VERSION_STRING
           "), CPU Clockspeed: " +
           FormatNumber(ClockHz / 1'000'000, 10, 0) + " MHz";
}
