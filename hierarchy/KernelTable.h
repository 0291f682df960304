#pragma once
// The bandwidth kernels, one row each. The help text, the window's check boxes, the file
// names of the figures, the tests and the machine-code check all read this table: adding a
// kernel is one row here and its timed function in BandwidthKernels.cpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vemra::hierarchy {

// The most arrays a kernel uses (a, b, c and d).
constexpr int MaxKernelArrays = 4;

// The arrays of one point: a, b, c and d of count elements each, as many as the kernel uses.
struct BandwidthArrays {
    double* a = nullptr;
    double* b = nullptr;
    double* c = nullptr;
    size_t count = 0;
    double* d = nullptr;
    double* Array(int Index) const { return Index == 0 ? a : Index == 1 ? b : Index == 2 ? c : d; }
};

struct KernelRow {
    const char* name;        // "copy": on the command line, in the files, in the window
    const char* description; // "b[i] = a[i]"
    const char* symbol;      // the timed function, for the machine-code check
    // What the machine-code check expects of it: "vector" (a clone per vector unit, each using
    // that unit's registers), "vector-sum" (the same, adding into several accumulators) or
    // "nontemporal" (a version per unit storing around the caches, with a store fence).
    const char* check;
    int arrays;          // arrays it touches: a, then b, c and d
    int output;          // the array it writes; -1 when it only reads (and returns a sum)
    int counted;         // arrays counted as traffic, as STREAM counts them
    bool window_default; // ticked in the window at first (the slower ones are not)
    // One pass over [Begin, Begin + Count) of the arrays; Repetition numbers the runs of a
    // point from 0 (a kernel that stores a constant stores another one in each run). Returns
    // the wrapping sum of what it read where it only reads, else 0.
    uint64_t (*run)(const BandwidthArrays& Arrays, size_t Begin, size_t Count, int Repetition);
    // What element I of the output array holds after run number Repetition.
    double (*expected)(size_t I, int Repetition);
};

std::span<const KernelRow> KernelTable();
// The row named Name; nullptr when there is none.
const KernelRow* FindKernel(std::string_view Name);
// "read, write, copy, triad, write-nt, copy-nt, mix-3-1, ..."
std::string KernelNames();

// The starting values and every kernel's expected output repeat every ValuePeriod elements
// (the check of the arrays relies on it; a test holds every row to it).
constexpr size_t ValuePeriod = 1024;
// The starting value of input array J at element I: they differ from element to element, so
// that an element copied to the wrong place is caught as surely as one not written at all,
// and every result the kernels compute from them is exact in a double. Inline: the check of a
// gigabyte calls it for every element.
inline double InputValue(int J, size_t I) {
    if (J == 3)
        return static_cast<double>(I % 256) * 0.125 + 2.0;
    return J == 2 ? static_cast<double>(I % 512) * 0.5 : static_cast<double>(I % 1024) + 0.25;
}
constexpr double TriadScalar = 3.0;

} // namespace vemra::hierarchy
