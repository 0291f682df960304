/*
 * Times an interval as the difference of two readings of the selected counter, turned into seconds
 * by that counter's rate. Start takes the first reading and Stop the second, in the same mode; a
 * new Start or a SetMode resets the old result to -1. The cycle counter also needs a calibrated
 * rate, which SetMode obtains if there is none yet.
 */
#include "common/StopWatch.h"

#include "common/Errors.h"
#include "common/FloatChecks.h"
#include "platform/Clocks.h"

#include <cmath>

TStopWatch::TStopWatch() {
    FHiResAvailable = QueryPerformanceFrequency(&FFrequency);
    FStartCount = -1;
    FStopCount = -1;
    FElapsed = -1.0L;
    FCalibrated = false;
    FClockSpeed = -1.0L;
    SetCalibrationTime(1000);
}

void TStopWatch::SetMode(TTimerMode Mode) {
    // Thrown before anything is changed, so a refused mode leaves the current one and its readings
    // intact.
    if (Mode == tmPerformanceCounter && !FHiResAvailable)
        throw EHiResNotAvailable();
    FTimerMode = Mode;
    if (Mode == tmCycleCounter && !FCalibrated)
        Calibrate();
    FStartCount = -1;
    FStopCount = -1;
    FElapsed = -1.0L;
}

void TStopWatch::Start() {
    switch (FTimerMode) {
    case tmPerformanceCounter:
        QueryPerformanceCounter(&FStartCount);
        break;
    case tmTickCount:
        FStartCount = static_cast<int64_t>(GetTickCount());
        break;
    case tmCycleCounter:
        FStartCount = ReadCycleCounter();
        break;
    }
    FStopCount = -1;
    FElapsed = -1.0L;
}

long double TStopWatch::Stop() {
    switch (FTimerMode) {
    case tmPerformanceCounter:
        QueryPerformanceCounter(&FStopCount);
        FElapsed = CheckedDivide(static_cast<long double>(FStopCount - FStartCount),
                                 static_cast<long double>(FFrequency));
        break;
    case tmTickCount:
        FStopCount = static_cast<int64_t>(GetTickCount());
        FElapsed = CheckedDivide(static_cast<long double>(FStopCount - FStartCount), 1000.0L);
        break;
    case tmCycleCounter:
        FStopCount = ReadCycleCounter();
        // The cost of reading the counter is taken off first: 3,000,100 cycles with an overhead of
        // 100 at 3,000,000,000 a second give 0.001 s.
        FElapsed = CheckedDivide(static_cast<long double>(FStopCount - FStartCount - FReadOverhead),
                                 FClockSpeed);
        break;
    }
    return FElapsed;
}

int64_t TStopWatch::GetFrequency() const {
    switch (FTimerMode) {
    case tmPerformanceCounter:
        return FFrequency;
    case tmTickCount:
        return 1000;
    case tmCycleCounter:
        break;
    }
    // The default rounding mode rounds to nearest, ties to even.
    return std::llrint(FClockSpeed);
}

long double TStopWatch::GetClockSpeed(bool Recalibrate) {
    // The constructor stores exactly -1 for "not measured", so comparing for equality is sound
    // here.
    if (Recalibrate || FClockSpeed == -1.0L)
        Calibrate();
    return FClockSpeed;
}

void TStopWatch::SetCalibrationForTesting(long double ClockSpeed, int64_t ReadOverhead) {
    FClockSpeed = ClockSpeed;
    FReadOverhead = ReadOverhead;
    // Keeps SetMode from calibrating over the given values.
    FCalibrated = true;
}
