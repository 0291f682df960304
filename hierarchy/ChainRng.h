#pragma once
// The engine's own generator for building chains (xoshiro256**), never shared: the same seed
// builds the same chain on every machine.

#include <cstdint>

namespace vemra::hierarchy {

class ChainRng {
public:
    explicit ChainRng(uint64_t Seed);
    uint64_t Next();
    uint64_t Below(uint64_t Bound); // uniform in [0, Bound), Bound > 0

private:
    uint64_t FState[4];
};

} // namespace vemra::hierarchy
