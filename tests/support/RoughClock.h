#pragma once
// A rough rate of the time-stamp counter for tests that run the engine: the engine needs one,
// and these tests judge no time.

#include "hierarchy/TscClock.h"

#include "platform/CycleCounter.h"
#include <chrono>

inline vemra::hierarchy::TscClock RoughClock() {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t ticks = vemra::platform::ReadCounter();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(10)) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(vemra::platform::ReadCounter() - ticks) / seconds};
}
