#pragma once
// Process and thread priorities. The process's priority class is its nice value; the
// thread's time-critical priority is SCHED_FIFO at its highest level. Saved states are
// opaque values that put back exactly what was there.

#include <functional>
#include <sched.h>

constexpr int IDLE_PRIORITY_CLASS = 0x40;
constexpr int BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr int NORMAL_PRIORITY_CLASS = 0x20;
constexpr int ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr int HIGH_PRIORITY_CLASS = 0x80;
constexpr int REALTIME_PRIORITY_CLASS = 0x100;

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The nice value that stands for a priority class.
int NiceOfPriorityClass(int PriorityClass);

struct TProcessPriority {
    int Nice = 0;
};
struct TThreadPriority {
    int Policy = SCHED_OTHER;
    sched_param Param{};
};

TProcessPriority GetProcessPriority();
bool SetProcessPriorityClass(int PriorityClass);
bool RestoreProcessPriority(const TProcessPriority& Saved);

TThreadPriority GetThreadPriority();
bool SetThreadPriority(int Priority);
bool RestoreThreadPriority(const TThreadPriority& Saved);

// Test seam: when set, every priority change is passed to it first, and refused (the
// call returns false and changes nothing) when it returns false. Its argument names the
// call: "SetPriorityClass", "SetThreadPriority", "RestoreProcessPriority",
// "RestoreThreadPriority".
void SetPriorityHook(std::function<bool(const char* Call)> Hook);
