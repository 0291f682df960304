// The chase as a careless change would leave it, in one of four forms chosen at compile
// time. The honesty check must reject each:
//   DISHONEST_COUNTED     every step also counts itself in memory (work besides the loads);
//   DISHONEST_INDEXED     the chain is a table of indexes (a scaled, computed address per load);
//   DISHONEST_SHORT       eight loads a pass where sixteen are promised;
//   DISHONEST_TWO_CHAINS  two chases in turn, whose loads overlap: half the latency per load.
#include "hierarchy/LatencySweep.h"

namespace vemra::hierarchy {

#if defined(DISHONEST_COUNTED)
volatile uint64_t StepsTaken = 0;
#define STEP                                                                                       \
    P = static_cast<void**>(*P);                                                                   \
    StepsTaken = StepsTaken + 1
#elif defined(DISHONEST_INDEXED)
#define STEP Index = Table[Index]
#elif defined(DISHONEST_TWO_CHAINS)
#define STEP                                                                                       \
    P = static_cast<void**>(*P);                                                                   \
    Q = static_cast<void**>(*Q)
#else
#define STEP P = static_cast<void**>(*P)
#endif

void** ChaseChain(void** Start, uint64_t Steps) {
    void** P = Start;
    [[maybe_unused]] const auto* Table = reinterpret_cast<const uint64_t*>(Start);
    [[maybe_unused]] uint64_t Index = 0;
    [[maybe_unused]] void** Q = static_cast<void**>(*Start);
#if defined(DISHONEST_SHORT) || defined(DISHONEST_TWO_CHAINS)
    for (uint64_t passes = Steps / 8; passes != 0; --passes) {
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
    }
#else
    for (uint64_t passes = Steps / 16; passes != 0; --passes) {
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
        STEP;
    }
#endif
#if defined(DISHONEST_INDEXED)
    return P + Index;
#elif defined(DISHONEST_TWO_CHAINS)
    return P < Q ? P : Q;
#else
    return P;
#endif
}

} // namespace vemra::hierarchy
