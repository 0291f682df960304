#pragma once
// The name of a 64-bit Arm processor. Its /proc/cpuinfo has no model name, only the numbers
// of its main ID register (MIDR): who designed the core (implementer) and which core it is
// (part), with its variant and revision. A small table of known cores names them; an unknown
// core is named by its numbers, so that nothing is guessed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::platform {

struct ArmCoreId {
    unsigned implementer = 0; // 0x41 Arm, 0x61 Apple, ...
    unsigned variant = 0;     // the major revision: "r3" of r3p1
    unsigned part = 0;        // 0xd0c Neoverse-N1, ...
    unsigned revision = 0;    // the minor revision: "p1" of r3p1
    bool operator==(const ArmCoreId&) const = default;
};

// The cores of a cpuinfo text, each kind once, in the order the processors list them (a
// big.LITTLE system has two or three kinds). Empty when the text has no Arm core fields.
std::vector<ArmCoreId> ArmCoresFrom(std::string_view CpuInfo);

// "Arm", "Apple", "Ampere"...; "implementer 0x99" for one not in the table.
std::string ArmImplementerName(unsigned Implementer);
// "Neoverse-N1", "Cortex-A76", "Firestorm"...; nullopt for a core not in the table.
std::optional<std::string> ArmPartName(unsigned Implementer, unsigned Part);
// "Arm Neoverse-N1 r3p1"; "Arm core 0xd99 r0p0" for a core not in the table.
std::string ArmCoreName(const ArmCoreId& Core);
// The processor's name from a cpuinfo text: its cores' names joined by " + " (the first
// core's maker once: "Arm Cortex-A76 r4p0 + Cortex-A55 r2p0"); empty without Arm fields.
std::string ArmProcessorName(std::string_view CpuInfo);

} // namespace vemra::platform
