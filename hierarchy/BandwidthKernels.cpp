#include "hierarchy/BandwidthKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Each plain loop is compiled once per vector unit; the processor's own is chosen when the
// program is loaded.
#define VEMRA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#elif defined(__aarch64__)
#include <arm_neon.h>
// Every 64-bit Arm processor has NEON, which the compiler vectorises the plain loops for.
#define VEMRA_VECTOR_CLONES
#endif

// The non-temporal kernels need the store instruction of each unit by name, so they are
// written once per unit (and on x86-64 dispatched as the plain loops are).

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

// No stack canary: the accumulators are the kernel's only array and are indexed by constants,
// and the kernels must make no calls at all (the machine-code check holds them to that).
VEMRA_VECTOR_CLONES __attribute__((no_stack_protector)) uint64_t ReadKernel(const uint64_t* A,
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

VEMRA_VECTOR_CLONES void WriteKernel(double* __restrict A, size_t N, double Value) {
    for (size_t i = 0; i < N; ++i)
        A[i] = Value;
}

VEMRA_VECTOR_CLONES void CopyKernel(double* __restrict B, const double* __restrict A, size_t N) {
    for (size_t i = 0; i < N; ++i)
        B[i] = A[i];
}

VEMRA_VECTOR_CLONES void TriadKernel(double* __restrict A, const double* __restrict B,
                                     const double* __restrict C, double S, size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = B[i] + S * C[i];
}

namespace {

#if defined(__x86_64__)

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

#elif defined(__aarch64__)

// STNP stores a pair of registers with a hint that the data will not be read again soon, so
// that it need not stay in the caches; the barrier at the end orders the stores before
// whatever reads the array next, as the x86 store fence does.
void WriteNt(double* A, size_t N, double Value) {
    size_t i = 0;
    for (; i < N && !LineAligned(A + i); ++i)
        A[i] = Value;
    const float64x2_t v = vdupq_n_f64(Value);
    for (; i + 8 <= N; i += 8)
        asm volatile("stnp %q1, %q1, [%0]\n\t"
                     "stnp %q1, %q1, [%0, #32]"
                     :
                     : "r"(A + i), "w"(v)
                     : "memory");
    for (; i < N; ++i)
        A[i] = Value;
    asm volatile("dmb ish" ::: "memory");
}

void CopyNt(double* B, const double* A, size_t N) {
    size_t i = 0;
    for (; i < N && !LineAligned(B + i); ++i)
        B[i] = A[i];
    for (; i + 8 <= N; i += 8) {
        const float64x2_t a0 = vld1q_f64(A + i), a1 = vld1q_f64(A + i + 2);
        const float64x2_t a2 = vld1q_f64(A + i + 4), a3 = vld1q_f64(A + i + 6);
        asm volatile("stnp %q1, %q2, [%0]\n\t"
                     "stnp %q3, %q4, [%0, #32]"
                     :
                     : "r"(B + i), "w"(a0), "w"(a1), "w"(a2), "w"(a3)
                     : "memory");
    }
    for (; i < N; ++i)
        B[i] = A[i];
    asm volatile("dmb ish" ::: "memory");
}

#endif

} // namespace

void WriteNtKernel(double* A, size_t N, double Value) {
    WriteNt(A, N, Value);
}

void CopyNtKernel(double* B, const double* A, size_t N) {
    CopyNt(B, A, N);
}

std::string KernelVectorWidth() {
#if defined(__aarch64__)
    return "neon";
#else
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return "avx512f";
    if (__builtin_cpu_supports("avx2"))
        return "avx2";
    return "sse2";
#endif
}

} // namespace vemra::hierarchy
