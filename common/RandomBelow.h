#pragma once
// The program's one pseudo-random generator. GlobalSeed is its whole state: 0 at start,
// set only by RandomizeArray, advanced only by RandomBelow.

#include <cstdint>

// Hidden: the seed belongs to the program itself and is never looked up in another module,
// so even position-independent code reads and writes it straight, without a detour through
// the global offset table inside the generator's every call.
extern __attribute__((visibility("hidden"))) uint32_t GlobalSeed;

// One step of the linear congruential generator, mapped onto 0 .. Range-1 by a
// multiply-and-shift. Always an ordinary out-of-line call: its cost is part of every
// timed loop, and the overhead measurement must pay exactly the same cost.
__attribute__((noipa, noinline)) int32_t RandomBelow(uint32_t Range);
