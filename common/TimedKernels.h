#pragma once
// The timed stretches of the four tests: exactly the work between the stopwatch's Start
// and Stop. Every RandomBelow is an ordinary call, and every load from the source and
// store into the destination really happens, in order.

#include "common/DynamicIntegerArray.h"

#include <cstdint>

// Called after each outer pass (the tests advance their gauge there).
struct TPassCallback {
    void (*Call)(void* Context) = nullptr;
    void* Context = nullptr;
    void operator()() const {
        if (Call)
            Call(Context);
    }
};

// Outer x Inner passes of two draws in 0 .. Range-1 whose results are discarded.
void OverheadLoop(int32_t OuterPasses, int32_t InnerPasses, uint32_t Range,
                  TPassCallback AfterPass);

// Outer x Inner random assignments Destination[j] := Source[i], i drawn before j.
void LatencyLoop(const int32_t* Source, int32_t* Destination, int32_t OuterPasses,
                 int32_t InnerPasses, uint32_t Range, TPassCallback AfterPass);

// Passes x 8 random assignments within the first Range elements, written out eight at a
// time in the loop body.
void LatencyGraphStep(const int32_t* Source, int32_t* Destination, uint32_t Range, int32_t Passes);

// Four copies of Count elements, back and forth between A and B, each into a block freshly
// taken from the heap, the target's old block released only after its copy.
void BandwidthIteration(TDynamicIntegerArray& A, TDynamicIntegerArray& B, int32_t Count);
