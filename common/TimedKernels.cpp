#include "common/TimedKernels.h"

#include "common/RandomBelow.h"

// Nothing reads the destination, so a compiler that could see through the loop would
// drop the stores as dead, and the loads with them. The empty asm with a memory clobber
// makes each store visible at that point without adding an instruction, so every load
// and store stays a plain scaled-index move, in order.
#define ASSIGN_RANDOM(Src, Dst, Range)                                                             \
    do {                                                                                           \
        const int32_t i = RandomBelow(Range);                                                      \
        const int32_t j = RandomBelow(Range);                                                      \
        Dst[j] = Src[i];                                                                           \
        asm volatile("" ::: "memory");                                                             \
    } while (0)

void OverheadLoop(int32_t OuterPasses, int32_t InnerPasses, uint32_t Range,
                  TPassCallback AfterPass) {
    for (int32_t outer = 0; outer < OuterPasses; ++outer) {
        for (int32_t inner = 0; inner < InnerPasses; ++inner) {
            RandomBelow(Range);
            RandomBelow(Range);
        }
        AfterPass();
    }
}

void LatencyLoop(const int32_t* Source, int32_t* Destination, int32_t OuterPasses,
                 int32_t InnerPasses, uint32_t Range, TPassCallback AfterPass) {
    const int32_t* src = Source;
    int32_t* dst = Destination;
    for (int32_t outer = 0; outer < OuterPasses; ++outer) {
        for (int32_t inner = 0; inner < InnerPasses; ++inner)
            ASSIGN_RANDOM(src, dst, Range);
        AfterPass();
    }
}

void LatencyGraphStep(const int32_t* Source, int32_t* Destination, uint32_t Range, int32_t Passes) {
    const int32_t* src = Source;
    int32_t* dst = Destination;
    for (int32_t pass = 0; pass < Passes; ++pass) {
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
        ASSIGN_RANDOM(src, dst, Range);
    }
}

void BandwidthIteration(TDynamicIntegerArray& A, TDynamicIntegerArray& B, int32_t Count) {
    B = Copy(A, Count);
    A = Copy(B, Count);
    B = Copy(A, Count);
    A = Copy(B, Count);
}
