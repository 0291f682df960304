#pragma once
// Page-aligned memory of the engine's own, mapped with the chosen page size, every page
// touched before use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vemra::hierarchy {

enum class PageMode { Small, Huge2M }; // "4k", "2m"

std::string PageModeName(PageMode Mode);      // "4k" / "2m"
PageMode ParsePageMode(std::string_view Text); // throws SettingError

class Buffer {
public:
    Buffer() = default;
    // mmap of Bytes (rounded up to the page size; 2 MiB-aligned with madvise(MADV_HUGEPAGE)
    // for Huge2M), every page written once. Throws std::system_error on failure.
    Buffer(size_t Bytes, PageMode Mode);
    ~Buffer();
    Buffer(Buffer&& Other) noexcept;
    Buffer& operator=(Buffer&& Other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::byte* Data() const { return FData; }
    size_t Size() const { return FSize; }
    PageMode Mode() const { return FMode; }
    // Bytes of this block backed by huge pages now, read from /proc/self/smaps.
    uint64_t HugeBytesObtained() const;

private:
    std::byte* FData = nullptr;
    size_t FSize = 0;
    void* FMapping = nullptr;
    size_t FMappingSize = 0;
    PageMode FMode = PageMode::Small;
};

// AnonHugePages of the smaps entries that overlap [Begin, End), counted for the overlap only.
uint64_t HugeBytesFromSmaps(std::string_view SmapsText, uintptr_t Begin, uintptr_t End);

} // namespace vemra::hierarchy
