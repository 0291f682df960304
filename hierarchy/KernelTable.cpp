/*
 * Pairs each bandwidth kernel's timed function with the value its output must hold afterwards, one
 * constant row per kernel. A caller looks a row up by name or walks the table, passes run a start
 * and a count, and can then compare the output array with expected. Both halves of a row must use
 * the same operands, scalar and repetition number, or a correct run would fail the comparison.
 */
#include "hierarchy/KernelTable.h"

#include "hierarchy/BandwidthKernels.h"

#include <iterator>

namespace vemra::hierarchy {

namespace {

// Each run writes another constant, so only the last run's stores can pass.
double WriteValue(size_t, int Repetition) {
    // Run 0 gives 1.0 and run 4 gives 5.0: with runs numbered from 0 the value is not zero, so
    // zeroed memory cannot pass as written.
    return 1.0 + Repetition;
}

const uint64_t* Words(const double* P) {
    return reinterpret_cast<const uint64_t*>(P);
}

constexpr KernelRow Rows[] = {
    {"read", "sum of a[i]", "ReadKernel", "vector-sum", 1, -1, 1, true,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         // B and N count elements, not bytes: B = 512 starts 4,096 bytes into the array.
         return ReadKernel(Words(A.a) + B, N);
     },
     nullptr},
    {"write", "a[i] = x", "WriteKernel", "vector", 1, 0, 1, true,
     [](const BandwidthArrays& A, size_t B, size_t N, int R) {
         WriteKernel(A.a + B, N, WriteValue(0, R));
         return uint64_t{0};
     },
     WriteValue},
    {"copy", "b[i] = a[i]", "CopyKernel", "vector", 2, 1, 2, true,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         CopyKernel(A.b + B, A.a + B, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return InputValue(0, I); }},
    {"triad", "a[i] = b[i] + 3 c[i]", "TriadKernel", "vector", 3, 0, 3, true,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         // The output is a (index 0), so the inputs are numbers 1 and 2: at I = 2, 2.25 + 3 * 1.0
         // = 5.25.
         TriadKernel(A.a + B, A.b + B, A.c + B, TriadScalar, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return InputValue(1, I) + TriadScalar * InputValue(2, I); }},
    {"write-nt", "a[i] = x, stored around the caches", "WriteNt", "nontemporal", 1, 0, 1, false,
     [](const BandwidthArrays& A, size_t B, size_t N, int R) {
         WriteNtKernel(A.a + B, N, WriteValue(0, R));
         return uint64_t{0};
     },
     WriteValue},
    {"copy-nt", "b[i] = a[i], stored around the caches", "CopyNt", "nontemporal", 2, 1, 2, false,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         CopyNtKernel(A.b + B, A.a + B, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return InputValue(0, I); }},
    // The mixes of reads and writes, each over arrays of its own, so that every array counted
    // is traffic: the write of a[i] is counted once, as STREAM counts it (not the read that a
    // cache which allocates on a write makes first).
    {"mix-3-1", "a[i] = b[i] + c[i] + d[i]: 3 reads per write", "Mix31Kernel", "vector", 4, 0, 4,
     false,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         // At I = 8 the inputs are 8.25, 4.0 and 3.0, so a[8] must hold 15.25.
         Mix31Kernel(A.a + B, A.b + B, A.c + B, A.d + B, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return InputValue(1, I) + InputValue(2, I) + InputValue(3, I); }},
    {"mix-2-1", "a[i] = b[i] + c[i]: 2 reads per write", "Mix21Kernel", "vector", 3, 0, 3, false,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         Mix21Kernel(A.a + B, A.b + B, A.c + B, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return InputValue(1, I) + InputValue(2, I); }},
    {"mix-1-1", "a[i] = 3 b[i]: 1 read per write", "Mix11Kernel", "vector", 2, 0, 2, false,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
         Mix11Kernel(A.a + B, A.b + B, TriadScalar, N);
         return uint64_t{0};
     },
     [](size_t I, int) { return TriadScalar * InputValue(1, I); }},
};

} // namespace

std::span<const KernelRow> KernelTable() {
    return Rows;
}

const KernelRow* FindKernel(std::string_view Name) {
    // Compares text exactly, case included; the pointer returned stays valid because the table is
    // static.
    for (const KernelRow& row : Rows)
        if (Name == row.name)
            return &row;
    return nullptr;
}

std::string KernelNames() {
    std::string names;
    // The std::string is needed because two character pointers cannot be added.
    for (const KernelRow& row : Rows)
        names += std::string(names.empty() ? "" : ", ") + row.name;
    return names;
}

} // namespace vemra::hierarchy
