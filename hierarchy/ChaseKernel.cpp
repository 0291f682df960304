// The latency sweep's timed loop, alone in its translation unit so that the honesty check
// can read its machine code: sixteen dependent loads per pass, each address the value the
// load before it returned, and nothing else but the pass counter.
#include "hierarchy/LatencySweep.h"

namespace vemra::hierarchy {

#define VEMRA_CHASE_STEP P = static_cast<void**>(*P)

void** ChaseChain(void** Start, uint64_t Steps) {
    static_assert(ChaseUnroll == 16, "the loop below is written out sixteen times");
    void** P = Start;
    for (uint64_t passes = Steps / ChaseUnroll; passes != 0; --passes) {
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
        VEMRA_CHASE_STEP;
    }
    // The caller keeps the last pointer, so no load above is dead.
    return P;
}

#undef VEMRA_CHASE_STEP

} // namespace vemra::hierarchy
