#pragma once
// The core's own clock while it runs: a chain of dependent additions, each of which takes one
// cycle on every x86-64 and 64-bit Arm core, timed by the calibrated cycle counter. The
// counter runs at a fixed rate, not at the core's clock under turbo or power saving (on Arm
// it is not the core's clock at all); cycles are what a latency in cycles must be counted in.

#include "hierarchy/TscClock.h"

#include <cstdint>
#include <functional>

namespace vemra::hierarchy {

// Additions per pass of AddChain: written out in the loop, so that its control is small
// beside them and runs beside the chain, not in it.
constexpr uint64_t AddChainLength = 64;

// Passes times AddChainLength additions of 1, each waiting for the one before; returns their
// sum plus Start (Passes * AddChainLength + Start: proof that every addition ran).
uint64_t AddChain(uint64_t Passes, uint64_t Start);

// The clock in GHz from Ticks (counter ticks Passes passes took) at TicksPerSecond: the loop
// is lengthened until one trial lasts TrialTicks, then timed in several trials, the fastest of
// which counts (an interrupted trial only looks slower).
double ClockRateGhz(const std::function<uint64_t(uint64_t Passes)>& Ticks, double TicksPerSecond,
                    uint64_t TrialTicks);

// The calling thread's core clock in GHz, in trials of about a millisecond.
double MeasureCoreClockGhz(const TscClock& Clock);

// The clock measured before and after a run moved by more than this fraction: the cycles
// computed from either are not to be trusted.
constexpr double ClockMoveLimit = 0.03;
bool ClockMoved(double BeforeGhz, double AfterGhz);

} // namespace vemra::hierarchy
