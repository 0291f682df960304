// Every row of the kernel table against what it promises, over lengths and start addresses
// that reach every part of the vectorised code: the short loop before the first cache line,
// whole vectors, and the tail after the last.

#include "hierarchy/KernelTable.h"
#include "tests/support/KernelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vemra::hierarchy {
namespace {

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
            Data()[i] = InputValue(Array, i);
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

using KernelCase = std::tuple<const KernelRow*, size_t /*count*/, size_t /*offset*/>;

class KernelAgainstItsRow : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelAgainstItsRow, SameResultNothingOutside) {
    const auto [row, n, offset] = GetParam();
    // The arrays start at different offsets, as a source need not share its destination's
    // alignment.
    GuardedArray a(n, offset, 0), b(n, (offset + 3) % 8, 1), c(n, (offset + 5) % 8, 2),
        d(n, (offset + 6) % 8, 3);
    const GuardedArray* arrays[] = {&a, &b, &c, &d};
    const BandwidthArrays view{a.Data(), b.Data(), c.Data(), n, d.Data()};
    const int repetition = 2;
    const uint64_t sum = row->run(view, 0, n, repetition);
    if (row->output < 0) {
        uint64_t plain = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t word;
            std::memcpy(&word, a.Data() + i, sizeof word);
            plain += word;
        }
        EXPECT_EQ(sum, plain);
    }
    for (int j = 0; j < MaxKernelArrays; ++j) {
        SCOPED_TRACE("array " + std::to_string(j));
        for (size_t i = 0; i < n; ++i) {
            const double expected =
                j == row->output ? row->expected(i, repetition) : InputValue(j, i);
            ASSERT_EQ(arrays[j]->Data()[i], expected) << "element " << i;
        }
        EXPECT_TRUE(arrays[j]->GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, KernelAgainstItsRow,
                         ::testing::Combine(::testing::ValuesIn(AllKernelRows()),
                                            ::testing::Values(0, 1, 7, 8, 9, 31, 32, 33, 64, 100,
                                                              1001, 4099),
                                            ::testing::Values(0, 1, 5)),
                         [](const auto& Info) {
                             std::string name = std::get<0>(Info.param)->name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name + "_" + std::to_string(std::get<1>(Info.param)) + "_at" +
                                    std::to_string(std::get<2>(Info.param));
                         });

// The table is what every front end lists: names are unique and usable on a command line,
// and what each row says of its arrays fits the arrays there are.
TEST(KernelTable, RowsAreUniqueAndConsistent) {
    std::vector<std::string> names;
    for (const KernelRow& row : KernelTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::find(names.begin(), names.end(), row.name), names.end());
        names.push_back(row.name);
        EXPECT_EQ(std::string(row.name).find_first_of(" ,"), std::string::npos);
        EXPECT_GE(row.arrays, 1);
        EXPECT_LE(row.arrays, MaxKernelArrays);
        EXPECT_LT(row.output, row.arrays);
        EXPECT_EQ(row.output < 0, row.expected == nullptr);
        EXPECT_GE(row.counted, 1);
        EXPECT_LE(row.counted, row.arrays);
        EXPECT_EQ(FindKernel(row.name), &row);
    }
    EXPECT_EQ(FindKernel("no-such-kernel"), nullptr);
}

// The check of the arrays compares them with one period of what they should hold: a kernel
// whose expected output (or an input) did not repeat every ValuePeriod elements would pass
// where it should fail.
TEST(KernelTable, ValuesRepeatEveryPeriod) {
    for (const size_t i : {size_t{0}, size_t{5}, ValuePeriod - 1, size_t{1} << 20, size_t{123457}})
        for (const size_t periods : {size_t{1}, size_t{3}, size_t{1000003}}) {
            const size_t later = i + periods * ValuePeriod;
            for (int j = 0; j < MaxKernelArrays; ++j)
                EXPECT_EQ(InputValue(j, i), InputValue(j, later)) << j << " " << i;
            for (const KernelRow& row : KernelTable()) {
                if (!row.expected)
                    continue;
                for (const int run : {0, 1, 7})
                    EXPECT_EQ(row.expected(i, run), row.expected(later, run))
                        << row.name << " " << i;
            }
        }
}

} // namespace
} // namespace vemra::hierarchy
