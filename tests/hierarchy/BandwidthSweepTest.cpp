// The bandwidth sweep: thread parts, settings refused before anything runs, the validation
// of the arrays, the worker team's errors and pinning, and short real sweeps.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;

// ---- thread parts ----------------------------------------------------------------------

struct PartCase {
    size_t count;
    unsigned threads;
    size_t align;
};

class ThreadPartCover : public ::testing::TestWithParam<PartCase> {};

TEST_P(ThreadPartCover, EveryElementExactlyOnceAlignedAndBalanced) {
    const auto [count, n, align] = GetParam();
    std::vector<int> owners(count, 0);
    size_t expectedBegin = 0, smallest = count, largest = 0;
    for (unsigned t = 0; t < n; ++t) {
        const Range part = ThreadPart(count, t, n, align);
        ASSERT_EQ(part.begin, expectedBegin) << "thread " << t << " leaves a gap or overlaps";
        ASSERT_LE(part.begin, part.end);
        if (part.begin < count) {
            EXPECT_EQ(part.begin % align, 0u) << "thread " << t;
        }
        for (size_t i = part.begin; i < part.end; ++i)
            ++owners[i];
        expectedBegin = part.end;
        smallest = std::min(smallest, part.end - part.begin);
        largest = std::max(largest, part.end - part.begin);
    }
    EXPECT_EQ(expectedBegin, count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(owners[i], 1) << "element " << i;
    // Whole blocks are shared out: no thread gets more than one block above another (the
    // last block may be short).
    EXPECT_LT(largest - smallest, 2 * align);
}

INSTANTIATE_TEST_SUITE_P(OddSizes, ThreadPartCover,
                         ::testing::Values(PartCase{0, 1, 8}, PartCase{0, 3, 8}, PartCase{1, 1, 8},
                                           PartCase{1, 3, 8}, PartCase{7, 2, 8}, PartCase{17, 3, 8},
                                           PartCase{1001, 3, 8}, PartCase{1001, 7, 1},
                                           PartCase{65537, 5, 8}, PartCase{24, 3, 8},
                                           PartCase{100, 16, 8}, PartCase{999, 2, 1}));

// ---- parsing and settings ----------------------------------------------------------------

TEST(ParseThreadList, ListsAllAndDropsRepeats) {
    EXPECT_EQ(ParseThreadList("1,2,all", 4), (std::vector<unsigned>{1, 2, 4}));
    EXPECT_EQ(ParseThreadList("all,1,4", 4), (std::vector<unsigned>{4, 1}));
    EXPECT_EQ(ParseThreadList("3", 4), (std::vector<unsigned>{3}));
}

TEST(ParseKernelList, NamesRoundTripAndRepeatsDrop) {
    for (const Kernel k : {Kernel::Read, Kernel::Write, Kernel::Copy, Kernel::Triad,
                           Kernel::WriteNt, Kernel::CopyNt})
        EXPECT_EQ(ParseKernel(KernelName(k)), k);
    EXPECT_EQ(ParseKernelList("triad,read,triad"),
              (std::vector<Kernel>{Kernel::Triad, Kernel::Read}));
}

struct Refusal {
    std::string what;
    std::function<void()> attempt;
    std::string says;
};

class ParseRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ParseRefusal, OneLineSayingWhy) {
    try {
        GetParam().attempt();
        FAIL() << "accepted";
    } catch (const SettingError& error) {
        const std::string message = error.what();
        EXPECT_THAT(message, HasSubstr(GetParam().says));
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ParseRefusal,
    ::testing::Values(
        Refusal{"zero", [] { ParseThreadList("0", 2); }, "0 threads"},
        Refusal{"zeroInList", [] { ParseThreadList("1,0", 2); }, "0 threads"},
        Refusal{"tooMany", [] { ParseThreadList("3", 2); }, "only 2 processors"},
        Refusal{"empty", [] { ParseThreadList("", 2); }, "is not a thread count"},
        Refusal{"emptyItem", [] { ParseThreadList("1,,2", 2); }, "is not a thread count"},
        Refusal{"negative", [] { ParseThreadList("-1", 2); }, "'-1' is not a thread count"},
        Refusal{"word", [] { ParseThreadList("two", 2); }, "'two' is not a thread count"},
        Refusal{"huge", [] { ParseThreadList("99999999999", 2); }, "is not a thread count"},
        Refusal{"unknownKernel", [] { ParseKernelList("read,scale"); }, "unknown kernel 'scale'"},
        Refusal{"capitals", [] { ParseKernel("READ"); }, "unknown kernel 'READ'"},
        Refusal{"noKernel", [] { ParseKernelList(""); }, "unknown kernel ''"}),
    [](const auto& Info) { return Info.param.what; });

Topology TwoProcessors() {
    Topology topo;
    topo.logical_processors = 2;
    topo.processor_ids = {0, 1};
    topo.caches = {{1, "data", 48 << 10, 64, 1}, {2, "unified", 1 << 20, 64, 1}};
    return topo;
}

struct SettingsCase {
    std::string what;
    std::function<void(BandwidthSettings&)> change;
    std::string says;
};

class SettingsRefusal : public ::testing::TestWithParam<SettingsCase> {};

// Refused before anything is mapped or started: the sweep never reports progress.
TEST_P(SettingsRefusal, RefusedBeforeAnythingRuns) {
    BandwidthSettings settings;
    settings.size_bytes = 64 << 10;
    GetParam().change(settings);
    const Topology topo = TwoProcessors();
    EXPECT_THROW(CheckBandwidthSettings(settings, topo), SettingError);
    bool started = false;
    CancelToken cancel;
    try {
        RunBandwidthSweep(settings, topo, TscClock{}, cancel,
                          [&](const SweepProgress&) { started = true; }, {});
        FAIL() << "ran";
    } catch (const SettingError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().says));
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
    EXPECT_FALSE(started);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRefusal,
    ::testing::Values(
        SettingsCase{"zeroThreads", [](auto& s) { s.threads = {0}; }, "0 threads"},
        SettingsCase{"tooManyThreads",
                     [](auto& s) {
                         s.threads = {1, 3};
                     },
                     "only 2 processors"},
        SettingsCase{"noKernels", [](auto& s) { s.kernels.clear(); }, "no kernel"},
        SettingsCase{"unknownKernel", [](auto& s) { s.kernels = {static_cast<Kernel>(17)}; },
                     "unknown kernel"},
        SettingsCase{"oneRepeat", [](auto& s) { s.repeats = 1; }, "nothing after the warm-up"},
        SettingsCase{"sizeBeyondMemory", [](auto& s) { s.size_bytes = uint64_t(1) << 50; }, ""},
        SettingsCase{"sizeTooSmall", [](auto& s) { s.size_bytes = 1024; }, ""},
        SettingsCase{"maxBelowMin",
                     [](auto& s) {
                         s.size_bytes = 0;
                         s.min_bytes = 1 << 20;
                         s.max_bytes = 64 << 10;
                     },
                     ""}),
    [](const auto& Info) { return Info.param.what; });

