// What each thread does to its part of a point's arrays, and the check of what they hold
// afterwards. The expected values are computed here, element by element, with none of the
// kernels' code: a kernel that skips, repeats or misplaces work cannot agree with them.

#include "hierarchy/BandwidthKernels.h"
#include "hierarchy/BandwidthSweep.h"

#include <charconv>
#include <stdexcept>

namespace vemra::hierarchy {

namespace {

// Starting values differ from element to element, so that an element copied to the wrong
// place is caught as surely as one not written at all. All of them, and the triad's
// results, are exact in a double.
uint64_t ReadWord(size_t I) {
    return (static_cast<uint64_t>(I) + 1) * 0x9E3779B97F4A7C15ull;
}
double SourceValue(size_t I) {
    return static_cast<double>(I % 1024) + 0.25;
}
double FactorValue(size_t I) {
    return static_cast<double>(I % 512) * 0.5;
}
constexpr double TriadScalar = 3.0;
// Each repetition writes another constant, so only the last one's stores can pass.
double WriteValue(int Repetition) {
    return 1.0 + Repetition;
}

uint64_t* Words(double* P) {
    return reinterpret_cast<uint64_t*>(P);
}

std::string Text(double Value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value).ptr;
    return std::string(buffer, end);
}

std::string Text(uint64_t Value) {
    return std::to_string(Value);
}

template <class T>
[[noreturn]] void Fail(Kernel K, const char* Array, size_t I, T Found, T Expected) {
    throw std::runtime_error("validation failed: " + KernelName(K) + " " + Array + "[" +
                             std::to_string(I) + "] = " + Text(Found) + ", expected " +
                             Text(Expected));
}

template <class T, class F>
void Expect(Kernel K, const char* Name, const T* Array, size_t Count, F Expected) {
    for (size_t i = 0; i < Count; ++i)
        if (Array[i] != Expected(i))
            Fail(K, Name, i, Array[i], static_cast<T>(Expected(i)));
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

void PrepareArrays(Kernel K, const BandwidthArrays& Arrays, Range Part) {
    for (size_t i = Part.begin; i < Part.end; ++i) {
        switch (K) {
        case Kernel::Read:
            Words(Arrays.a)[i] = ReadWord(i);
            break;
        case Kernel::Write:
        case Kernel::WriteNt:
            Arrays.a[i] = 0;
            break;
        case Kernel::Copy:
        case Kernel::CopyNt:
            Arrays.a[i] = SourceValue(i);
            Arrays.b[i] = 0;
            break;
        case Kernel::Triad:
            Arrays.a[i] = 0;
            Arrays.b[i] = SourceValue(i);
            Arrays.c[i] = FactorValue(i);
            break;
        }
    }
}

uint64_t RunKernel(Kernel K, const BandwidthArrays& Arrays, Range Part, int Repetition,
                   uint64_t Passes) {
    const size_t b = Part.begin, n = Part.end - Part.begin;
    uint64_t sum = 0;
    for (uint64_t pass = 0; pass < Passes; ++pass) {
        switch (K) {
        case Kernel::Read:
            sum += ReadKernel(Words(Arrays.a) + b, n);
            break;
        case Kernel::Write:
            WriteKernel(Arrays.a + b, n, WriteValue(Repetition));
            break;
        case Kernel::WriteNt:
            WriteNtKernel(Arrays.a + b, n, WriteValue(Repetition));
            break;
        case Kernel::Copy:
            CopyKernel(Arrays.b + b, Arrays.a + b, n);
            break;
        case Kernel::CopyNt:
            CopyNtKernel(Arrays.b + b, Arrays.a + b, n);
            break;
        case Kernel::Triad:
            TriadKernel(Arrays.a + b, Arrays.b + b, Arrays.c + b, TriadScalar, n);
            break;
        }
    }
    return sum;
}

void ValidateArrays(Kernel K, const BandwidthArrays& Arrays, int Repeats, uint64_t Passes,
                    const std::vector<uint64_t>& ReadSums) {
    const size_t n = Arrays.count;
    const auto source = [](size_t i) { return SourceValue(i); };
    switch (K) {
    case Kernel::Read: {
        Expect(K, "a", Words(Arrays.a), n, ReadWord);
        uint64_t once = 0;
        for (size_t i = 0; i < n; ++i)
            once += ReadWord(i);
        const uint64_t expected = once * Passes;
        for (size_t r = 0; r < ReadSums.size(); ++r)
            if (ReadSums[r] != expected)
                throw std::runtime_error("validation failed: read sum of repetition " +
                                         std::to_string(r) + " = " + Text(ReadSums[r]) +
                                         ", expected " + Text(expected));
        if (ReadSums.size() != static_cast<size_t>(Repeats))
            throw std::runtime_error("validation failed: read " + std::to_string(ReadSums.size()) +
                                     " sums, expected " + std::to_string(Repeats));
        break;
    }
    case Kernel::Write:
    case Kernel::WriteNt: {
        const double value = WriteValue(Repeats - 1);
        Expect(K, "a", Arrays.a, n, [&](size_t) { return value; });
        break;
    }
    case Kernel::Copy:
    case Kernel::CopyNt:
        Expect(K, "a", Arrays.a, n, source);
        Expect(K, "b", Arrays.b, n, source);
        break;
    case Kernel::Triad:
        Expect(K, "b", Arrays.b, n, source);
        Expect(K, "c", Arrays.c, n, FactorValue);
        Expect(K, "a", Arrays.a, n,
               [](size_t i) { return SourceValue(i) + TriadScalar * FactorValue(i); });
        break;
    }
}

} // namespace vemra::hierarchy
