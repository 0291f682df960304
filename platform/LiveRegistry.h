#pragma once
// The live registry tree: the values a Windows machine would hold for its first processor and
// its operating system, gathered from Linux sources.
//
//   HARDWARE\DESCRIPTION\System\CentralProcessor\0
//     ProcessorNameString  "model name" of the first processor in /proc/cpuinfo
//     VendorIdentifier     "vendor_id"
//     Identifier           "Intel64 Family F Model M Stepping S" ("AMD64 ..." on AMD)
//     ~Mhz (REG_DWORD)     cpufreq base_frequency, else cpuinfo_max_freq, else "cpu MHz"
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion
//     ProductName          PRETTY_NAME of os-release
//     CurrentVersion       VERSION_ID of os-release
//     CurrentBuildNumber   the kernel release
//     RegisteredOwner      the user's full name from the passwd GECOS field, else the login name
//
// A source that is missing leaves its value out; both keys always exist.

#include "platform/CpuInfo.h"
#include "platform/Registry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

extern const char* const ProcessorKeyPath;
extern const char* const WindowsVersionKeyPath;

// The raw texts the live tree is made from. An empty text stands for an unreadable source.
struct TLiveSources {
    std::string CpuInfo;              // /proc/cpuinfo
    std::string BaseFrequency;        // cpu0 cpufreq base_frequency, in kHz
    std::string MaxFrequency;         // cpu0 cpufreq cpuinfo_max_freq, in kHz
    std::string OsRelease;            // /etc/os-release, else /usr/lib/os-release
    std::string KernelRelease;        // uname -r
    std::optional<std::string> Login; // the user running the program, if the database knows it
    std::string Gecos;                // that user's GECOS field
};

// The KEY=value fields of an os-release text, quotes and escapes resolved.
std::map<std::string, std::string> OsReleaseFields(std::string_view Text);

// Reads the sources of this machine at this moment.
TLiveSources ReadLiveSources();

// Builds the tree from Sources; pure, so fixture texts can stand in for the machine.
TRegistryTree MakeLiveTree(const TLiveSources& Sources);

// MakeLiveTree(ReadLiveSources()).
std::shared_ptr<const TRegistryTree> BuildLiveRegistryTree();
