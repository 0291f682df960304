#pragma once
// Sustained bandwidth of the standard kernels, with one thread or several, from L1 out
// to main memory. Bytes are counted as STREAM counts them: read and write 1 array,
// copy 2, triad 3; write-allocate traffic is not counted.

#include "hierarchy/Buffer.h"
#include "hierarchy/Sweep.h"
#include "hierarchy/Topology.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

enum class Kernel { Read, Write, Copy, Triad, WriteNt, CopyNt };
std::string KernelName(Kernel K);                // "read", "write", "copy", "triad", "write-nt", "copy-nt"
Kernel ParseKernel(std::string_view Text);       // throws SettingError
int KernelArrays(Kernel K);                      // arrays the kernel touches: 1, 1, 2, 3, 1, 2
int KernelCountedArrays(Kernel K);               // arrays counted as traffic

// "1,2,all" -> {1, 2, logical processors}; throws SettingError for 0, too many, junk.
std::vector<unsigned> ParseThreadList(std::string_view Text, unsigned Processors);
// "read,copy" -> kernels; throws SettingError.
std::vector<Kernel> ParseKernelList(std::string_view Text);

struct BandwidthSettings {
    std::vector<Kernel> kernels = {Kernel::Read, Kernel::Write, Kernel::Copy, Kernel::Triad,
                                   Kernel::WriteNt, Kernel::CopyNt};
    std::vector<unsigned> threads; // empty: {1, all}
    uint64_t size_bytes = 0;       // one point (total of all arrays) when not 0
    uint64_t min_bytes = 16 * 1024;
    uint64_t max_bytes = 0;        // sweep maximum; 0: DefaultMaxBytes
    int points_per_octave = 2;
    int repeats = 10;              // the first is a warm-up and is dropped
};

struct BandwidthPoint {
    Kernel kernel = Kernel::Read;
    unsigned threads = 1;
    uint64_t bytes = 0; // total of the kernel's arrays
    double gb_s = 0;    // best, 10^9 bytes/s
    double gb_s_median = 0;
    double cv = 0;
};

struct BandwidthResult {
    BandwidthSettings settings; // as run
    std::string vector_width;   // "avx512f", "avx2" or "sse2"
    bool pinned = true;         // false when pinning was refused and threads ran unpinned
    bool complete = false;
    std::vector<BandwidthPoint> points;
};

void CheckBandwidthSettings(const BandwidthSettings& Settings, const Topology& Topo);

// Throws std::runtime_error("validation failed: ...") when an array does not hold what the
// kernels wrote, and rethrows a worker's error; no thread is left running either way.
BandwidthResult RunBandwidthSweep(const BandwidthSettings& Settings, const Topology& Topo,
                                  const TscClock& Clock, const CancelToken& Cancel,
                                  const ProgressFn& OnProgress,
                                  const std::function<void(const BandwidthPoint&)>& OnPoint);

// [begin, end) of element range for thread T of N over Count elements, aligned to Align.
struct Range {
    size_t begin = 0, end = 0;
};
Range ThreadPart(size_t Count, unsigned T, unsigned N, size_t Align);

} // namespace vemra::hierarchy
