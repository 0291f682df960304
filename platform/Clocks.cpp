/*
 * Offers the Windows-style time calls on top of the POSIX clocks. Each call first tries its own
 * function in the shared Hooks and reads the real clock when that one is empty, so a test can
 * replace one clock and keep the others. Hooks has no lock, so it must not be changed while
 * another thread reads a clock.
 */
#include "platform/Clocks.h"

#include <ctime>

namespace {
TClockHooks Hooks;

bool MonotonicRawAvailable() {
    timespec res{};
    return clock_getres(CLOCK_MONOTONIC_RAW, &res) == 0;
}
} // namespace

// Replaces the whole set: a hook left empty in NewHooks removes the one installed before.
void SetClockHooks(TClockHooks NewHooks) {
    Hooks = std::move(NewHooks);
}
void ResetClockHooks() {
    Hooks = TClockHooks{};
}

bool QueryPerformanceFrequency(int64_t* Frequency) {
    if (Hooks.QueryPerformanceFrequency)
        return Hooks.QueryPerformanceFrequency(Frequency);
    if (!MonotonicRawAvailable()) {
        *Frequency = 0;
        return false;
    }
    *Frequency = 1'000'000'000;
    return true;
}

bool QueryPerformanceCounter(int64_t* Count) {
    if (Hooks.QueryPerformanceCounter)
        return Hooks.QueryPerformanceCounter(Count);
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) {
        *Count = 0;
        return false;
    }
    *Count = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return true;
}

uint32_t GetTickCount() {
    if (Hooks.GetTickCount)
        return Hooks.GetTickCount();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    // The cut makes the count wrap to 0 after 2^32 ms, about 49.7 days, so two ticks compare
    // correctly only by their unsigned 32-bit difference.
    return static_cast<uint32_t>(ms);
}

TSystemTime GetLocalTime() {
    if (Hooks.GetLocalTime)
        return Hooks.GetLocalTime();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    TSystemTime t;
    // The C library counts years from 1900 and months from 0.
    t.Year = static_cast<uint16_t>(local.tm_year + 1900);
    t.Month = static_cast<uint16_t>(local.tm_mon + 1);
    t.DayOfWeek = static_cast<uint16_t>(local.tm_wday);
    t.Day = static_cast<uint16_t>(local.tm_mday);
    t.Hour = static_cast<uint16_t>(local.tm_hour);
    t.Minute = static_cast<uint16_t>(local.tm_min);
    t.Second = static_cast<uint16_t>(local.tm_sec);
    t.Milliseconds = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
    return t;
}
