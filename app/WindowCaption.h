#pragma once
// The main window's caption, which vemra-cli info prints too: the program, its version and
// the processor's clock.

#include "common/StopWatch.h"

#include <string>

// The clock the caption names, in Hz. On x86-64 the calibrated time-stamp counter's rate,
// which is the processor's rated clock. On 64-bit Arm the counter is a separate timer of
// tens of MHz, so the core's own clock is measured instead: a chain of dependent additions
// timed with the calibrated counter (about 20 ms). Measure it once and build every caption
// of a run from that one figure.
long double CaptionClockHz(const TStopWatch& StopWatch);

// "Memory Latency and Bandwidth Tests (Version 0.61), CPU Clockspeed: 2,400 MHz": the whole
// megahertz in the user's number format.
std::string WindowCaption(long double ClockHz);
