#include "hierarchy/CacheSteps.h"
#include "hierarchy/CoreClock.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/SummaryPlan.h"
#include "hierarchy/Translation.h"
#include "resultfile/SummaryTable.h"
#include "tests/support/Bytes.h"
#include "tests/support/RoughClock.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vemra::hierarchy {
namespace {

// ---- block sizes -------------------------------------------------------------------------

struct PlanCase {
    const char* name;
    const char* machine; // hwloc's synthetic form
    unsigned threads;
    // level, one-thread block, each thread's block with all threads (0: none)
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> rows;
};

TEST(SummaryPlan, BlocksSitInsideTheirLevelAndOutsideTheOneBelow) {
    const PlanCase cases[] = {
        // Private L1 and L2, an L3 shared by four cores: with all four running each has a
        // quarter of the L3, half of which is its block.
        {"private and shared",
         "pack:1 l3:1(size=32MiB) l2:4(size=1MiB) l1d:1(size=48KiB) pu:1",
         4,
         {{"L1d", 24 * KiB, 24 * KiB},
          {"L2", 512 * KiB, 512 * KiB},
          {"L3", 16 * MiB, 4 * MiB},
          {"Memory", 256 * MiB, 64 * MiB}}},
        // Two hardware threads share each core's caches: each has half of them.
        {"hardware threads",
         "pack:1 l2:2(size=1MiB) l1d:1(size=32KiB) pu:2",
         4,
         {{"L1d", 16 * KiB, 8 * KiB},
          {"L2", 512 * KiB, 256 * KiB},
          {"Memory", 256 * MiB, 64 * MiB}}},
        // An L2 not 4 x the L1: half of it would sit too near the L1, the block is the
        // geometric mean of the two (78.4K), in whole pages.
        {"close levels",
         "pack:1 l2:1(size=128KiB) l1d:1(size=48KiB) pu:1",
         1,
         {{"L1d", 24 * KiB, 24 * KiB},
          {"L2", 76 * KiB, 76 * KiB},
          {"Memory", 256 * MiB, 256 * MiB}}},
        // A shared L3 whose share per thread is smaller than each core's L2: with every
        // thread running the L3 cannot be told apart, and gets no all-thread block. Alone,
        // the block is the geometric mean of 2M and 4M, in whole pages (2896K).
        {"crowded shared level",
         "pack:1 l3:1(size=4MiB) l2:8(size=2MiB) l1d:1(size=48KiB) pu:1",
         8,
         {{"L1d", 24 * KiB, 24 * KiB},
          {"L2", 1 * MiB, 1 * MiB},
          {"L3", 724 * 4 * KiB, 0},
          {"Memory", 256 * MiB, 32 * MiB}}},
        {"no caches", "pack:1 core:2 pu:1", 2, {{"Memory", 256 * MiB, 128 * MiB}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Topology topo = ReadSyntheticTopology(c.machine);
        const SummaryPlan plan = PlanSummary(topo, c.threads, 256 * MiB);
        ASSERT_EQ(plan.rows.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(plan.rows[i].level, std::get<0>(c.rows[i]));
            EXPECT_EQ(plan.rows[i].bytes, std::get<1>(c.rows[i])) << plan.rows[i].level;
            EXPECT_EQ(plan.rows[i].per_thread_bytes, std::get<2>(c.rows[i])) << plan.rows[i].level;
            EXPECT_EQ(plan.rows[i].bytes % SummaryGranule, 0u);
        }
    }
}

TEST(SummaryPlan, MemoryTakesTheSweepsDefaultAndOddLevelsAreLeftOut) {
    // The memory block is what the caller gives (the sweeps' default, 4 x the largest cache
    // within 256M to 1G), in whole pages.
    Topology topo;
    topo.caches = {{1, "data", 48 * KiB, 64, 1},
                   {2, "unified", 0, 64, 1},         // size unknown: no row
                   {3, "unified", 32 * KiB, 64, 1}}; // smaller than the level below: no row
    const SummaryPlan plan = PlanSummary(topo, 1, 300 * MiB + 5);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].level, "L1d");
    EXPECT_EQ(plan.rows[1].level, "Memory");
    EXPECT_EQ(plan.rows[1].bytes, 300 * MiB);
    EXPECT_EQ(plan.rows[1].cache_bytes, 0u);
    EXPECT_EQ(LevelBlock(1 * MiB, 1 * MiB), 0u);
    EXPECT_EQ(LevelBlock(64 * KiB, 0), 32 * KiB);
}

// ---- the step finder -----------------------------------------------------------------------

// A curve from 4K to 1G at four points per octave, with latency Levels[i] up to Edges[i].
std::vector<CurvePoint> StepCurve(const std::vector<uint64_t>& Edges,
                                  const std::vector<double>& Levels, double Noise,
                                  unsigned Seed = 1) {
    std::mt19937 rng(Seed);
    std::normal_distribution<double> noise(0, Noise);
    std::vector<CurvePoint> curve;
    for (int k = 0; k <= 18 * 4; ++k) {
        const uint64_t bytes = static_cast<uint64_t>(4096 * std::pow(2.0, k / 4.0));
        size_t level = 0;
        while (level < Edges.size() && bytes > Edges[level])
            ++level;
        curve.push_back({bytes, Levels[level] * std::exp(noise(rng))});
    }
    return curve;
}

TEST(CacheSteps, CleanAndNoisyStepsAreFoundWhereTheyAre) {
    const std::vector<uint64_t> edges = {32 * KiB, 1 * MiB, 8 * MiB};
    const std::vector<double> levels = {1.5, 5, 20, 90};
    for (const double noise : {0.0, 0.03, 0.08}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE("noise " + std::to_string(noise) + " seed " + std::to_string(seed));
            const std::vector<CacheStep> steps =
                FindCacheSteps(StepCurve(edges, levels, noise, seed));
            ASSERT_EQ(steps.size(), 3u);
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_LE(steps[i].below_bytes, edges[i]);
                EXPECT_GT(steps[i].above_bytes, edges[i]);
                EXPECT_NEAR(steps[i].ns_below, levels[i], levels[i] * 0.1);
                EXPECT_NEAR(steps[i].ns_above, levels[i + 1], levels[i + 1] * 0.1);
            }
        }
    }
}

