#pragma once
// Block sizes: parsing the user's "64K" / "512M" / "2G", the default maximum, the sweep's
// points and their short names.

#include "hierarchy/Topology.h"
#include "model/SettingError.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

using model::SettingError;

// Value rounded up to a whole multiple of To.
constexpr uint64_t RoundUp(uint64_t Value, uint64_t To) {
    return (Value + To - 1) / To * To;
}

// The huge page the engine asks for (PageMode::Huge2M), and the unit its blocks are laid out in.
constexpr size_t HugePageBytes = size_t{2} << 20;

// "4096", "64K", "64k", "512M", "2G", "1T" in binary units. Throws SettingError (with no
// field: the caller knows which setting it parses) for anything else, for 0, and for
// overflow.
uint64_t ParseSize(std::string_view Text);

// Memory available now (MemAvailable of /proc/meminfo), in bytes.
uint64_t AvailableMemoryBytes();

// 4 x the largest cache, at least 256 MiB, at most 1 GiB.
uint64_t DefaultMaxBytes(const Topology& Topo);

// Checks a user's maximum: at least MinBytes, at most half of AvailableBytes.
// Throws SettingError naming the limits.
void CheckMaxBytes(uint64_t MaxBytes, uint64_t MinBytes, uint64_t AvailableBytes);

// MinBytes, then 2^(k/PointsPerOctave) steps up to MaxBytes (included when it is not a point
// itself), each rounded to a whole number of Granule bytes, duplicates removed.
std::vector<uint64_t> SweepSizes(uint64_t MinBytes, uint64_t MaxBytes, int PointsPerOctave,
                                 uint64_t Granule);

// "4K", "48K", "1.5M", "1G": the shortest binary-unit name, up to one decimal.
std::string SizeName(uint64_t Bytes);

} // namespace vemra::hierarchy
