#pragma once
// Sustained bandwidth of the kernels of the kernel table, with one thread or several, from L1
// out to main memory. Bytes are counted as STREAM counts them: read and write 1 array, copy 2,
// triad 3, and each mix its arrays; write-allocate traffic is not counted.

#include "hierarchy/BandwidthArrays.h"
#include "hierarchy/CancelToken.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

// "1, 2,ALL" -> {1, 2, processors}: numbers and "all" in any case, blanks allowed around
// them. Throws SettingError ("threads") for 0, too many, junk.
std::vector<unsigned> ParseThreadList(std::string_view Text, unsigned Processors);
// "read, Copy" -> {"read", "copy"}, each a row of the kernel table; throws SettingError
// ("kernels").
std::vector<std::string> ParseKernelList(std::string_view Text);

struct BandwidthSettings {
    std::vector<std::string> kernels = DefaultKernels(); // names of kernel table rows
    std::vector<unsigned> threads;                       // empty: {1, all}
    uint64_t size_bytes = 0; // one point (total of all arrays) when not 0
    uint64_t min_bytes = 16 * 1024;
    uint64_t max_bytes = 0; // sweep maximum; 0: DefaultMaxBytes
    int points_per_octave = 2;
    int repeats = 10;              // timed runs kept per point, after untimed warm-up runs
    double min_run_seconds = 0.01; // every timed run lasts at least this long
    int memory_node = -1;          // the NUMA node the arrays are bound to; -1: each thread's

    static std::vector<std::string> DefaultKernels(); // every row of the table
};

// Checks settings before anything is allocated; throws SettingError naming the setting.
void CheckBandwidthSettings(const BandwidthSettings& Settings, const Topology& Topo);
// How long a run with these settings takes, in seconds, without the start (RunStartSeconds);
// 0 for settings CheckBandwidthSettings refuses.
double EstimatedSeconds(const BandwidthSettings& Settings, const Topology& Topo);

// The sweep as run: threads and max_bytes filled in.
BandwidthSettings BandwidthSettingsAsRun(const BandwidthSettings& Settings, const Topology& Topo);

// Runs the sweep into a bandwidth-sweep result: a series per thread count and kernel, of GB/s
// (10^9 bytes/s) per total size of the kernel's arrays, each point with its samples. The
// settings record says whether the threads were pinned ("threads_pinned") and the vector
// unit ("vector_width"). Throws std::runtime_error("validation failed: ...") when an array
// does not hold what the kernels wrote, and rethrows a worker's error; no thread is left
// running either way. Reports.point is called on the sweep's thread after each point has
// been validated.
model::Result RunBandwidthSweep(const BandwidthSettings& Settings, const Topology& Topo,
                                const TscClock& Clock, const CancelToken& Cancel,
                                const GridReports& Reports);

// "read 1 thread": the series' key.
model::SeriesKey BandwidthSeriesKey(const std::string& Kernel, unsigned Threads);

} // namespace vemra::hierarchy
