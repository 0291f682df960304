#pragma once

#include "common/DynamicIntegerArray.h"

// Reseeds the generator with 1 and fills A in place with RandomBelow(A.High()), so every
// run works on the same data and draws the same indices afterwards.
void RandomizeArray(TDynamicIntegerArray& A);
