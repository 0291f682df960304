#pragma once
// The engine's own generator for building chains (xoshiro256**), never shared: the same seed
// builds the same chain on every machine.

#include <cstddef>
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

// How many draws a chain's builder makes ahead of the one it uses, fetching their lines
// meanwhile.
constexpr size_t ChainDrawAhead = 16;

// The draws Rng.Below(BoundOf(K)), K = 0 .. Count - 1, made ChainDrawAhead ahead of their use,
// with the line at AddressOf(draw) fetched for writing when each is made. A chain's builder
// reads and writes a random line of its block per step, a miss in every cache: drawn ahead,
// a dozen misses are on their way at once instead of one. The draws come from Rng in the same
// order as drawn one at a time, so the same seed builds the same chain.
template <class BoundOf, class AddressOf> class DrawnAhead {
public:
    DrawnAhead(ChainRng& Rng, size_t Count, BoundOf Bound, AddressOf Address)
        : FRng(Rng), FCount(Count), FBound(Bound), FAddress(Address) {
        for (size_t k = 0; k < ChainDrawAhead && k < Count; ++k)
            Draw(k);
    }
    // The next draw, in order; at most Count of them.
    size_t Take() {
        const size_t draw = FDrawn[FTaken % ChainDrawAhead];
        if (FTaken + ChainDrawAhead < FCount)
            Draw(FTaken + ChainDrawAhead);
        ++FTaken;
        return draw;
    }

private:
    void Draw(size_t K) {
        const size_t draw = FRng.Below(FBound(K));
        FDrawn[K % ChainDrawAhead] = draw;
        __builtin_prefetch(FAddress(draw), 1);
    }

    ChainRng& FRng;
    size_t FCount;
    BoundOf FBound;
    AddressOf FAddress;
    size_t FDrawn[ChainDrawAhead];
    size_t FTaken = 0;
};

} // namespace vemra::hierarchy
