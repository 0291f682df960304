#pragma once
// Latency under load: the latency sweep's random chase on one processor while load threads on
// the other processors stream through arrays of their own with one kernel of the kernel table,
// a calibrated delay after each cache line. Per delay the chase's ns per load and the load
// threads' GB/s over the same interval: the latency-versus-bandwidth curve of the machine,
// with the chase alone (idle) as its floor.

#include "hierarchy/BandwidthArrays.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/CancelToken.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

// What the curve means, for the help texts: shared by every front end.
extern const char* const LoadedLatencyExplanation;

struct LoadedSettings {
    uint64_t size_bytes = 0; // the chase's block; 0: the latency sweep's largest default size
    PageMode pages = PageMode::Small;
    std::string kernel = "read"; // a row of the kernel table
    unsigned threads = 0;        // load threads; 0: one per allowed processor but the chaser's
    std::vector<uint64_t> delays = DefaultDelays(); // ns after each cache line; 0: none
    int repeats = 5;                                // timed chase runs per point
    double min_run_seconds = 0.020;                 // every timed run lasts at least this long
    uint64_t load_bytes = 0; // all load arrays together; 0: DefaultMaxBytes of the topology
    uint64_t seed = 0x5eed;
    int memory_node = -1; // the NUMA node of the chase's block and the load; -1: first touch

    // 0 to 2000 ns in 1-2-5 steps: from the heaviest load the threads can make down to one
    // too light to matter (a line per 2 us is 32 MB/s a thread).
    static std::vector<uint64_t> DefaultDelays();
};

// The longest delay allowed: a line per millisecond loads nothing any more.
constexpr uint64_t MaxDelayNs = 1'000'000;

// "0, 10,100" -> {0, 10, 100}: whole nanoseconds, blanks allowed, sorted, repeats dropped.
// Throws SettingError ("delays") for junk, an empty list and delays beyond MaxDelayNs.
std::vector<uint64_t> ParseDelayList(std::string_view Text);

// "3" -> 3, "all" -> 0 (one load thread per allowed processor but the chaser's), in any case,
// blanks allowed. Throws SettingError ("threads") for 0 and junk; the count of processors is
// checked with the other settings.
unsigned ParseLoadThreads(std::string_view Text);

// Checks settings before anything is allocated or started; throws SettingError naming the
// setting ("size", "pages", "kernel", "threads", "delays", "repeats", "min_run_seconds"),
// also when fewer than 2 processors are allowed (field "threads": no processor left for a
// load).
void CheckLoadedSettings(const LoadedSettings& Settings, const Topology& Topo);
// How long a run with these settings takes, in seconds, without the start (RunStartSeconds);
// 0 for settings CheckLoadedSettings refuses.
double EstimatedSeconds(const LoadedSettings& Settings, const Topology& Topo);

// The settings as run: size, threads and load bytes filled in.
LoadedSettings LoadedSettingsAsRun(const LoadedSettings& Settings, const Topology& Topo);

// Runs the test into a loaded-latency result with two series: the idle one (the chase alone:
// no kernel, 0 load threads; one point, x 0) and the loaded one (kernel and load threads;
// a point per delay, x the delay in ns). Each point holds the chase's ns per load (best,
// median, CV, samples) and "gb_s", the load threads' bytes (counted as the kernel table
// counts them) over the chase's timed runs, 0 for idle. The settings record what the run
// got: "threads_pinned", the chase's huge pages, the delay loop's calibration. Throws
// std::runtime_error("validation failed: ...") when the load arrays do not hold what the
// kernel left there; no thread is left running whatever happens. Reports are called on the
// caller's thread, progress before each point and point after it.
model::Result RunLoadedLatency(const LoadedSettings& Settings, const Topology& Topo,
                               const TscClock& Clock, const CancelToken& Cancel,
                               const GridReports& Reports);

// The series keys of settings as run (LoadedSettingsAsRun: the load threads counted): the
// idle series has no kernel and no load threads.
model::SeriesKey LoadedSeriesKey(const LoadedSettings& Settings);
model::SeriesKey IdleSeriesKey(const LoadedSettings& Settings);

// What one load thread did, for the check afterwards: its whole passes over its part and the
// sum of what it read in them (reading kernels; a pass cut short by the end is not counted).
struct LoadTally {
    uint64_t passes = 0;
    uint64_t sum = 0;
};

// After the loads, with the parts of Tallies.size() threads at Line elements: every array
// holds what the kernel left there, and each reading thread's sum is its passes times one
// pass over its part. Throws std::runtime_error("validation failed: ...").
void ValidateLoadArrays(const KernelRow& K, const BandwidthArrays& Arrays,
                        const std::vector<LoadTally>& Tallies, size_t Line);

// ---- the delay -------------------------------------------------------------------------

// A busy loop of Iterations steps, on registers only: no load, no store, no pause (whose
// length differs tenfold between processors), nothing the compiler may shorten.
void BusyDelay(uint64_t Iterations);

// Iterations of a loop per nanosecond, from Ticks (the counter ticks Iterations steps took)
// at TicksPerNs: the loop is lengthened until one trial lasts TrialTicks, then timed in
// several trials, the fastest of which counts (a trial the system interrupts only looks
// slower).
double DelayRate(const std::function<uint64_t(uint64_t Iterations)>& Ticks, double TicksPerNs,
                 uint64_t TrialTicks);

// BusyDelay's iterations per ns on the calling thread, against the calibrated counter.
double CalibrateBusyDelay(const TscClock& Clock);

// The iterations of a delay of Ns nanoseconds at Rate iterations per ns.
uint64_t DelayIterations(uint64_t Ns, double Rate);

} // namespace vemra::hierarchy
