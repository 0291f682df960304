#pragma once
// What a run saw that may have spoilt its figures, beside the clock check: other processes
// busy on the machine while it measured, other ranks of a launcher measuring on the same host.
// The texts go into the result file, so that a reader of many machines' files can see why one
// stands out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::resultfile {

// The processors' busy time and the process's own, at one moment.
struct CpuTimes {
    double busy_seconds = 0; // all processors, from /proc/stat: all but idle and iowait
    double own_seconds = 0;  // this process, all its threads
    double wall_seconds = 0; // CLOCK_MONOTONIC
    bool known = false;      // false where /proc/stat could not be read
};
// From a /proc/stat text and the given own and wall times; ClockTicks: sysconf(_SC_CLK_TCK).
CpuTimes CpuTimesFrom(std::string_view ProcStat, double ClockTicks, double OwnSeconds,
                      double WallSeconds);
CpuTimes ReadCpuTimes();

// Other processes kept this many processors busy on average, or more, before it is said.
constexpr double OtherLoadNoteProcessors = 0.5;
// "other processes kept 1.3 processors busy on average during the run"; none below the
// threshold, for runs too short to tell, or where the times are unknown.
std::optional<std::string> OtherLoadNote(const CpuTimes& Start, const CpuTimes& End);

// Started with a run; Finish at its end gives what may have spoilt it.
class DisturbanceCheck {
public:
    DisturbanceCheck() : FStart(ReadCpuTimes()) {}
    // Something the caller knows of (other ranks on the host), said with the rest.
    void Add(std::string Note) { FNotes.push_back(std::move(Note)); }
    std::vector<std::string> Finish() const;

private:
    CpuTimes FStart;
    std::vector<std::string> FNotes;
};

} // namespace vemra::resultfile
