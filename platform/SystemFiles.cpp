/*
 * Wraps a few Linux calls: reading small files, parsing a memory field from such a text, reading
 * the raw clock and owning anonymous mappings. The readers signal failure with an empty or zero
 * result, while a refused mapping throws. A block keeps the address it shows to callers apart from
 * the address it must unmap.
 */
#include "platform/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace vemra::platform {

std::string ReadSmallFile(const char* Path, size_t MaxBytes) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int fd = open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[8192];
    while (text.size() < MaxBytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // Reads come in chunks of up to 8192 bytes, so the last one can overshoot the limit.
    if (text.size() > MaxBytes)
        text.resize(MaxBytes);
    return text;
}

uint64_t MeminfoBytes(std::string_view MemInfo, std::string_view Key) {
    size_t at = 0;
    for (;;) {
        at = MemInfo.find(Key, at);
        if (at == std::string_view::npos)
            return 0;
        // The key must fill the whole field name: "Cached" also occurs inside "SwapCached:", but
        // there it does not follow a newline.
        const bool lineStart = at == 0 || MemInfo[at - 1] == '\n';
        const size_t colon = at + Key.size();
        if (lineStart && colon < MemInfo.size() && MemInfo[colon] == ':')
            break;
        at = colon;
    }
    std::string_view rest = MemInfo.substr(at + Key.size() + 1);
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    uint64_t kib = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
    if (error != std::errc() || end == rest.data())
        return 0;
    const std::string_view unit = std::string_view(end, rest.data() + rest.size() - end);
    // The bound keeps the multiplication by 1024 from wrapping round.
    if (unit.find("kB") == std::string_view::npos || kib > UINT64_MAX / 1024)
        return 0;
    return kib * 1024;
}

int64_t RawClockNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

AnonymousBlock::AnonymousBlock(size_t Bytes, size_t Align, const std::string& What) {
    if (Align < 1)
        Align = 1;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, with at least one: with 4096-byte pages, 5000 bytes become 8192
    // and 0 becomes 4096.
    FSize = (std::max<size_t>(Bytes, 1) + page - 1) / page * page;
    // mmap already returns page-aligned memory, so only a larger alignment needs spare room to
    // shift the start.
    FMappingSize = Align > page ? FSize + Align : FSize;
    void* mapping =
        mmap(nullptr, FMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), What);
    FMapping = mapping;
    const auto address = reinterpret_cast<uintptr_t>(mapping);
    // With a 2 MiB alignment, a mapping at 0x201000 yields data at 0x400000; the shift is always
    // less than Align, so FSize bytes still fit.
    FData = reinterpret_cast<std::byte*>((address + Align - 1) / Align * Align);
}

AnonymousBlock::~AnonymousBlock() {
    Release();
}

void AnonymousBlock::Release() {
    // Unmaps from the original mapping address, since FData may lie further in.
    if (FMapping != nullptr)
        munmap(FMapping, FMappingSize);
    FMapping = nullptr;
    FData = nullptr;
    FSize = FMappingSize = 0;
}

AnonymousBlock::AnonymousBlock(AnonymousBlock&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)), FSize(std::exchange(Other.FSize, 0)),
      FMapping(std::exchange(Other.FMapping, nullptr)),
      FMappingSize(std::exchange(Other.FMappingSize, 0)) {}

AnonymousBlock& AnonymousBlock::operator=(AnonymousBlock&& Other) noexcept {
    if (this != &Other) {
        // Frees the block held so far before taking over the other; the self-check above keeps
        // that from destroying the source.
        Release();
        FData = std::exchange(Other.FData, nullptr);
        FSize = std::exchange(Other.FSize, 0);
        FMapping = std::exchange(Other.FMapping, nullptr);
        FMappingSize = std::exchange(Other.FMappingSize, 0);
    }
    return *this;
}

} // namespace vemra::platform