// ---- validation ----------------------------------------------------------------------------

// The arrays of one kernel, prepared and run twice as the sweep does, in memory of the test's
// own; a test then corrupts one element or one sum before the validation.
class ValidationFixture : public ::testing::TestWithParam<Kernel> {
protected:
    static constexpr size_t Count = 1000;
    static constexpr int Repeats = 2;
    static constexpr uint64_t Passes = 3;

    void SetUp() override {
        for (auto& block : FBlocks)
            block.reset(static_cast<double*>(std::aligned_alloc(64, Count * sizeof(double))));
        const int arrays = KernelArrays(GetParam());
        FArrays = {FBlocks[0].get(), arrays > 1 ? FBlocks[1].get() : nullptr,
                   arrays > 2 ? FBlocks[2].get() : nullptr, Count};
        // Two threads' parts, run one after the other.
        for (unsigned t = 0; t < 2; ++t)
            PrepareArrays(GetParam(), FArrays, ThreadPart(Count, t, 2, 8));
        for (int r = 0; r < Repeats; ++r) {
            uint64_t total = 0;
            for (unsigned t = 0; t < 2; ++t)
                total += RunKernel(GetParam(), FArrays, ThreadPart(Count, t, 2, 8), r, Passes);
            if (GetParam() == Kernel::Read)
                FSums.push_back(total);
        }
    }

