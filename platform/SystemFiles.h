#pragma once
// The small readers every part of the program shares: a small system file, a /proc/meminfo
// field, the raw monotonic clock and anonymous mapped blocks. No Qt here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vemra::platform {

// The whole of a small file such as /proc/cpuinfo or a /sys entry, read to its end (those
// files report a size of 0); empty when it cannot be read. At most MaxBytes are read.
std::string ReadSmallFile(const char* Path, size_t MaxBytes = 4u << 20);

// A "Key:   1234 kB" field of a /proc/meminfo text, in bytes; 0 when absent or malformed.
uint64_t MeminfoBytes(std::string_view MemInfo, std::string_view Key);

// CLOCK_MONOTONIC_RAW in nanoseconds: neither NTP slewing nor a change of the time moves it.
int64_t RawClockNs();

// Anonymous private memory of at least Bytes, whose start is aligned to Align (a power of
// two, at most the huge-page size), unmapped when the block goes. Not touched here.
// Throws std::system_error (naming What) when the mapping is refused.
class AnonymousBlock {
public:
    AnonymousBlock() = default;
    AnonymousBlock(size_t Bytes, size_t Align, const std::string& What);
    ~AnonymousBlock();
    AnonymousBlock(AnonymousBlock&& Other) noexcept;
    AnonymousBlock& operator=(AnonymousBlock&& Other) noexcept;
    AnonymousBlock(const AnonymousBlock&) = delete;
    AnonymousBlock& operator=(const AnonymousBlock&) = delete;

    std::byte* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    void Release();
    std::byte* FData = nullptr;
    size_t FSize = 0;
    void* FMapping = nullptr;
    size_t FMappingSize = 0;
};

} // namespace vemra::platform
