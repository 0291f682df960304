#include "hierarchy/BandwidthKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Each plain loop is compiled once per vector unit; the processor's own is chosen when the
// program is loaded.
#define VEMRA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#define VEMRA_PLAIN(Name) Name
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <arm_sve.h>
#include <sys/auxv.h>
// Every 64-bit Arm processor has NEON, which the compiler vectorises the plain loops for;
// those are the kernels' NEON versions. Where the processor has SVE, versions written for it
// at any vector length are bound instead when the program is loaded (see the resolvers).
#define VEMRA_VECTOR_CLONES
#define VEMRA_PLAIN(Name) Name##Neon
#define VEMRA_SVE __attribute__((target("+sve")))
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
VEMRA_VECTOR_CLONES __attribute__((no_stack_protector)) uint64_t
VEMRA_PLAIN(ReadKernel)(const uint64_t* A, size_t N) {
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

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(WriteKernel)(double* __restrict A, size_t N, double Value) {
    for (size_t i = 0; i < N; ++i)
        A[i] = Value;
}

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(CopyKernel)(double* __restrict B, const double* __restrict A,
                                                 size_t N) {
    for (size_t i = 0; i < N; ++i)
        B[i] = A[i];
}

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(TriadKernel)(double* __restrict A, const double* __restrict B,
                                                  const double* __restrict C, double S, size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = B[i] + S * C[i];
}

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(Mix31Kernel)(double* __restrict A, const double* __restrict B,
                                                  const double* __restrict C,
                                                  const double* __restrict D, size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = B[i] + C[i] + D[i];
}

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(Mix21Kernel)(double* __restrict A, const double* __restrict B,
                                                  const double* __restrict C, size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = B[i] + C[i];
}

VEMRA_VECTOR_CLONES void VEMRA_PLAIN(Mix11Kernel)(double* __restrict A, const double* __restrict B,
                                                  double S, size_t N) {
    for (size_t i = 0; i < N; ++i)
        A[i] = S * B[i];
}

#if defined(__aarch64__)

// The SVE versions: four vectors a step, whatever the vector length, and the rest under a
// predicate. Written with the SVE intrinsics, since the compiler's own SVE loops keep the
// read's accumulators on the stack. The triad multiplies and adds in two steps, as the
// plain loop does, so that both versions give the same bits.
VEMRA_SVE uint64_t ReadKernelSve(const uint64_t* A, size_t N) {
    const svbool_t all = svptrue_b64();
    const size_t step = svcntd();
    svuint64_t a0 = svdup_n_u64(0), a1 = a0, a2 = a0, a3 = a0;
    size_t i = 0;
    for (; i + 4 * step <= N; i += 4 * step) {
        a0 = svadd_u64_x(all, a0, svld1_u64(all, A + i));
        a1 = svadd_u64_x(all, a1, svld1_u64(all, A + i + step));
        a2 = svadd_u64_x(all, a2, svld1_u64(all, A + i + 2 * step));
        a3 = svadd_u64_x(all, a3, svld1_u64(all, A + i + 3 * step));
    }
    for (; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        a0 = svadd_u64_m(part, a0, svld1_u64(part, A + i));
    }
    return svaddv_u64(all, svadd_u64_x(all, svadd_u64_x(all, a0, a1), svadd_u64_x(all, a2, a3)));
}

VEMRA_SVE void WriteKernelSve(double* __restrict A, size_t N, double Value) {
    const svbool_t all = svptrue_b64();
    const size_t step = svcntd();
    const svfloat64_t v = svdup_n_f64(Value);
    size_t i = 0;
    for (; i + 4 * step <= N; i += 4 * step) {
        svst1_f64(all, A + i, v);
        svst1_f64(all, A + i + step, v);
        svst1_f64(all, A + i + 2 * step, v);
        svst1_f64(all, A + i + 3 * step, v);
    }
    for (; i < N; i += step)
        svst1_f64(svwhilelt_b64_u64(i, N), A + i, v);
}

VEMRA_SVE void CopyKernelSve(double* __restrict B, const double* __restrict A, size_t N) {
    const svbool_t all = svptrue_b64();
    const size_t step = svcntd();
    size_t i = 0;
    for (; i + 4 * step <= N; i += 4 * step) {
        svst1_f64(all, B + i, svld1_f64(all, A + i));
        svst1_f64(all, B + i + step, svld1_f64(all, A + i + step));
        svst1_f64(all, B + i + 2 * step, svld1_f64(all, A + i + 2 * step));
        svst1_f64(all, B + i + 3 * step, svld1_f64(all, A + i + 3 * step));
    }
    for (; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        svst1_f64(part, B + i, svld1_f64(part, A + i));
    }
}

VEMRA_SVE void TriadKernelSve(double* __restrict A, const double* __restrict B,
                              const double* __restrict C, double S, size_t N) {
    const size_t step = svcntd();
    for (size_t i = 0; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        const svfloat64_t product = svmul_n_f64_x(part, svld1_f64(part, C + i), S);
        svst1_f64(part, A + i, svadd_f64_x(part, svld1_f64(part, B + i), product));
    }
}

// The mixes add in the plain loops' order, so that both versions give the same bits.
VEMRA_SVE void Mix31KernelSve(double* __restrict A, const double* __restrict B,
                              const double* __restrict C, const double* __restrict D, size_t N) {
    const size_t step = svcntd();
    for (size_t i = 0; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        const svfloat64_t bc = svadd_f64_x(part, svld1_f64(part, B + i), svld1_f64(part, C + i));
        svst1_f64(part, A + i, svadd_f64_x(part, bc, svld1_f64(part, D + i)));
    }
}

VEMRA_SVE void Mix21KernelSve(double* __restrict A, const double* __restrict B,
                              const double* __restrict C, size_t N) {
    const size_t step = svcntd();
    for (size_t i = 0; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        svst1_f64(part, A + i, svadd_f64_x(part, svld1_f64(part, B + i), svld1_f64(part, C + i)));
    }
}

VEMRA_SVE void Mix11KernelSve(double* __restrict A, const double* __restrict B, double S,
                              size_t N) {
    const size_t step = svcntd();
    for (size_t i = 0; i < N; i += step) {
        const svbool_t part = svwhilelt_b64_u64(i, N);
        svst1_f64(part, A + i, svmul_n_f64_x(part, svld1_f64(part, B + i), S));
    }
}

VEMRA_SVE unsigned SveVectorBits() {
    return static_cast<unsigned>(svcntb() * 8);
}

} // namespace vemra::hierarchy

