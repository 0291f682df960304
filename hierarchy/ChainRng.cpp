#include "hierarchy/ChainRng.h"

namespace vemra::hierarchy {

namespace {

uint64_t SplitMix64(uint64_t& State) {
    uint64_t z = (State += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t X, int K) {
    return (X << K) | (X >> (64 - K));
}

} // namespace

// The state is filled from the seed by SplitMix64, as the generator's authors advise, so
// that no seed (0 included) leaves it all zero.
ChainRng::ChainRng(uint64_t Seed) {
    uint64_t state = Seed;
    for (uint64_t& word : FState)
        word = SplitMix64(state);
}

// xoshiro256** 1.0 (Blackman and Vigna).
uint64_t ChainRng::Next() {
    const uint64_t result = RotateLeft(FState[1] * 5, 7) * 9;
    const uint64_t t = FState[1] << 17;
    FState[2] ^= FState[0];
    FState[3] ^= FState[1];
    FState[1] ^= FState[2];
    FState[0] ^= FState[3];
    FState[2] ^= t;
    FState[3] = RotateLeft(FState[3], 45);
    return result;
}

// Lemire's multiply-and-reject: uniform, without a division in the common case.
uint64_t ChainRng::Below(uint64_t Bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(Next()) * Bound;
    auto low = static_cast<uint64_t>(product);
    if (low < Bound) {
        const uint64_t threshold = -Bound % Bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(Next()) * Bound;
            low = static_cast<uint64_t>(product);
        }
    }
    return static_cast<uint64_t>(product >> 64);
}

} // namespace vemra::hierarchy
