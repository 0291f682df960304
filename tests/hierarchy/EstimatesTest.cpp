// The estimates every run prints before it starts: in whole seconds or minutes, larger for more
// work, and none for settings the test refuses.

#include "hierarchy/Estimates.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Summary.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

namespace vemra::hierarchy {
namespace {

// One synthetic machine, read on the first call and shared by reference after that, so the
// estimates compared below never depend on the host running the test. It has two second-level
// caches of 1 MiB under one third-level cache of 32 MiB.
const Topology& EstimateMachine() {
    static const Topology topo =
        ReadSyntheticTopology("pack:1 l3:1(size=32MiB) l2:2(size=1MiB) l1d:1(size=48KiB) pu:1");
    return topo;
}

TEST(AboutSeconds, WholeSecondsThenFivesThenMinutes) {
    // The pairs pin the rounding steps: 9.4 still rounds to a whole second, 17 and 18 go to the
    // nearest five (15 and 20), 119 becomes 120 yet stays in seconds, and 150 s, two and a half
    // minutes, rounds up to 3 min.
    const std::pair<double, const char*> cases[] = {
        {0.2, "under 1 s"},   {1.2, "about 1 s"},   {3.4, "about 3 s"},
        {9.4, "about 9 s"},   {17, "about 15 s"},   {18, "about 20 s"},
        {119, "about 120 s"}, {150, "about 3 min"}, {600, "about 10 min"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AboutSeconds(seconds), text) << seconds;
}

// Each estimate grows with the work asked for, and settings the test refuses have none.
TEST(EstimatedSeconds, MoreWorkTakesLongerAndRefusedSettingsNone) {
    const Topology& topo = EstimateMachine();

    // normal keeps the default effort, so the ordering below also requires that default to lie
    // strictly between Quick and Thorough.
    SummarySettings quick, normal, thorough;
    quick.effort = SummaryEffort::Quick;
    thorough.effort = SummaryEffort::Thorough;
    for (SummarySettings* s : {&quick, &normal, &thorough})
        s->memory_bytes = 256 * MiB;
    EXPECT_GT(EstimatedSeconds(quick, topo), 0);
    EXPECT_LT(EstimatedSeconds(quick, topo), EstimatedSeconds(normal, topo));
    EXPECT_LT(EstimatedSeconds(normal, topo), EstimatedSeconds(thorough, topo));

    LatencySettings small, large, refused;
    small.max_bytes = 64 * MiB;
    large.max_bytes = 256 * MiB;
    refused.repeats = 0;
    EXPECT_GT(EstimatedSeconds(small, topo), 0);
    EXPECT_LT(EstimatedSeconds(small, topo), EstimatedSeconds(large, topo));
    EXPECT_EQ(EstimatedSeconds(refused, topo), 0);

    // all keeps the default kernels, which must cost more than read alone; with equal sizes,
    // nothing else can make the difference.
    BandwidthSettings one, all;
    one.kernels = {"read"};
    one.max_bytes = all.max_bytes = 64 * MiB;
    EXPECT_GT(EstimatedSeconds(one, topo), 0);
    EXPECT_LT(EstimatedSeconds(one, topo), EstimatedSeconds(all, topo));

    // many keeps the default delays, so that list has to take longer than the two given to few.
    LoadedSettings few, many;
    few.size_bytes = many.size_bytes = few.load_bytes = many.load_bytes = 64 * MiB;
    few.delays = {0, 100};
    EXPECT_LT(EstimatedSeconds(few, topo), EstimatedSeconds(many, topo));

    MlpSettings narrow, wide;
    narrow.size_bytes = wide.size_bytes = 64 * MiB;
    narrow.max_chains = 4;
    wide.max_chains = 64;
    EXPECT_LT(EstimatedSeconds(narrow, topo), EstimatedSeconds(wide, topo));
    wide.max_chains = 3; // not a power of two
    EXPECT_EQ(EstimatedSeconds(wide, topo), 0);
}

} // namespace
} // namespace vemra::hierarchy
