#include "hierarchy/CoreClock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <x86intrin.h>

namespace vemra::hierarchy {

// Eight additions of 1 to the same register: each needs the one before it.
#define VEMRA_ADD8                                                                                 \
    "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"                                     \
    "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"

uint64_t AddChain(uint64_t Passes, uint64_t Start) {
    uint64_t value = Start;
    if (Passes == 0)
        return value;
    // Written in assembly so that no compiler folds the chain into one addition; the loop's
    // count is another register, its decrement and branch run beside the chain.
    uint64_t count = Passes;
    asm volatile(".p2align 6\n"
                 "1:\n\t" VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8
                     VEMRA_ADD8 VEMRA_ADD8 "dec %1\n\t"
                 "jnz 1b\n"
                 : "+r"(value), "+r"(count)
                 :
                 : "cc");
    return value;
}

#undef VEMRA_ADD8

double ClockRateGhz(const std::function<uint64_t(uint64_t Passes)>& Ticks, double TicksPerSecond,
                    uint64_t TrialTicks) {
    if (!(TicksPerSecond > 0))
        throw std::invalid_argument("the rate of the time-stamp counter is not known");
    uint64_t passes = 256;
    uint64_t ticks = Ticks(passes);
    while (ticks < TrialTicks && passes < (uint64_t{1} << 36)) {
        passes *= 2;
        ticks = Ticks(passes);
    }
    constexpr int Trials = 9;
    for (int trial = 0; trial < Trials; ++trial)
        ticks = std::min(ticks, Ticks(passes));
    const double seconds = static_cast<double>(std::max<uint64_t>(ticks, 1)) / TicksPerSecond;
    return static_cast<double>(passes * AddChainLength) / seconds * 1e-9;
}

double MeasureCoreClockGhz(const TscClock& Clock) {
    return ClockRateGhz(
        [](uint64_t Passes) {
            _mm_lfence();
            const uint64_t start = __rdtsc();
            _mm_lfence();
            const uint64_t sum = AddChain(Passes, 0);
            _mm_lfence();
            const uint64_t ticks = __rdtsc() - start;
            if (sum != Passes * AddChainLength)
                throw std::logic_error("the chain of additions did not add up");
            return ticks;
        },
        Clock.ticks_per_second, static_cast<uint64_t>(Clock.ticks_per_second * 1e-3));
}

bool ClockMoved(double BeforeGhz, double AfterGhz) {
    if (!(BeforeGhz > 0) || !(AfterGhz > 0))
        return false;
    return std::abs(AfterGhz - BeforeGhz) > ClockMoveLimit * std::max(BeforeGhz, AfterGhz);
}

} // namespace vemra::hierarchy