// The loader asks these which version each kernel is, once, with the processor's capabilities
// (AT_HWCAP): callers then make one direct call, and the kernels none.
extern "C" {
static auto vemra_read_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::ReadKernelSve : vemra::hierarchy::ReadKernelNeon;
}
static auto vemra_write_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::WriteKernelSve : vemra::hierarchy::WriteKernelNeon;
}
static auto vemra_copy_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::CopyKernelSve : vemra::hierarchy::CopyKernelNeon;
}
static auto vemra_triad_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::TriadKernelSve : vemra::hierarchy::TriadKernelNeon;
}
static auto vemra_mix31_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::Mix31KernelSve : vemra::hierarchy::Mix31KernelNeon;
}
static auto vemra_mix21_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::Mix21KernelSve : vemra::hierarchy::Mix21KernelNeon;
}
static auto vemra_mix11_kernel(uint64_t HwCap) {
    return HwCap & HWCAP_SVE ? vemra::hierarchy::Mix11KernelSve : vemra::hierarchy::Mix11KernelNeon;
}
}

namespace vemra::hierarchy {

uint64_t ReadKernel(const uint64_t* A, size_t N) __attribute__((ifunc("vemra_read_kernel")));
void WriteKernel(double* A, size_t N, double Value) __attribute__((ifunc("vemra_write_kernel")));
void CopyKernel(double* B, const double* A, size_t N) __attribute__((ifunc("vemra_copy_kernel")));
void TriadKernel(double* A, const double* B, const double* C, double S, size_t N)
    __attribute__((ifunc("vemra_triad_kernel")));
void Mix31Kernel(double* A, const double* B, const double* C, const double* D, size_t N)
    __attribute__((ifunc("vemra_mix31_kernel")));
void Mix21Kernel(double* A, const double* B, const double* C, size_t N)
    __attribute__((ifunc("vemra_mix21_kernel")));
void Mix11Kernel(double* A, const double* B, double S, size_t N)
    __attribute__((ifunc("vemra_mix11_kernel")));

#endif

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
    if (getauxval(AT_HWCAP) & HWCAP_SVE)
        return "sve" + std::to_string(SveVectorBits());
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
