/*
 * Estimates how many processors other processes kept busy during a run and words it as a note.
 * DisturbanceCheck takes one reading when constructed and another in Finish; OtherLoadNote works
 * on the difference of the two, so the counters' starting points do not matter.
 */
#include "resultfile/Disturbances.h"

#include "platform/SystemFiles.h"
#include "resultfile/Text.h"

#include <ctime>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace vemra::resultfile {

namespace {

double SecondsOf(const timeval& Time) {
    return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
}

// The run must be long enough for the kernel's ticks (a hundredth of a second) to count.
constexpr double OtherLoadMinimumSeconds = 1;

} // namespace

// Stays unknown unless the label is exactly "cpu" and the tick rate is positive. With 100 ticks a
// second, "cpu 100 0 50 800 50 0 0 0" gives (100 + 50) / 100 = 1.5 busy seconds.
CpuTimes CpuTimesFrom(std::string_view ProcStat, double ClockTicks, double OwnSeconds,
                      double WallSeconds) {
    CpuTimes times;
    times.own_seconds = OwnSeconds;
    times.wall_seconds = WallSeconds;
    // "cpu  user nice system idle iowait irq softirq steal ...": the first line sums all.
    std::istringstream line(std::string(ProcStat.substr(0, ProcStat.find('\n'))));
    std::string label;
    line >> label;
    if (label != "cpu" || ClockTicks <= 0)
        return times;
    double busy = 0, value = 0;
    // Stops after steal: the guest times that follow are already counted in user and nice.
    for (int field = 0; field < 8 && line >> value; ++field)
        if (field != 3 && field != 4) // idle, iowait
            busy += value;
    if (line.fail() && busy == 0)
        return times;
    times.busy_seconds = busy / ClockTicks;
    times.known = true;
    return times;
}

CpuTimes ReadCpuTimes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return CpuTimesFrom(platform::ReadSmallFile("/proc/stat"),
                        static_cast<double>(sysconf(_SC_CLK_TCK)),
                        SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime),
                        static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
}

std::optional<std::string> OtherLoadNote(const CpuTimes& Start, const CpuTimes& End) {
    const double wall = End.wall_seconds - Start.wall_seconds;
    if (!Start.known || !End.known || wall < OtherLoadMinimumSeconds)
        return std::nullopt;
    // With 30 busy seconds, 17 of them this process's own, over 10 seconds of wall time, others is
    // 1.3.
    const double others =
        ((End.busy_seconds - Start.busy_seconds) - (End.own_seconds - Start.own_seconds)) / wall;
    // Written as a negation so that a NaN also gives no note.
    if (!(others >= OtherLoadNoteProcessors))
        return std::nullopt;
    return "other processes kept " + Fixed(others, 1) +
           " processors busy on average during the run";
}

std::vector<std::string> DisturbanceCheck::Finish() const {
    // Works on a copy, so calling Finish again does not repeat the load note.
    std::vector<std::string> notes = FNotes;
    if (const auto load = OtherLoadNote(FStart, ReadCpuTimes()))
        notes.push_back(*load);
    return notes;
}

} // namespace vemra::resultfile
