#pragma once
// What each thread does to its part of a point's arrays, and the check of what they hold
// afterwards, for any row of the kernel table.

#include "hierarchy/KernelTable.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vemra::hierarchy {

// [begin, end) of element range for thread T of N over Count elements, aligned to Align.
struct Range {
    size_t begin = 0, end = 0;
};
// The parts of the N threads follow each other and cover [0, Count) exactly once; every
// begin is a multiple of Align (elements), so that no two threads share a cache line.
Range ThreadPart(size_t Count, unsigned T, unsigned N, size_t Align);

// Writes the kernel's starting values into Part of its arrays.
void PrepareArrays(const KernelRow& K, const BandwidthArrays& Arrays, Range Part);
// Run number Repetition (0-based) of the kernel over Part: Passes passes. Returns the
// wrapping sum of what a reading kernel read, 0 for the others.
uint64_t RunKernel(const KernelRow& K, const BandwidthArrays& Arrays, Range Part, int Repetition,
                   uint64_t Passes);

// What the runs of one point did, for the check afterwards.
struct RunLog {
    int runs = 0; // runs made, numbered 0 to runs - 1
    // A reading kernel's runs: passes and the sum over all threads, one entry per run.
    std::vector<std::pair<uint64_t, uint64_t>> read_sums;
};
// After the runs over all of [0, count): every array must hold what the kernel left there and
// each read sum what it read. Throws
// std::runtime_error("validation failed: <kernel> <array>[i] = x, expected y").
void ValidateArrays(const KernelRow& K, const BandwidthArrays& Arrays, const RunLog& Log);
// The same in pieces, so that the threads that ran the kernel can check their parts at once:
// the elements of Part after Runs runs (throws as above), returning the wrapping sum of what
// the read array started with there; then the read sums against Once, that sum over all of
// [0, count).
uint64_t ValidatePart(const KernelRow& K, const BandwidthArrays& Arrays, int Runs, Range Part);
void ValidateSums(const KernelRow& K, const RunLog& Log, uint64_t Once);

} // namespace vemra::hierarchy
