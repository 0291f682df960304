/*
 * Presents a Linux machine as the two Windows registry keys that describe the processor and the
 * system version. ReadLiveSources gathers the raw texts from /proc, /sys, os-release, uname and
 * the password database; MakeLiveTree turns them into a tree without touching the system itself,
 * so the same sources give the same tree. A source that is empty or cannot be parsed mostly leaves
 * its value out of the tree rather than failing. BuildLiveRegistryTree joins the two steps and
 * hands out the result as a shared, constant snapshot.
 */
#include "platform/LiveRegistry.h"
#include "platform/ArmProcessor.h"
#include "platform/CpuInfo.h"
#include "platform/SystemFiles.h"

#include "platform/TrimBlanks.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <pwd.h>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

const char* const ProcessorKeyPath = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const char* const WindowsVersionKeyPath = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

namespace {

// The whole text, apart from blanks around it, must be one number; "2400 MHz" gives nullopt.
template <typename T> std::optional<T> ParseNumber(std::string_view Text) {
    Text = TrimBlanks(Text);
    T value{};
    auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size())
        return std::nullopt;
    return value;
}

} // namespace

namespace {

// The nominal clock: the first usable of the cpufreq base and maximum frequencies (kHz) and the
// "cpu MHz" of cpuinfo, rounded to the nearest MHz.
std::optional<DWORD> NominalMhz(const TLiveSources& Sources, const std::string& CpuMhz) {
    // The first frequency that parses and is above zero wins, so the maximum counts only where the
    // base is missing. A text of "2400000" kHz gives 2400.
    for (const std::string* khzText : {&Sources.BaseFrequency, &Sources.MaxFrequency}) {
        std::optional<long long> khz = ParseNumber<long long>(*khzText);
        if (khz && *khz > 0)
            return static_cast<DWORD>(std::llrint(static_cast<double>(*khz) / 1000.0));
    }
    std::optional<double> mhz = ParseNumber<double>(CpuMhz);
    // Below 0.5 the value would round to 0, and the upper bound keeps the rounded number within 32
    // bits. "2399.998" gives 2400.
    if (mhz && std::isfinite(*mhz) && *mhz >= 0.5 && *mhz < 4294967295.0)
        return static_cast<DWORD>(std::llrint(*mhz));
    return std::nullopt;
}

void AddProcessorKey(TRegistryTree& Tree, const TLiveSources& Sources) {
    // The key is added before any value, so it exists even when cpuinfo yields nothing.
    Tree.AddKey(ProcessorKeyPath);
    std::map<std::string, std::string> fields = FirstProcessorFields(Sources.CpuInfo);
    // The pointer leads into fields, so the map must stay unchanged while the pointers taken below
    // are in use.
    auto field = [&fields](const char* Name) -> const std::string* {
        auto found = fields.find(Name);
        return found == fields.end() ? nullptr : &found->second;
    };

    if (const std::string* name = field("model name"))
        Tree.SetString(ProcessorKeyPath, "ProcessorNameString", *name);
    const std::string* vendor = field("vendor_id");
    if (vendor)
        Tree.SetString(ProcessorKeyPath, "VendorIdentifier", *vendor);
    // 64-bit Arm names no model and no vendor; its main ID register's numbers stand in.
    const std::vector<vemra::platform::ArmCoreId> arm =
        vemra::platform::ArmCoresFrom(Sources.CpuInfo);
    if (!arm.empty()) {
        // The vendor and identifier describe only the first kind of core listed, while the
        // processor name covers all kinds.
        const vemra::platform::ArmCoreId& core = arm.front();
        if (!field("model name"))
            Tree.SetString(ProcessorKeyPath, "ProcessorNameString",
                           vemra::platform::ArmProcessorName(Sources.CpuInfo));
        if (!vendor)
            Tree.SetString(ProcessorKeyPath, "VendorIdentifier",
                           vemra::platform::ArmImplementerName(core.implementer));
        const std::string* architecture = field("CPU architecture");
        char identifier[96];
        // Architecture 8, part 0xd0c and revision 1 give "ARMv8 (64-bit) Family 8 Model D0C
        // Revision 1". The text has no separate family number, so the architecture fills both
        // places.
        std::snprintf(identifier, sizeof identifier,
                      "ARMv%s (64-bit) Family %s Model %X Revision %u",
                      architecture ? architecture->c_str() : "8",
                      architecture ? architecture->c_str() : "8", core.part, core.revision);
        Tree.SetString(ProcessorKeyPath, "Identifier", identifier);
    }

    const std::string* family = field("cpu family");
    const std::string* model = field("model");
    const std::string* stepping = field("stepping");
    // The x86 form of the identifier needs all three numbers, for example "Intel64 Family 6 Model
    // 158 Stepping 10". If one is missing or not a whole number, no identifier is written here and
    // one set above for Arm stays.
    if (family && model && stepping && ParseNumber<int>(*family) && ParseNumber<int>(*model) &&
        ParseNumber<int>(*stepping)) {
        std::string architecture = vendor && *vendor == "AuthenticAMD" ? "AMD64" : "Intel64";
        Tree.SetString(ProcessorKeyPath, "Identifier",
                       architecture + " Family " + std::to_string(*ParseNumber<int>(*family)) +
                           " Model " + std::to_string(*ParseNumber<int>(*model)) + " Stepping " +
                           std::to_string(*ParseNumber<int>(*stepping)));
    }

    const std::string* cpuMhz = field("cpu MHz");
    // A missing "cpu MHz" is passed on as an empty text, which does not parse, so only the cpufreq
    // values can then supply the clock.
    if (std::optional<DWORD> mhz = NominalMhz(Sources, cpuMhz ? *cpuMhz : std::string()))
        Tree.SetDword(ProcessorKeyPath, "~Mhz", *mhz);
}

// One os-release value: double quotes with backslash escapes, single quotes, or bare.
std::string OsReleaseValue(std::string_view Raw) {
    Raw = TrimBlanks(Raw);
    if (Raw.empty() || (Raw.front() != '"' && Raw.front() != '\''))
        return std::string(Raw);
    const char quote = Raw.front();
    std::string value;
    // The value ends at the matching quote and whatever follows is dropped; without a closing
    // quote it runs to the end of the line.
    for (size_t i = 1; i < Raw.size() && Raw[i] != quote; ++i) {
        // In double quotes a backslash is removed only before a backslash, a double quote, a
        // dollar sign or a backtick: \$ becomes $, but \n keeps both characters. In single quotes
        // it is an ordinary character.
        if (quote == '"' && Raw[i] == '\\' && i + 1 < Raw.size() &&
            std::string_view("\\\"$`").find(Raw[i + 1]) != std::string_view::npos)
            ++i;
        value += Raw[i];
    }
    return value;
}

} // namespace

