#pragma once
// Sustained bandwidth of the standard kernels, with one thread or several, from L1 out
// to main memory. Bytes are counted as STREAM counts them: read and write 1 array,
// copy 2, triad 3; write-allocate traffic is not counted.

#include "hierarchy/Buffer.h"
#include "hierarchy/Sweep.h"
#include "hierarchy/Topology.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

enum class Kernel { Read, Write, Copy, Triad, WriteNt, CopyNt };
std::string KernelName(Kernel K); // "read", "write", "copy", "triad", "write-nt", "copy-nt"
Kernel ParseKernel(std::string_view Text); // throws SettingError
int KernelArrays(Kernel K);                // arrays the kernel touches: 1, 1, 2, 3, 1, 2
int KernelCountedArrays(Kernel K);         // arrays counted as traffic

// "1,2,all" -> {1, 2, logical processors}; throws SettingError for 0, too many, junk.
std::vector<unsigned> ParseThreadList(std::string_view Text, unsigned Processors);
// "read,copy" -> kernels; throws SettingError.
std::vector<Kernel> ParseKernelList(std::string_view Text);

struct BandwidthSettings {
    std::vector<Kernel> kernels = {Kernel::Read,  Kernel::Write,   Kernel::Copy,
                                   Kernel::Triad, Kernel::WriteNt, Kernel::CopyNt};
    std::vector<unsigned> threads; // empty: {1, all}
    uint64_t size_bytes = 0;       // one point (total of all arrays) when not 0
    uint64_t min_bytes = 16 * 1024;
    uint64_t max_bytes = 0; // sweep maximum; 0: DefaultMaxBytes
    int points_per_octave = 2;
    int repeats = 10; // the first is a warm-up and is dropped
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

// Checks settings before anything is allocated; throws SettingError.
void CheckBandwidthSettings(const BandwidthSettings& Settings, const Topology& Topo);

// Throws std::runtime_error("validation failed: ...") when an array does not hold what the
// kernels wrote, and rethrows a worker's error; no thread is left running either way.
// OnPoint is called on the sweep's thread after each point has been validated.
BandwidthResult RunBandwidthSweep(const BandwidthSettings& Settings, const Topology& Topo,
                                  const TscClock& Clock, const CancelToken& Cancel,
                                  const ProgressFn& OnProgress,
                                  const std::function<void(const BandwidthPoint&)>& OnPoint);

// [begin, end) of element range for thread T of N over Count elements, aligned to Align.
struct Range {
    size_t begin = 0, end = 0;
};
// The parts of the N threads follow each other and cover [0, Count) exactly once; every
// begin is a multiple of Align (elements), so that no two threads share a cache line.
Range ThreadPart(size_t Count, unsigned T, unsigned N, size_t Align);

// The arrays of one point: a, b and c of Count elements each, as many as the kernel uses.
// The read kernel sees a as 64-bit words.
struct BandwidthArrays {
    double* a = nullptr;
    double* b = nullptr;
    double* c = nullptr;
    size_t count = 0;
};

// The steps of one point, run by each thread over its own part; exposed so that a test can
// come between the runs and the validation.
// Writes the starting values of kernel K into Part of its arrays.
void PrepareArrays(Kernel K, const BandwidthArrays& Arrays, Range Part);
// Repetition Repetition (0-based) of kernel K over Part: Passes calls of the kernel. Returns
// the wrapping sum of what the read kernel read, 0 for the others.
uint64_t RunKernel(Kernel K, const BandwidthArrays& Arrays, Range Part, int Repetition,
                   uint64_t Passes);
// After Repeats repetitions over all of [0, count): every array must hold what the kernel
// wrote and ReadSums (one total over all threads per repetition, read kernel only) what
// it read. Throws std::runtime_error("validation failed: <kernel> <array>[i] = x, expected y").
void ValidateArrays(Kernel K, const BandwidthArrays& Arrays, int Repeats, uint64_t Passes,
                    const std::vector<uint64_t>& ReadSums);

} // namespace vemra::hierarchy
