#pragma once
// The counter every timed run reads (the time-stamp counter on x86-64, the architected timer
// on 64-bit Arm) and its calibrated rate. Nothing here is process-wide, so runs can go on on
// any thread.

namespace vemra::hierarchy {

struct TscClock {
    double ticks_per_second = 0; // from the calibrated stopwatch
};

} // namespace vemra::hierarchy