std::map<std::string, std::string> OsReleaseFields(std::string_view Text) {
    std::map<std::string, std::string> fields;
    while (!Text.empty()) {
        size_t end = Text.find('\n');
        std::string_view line = TrimBlanks(Text.substr(0, end));
        Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 1);
        size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        // Assignment lets a later line replace an earlier one of the same name, as when a shell
        // reads the file; ProcessorBlocks keeps the first instead.
        fields[std::string(line.substr(0, equals))] = OsReleaseValue(line.substr(equals + 1));
    }
    return fields;
}

namespace {

void AddVersionKey(TRegistryTree& Tree, const TLiveSources& Sources) {
    Tree.AddKey(WindowsVersionKeyPath);
    // The "Linux" fallback applies only to a file that was read but has no PRETTY_NAME. With no
    // os-release text at all, the product name stays unset.
    if (!Sources.OsRelease.empty()) {
        std::map<std::string, std::string> fields = OsReleaseFields(Sources.OsRelease);
        // os-release itself names "Linux" as the pretty name of a file that gives none.
        auto pretty = fields.find("PRETTY_NAME");
        Tree.SetString(WindowsVersionKeyPath, "ProductName",
                       pretty == fields.end() ? "Linux" : pretty->second);
        if (auto version = fields.find("VERSION_ID"); version != fields.end())
            Tree.SetString(WindowsVersionKeyPath, "CurrentVersion", version->second);
    }
    if (!Sources.KernelRelease.empty())
        Tree.SetString(WindowsVersionKeyPath, "CurrentBuildNumber", Sources.KernelRelease);
    // Login is set only when the user has a password entry, so without one no owner is written.
    if (Sources.Login) {
        // The full name is the first comma-separated field of GECOS.
        std::string fullName = Sources.Gecos.substr(0, Sources.Gecos.find(','));
        // A GECOS of "Full Name,Room 5" gives "Full Name"; one without a comma is taken whole, and
        // an empty first field falls back to the login name.
        Tree.SetString(WindowsVersionKeyPath, "RegisteredOwner",
                       fullName.empty() ? *Sources.Login : fullName);
    }
}

} // namespace

TLiveSources ReadLiveSources() {
    TLiveSources sources;
    sources.CpuInfo = vemra::platform::ReadCpuInfo();
    sources.BaseFrequency =
        vemra::platform::ReadSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency");
    sources.MaxFrequency =
        vemra::platform::ReadSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    sources.OsRelease = vemra::platform::ReadSmallFile("/etc/os-release");
    // /usr/lib/os-release is the standard second place, used where /etc has none.
    if (sources.OsRelease.empty())
        sources.OsRelease = vemra::platform::ReadSmallFile("/usr/lib/os-release");

    utsname names{};
    if (uname(&names) == 0)
        sources.KernelRelease = names.release;

    // sysconf returns -1 when it has no size to suggest; the buffer then starts at 1024 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    // ERANGE means the entry did not fit, so the buffer doubles and the call is repeated. Growth
    // stops once it has reached 1 MiB; the error then remains and the login stays unset.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so
    // both are checked. The entry's strings lie in buffer and must be copied before it goes out of
    // scope.
    if (error == 0 && found) {
        sources.Login = found->pw_name ? found->pw_name : "";
        sources.Gecos = found->pw_gecos ? found->pw_gecos : "";
    }
    return sources;
}

TRegistryTree MakeLiveTree(const TLiveSources& Sources) {
    TRegistryTree tree;
    AddProcessorKey(tree, Sources);
    AddVersionKey(tree, Sources);
    return tree;
}

// The sources are read once per call, so a tree does not follow later changes of the machine; a
// fresh view needs another call.
std::shared_ptr<const TRegistryTree> BuildLiveRegistryTree() {
    return std::make_shared<const TRegistryTree>(MakeLiveTree(ReadLiveSources()));
}
