#pragma once
// Page-aligned memory of the engine's own, mapped with the chosen page size, every page
// touched before use.

#include "hierarchy/CancelToken.h"
#include "platform/SystemFiles.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vemra::hierarchy {

enum class PageMode { Small, Huge2M }; // "4k", "2m"

std::string PageModeName(PageMode Mode);       // "4k" / "2m"
PageMode ParsePageMode(std::string_view Text); // throws SettingError

class Buffer {
public:
    Buffer() = default;
    // mmap of Bytes (rounded up to the page size; 2 MiB-aligned with madvise(MADV_HUGEPAGE)
    // for Huge2M), bound to NUMA node Node unless it is AnyNode (-1), every page written once.
    // Throws std::system_error on failure. Writing the pages stops early once Cancel is set
    // (the run is then ending; the block is not used).
    // Under a BlockReuse, a kept block of the same size, pages and node is taken instead, and
    // this one is kept in its turn when freed.
    Buffer(size_t Bytes, PageMode Mode, const CancelToken* Cancel = nullptr, int Node = -1);
    ~Buffer();
    Buffer(Buffer&& Other) noexcept = default;
    Buffer& operator=(Buffer&& Other) noexcept = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::byte* Data() const { return FBlock.Data(); }
    size_t Size() const { return FBlock.Size(); }
    PageMode Mode() const { return FMode; }
    // Bytes of this block backed by huge pages now, read from /proc/self/smaps.
    uint64_t HugeBytesObtained() const;
    // The node asked for (-1: none), and the bytes of this block on each node now (nothing for
    // a block bound to no node).
    int Node() const { return FNode; }
    std::map<int, uint64_t> NodeBytesObtained() const;

private:
    platform::AnonymousBlock FBlock;
    PageMode FMode = PageMode::Small;
    int FNode = -1;
    bool FWritten = false; // every page written (not cut short by a stop)
};

// AnonHugePages of the smaps entries that overlap [Begin, End), counted for the overlap only.
uint64_t HugeBytesFromSmaps(std::string_view SmapsText, uintptr_t Begin, uintptr_t End);

} // namespace vemra::hierarchy
