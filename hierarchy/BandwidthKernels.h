#pragma once
// The timed bodies of the bandwidth kernels, one call per thread per repetition over the
// thread's part of the arrays. Each one is compiled for several vector units and picks the
// widest the processor has when the program starts. They live in a translation unit of their
// own, out of reach of the callers' optimiser: every load and store happens.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vemra::hierarchy {

// Sum of N 64-bit words (wrapping); the caller keeps the sum, so every load counts.
uint64_t ReadKernel(const uint64_t* A, size_t N);
// A[i] = Value.
void WriteKernel(double* A, size_t N, double Value);
// B[i] = A[i].
void CopyKernel(double* B, const double* A, size_t N);
// A[i] = B[i] + S * C[i].
void TriadKernel(double* A, const double* B, const double* C, double S, size_t N);
// The read/write mixes, each over arrays of its own: three reads per write
// (A[i] = B[i] + C[i] + D[i]), two (A[i] = B[i] + C[i]) and one (A[i] = S * B[i]).
void Mix31Kernel(double* A, const double* B, const double* C, const double* D, size_t N);
void Mix21Kernel(double* A, const double* B, const double* C, size_t N);
void Mix11Kernel(double* A, const double* B, double S, size_t N);
// As WriteKernel and CopyKernel, with stores that bypass the caches, finished by a store
// fence so that the data are globally visible when the call returns.
void WriteNtKernel(double* A, size_t N, double Value);
void CopyNtKernel(double* B, const double* A, size_t N);

// The vector unit the kernels run on here: "avx512f", "avx2" or "sse2"; on 64-bit Arm "neon", or
// "sve" and the vector length in bits ("sve256").
std::string KernelVectorWidth();

} // namespace vemra::hierarchy
