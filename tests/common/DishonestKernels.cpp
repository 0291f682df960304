// The timed loops as a careless change would leave them: the generator expanded in place
// and the destination written without anything that keeps the stores. The honesty check
// must reject this object.
#include "common/TimedKernels.h"

namespace {
uint32_t Seed = 0;
inline int32_t RandomBelow(uint32_t Range) {
    Seed = Seed * 134775813u + 1u;
    return static_cast<int32_t>((static_cast<uint64_t>(Seed) * Range) >> 32);
}
} // namespace

void OverheadLoop(int32_t OuterPasses, int32_t InnerPasses, uint32_t Range, TPassCallback Cb) {
    for (int32_t o = 0; o < OuterPasses; ++o) {
        for (int32_t i = 0; i < InnerPasses; ++i) {
            RandomBelow(Range);
            RandomBelow(Range);
        }
        Cb();
    }
}

void LatencyLoop(const int32_t* Source, int32_t* Destination, int32_t OuterPasses,
                 int32_t InnerPasses, uint32_t Range, TPassCallback Cb) {
    for (int32_t o = 0; o < OuterPasses; ++o) {
        for (int32_t n = 0; n < InnerPasses; ++n) {
            const int32_t i = RandomBelow(Range);
            Destination[RandomBelow(Range)] = Source[i];
        }
        Cb();
    }
}

void LatencyGraphStep(const int32_t* Source, int32_t* Destination, uint32_t Range, int32_t Passes) {
    for (int32_t p = 0; p < Passes * 8; ++p) {
        const int32_t i = RandomBelow(Range);
        Destination[RandomBelow(Range)] = Source[i];
    }
}
