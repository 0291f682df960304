#pragma once
// The processor's free-running counter, the one clock every timed run reads: the time-stamp
// counter on x86-64, the architected timer's virtual count (CNTVCT_EL0) on 64-bit Arm. Both
// tick at a fixed rate that is not the core's clock; the x86 counter states no rate and is
// calibrated, the Arm one states its rate in CNTFRQ_EL0, which the calibration checks.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#elif !defined(__aarch64__)
#error "a cycle counter for this processor is still to be written"
#endif

namespace vemra::platform {

// The counter as one instruction reads it, with nothing around it: the cheapest read,
// which the processor may move among its neighbours.
inline uint64_t ReadCounter() {
#if defined(__aarch64__)
    uint64_t value;
    asm volatile("mrs %0, cntvct_el0" : "=r"(value));
    return value;
#else
    return __rdtsc();
#endif
}

// Keeps a counter read in its place: everything before it has finished (every load has
// delivered its value) and nothing after it has started.
inline void CounterFence() {
#if defined(__aarch64__)
    asm volatile("dsb ish\n\tisb" ::: "memory");
#else
    _mm_lfence();
#endif
}

// A read that waits for everything before it, as RDTSCP does: for a barrier's timestamp.
inline uint64_t ReadCounterAfterPriorWork() {
#if defined(__aarch64__)
    CounterFence();
    return ReadCounter();
#else
    unsigned aux = 0;
    return __rdtscp(&aux);
#endif
}

// The rate the processor states for its counter, in Hz; 0 where it states none (x86: the
// time-stamp counter's rate is found only by calibration).
inline uint64_t CounterStatedHz() {
#if defined(__aarch64__)
    uint64_t value;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(value));
    return value;
#else
    return 0;
#endif
}

// What the clock records call the counter.
inline const char* CounterName() {
#if defined(__aarch64__)
    return "CNTVCT_EL0";
#else
    return "TSC";
#endif
}

// A hint inside a spin loop that the thread is waiting: it frees the core's resources for
// its SMT sibling. Its length varies between processors, so it never measures time.
inline void SpinPause() {
#if defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    _mm_pause();
#endif
}

} // namespace vemra::platform