TEST(CacheSteps, FlatCurvesAndSmallWigglesHaveNoSteps) {
    EXPECT_TRUE(FindCacheSteps(StepCurve({}, {80}, 0.0)).empty());
    for (unsigned seed = 1; seed <= 5; ++seed)
        EXPECT_TRUE(FindCacheSteps(StepCurve({}, {80}, 0.08, seed)).empty()) << seed;
    // A rise of 10 %: no cache level is that close to the next.
    EXPECT_TRUE(FindCacheSteps(StepCurve({1 * MiB}, {10, 11}, 0.0)).empty());
    // Too few points to tell anything.
    EXPECT_TRUE(FindCacheSteps({{4096, 1}, {8192, 100}, {16384, 100}}).empty());
}

TEST(CacheSteps, EachReportedCacheIsMatchedOrShownMissing) {
    // The curve steps near 32K, 1M and 8M; the topology says 32K, 1M and a 508M L3 (as a
    // virtual machine may): the L3 has no step near it, and the 8M step is left unexplained.
    const std::vector<CacheStep> steps = {
        {32 * KiB, 38 * KiB, 1.5, 5}, {1 * MiB, 1216 * KiB, 5, 20}, {8 * MiB, 9 * MiB, 20, 90}};
    Topology topo;
    topo.caches = {{1, "data", 32 * KiB, 64, 1},
                   {1, "instruction", 32 * KiB, 64, 1},
                   {2, "unified", 1 * MiB, 64, 1},
                   {3, "unified", 508 * MiB, 64, 2}};
    const std::vector<CacheMatch> matches = MatchCacheSteps(topo, steps);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].level, "L1d");
    EXPECT_EQ(matches[0].step, 0);
    EXPECT_EQ(matches[1].step, 1);
    EXPECT_EQ(matches[2].level, "L3");
    EXPECT_EQ(matches[2].step, -1);
    EXPECT_EQ(matches[2].cache_bytes, 508 * MiB);
}

