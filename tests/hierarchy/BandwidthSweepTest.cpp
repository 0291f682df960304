// The bandwidth sweep: thread parts, settings refused before anything runs, the validation
// of the arrays, the worker team's errors and pinning, and short real sweeps.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/WorkerTeam.h"
#include "tests/support/KernelRows.h"
#include "tests/support/RoughClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace vemra::hierarchy {
namespace {

using ::testing::HasSubstr;

// ---- thread parts ----------------------------------------------------------------------

struct PartCase {
    // Elements to share out. It may be 0 or smaller than the number of threads, so some threads
    // then get an empty part.
    size_t count;
    unsigned threads;
    // Elements per block: a part that isn't empty must start at a multiple of this. With 8 doubles
    // to a 64-byte cache line, two threads never share a line; 1 lets a part start anywhere.
    size_t align;
};

class ThreadPartCover : public ::testing::TestWithParam<PartCase> {};

// Walks the threads in order and keeps the end of the previous part, so a gap or an overlap shows
// at the first thread that causes it. The owner counts then confirm independently that each
// element belongs to exactly one thread.
TEST_P(ThreadPartCover, EveryElementExactlyOnceAlignedAndBalanced) {
    const auto [count, n, align] = GetParam();
    std::vector<int> owners(count, 0);
    // The smallest part starts from count, which no part can exceed, and the largest from 0, so
    // the first thread sets both.
    size_t expectedBegin = 0, smallest = count, largest = 0;
    for (unsigned t = 0; t < n; ++t) {
        const Range part = ThreadPart(count, t, n, align);
        ASSERT_EQ(part.begin, expectedBegin) << "thread " << t << " leaves a gap or overlaps";
        ASSERT_LE(part.begin, part.end);
        // An empty part may start at count itself, which need not be a multiple of align: 1
        // element over 3 threads with blocks of 8 leaves parts that start at 1.
        if (part.begin < count) {
            EXPECT_EQ(part.begin % align, 0u) << "thread " << t;
        }
        for (size_t i = part.begin; i < part.end; ++i)
            ++owners[i];
        expectedBegin = part.end;
        // Example for the balance check below: 17 elements over 3 threads in blocks of 8 split as
        // 8, 8 and 1 differ by 7, under the bound of 16. A split of 16, 1 and 0 would differ by 16
        // and fail.
        smallest = std::min(smallest, part.end - part.begin);
        largest = std::max(largest, part.end - part.begin);
    }
    // Without this check, parts that join up but stop short of the end would pass the loop above.
    EXPECT_EQ(expectedBegin, count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(owners[i], 1) << "element " << i;
    // Whole blocks are shared out: no thread gets more than one block above another (the
    // last block may be short).
    EXPECT_LT(largest - smallest, 2 * align);
}

// The cases cover no elements at all, fewer elements than threads, fewer blocks than threads (100
// elements are 13 blocks for 16 threads), an exact division (24 by 3 in blocks of 8), a last block
// of a single element (65537) and blocks of one element.
INSTANTIATE_TEST_SUITE_P(OddSizes, ThreadPartCover,
                         ::testing::Values(PartCase{0, 1, 8}, PartCase{0, 3, 8}, PartCase{1, 1, 8},
                                           PartCase{1, 3, 8}, PartCase{7, 2, 8}, PartCase{17, 3, 8},
                                           PartCase{1001, 3, 8}, PartCase{1001, 7, 1},
                                           PartCase{65537, 5, 8}, PartCase{24, 3, 8},
                                           PartCase{100, 16, 8}, PartCase{999, 2, 1}));

// ---- parsing and settings ----------------------------------------------------------------

TEST(ParseThreadList, ListsAllAndDropsRepeats) {
    // The second argument is the number of processors, which "all" stands for.
    EXPECT_EQ(ParseThreadList("1,2,all", 4), (std::vector<unsigned>{1, 2, 4}));
    // Repeats are dropped after "all" has become a number, so the later 4 counts as a repeat. The
    // order is that of first appearance and is not sorted.
    EXPECT_EQ(ParseThreadList("all,1,4", 4), (std::vector<unsigned>{4, 1}));
    EXPECT_EQ(ParseThreadList("3", 4), (std::vector<unsigned>{3}));
    // As people type them: blanks after the commas, any case.
    EXPECT_EQ(ParseThreadList("1, 2", 4), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(ParseThreadList(" ALL ", 4), (std::vector<unsigned>{4}));
}

TEST(ParseKernelList, EveryRowByNameAndRepeatsDrop) {
    for (const KernelRow& row : KernelTable())
        EXPECT_EQ(ParseKernelList(row.name), (std::vector<std::string>{row.name}));
    // A repeated kernel keeps its first place in the list.
    EXPECT_EQ(ParseKernelList("triad,read,triad"), (std::vector<std::string>{"triad", "read"}));
    // Names come back in the table's spelling, whatever case was typed.
    EXPECT_EQ(ParseKernelList("Triad, COPY-NT"), (std::vector<std::string>{"triad", "copy-nt"}));
    EXPECT_EQ(BandwidthSettings().kernels.size(), KernelTable().size());
}

struct Refusal {
    // Becomes part of the test's name, so it must be unique in its list and hold only letters,
    // digits and underscores, as GoogleTest demands.
    std::string what;
    std::function<void()> attempt;
    std::string says;
};

class ParseRefusal : public ::testing::TestWithParam<Refusal> {};

// A refusal must be a SettingError whose field tells which setting is at fault. The text itself
// stays on one line and doesn't mention a command-line flag.
TEST_P(ParseRefusal, OneLineSayingWhy) {
    try {
        GetParam().attempt();
        FAIL() << "accepted";
    } catch (const SettingError& error) {
        const std::string message = error.what();
        EXPECT_THAT(message, HasSubstr(GetParam().says));
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_THAT(error.field, ::testing::AnyOf("threads", "kernels"));
        EXPECT_THAT(message, ::testing::Not(HasSubstr("--"))) << "names a flag";
    }
}

// "huge" doesn't fit a 32-bit unsigned: it must be refused as no thread count, not wrapped to a
// small number or reported as too many for the 2 processors.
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
        Refusal{"noKernel", [] { ParseKernelList(""); }, "unknown kernel ''"}),
    [](const auto& Info) { return Info.param.what; });

// A made-up machine, so that the expected texts, such as "only 2 processors", hold whatever
// machine the tests run on.
Topology TwoProcessors() {
    Topology topo;
    topo.logical_processors = 2;
    topo.processor_ids = {0, 1};
    topo.caches = {{1, "data", 48 << 10, 64, 1}, {2, "unified", 1 << 20, 64, 1}};
    return topo;
}

struct SettingsCase {
    std::string what;
    // Applied to settings that start with a size of 64 KiB and the defaults elsewhere, so the
    // refusal comes from what this changes.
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
    // The check must refuse on its own, and the sweep below must refuse too when it is called
    // without a check before it.
    EXPECT_THROW(CheckBandwidthSettings(settings, topo), SettingError);
    bool started = false;
    CancelToken cancel;
    GridReports reports;
    reports.progress = [&](const RunProgress&) { started = true; };
    try {
        RunBandwidthSweep(settings, topo, RoughClock(), cancel, reports);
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
                         // One good entry and one bad: the whole list is refused, rather than
                         // running 1 thread and failing later at 3.
                         s.threads = {1, 3};
                     },
                     "only 2 processors"},
        SettingsCase{"noKernels", [](auto& s) { s.kernels.clear(); }, "no kernel"},
        SettingsCase{"unknownKernel", [](auto& s) { s.kernels = {"scale"}; }, "unknown kernel"},
        SettingsCase{"noRepeats", [](auto& s) { s.repeats = 0; }, "allowed: 1 to 1000"},
        SettingsCase{"tooManyRepeats", [](auto& s) { s.repeats = 1001; }, "allowed: 1 to 1000"},
        SettingsCase{"sizeBeyondMemory", [](auto& s) { s.size_bytes = uint64_t(1) << 50; }, ""},
        SettingsCase{"sizeTooSmall", [](auto& s) { s.size_bytes = 1024; }, ""},
        SettingsCase{"maxBelowMin",
                     [](auto& s) {
                         // A size of 0 hands the choice of sizes to min_bytes and max_bytes, as
                         // the real sweep over several sizes does below. Here the range runs
                         // backwards, from 1 MiB down to 64 KiB.
                         s.size_bytes = 0;
                         s.min_bytes = 1 << 20;
                         s.max_bytes = 64 << 10;
                     },
                     ""}),
    [](const auto& Info) { return Info.param.what; });

