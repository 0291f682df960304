/*
 * Turns sizes between text and bytes and decides how large a sweep's blocks may be and which sizes
 * it visits. Sizes are held as uint64_t byte counts, and text that can't be represented exactly is
 * refused by a throw rather than clamped. The figure for available memory is passed into the limit
 * check as an argument, so that check reads nothing from the system itself. No state is kept
 * between calls.
 */
#include "hierarchy/Sizes.h"

#include "platform/SystemFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <unistd.h>

namespace vemra::hierarchy {

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

const char* const SizeForms = "a whole number of bytes, or with K, M, G or T (binary units), "
                              "e.g. 64K, 512M, 2G";

[[noreturn]] void RefuseSize(std::string_view Text, const char* Why) {
    throw SettingError("", "size '" + std::string(Text) + "' " + Why + "; allowed: " + SizeForms);
}

} // namespace

uint64_t ParseSize(std::string_view Text) {
    size_t digits = 0;
    uint64_t value = 0;
    constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
    while (digits < Text.size() && Text[digits] >= '0' && Text[digits] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(Text[digits] - '0');
        // Tested before the multiplication, since unsigned overflow would wrap silently: value *
        // 10 + digit fits exactly when value <= (Max - digit) / 10.
        if (value > (Max - digit) / 10)
            RefuseSize(Text, "is too large");
        value = value * 10 + digit;
        ++digits;
    }
    // Catches empty text as well as a leading sign, space or unit, such as "-1" or "K".
    if (digits == 0)
        RefuseSize(Text, "is not a size");
    const std::string_view suffix = Text.substr(digits);
    // K, M, G, T: 2^10, 2^20, 2^30, 2^40, either case.
    constexpr std::string_view Units = "KMGT";
    // A suffix longer than one character, such as "KB", gets npos and is refused below. The cast
    // to unsigned char matters because toupper is undefined for negative values.
    const size_t power =
        suffix.size() == 1
            ? Units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0]))))
            : std::string_view::npos;
    if (!suffix.empty() && power == std::string_view::npos)
        RefuseSize(Text, "has an unknown unit");
    // For "64K", power is 0 and unit is 1 << 10, giving 65536; T has power 3 and shifts by 40.
    const uint64_t unit = suffix.empty() ? 1 : uint64_t{1} << (10 * (power + 1));
    if (value == 0)
        RefuseSize(Text, "is zero");
    if (value > Max / unit)
        RefuseSize(Text, "is too large");
    return value * unit;
}

uint64_t AvailableMemoryBytes() {
    if (const uint64_t available =
            platform::MeminfoBytes(platform::ReadSmallFile("/proc/meminfo"), "MemAvailable"))
        return available;
    // Kernels before 3.14 have no MemAvailable; free pages are the closest figure.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the result is then 0, which makes CheckMaxBytes refuse every
    // nonzero maximum.
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * pageSize : 0;
}

uint64_t DefaultMaxBytes(const Topology& Topo) {
    return std::clamp<uint64_t>(4 * Topo.LargestCacheBytes(), 256 * MiB, GiB);
}

// When limit is below MinBytes no value passes: one of the two tests throws for each.
void CheckMaxBytes(uint64_t MaxBytes, uint64_t MinBytes, uint64_t AvailableBytes) {
    const uint64_t limit = AvailableBytes / 2;
    const std::string allowed = "allowed: " + SizeName(MinBytes) + " up to " + SizeName(limit) +
                                " (half the memory available now)";
    if (MaxBytes < MinBytes)
        throw SettingError("max_size", "maximum size " + SizeName(MaxBytes) +
                                           " is below the smallest point " + SizeName(MinBytes) +
                                           "; " + allowed);
    if (MaxBytes > limit)
        throw SettingError("max_size", "maximum size " + SizeName(MaxBytes) +
                                           " is more than half the memory available now; " +
                                           allowed);
}

std::vector<uint64_t> SweepSizes(uint64_t MinBytes, uint64_t MaxBytes, int PointsPerOctave,
                                 uint64_t Granule) {
    if (Granule == 0 || PointsPerOctave < 1)
        return {};
    const auto roundToGranule = [Granule](double Bytes) {
        const auto granules =
            static_cast<uint64_t>(std::llround(Bytes / static_cast<double>(Granule)));
        return std::max<uint64_t>(granules, 1) * Granule;
    };
    // The first point rounds to the nearest granule, the last rounds down to stay within MaxBytes;
    // both are at least one granule. From 4096 to 10000 with granule 64 and one point per octave,
    // the result is 4096, 8192, 9984.
    const uint64_t first = roundToGranule(static_cast<double>(MinBytes));
    const uint64_t last = std::max<uint64_t>(MaxBytes / Granule, 1) * Granule;
    std::set<uint64_t> points;
    if (first <= last)
        points.insert(first);
    // Steps on powers of 2^(1/PointsPerOctave) whatever the minimum, so that every sweep
    // has points at the powers of two, where the caches' sizes are.
    for (int k = 0;; ++k) {
        const double exact = std::exp2(static_cast<double>(k) / PointsPerOctave);
        if (exact > static_cast<double>(last))
            break;
        if (exact <= static_cast<double>(MinBytes))
            continue;
        const uint64_t bytes = roundToGranule(exact);
        // Rounding can bring a step back onto first or past last; the set drops repeats among the
        // rest and keeps them ascending.
        if (bytes > first && bytes <= last)
            points.insert(bytes);
    }
    if (first <= last)
        points.insert(last);
    return {points.begin(), points.end()};
}

std::string SizeName(uint64_t Bytes) {
    // Integer digits only: the C library's numeric locale may be set to a decimal comma.
    static const char* const Units[] = {"", "K", "M", "G", "T", "P", "E"};
    size_t unit = 0;
    while (unit + 1 < std::size(Units) && Bytes >= (uint64_t{1} << (10 * (unit + 1))))
        ++unit;
    for (;; ++unit) {
        // Bytes * 10 can exceed 64 bits. Adding half the divisor before the shift rounds to the
        // nearest tenth: 1536 gives 15872 >> 10 = 15, printed as "1.5K".
        const unsigned __int128 scaled = static_cast<unsigned __int128>(Bytes) * 10;
        const unsigned shift = static_cast<unsigned>(10 * unit);
        const auto tenths = static_cast<uint64_t>(
            shift == 0 ? scaled
                       : (scaled + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift);
        if (tenths >= 10240 && unit + 1 < std::size(Units))
            continue; // 1023.97K reads better as 1M
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0)
            text += "." + std::to_string(tenths % 10);
        return text + Units[unit];
    }
}

} // namespace vemra::hierarchy
