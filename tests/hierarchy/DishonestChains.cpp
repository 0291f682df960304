// The misses-in-flight chases as a careless change would leave them, in one of two forms
// chosen at compile time. The honesty check must reject each:
//   DISHONEST_TANGLED   two chains in registers, the second's address taken from the first's
//                       value: one chain in disguise, no overlap at all;
//   DISHONEST_SKIPPING  the slots' loop moves on two slots at a time: half the chains are
//                       never followed.
#include "hierarchy/MissesInFlight.h"

namespace vemra::hierarchy {

#if defined(DISHONEST_TANGLED)
void ChaseChains2(void*** Chains, uint64_t Passes) {
    void **a = Chains[0], **b = Chains[1];
    for (; Passes != 0; --Passes) {
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
        a = static_cast<void**>(*b);
        b = static_cast<void**>(*a);
    }
    Chains[0] = a;
    Chains[1] = b;
}
#endif

#if defined(DISHONEST_SKIPPING)
void ChaseChainsInSlots(void*** Chains, uint64_t Count, uint64_t Rounds) {
    void*** const end = Chains + Count;
    for (; Rounds != 0; --Rounds) {
        void*** slot = Chains;
        do {
            *slot = static_cast<void**>(**slot);
            slot += 2;
        } while (slot < end);
    }
}
#endif

} // namespace vemra::hierarchy