// ---- validation ----------------------------------------------------------------------------

// The arrays of one kernel, prepared and run twice as the sweep does, in memory of the test's
// own; a test then corrupts one element or one sum before the validation.
class ValidationFixture : public ::testing::TestWithParam<const KernelRow*> {
protected:
    // Must stay a multiple of 8: aligned_alloc wants a size that is a multiple of the alignment,
    // and 1000 doubles are 8000 bytes, or 125 times 64. As 125 blocks can't be halved, the two
    // threads' parts also differ in length.
    static constexpr size_t Count = 1000;
    static constexpr int Repeats = 2;
    // Passes of the first run; each later run makes one more, so run 0 makes 3 and run 1 makes 4.
    static constexpr uint64_t Passes = 3;

    // Leaves the arrays and the log as an honest sweep would. The arrays must be prepared before
    // the first run, and the log must count each run, because the validation works out the
    // expected values from it.
    void SetUp() override {
        for (auto& block : FBlocks)
            block.reset(static_cast<double*>(std::aligned_alloc(64, Count * sizeof(double))));
        // Arrays the kernel doesn't declare stay null, so a kernel or a check that reaches for one
        // too many crashes here instead of passing. In the initialiser the element count comes
        // before the fourth array.
        const int arrays = GetParam()->arrays;
        FArrays = {FBlocks[0].get(), arrays > 1 ? FBlocks[1].get() : nullptr,
                   arrays > 2 ? FBlocks[2].get() : nullptr, Count,
                   arrays > 3 ? FBlocks[3].get() : nullptr};
        // Two threads' parts, run one after the other.
        for (unsigned t = 0; t < 2; ++t)
            PrepareArrays(Row(), FArrays, ThreadPart(Count, t, 2, 8));
        // Runs of different lengths, as the run-length rule makes them.
        for (int r = 0; r < Repeats; ++r) {
            // The parts' sums are added as unsigned 64-bit words, where overflow wraps, so the
            // total doesn't depend on how the elements were split.
            uint64_t total = 0;
            for (unsigned t = 0; t < 2; ++t)
                total += RunKernel(Row(), FArrays, ThreadPart(Count, t, 2, 8), r, Passes + r);
            ++FLog.runs;
            // Only a kernel without an output array is judged by its sum. Each entry pairs the
            // passes of a run with the total over both parts, since runs of different length give
            // different sums.
            if (Row().output < 0)
                FLog.read_sums.emplace_back(Passes + r, total);
        }
    }

