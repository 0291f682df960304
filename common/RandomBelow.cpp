/*
 * Advances the shared seed modulo 2^32 and scales it by its high bits.
 */
#include "common/RandomBelow.h"

uint32_t GlobalSeed = 0;

__attribute__((noipa, noinline)) int32_t RandomBelow(uint32_t Range) {
    GlobalSeed = GlobalSeed * 134775813u + 1u;
    return static_cast<int32_t>((static_cast<uint64_t>(GlobalSeed) * Range) >> 32);
}
