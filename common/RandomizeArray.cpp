#include "common/RandomizeArray.h"

#include "common/RandomBelow.h"

void RandomizeArray(TDynamicIntegerArray& A) {
    GlobalSeed = 1;
    const int32_t n = A.Length();
    // The range is the highest index, not the length: values lie in 0 .. n-2.
    const uint32_t range = static_cast<uint32_t>(A.High());
    for (int32_t i = 0; i < n; ++i)
        A[i] = RandomBelow(range);
}