    const KernelRow& Row() const { return *GetParam(); }
    void Validate() const { ValidateArrays(Row(), FArrays, FLog); }

    // Turns a failed validation into its text for the matchers. An exception not derived from
    // std::runtime_error passes through and fails the test.
    std::string Fails() const {
        try {
            Validate();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    // Memory from aligned_alloc must go back through free, not delete.
    struct Free {
        void operator()(double* P) const { std::free(P); }
    };
    // These own the memory; FArrays only points into it.
    std::unique_ptr<double, Free> FBlocks[MaxKernelArrays];
    BandwidthArrays FArrays;
    RunLog FLog;
};

TEST_P(ValidationFixture, HonestRunPasses) {
    EXPECT_NO_THROW(Validate());
}

TEST_P(ValidationFixture, OneFlippedElementInAnyArrayIsCaught) {
    double* arrays[] = {FArrays.a, FArrays.b, FArrays.c, FArrays.d};
    const char* names[] = {"a", "b", "c", "d"};
    for (int j = 0; j < Row().arrays; ++j) {
        // Element 617 lies in the second thread's part, so a validation that looked at the first
        // part alone would miss it.
        double* element = arrays[j] + 617;
        const double kept = *element;
        // One bit of the mantissa: the smallest change a double can show.
        uint64_t bits;
        std::memcpy(&bits, element, sizeof bits);
        bits ^= 1;
        std::memcpy(element, &bits, sizeof bits);
        EXPECT_THAT(Fails(), HasSubstr("validation failed: " + std::string(Row().name) + " " +
                                       names[j] + "[617] = "))
            << "array " << names[j];
        *element = kept;
        // Passing again shows that the element was put back, so the next array is tested with a
        // single fault, and that the failed validation left the arrays unchanged.
        EXPECT_NO_THROW(Validate());
    }
}

TEST_P(ValidationFixture, PartNeverRunIsCaught) {
    // Starting values again in the second thread's part: as if that thread had not run.
    PrepareArrays(Row(), FArrays, ThreadPart(Count, 1, 2, 8));
    // Reading leaves the array as it was: a part not read shows in the sum.
    if (Row().output < 0)
        FLog.read_sums.back().second = RunKernel(Row(), FArrays, ThreadPart(Count, 0, 2, 8),
                                                 Repeats - 1, FLog.read_sums.back().first);
    // Only the kernel's name is asked for, because the rest differs: a writing kernel fails at an
    // element, a reading one at its sum.
    EXPECT_THAT(Fails(), HasSubstr("validation failed: " + std::string(Row().name)));
}

// Checked in the two threads' parts, as the sweep checks them: the parts' sums add up to the
// whole, and a flipped element is found by the part that holds it and by no other.
TEST_P(ValidationFixture, PartsCheckedApartAgreeWithTheWhole) {
    const Range first = ThreadPart(Count, 0, 2, 8), second = ThreadPart(Count, 1, 2, 8);
    // The sweep's order: each part is checked by itself and returns its share of the sum, then the
    // logged sums are held against the shares added together.
    const auto both = [&] {
        const uint64_t once = ValidatePart(Row(), FArrays, FLog.runs, first) +
                              ValidatePart(Row(), FArrays, FLog.runs, second);
        ValidateSums(Row(), FLog, once);
    };
    EXPECT_NO_THROW(both());
    // A kernel that only reads has no output array, so its first array is changed instead. The
    // offset of 3 from the part's start keeps the element inside the second part.
    double* element = FArrays.Array(Row().output >= 0 ? Row().output : 0) + second.begin + 3;
    const double kept = *element;
    *element = kept + 1;
    EXPECT_NO_THROW(ValidatePart(Row(), FArrays, FLog.runs, first));
    EXPECT_THROW(ValidatePart(Row(), FArrays, FLog.runs, second), std::runtime_error);
    *element = kept;
    // The element is restored by now, so both parts pass and the error can only come from the
    // comparison of the sums.
    if (Row().output < 0) {
        FLog.read_sums.back().second += 1;
        EXPECT_THROW(both(), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ValidationFixture, ::testing::ValuesIn(AllKernelRows()),
                         [](const auto& Info) {
                             std::string name = Info.param->name;
                             // GoogleTest allows no hyphen in a name: "copy-nt" becomes "copynt".
                             // Two kernels whose names differ only in hyphens would clash here.
                             std::erase(name, '-');
                             return name;
                         });

// Runs of different lengths: each sum is checked against its own run's passes.
TEST(Validation, ASumOfTheWrongLengthIsCaught) {
    std::vector<double> a(64);
    const BandwidthArrays arrays{a.data(), nullptr, nullptr, a.size()};
    const KernelRow& read = *FindKernel("read");
    PrepareArrays(read, arrays, {0, 64});
    RunLog log;
    for (const uint64_t passes : {1u, 3u}) {
        // The count of runs so far serves as the repetition number, 0 and then 1, so it may be
        // raised only after the run.
        log.read_sums.emplace_back(passes, RunKernel(read, arrays, {0, 64}, log.runs, passes));
        ++log.runs;
    }
    EXPECT_NO_THROW(ValidateArrays(read, arrays, log));
    // The sum stays that of 1 pass while the log now claims 2.
    ++log.read_sums.front().first; // as if the first run had made one pass more than it did
    EXPECT_THROW(ValidateArrays(read, arrays, log), std::runtime_error);
}

TEST(Validation, NamesTheElementAndBothValues) {
    std::vector<double> a(64);
    const BandwidthArrays arrays{a.data(), nullptr, nullptr, a.size()};
    const KernelRow& write = *FindKernel("write");
    PrepareArrays(write, arrays, {0, 64});
    RunKernel(write, arrays, {0, 64}, 0, 1);
    RunKernel(write, arrays, {0, 64}, 1, 1);
    // Differs from the 2 that the second run leaves here, and has a short exact decimal form, so
    // the whole message can be compared.
    a[5] = 0.5;
    try {
        ValidateArrays(write, arrays, RunLog{2, {}});
        FAIL() << "not caught";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "validation failed: write a[5] = 0.5, expected 2");
    }
}

// ---- the worker team -----------------------------------------------------------------------

TEST(WorkerTeam, ErrorInOneWorkerEndsTheJobForAllAndTravelsBack) {
    // One worker per processor number in the list. All three name processor 0, so the test needs
    // no more than one processor.
    WorkerTeam team({0, 0, 0});
    // Worker 1 fails; the others wait at a barrier it never reaches, and must be let go.
    const auto job = [&](unsigned t) {
        if (t == 1)
            throw std::runtime_error("worker 1 could not start");
        // Two barriers in a row: if the failure merely opened the first, the two remaining workers
        // would wait at the second for good. They have to leave the job altogether.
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
    // The same team is used again, since a barrier that still counted arrivals from the failed job
    // would hang or open too early.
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
        // Counted before the barrier and read after it, so a worker released early could see 1
        // instead of 2.
        ++before;
        // Each worker writes only its own slot, so the vectors need no lock.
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

// Every piece runs once, the first on the caller's thread; of several errors, the lowest
// piece's comes back, whichever finished first.
TEST(RunInPieces, EveryPieceOnceAndTheLowestPiecesError) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> ran(4);
    std::thread::id first;
    RunInPieces(4, [&](unsigned P) {
        ++ran[P];
        if (P == 0)
            first = std::this_thread::get_id();
    });
    for (const std::atomic<int>& count : ran)
        EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(first, caller);
    try {
        // Piece 1 sleeps for 20 ms so that piece 2 will normally fail first. The error that comes
        // back must still be that of piece 1, so Run order and not timing decides.
        RunInPieces(3, [](unsigned P) {
            if (P == 2)
                throw std::runtime_error("the third piece");
            if (P == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                throw std::runtime_error("the second piece");
            }
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the second piece");
    }
}

// ---- real sweeps ---------------------------------------------------------------------------

class RealSweep : public ::testing::Test {
protected:
    // Uses the real machine. Two threads are added only where there are two processors, as the
    // settings would be refused otherwise.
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
    // GoogleTest builds a new fixture for every test, so a cancelled token doesn't carry over to
    // the next one.
    CancelToken FCancel;
};

TEST_F(RealSweep, EveryKernelAndThreadCountGivesASanePoint) {
    std::vector<RunProgress> progress;
    size_t reported = 0;
    GridReports reports;
    reports.progress = [&](const RunProgress& p) { progress.push_back(p); };
    reports.point = [&](const model::SeriesKey&, const model::Point&) { ++reported; };
    const model::Result result =
        RunBandwidthSweep(FSettings, FTopo, RoughClock(), FCancel, reports);
    EXPECT_TRUE(result.complete);
    EXPECT_THAT(
        result.settings["vector_width"].get<std::string>(),
        ::testing::AnyOf("avx512f", "avx2", "sse2", "neon", ::testing::MatchesRegex("sve[0-9]+")));
    // With a single size, each pair of kernel and thread count gives one series holding one point.
    const size_t expected = FSettings.kernels.size() * FSettings.threads.size();
    // These stop the test on a mismatch, because the code below takes the last progress report and
    // the first point without looking.
    ASSERT_EQ(result.PointCount(), expected);
    ASSERT_EQ(result.series.size(), expected);
    EXPECT_EQ(reported, expected);
    ASSERT_EQ(progress.size(), expected);
    EXPECT_EQ(progress.back().index, expected - 1);
    EXPECT_EQ(progress.back().count, expected);
    std::set<std::pair<std::string, unsigned>> seen;
    for (const model::Series& series : result.series) {
        // Collects the pairs in a set: as many entries as series means that no combination came
        // twice in place of another.
        seen.insert({series.key.variant, series.key.threads});
        const int arrays = FindKernel(series.key.variant)->arrays;
        ASSERT_EQ(series.points.size(), 1u);
        const model::Point& point = series.points[0];
        EXPECT_LE(point.x, FSettings.size_bytes);
        // The size is rounded down to whole cache lines per array. For three arrays the step is
        // 192 bytes, and 96 KiB is 512 such steps, so the point lies at exactly 98304 bytes.
        EXPECT_EQ(point.x % (64u * arrays), 0u);
        EXPECT_GT(point.x, FSettings.size_bytes - 64u * arrays);
        EXPECT_TRUE(std::isfinite(point.best) && point.best > 0) << series.key.variant;
        // Every timed run is kept: the warm-up runs are untimed.
        ASSERT_EQ(point.samples.size(), static_cast<size_t>(FSettings.repeats));
        // The values are rates, so the best is the largest.
        EXPECT_EQ(point.best, *std::max_element(point.samples.begin(), point.samples.end()));
        EXPECT_GT(point.median, 0);
        EXPECT_LE(point.median, point.best);
        EXPECT_GE(point.cv, 0);
    }
    EXPECT_EQ(seen.size(), expected);
}

TEST_F(RealSweep, SweepCoversTheSizesInOrder) {
    // Switches from the fixture's single size to the range set by the next two lines.
    FSettings.size_bytes = 0;
    FSettings.min_bytes = 16 << 10;
    FSettings.max_bytes = 64 << 10;
    FSettings.kernels = {"triad"};
    FSettings.threads = {1};
    const model::Result result = RunBandwidthSweep(FSettings, FTopo, RoughClock(), FCancel, {});
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.series.size(), 1u);
    std::vector<uint64_t> sizes;
    for (const auto& point : result.series[0].points)
        sizes.push_back(point.x);
    // 16K, 24K, 32K, 48K, 64K: two points per octave, each rounded to whole cache lines
    // per array.
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    // Rounding takes off less than one cache line per array, at most 256 bytes for four arrays, so
    // the last size stays well above 63 KiB.
    EXPECT_GT(sizes.back(), 63u << 10);
}

TEST_F(RealSweep, CancelStopsBetweenTwoTimedRuns) {
    FSettings.threads = {1};
    GridReports reports;
    // Cancels from inside the report of the first point. That point must be kept, and the
    // remaining kernels must not add another.
    reports.point = [&](const model::SeriesKey&, const model::Point&) { FCancel.Cancel(); };
    const model::Result result =
        RunBandwidthSweep(FSettings, FTopo, RoughClock(), FCancel, reports);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.PointCount(), 1u);
}

} // namespace
} // namespace vemra::hierarchy
