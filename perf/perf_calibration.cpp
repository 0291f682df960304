// How far the stopwatch's one-second calibration of the time-stamp counter lies from the
// counter's real rate. Each run calibrates a fresh stopwatch the way the program does at
// start-up, then counts the time-stamp counter over a longer interval of
// CLOCK_MONOTONIC_RAW, which makes the reference rate several times less sensitive to the
// few hundred nanoseconds of uncertainty at its ends than the one-second calibration is.
// By default every run is a new process of this program, so that each calibration is the
// first one in its process, as every user of the program meets it: the first reads of
// the clocks in a process cost far more than later ones.
//
// Usage: perf_calibration [--seconds N] [--repeats N] [--same-process]

#include "common/StopWatch.h"
#include "perf/PerfSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One simultaneous reading of both counters. The time-stamp counter is read between two
// reads of the reference clock; of several tries the one with the narrowest bracket wins,
// so a preemption or an interrupt between the reads cannot shift the pairing.
struct TPairedReading {
    int64_t Cycles = 0;
    int64_t Ns = 0;        // middle of the bracket
    int64_t BracketNs = 0; // width of the bracket
};

TPairedReading ReadBoth() {
    TPairedReading best;
    best.BracketNs = INT64_MAX;
    for (int attempt = 0; attempt < 32; ++attempt) {
        const int64_t before = perf::MonotonicRawNs();
        const int64_t cycles = ReadCycleCounter();
        const int64_t after = perf::MonotonicRawNs();
        if (after - before < best.BracketNs) {
            best.Cycles = cycles;
            best.Ns = before + (after - before) / 2;
            best.BracketNs = after - before;
        }
    }
    return best;
}

// Waits without burning the processor: the counter runs at a constant rate whether the
// core is busy or idle (constant_tsc, nonstop_tsc), and the machine is shared.
void WaitSeconds(double Seconds) {
    const int64_t end = perf::MonotonicRawNs() + static_cast<int64_t>(Seconds * 1e9);
    for (;;) {
        const int64_t left = end - perf::MonotonicRawNs();
        if (left <= 0)
            return;
        timespec ts{};
        ts.tv_sec = left / 1000000000LL;
        ts.tv_nsec = left % 1000000000LL;
        nanosleep(&ts, nullptr);
    }
}

std::string ReadFirstLine(const char* Path) {
    std::ifstream in(Path);
    std::string line;
    if (!in || !std::getline(in, line))
        return "unknown";
    return line;
}

const char* const Usage =
    "Usage: perf_calibration [--seconds N] [--repeats N] [--calibration-ms N] [--same-process]\n"
    "  --seconds N     length of each reference interval (default 3)\n"
    "  --calibration-ms N  the stopwatch's calibration window (default 1000, the window's;\n"
    "                  the command line's is 400)\n"
    "  --repeats N     calibrations and measurements to run (default 5)\n"
    "  --same-process  run them all in this process: only the first calibration is then a\n"
    "                  first one; by default each run is a new process of this program\n";

// The flag that makes this program one run in a process of its own.
const char* const FreshRunFlag = "--fresh-run";

struct TRun {
    long double Calibrated = 0; // cycles per second, the stopwatch's own calibration
    long double Reference = 0;  // cycles per second over the long reference interval
    long long ReadOverhead = 0;
    long long FirstBracketNs = 0;
    long long SecondBracketNs = 0;
};

// Exactly the program's start-up: a fresh stopwatch, then the cycle counter selected;
// then the reference interval.
TRun CalibrateAndMeasure(double Seconds, int CalibrationMs) {
    TRun run;
    TStopWatch watch;
    watch.SetCalibrationTime(CalibrationMs);
    watch.SetMode(tmCycleCounter);
    run.Calibrated = watch.GetClockSpeed(false);
    run.ReadOverhead = watch.ReadOverhead();

    const TPairedReading first = ReadBoth();
    WaitSeconds(Seconds);
    const TPairedReading second = ReadBoth();
    const long double refSeconds = static_cast<long double>(second.Ns - first.Ns) * 1e-9L;
    run.Reference = static_cast<long double>(second.Cycles - first.Cycles) / refSeconds;
    run.FirstBracketNs = first.BracketNs;
    run.SecondBracketNs = second.BracketNs;
    return run;
}

