/*
 * Finds how fast the core runs by timing a loop of dependent additions against a counter of known
 * rate. MeasureCoreClockGhz hands ClockRateGhz a function that runs AddChain between fences and
 * returns the ticks it took; ClockRateGhz picks the loop length, keeps the fastest trial and turns
 * additions per second into GHz. The result rests on each addition taking one cycle.
 */
#include "hierarchy/CoreClock.h"

#include "platform/CycleCounter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vemra::hierarchy {

// Eight additions of 1 to the same register: each needs the one before it.
#if defined(__aarch64__)
#define VEMRA_ADD8                                                                                 \
    "add %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\t"                     \
    "add %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\t"
#define VEMRA_COUNT_DOWN "subs %1, %1, #1\n\tb.ne 1b\n"
#else
#define VEMRA_ADD8                                                                                 \
    "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"                                     \
    "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
#define VEMRA_COUNT_DOWN "dec %1\n\tjnz 1b\n"
#endif

uint64_t AddChain(uint64_t Passes, uint64_t Start) {
    uint64_t value = Start;
    // The loop counts down before it tests, so a count of zero would wrap round and run 2^64
    // passes.
    if (Passes == 0)
        return value;
    // Written in assembly so that no compiler folds the chain into one addition; the loop's
    // count is another register, its decrement and branch run beside the chain.
    uint64_t count = Passes;
    asm volatile(".p2align 6\n1:\n\t" VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8
                     VEMRA_ADD8 VEMRA_ADD8 VEMRA_ADD8 VEMRA_COUNT_DOWN
                 : "+r"(value), "+r"(count)
                 :
                 : "cc");
    return value;
}

#undef VEMRA_ADD8
#undef VEMRA_COUNT_DOWN

double ClockRateGhz(const std::function<uint64_t(uint64_t Passes)>& Ticks, double TicksPerSecond,
                    uint64_t TrialTicks) {
    if (!(TicksPerSecond > 0))
        throw std::invalid_argument("the rate of the cycle counter is not known");
    uint64_t passes = 256;
    uint64_t ticks = Ticks(passes);
    // At one tick per addition 256 passes take 16,384 ticks, and doubling reaches a TrialTicks of
    // 3,000,000 at 65,536 passes. The cap of 2^36 ends the search if the counter hardly moves.
    while (ticks < TrialTicks && passes < (uint64_t{1} << 36)) {
        passes *= 2;
        ticks = Ticks(passes);
    }
    constexpr int Trials = 9;
    for (int trial = 0; trial < Trials; ++trial)
        ticks = std::min(ticks, Ticks(passes));
    // At least one tick, so that a counter that stood still does not lead to a division by zero.
    const double seconds = static_cast<double>(std::max<uint64_t>(ticks, 1)) / TicksPerSecond;
    return static_cast<double>(passes * AddChainLength) / seconds * 1e-9;
}

double MeasureCoreClockGhz(const TscClock& Clock) {
    return ClockRateGhz(
        [](uint64_t Passes) {
            platform::CounterFence();
            const uint64_t start = platform::ReadCounter();
            platform::CounterFence();
            const uint64_t sum = AddChain(Passes, 0);
            platform::CounterFence();
            const uint64_t ticks = platform::ReadCounter() - start;
            if (sum != Passes * AddChainLength)
                throw std::logic_error("the chain of additions did not add up");
            return ticks;
        },
        Clock.ticks_per_second, static_cast<uint64_t>(Clock.ticks_per_second * 1e-3));
}

bool ClockMoved(double BeforeGhz, double AfterGhz) {
    if (!(BeforeGhz > 0) || !(AfterGhz > 0))
        return false;
    // From 3.00 to 3.10 GHz is a move (0.10 against 0.093); from 3.00 to 3.09 is not (0.09 against
    // 0.0927).
    return std::abs(AfterGhz - BeforeGhz) > ClockMoveLimit * std::max(BeforeGhz, AfterGhz);
}

} // namespace vemra::hierarchy