// A reported L3 of 508M (a hypervisor's figure) with no step near it, while the curve steps at
// 4M: the L3 takes the curve's size, and only then; a step the memory block reaches is no cache.
TEST(FollowTheCurve, AContradictedLevelTakesTheStepNoCacheExplains) {
    const std::vector<CacheStep> steps = {{32 * KiB, 45 * KiB, 1.2, 4.5},
                                          {724 * KiB, 1 * MiB, 4.5, 17},
                                          {2816 * KiB, 4 * MiB, 17, 145},
                                          {90 * MiB, 128 * MiB, 145, 248}};
    const struct {
        uint64_t l3;
        uint64_t memory;
        std::vector<std::string> changed; // "L3 508M -> 4M"
        uint64_t l3After;
    } cases[] = {
        {508 * MiB, 1024 * MiB, {"L3 508M -> 4M"}, 4 * MiB},
        {4 * MiB, 1024 * MiB, {}, 4 * MiB},  // the curve agrees
        {508 * MiB, 4 * MiB, {}, 508 * MiB}, // only the memory block's own rise
    };
    for (const auto& c : cases) {
        Topology topo;
        topo.caches = {{1, "data", 48 * KiB, 64, 1},
                       {2, "unified", 1 * MiB, 64, 1},
                       {3, "unified", c.l3, 64, 2}};
        std::vector<std::string> changed;
        for (const CurveLevel& level : FollowTheCurve(topo, steps, c.memory))
            changed.push_back(level.level + " " + SizeName(level.reported_bytes) + " -> " +
                              SizeName(level.curve_bytes));
        EXPECT_EQ(changed, c.changed) << SizeName(c.l3);
        EXPECT_EQ(topo.caches[2].bytes, c.l3After) << SizeName(c.l3);
        EXPECT_EQ(topo.caches[1].bytes, 1 * MiB);
    }
}

// ---- address translation ---------------------------------------------------------------------

// The Memory row's 4k and 2m figures, and the line saying what their difference costs: set
// against twice their combined spread where the spreads are known, against the fixed 3 % where
// one is not (a single run's CV is no spread).
TEST(TranslationCost, TheDifferenceIsJudgedAgainstWhatTheSpreadsAllow) {
    struct Case {
        const char* name;
        double ns4k, ns2m;
        std::vector<double> samples; // of both figures
        double cv;
        double cv4k; // the 4k figure's, where it spreads more than the 2m one
        const char* line;
    };
    const std::vector<Case> cases = {
        {"known spreads, a clear cost",
         100,
         80,
         {1, 1, 1, 1, 1},
         0.01,
         0.01,
         "  the difference, 20.0 ns per load, is what the TLB misses and page walks cost"},
        {"a clear cost from a 4k figure marked ?",
         100,
         60,
         {1, 1, 1, 1, 1},
         0.01,
         0.14,
         "  the difference, 40.0? ns per load, is what the TLB misses and page walks cost; ? as "
         "the 4k figure is marked ?"},
        {"known spreads, within them",
         100,
         96,
         {1, 1, 1, 1, 1},
         0.02,
         0.02,
         "  no difference was measurable: 4.0 ns per load is within the noise of the two figures "
         "(5.7 ns)"},
        {"one run each, within 3 %",
         100,
         98,
         {1},
         0,
         0,
         "  no difference was measurable: 2.0 ns per "
         "load is within the noise of the two figures (3.0 ns, 3 % as their spread is not known)"},
        {"one run each, beyond 3 %",
         100,
         90,
         {1},
         0,
         0,
         "  the difference, 10.0? ns per load, is what the TLB misses and page walks cost (beyond "
         "3 % of the figures; their spread is not known); ? as the 4k and 2m figures are marked "
         "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Result r;
        r.test = "summary";
        r.complete = true;
        for (const auto& [kernel, ns] : {std::pair{"latency", c.ns4k}, {"latency-2m", c.ns2m}}) {
            model::Point p;
            p.x = 1 << 30;
            p.best = p.median = ns;
            p.cv = kernel == std::string("latency") ? c.cv4k : c.cv;
            p.samples = c.samples;
            r.SeriesOf({"summary", kernel, 1, "", ""}).points.push_back(p);
        }
        r.settings["translation"] = {{"bytes", 1 << 30},
                                     {"ns_4k", c.ns4k},
                                     {"ns_2m", c.ns2m},
                                     {"huge_page_bytes_obtained", 1 << 30}};
        const std::vector<std::string> lines = resultfile::SummaryTableLines(r);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
            << ::testing::PrintToString(lines);
        // The figures the cost is taken from carry their marks where it is stated.
        const bool marked4k = c.cv4k > 0.05 || c.samples.size() < 3;
        const std::string head = std::string("4k pages 100.0") + (marked4k ? "?" : "") + " ns";
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& L) { return L.find(head) != std::string::npos; }))
            << head << "\n"
            << ::testing::PrintToString(lines);
        // With a page curve's walk beside it, the two figures say what each measures.
        r.settings["tlb"] = {
            {"curve", {{{"pages", 16}, {"cv", 0.01}}, {{"pages", 4096}, {"cv", 0.01}}}},
            {"steps",
             {{{"pages_below", 16}, {"pages_above", 4096}, {"ns_below", 2}, {"ns_above", 30}}}}};
        const std::vector<std::string> withWalk = resultfile::SummaryTableLines(r);
        EXPECT_TRUE(std::any_of(withWalk.begin(), withWalk.end(), [](const std::string& L) {
            return L.find("the two translation figures measure different things") !=
                   std::string::npos;
        })) << ::testing::PrintToString(withWalk);
    }
}