// One run in this new process, written to stdout as numbers for the parent. Nothing before
// the stopwatch reads a clock, so its calibration is the process's first contact with them,
// as in the program.
int FreshRun(const char* SecondsText, const char* CalibrationMsText) {
    const double seconds = std::strtod(SecondsText, nullptr);
    const TRun run = CalibrateAndMeasure(seconds, std::atoi(CalibrationMsText));
    std::printf("%.3Lf %.3Lf %lld %lld %lld\n", run.Calibrated, run.Reference, run.ReadOverhead,
                run.FirstBracketNs, run.SecondBracketNs);
    return 0;
}

// Starts this program again for one fresh run and reads its figures back.
bool RunInNewProcess(const char* Argv0, double Seconds, int CalibrationMs, TRun& Run) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string secondsText = std::to_string(Seconds);
    const std::string msText = std::to_string(CalibrationMs);
    char* const childArgv[] = {const_cast<char*>(Argv0), const_cast<char*>(FreshRunFlag),
                               const_cast<char*>(secondsText.c_str()),
                               const_cast<char*>(msText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        std::fprintf(stderr, "cannot start a new process: %s\n", std::strerror(spawnError));
        return false;
    }
    FILE* in = fdopen(fds[0], "r");
    const int fields =
        in ? std::fscanf(in, "%Lf %Lf %lld %lld %lld", &Run.Calibrated, &Run.Reference,
                         &Run.ReadOverhead, &Run.FirstBracketNs, &Run.SecondBracketNs)
           : 0;
    if (in)
        std::fclose(in);
    else
        close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (fields != 5 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the run's process gave no figures\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], FreshRunFlag) == 0)
        return FreshRun(argv[2], argv[3]);

    // The one flag without a value; the numeric options go to the shared reader.
    bool sameProcess = false;
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (k > 0 && std::strcmp(argv[k], "--same-process") == 0)
            sameProcess = true;
        else
            args.push_back(argv[k]);
    }
    double seconds = 3;
    double repeatsValue = 5;
    double calibrationMsValue = 1000;
    if (const int code = perf::ReadCommandLine(static_cast<int>(args.size()), args.data(), Usage,
                                               {{"--seconds", &seconds},
                                                {"--repeats", &repeatsValue},
                                                {"--calibration-ms", &calibrationMsValue}});
        code >= 0)
        return code;
    const int repeats = static_cast<int>(repeatsValue);
    const int calibrationMs = static_cast<int>(calibrationMsValue);

    std::printf("Time-stamp counter: calibrated rate vs. rate over %.1f s of CLOCK_MONOTONIC_RAW\n",
                seconds);
    std::printf("calibration window: %d ms\n", calibrationMs);
    std::printf("calibrations: %s\n", sameProcess ? "all in one process (only run 1 is a first one)"
                                                  : "each the first in a new process");
    std::printf(
        "clocksource: %s\n\n",
        ReadFirstLine("/sys/devices/system/clocksource/clocksource0/current_clocksource").c_str());
    std::printf("%-4s %18s %18s %11s %13s %12s\n", "run", "calibrated Hz", "reference Hz",
                "diff ppm", "read ovh cyc", "bracket ns");

    std::vector<double> absPpm;
    for (int k = 1; k <= repeats; ++k) {
        TRun run;
        if (sameProcess)
            run = CalibrateAndMeasure(seconds, calibrationMs);
        else if (!RunInNewProcess(argv[0], seconds, calibrationMs, run))
            return 1;
        const double ppm = static_cast<double>((run.Calibrated / run.Reference - 1.0L) * 1e6L);
        absPpm.push_back(std::fabs(ppm));
        std::printf("%-4d %18.1Lf %18.1Lf %+11.3f %13lld %5lld/%-6lld\n", k, run.Calibrated,
                    run.Reference, ppm, run.ReadOverhead, run.FirstBracketNs, run.SecondBracketNs);
        std::fflush(stdout);
    }
    std::printf("\nmedian |ppm| over %d runs: %.3f (min %.3f, max %.3f)\n", repeats,
                perf::Median(absPpm), perf::Min(absPpm), perf::Max(absPpm));
    return 0;
}
