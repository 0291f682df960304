#include "hierarchy/Buffer.h"
#include "hierarchy/BlockReuse.h"
#include "hierarchy/Sizes.h"

#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <utility>
#include <vector>

namespace vemra::hierarchy {
namespace {

// Three entries of a process's smaps, cut down to the lines that matter: one ends where
// the block starts, one lies wholly inside it, and one reaches past its end.
constexpr const char* Smaps =
    R"(55d0c0000000-55d0c0200000 rw-p 00000000 00:00 0                          [heap]
Size:               2048 kB
AnonHugePages:      2048 kB
VmFlags: rd wr mr mw me ac
7f0000000000-7f0000600000 rw-p 00000000 00:00 0 
Size:               6144 kB
Rss:                6144 kB
AnonHugePages:      4096 kB
THPeligible:    1
VmFlags: rd wr mr mw me ac hg
7f0000600000-7f0000a00000 rw-p 00000000 00:00 0 
Size:               4096 kB
AnonHugePages:      4096 kB
VmFlags: rd wr mr mw me ac
7f0000a00000-7f0000a01000 r--p 00000000 08:01 1234                       /usr/lib/libc-2.36.so
AnonHugePages:         0 kB
)";

TEST(HugeBytesFromSmaps, CountsTheEntriesOverTheBlockOnly) {
    const uintptr_t heap = 0x55d0c0000000, block = 0x7f0000000000;
    const uintptr_t MiB = 1024 * 1024;
    const struct {
        uintptr_t begin, end;
        uint64_t expected;
    } cases[] = {
        {block, block + 6 * MiB, 4 * MiB},           // exactly the first entry
        {block, block + 10 * MiB, 8 * MiB},          // both entries
        {block + 6 * MiB, block + 8 * MiB, 2 * MiB}, // half of an entry: at most its part
        {block + 1 * MiB, block + 2 * MiB, 1 * MiB},
        {heap + 2 * MiB, block, 0}, // between entries, touching both
        {heap, heap + 2 * MiB, 2 * MiB},
        {0x1000, 0x2000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HugeBytesFromSmaps(Smaps, c.begin, c.end), c.expected)
            << std::hex << c.begin << "-" << c.end;
    EXPECT_EQ(HugeBytesFromSmaps("", block, block + MiB), 0u);
    EXPECT_EQ(HugeBytesFromSmaps("garbage\nAnonHugePages: 2048 kB\n", block, block + MiB), 0u);
}

TEST(PageMode, NamesAndRefusals) {
    EXPECT_EQ(ParsePageMode("4k"), PageMode::Small);
    EXPECT_EQ(ParsePageMode("2m"), PageMode::Huge2M);
    EXPECT_EQ(PageModeName(PageMode::Small), "4k");
    EXPECT_EQ(PageModeName(PageMode::Huge2M), "2m");
    for (const char* bad : {"1g", "", "4", "2mb", "huge"}) {
        try {
            ParsePageMode(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const SettingError& e) {
            EXPECT_NE(std::string(e.what()).find("allowed: 4k, 2m"), std::string::npos);
        }
    }
}

TEST(Buffer, AlignedWritableAndAccountedForBothPageSizes) {
    const size_t MiB = 1024 * 1024;
    for (const PageMode mode : {PageMode::Small, PageMode::Huge2M}) {
        Buffer buffer(3 * MiB + 100, mode);
        const size_t page = mode == PageMode::Huge2M ? 2 * MiB : 4096;
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % page, 0u);
        EXPECT_EQ(buffer.Size() % page, 0u);
        EXPECT_GE(buffer.Size(), 3 * MiB + 100);
        EXPECT_LT(buffer.Size(), 3 * MiB + 100 + page);
        EXPECT_EQ(buffer.Mode(), mode);
        buffer.Data()[0] = std::byte{1};
        buffer.Data()[buffer.Size() - 1] = std::byte{2};
        // Whether the kernel grants huge pages is its business; never more than the block.
        EXPECT_LE(buffer.HugeBytesObtained(), buffer.Size());
        if (mode == PageMode::Small) {
            EXPECT_EQ(buffer.HugeBytesObtained(), 0u);
        }

        Buffer moved(std::move(buffer));
        EXPECT_EQ(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.HugeBytesObtained(), 0u);
        EXPECT_EQ(moved.Data()[buffer.Size() + moved.Size() - 1], std::byte{2});
        Buffer assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Data()[0], std::byte{1});
    }
}

// A block large enough to be written by several threads is written to its last page (each
// writer's part ends on a huge page, the last takes the odd rest), and stays usable; one cut
// short by a stop before any writer began is not kept.
// The block is asked for on a free thread and on one pinned to a single processor (as the
// misses in flight's chaser is).
TEST(Buffer, LargeBlocksAreWrittenWholeWhateverWritesThem) {
    const size_t MiB = 1024 * 1024;
    struct Case {
        PageMode mode;
        bool pinned;
    };
    for (const Case c : {Case{PageMode::Small, false}, Case{PageMode::Huge2M, false},
                         Case{PageMode::Small, true}}) {
        SCOPED_TRACE(PageModeName(c.mode) + (c.pinned ? ", pinned" : ""));
        std::optional<Buffer> made;
        std::thread([&] {
            if (c.pinned) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sched_getcpu(), &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
            made.emplace(130 * MiB + 3 * 4096, c.mode);
        }).join();
        const Buffer& buffer = *made;
        std::vector<unsigned char> resident(buffer.Size() / 4096);
        ASSERT_EQ(mincore(buffer.Data(), buffer.Size(), resident.data()), 0);
        size_t missing = 0;
        for (const unsigned char page : resident)
            missing += (page & 1) == 0;
        EXPECT_EQ(missing, 0u);
        buffer.Data()[buffer.Size() - 1] = std::byte{3};
        EXPECT_EQ(buffer.Data()[buffer.Size() - 1], std::byte{3});
    }
    const BlockReuse scope;
    CancelToken cancel;
    cancel.Cancel();
    { const Buffer stopped(4 * ReusedBlockMinBytes, PageMode::Small, &cancel); }
    EXPECT_FALSE(TakeKeptBlock(4 * ReusedBlockMinBytes, PageMode::Small, -1));
}

// A block freed under a BlockReuse comes back, its pages written and what they held left over,
// only to a block asked for with the same size, pages and node, and only while the scope
// lasts. A fresh mapping reads zero where the marker was.
TEST(BlockReuse, HandsBackOnlyTheSameKindOfBlockWithinItsScope) {
    const size_t Large = ReusedBlockMinBytes;
    struct Case {
        const char* what;
        bool scope, active;
        size_t first, second;
        PageMode second_mode;
        bool kept;
    };
    const Case cases[] = {
        {"the same block again", true, true, Large, Large, PageMode::Small, true},
        {"no scope", false, false, Large, Large, PageMode::Small, false},
        {"a scope not active (several nodes)", true, false, Large, Large, PageMode::Small, false},
        {"another size", true, true, Large, Large + 4096, PageMode::Small, false},
        {"other pages", true, true, Large, Large, PageMode::Huge2M, false},
        {"a small block", true, true, Large / 2, Large / 2, PageMode::Small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<BlockReuse> scope;
        if (c.scope)
            scope.emplace(c.active);
        {
            const Buffer first(c.first, PageMode::Small);
            first.Data()[4096] = std::byte{7};
        }
        const Buffer second(c.second, c.second_mode);
        EXPECT_EQ(second.Data()[4096], c.kept ? std::byte{7} : std::byte{0});
        EXPECT_GE(second.Size(), c.second);
    }
}

TEST(BlockReuse, TheKeptBlockGoesWithItsScopeOrForAnotherLargeBlock) {
    const size_t Large = ReusedBlockMinBytes;
    {
        const BlockReuse scope;
        {
            const Buffer first(Large, PageMode::Small);
            first.Data()[0] = std::byte{7};
        }
        // Another large block lets the kept one go first: both are never held at once.
        const Buffer other(Large + 4096, PageMode::Small);
        EXPECT_FALSE(TakeKeptBlock(Large, PageMode::Small, -1));
    }
    {
        const BlockReuse scope;
        { const Buffer first(Large, PageMode::Small); }
        // Nested scopes share the outer one's block; it goes when the outer one ends.
        { const BlockReuse inner; }
        EXPECT_TRUE(TakeKeptBlock(Large, PageMode::Small, -1));
        { const Buffer again(Large, PageMode::Small); }
        LetKeptBlockGo();
        EXPECT_FALSE(TakeKeptBlock(Large, PageMode::Small, -1));
        { const Buffer last(Large, PageMode::Small); }
    }
    EXPECT_FALSE(TakeKeptBlock(Large, PageMode::Small, -1));
}

// A block whose writing a stop cut short is never handed on as written.
TEST(BlockReuse, ABlockCutShortIsNotKept) {
    const BlockReuse scope;
    CancelToken cancel;
    cancel.Cancel();
    { const Buffer stopped(ReusedBlockMinBytes, PageMode::Small, &cancel); }
    EXPECT_FALSE(TakeKeptBlock(ReusedBlockMinBytes, PageMode::Small, -1));
}

} // namespace
} // namespace vemra::hierarchy
