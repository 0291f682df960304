#pragma once
// Clocks: the high-resolution performance counter, the millisecond tick count and the
// local time, with a seam through which tests can replace each of them.

#include <cstdint>
#include <functional>

struct TSystemTime {
    uint16_t Year = 0;
    uint16_t Month = 0; // 1..12
    uint16_t DayOfWeek = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

// Counts per second of the performance counter (nanoseconds of CLOCK_MONOTONIC_RAW).
// False when that clock is not available.
bool QueryPerformanceFrequency(int64_t* Frequency);
// The performance counter's current count. False when the clock is not available.
bool QueryPerformanceCounter(int64_t* Count);
// Milliseconds since boot, sleep included, cut to 32 bits.
uint32_t GetTickCount();
// The local date and time, to the millisecond.
TSystemTime GetLocalTime();

// Replacements a test installs; an empty function keeps the real clock.
struct TClockHooks {
    std::function<bool(int64_t*)> QueryPerformanceFrequency;
    std::function<bool(int64_t*)> QueryPerformanceCounter;
    std::function<uint32_t()> GetTickCount;
    std::function<TSystemTime()> GetLocalTime;
};
void SetClockHooks(TClockHooks Hooks);
void ResetClockHooks();
