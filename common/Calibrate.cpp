// The calibration of the time-stamp counter against the performance counter (or the
// tick count), and the routines only it uses.

#include "common/FloatChecks.h"
#include "common/StopWatch.h"
#include "platform/Clocks.h"
#include "platform/Priority.h"

#include <cmath>

namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
    Year -= Month <= 2;
    const int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(Year - era * 400);
    const unsigned doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Puts the saved priorities back however the calibration ends: the thread's first,
// then the process's.
class TPriorityRestorer {
public:
    TPriorityRestorer() : FProcess(GetProcessPriority()), FThread(GetThreadPriority()) {}
    ~TPriorityRestorer() {
        RestoreThreadPriority(FThread);
        RestoreProcessPriority(FProcess);
    }
    TPriorityRestorer(const TPriorityRestorer&) = delete;
    TPriorityRestorer& operator=(const TPriorityRestorer&) = delete;

private:
    TProcessPriority FProcess;
    TThreadPriority FThread;
};

} // namespace

double NowDateTime() {
    const TSystemTime t = GetLocalTime();
    const int64_t days = DaysFromCivil(t.Year, t.Month, t.Day) - DaysFromCivil(1899, 12, 30);
    const double ms = t.Hour * 3600000.0 + t.Minute * 60000.0 + t.Second * 1000.0 + t.Milliseconds;
    return static_cast<double>(days) + ms / 86400000.0;
}

int64_t MilliSecondsBetween(double A, double B) {
    const double span = A >= B ? A - B : B - A;
    const double product = span * 86400000.0;
    return static_cast<int64_t>(std::trunc(product));
}

int64_t TStopWatch::ReadReference() {
    int64_t count = 0;
    if (FHiResAvailable)
        QueryPerformanceCounter(&count);
    else
        count = static_cast<int64_t>(GetTickCount());
    return count;
}

void TStopWatch::WarmUpClocks() {
    ReadReference();
    NowDateTime();
}

long double TStopWatch::ReferenceSeconds() const {
    const long double divisor = FHiResAvailable ? static_cast<long double>(FFrequency) : 1000.0L;
    return CheckedDivide(static_cast<long double>(FStopCount - FStartCount), divisor);
}

void TStopWatch::Calibrate() {
    TPriorityRestorer restorer;
    SetProcessPriorityClass(REALTIME_PRIORITY_CLASS);
    SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);

    // Warm-up. The first read of a clock in a process costs tens of microseconds (the
    // clock's data page is mapped in on first touch, the time zone is loaded), and a read
    // after long computation still costs a few: taken right before the first cycle
    // reading, those costs stay out of the gap between that reading and the reference
    // start, where they would count as cycles but not as reference time.
    Fibonacci(35);
    WarmUpClocks();

    const int64_t firstCycles = ReadCycleCounter();
    FStartCount = ReadReference();
    const double windowStart = NowDateTime();
    do {
        Fibonacci(33);
    } while (MilliSecondsBetween(NowDateTime(), windowStart) <=
             static_cast<int64_t>(FCalibrationMs));
    FStopCount = ReadReference();
    FElapsed = ReferenceSeconds();
    const int64_t secondCycles = ReadCycleCounter();
    FClockSpeed = CheckedDivide(static_cast<long double>(secondCycles - firstCycles), FElapsed);

    const int64_t overheadStart = ReadCycleCounter();
    const int64_t overheadStop = ReadCycleCounter();
    FReadOverhead = overheadStop - overheadStart;
    FCalibrated = true;
}