// ---- the translation buffers -----------------------------------------------------------------

// The cpuid registers of an AMD and an Intel processor, as their manuals lay them out: only the
// data (or unified, or load) TLBs for 4K pages count.
TEST(ReportedTlbs, ParsedFromTheLeavesOfEachMaker) {
    const auto text = [](const std::vector<TlbLevel>& Levels) {
        std::vector<std::string> out;
        for (const TlbLevel& l : Levels)
            out.push_back("L" + std::to_string(l.level) + " " + l.kind + " " +
                          std::to_string(l.entries));
        return out;
    };
    EXPECT_EQ(text(AmdTlbs(0xFF48FF40, 0x68000200)),
              (std::vector<std::string>{"L1 data 72", "L2 data 2048"}));
    EXPECT_TRUE(AmdTlbs(0, 0).empty());
    const std::vector<std::array<uint32_t, 4>> intel = {
        {3, (4u << 16) | 1, 16, (1u << 5) | 1},    // L1 data, 4 ways x 16 sets
        {0, (8u << 16) | 1, 16, (1u << 5) | 2},    // L1 instruction: not the data's
        {0, (8u << 16) | 0xF, 256, (2u << 5) | 3}, // L2 unified, 8 x 256
        {0, (4u << 16) | 0x2, 8, (1u << 5) | 4},   // 2M pages only: not the 4K reach
        {0, 0, 0, 0},                              // no more
    };
    EXPECT_EQ(text(IntelTlbs(intel)), (std::vector<std::string>{"L1 data 64", "L2 unified 2048"}));
}

