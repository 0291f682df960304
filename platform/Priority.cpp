/*
 * Maps Windows priority classes and thread priorities onto nice values and pthread scheduling
 * policies. Each change first asks the hook held in a file-wide variable and reaches the system
 * only if that agrees; the getters bypass it. A caller takes a saved state, changes the priority,
 * then hands the state back to the matching restore function.
 */
#include "platform/Priority.h"

#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>

namespace {
std::function<bool(const char*)> Hook;

bool Allowed(const char* Call) {
    return !Hook || Hook(Call);
}

bool SetNice(int Nice) {
    return setpriority(PRIO_PROCESS, 0, Nice) == 0;
}
} // namespace

void SetPriorityHook(std::function<bool(const char*)> NewHook) {
    Hook = std::move(NewHook);
}

int NiceOfPriorityClass(int PriorityClass) {
    switch (PriorityClass) {
    case IDLE_PRIORITY_CLASS:
        return 19;
    case BELOW_NORMAL_PRIORITY_CLASS:
        return 10;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return -5;
    case HIGH_PRIORITY_CLASS:
        return -10;
    case REALTIME_PRIORITY_CLASS:
        return -20;
    default:
        return 0;
    }
}

TProcessPriority GetProcessPriority() {
    // A nice value of -1 is a legitimate result of getpriority, so only errno, cleared beforehand,
    // tells a failure; a failed read is saved as 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return TProcessPriority{errno == 0 ? nice : 0};
}

bool SetProcessPriorityClass(int PriorityClass) {
    return Allowed("SetPriorityClass") && SetNice(NiceOfPriorityClass(PriorityClass));
}

bool RestoreProcessPriority(const TProcessPriority& Saved) {
    return Allowed("RestoreProcessPriority") && SetNice(Saved.Nice);
}

TThreadPriority GetThreadPriority() {
    TThreadPriority saved;
    pthread_getschedparam(pthread_self(), &saved.Policy, &saved.Param);
    return saved;
}

bool SetThreadPriority(int Priority) {
    if (!Allowed("SetThreadPriority"))
        return false;
    sched_param param{};
    int policy = SCHED_OTHER;
    // Anything below 15 becomes SCHED_OTHER with sched_priority 0, the one static priority that
    // policy accepts on Linux.
    if (Priority >= THREAD_PRIORITY_TIME_CRITICAL) {
        policy = SCHED_FIFO;
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    }
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

bool RestoreThreadPriority(const TThreadPriority& Saved) {
    return Allowed("RestoreThreadPriority") &&
           pthread_setschedparam(pthread_self(), Saved.Policy, &Saved.Param) == 0;
}
