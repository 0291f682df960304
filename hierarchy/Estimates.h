#pragma once
// How long a run will take, said before it starts: the timed runs the run rule asks for, the
// warm-ups, and what a large block costs before anything is timed (its pages written, its
// chain built). The costs of memory are those of the slowest machine the program is run on
// often (a virtual machine, where each page written the first time costs microseconds); a
// faster machine finishes early rather than late.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Summary.h"
#include "hierarchy/Topology.h"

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

// Each test's run with these settings, without the start (RunStartSeconds). Settings the test
// would refuse give 0.
double EstimatedSeconds(const LatencySettings& Settings, const Topology& Topo);
double EstimatedSeconds(const BandwidthSettings& Settings, const Topology& Topo);
double EstimatedSeconds(const LoadedSettings& Settings, const Topology& Topo);
double EstimatedSeconds(const MlpSettings& Settings, const Topology& Topo);
double EstimatedSeconds(const SummarySettings& Settings, const Topology& Topo);

// "under 1 s", "about 17 s", "about 4 min": what the verbs and the window print.
std::string AboutSeconds(double Seconds);

} // namespace vemra::hierarchy
