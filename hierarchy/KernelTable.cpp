#include "hierarchy/KernelTable.h"

#include "hierarchy/BandwidthKernels.h"

#include <iterator>

namespace vemra::hierarchy {

double InputValue(int J, size_t I) {
    return J == 2 ? static_cast<double>(I % 512) * 0.5 : static_cast<double>(I % 1024) + 0.25;
}

namespace {

// Each run writes another constant, so only the last run's stores can pass.
double WriteValue(size_t, int Repetition) {
    return 1.0 + Repetition;
}

const uint64_t* Words(const double* P) {
    return reinterpret_cast<const uint64_t*>(P);
}

constexpr KernelRow Rows[] = {
    {"read", "sum of a[i]", "ReadKernel", "vector-sum", 1, -1, 1, true,
     [](const BandwidthArrays& A, size_t B, size_t N, int) {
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
};

} // namespace

std::span<const KernelRow> KernelTable() {
    return Rows;
}

const KernelRow* FindKernel(std::string_view Name) {
    for (const KernelRow& row : Rows)
        if (Name == row.name)
            return &row;
    return nullptr;
}

std::string KernelNames() {
    std::string names;
    for (const KernelRow& row : Rows)
        names += std::string(names.empty() ? "" : ", ") + row.name;
    return names;
}

} // namespace vemra::hierarchy
