/*
 * Decodes what cpuid says of the data TLBs and, separately, sets apart the steps of a measured
 * page curve that a data cache accounts for. ReportedTlbs picks the leaves by vendor and hands the
 * raw registers to AmdTlbs or IntelTlbs, which run no cpuid themselves. TranslationSteps uses none
 * of that: it works from the curve, the topology and the page size.
 */
#include "hierarchy/Translation.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstring>
#endif

namespace vemra::hierarchy {

std::vector<TlbLevel> AmdTlbs(uint32_t Ebx5, uint32_t Ebx6) {
    std::vector<TlbLevel> levels;
    // EBX of 0x80000005: the first-level data TLB for 4K pages in bits 23:16; of 0x80000006:
    // the second-level one in bits 27:16 (0 where there is none).
    if (const uint32_t l1 = (Ebx5 >> 16) & 0xff; l1 != 0)
        levels.push_back({1, "data", l1});
    if (const uint32_t l2 = (Ebx6 >> 16) & 0xfff; l2 != 0)
        levels.push_back({2, "data", l2});
    return levels;
}

std::vector<TlbLevel> IntelTlbs(const std::vector<std::array<uint32_t, 4>>& Subleaves) {
    std::vector<TlbLevel> levels;
    for (const auto& [eax, ebx, ecx, edx] : Subleaves) {
        (void)eax;
        const uint32_t type = edx & 0x1f; // 1 data, 2 instruction, 3 unified, 4 load, 5 store
        const int level = static_cast<int>((edx >> 5) & 0x7);
        const bool smallPages = (ebx & 1) != 0;
        // A subleaf that does not qualify is skipped rather than ending the loop, since a later
        // one may still describe a data TLB.
        if ((type != 1 && type != 3 && type != 4) || !smallPages || level == 0)
            continue;
        // Ways (EBX bits 31:16) times sets (ECX): 12 ways of 128 sets give 1536 entries.
        const uint32_t entries = ((ebx >> 16) & 0xffff) * ecx;
        if (entries != 0)
            levels.push_back({level, type == 1 ? "data" : type == 3 ? "unified" : "load", entries});
    }
    return levels;
}

std::vector<TlbLevel> ReportedTlbs() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return {};
    const unsigned maxLeaf = a;
    char vendor[13] = {};
    // The vendor string lies in EBX, EDX, ECX, in that order; the thirteenth byte stays zero and
    // ends it.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    const std::string name = vendor;
    if (name == "AuthenticAMD" || name == "HygonGenuine") {
        unsigned b5 = 0, b6 = 0;
        if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000006 &&
            __get_cpuid(0x80000005, &a, &b5, &c, &d) && __get_cpuid(0x80000006, &a, &b6, &c, &d))
            return AmdTlbs(b5, b6);
        return {};
    }
    if (maxLeaf < 0x18)
        return {};
    std::vector<std::array<uint32_t, 4>> subleaves;
    __cpuid_count(0x18, 0, a, b, c, d);
    // EAX of subleaf 0 is the highest subleaf, kept here because the loop overwrites a.
    const unsigned last = a;
    subleaves.push_back({a, b, c, d});
    for (unsigned i = 1; i <= last && i < 64; ++i) {
        __cpuid_count(0x18, i, a, b, c, d);
        subleaves.push_back({a, b, c, d});
    }
    return IntelTlbs(subleaves);
#else
    return {};
#endif
}

std::vector<CacheStep> TranslationSteps(const std::vector<CurvePoint>& PageCurve,
                                        const Topology& Topo, uint64_t PageBytes) {
    std::vector<CacheStep> steps = FindCacheSteps(PageCurve);
    std::vector<bool> cache(steps.size(), false);
    const double line = Topo.LineBytes();
    for (const CacheInfo& c : Topo.DataCaches()) {
        if (c.bytes == 0)
            continue;
        // The span of pages whose lines, one each, fill the cache.
        const double span = static_cast<double>(c.bytes) / line * static_cast<double>(PageBytes);
        for (size_t i = 0; i < steps.size(); ++i) {
            // The geometric mean, the middle on a logarithmic axis: 2 MiB and 8 MiB give 4 MiB.
            const double at = std::sqrt(static_cast<double>(steps[i].below_bytes) *
                                        static_cast<double>(steps[i].above_bytes));
            // 48 KiB in 64-byte lines is 768 lines, so with 4 KiB pages the span is 3 MiB and a
            // middle from 1.5 to 12 MiB matches. A cache claims only the first free step in range;
            // a second one is left to the next cache or to the result.
            if (!cache[i] && at >= span / 2 && at <= span * 4) {
                cache[i] = true;
                break;
            }
        }
    }
    std::vector<CacheStep> translation;
    for (size_t i = 0; i < steps.size(); ++i)
        if (!cache[i])
            translation.push_back(steps[i]);
    return translation;
}

} // namespace vemra::hierarchy
