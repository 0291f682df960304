#include "common/StopWatch.h"

// Built without sibling-call optimisation and kept out of inter-procedural analysis, so
// the compiler turns neither recursive call into a loop and drops none whose result the
// caller discards.
__attribute__((noipa)) int32_t Fibonacci(int32_t N) {
    if (N <= 2)
        return 1;
    const int32_t a = Fibonacci(N - 1);
    const int32_t b = Fibonacci(N - 2);
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
