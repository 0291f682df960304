// The latency sweep's stride and page patterns: how they are named and refused, where their
// chains put each load, and what a sweep with them writes.

#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "tests/support/RoughClock.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vemra::hierarchy {
namespace {

// Accepted texts must survive a round trip: SetChasePattern fills the settings, and
// ChasePatternText turns them back into the same text. Patterns without a stride leave
// stride_bytes at 0.
TEST(SetChasePattern, NamesAreReadAndWrittenAlikeAndBadOnesRefused) {
    const struct {
        const char* text;
        ChasePattern pattern;
        uint32_t stride;
    } accepted[] = {
        {"random", ChasePattern::Random, 0},       {"sequential", ChasePattern::Sequential, 0},
        {"page", ChasePattern::Page, 0},           {"stride:8", ChasePattern::Stride, 8},
        {"stride:256", ChasePattern::Stride, 256}, {"stride:4096", ChasePattern::Stride, 4096},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        LatencySettings settings;
        SetChasePattern(settings, c.text);
        EXPECT_EQ(settings.pattern, c.pattern);
        EXPECT_EQ(settings.stride_bytes, c.stride);
        EXPECT_EQ(ChasePatternText(settings), c.text);
        // The series key carries the full text, stride included, so stride:8 and stride:256 give
        // different keys.
        EXPECT_EQ(LatencySeriesKey(settings).pattern, c.text);
    }
    // The refused strides sit around the limits: 7 is just under the accepted 8, and 4104 is a
    // multiple of 8 but past the accepted 4096. A sign, a space, a unit suffix or a missing number
    // is refused too.
    for (const char* text : {"stride:7", "stride:1M", "stride:0", "stride:", "stride:4104",
                             "stride:-8", "stride: 64", "stride", "pages"}) {
        SCOPED_TRACE(text);
        LatencySettings settings;
        try {
            SetChasePattern(settings, text);
            ADD_FAILURE() << "accepted";
        } catch (const model::SettingError& e) {
            EXPECT_EQ(e.field, "pattern");
        }
        // The settings start at Random, so this would catch a pattern assigned before its text was
        // fully checked.
        EXPECT_EQ(settings.pattern, ChasePattern::Random) << "changed by a refused pattern";
    }
}

// Follows Count pointers from First; the offsets from Base in the order seen.
std::vector<size_t> Offsets(std::byte* Base, void** First, size_t Count) {
    // Each slot holds the address of the next one, so Count must be the number of slots in the
    // chain for the walk to end back at First.
    std::vector<size_t> offsets;
    void** p = First;
    for (size_t i = 0; i < Count; ++i) {
        offsets.push_back(static_cast<size_t>(reinterpret_cast<std::byte*>(p) - Base));
        p = static_cast<void**>(*p);
    }
    // A shorter cycle whose length divides Count would also end here, so callers check the offsets
    // themselves for repeats.
    EXPECT_EQ(p, First) << "the cycle does not close";
    return offsets;
}

TEST(ChainPlaces, PagePatternLoadsOneLineAPageSpreadOverTheLinesInRandomOrder) {
    LatencySettings settings;
    settings.pattern = ChasePattern::Page;
    settings.line_bytes = 64;
    const ChainPlaces places = ChainPlacesOf(settings);
    const uint64_t page = PatternPageBytes(PageMode::Small);
    ASSERT_EQ(places.spacing, page);
    // With 4096-byte pages there are 64 lines to a page, so this gives 2 * 64 + 3 = 131 pages and
    // the first growth step covers 43 of them.
    const size_t pages = 2 * page / 64 + 3; // every line offset twice, and a few more
    std::vector<std::byte> block(pages * page);
    ChainRng rng(7);
    // Grown in two steps, as the sweep grows it.
    ExtendChainAt(block.data(), 0, pages / 3, places, rng);
    // The second call continues from the slot where the first stopped, with the same block, places
    // and generator. The walk from its result must pass through the slots of both steps.
    void** first = ExtendChainAt(block.data(), pages / 3, pages, places, rng);
    const std::vector<size_t> offsets = Offsets(block.data(), first, pages);
    std::set<size_t> pagesSeen, linesSeen;
    bool addressOrder = true;
    for (size_t k = 0; k < offsets.size(); ++k) {
        const size_t index = offsets[k] / page;
        pagesSeen.insert(index);
        linesSeen.insert(offsets[k] % page);
        // The line moves on by one with each page and wraps: with 64 lines to a page, page 1 loads
        // at offset 64, page 64 at 0 and page 65 at 64 again.
        EXPECT_EQ(offsets[k] % page, index % (page / 64) * 64) << "page " << index;
        // Stays true only if load k falls in page k for every k, which is the order a random chain
        // must not have.
        addressOrder &= index == k;
    }
    // As many distinct pages as loads means no page was visited twice, which also rules out a
    // short cycle repeated.
    EXPECT_EQ(pagesSeen.size(), pages);
    EXPECT_EQ(linesSeen.size(), page / 64);
    EXPECT_FALSE(addressOrder);
}

TEST(ChainPlaces, StridePatternLoadsEveryStrideInAddressOrder) {
    // 8 packs the pointers side by side on a 64-bit machine, 72 is not a multiple of the 64-byte
    // line, and 4096 is the largest stride the parser test accepts.
    for (const uint32_t stride : {8u, 72u, 4096u}) {
        SCOPED_TRACE(stride);
        LatencySettings settings;
        settings.pattern = ChasePattern::Stride;
        settings.stride_bytes = stride;
        settings.line_bytes = 64;
        const size_t count = 50;
        // The last slot starts at 49 * stride, so even at stride 8 its pointer ends exactly at the
        // end of the block.
        std::vector<std::byte> block(count * stride);
        ChainRng rng(7);
        void** first = ExtendChainAt(block.data(), 0, count, ChainPlacesOf(settings), rng);
        const std::vector<size_t> offsets = Offsets(block.data(), first, count);
        for (size_t k = 0; k < count; ++k)
            ASSERT_EQ(offsets[k], k * stride);
    }
}

TEST(CheckLatencySettings, PagePatternNeedsTwoPages) {
    const Topology topo = ReadTopology();
    const uint64_t page = PatternPageBytes(PageMode::Small);
    LatencySettings settings;
    settings.pattern = ChasePattern::Page;
    // One page holds a single load under this pattern, which leaves no other page to chase to.
    settings.max_bytes = page;
    try {
        CheckLatencySettings(settings, topo);
        ADD_FAILURE() << "one page accepted";
    } catch (const model::SettingError& e) {
        EXPECT_EQ(e.field, "max_size");
        EXPECT_NE(std::string(e.what()).find("two pages"), std::string::npos) << e.what();
    }
    // Nothing but the size changes, so acceptance here puts the limit at exactly two pages.
    settings.max_bytes = 2 * page;
    EXPECT_NO_THROW(CheckLatencySettings(settings, topo));
}

TEST(RunLatencySweep, StrideAndPagePatternsSayWhatTheirXIs) {
    const Topology topo = ReadTopology();
    const uint64_t page = PatternPageBytes(PageMode::Small);
    for (const char* pattern : {"stride:256", "page"}) {
        SCOPED_TRACE(pattern);
        LatencySettings settings;
        SetChasePattern(settings, pattern);
        // A small block, few repeats and short runs keep this real sweep quick; the checks below
        // judge no speed beyond a time above zero.
        settings.max_bytes = 64 * page;
        settings.repeats = 3;
        settings.min_run_seconds = 0.002;
        CancelToken cancel;
        const model::Result result = RunLatencySweep(settings, topo, RoughClock(), cancel, {});
        EXPECT_EQ(result.settings["pattern"], pattern);
        ASSERT_EQ(result.series.size(), 1u);
        const std::vector<model::Point>& points = result.series[0].points;
        // Stops the test here if there are no points, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(points.empty());
        for (const model::Point& p : points)
            EXPECT_GT(p.best, 0);
        if (settings.pattern == ChasePattern::Page) {
            EXPECT_EQ(result.settings["page_bytes"], page);
            EXPECT_NE(result.settings["x"].get<std::string>().find("pages touched"),
                      std::string::npos);
            // For the page pattern x is still in bytes, a whole number of pages, and starts at the
            // two-page minimum that CheckLatencySettings enforces.
            EXPECT_EQ(points.front().x, 2 * page);
            for (const model::Point& p : points)
                EXPECT_EQ(p.x % page, 0u) << p.x;
        } else {
            EXPECT_EQ(result.settings["stride_bytes"], 256u);
            // page_bytes belongs to the page pattern alone, so a stride result must not carry it.
            EXPECT_FALSE(result.settings.contains("page_bytes"));
        }
    }
}

} // namespace
} // namespace vemra::hierarchy
