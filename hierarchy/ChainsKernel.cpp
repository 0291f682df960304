// The timed loops of the misses-in-flight test, alone in their translation unit so that the
// honesty check can read their machine code. Up to eight chains live in registers: each pass
// is sixteen loads, the chains taken in turn, each load's address the value the same chain's
// load before it returned. More chains than registers keep their pointers in a small array
// (in the first-level cache): each chain's step loads its pointer, loads through it and
// stores the result back in its own slot, so that the chains stay independent of each other.
#include "hierarchy/MissesInFlight.h"

namespace vemra::hierarchy {

#define VEMRA_CHAINS_STEP(P) P = static_cast<void**>(*P)
#define VEMRA_CHAINS_STEP2(A, B)                                                                   \
    VEMRA_CHAINS_STEP(A);                                                                          \
    VEMRA_CHAINS_STEP(B)
#define VEMRA_CHAINS_STEP4(A, B, C, D)                                                             \
    VEMRA_CHAINS_STEP2(A, B);                                                                      \
    VEMRA_CHAINS_STEP2(C, D)
#define VEMRA_CHAINS_STEP8(A, B, C, D, E, F, G, H)                                                 \
    VEMRA_CHAINS_STEP4(A, B, C, D);                                                                \
    VEMRA_CHAINS_STEP4(E, F, G, H)

void ChaseChains1(void*** Chains, uint64_t Passes) {
    static_assert(ChainsUnroll == 16, "the loops below are written out for sixteen loads");
    void** a = Chains[0];
    for (; Passes != 0; --Passes) {
        VEMRA_CHAINS_STEP8(a, a, a, a, a, a, a, a);
        VEMRA_CHAINS_STEP8(a, a, a, a, a, a, a, a);
    }
    // The caller keeps the last pointers, so no load above is dead.
    Chains[0] = a;
}

void ChaseChains2(void*** Chains, uint64_t Passes) {
    void **a = Chains[0], **b = Chains[1];
    for (; Passes != 0; --Passes) {
        VEMRA_CHAINS_STEP8(a, b, a, b, a, b, a, b);
        VEMRA_CHAINS_STEP8(a, b, a, b, a, b, a, b);
    }
    Chains[0] = a;
    Chains[1] = b;
}

void ChaseChains4(void*** Chains, uint64_t Passes) {
    void **a = Chains[0], **b = Chains[1], **c = Chains[2], **d = Chains[3];
    for (; Passes != 0; --Passes) {
        VEMRA_CHAINS_STEP8(a, b, c, d, a, b, c, d);
        VEMRA_CHAINS_STEP8(a, b, c, d, a, b, c, d);
    }
    Chains[0] = a;
    Chains[1] = b;
    Chains[2] = c;
    Chains[3] = d;
}

void ChaseChains8(void*** Chains, uint64_t Passes) {
    void **a = Chains[0], **b = Chains[1], **c = Chains[2], **d = Chains[3];
    void **e = Chains[4], **f = Chains[5], **g = Chains[6], **h = Chains[7];
    for (; Passes != 0; --Passes) {
        VEMRA_CHAINS_STEP8(a, b, c, d, e, f, g, h);
        VEMRA_CHAINS_STEP8(a, b, c, d, e, f, g, h);
    }
    Chains[0] = a;
    Chains[1] = b;
    Chains[2] = c;
    Chains[3] = d;
    Chains[4] = e;
    Chains[5] = f;
    Chains[6] = g;
    Chains[7] = h;
}

void ChaseChainsInSlots(void*** Chains, uint64_t Count, uint64_t Rounds) {
    // Count is at least one: the round is a do-while, with no second copy for none.
    void*** const end = Chains + Count;
    for (; Rounds != 0; --Rounds) {
        void*** slot = Chains;
        do {
            *slot = static_cast<void**>(**slot);
        } while (++slot != end);
    }
}

#undef VEMRA_CHAINS_STEP8
#undef VEMRA_CHAINS_STEP4
#undef VEMRA_CHAINS_STEP2
#undef VEMRA_CHAINS_STEP

} // namespace vemra::hierarchy
