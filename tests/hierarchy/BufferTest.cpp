#include "hierarchy/Buffer.h"
#include "hierarchy/Sizes.h"

#include <gtest/gtest.h>
#include <utility>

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

} // namespace
} // namespace vemra::hierarchy
