/*
 * Checks the arithmetic behind a sweep's block sizes: reading a size the user typed, bounding it
 * by the memory at hand, choosing a default from the caches, spacing the points, and printing a
 * size back. Nearly all tests walk a table of inputs and expected values, streaming the input into
 * the failure text so that a broken row can be told from its neighbours. Refusals arrive as
 * SettingError, whose text is checked as well as its type. Nothing is shared between tests, so
 * they may run in any order.
 */
#include "hierarchy/Sizes.h"
#include "tests/support/Bytes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace vemra::hierarchy {
namespace {

// Suffixes are powers of 1024 in either case, and a bare number is bytes. The last row is the
// largest whole count of T that fits: 16777215 x 2^40 is 2^64 - 2^40, and one more T would wrap to
// 0 in 64 bits.
TEST(ParseSize, ReadsBinaryUnits) {
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"1", 1},          {"4096", 4096},      {"64K", 64 * KiB},
        {"64k", 64 * KiB}, {"512M", 512 * MiB}, {"512m", 512 * MiB},
        {"2G", 2 * GiB},   {"1T", TiB},         {"16777215T", 16777215 * TiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
}

TEST(ParseSize, RefusesWithOneLineSayingWhatIsAllowed) {
    const char* const cases[] = {
        "0",
        "0K",
        "abc",
        "",
        "K",
        "-1",
        "+4K",
        " 64K",
        "64K ",
        "64KB",
        "64X",
        "1.5M",
        "0x100",
        "18446744073709551616", // 2^64
        "16777216T",            // 2^64 bytes
        "99999999999999999999999G",
    };
    for (const char* text : cases) {
        // A call that returns records a failure without ending the loop, so the remaining texts
        // are still tried. An exception of another type is not caught here and fails the test.
        try {
            ParseSize(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const SettingError& e) {
            const std::string message = e.what();
            // The refused text must come back in quotes, which makes a stray space as in '64K '
            // visible.
            EXPECT_NE(message.find("'" + std::string(text) + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("64K, 512M, 2G"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(CheckMaxBytes, NamesTheLimitsOfWhatIsRefused) {
    const uint64_t available = 8 * GiB;
    // Both limits are themselves allowed: 4K equals the smallest point, and 4G is exactly half of
    // the 8G available. The refused rows start one byte beyond each.
    EXPECT_NO_THROW(CheckMaxBytes(4 * KiB, 4 * KiB, available));
    EXPECT_NO_THROW(CheckMaxBytes(4 * GiB, 4 * KiB, available));
    const struct {
        uint64_t max;
        const char* says;
    } refused[] = {
        {1 * KiB, "below the smallest point 4K"},
        {4 * KiB - 1, "below the smallest point 4K"},
        {4 * GiB + 1, "more than half the memory available now"},
        {10 * TiB, "more than half the memory available now"},
    };
    for (const auto& r : refused) {
        try {
            CheckMaxBytes(r.max, 4 * KiB, available);
            ADD_FAILURE() << "accepted " << r.max;
        } catch (const SettingError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(r.says), std::string::npos) << message;
            // Either refusal states the whole range, whichever end was missed.
            EXPECT_NE(message.find("allowed: 4K up to 4G"), std::string::npos) << message;
        }
    }
}

TEST(AvailableMemoryBytes, IsSomethingButNotMoreThanTheMachineHas) {
    const uint64_t available = AvailableMemoryBytes();
    EXPECT_GT(available, 0u);
    // The ceiling is a fixed 2^50 bytes, not a figure read from the machine, so the test holds on
    // differing hosts.
    EXPECT_LT(available, 1024 * TiB);
}

TEST(DefaultMaxBytes, FourTimesTheLargestCacheWithinBounds) {
    const struct {
        uint64_t largest; // 0: no caches known
        uint64_t expected;
    } cases[] = {
        {0, 256 * MiB},        {32 * MiB, 256 * MiB}, {64 * MiB, 256 * MiB},
        {96 * MiB, 384 * MiB}, {256 * MiB, GiB},      {508 * MiB, GiB},
    };
    for (const auto& c : cases) {
        Topology topo;
        // For 0 the topology stays without caches, and the lower bound of 256M is expected.
        // Otherwise 96M gives 4 x 96M = 384M, while 508M would give 2032M and is cut to 1G.
        if (c.largest != 0)
            topo.caches = {{1, "data", 48 * KiB, 64, 1},
                           {3, "unified", c.largest, 64, 8},
                           {1, "instruction", 2 * GiB, 64, 1}}; // ignored: not data
        EXPECT_EQ(DefaultMaxBytes(topo), c.expected) << c.largest;
    }
}

TEST(SweepSizes, FourPointsPerOctaveInWholeLines) {
    const std::vector<uint64_t> sizes = SweepSizes(4 * KiB, 64 * KiB, 4, 64);
    ASSERT_EQ(sizes.size(), 17u); // 4 octaves, 4 points each, and the last
    for (size_t k = 0; k < sizes.size(); ++k) {
        // The exponent starts at 12 because 4K is 2^12, and each point adds a quarter of an
        // octave.
        const double exact = std::exp2(12.0 + static_cast<double>(k) / 4);
        EXPECT_EQ(sizes[k] % 64, 0u) << k;
        // Rounding to the nearest 64-byte line moves a point by at most half a line, 32 bytes.
        EXPECT_LE(std::fabs(static_cast<double>(sizes[k]) - exact), 32.0) << k;
        if (k % 4 == 0) {
            EXPECT_EQ(sizes[k], uint64_t{4096} << (k / 4)) << k;
        }
    }
    EXPECT_EQ(sizes[1], 4864u); // 2^12.25 = 4870.9 -> 76 lines
    EXPECT_EQ(sizes[2], 5824u); // 2^12.5 = 5792.6 -> 91 lines
}

// Steps are counted from powers of two, not from the minimum: at two per octave, 5000 becomes 78
// lines = 4992, and the next point is 2^12.5, rounded to 5824.
TEST(SweepSizes, EndsAndRounding) {
    const struct {
        uint64_t min, max;
        int perOctave;
        uint64_t granule;
        std::vector<uint64_t> expected;
    } cases[] = {
        // The maximum is a point even when it is not a step, cut to whole lines.
        {4096, 10000, 4, 64, {4096, 4864, 5824, 6912, 8192, 9728, 9984}},
        {4096, 4096, 4, 64, {4096}},
        // A minimum between steps comes first, then the steps above it.
        {5000, 8192, 2, 64, {4992, 5824, 8192}},
        // Coarse granules: duplicates go.
        {4096, 16384, 4, 4096, {4096, 8192, 12288, 16384}},
        // Nothing fits below the minimum.
        {8192, 4096, 4, 64, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SweepSizes(c.min, c.max, c.perOctave, c.granule), c.expected)
            << c.min << ".." << c.max << " by " << c.granule;
    const std::vector<uint64_t> big = SweepSizes(4 * KiB, GiB, 4, 64);
    // From 2^12 to 2^30 is 18 octaves of four points, plus the closing one.
    EXPECT_EQ(big.size(), 18u * 4 + 1);
    EXPECT_EQ(big.back(), GiB);
}

// One decimal at most, dropped when it is zero: 4864 / 1024 = 4.75 gives 4.8K. Rounding can carry
// into the next unit, as 1048575 would be 1024K and is named 1M. The name can therefore lose
// bytes, as with 2G + 1, and is not a way to store a size exactly.
TEST(SizeName, ShortestBinaryName) {
    const struct {
        uint64_t bytes;
        const char* name;
    } cases[] = {
        {0, "0"},       {1000, "1000"},      {4096, "4K"},    {4864, "4.8K"},
        {49152, "48K"}, {1572864, "1.5M"},   {1048575, "1M"}, {MiB, "1M"},
        {GiB, "1G"},    {508 * MiB, "508M"}, {3 * TiB, "3T"}, {2 * GiB + 1, "2G"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeName(c.bytes), c.name) << c.bytes;
}

} // namespace
} // namespace vemra::hierarchy
