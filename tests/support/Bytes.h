#pragma once
// Binary size units for the tests' block sizes.

#include <cstdint>

inline constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