    void Validate() const { ValidateArrays(GetParam(), FArrays, Repeats, Passes, FSums); }

    std::string Fails() const {
        try {
            Validate();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    struct Free {
        void operator()(double* P) const { std::free(P); }
    };
    std::unique_ptr<double, Free> FBlocks[3];
    BandwidthArrays FArrays;
    std::vector<uint64_t> FSums;
};

TEST_P(ValidationFixture, HonestRunPasses) {
    EXPECT_NO_THROW(Validate());
}

TEST_P(ValidationFixture, OneFlippedElementInAnyArrayIsCaught) {
    double* arrays[] = {FArrays.a, FArrays.b, FArrays.c};
    const char* names[] = {"a", "b", "c"};
    for (int j = 0; j < KernelArrays(GetParam()); ++j) {
        double* element = arrays[j] + 617;
        const double kept = *element;
        // One bit of the mantissa: the smallest change a double can show.
        uint64_t bits;
        std::memcpy(&bits, element, sizeof bits);
        bits ^= 1;
        std::memcpy(element, &bits, sizeof bits);
        EXPECT_THAT(Fails(), HasSubstr("validation failed: " + KernelName(GetParam()) + " " +
                                       names[j] + "[617] = "))
            << "array " << names[j];
        *element = kept;
        EXPECT_NO_THROW(Validate());
    }
}

TEST_P(ValidationFixture, PartNeverRunIsCaught) {
    // Starting values again in the second thread's part: as if that thread had not run.
    PrepareArrays(GetParam(), FArrays, ThreadPart(Count, 1, 2, 8));
    // Reading leaves the array as it was: a part not read shows in the sum.
    if (GetParam() == Kernel::Read)
        FSums.back() =
            RunKernel(GetParam(), FArrays, ThreadPart(Count, 0, 2, 8), Repeats - 1, Passes);
    EXPECT_THAT(Fails(), HasSubstr("validation failed: " + KernelName(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Kernels, ValidationFixture,
                         ::testing::Values(Kernel::Read, Kernel::Write, Kernel::Copy, Kernel::Triad,
                                           Kernel::WriteNt, Kernel::CopyNt),
                         [](const auto& Info) {
                             std::string name = KernelName(Info.param);
                             std::erase(name, '-');
                             return name;
                         });

TEST(Validation, NamesTheElementAndBothValues) {
    std::vector<double> a(64);
    const BandwidthArrays arrays{a.data(), nullptr, nullptr, a.size()};
    PrepareArrays(Kernel::Write, arrays, {0, 64});
    RunKernel(Kernel::Write, arrays, {0, 64}, 0, 1);
    RunKernel(Kernel::Write, arrays, {0, 64}, 1, 1);
    a[5] = 0.5;
    try {
        ValidateArrays(Kernel::Write, arrays, 2, 1, {});
        FAIL() << "not caught";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "validation failed: write a[5] = 0.5, expected 2");
    }
}

// ---- the worker team -----------------------------------------------------------------------

TEST(WorkerTeam, ErrorInOneWorkerEndsTheJobForAllAndTravelsBack) {
    WorkerTeam team({0, 0, 0});
    // Worker 1 fails; the others wait at a barrier it never reaches, and must be let go.
    const auto job = [&](unsigned t) {
        if (t == 1)
            throw std::runtime_error("worker 1 could not start");
        team.Barrier();
        team.Barrier();
    };
    try {
        team.Run(job);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "worker 1 could not start");
    }
    // The team is whole again afterwards.
    std::atomic<int> ran{0};
    team.Run([&](unsigned) {
        team.Barrier();
        ++ran;
    });
    EXPECT_EQ(ran.load(), 3);
}

TEST(WorkerTeam, BarrierReleasesAllWithOneTime) {
    WorkerTeam team({0, 0});
    std::vector<uint64_t> times(2);
    std::atomic<int> before{0};
    std::vector<int> seenBefore(2);
    team.Run([&](unsigned t) {
        ++before;
        times[t] = team.Barrier();
        seenBefore[t] = before.load();
    });
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(seenBefore, (std::vector<int>{2, 2})) << "released before all had arrived";
}

TEST(WorkerTeam, RefusedPinningRunsUnpinned) {
    // No processor has this number: the system refuses, the worker runs anyway.
    WorkerTeam team({1u << 20});
    EXPECT_FALSE(team.Pinned());
    bool ran = false;
    team.Run([&](unsigned) { ran = true; });
    EXPECT_TRUE(ran);
}

// ---- real sweeps ---------------------------------------------------------------------------

class RealSweep : public ::testing::Test {
protected:
    void SetUp() override {
        FTopo = ReadTopology();
        FSettings.size_bytes = 96 << 10;
        FSettings.repeats = 2;
        FSettings.threads = {1};
        if (FTopo.processor_ids.size() >= 2)
            FSettings.threads.push_back(2);
    }
    Topology FTopo;
    BandwidthSettings FSettings;
    CancelToken FCancel;
};

TEST_F(RealSweep, EveryKernelAndThreadCountGivesASanePoint) {
    std::vector<SweepProgress> progress;
    size_t reported = 0;
    const BandwidthResult result = RunBandwidthSweep(
        FSettings, FTopo, TscClock{}, FCancel,
        [&](const SweepProgress& p) { progress.push_back(p); },
        [&](const BandwidthPoint&) { ++reported; });
    EXPECT_TRUE(result.complete);
    EXPECT_THAT(result.vector_width, ::testing::AnyOf("avx512f", "avx2", "sse2"));
    const size_t expected = FSettings.kernels.size() * FSettings.threads.size();
    ASSERT_EQ(result.points.size(), expected);
    EXPECT_EQ(reported, expected);
    ASSERT_EQ(progress.size(), expected);
    EXPECT_EQ(progress.back().index, expected - 1);
    EXPECT_EQ(progress.back().count, expected);
    std::set<std::pair<Kernel, unsigned>> seen;
    for (const BandwidthPoint& point : result.points) {
        seen.insert({point.kernel, point.threads});
        const int arrays = KernelArrays(point.kernel);
        EXPECT_LE(point.bytes, FSettings.size_bytes);
        EXPECT_EQ(point.bytes % (64u * arrays), 0u);
        EXPECT_GT(point.bytes, FSettings.size_bytes - 64u * arrays);
        EXPECT_TRUE(std::isfinite(point.gb_s) && point.gb_s > 0) << KernelName(point.kernel);
        EXPECT_GT(point.gb_s_median, 0);
        EXPECT_LE(point.gb_s_median, point.gb_s);
        EXPECT_GE(point.cv, 0);
    }
    EXPECT_EQ(seen.size(), expected);
}

TEST_F(RealSweep, SweepCoversTheSizesInOrder) {
    FSettings.size_bytes = 0;
    FSettings.min_bytes = 16 << 10;
    FSettings.max_bytes = 64 << 10;
    FSettings.kernels = {Kernel::Triad};
    FSettings.threads = {1};
    const BandwidthResult result = RunBandwidthSweep(FSettings, FTopo, TscClock{}, FCancel, {}, {});
    ASSERT_TRUE(result.complete);
    std::vector<uint64_t> sizes;
    for (const auto& point : result.points)
        sizes.push_back(point.bytes);
    // 16K, 24K, 32K, 48K, 64K: two points per octave, each rounded to whole cache lines
    // per array.
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_GT(sizes.back(), 63u << 10);
}

TEST_F(RealSweep, CancelStopsAfterThePointUnderWay) {
    FSettings.threads = {1};
    const BandwidthResult result =
        RunBandwidthSweep(FSettings, FTopo, TscClock{2e9}, FCancel, {},
                          [&](const BandwidthPoint&) { FCancel.Cancel(); });
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.points.size(), 1u);
}

} // namespace
} // namespace vemra::hierarchy
