// Core-to-core latency's timed loops, alone in their translation unit so that the honesty
// check can read their machine code: a function per kind and side, each a loop of rounds
// whose waits are spins of loads alone (no pause: it would add its own tens of cycles to
// every trip).
#include "hierarchy/CoreToCore.h"

namespace vemra::hierarchy {

// Round i: the asking side stores i in its own line (lines[0]) and spins on the answering
// side's (lines[1]) until it shows i. Each line has one writer, so a store only takes back
// the reader's copy of a line its writer already holds.
void PingpongAsk(PassLines& Lines, uint64_t Rounds) {
    for (uint64_t i = 1; i <= Rounds; ++i) {
        Lines.lines[0].value.store(i, std::memory_order_release);
        while (Lines.lines[1].value.load(std::memory_order_acquire) != i) {
        }
    }
}

void PingpongAnswer(PassLines& Lines, uint64_t Rounds) {
    for (uint64_t i = 1; i <= Rounds; ++i) {
        while (Lines.lines[0].value.load(std::memory_order_acquire) != i) {
        }
        Lines.lines[1].value.store(i, std::memory_order_release);
    }
}

// Round i: the one line goes from 2i to 2i+1 by the asking side's store, and to 2i+2 by the
// answer, each side spinning on it in between.
void HandoffAsk(PassLines& Lines, uint64_t Rounds) {
    for (uint64_t i = 0; i < Rounds; ++i) {
        Lines.lines[0].value.store(2 * i + 1, std::memory_order_release);
        while (Lines.lines[0].value.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
}

void HandoffAnswer(PassLines& Lines, uint64_t Rounds) {
    for (uint64_t i = 0; i < Rounds; ++i) {
        while (Lines.lines[0].value.load(std::memory_order_acquire) != 2 * i + 1) {
        }
        Lines.lines[0].value.store(2 * i + 2, std::memory_order_release);
    }
}

// Round i: side 0 takes the one line from 2i to 2i+1, side 1 from 2i+1 to 2i+2; a failed
// attempt pulls the line as well.
void CasSide(PassLines& Lines, uint64_t Side, uint64_t Rounds) {
    for (uint64_t i = 0; i < Rounds; ++i) {
        const uint64_t from = 2 * i + Side;
        uint64_t expected = from;
        while (!Lines.lines[0].value.compare_exchange_weak(
            expected, from + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            expected = from;
    }
}

} // namespace vemra::hierarchy
