#pragma once
// The translation buffers: what the processor says of its data TLBs, and where a curve of one
// load per page steps beyond what the data caches explain. The curve touches one line per
// page, so its steps are of two kinds: a data cache filling (its lines, one per page) and a
// TLB level running out (its entries); the steps the data caches do not explain are taken
// for the TLB's.

#include "hierarchy/CacheSteps.h"
#include "hierarchy/Topology.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vemra::hierarchy {

// One level of data (or unified) TLB for 4K pages, as the processor reports it.
struct TlbLevel {
    int level = 0;    // 1, 2
    std::string kind; // "data", "unified", "load"
    uint32_t entries = 0;
};

// From cpuid where the processor says: AMD's leaves 0x80000005/6, else Intel's leaf 0x18;
// empty elsewhere (64-bit Arm reports no TLB sizes to a program) or when it says nothing.
std::vector<TlbLevel> ReportedTlbs();
// The parsers of those leaves' registers, for fixtures: AMD's EBX of 0x80000005 and 0x80000006;
// Intel's leaf 0x18 subleaves as EAX, EBX, ECX, EDX.
std::vector<TlbLevel> AmdTlbs(uint32_t Ebx5, uint32_t Ebx6);
std::vector<TlbLevel> IntelTlbs(const std::vector<std::array<uint32_t, 4>>& Subleaves);

// The steps of a page curve (x: the bytes the pages span, PageBytes each) that no data cache
// explains: a cache of C bytes fills at C / LineBytes pages, and a step whose middle lies
// between half and four times that is the cache's. Lowest first.
std::vector<CacheStep> TranslationSteps(const std::vector<CurvePoint>& PageCurve,
                                        const Topology& Topo, uint64_t PageBytes);

} // namespace vemra::hierarchy
