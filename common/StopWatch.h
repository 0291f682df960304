#pragma once
// A stopwatch over one of three counters: the performance counter, the millisecond tick
// count, or the processor's time-stamp counter, whose rate it calibrates itself.

#include "platform/CycleCounter.h"

#include <cstdint>

enum TTimerMode : uint8_t { tmPerformanceCounter = 0, tmTickCount = 1, tmCycleCounter = 2 };

// The processor's counter as one instruction reads it, with nothing around it.
inline int64_t ReadCycleCounter() {
    return static_cast<int64_t>(vemra::platform::ReadCounter());
}

// Plain double recursion; its calls are the calibration's busy work, so none may be
// skipped or computed a faster way.
int32_t Fibonacci(int32_t N);

// Whole milliseconds between two date-time values (days since 30 December 1899).
int64_t MilliSecondsBetween(double A, double B);
// The local date and time now, as a date-time value.
double NowDateTime();

class TStopWatch {
public:
    TStopWatch();

    // Raises EHiResNotAvailable when the performance counter is asked for and missing.
    // Selecting the cycle counter calibrates it the first time.
    void SetMode(TTimerMode Mode);
    void SetCalibrationTime(int32_t Ms) { FCalibrationMs = Ms; }
    void Start();
    long double Stop();
    long double GetElapsed() const { return FElapsed; }
    int64_t GetFrequency() const;
    long double GetClockSpeed(bool Recalibrate);

    TTimerMode Mode() const { return FTimerMode; }
    bool Calibrated() const { return FCalibrated; }
    bool HiResAvailable() const { return FHiResAvailable; }
    int64_t ReadOverhead() const { return FReadOverhead; }
    int64_t StartCount() const { return FStartCount; }
    int64_t StopCount() const { return FStopCount; }
    int32_t CalibrationTime() const { return FCalibrationMs; }
    // For tests that need a known rate without a second of calibration.
    void SetCalibrationForTesting(long double ClockSpeed, int64_t ReadOverhead);

private:
    void Calibrate();
    int64_t ReadReference();
    // Reads the reference counter and the local time once, results unused.
    void WarmUpClocks();
    long double ReferenceSeconds() const;

    int64_t FStartCount = 0;
    int64_t FStopCount = 0;
    int64_t FFrequency = 0;
    long double FClockSpeed = 0;
    long double FElapsed = 0;
    TTimerMode FTimerMode = tmPerformanceCounter;
    bool FCalibrated = false;
    bool FHiResAvailable = false;
    int64_t FReadOverhead = 0;
    int32_t FCalibrationMs = 0;
};
