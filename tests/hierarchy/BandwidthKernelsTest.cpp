// Each bandwidth kernel against a plain loop, over lengths and start addresses that reach
// every part of the vectorised code: the short loop before the first cache line, whole
// vectors, and the tail after the last.

#include "hierarchy/BandwidthKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace vemra::hierarchy {
namespace {

// Element i of a test array: different everywhere, exact in a double.
double Value(size_t I, int Array) {
    return static_cast<double>((I * 7 + static_cast<size_t>(Array) * 131) % 1000) + 0.5;
}

// An array that starts Offset elements past a cache line, with guard elements on both
// sides that no kernel may touch.
class GuardedArray {
public:
    static constexpr size_t Guard = 16;
    GuardedArray(size_t Count, size_t Offset, int Array)
        : FCount(Count), FOffset(Offset),
          FStore(static_cast<double*>(std::aligned_alloc(64, Bytes(Count))), &std::free) {
        for (size_t i = 0; i < Total(); ++i)
            FStore.get()[i] = -1.0 - static_cast<double>(i);
        for (size_t i = 0; i < Count; ++i)
            Data()[i] = Value(i, Array);
    }
    double* Data() const { return FStore.get() + Guard + FOffset; }
    // True when nothing outside [0, Count) changed.
    bool GuardsIntact() const {
        for (size_t i = 0; i < Total(); ++i) {
            const bool inside = i >= Guard + FOffset && i < Guard + FOffset + FCount;
            if (!inside && FStore.get()[i] != -1.0 - static_cast<double>(i))
                return false;
        }
        return true;
    }

private:
    size_t Total() const { return FCount + 2 * Guard + 8; }
    static size_t Bytes(size_t Count) { return ((Count + 2 * Guard + 8) * 8 + 63) / 64 * 64; }
    size_t FCount, FOffset;
    std::unique_ptr<double, decltype(&std::free)> FStore;
};

enum class Which { Read, Write, Copy, Triad, WriteNt, CopyNt };

std::string WhichName(Which W) {
    const char* names[] = {"Read", "Write", "Copy", "Triad", "WriteNt", "CopyNt"};
    return names[static_cast<int>(W)];
}

using KernelCase = std::tuple<Which, size_t /*count*/, size_t /*offset*/>;

class KernelAgainstPlainLoop : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelAgainstPlainLoop, SameResultNothingOutside) {
    const auto [which, n, offset] = GetParam();
    // Destination and sources start at different offsets, as the copy-nt kernel's source
    // need not share its destination's alignment.
    GuardedArray a(n, offset, 0), b(n, (offset + 3) % 8, 1), c(n, (offset + 5) % 8, 2);
    std::vector<double> expected(n);
    switch (which) {
    case Which::Read: {
        uint64_t plain = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t word;
            std::memcpy(&word, a.Data() + i, sizeof word);
            plain += word;
        }
        EXPECT_EQ(ReadKernel(reinterpret_cast<const uint64_t*>(a.Data()), n), plain);
        for (size_t i = 0; i < n; ++i)
            expected[i] = Value(i, 0);
        break;
    }
    case Which::Write:
    case Which::WriteNt:
        (which == Which::Write ? WriteKernel : WriteNtKernel)(a.Data(), n, 42.5);
        std::fill(expected.begin(), expected.end(), 42.5);
        break;
    case Which::Copy:
    case Which::CopyNt:
        (which == Which::Copy ? CopyKernel : CopyNtKernel)(a.Data(), b.Data(), n);
        for (size_t i = 0; i < n; ++i)
            expected[i] = Value(i, 1);
        break;
    case Which::Triad:
        TriadKernel(a.Data(), b.Data(), c.Data(), 3.0, n);
        for (size_t i = 0; i < n; ++i)
            expected[i] = Value(i, 1) + 3.0 * Value(i, 2);
        break;
    }
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(a.Data()[i], expected[i]) << "element " << i;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(b.Data()[i], Value(i, 1)) << "source b changed at " << i;
        ASSERT_EQ(c.Data()[i], Value(i, 2)) << "source c changed at " << i;
    }
    EXPECT_TRUE(a.GuardsIntact());
    EXPECT_TRUE(b.GuardsIntact());
    EXPECT_TRUE(c.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, KernelAgainstPlainLoop,
    ::testing::Combine(::testing::Values(Which::Read, Which::Write, Which::Copy, Which::Triad,
                                         Which::WriteNt, Which::CopyNt),
                       ::testing::Values(0, 1, 7, 8, 9, 31, 32, 33, 64, 100, 1001, 4099),
                       ::testing::Values(0, 1, 5)),
    [](const auto& Info) {
        return WhichName(std::get<0>(Info.param)) + "_" + std::to_string(std::get<1>(Info.param)) +
               "_at" + std::to_string(std::get<2>(Info.param));
    });

} // namespace
} // namespace vemra::hierarchy
