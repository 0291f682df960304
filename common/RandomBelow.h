#pragma once
// The program's one pseudo-random generator. GlobalSeed is its whole state: 0 at start,
// set only by RandomizeArray, advanced only by RandomBelow.

#include <cstdint>

extern uint32_t GlobalSeed;

// One step of the linear congruential generator, mapped onto 0 .. Range-1 by a
// multiply-and-shift. Always an ordinary out-of-line call: its cost is part of every
// timed loop, and the overhead measurement must pay exactly the same cost.
__attribute__((noipa, noinline)) int32_t RandomBelow(uint32_t Range);
