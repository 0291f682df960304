#pragma once
// How long a run will take, said before it starts: the timed runs the run rule asks for, the
// warm-ups, and what a large block costs before anything is timed (its pages written, its
// chain built). The costs of memory are those of the slowest machine the program is run on
// often (a virtual machine, where each page written the first time costs microseconds); a
// faster machine finishes early rather than late.

#include "hierarchy/Buffer.h"
#include "hierarchy/Topology.h"
#include "model/SettingError.h"

#include <cstdint>
#include <string>

namespace vemra::hierarchy {

// What a run on the command line spends before its first point: the clock's calibration (0.4
// s) and reading the machine.
constexpr double RunStartSeconds = 0.6;

// Writing every page of a new block of Bytes.
double BlockSeconds(uint64_t Bytes, PageMode Pages);
// Building a random chain through Lines lines of a block of Bytes.
double ChainSeconds(uint64_t Lines, uint64_t Bytes);
// A point's timed runs and the runs that set their length, at Repeats runs of MinRunSeconds.
double RunsSeconds(int Repeats, double MinRunSeconds);
// A chase's warm-up over Loads loads of a block of Bytes under a rule of MinRunSeconds: a
// lap, or ChaseWarmupSeconds (less for short runs; see WarmupSeconds).
double ChaseWarmupGuess(uint64_t Loads, uint64_t Bytes, double MinRunSeconds, const Topology& Topo);

// A load from main memory, roughly, for the laps of chases beyond the second-level cache.
constexpr double MemoryLoadSeconds = 150e-9;
// The bandwidth kernels' arrays of Bytes: mapped, zeroed, filled before a point and checked
// after it.
double ArraysSeconds(uint64_t Bytes);

// Each test estimates its run (without the start, RunStartSeconds) beside its settings, and
// settings the test would refuse are estimated at nothing: it would not run.
template <class Check> bool RefusedSettings(const Check& CheckSettings) {
    try {
        CheckSettings();
        return false;
    } catch (const vemra::model::SettingError&) {
        return true;
    }
}

// "under 1 s", "about 17 s", "about 4 min": what the verbs and the window print.
std::string AboutSeconds(double Seconds);

} // namespace vemra::hierarchy
