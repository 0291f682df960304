// Pingpong's passes as a careless change would leave them, in one of three forms chosen at
// compile time. The honesty check must reject each:
//   DISHONEST_ONE_LINE     the asking side spins on the line it writes: a handoff, not a
//                          pingpong;
//   DISHONEST_CLOSE_LINES  the two lines 64 bytes apart, where the adjacent-line prefetcher
//                          moves them together;
//   DISHONEST_PAUSE        a pause in the answering side's spin, adding its own cycles to
//                          every trip.
#include <atomic>
#include <cstdint>
#include <immintrin.h>

namespace vemra::hierarchy {

#if defined(DISHONEST_CLOSE_LINES)
struct alignas(64) PaddedLine {
#else
struct alignas(128) PaddedLine {
#endif
    std::atomic<uint64_t> value{0};
};

struct PassLines {
    PaddedLine lines[2];
};

void PingpongAsk(PassLines& Lines, uint64_t Rounds) {
#if defined(DISHONEST_ONE_LINE)
    constexpr int Spun = 0;
#else
    constexpr int Spun = 1;
#endif
    for (uint64_t i = 1; i <= Rounds; ++i) {
        Lines.lines[0].value.store(i, std::memory_order_release);
        while (Lines.lines[Spun].value.load(std::memory_order_acquire) != i) {
        }
    }
}

void PingpongAnswer(PassLines& Lines, uint64_t Rounds) {
    for (uint64_t i = 1; i <= Rounds; ++i) {
        while (Lines.lines[0].value.load(std::memory_order_acquire) != i) {
#if defined(DISHONEST_PAUSE)
            _mm_pause();
#endif
        }
        Lines.lines[1].value.store(i, std::memory_order_release);
    }
}

} // namespace vemra::hierarchy
