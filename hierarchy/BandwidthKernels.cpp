#include "hierarchy/BandwidthKernels.h"

#include <immintrin.h>

// The plain loops are vectorised by the compiler, once per vector unit; the processor's own
// unit is chosen when the program is loaded. The non-temporal kernels need the store
// instruction of each unit by name, so they are written once per unit and dispatched the
// same way.

namespace vemra::hierarchy {

namespace {

// Independent partial sums, so that the additions never wait for each other and two loads
// per cycle can retire: 4 zmm, 8 ymm or 16 xmm accumulators.
constexpr size_t ReadLanes = 32;

// Stores before the first cache line boundary of the destination stay ordinary.
template <class T> bool LineAligned(const T* P) {
    return (reinterpret_cast<uintptr_t>(P) & 63) == 0;
}

} // namespace

__attribute__((target_clones("avx512f", "avx2", "default"))) uint64_t ReadKernel(const uint64_t* A,
                                                                                 size_t N) {
    uint64_t acc[ReadLanes] = {};
    size_t i = 0;
    for (; i + ReadLanes <= N; i += ReadLanes)
        for (size_t j = 0; j < ReadLanes; ++j)
            acc[j] += A[i + j];
    uint64_t sum = 0;
    for (; i < N; ++i)
        sum += A[i];
    for (size_t j = 0; j < ReadLanes; ++j)
        sum += acc[j];
    return sum;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void
WriteKernel(double* __restrict A, size_t N, double Value) {
    for (size_t i = 0; i < N; ++i)
        A[i] = Value;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void
CopyKernel(double* __restrict B, const double* __restrict A, size_t N) {
    for (size_t i = 0; i < N; ++i)
        B[i] = A[i];
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void
TriadKernel(double* __restrict A, const double* __restrict B, const double* __restrict C, double S,
            size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = B[i] + S * C[i];
}

namespace {

__attribute__((target("avx512f"))) void WriteNt(double* A, size_t N, double Value) {
    size_t i = 0;
    for (; i < N && !LineAligned(A + i); ++i)
        A[i] = Value;
    const __m512d v = _mm512_set1_pd(Value);
    for (; i + 8 <= N; i += 8)
        _mm512_stream_pd(A + i, v);
    for (; i < N; ++i)
        A[i] = Value;
    _mm_sfence();
}

__attribute__((target("avx2"))) void WriteNt(double* A, size_t N, double Value) {
    size_t i = 0;
    for (; i < N && !LineAligned(A + i); ++i)
        A[i] = Value;
    const __m256d v = _mm256_set1_pd(Value);
    for (; i + 8 <= N; i += 8) {
        _mm256_stream_pd(A + i, v);
        _mm256_stream_pd(A + i + 4, v);
    }
    for (; i < N; ++i)
        A[i] = Value;
    _mm_sfence();
}

__attribute__((target("default"))) void WriteNt(double* A, size_t N, double Value) {
    size_t i = 0;
    for (; i < N && !LineAligned(A + i); ++i)
        A[i] = Value;
    const __m128d v = _mm_set1_pd(Value);
    for (; i + 8 <= N; i += 8) {
        _mm_stream_pd(A + i, v);
        _mm_stream_pd(A + i + 2, v);
        _mm_stream_pd(A + i + 4, v);
        _mm_stream_pd(A + i + 6, v);
    }
    for (; i < N; ++i)
        A[i] = Value;
    _mm_sfence();
}

__attribute__((target("avx512f"))) void CopyNt(double* B, const double* A, size_t N) {
    size_t i = 0;
    for (; i < N && !LineAligned(B + i); ++i)
        B[i] = A[i];
    for (; i + 8 <= N; i += 8)
        _mm512_stream_pd(B + i, _mm512_loadu_pd(A + i));
    for (; i < N; ++i)
        B[i] = A[i];
    _mm_sfence();
}

__attribute__((target("avx2"))) void CopyNt(double* B, const double* A, size_t N) {
    size_t i = 0;
    for (; i < N && !LineAligned(B + i); ++i)
        B[i] = A[i];
    for (; i + 8 <= N; i += 8) {
        _mm256_stream_pd(B + i, _mm256_loadu_pd(A + i));
        _mm256_stream_pd(B + i + 4, _mm256_loadu_pd(A + i + 4));
    }
    for (; i < N; ++i)
        B[i] = A[i];
    _mm_sfence();
}

__attribute__((target("default"))) void CopyNt(double* B, const double* A, size_t N) {
    size_t i = 0;
    for (; i < N && !LineAligned(B + i); ++i)
        B[i] = A[i];
    for (; i + 8 <= N; i += 8) {
        _mm_stream_pd(B + i, _mm_loadu_pd(A + i));
        _mm_stream_pd(B + i + 2, _mm_loadu_pd(A + i + 2));
        _mm_stream_pd(B + i + 4, _mm_loadu_pd(A + i + 4));
        _mm_stream_pd(B + i + 6, _mm_loadu_pd(A + i + 6));
    }
    for (; i < N; ++i)
        B[i] = A[i];
    _mm_sfence();
}

} // namespace

void WriteNtKernel(double* A, size_t N, double Value) {
    WriteNt(A, N, Value);
}

void CopyNtKernel(double* B, const double* A, size_t N) {
    CopyNt(B, A, N);
}

std::string KernelVectorWidth() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return "avx512f";
    if (__builtin_cpu_supports("avx2"))
        return "avx2";
    return "sse2";
}

} // namespace vemra::hierarchy