// A page curve steps where the L1d fills (768 lines = 768 pages) and where TLB levels run out
// (about 72 and 2048 pages): the data cache's step is left out, the others stand, and the table
// sets them beside what the processor reports, or says it reports nothing.
TEST(TranslationSteps, DataCacheStepsLeftOutTlbStepsSetBesideTheReport) {
    const uint64_t page = 4096;
    std::vector<CurvePoint> curve;
    for (uint64_t pages = 16; pages <= 16384; pages *= 2) {
        const double ns = pages <= 64     ? 1.2
                          : pages <= 512  ? 3.5
                          : pages <= 1024 ? 8
                          : pages <= 2048 ? 9
                                          : 40;
        curve.push_back({pages * page, ns});
    }
    Topology topo;
    topo.caches = {{1, "data", 48 * KiB, 64, 1}, {2, "unified", 1 * MiB, 64, 1}};
    const std::vector<CacheStep> steps = TranslationSteps(curve, topo, page);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].below_bytes / page, 64u);
    EXPECT_EQ(steps[0].above_bytes / page, 128u);
    EXPECT_EQ(steps[1].below_bytes / page, 2048u);

    nlohmann::json tlb = {{"curve", {{{"pages", 16}}, {{"pages", 16384}}}},
                          {"steps", nlohmann::json::array()}};
    for (const CacheStep& s : steps)
        tlb["steps"].push_back({{"pages_below", s.below_bytes / page},
                                {"pages_above", s.above_bytes / page},
                                {"ns_below", s.ns_below},
                                {"ns_above", s.ns_above}});
    const auto joined = [](const std::vector<std::string>& Lines) {
        std::string all;
        for (const std::string& line : Lines)
            all += line + "\n";
        return all;
    };
    tlb["reported"] = {{{"level", 1}, {"kind", "data"}, {"entries", 72}},
                       {{"level", 2}, {"kind", "data"}, {"entries", 2048}}};
    std::string text = joined(resultfile::TlbLines(tlb));
    EXPECT_NE(
        text.find("L1 data TLB 72 entries, reported; the curve steps between 64 and 128 pages"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("L2 data TLB 2048 entries, reported; the curve steps between 2048 and 4096"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("a walk costs about"), std::string::npos) << text;
    EXPECT_EQ(text.find(" ?"), std::string::npos) << text;
    // A point beside a step that spread more than 5 %: the step may be the noise's.
    tlb["curve"] = {{{"pages", 16}, {"cv", 0.01}},
                    {{"pages", 2048}, {"cv", 0.01}},
                    {{"pages", 4096}, {"cv", 0.12}},
                    {{"pages", 16384}, {"cv", 0.01}}};
    text = joined(resultfile::TlbLines(tlb));
    EXPECT_NE(text.find("steps between 2048 and 4096 pages ("), std::string::npos) << text;
    EXPECT_NE(text.find(" ns) ?\n"), std::string::npos) << text;
    // The walk's cost is the rise at that step, and as doubtful.
    EXPECT_NE(text.find("a walk costs about 31.5? ns per load"), std::string::npos) << text;
    EXPECT_EQ(text.find(" ns) ?"), text.rfind(" ns) ?")) << "only the noisy step is marked\n"
                                                         << text;
    tlb["reported"] = nlohmann::json::array();
    text = joined(resultfile::TlbLines(tlb));
    EXPECT_NE(text.find("the processor reports no TLB sizes"), std::string::npos) << text;
    EXPECT_EQ(text.find("MISMATCH"), std::string::npos) << text;
}

// ---- the core clock ------------------------------------------------------------------------

TEST(CoreClock, EveryAdditionRuns) {
    // The sum proves the chain: one addition per step, none folded away or skipped.
    EXPECT_EQ(AddChain(0, 7), 7u);
    EXPECT_EQ(AddChain(1, 0), AddChainLength);
    EXPECT_EQ(AddChain(1000, 5), 1000 * AddChainLength + 5);
}

TEST(CoreClock, RateFromTheFastestTrial) {
    // A counter at 1 GHz and a core that does one addition per 0.4 ns (2.5 GHz), with a trial
    // in between that an interrupt made slow: the fastest trial counts.
    int calls = 0;
    const auto ticks = [&calls](uint64_t Passes) {
        const double ns = static_cast<double>(Passes * AddChainLength) * 0.4;
        return static_cast<uint64_t>(++calls == 5 ? ns * 3 : ns);
    };
    EXPECT_NEAR(ClockRateGhz(ticks, 1e9, 100'000), 2.5, 0.01);
    EXPECT_THROW(ClockRateGhz(ticks, 0, 100), std::invalid_argument);
}

TEST(CoreClock, MovedWhenBeforeAndAfterDiffer) {
    EXPECT_FALSE(ClockMoved(3.0, 3.05));
    EXPECT_TRUE(ClockMoved(3.0, 2.5));
    EXPECT_TRUE(ClockMoved(2.5, 3.0));
    EXPECT_FALSE(ClockMoved(0, 3.0)); // not measured: nothing to say
}

TEST(CoreClock, ThisMachinesClockIsAPlausibleRate) {
    // Not a speed test: only that the measurement gives a clock a processor can have.
    const double ghz = MeasureCoreClockGhz(RoughClock());
    EXPECT_GT(ghz, 0.2);
    EXPECT_LT(ghz, 8.0);
}

} // namespace
} // namespace vemra::hierarchy
