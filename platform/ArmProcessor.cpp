/*
 * Turns the ID numbers that /proc/cpuinfo prints for Arm processors into a readable name.
 * ArmCoresFrom reduces the text to its distinct cores; two fixed tables, one keyed by implementer
 * and one by implementer and part together, supply the words; CoreText, ArmCoreName and
 * ArmProcessorName then build the name in layers, from one core's part to the whole processor. A
 * number missing from a table is printed in hex instead, so a core that was found still gets a
 * name.
 */
#include "platform/ArmProcessor.h"

#include "platform/CpuInfo.h"
#include "platform/TrimBlanks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

namespace vemra::platform {

namespace {

// "0x41" or "1" -> the number; nullopt for anything else.
std::optional<unsigned> Number(std::string_view Text) {
    Text = TrimBlanks(Text);
    int base = 10;
    // std::from_chars takes no 0x prefix even in base 16, so it is cut off first: "0xd0c" is
    // parsed as "d0c" and gives 3340. A bare "0x" is too short for this branch and fails below,
    // where decimal parsing stops at the x.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value, base);
    // Parsing must use up the whole text, so "12ab" is refused as well as an empty text or a value
    // too large for unsigned.
    if (error != std::errc() || end != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return value;
}

// Digits is a minimum width, filled with zeros: 1 with three digits gives "0x001", while a longer
// value is printed in full.
std::string Hex(unsigned Value, int Digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", Digits, Value);
    return text;
}

const std::map<unsigned, const char*>& Implementers() {
    static const std::map<unsigned, const char*> names = {
        {0x41, "Arm"},       {0x42, "Broadcom"},  {0x43, "Cavium"}, {0x46, "Fujitsu"},
        {0x48, "HiSilicon"}, {0x4e, "NVIDIA"},    {0x50, "APM"},    {0x51, "Qualcomm"},
        {0x61, "Apple"},     {0x6d, "Microsoft"}, {0xc0, "Ampere"},
    };
    return names;
}

// Cores people measure: cloud servers, single-board computers, laptops and phones.
const std::map<std::pair<unsigned, unsigned>, const char*>& Parts() {
    // The part number alone does not identify a core, since each implementer numbers its own:
    // 0x001 is the A64FX under 0x46 and Oryon under 0x51.
    static const std::map<std::pair<unsigned, unsigned>, const char*> names = {
        {{0x41, 0xd03}, "Cortex-A53"},
        {{0x41, 0xd04}, "Cortex-A35"},
        {{0x41, 0xd05}, "Cortex-A55"},
        {{0x41, 0xd07}, "Cortex-A57"},
        {{0x41, 0xd08}, "Cortex-A72"},
        {{0x41, 0xd09}, "Cortex-A73"},
        {{0x41, 0xd0a}, "Cortex-A75"},
        {{0x41, 0xd0b}, "Cortex-A76"},
        {{0x41, 0xd0c}, "Neoverse-N1"},
        {{0x41, 0xd0d}, "Cortex-A77"},
        {{0x41, 0xd40}, "Neoverse-V1"},
        {{0x41, 0xd41}, "Cortex-A78"},
        {{0x41, 0xd44}, "Cortex-X1"},
        {{0x41, 0xd46}, "Cortex-A510"},
        {{0x41, 0xd47}, "Cortex-A710"},
        {{0x41, 0xd48}, "Cortex-X2"},
        {{0x41, 0xd49}, "Neoverse-N2"},
        {{0x41, 0xd4a}, "Neoverse-E1"},
        {{0x41, 0xd4b}, "Cortex-A78C"},
        {{0x41, 0xd4d}, "Cortex-A715"},
        {{0x41, 0xd4e}, "Cortex-X3"},
        {{0x41, 0xd4f}, "Neoverse-V2"},
        {{0x41, 0xd80}, "Cortex-A520"},
        {{0x41, 0xd81}, "Cortex-A720"},
        {{0x41, 0xd82}, "Cortex-X4"},
        {{0x41, 0xd84}, "Neoverse-V3"},
        {{0x41, 0xd87}, "Cortex-A725"},
        {{0x41, 0xd8e}, "Neoverse-N3"},
        {{0x43, 0x0af}, "ThunderX2"},
        {{0x46, 0x001}, "A64FX"},
        {{0x48, 0xd01}, "TaiShan v110"},
        {{0x4e, 0x004}, "Carmel"},
        {{0x51, 0x001}, "Oryon"},
        {{0x61, 0x022}, "Icestorm (M1)"},
        {{0x61, 0x023}, "Firestorm (M1)"},
        {{0x61, 0x024}, "Icestorm (M1 Pro)"},
        {{0x61, 0x025}, "Firestorm (M1 Pro)"},
        {{0x61, 0x028}, "Icestorm (M1 Max)"},
        {{0x61, 0x029}, "Firestorm (M1 Max)"},
        {{0x61, 0x032}, "Blizzard (M2)"},
        {{0x61, 0x033}, "Avalanche (M2)"},
        {{0xc0, 0xac3}, "AmpereOne"},
    };
    return names;
}

} // namespace

std::vector<ArmCoreId> ArmCoresFrom(std::string_view CpuInfo) {
    std::vector<ArmCoreId> cores;
    for (const ProcessorFields& fields : ProcessorBlocks(CpuInfo)) {
        // A field that is absent and one that is not a number both come back as nullopt, so the
        // code below treats them alike.
        const auto get = [&fields](const char* Name) -> std::optional<unsigned> {
            const auto found = fields.find(Name);
            return found == fields.end() ? std::nullopt : Number(found->second);
        };
        // Without both implementer and part a block cannot be identified and is skipped. Variant
        // and revision only refine the name, so they fall back to 0.
        if (const auto implementer = get("CPU implementer"), part = get("CPU part");
            implementer && part) {
            const ArmCoreId core{*implementer, get("CPU variant").value_or(0), *part,
                                 get("CPU revision").value_or(0)};
            // Equality covers all four numbers, so the same part at another revision counts as a
            // further kind of core.
            if (std::find(cores.begin(), cores.end(), core) == cores.end())
                cores.push_back(core);
        }
    }
    return cores;
}

std::string ArmImplementerName(unsigned Implementer) {
    const auto found = Implementers().find(Implementer);
    return found == Implementers().end() ? "implementer " + Hex(Implementer, 2) : found->second;
}

std::optional<std::string> ArmPartName(unsigned Implementer, unsigned Part) {
    const auto found = Parts().find({Implementer, Part});
    if (found == Parts().end())
        return std::nullopt;
    return found->second;
}

namespace {

// The core without its maker, kept apart from ArmCoreName so that ArmProcessorName can list
// further cores without repeating the maker.
std::string CoreText(const ArmCoreId& Core) {
    return ArmPartName(Core.implementer, Core.part).value_or("core " + Hex(Core.part, 3)) + " r" +
           std::to_string(Core.variant) + "p" + std::to_string(Core.revision);
}

} // namespace

std::string ArmCoreName(const ArmCoreId& Core) {
    return ArmImplementerName(Core.implementer) + " " + CoreText(Core);
}

std::string ArmProcessorName(std::string_view CpuInfo) {
    const std::vector<ArmCoreId> cores = ArmCoresFrom(CpuInfo);
    std::string name;
    for (size_t i = 0; i < cores.size(); ++i) {
        // The comparison is with the first core, not the previous one: only a core whose maker
        // differs from the first one's is written with its maker.
        const bool sameMaker = i > 0 && cores[i].implementer == cores[0].implementer;
        name += i == 0 ? ArmCoreName(cores[i])
                       : " + " + (sameMaker ? CoreText(cores[i]) : ArmCoreName(cores[i]));
    }
    return name;
}

} // namespace vemra::platform
