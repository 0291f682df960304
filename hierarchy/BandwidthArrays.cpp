// The expected values are computed here, element by element, with none of the kernels' code:
// a kernel that skips, repeats or misplaces work cannot agree with them.

#include "hierarchy/BandwidthArrays.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemra::hierarchy {

namespace {

std::string Text(double Value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value).ptr;
    return std::string(buffer, end);
}

[[noreturn]] void Fail(const KernelRow& K, const std::string& What, const std::string& Found,
                       const std::string& Expected) {
    throw std::runtime_error("validation failed: " + std::string(K.name) + " " + What + " = " +
                             Found + ", expected " + Expected);
}

} // namespace

Range ThreadPart(size_t Count, unsigned T, unsigned N, size_t Align) {
    if (N == 0 || T >= N)
        return {Count, Count};
    if (Align == 0)
        Align = 1;
    // Whole blocks of Align elements, shared out as evenly as they go; the last block may
    // be short.
    const size_t blocks = Count / Align + (Count % Align ? 1 : 0);
    const size_t first = blocks / N * T + std::min<size_t>(T, blocks % N);
    const size_t mine = blocks / N + (T < blocks % N ? 1 : 0);
    return {std::min(Count, first * Align), std::min(Count, (first + mine) * Align)};
}

void PrepareArrays(const KernelRow& K, const BandwidthArrays& Arrays, Range Part) {
    for (int j = 0; j < K.arrays; ++j) {
        double* array = Arrays.Array(j);
        for (size_t i = Part.begin; i < Part.end; ++i)
            array[i] = j == K.output ? 0.0 : InputValue(j, i);
    }
}

uint64_t RunKernel(const KernelRow& K, const BandwidthArrays& Arrays, Range Part, int Repetition,
                   uint64_t Passes) {
    uint64_t sum = 0;
    for (uint64_t pass = 0; pass < Passes; ++pass)
        sum += K.run(Arrays, Part.begin, Part.end - Part.begin, Repetition);
    return sum;
}

uint64_t ValidatePart(const KernelRow& K, const BandwidthArrays& Arrays, int Runs, Range Part) {
    static const char* const Names[] = {"a", "b", "c", "d"};
    // What every array must hold, one period of it (the values repeat every ValuePeriod
    // elements): the comparison below then runs without a call per element, as fast as
    // memory delivers the arrays.
    std::vector<double> want(ValuePeriod);
    for (int j = 0; j < K.arrays; ++j) {
        for (size_t k = 0; k < ValuePeriod; ++k)
            want[k] = j == K.output ? K.expected(k, Runs - 1) : InputValue(j, k);
        const double* array = Arrays.Array(j);
        for (size_t from = Part.begin; from < Part.end;) {
            // Up to the next period boundary.
            const size_t to = std::min(Part.end, (from / ValuePeriod + 1) * ValuePeriod);
            const size_t base = from / ValuePeriod * ValuePeriod;
            bool differs = false;
            for (size_t i = from; i < to; ++i)
                differs |= array[i] != want[i - base];
            if (differs)
                for (size_t i = from; i < to; ++i)
                    if (array[i] != want[i - base])
                        Fail(K, std::string(Names[j]) + "[" + std::to_string(i) + "]",
                             Text(array[i]), Text(want[i - base]));
            from = to;
        }
    }
    uint64_t once = 0;
    if (K.output < 0)
        for (size_t i = Part.begin; i < Part.end; ++i)
            once += std::bit_cast<uint64_t>(InputValue(0, i));
    return once;
}

void ValidateSums(const KernelRow& K, const RunLog& Log, uint64_t Once) {
    if (K.output >= 0)
        return;
    if (Log.read_sums.size() != static_cast<size_t>(Log.runs))
        Fail(K, "sums", std::to_string(Log.read_sums.size()), std::to_string(Log.runs));
    for (size_t r = 0; r < Log.read_sums.size(); ++r) {
        const auto [passes, sum] = Log.read_sums[r];
        if (sum != Once * passes)
            Fail(K, "sum of run " + std::to_string(r), std::to_string(sum),
                 std::to_string(Once * passes));
    }
}

void ValidateArrays(const KernelRow& K, const BandwidthArrays& Arrays, const RunLog& Log) {
    ValidateSums(K, Log, ValidatePart(K, Arrays, Log.runs, {0, Arrays.count}));
}

} // namespace vemra::hierarchy
